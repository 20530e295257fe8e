// The agenda's rules: items by day, chips of a day cell, the list search,
// which items may move, the item and day menus, and the write of a move.

import type { ChoixMenu } from '../../noyau/menuContextuel';
import { cleJour, ecrireMur, lireMur, type OccurrenceAgenda } from './grille';
import { NATURES, titreAffiche } from './titres';

const estNature = (n: unknown): boolean => typeof n === 'string' && (NATURES as readonly string[]).includes(n);

const memesElements = (a: readonly unknown[], b: readonly unknown[]) => a.length === b.length && a.every((x, i) => x === b[i]);

const avantDans = (a: OccurrenceAgenda, b: OccurrenceAgenda) => {
  if (!!a.toute_la_journee !== !!b.toute_la_journee) return a.toute_la_journee ? -1 : 1;
  return a.debut < b.debut ? -1 : a.debut > b.debut ? 1 : 0;
};

// One block's items by day, sorted, kept while the block's answer and the
// layers shown are the same: a new block does not regroup the others.
const groupesDeBloc = new WeakMap<unknown[], { couches: Set<string>; jours: Map<string, OccurrenceAgenda[]> }>();

function grouperBloc(bloc: unknown[], couches: Set<string>): Map<string, OccurrenceAgenda[]> {
  const garde = groupesDeBloc.get(bloc);
  if (garde && garde.couches === couches) return garde.jours;
  const jours = new Map<string, OccurrenceAgenda[]>();
  const vus = new Set<string>();
  for (const brut of bloc) {
    if (typeof brut !== 'object' || brut === null) continue;
    const o = brut as OccurrenceAgenda;
    if (!estNature(o.nature) || !couches.has(o.nature!)) continue;
    const jour = cleJour(o);
    if (jour === null) continue;
    const id = String(o.id);
    if (vus.has(id)) continue;
    vus.add(id);
    const liste = jours.get(jour);
    if (liste) liste.push(o);
    else jours.set(jour, [o]);
  }
  for (const liste of jours.values()) liste.sort(avantDans);
  groupesDeBloc.set(bloc, { couches, jours });
  return jours;
}

/**
 * Readable occurrences of the layers shown, by day: all-day first, then by
 * start as text; an id met again (in the same or a later block) is dropped.
 * A day whose items are those of `avant` keeps `avant`'s very list, so that
 * what draws it sees no change and redraws nothing.
 */
export function parJour(
  blocs: Iterable<unknown[]>,
  couches: Set<string>,
  avant?: Map<string, OccurrenceAgenda[]>,
): Map<string, OccurrenceAgenda[]> {
  const jours = new Map<string, OccurrenceAgenda[]>();
  const vus = new Set<string>();
  // Days built here from several blocks: their own lists, sorted at the end.
  const fusionnes = new Set<string>();
  for (const bloc of blocs) {
    if (!Array.isArray(bloc)) continue;
    for (const [jour, liste] of grouperBloc(bloc, couches)) {
      // Within a block each id is once; one met in an earlier block is dropped.
      let retenus: OccurrenceAgenda[] | null = null;
      for (let i = 0; i < liste.length; i++) {
        const id = String(liste[i].id);
        if (vus.has(id)) retenus ??= liste.slice(0, i);
        else {
          vus.add(id);
          retenus?.push(liste[i]);
        }
      }
      const garde = retenus ?? liste;
      if (garde.length === 0) continue;
      const deja = jours.get(jour);
      if (!deja) jours.set(jour, garde);
      else if (fusionnes.has(jour)) deja.push(...garde);
      else {
        jours.set(jour, [...deja, ...garde]);
        fusionnes.add(jour);
      }
    }
  }
  for (const jour of fusionnes) jours.get(jour)!.sort(avantDans);
  if (avant)
    for (const [jour, liste] of jours) {
      const ancienne = avant.get(jour);
      if (ancienne && ancienne !== liste && memesElements(ancienne, liste)) jours.set(jour, ancienne);
    }
  return jours;
}

/** At most four chips, then "+ n autre(s)". */
export function puces<T>(items: T[], max = 4): { montrees: T[]; autres: string | null } {
  const reste = items.length - max;
  return { montrees: items.slice(0, max), autres: reste > 0 ? `+ ${reste} autre${reste > 1 ? 's' : ''}` : null };
}

/** The list search: title, place, union and grievance joined, case ignored. */
export function correspond(o: OccurrenceAgenda, recherche: string): boolean {
  const t = recherche.trim().toLocaleLowerCase('fr-CA');
  if (t === '') return true;
  return [o.titre, o.lieu, o.organisation, o.grief]
    .filter((x) => typeof x === 'string')
    .join(' ')
    .toLocaleLowerCase('fr-CA')
    .includes(t);
}

export interface Capacites {
  peut: (accreditation: string, capacite: string) => boolean;
  liberationsVisibles: boolean;
  livres: Set<string>;
}

/** Whether an occurrence may be moved by this user. */
export function deplacable(o: OccurrenceAgenda, c: Capacites): boolean {
  if (o.statut === 'annule' || o.statut === 'annulee') return false;
  const a = String(o.accreditation ?? '');
  switch (o.nature) {
    case 'seance':
      return c.peut(a, 'manage_events');
    case 'tache':
      return c.peut(a, 'create_items');
    case 'liberation':
      return c.liberationsVisibles && c.livres.has(a);
    default:
      return false;
  }
}

export const ACTIONS_OCCURRENCE: Record<string, string> = {
  seance: 'Ouvrir la séance',
  tache: 'Ouvrir les tâches',
  echeance: 'Ouvrir le grief',
};

export interface GestesMenu {
  detail: () => void;
  ouvrir: () => void;
  /** Null while no release editor is built in. */
  modifier: (() => void) | null;
  placer: () => void;
  changerHeure: () => void;
  annulerLiberation: () => void;
}

