// The start-up's first commands, sent from the first module the bundle
// evaluates so that they travel while the rest of the interface is still
// being evaluated and mounted: the start, the cloud status with the
// announcements, then the account once that status has come (the load stops
// at the status's failure, as `Appli.chargerCompte` does), and once the account
// is known, the reads the shell starts first for it: the rights of a signed-in
// staff user and, with the union scope, the home page's items to answer (each
// re-read from the offline copy and read from the server, as `lireVite` does).
// The shell's first load takes each answer once; every later load asks afresh.

import { invoquer } from '../../lib/pont';
import type { Compte, Demarrage, EtatAnnonces, EtatRulva } from './index';
import type { Lecture } from '../lectures';

// The paths of the rights and of the home page's items to answer.
export const CHEMIN_DROITS = 'moi';
export const CHEMIN_A_VENIR = 'a-venir';

/** A quick read sent at start-up: the offline copy's re-read and the server's read. */
export interface LectureEnvoyee {
  relire: Promise<Lecture | null>;
  lire: Promise<Lecture>;
}

const envoyees = new Map<string, Promise<unknown>>();

function garder<T>(nom: string, promesse: Promise<T>): Promise<T> {
  // Taken later, or never: its failure is not an unhandled rejection here.
  promesse.catch(() => {});
  envoyees.set(nom, promesse);
  return promesse;
}

let lecturesParties: Promise<void> = Promise.resolve();

/** Sends the start-up's commands (once); answers when the account's reads have left and their offline copies are back, or the account has failed. */
export function envoyerDepart(): Promise<void> {
  if (envoyees.size > 0) return lecturesParties;
  garder('demarrer', invoquer('demarrer'));
  const rulva = garder('rulva_etat', invoquer('rulva_etat'));
  garder('annonces_etat', invoquer('annonces_etat'));
  const compte = garder('compte', rulva.then(() => invoquer<Compte>('compte')));
  lecturesParties = compte.then(
    async (c) => {
      if (c?.connecte !== true || c.membre === true) return;
      const copies = [garderLecture(CHEMIN_DROITS)];
      if (c.syndicat === true) copies.push(garderLecture(CHEMIN_A_VENIR));
      await Promise.allSettled(copies);
    },
    () => {},
  );
  return lecturesParties;
}

/** The read of an app path as the quick read sends it: the offline copy first, then the server's answer; answers the copy's re-read. */
function garderLecture(chemin: string): Promise<unknown> {
  const copie = garder(`app_relire ${chemin}`, invoquer('app_relire', { chemin }));
  garder(`app_lire ${chemin}`, invoquer('app_lire', { chemin, garder: true }));
  return copie;
}

/** The start-up's answer for `nom` when it was sent and not taken yet (taken now), else null. */
function prendre<T>(nom: string): Promise<T> | null {
  const promesse = envoyees.get(nom);
  if (!promesse) return null;
  envoyees.delete(nom);
  return promesse as Promise<T>;
}

/** Each start-up answer, taken once: null when it was not sent or is already taken. */
export const depart = {
  demarrer: () => prendre<Demarrage>('demarrer'),
  rulvaEtat: () => prendre<EtatRulva>('rulva_etat'),
  annoncesEtat: () => prendre<EtatAnnonces>('annonces_etat'),
  compte: () => prendre<Compte>('compte'),
  /** The quick read of `chemin` sent at start-up, taken once: null when it was not sent or is already taken. */
  lecture: (chemin: string): LectureEnvoyee | null => {
    const relire = prendre<Lecture | null>(`app_relire ${chemin}`);
    const lire = prendre<Lecture>(`app_lire ${chemin}`);
    return relire && lire ? { relire, lire } : null;
  },
};
