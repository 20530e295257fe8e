// A chat message's text as a small tree of blocks and inline pieces, read by
// our own parser (a subset of Markdown, the chat service's mentions and rich
// objects, bare links). The tree is drawn with text nodes only: no markup of
// a message ever reaches the page.
//
// The inline reader keeps one pass over the text: a marker whose closing was
// searched for in vain from some position fails at once from any later
// position of the same stretch, so a long run of unclosed markers stays linear.

import type { Message, ParametreRiche } from '../../noyau/api';
import { nomFichier, parametreDe, texteMessage } from './regles';

export type Piece =
  | { type: 'texte'; v: string }
  | { type: 'saut' }
  | { type: 'gras' | 'italique' | 'barre'; enfants: Piece[] }
  | { type: 'code'; v: string }
  | { type: 'lien'; url: string; enfants: Piece[] }
  | { type: 'mention'; nom: string; moi: boolean; parametre: ParametreRiche }
  | { type: 'objet'; parametre: ParametreRiche };

export type Bloc =
  | { type: 'paragraphe'; contenu: Piece[] }
  | { type: 'titre'; niveau: number; contenu: Piece[] }
  | { type: 'citation'; contenu: Piece[] }
  | { type: 'code'; v: string }
  | { type: 'liste'; ordonnee: boolean; debut: number; items: Piece[][] };

export const TYPES_MENTION = new Set([
  'user',
  'guest',
  'call',
  'user-group',
  'group',
  'email',
  'federated_user',
  'circle',
  'team',
]);

// --- links -------------------------------------------------------------------------

