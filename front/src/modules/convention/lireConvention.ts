// A union's collective agreement as the union server prepares it, read from
// the offline copy while the server's version tag has not changed.

import { donneesApp } from '../../noyau/api';
import { aLeGenre } from '../../noyau/erreurs';
import type { Objet } from '../../noyau/lecteurs';

export type Paquet = Objet;

export interface LectureConvention {
  paquet: Paquet;
  hors_ligne: boolean;
  quand_ms: number;
}

const etagDe = (donnees: unknown): string | null => {
  const e = typeof donnees === 'object' && donnees !== null ? (donnees as Paquet).etag : null;
  return (typeof e === 'string' && e !== '') || typeof e === 'number' ? String(e) : null;
};

const paquetDe = (donnees: unknown): Paquet =>
  typeof donnees === 'object' && donnees !== null && !Array.isArray(donnees) ? (donnees as Paquet) : {};

export const cheminsConvention = (accreditation: string) => {
  const requete = `?accreditation=${encodeURIComponent(accreditation)}`;
  return { version: `convention${requete}`, paquet: `convention/paquet${requete}`, explications: `convention/explications${requete}` };
};

export async function lireConvention(accreditation: string): Promise<LectureConvention> {
  const chemins = cheminsConvention(accreditation);
  // The relire wrapper answers null for a failure too: no copy.
  const copie = await donneesApp.relire(chemins.paquet);
  let version;
  try {
    version = await donneesApp.lire(chemins.version);
  } catch (e) {
    if (aLeGenre(e, 'hors_ligne') && copie) return { paquet: paquetDe(copie.donnees), hors_ligne: true, quand_ms: copie.quand_ms };
    throw e;
  }
  // A package without a tag is never taken for the current one.
  const etag = etagDe(copie?.donnees);
  if (copie && etag !== null && etag === etagDe(version.donnees)) {
    const horsLigne = version.hors_ligne === true;
    return { paquet: paquetDe(copie.donnees), hors_ligne: horsLigne, quand_ms: horsLigne ? copie.quand_ms : version.quand_ms };
  }
  const lu = await donneesApp.lire(chemins.paquet);
  return { paquet: paquetDe(lu.donnees), hors_ligne: lu.hors_ligne === true, quand_ms: lu.quand_ms };
}
