// What the channel panels show of a union: its name (else "Autres") and its
// colour (the group's own, else the union's), and the unions the user leads.

import { droits } from '../../noyau/droits.svelte';
import { estExecutif } from './regles';

export function syndicatDuGroupe(g: { accreditation: string; couleur: string | null }): { nom: string; couleur: string } {
  const a = droits.liste.find((x) => x.id === g.accreditation);
  return { nom: a?.nom || 'Autres', couleur: g.couleur || a?.couleur || 'var(--filet-fort)' };
}

export const ordreSyndicats = (): string[] => droits.liste.map((a) => a.id);

export const syndicatsExecutifs = () => droits.liste.filter((a) => estExecutif(a.roles ?? []));
