// Reads of the kinds the back end synchronises in the background, and the
// agenda reads by block with their offline fallback.

import { coquille, donneesApp, ecouterEvenement } from './api';
import { dateDans, dateDuJour } from './dates';
import { aLeGenre } from './erreurs';
import { champ, objets } from './lecteurs';
import { bornesBloc, cheminAgenda, echeancesDepuis, griefsDepuis, listeTaches, type Lecture } from './lectures';

export function lireSynchro(genre: string, accreditation = 'tous') {
  return coquille.synchroLire(genre, accreditation);
}

export async function synchroMaintenant(): Promise<void> {
  await coquille.synchroMaintenant().catch(() => {});
}

/** Calls `fonction` when a background pass changed one of `genres`; answers the unsubscribe. */
export function surSynchroApp(genres: string[], fonction: (types: string[]) => void): () => void {
  const arret = ecouterEvenement('synchro-app', (e) => {
    const types = champ(e.payload, 'types');
    if (!Array.isArray(types) || !types.every((t) => typeof t === 'string')) return;
    if (types.some((t) => genres.includes(t))) fonction(types);
  });
  return () => void arret.then((f) => f()).catch(() => {});
}

export async function griefsSynchro(accreditation: string) {
  const s = await lireSynchro('griefs', accreditation);
  return { donnees: { griefs: griefsDepuis(objets(s.objets)) }, quand_ms: s.quand_ms };
}

export async function echeancesSynchro(accreditation: string) {
  const [echeances, griefs] = await Promise.all([lireSynchro('echeances', accreditation), lireSynchro('griefs', accreditation)]);
  return { donnees: echeancesDepuis(objets(echeances.objets), objets(griefs.objets)), quand_ms: echeances.quand_ms };
}

export async function tachesSynchro(accreditation: string, quand: string, qui: string, moi: string | number | null) {
  const s = await lireSynchro('taches', accreditation);
  return { donnees: listeTaches(objets(s.objets), quand, qui, moi, dateDuJour(), dateDans(7)), quand_ms: s.quand_ms };
}

export async function seancesSynchro(accreditation: string, du: string, au: string | null = null) {
  const s = await lireSynchro('seances', accreditation);
  const duBloc = objets(s.objets).filter((o) => {
    const jour = String(o.debut ?? '').slice(0, 10);
    return jour >= du && (au === null || jour <= au);
  });
  return { donnees: duBloc, quand_ms: s.quand_ms };
}

/** An agenda read; off line, the cached copy without the release layer stands in. */
export async function lireAgenda(
  du: string,
  au: string,
  portee: string,
  couches: string[],
  taches = 'moi',
  surCopie?: (l: Lecture) => void,
): Promise<Lecture> {
  const chemin = cheminAgenda(du, au, couches, taches, portee);
  try {
    return surCopie ? await donneesApp.lireVite(chemin, surCopie) : await donneesApp.lire(chemin);
  } catch (e) {
    if (!aLeGenre(e, 'hors_ligne') || !couches.includes('liberation')) throw e;
    const sans = cheminAgenda(du, au, couches.filter((c) => c !== 'liberation'), taches, portee);
    const copie = await donneesApp.relire(sans);
    if (!copie) throw e;
    const lecture = { ...copie, hors_ligne: true };
    surCopie?.(lecture);
    return lecture;
  }
}

export function lireBloc(n: number, portee: string, couches: string[], taches = 'moi', surCopie?: (l: Lecture) => void) {
  const { du, au } = bornesBloc(n);
  return lireAgenda(du, au, portee, couches, taches, surCopie);
}
