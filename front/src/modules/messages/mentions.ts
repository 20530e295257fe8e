// The composer's mention rules: where a mention query starts before the
// caret, and the text once a suggestion is chosen.

import type { Mention } from '../../noyau/api';

export const DELAI_MENTIONS_MS = 180;

/** The query before the caret ("@" at the start or after white space, up to 40 characters), or null. */
export function requeteMention(avant: string): { requete: string; debut: number } | null {
  const m = /(?:^|\s)@([^\s@"]{0,40})$/u.exec(avant);
  if (!m) return null;
  return { requete: m[1], debut: avant.length - m[1].length - 1 };
}

/** What the text reads as for a mention: "@all", "@id" or "@"id"" for an id with other characters. */
export function texteMention(mention: Mention): string {
  if (mention.source === 'calls') return '@all';
  const id = mention.mentionId || mention.id;
  return /^[\p{L}\p{N}_.@\-']+$/u.test(id) ? `@${id}` : `@"${id}"`;
}

/** The text with the mention inserted at `debut`, the word under the caret replaced; and the new caret. */
export function insererMention(
  texte: string,
  debut: number,
  curseur: number,
  mention: Mention,
): { texte: string; curseur: number } {
  const avant = texte.slice(0, debut) + texteMention(mention) + ' ';
  const apres = texte.slice(curseur).replace(/^[\p{L}\p{N}_.\-']*/u, '').replace(/^ /, '');
  return { texte: avant + apres, curseur: avant.length };
}

export function indiceMention(mention: Mention): string {
  if (mention.source === 'calls') return '@all · tout le monde';
  if (mention.source === 'users') return `@${mention.mentionId || mention.id}`;
  return mention.source;
}
