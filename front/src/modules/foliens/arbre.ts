// The notebook tree as `lire_folien` answers it, and the path rules of the
// notebook screen: every path is relative to the notebook root with "/"
// separators, a page ends in ".md" and the sub-pages of "X.md" live in "X".

import { liste } from '../../noyau/lecteurs';

export interface Page {
  chemin: string;
  id: string | null;
  titre: string;
  position: number;
  sous_pages: Page[];
}

export interface DocumentSection {
  nom: string;
  chemin: string;
}

export interface CopieConflit {
  chemin: string;
  original: string;
  note: string;
}

export interface Section {
  genre: 'section';
  nom: string;
  chemin: string;
  pages: Page[];
  documents: DocumentSection[];
  conflits: CopieConflit[];
  pieces: unknown[];
  dossiers_inconnus: unknown[];
}

export interface Groupe {
  genre: 'groupe';
  nom: string;
  chemin: string;
  enfants: Enfant[];
}

export type Enfant = Groupe | Section;

export interface Folien {
  nom: string;
  chemin: string;
  enfants: Enfant[];
}

/** The sections of a notebook, depth first, each group replaced by its children. */
export function sectionsDe(folien: Folien | null): Section[] {
  const resultat: Section[] = [];
  const parcourir = (enfants: Enfant[]) => {
    for (const e of liste<Enfant>(enfants)) {
      if (e?.genre === 'section') resultat.push(e);
      else if (e?.genre === 'groupe') parcourir(e.enfants);
    }
  };
  if (folien) parcourir(folien.enfants);
  return resultat;
}

/** A page by its path, searched depth first through the pages and their sub-pages. */
export function pageDe(pages: Page[] | undefined, chemin: string): Page | null {
  for (const p of liste<Page>(pages)) {
    if (p.chemin === chemin) return p;
    const dessous = pageDe(p.sous_pages, chemin);
    if (dessous) return dessous;
  }
  return null;
}

/** One more than the largest position among the pages, 0 when there are none. */
export function positionSuivante(pages: Page[] | undefined): number {
  let max = -1;
  for (const p of liste<Page>(pages)) if (typeof p.position === 'number' && p.position > max) max = p.position;
  return max + 1;
}

/** The folder holding a path: the text before its last "/". */
export function dossierDe(chemin: string): string {
  const i = chemin.lastIndexOf('/');
  return i < 0 ? '' : chemin.slice(0, i);
}

/** The last segment of a path. */
export function nomDe(chemin: string): string {
  return chemin.slice(chemin.lastIndexOf('/') + 1);
}

/** A page path without its ".md": the folder of its sub-pages. */
export function dossierSousPages(chemin: string): string {
  return chemin.endsWith('.md') ? chemin.slice(0, -3) : chemin;
}

/** A path equal to `ancien`, or below it, moved under `nouveau`; any other path unchanged. */
export function rebaser(chemin: string, ancien: string, nouveau: string): string {
  if (chemin === ancien) return nouveau;
  if (chemin.startsWith(ancien + '/')) return nouveau + chemin.slice(ancien.length);
  return chemin;
}

/** Whether `chemin` is the dragged page itself or one of its sub-pages. */
export function estSousPage(chemin: string, glissee: string): boolean {
  return chemin === glissee || chemin.startsWith(dossierSousPages(glissee) + '/');
}

/** Whether a section may be deleted: nothing at all in it, and not the notebook folder itself. */
export function sectionVide(s: Section): boolean {
  return (
    s.chemin.includes('/') &&
    liste(s.pages).length === 0 &&
    liste(s.documents).length === 0 &&
    liste(s.conflits).length === 0 &&
    liste(s.pieces).length === 0 &&
    liste(s.dossiers_inconnus).length === 0
  );
}

/** The page paths of one level: the section's top-level pages, or the sub-pages of "D.md". */
export function freresDans(section: Section, dossier: string): string[] {
  if (dossier === section.chemin) return liste<Page>(section.pages).map((p) => p.chemin);
  return liste<Page>(pageDe(section.pages, dossier + '.md')?.sous_pages).map((p) => p.chemin);
}

/** The extension of a document name in capitals ("" without one). */
export function extension(nom: string): string {
  const i = nom.lastIndexOf('.');
  return i <= 0 ? '' : nom.slice(i + 1).toUpperCase();
}

/** A page without an identity header yet: the index of the union server does not know it. */
export function sansIdentite(p: Page): boolean {
  return p.id === null || p.id === undefined || p.id === '';
}
