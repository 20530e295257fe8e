// The start-up's first commands, sent from the first module the bundle
// evaluates so that they travel while the rest of the interface is still
// being evaluated and mounted. One command, `depart`, answers the chain in one
// round trip: the start, the cloud status with the announcements, then the
// account once that status has succeeded (the load stops at its failure, as
// `Appli.chargerCompte` does), and for the account known, the offline copies
// of the reads the shell starts first for it (the rights of a signed-in staff
// user and, with the union scope, the home page's items to answer), each part
// as its own command answers it. The servers' reads of those paths then leave
// at once, each on its own, as `lireVite` sends them after the copy.
// The shell's first load takes each answer once; every later load asks afresh.

import { invoquer } from '../../lib/pont';
import { deballer, type Enveloppe } from '../../lib/enveloppe';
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

/** `depart`'s answer: each part in the bridge's envelope; no account after a failed status, the copies read for it. */
interface Depart {
  demarrer: Enveloppe;
  rulva_etat: Enveloppe;
  annonces_etat: Enveloppe;
  compte: Enveloppe | null;
  relire: Record<string, Enveloppe>;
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
  const reponse = invoquer<Depart>('depart');
  const partie = (choisir: (d: Depart) => Enveloppe) => reponse.then((d) => deballer(choisir(d)));
  garder('demarrer', partie((d) => d.demarrer));
  const rulva = garder('rulva_etat', partie((d) => d.rulva_etat));
  garder('annonces_etat', partie((d) => d.annonces_etat));
  // No account after a failed status: its promise fails as that status did.
  garder('compte', rulva.then(() => partie((d) => d.compte!)));
  lecturesParties = reponse.then(
    (d) => {
      for (const [chemin, copie] of Object.entries(d.relire ?? {})) {
        garder(`app_relire ${chemin}`, Promise.resolve(copie).then(deballer));
        garder(`app_lire ${chemin}`, invoquer('app_lire', { chemin, garder: true }));
      }
    },
    () => {},
  );
  return lecturesParties;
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
