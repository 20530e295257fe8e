// The start-up's first commands, sent from the first module the bundle
// evaluates so that they travel while the rest of the interface is still
// being evaluated and mounted: the start, the cloud status with the
// announcements, then the account once that status has come (the load stops
// at the status's failure, as `Appli.chargerCompte` does). The shell's first
// load takes each answer once; every later load asks afresh.

import { invoquer } from '../../lib/pont';
import type { Compte, Demarrage, EtatAnnonces, EtatRulva } from './index';

const envoyees = new Map<string, Promise<unknown>>();

function garder(nom: string, promesse: Promise<unknown>): Promise<unknown> {
  // Taken later, or never: its failure is not an unhandled rejection here.
  promesse.catch(() => {});
  envoyees.set(nom, promesse);
  return promesse;
}

export function envoyerDepart(): void {
  if (envoyees.size > 0) return;
  garder('demarrer', invoquer('demarrer'));
  const rulva = garder('rulva_etat', invoquer('rulva_etat'));
  garder('annonces_etat', invoquer('annonces_etat'));
  garder('compte', rulva.then(() => invoquer('compte')));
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
};
