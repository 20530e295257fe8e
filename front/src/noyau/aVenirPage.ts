// The "À venir" page's pure rules: answers to convocations, the items still
// to answer (pending sends included), and the tasks of the side column.

import type { EnvoiEnAttente } from './api';

export const CHEMIN_A_VENIR = 'a-venir';
export const CLES_CHARGE = ['griefs', 'echeances', 'a_confirmer', 'arbitrages', 'enquetes', 'taches', 'membres'];

export type Reponse = 'oui' | 'non' | 'peut_etre';
export const LIBELLES_REPONSE: Record<Reponse, string> = { oui: 'Présent·e', non: 'Absent·e', peut_etre: 'Peut-être' };

type Objet = Record<string, any>;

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