/** The item menu, in the order of its entries. */
export function menuOccurrence(o: OccurrenceAgenda, mobile: boolean, telephone: boolean, g: GestesMenu): ChoixMenu[] {
  const choix: ChoixMenu[] = [{ libelle: 'Voir le détail', action: g.detail }];
  const action = ACTIONS_OCCURRENCE[o.nature ?? ''];
  if (action) choix.push({ libelle: action, action: g.ouvrir });
  if (o.nature === 'liberation' && mobile) {
    const journee = !!o.toute_la_journee || o.debut.length === 10;
    choix.push(null);
    if (g.modifier) choix.push({ libelle: 'Modifier', action: g.modifier });
    if (telephone && !journee) choix.push({ libelle: 'Déplacer…', aide: 'Puis touchez la nouvelle heure', action: g.placer });
    else
      choix.push({
        libelle: 'Déplacer…',
        aide: journee ? 'Une autre date' : "Une autre date ou d'autres heures",
        action: g.changerHeure,
      });
    choix.push(null, { libelle: 'Annuler la libération', danger: true, action: g.annulerLiberation });
  } else if (o.nature === 'seance' && mobile) {
    choix.push(null, { libelle: "Modifier l'heure…", action: g.changerHeure });
    if (telephone) choix.push({ libelle: 'Déplacer…', aide: 'Puis touchez la nouvelle heure', action: g.placer });
    else
      choix.push({ libelle: 'Déplacer', inactif: true, aide: "Glissez-la dans la vue Semaine ; tirez un bord pour l'heure", action: () => {} });
  } else if (o.nature === 'tache' && mobile) {
    choix.push(null, { libelle: "Changer l'échéance…", action: g.changerHeure });
    if (!telephone) choix.push({ libelle: 'Déplacer', inactif: true, aide: 'Glissez-la sur un autre jour', action: () => {} });
  } else if (o.nature === 'echeance') {
    choix.push(null, { libelle: 'Échéance calculée par la procédure', inactif: true, aide: 'Elle se change dans le grief', action: () => {} });
  }
  return choix;
}

export interface GestesJour {
  seance: (() => void) | null;
  tache: (() => void) | null;
  liberation: (() => void) | null;
  journee: () => void;
  semaine: (() => void) | null;
}

/** The day or slot menu; `heure` names the hour of a slot. */
export function menuJour(heure: number | null, g: GestesJour): ChoixMenu[] {
  const choix: ChoixMenu[] = [];
  const a = heure === null ? '' : ` à ${heure} h`;
  if (g.seance) choix.push({ libelle: heure === null ? 'Nouvelle séance ce jour-là' : `Nouvelle séance${a}`, action: g.seance });
  if (g.tache) choix.push({ libelle: 'Nouvelle tâche', aide: 'Échéance ce jour-là', action: g.tache });
  if (g.liberation) choix.push({ libelle: `Nouvelle libération${a}`, action: g.liberation });
  if (choix.length > 0) choix.push(null);
  choix.push({ libelle: 'Voir la journée', action: g.journee });
  if (g.semaine) choix.push({ libelle: 'Voir la semaine', action: g.semaine });
  return choix;
}

export interface Ecriture {
  methode: 'POST' | 'PATCH';
  chemin: string;
  corps: Record<string, unknown>;
  /** The record is read first: a meeting for its revision, a release for `modifiable`. */
  lireAvant: boolean;
}

const heureDe = (texte: string) => texte.slice(11, 16);

/** The write that moves an occurrence to a new wall-clock start and end (YYYY-MM-DDTHH:MM or a date). */
export function ecritureDeplacement(o: OccurrenceAgenda, debut: string, fin: string | null): Ecriture | null {
  const id = encodeURIComponent(String(o.identifiant ?? ''));
  if (!o.identifiant) return null;
  if (o.nature === 'tache') return { methode: 'PATCH', chemin: `taches/${id}`, corps: { echeance: debut.slice(0, 10) }, lireAvant: false };
  if (o.nature === 'seance') {
    const corps: Record<string, unknown> = { geste: 'modifier', debut };
    if (fin) corps.fin = fin;
    return { methode: 'POST', chemin: `seances/${id}`, corps, lireAvant: true };
  }
  if (o.nature === 'liberation') {
    const date = debut.slice(0, 10);
    const corps: Record<string, unknown> = { date };
    if (!o.toute_la_journee && debut.length > 10) {
      corps.debut = heureDe(debut);
      if (fin) corps.fin = fin.slice(0, 10) === date ? heureDe(fin) : '23:59';
    }
    return { methode: 'PATCH', chemin: `liberations/${id}`, corps, lireAvant: true };
  }
  return null;
}

/** The present wall-clock start and end of an occurrence, to move it back. */
export function positionDe(o: OccurrenceAgenda): { debut: string; fin: string | null } | null {
  const d = lireMur(o.debut);
  if (!d) return null;
  const mur = (m: { jour: string; heures: number }, brut: string) => (brut.length === 10 ? m.jour : ecrireMur(m));
  const f = lireMur(o.fin);
  return { debut: mur(d, o.debut), fin: f ? mur(f, String(o.fin)) : null };
}

/** A creation slot: one hour from the chosen hour, the end held at 23:59 for the last hour. */
export function creneau(jour: string, heure: number): { debut: string; fin: string } {
  const deux = (n: number) => String(n).padStart(2, '0');
  const h = Math.max(0, Math.min(23, Math.floor(heure)));
  return { debut: `${jour}T${deux(h)}:00`, fin: h >= 23 ? `${jour}T23:59` : `${jour}T${deux(h + 1)}:00` };
}

export { titreAffiche };
