// The calendar feed's answer and failures: the link is a bearer capability,
// so a read keeps no copy, and only "not found" means there is no feed.

import { estObjet } from '../../noyau/lecteurs';

export interface Flux {
  url: string;
  couches: string[];
}

/** {"flux": {...}} or the feed itself, with a non-empty `url`; null otherwise. */
export function lireFlux(reponse: unknown): Flux | null {
  const f = estObjet(reponse) && estObjet(reponse.flux) ? reponse.flux : reponse;
  if (!estObjet(f) || typeof f.url !== 'string' || f.url === '') return null;
  return { url: f.url, couches: Array.isArray(f.couches) ? f.couches.filter((c): c is string => typeof c === 'string') : [] };
}

/** A failure that says there is no feed: 404 or NOT_FOUND; any other failure is shown. */
export function sansFlux(erreur: unknown): boolean {
  if (!estObjet(erreur)) return false;
  if (erreur.code === 'NOT_FOUND') return true;
  return typeof erreur.message === 'string' && /, 404\)$/.test(erreur.message);
}
