// The accent-free form that every agreement search compares: canonical
// decomposition, the combining marks U+0300–U+036F removed, lower case; and
// the way back from a position in that form to the original text.

const MARQUES = /[\u0300-\u036f]/g;

export function normaliser(texte: string): string {
  return texte.normalize('NFD').replace(MARQUES, '').toLowerCase();
}

/**
 * The index in `texte` of the character that gives position `p` of its
 * normal form (the text's length when `p` is at or past the end). Each code
 * point is normalised on its own, so an accented letter (one character that
 * its decomposition turns into two, then one) never shifts what follows.
 */
export function positionOriginale(texte: string, p: number): number {
  let n = 0;
  let i = 0;
  while (i < texte.length) {
    const code = texte.charCodeAt(i);
    // Plain ASCII stays one character: no call for most of a French text.
    if (code < 0x80) {
      if (n >= p) return i;
      n += 1;
      i += 1;
      continue;
    }
    const point = String.fromCodePoint(texte.codePointAt(i)!);
    const longueur = normaliser(point).length;
    if (n >= p && longueur > 0) return i;
    n += longueur;
    i += point.length;
  }
  return texte.length;
}

/** A text, its normal form, and whether each of its characters gives exactly one of the form's. */
export interface Forme {
  texte: string;
  normal: string;
  identite: boolean;
}

// Without a combining mark in the text, no character can vanish from the
// form, none gives less than one: the same length means one for one.
const AVEC_MARQUE = /[\u0300-\u036f]/;

export function formeNormale(texte: string): Forme {
  const normal = normaliser(texte);
  return { texte, normal, identite: normal.length === texte.length && !AVEC_MARQUE.test(texte) };
}

/** Where the normal form `requete` starts in `texte`, as an index of `texte`; -1 when absent. */
export function trouver(texte: string, requete: string, forme: Forme = formeNormale(texte)): number {
  const p = forme.normal.indexOf(requete);
  return p < 0 ? -1 : forme.identite ? p : positionOriginale(texte, p);
}

/** Whether the normal form of a text holds the normal form `requete`. */
export function contient(texte: unknown, requete: string): boolean {
  return typeof texte === 'string' || typeof texte === 'number' ? normaliser(String(texte)).includes(requete) : false;
}
