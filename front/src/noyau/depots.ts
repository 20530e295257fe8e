// A file dropped outside a drop zone must never replace the page: the
// browser's own handling of file drags over and onto the window is
// cancelled, on every desktop. The web view gives dropped files without
// their paths: a drop zone hands each file's bytes to the program, which
// stores it among the dropped files and answers its local path.

import { invoquerCorps } from '../lib/pont';

/** Sends a dropped file's bytes to the program; resolves to the stored file's local path. */
export function deposerFichier(fichier: File): Promise<string> {
  return invoquerCorps<string>('fichier_depose', fichier, { 'x-nom': encodeURIComponent(fichier.name) });
}

let installe = false;

function portedesFichiers(e: DragEvent): boolean {
  return Array.from(e.dataTransfer?.types ?? []).includes('Files');
}

export function bloquerDepotsNavigateur(cible: Window = window): void {
  if (installe) return;
  installe = true;
  for (const type of ['dragover', 'drop'] as const)
    cible.addEventListener(type, (e) => {
      if (portedesFichiers(e as DragEvent)) e.preventDefault();
    });
}
