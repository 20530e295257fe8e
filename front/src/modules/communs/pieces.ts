// The pure rules of the attachments panel: the piece's row, the body that
// joins a document, and the record kinds a scan may be filed to.

import { dateLongue } from '../../noyau/dates';
import { texte } from '../../noyau/lecteurs';

export interface Piece {
  id: string;
  nom: string;
  titre: string;
  type: string;
  depose_le: string | null;
  confidentiel: boolean;
}

export interface CiblePieces {
  type: string;
  id: string;
}

export const GENRES_NUMERISABLES = ['grief', 'membre', 'seance', 'mesure'];


/** The pieces of an answer, whatever its shape: rows without an id are left out. */
export function lirePieces(liste: unknown): Piece[] {
  if (!Array.isArray(liste)) return [];
  return liste
    .filter((p) => p && typeof p === 'object' && p.id != null)
    .map((p) => ({
      id: texte(p.id),
      nom: texte(p.nom),
      titre: texte(p.titre),
      type: texte(p.type),
      depose_le: typeof p.depose_le === 'string' ? p.depose_le : null,
      confidentiel: p.confidentiel === true,
    }));
}

/** The line under a piece's title: its date, then its type and "Exécutif" when set. */
export function lignePiece(p: Piece): string {
  let ligne = dateLongue(p.depose_le);
  if (p.type.trim() !== '') ligne += ` · ${p.type.trim()}`;
  if (p.confidentiel) ligne += ' · Exécutif';
  return ligne;
}

export interface FormulairePiece {
  titre: string;
  type: string;
  confidentiel: boolean;
}

/** The body of POST `pieces`: blank title and type are left out. */
export function corpsPiece(cible: CiblePieces, televersement: unknown, f: FormulairePiece): Record<string, unknown> {
  const corps: Record<string, unknown> = { cible: { type: cible.type, id: cible.id }, televersement };
  if (f.titre.trim() !== '') corps.titre = f.titre.trim();
  if (f.type.trim() !== '') corps.type = f.type.trim();
  corps.confidentiel = f.confidentiel;
  return corps;
}

/** "Numériser" shows only on Android devices, for the kinds of record a scan is filed to. */
export function numerisationOfferte(android: boolean, genre: string): boolean {
  return android && GENRES_NUMERISABLES.includes(genre);
}

/** The last segment of a path, either separator. */
export function nomDeChemin(chemin: string): string {
  return chemin.split(/[\\/]/).pop() ?? chemin;
}
