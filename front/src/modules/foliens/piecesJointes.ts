// Attachments of a page: files picked in the dialog, files pasted, files
// dropped on the editor. Each one is copied into the section's attachment
// folder by the program, then written in the page as an image or a link.

import type { EditorView } from 'prosemirror-view';
import { TextSelection } from 'prosemirror-state';
import { commandes, coquille } from '../../noyau/api';
import { deposerFichier } from '../../noyau/depots';
import { schema_page } from './modelePage';
import { texteRejet } from '../../noyau/erreurs';

export interface Piece {
  nom: string;
  chemin: string;
  lien: string;
}

export interface ContextePieces {
  section: string;
  note: string;
  onerreur: (texte: string) => void;
}

const IMAGE = /\.(?:png|jpe?g|gif|webp|avif|svg|bmp)$/i;

const deux = (n: number) => String(n).padStart(2, '0');

/** "capture-2025-03-04-15-07-09.png": the name of a pasted file that has none (UTC). */
export function nomCapture(quand: Date): string {
  const parties = [
    quand.getUTCFullYear(),
    deux(quand.getUTCMonth() + 1),
    deux(quand.getUTCDate()),
    deux(quand.getUTCHours()),
    deux(quand.getUTCMinutes()),
    deux(quand.getUTCSeconds()),
  ];
  return `capture-${parties.join('-')}.png`;
}

/** Writes an attachment at the selection: an image, or its name linked and a space. */
export function insererPiece(vue: EditorView, piece: Piece): void {
  const etat = vue.state;
  if (IMAGE.test(piece.nom)) {
    vue.dispatch(etat.tr.replaceSelectionWith(schema_page.nodes.image.create({ src: piece.lien, alt: piece.nom })).scrollIntoView());
    return;
  }
  const lien = schema_page.marks.link.create({ href: piece.lien });
  const { from, to } = etat.selection;
  const tr = etat.tr.replaceWith(from, to, [schema_page.text(piece.nom, [lien]), schema_page.text(' ')]);
  tr.setSelection(TextSelection.create(tr.doc, from + piece.nom.length + 1));
  vue.dispatch(tr.scrollIntoView());
}

/** Runs each file in turn; a failure is reported and the others go on. */
async function unParUn<T>(elements: T[], contexte: ContextePieces, vue: EditorView, envoyer: (e: T) => Promise<Piece>) {
  for (const element of elements) {
    try {
      const piece = await envoyer(element);
      if (!vue.isDestroyed) insererPiece(vue, piece);
    } catch (e) {
      contexte.onerreur(texteRejet(e));
    }
  }
}

/** The toolbar's button: the system file dialog, several files. */
export async function joindreParDialogue(vue: EditorView, contexte: ContextePieces): Promise<void> {
  let choix: unknown;
  try {
    choix = await coquille.choisirPieces('Joindre à la note');
  } catch (e) {
    contexte.onerreur(texteRejet(e));
    return;
  }
  const chemins = choix === null || choix === undefined ? [] : Array.isArray(choix) ? choix : [choix];
  await unParUn(chemins.map(String), contexte, vue, (source) =>
    commandes.ajouterPieceFichier(contexte.section, contexte.note, source) as Promise<Piece>,
  );
}

/** Files pasted from the clipboard: their bytes; an unnamed one is a screen capture. */
export async function collerFichiers(vue: EditorView, fichiers: File[], contexte: ContextePieces, maintenant = () => new Date()) {
  await unParUn(fichiers, contexte, vue, async (fichier) => {
    const octets = Array.from(new Uint8Array(await fichier.arrayBuffer()));
    const nom = fichier.name || nomCapture(maintenant());
    return commandes.ajouterPieceOctets(contexte.section, contexte.note, nom, octets) as Promise<Piece>;
  });
}

/** Files dropped on the editor: stored by the program first, then attached from there. */
export async function deposerFichiers(vue: EditorView, fichiers: File[], contexte: ContextePieces) {
  await unParUn(fichiers, contexte, vue, async (fichier) => {
    const chemin = await deposerFichier(fichier);
    return commandes.ajouterPieceFichier(contexte.section, contexte.note, chemin) as Promise<Piece>;
  });
}
