// The scan-and-file dialog's pure rules: the scan's line, the tray name,
// the rows' filters and targets, and when "Verser" may run.

import type { CibleNumerisation } from '../../noyau/appareil.svelte';
import { champ, objets, type Objet } from '../../noyau/lecteurs';
import { normaliser } from '../messages/regles';

export type Onglet = 'grief' | 'membre' | 'mesure' | 'boite' | 'depense';

export type CibleVersement = CibleNumerisation;

/** "1 page · PDF · 20 Ko", "3 pages · PDF · 1,5 Mo". */
export function ligneNumerisation(pages: number, taille: number): string {
  const n = Number.isFinite(pages) && pages > 0 ? pages : 0;
  const octets = Number.isFinite(taille) && taille > 0 ? taille : 0;
  const poids =
    octets < 1_048_576
      ? `${Math.max(1, Math.round(octets / 1024))} Ko`
      : `${(octets / 1_048_576).toFixed(1).replace('.', ',')} Mo`;
  return `${n} ${n > 1 ? 'pages' : 'page'} · PDF · ${poids}`;
}

/** The tray's file name: the trimmed title, ".pdf" added unless it ends so (any case). */
export function nomDepot(titre: string): string {
  const t = titre.trim();
  return /\.pdf$/i.test(t) ? t : `${t}.pdf`;
}

export interface EtatVersement {
  document: boolean;
  titre: string;
  prereglee: boolean;
  onglet: Onglet;
  syndicat: string | null;
  cible: CibleVersement | null;
}

export function valide(e: EtatVersement): boolean {
  if (!e.document || e.titre.trim() === '') return false;
  return e.prereglee || (e.onglet === 'boite' ? e.syndicat !== null : e.cible !== null);
}

const MAX_LIGNES = 50;

function filtrer(liste: Objet[], recherche: string, champs: (o: Objet) => unknown[]): Objet[] {
  const q = normaliser(recherche.trim());
  const retenus = q === '' ? liste : liste.filter((o) => normaliser(champs(o).map((c) => String(c ?? '')).join(' ')).includes(q));
  return retenus.slice(0, MAX_LIGNES);
}

export const griefsVisibles = (griefs: Objet[], recherche: string) =>
  filtrer(griefs, recherche, (g) => [g.numero, g.objet, champ(g.membre, 'nom')]);

export const mesuresVisibles = (mesures: Objet[], recherche: string) =>
  filtrer(mesures, recherche, (m) => [champ(m.membre, 'nom'), m.titre, m.motif]);

export function cibleGrief(g: Objet): CibleVersement {
  return { type: 'grief', id: String(g.id), libelle: String(g.numero || g.objet || '') };
}

export function cibleMesure(m: Objet): CibleVersement {
  return { type: 'mesure', id: String(m.id), libelle: `${m.titre ?? ''} (${champ(m.membre, 'nom') ?? ''})` };
}

export function cibleMembre(m: Objet): CibleVersement {
  return { type: 'membre', id: String(m.id), libelle: String(m.nom ?? '') };
}

/** The answers that arrived, merged by member id: a later answer replaces an earlier one. */
export function fusionnerMembres(reponses: Objet[][]): Objet[] {
  const parId = new Map<string, Objet>();
  for (const liste of reponses) for (const m of liste) if (m && m.id != null) parId.set(String(m.id), m);
  return [...parId.values()];
}

/** A list in an answer's `donnees`, or empty when ill-shaped. */
export function listeDe(donnees: unknown, cle: string): Objet[] {
  return objets(champ(donnees, cle));
}