const SCHEMA_LIEN = /^(?:https?:\/\/|mailto:)\S+$/i;
const INTERDITS_LIEN = /[\u0000-\u001f\u007f"<>`]/;

export function lienValide(texte: string): boolean {
  return SCHEMA_LIEN.test(texte) && !INTERDITS_LIEN.test(texte);
}

// --- mentions -----------------------------------------------------------------------

function estMoi(p: ParametreRiche, uid: string | null | undefined): boolean {
  return p.type === 'call' || (p.type === 'user' && !!uid && String(p.id ?? '') === uid);
}

export function mentionneMoi(message: Partial<Message>, uid: string | null | undefined): boolean {
  const p = message.messageParameters;
  if (!p || typeof p !== 'object') return false;
  return Object.values(p).some((v) => typeof v === 'object' && v !== null && estMoi(v, uid));
}

// --- inline rules ---------------------------------------------------------------------

const CLE_PARAMETRE = /[A-Za-z0-9_-]/;
const ECHAPPABLES = new Set('\\`*_{}[]()#+-.!~>|');
const LETTRE_CHIFFRE = /[\p{L}\p{N}]/u;
const BLANC = /\s/;
const FIN_LIEN_NUE = new Set(['.', ',', ';', ':', '!', '?', "'"]);
const FIN_LIEN_MARQUE = new Set(['*', '_', '~']);

const estLettreOuChiffre = (c: string | undefined) => c !== undefined && LETTRE_CHIFFRE.test(c);
const estBlanc = (c: string | undefined) => c !== undefined && BLANC.test(c);

interface Lecteur {
  s: string;
  parametres: Pick<Message, 'messageParameters'>;
  uid: string | null | undefined;
  markdown: boolean;
}

/** Reads s[debut, fin) into pieces. */
function lireEnLigne(l: Lecteur, debut: number, fin: number): Piece[] {
  const { s } = l;
  const pieces: Piece[] = [];
  let texte = '';
  const pousserTexte = () => {
    if (texte !== '') pieces.push({ type: 'texte', v: texte });
    texte = '';
  };
  const pousser = (p: Piece) => {
    pousserTexte();
    pieces.push(p);
  };
  // Per marker, the position from which its closing was searched in vain:
  // a search from there or later within this stretch fails too.
  const echecs = new Map<string, number>();
  let codeSansFin = Infinity;
  const crochets: MemoCrochets = { finEtiquette: -1, finAdresse: -1 };

  let i = debut;
  while (i < fin) {
    const c = s[i];

    // 1. Line end.
    if (c === '\n') {
      pousser({ type: 'saut' });
      i++;
      continue;
    }

    // 2. Placeholder of a parameter with a type.
    if (c === '{') {
      let j = i + 1;
      while (j < fin && CLE_PARAMETRE.test(s[j])) j++;
      if (j > i + 1 && j < fin && s[j] === '}') {
        const p = parametreDe(l.parametres, s.slice(i + 1, j));
        if (p && p.type !== undefined && p.type !== null && p.type !== '') {
          if (TYPES_MENTION.has(String(p.type)))
            pousser({ type: 'mention', nom: String(p.name ?? p.id ?? ''), moi: estMoi(p, l.uid), parametre: p });
          else pousser({ type: 'objet', parametre: p });
          i = j + 1;
          continue;
        }
      }
    }

    // 3. Bare link.
    if ((c === 'h' || c === 'H' || c === 'm' || c === 'M') && !estLettreOuChiffre(s[i - 1])) {
      const lien = lienNu(s, i, fin);
      if (lien !== null) {
        pousser({ type: 'lien', url: lien, enfants: [{ type: 'texte', v: lien }] });
        i += lien.length;
        continue;
      }
    }

    if (l.markdown) {
      // Backslash escape.
      if (c === '\\' && i + 1 < fin && ECHAPPABLES.has(s[i + 1])) {
        texte += s[i + 1];
        i += 2;
        continue;
      }
      // Inline code.
      if (c === '`') {
        const j = i < codeSansFin ? s.indexOf('`', i + 2) : -1;
        if (j >= 0 && j < fin) {
          pousser({ type: 'code', v: s.slice(i + 1, j) });
          i = j + 1;
          continue;
        }
        codeSansFin = Math.min(codeSansFin, i);
      }
      // Bracket link.
      if (c === '[') {
        const lien = lienCrochets(l, i, fin, crochets);
        if (lien) {
          pousser(lien.piece);
          i = lien.suite;
          continue;
        }
      }
      // Bold, strike-through, italic.
      if (c === '*' || c === '_' || c === '~') {
        const double = s[i + 1] === c && i + 1 < fin;
        if (double || c !== '~') {
          const marque = double ? c + c : c;
          const n = marque.length;
          const ouvre = !estBlanc(s[i + n]) && i + n < fin && !(c === '_' && estLettreOuChiffre(s[i - 1]));
          if (ouvre) {
            const fermeture = chercherFermeture(s, marque, i + n, fin, echecs);
            if (fermeture >= 0) {
              const enfants = lireEnLigne(l, i + n, fermeture);
              pousser({ type: double ? (c === '~' ? 'barre' : 'gras') : 'italique', enfants });
              i = fermeture + n;
              continue;
            }
          }
          texte += marque;
          i += n;
          continue;
        }
      }
    }

    texte += c;
    i++;
  }
  pousserTexte();
  return pieces;
}

/**
 * The position of the closing marker for an opening whose inner text starts
 * at `debut`, or -1. A failure is remembered for the marker: a later search
 * in the same stretch only sees a subset of the same candidates.
 */
function chercherFermeture(s: string, marque: string, debut: number, fin: number, echecs: Map<string, number>): number {
  const deja = echecs.get(marque);
  if (deja !== undefined && debut >= deja) return -1;
  const c = marque[0];
  if (marque.length === 2) {
    // The search starts after the opening's own run ("****" opens nothing).
    let apresOuverture = debut;
    while (apresOuverture < fin && s[apresOuverture] === c) apresOuverture++;
    let j = s.indexOf(marque, Math.max(debut + 1, apresOuverture));
    while (j >= 0 && j + 2 <= fin) {
      // A longer run of the character: its last pair closes.
      let finRun = j;
      while (finRun < fin && s[finRun] === c) finRun++;
      const k = finRun - 2;
      const avant = s[j - 1];
      if (
        k > debut &&
        !estBlanc(avant) &&
        avant !== '\\' &&
        !(marque === '__' && finRun < fin && estLettreOuChiffre(s[finRun]))
      )
        return k;
      j = s.indexOf(marque, finRun);
    }
  } else {
    let j = s.indexOf(c, debut + 1);
    while (j >= 0 && j < fin) {
      const avant = s[j - 1];
      const apres = j + 1 < fin ? s[j + 1] : undefined;
      if (!estBlanc(avant) && avant !== '\\' && apres !== c && !(c === '_' && estLettreOuChiffre(apres))) return j;
      j = s.indexOf(c, j + 1);
    }
  }
  echecs.set(marque, Math.min(deja ?? Infinity, debut));
  return -1;
}

/** The bare link starting at i, trimmed of its trailing punctuation, or null. */
function lienNu(s: string, i: number, fin: number): string | null {
  const debut = s.slice(i, i + 8).toLowerCase();
  if (!debut.startsWith('http://') && !debut.startsWith('https://') && !debut.startsWith('mailto:')) return null;
  let j = i;
  let ouvrantes = 0;
  let fermantes = 0;
  while (j < fin) {
    const c = s[j];
    if (BLANC.test(c) || c === '<' || c === '>' || c === '"') break;
    if (c === '(') ouvrantes++;
    else if (c === ')') fermantes++;
    j++;
  }
  for (;;) {
    const c = s[j - 1];
    if (j <= i) break;
    if (FIN_LIEN_NUE.has(c) || FIN_LIEN_MARQUE.has(c)) j--;
    else if (c === ')' && ouvrantes < fermantes) {
      fermantes--;
      j--;
    } else break;
  }
  const lien = s.slice(i, j);
  return lienValide(lien) ? lien : null;
}

interface MemoCrochets {
  /** Where the last label scan stopped (a "]", a line end, or the end): every "[" before it stops there too. */
  finEtiquette: number;
  /** Where the last address scan stopped (a ")", a blank, or the end): a scan from before it stops there too. */
  finAdresse: number;
}

/** "[label](address)" at i: the link and where reading goes on, or null. */
function lienCrochets(l: Lecteur, i: number, fin: number, memo: MemoCrochets): { piece: Piece; suite: number } | null {
  const { s } = l;
  let j = memo.finEtiquette;
  if (j <= i) {
    j = i + 1;
    while (j < fin && s[j] !== ']' && s[j] !== '\n') j++;
    memo.finEtiquette = j;
  }
  if (j >= fin || s[j] !== ']' || s[j + 1] !== '(') return null;
  let k = memo.finAdresse;
  if (k < j + 2) {
    k = j + 2;
    while (k < fin && s[k] !== ')' && !BLANC.test(s[k])) k++;
    memo.finAdresse = k;
  }
  if (k >= fin || s[k] !== ')') return null;
  const url = s.slice(j + 2, k);
  if (!lienValide(url)) return null;
  const enfants = lireEnLigne(l, i + 1, j).flatMap((p) => (p.type === 'lien' ? p.enfants : [p]));
  return { piece: { type: 'lien', url, enfants }, suite: k + 1 };
}

// --- blocks ------------------------------------------------------------------------------

const FENCE = /^ {0,3}(```|~~~)/;
const TITRE = /^ {0,3}(#{1,6})[ \t]+(.*)$/;
const CITATION = /^ {0,3}> ?(.*)$/;
const PUCE = /^ {0,3}[-*+][ \t]+(.*)$/;
const NUMERO = /^ {0,3}(\d{1,9})[.)][ \t]+(.*)$/;

const estVideLigne = (ligne: string) => ligne.trim() === '';
const ouvreBloc = (ligne: string) =>
  FENCE.test(ligne) || TITRE.test(ligne) || CITATION.test(ligne) || PUCE.test(ligne) || NUMERO.test(ligne);

/** Reads a stretch of text given as its own string (a block's rest) with the inline rules. */
function lireTexte(l: Omit<Lecteur, 's'>, texte: string): Piece[] {
  return lireEnLigne({ ...l, s: texte }, 0, texte.length);
}

export function blocsDuTexte(
  source: string,
  parametres: Pick<Message, 'messageParameters'>,
  uid: string | null | undefined,
  markdown: boolean,
): Bloc[] {
  const texte = source.replace(/\r\n?/g, '\n');
  const l = { parametres, uid, markdown };
  if (!markdown) return texte.trim() === '' ? [] : [{ type: 'paragraphe', contenu: lireTexte(l, texte) }];

  const lignes = texte.split('\n');
  const blocs: Bloc[] = [];
  let i = 0;
  while (i < lignes.length) {
    const ligne = lignes[i];
    // 1. Blank line.
    if (estVideLigne(ligne)) {
      i++;
      continue;
    }
    // 2. Fence, up to its closing line or the end.
    const fence = FENCE.exec(ligne);
    if (fence) {
      const corps: string[] = [];
      i++;
      while (i < lignes.length && !lignes[i].trimStart().startsWith(fence[1])) corps.push(lignes[i++]);
      i++;
      blocs.push({ type: 'code', v: corps.join('\n') });
      continue;
    }
    // 3. Heading.
    const titre = TITRE.exec(ligne);
    if (titre) {
      const contenu = titre[2].replace(/(^|[ \t])#+[ \t]*$/, '').trimEnd();
      blocs.push({ type: 'titre', niveau: titre[1].length, contenu: lireTexte(l, contenu) });
      i++;
      continue;
    }
    // 4. Quote.
    if (CITATION.test(ligne)) {
      const restes: string[] = [];
      let m: RegExpExecArray | null;
      while (i < lignes.length && (m = CITATION.exec(lignes[i]))) {
        restes.push(m[1]);
        i++;
      }
      blocs.push({ type: 'citation', contenu: lireTexte(l, restes.join('\n')) });
      continue;
    }
    // 5. List of the first line's kind.
    const numero = NUMERO.exec(ligne);
    if (numero || PUCE.test(ligne)) {
      const motif = numero ? NUMERO : PUCE;
      const items: Piece[][] = [];
      let m: RegExpExecArray | null;
      while (i < lignes.length && (m = motif.exec(lignes[i]))) {
        items.push(lireTexte(l, numero ? m[2] : m[1]));
        i++;
      }
      blocs.push({ type: 'liste', ordonnee: !!numero, debut: numero ? Number(numero[1]) : 1, items });
      continue;
    }
    // 6. Paragraph.
    const paragraphe: string[] = [ligne];
    i++;
    while (i < lignes.length && !estVideLigne(lignes[i]) && !ouvreBloc(lignes[i])) paragraphe.push(lignes[i++]);
    blocs.push({ type: 'paragraphe', contenu: lireTexte(l, paragraphe.join('\n')) });
  }
  return blocs;
}

/** The blocks of a message; Markdown unless `markdown` is false (absent reads as Markdown). */
export function blocsDuMessage(message: Partial<Message>, uid: string | null | undefined): Bloc[] {
  return blocsDuTexte(String(message.message ?? ''), message, uid, message.markdown !== false);
}

/**
 * The message's text as one line without its Markdown marks, for a quote, a
 * preview or a pinned bar: what the reader sees of it, not what was typed.
 */
export function texteAplati(message: Partial<Message>): string {
  if (message.systemMessage) return texteMessage(message);
  const pieces = (l: Piece[]): string => l.map(piece).join('');
  const piece = (p: Piece): string => {
    switch (p.type) {
      case 'texte':
      case 'code':
        return p.v;
      case 'saut':
        return ' ';
      case 'mention':
        return `@${p.nom}`;
      case 'objet':
        return p.parametre.type === 'file' ? nomFichier(String(p.parametre.name ?? '')) : String(p.parametre.name ?? '');
      default:
        return pieces(p.enfants);
    }
  };
  const bloc = (b: Bloc): string =>
    b.type === 'code' ? b.v : b.type === 'liste' ? b.items.map(pieces).join(' ') : pieces(b.contenu);
  // Whose the mentions are changes nothing here: each is its name.
  return blocsDuMessage(message, null).map(bloc).join(' ').replace(/\s+/g, ' ').trim();
}
