// The keys a channel's settings form changed against the record read: an
// empty name is no change, a record without `visibilite` never sends one.

import type { Canal } from './regles';

export interface ChampsCanal {
  nom: string;
  description: string;
  visibilite: string;
  qui_ecrit: string;
}

export function changementsCanal(fiche: Canal, champs: ChampsCanal): Record<string, string> {
  const c: Record<string, string> = {};
  const nom = champs.nom.trim();
  if (nom !== '' && nom !== (fiche.nom ?? '')) c.nom = nom;
  const description = champs.description.trim();
  if (description !== (fiche.description ?? '')) c.description = description;
  if (fiche.visibilite !== undefined && fiche.visibilite !== null && champs.visibilite !== fiche.visibilite)
    c.visibilite = champs.visibilite;
  if (champs.qui_ecrit !== (fiche.qui_ecrit ?? 'tous')) c.qui_ecrit = champs.qui_ecrit;
  return c;
}
