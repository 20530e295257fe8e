// The "À venir" page's pure rules: answers to convocations, the items still
// to answer (pending sends included), and the tasks of the side column.

import type { EnvoiEnAttente } from './api';
import { chaine, estObjet, texte, type Objet } from './lecteurs';

export { CHEMIN_A_VENIR } from './api/depart';
export const CLES_CHARGE = ['griefs', 'echeances', 'a_confirmer', 'arbitrages', 'enquetes', 'taches', 'membres'];

export type Reponse = 'oui' | 'non' | 'peut_etre';
export const LIBELLES_REPONSE: Record<Reponse, string> = { oui: 'Présent·e', non: 'Absent·e', peut_etre: 'Peut-être' };

export const cheminReponse = (id: string) => `seances/${encodeURIComponent(id)}/reponse`;

const REPONSE_GARDEE = /^seances\/([^/?#]+)\/reponse$/;

/** The convocation answers waiting in the pending sends, by meeting id. */
export function reponsesGardees(envois: EnvoiEnAttente[] | unknown): Record<string, Reponse> {
  const gardees: Record<string, Reponse> = {};
  if (!Array.isArray(envois)) return gardees;
  for (const e of envois) {
    const m = typeof e?.chemin === 'string' ? REPONSE_GARDEE.exec(e.chemin) : null;
    const reponse = e?.corps?.reponse;
    if (!m || !Object.hasOwn(LIBELLES_REPONSE, reponse)) continue;
    try {
      gardees[decodeURIComponent(m[1])] = reponse;
    } catch {
      // a path not of ours
    }
  }
  return gardees;
}

/** Items not answered here, and those whose answer waits for the network. */
export function itemsARepondre(
  liste: Objet[],
  reponses: Record<string, unknown>,
  enAttente: Record<string, unknown>,
): Objet[] {
  return liste.filter((i) => {
    const id = String(i.id);
    return enAttente[id] !== undefined || reponses[id] === undefined;
  });
}

/** Up to six open tasks: the late ones, then those of the week. */
export function tachesDeCote(taches: Objet[]): Objet[] {
  return [...taches.filter((t) => t.groupe === 'retard'), ...taches.filter((t) => t.groupe === 'semaine')].slice(0, 6);
}

export interface CompteurCharge {
  cle: string;
  affichage: string;
  libelle: string;
  note: string;
  urgent: boolean;
}

/** One union's workload as the page shows it: name, colour, first union id, and its counters in their fixed order. */
export function lireCharge(c: Objet): { nom: string; couleur: string; accreditation: string; compteurs: CompteurCharge[] } {
  const syndicat = estObjet(c.syndicat) ? c.syndicat : {};
  const compteurs = estObjet(c.compteurs) ? c.compteurs : {};
  return {
    nom: texte(syndicat.nom),
    couleur: chaine(syndicat.couleur),
    accreditation: Array.isArray(c.accreditations) ? String(c.accreditations[0] ?? '') : '',
    compteurs: CLES_CHARGE.flatMap((cle) => {
      const n = compteurs[cle];
      if (!estObjet(n)) return [];
      return [{ cle, affichage: texte(n.affichage), libelle: texte(n.libelle), note: texte(n.note), urgent: Number(n.urgent) > 0 }];
    }),
  };
}
