// A file dropped outside a drop zone must never replace the page: the
// browser's own handling of file drags over and onto the window is
// cancelled, on every desktop. The web view gives dropped files without
// their paths: a drop zone hands each file's bytes to the program, which
// stores it among the dropped files and answers its local path.

import { coquille } from './api';

/** Sends a dropped file's bytes to the program; resolves to the stored file's local path. */
export function deposerFichier(fichier: File): Promise<string> {
  return coquille.fichierDepose(fichier);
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

// --- the drop stream -------------------------------------------------------------

/** One drag-and-drop event with local paths, in page pixels ({-1, -1} when unknown). */
export interface EvenementDepot {
  type: 'enter' | 'over' | 'leave' | 'drop';
  paths: string[];
  position: { x: number; y: number };
}

type RappelDepot = (e: EvenementDepot) => void;

const rappelsDepot = new Set<RappelDepot>();
let retirerEcoute: (() => void) | null = null;

/** The name shown for a dragged file before the drop, from its type only. */
export function nomProvisoire(type: string): string {
  if (type === 'application/pdf') return 'fichier.pdf';
  const image = /^image\/(.+)$/.exec(type);
  if (image) return `image.${image[1] === 'jpeg' ? 'jpg' : image[1]}`;
  return 'fichier';
}

/** The local paths of the "file://" addresses of a "text/uri-list" text. */
export function cheminsDesAdresses(texte: string): string[] {
  const chemins: string[] = [];
  for (const brute of texte.split(/\r\n|\r|\n/)) {
    const ligne = brute.trim();
    if (ligne === '' || ligne.startsWith('#') || !/^file:\/\//i.test(ligne)) continue;
    try {
      let chemin = decodeURIComponent(new URL(ligne).pathname);
      if (/^\/[A-Za-z]:/.test(chemin)) chemin = chemin.slice(1);
      if (chemin !== '') chemins.push(chemin);
    } catch {
      // an address that does not read is left out
    }
  }
  return chemins;
}

function position(e: DragEvent): { x: number; y: number } {
  return Number.isFinite(e.pageX) && Number.isFinite(e.pageY) ? { x: e.pageX, y: e.pageY } : { x: -1, y: -1 };
}

function portedesFichiersOuAdresses(e: DragEvent): boolean {
  const types = Array.from(e.dataTransfer?.types ?? []);
  return types.includes('Files') || types.includes('text/uri-list');
}

function emettreDepot(e: EvenementDepot): void {
  for (const r of [...rappelsDepot]) {
    try {
      r(e);
    } catch (erreur) {
      console.error(erreur);
    }
  }
}

// The web views give dropped files without their paths: the page reads each
// one and hands its bytes to the program, one after the other; a file the
// program refuses is left out of the drop.
function installerEcoute(cible: Document): () => void {
  let profondeur = 0;
  const entree = (e: DragEvent) => {
    if (!portedesFichiersOuAdresses(e)) return;
    if (profondeur++ > 0) return;
    const noms = Array.from(e.dataTransfer?.items ?? [])
      .filter((i) => i.kind === 'file')
      .map((i) => nomProvisoire(i.type));
    emettreDepot({ type: 'enter', paths: noms, position: position(e) });
  };
  const survol = (e: DragEvent) => {
    if (!portedesFichiersOuAdresses(e)) return;
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
    emettreDepot({ type: 'over', paths: [], position: position(e) });
  };
  const sortie = (e: DragEvent) => {
    if (!portedesFichiersOuAdresses(e)) return;
    profondeur--;
    if (profondeur > 0) return;
    profondeur = 0;
    emettreDepot({ type: 'leave', paths: [], position: position(e) });
  };
  const depot = async (e: DragEvent) => {
    if (!portedesFichiersOuAdresses(e)) return;
    e.preventDefault();
    profondeur = 0;
    const ou = position(e);
    const fichiers = Array.from(e.dataTransfer?.files ?? []);
    let chemins: string[];
    if (fichiers.length > 0) {
      chemins = [];
      for (const f of fichiers) {
        try {
          chemins.push(await deposerFichier(f));
        } catch {
          // refused or not stored: left out
        }
      }
    } else chemins = cheminsDesAdresses(e.dataTransfer?.getData('text/uri-list') ?? '');
    emettreDepot({ type: 'drop', paths: chemins, position: ou });
  };
  const ecoutes: Array<[string, (e: DragEvent) => unknown]> = [
    ['dragenter', entree],
    ['dragover', survol],
    ['dragleave', sortie],
    ['drop', depot],
  ];
  for (const [type, f] of ecoutes) cible.addEventListener(type, f as EventListener);
  return () => {
    for (const [type, f] of ecoutes) cible.removeEventListener(type, f as EventListener);
  };
}

/** Subscribes to the drops on the window; resolves to the function that unsubscribes. */
export async function ecouterDepots(rappel: RappelDepot): Promise<() => void> {
  rappelsDepot.add(rappel);
  retirerEcoute ??= installerEcoute(document);
  return () => {
    rappelsDepot.delete(rappel);
    if (rappelsDepot.size === 0 && retirerEcoute) {
      retirerEcoute();
      retirerEcoute = null;
    }
  };
}
