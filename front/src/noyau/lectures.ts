// Reads of union data that show something at once and keep working off
// line: cached copy first then the fresh answer, fallback to the kinds the
// back end synchronises in the background, and agenda reads by 8-week blocks.

import { parametreAccreditation } from './api/chemins';
import { aLeGenre } from './erreurs';
import { champ, type Objet } from './lecteurs';
import { ajouterJours, dateLocale, heureMinutes, lundiDe, SANS_DECALAGE } from './dates';

export interface Lecture<T = unknown> {
  donnees: T;
  hors_ligne: boolean;
  quand_ms: number;
  synchro?: boolean;
}

/**
 * Starts the fresh read and the cache re-read together; the copy is shown
 * only when it arrives before the fresh answer. Settles only once the cache
 * branch has settled.
 */
export async function lireVite<T>(
  lire: () => Promise<Lecture<T>>,
  relire: () => Promise<Lecture<T> | null>,
  surCopie: (l: Lecture<T>) => void,
): Promise<Lecture<T>> {
  let fraiche = false;
  const copie = relire()
    .then((l) => {
      if (l && !fraiche) surCopie({ ...l, hors_ligne: false });
    })
    .catch(() => {});
  try {
    const reponse = await lire();
    fraiche = true;
    surCopie(reponse);
    await copie;
    return reponse;
  } catch (e) {
    await copie;
    throw e;
  }
}

export function texteHorsLigne(quand_ms: number, synchro = false): string {
  return `${synchro ? 'Hors ligne · à jour à ' : 'Hors ligne · lu à '}${heureMinutes(quand_ms)}`;
}

interface Synchronise {
  donnees: unknown;
  quand_ms?: number;
}

/** A read falling back to (or replaced by a newer) background-synchronised copy. */
export async function avecSynchro<T>(
  lire: () => Promise<Lecture<T>>,
  deSynchro: () => Promise<Synchronise | null>,
  preferer = true,
): Promise<Lecture<T>> {
  const deSynchroSur = () => deSynchro().catch(() => null);
  const commeLecture = (s: Synchronise): Lecture<T> => ({
    donnees: s.donnees as T,
    hors_ligne: true,
    quand_ms: s.quand_ms as number,
    synchro: true,
  });
  let reponse: Lecture<T>;
  try {
    reponse = await lire();
  } catch (e) {
    if (!aLeGenre(e, 'hors_ligne')) throw e;
    const s = await deSynchroSur();
    if (!s || typeof s.quand_ms !== 'number') throw e;
    return commeLecture(s);
  }
  if (reponse.hors_ligne && preferer) {
    const s = await deSynchroSur();
    if (s && typeof s.quand_ms === 'number' && s.quand_ms > reponse.quand_ms) return commeLecture(s);
  }
  return reponse;
}

// --- derived lists from the synchronised kinds ---------------------------------

export function groupeTache(tache: Objet, aujourdhui: string, dans7: string): string {
  if (!tache.echeance) return 'sans-date';
  const e = String(tache.echeance);
  if (e < aujourdhui) return 'retard';
  if (e <= dans7) return 'semaine';
  return 'plus-tard';
}

export function listeTaches(
  taches: Objet[],
  quand: string,
  qui: string,
  moi: string | number | null | undefined,
  aujourdhui: string,
  dans7: string,
) {
  const toutes: Objet[] = taches.map((t) => ({ ...t, groupe: t.faite ? 'faite' : groupeTache(t, aujourdhui, dans7) }));
  const ouvertes = toutes.filter((t) => !t.faite);
  const mienne = (t: Objet) => moi != null && t.porteur != null && String(champ(t.porteur, 'id')) === String(moi);
  const compte = {
    miennes: ouvertes.filter(mienne).length,
    retard: ouvertes.filter((t) => t.groupe === 'retard').length,
    ouvertes: ouvertes.length,
    sans_porteur: ouvertes.filter((t) => t.porteur == null).length,
  };
  let choisies =
    quand === 'faites'
      ? toutes.filter((t) => t.faite)
      : quand === 'retard'
        ? ouvertes.filter((t) => t.groupe === 'retard')
        : quand === 'semaine'
          ? ouvertes.filter((t) => t.groupe === 'semaine')
          : ouvertes;
  if (qui === 'moi') choisies = choisies.filter(mienne);
  else if (qui === 'sans') choisies = choisies.filter((t) => t.porteur == null);
  else if (qui !== 'tous') choisies = choisies.filter((t) => t.porteur != null && String(champ(t.porteur, 'id')) === qui);
  const cle = (t: Objet, champ: string, defaut: string) => String(t[champ] ?? defaut);
  choisies.sort((a, b) =>
    quand === 'faites'
      ? cle(b, 'completee_le', '').localeCompare(cle(a, 'completee_le', ''))
      : cle(a, 'echeance', '9999').localeCompare(cle(b, 'echeance', '9999')),
  );
  return { taches: choisies, compte };
}

export function griefsDepuis(objets: Objet[]) {
  const cle = (g: Objet) => {
    const echeance = champ(g.etape_active, 'echeance');
    return echeance && !g.a_fixer ? String(echeance) : '9999';
  };
  return [...objets].sort((a, b) => (cle(a) < cle(b) ? -1 : cle(a) > cle(b) ? 1 : 0));
}

export function echeancesDepuis(echeances: Objet[], griefs: Objet[]) {
  const parId = new Map(griefs.map((g) => [String(g.id), g]));
  return echeances
    .filter((e) => e.statut === 'active' && parId.has(String(e.grief)))
    .map((e): Objet => {
      const g = parId.get(String(e.grief))!;
      return { ...e, grief_numero: g.numero, grief_objet: g.objet, a_fixer: !e.echeance };
    })
    .sort((a, b) => {
      if (!a.echeance !== !b.echeance) return a.echeance ? -1 : 1;
      return String(a.echeance ?? '').localeCompare(String(b.echeance ?? ''));
    });
}

// --- agenda blocks -----------------------------------------------------------

const ORIGINE_BLOCS = '2024-01-01';
const JOURS_BLOC = 56;

function joursEntre(de: string, a: string): number {
  const [y1, m1, j1] = de.split('-').map(Number);
  const [y2, m2, j2] = a.split('-').map(Number);
  return Math.round((Date.UTC(y2, m2 - 1, j2) - Date.UTC(y1, m1 - 1, j1)) / 86_400_000);
}

/** The 8-week block holding a date (YYYY-MM-DD in the union's time zone). */
export function blocDe(date: string): number {
  return Math.floor(joursEntre(ORIGINE_BLOCS, lundiDe(date)) / JOURS_BLOC);
}

export function bornesBloc(n: number): { du: string; au: string } {
  const du = ajouterJours(ORIGINE_BLOCS, JOURS_BLOC * n);
  return { du, au: ajouterJours(du, JOURS_BLOC - 1) };
}

export function cheminAgenda(du: string, au: string, couches: string[], taches: string, portee: string): string {
  return `agenda?du=${encodeURIComponent(du)}&au=${encodeURIComponent(au)}&couches=${couches
    .map(encodeURIComponent)
    .join(',')}&taches=${encodeURIComponent(taches)}${parametreAccreditation(portee)}`;
}

/** The day of an occurrence: a date or a wall time without offset gives its own date, any other date-time Montreal's. */
export function jourOccurrence(o: { debut: string; toute_la_journee?: boolean }): string {
  if (o.toute_la_journee || SANS_DECALAGE.test(o.debut)) return o.debut.slice(0, 10);
  return dateLocale(new Date(o.debut));
}
