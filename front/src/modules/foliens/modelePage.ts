// The page document: its schema, the page Markdown dialect (reference
// tokens, note blocks, task items, tables), the reading of a page text into
// a document and the writing back that keeps every untouched block byte for
// byte as it was written.

import markdownIt, { type MarkdownIt, type StateBlock, type StateCore, type StateInline, type Token } from 'markdown-it';
import { Fragment, Schema, Slice, type Mark, type Node as NoeudPM } from 'prosemirror-model';
import { MarkdownParser, MarkdownSerializer, MarkdownSerializerState } from 'prosemirror-markdown';
import { tableNodes } from 'prosemirror-tables';

// --- reference tokens -----------------------------------------------------

export interface AttributsJeton {
  brut: string;
  genre: string;
  cle: string;
  libelle: string;
}

const MOTIFS_JETON: { genre: string; motif: RegExp }[] = [
  { genre: 'ART', motif: /^\{\{\s*ART\s*:\s*(\d{1,12})\s*\}\}/ },
  { genre: 'REF', motif: /^\{\{REF:([^}]+)\}\}/ },
  { genre: 'CITE', motif: /^\{\{\s*CITE\s*:\s*([^}]+?)\s*\}\}/ },
  { genre: 'STAT', motif: /^\{\{\s*STAT\s*:\s*([^}]+?)\s*\}\}/ },
  { genre: 'MENTION', motif: /^@\[(\w+):([^:\]]+):([^\]]+)\]/ },
];

/** The first token form found at the start of a text: its whole match. */
export function jetonEnTete(texte: string): string | null {
  for (const { motif } of MOTIFS_JETON) {
    const m = motif.exec(texte);
    if (m) return m[0];
  }
  return null;
}

export function jeton_depuis_texte(brut: string): AttributsJeton {
  for (const { genre, motif } of MOTIFS_JETON) {
    const m = motif.exec(brut);
    if (!m || m[0].length !== brut.length) continue;
    if (genre === 'MENTION') return { brut, genre, cle: `${m[1]}:${m[2]}`, libelle: m[3] };
    return { brut, genre, cle: genre === 'REF' ? m[1] : m[1].trim(), libelle: '' };
  }
  return { brut, genre: 'INCONNU', cle: '', libelle: brut };
}

const PREFIXES_JETON: Record<string, string> = {
  ART: 'Article',
  REF: 'Réf.',
  CITE: 'Citation',
  STAT: 'Statistique',
};

export function libelle_du_jeton(attrs: Pick<AttributsJeton, 'genre' | 'cle' | 'libelle'> & { brut?: string }): string {
  if (attrs.genre === 'MENTION') return `@${attrs.libelle}`;
  const prefixe = PREFIXES_JETON[attrs.genre];
  if (prefixe) return `${prefixe} ${attrs.cle}`;
  return attrs.libelle || attrs.brut || '';
}

// --- schema ---------------------------------------------------------------

const GENRES_NOTE = ['NOTE', 'NOTE-TARGET'];

// Addresses read from pasted HTML: a script address never becomes a link.
const SCHEMA_DANGEREUX = /^\s*(?:javascript|vbscript|data)\s*:/i;

function alignementDe(dom: HTMLElement): string | null {
  const a = dom.style?.textAlign;
  return a === 'left' || a === 'center' || a === 'right' ? a : null;
}

const noeudsTable = tableNodes({
  tableGroup: 'block',
  cellContent: 'inline*',
  cellAttributes: {
    align: {
      default: null,
      getFromDOM: (dom) => alignementDe(dom),
      setDOMAttr: (valeur, attrs) => {
        if (valeur) attrs.style = `${(attrs.style as string) ?? ''}text-align: ${valeur};`;
      },
    },
  },
});

// Cells hold their text directly, so a place between two cells would take a
// gap cursor, and text typed there a new cell: the arrows stay in the cells.
noeudsTable.table_row = { ...noeudsTable.table_row, allowGapCursor: false };

export const schema_page = new Schema({
  nodes: {
    doc: { content: 'block+' },
    paragraph: {
      content: 'inline*',
      group: 'block',
      parseDOM: [{ tag: 'p' }],
      toDOM: () => ['p', 0],
    },
    heading: {
      attrs: { level: { default: 1 } },
      content: 'inline*',
      group: 'block',
      defining: true,
      parseDOM: [1, 2, 3, 4, 5, 6].map((level) => ({ tag: `h${level}`, attrs: { level } })),
      toDOM: (n) => [`h${n.attrs.level}`, 0],
    },
    blockquote: {
      content: 'block+',
      group: 'block',
      defining: true,
      parseDOM: [{ tag: 'blockquote' }],
      toDOM: () => ['blockquote', 0],
    },
    code_block: {
      content: 'text*',
      marks: '',
      group: 'block',
      code: true,
      defining: true,
      attrs: { params: { default: '' } },
      parseDOM: [
        {
          tag: 'pre',
          preserveWhitespace: 'full',
          getAttrs: (dom: HTMLElement) => ({ params: dom.getAttribute('data-params') || '' }),
        },
      ],
      toDOM: (n) => ['pre', n.attrs.params ? { 'data-params': n.attrs.params } : {}, ['code', 0]],
    },
    note_bloc: {
      content: 'text*',
      marks: '',
      group: 'block',
      code: true,
      defining: true,
      attrs: { genre: { default: 'NOTE' } },
      parseDOM: [
        {
          tag: 'aside.note-bloc',
          preserveWhitespace: 'full',
          getAttrs: (dom: HTMLElement) => {
            const g = dom.getAttribute('data-genre');
            return { genre: g && GENRES_NOTE.includes(g) ? g : 'NOTE' };
          },
        },
      ],
      toDOM: (n) => ['aside', { class: 'note-bloc', 'data-genre': n.attrs.genre }, ['div', { class: 'note-bloc-texte' }, 0]],
    },
    horizontal_rule: {
      group: 'block',
      attrs: { markup: { default: '* * *' } },
      parseDOM: [{ tag: 'hr' }],
      toDOM: () => ['hr'],
    },
    bullet_list: {
      content: 'list_item+',
      group: 'block',
      attrs: { tight: { default: true }, bullet: { default: '-' } },
      parseDOM: [{ tag: 'ul', getAttrs: (dom: HTMLElement) => ({ tight: dom.hasAttribute('data-tight') }) }],
      toDOM: (n) => ['ul', { 'data-tight': n.attrs.tight ? 'true' : null }, 0],
    },
    ordered_list: {
      content: 'list_item+',
      group: 'block',
      attrs: { order: { default: 1 }, tight: { default: true } },
      parseDOM: [
        {
          tag: 'ol',
          getAttrs: (dom: HTMLElement) => {
            const debut = Number.parseInt(dom.getAttribute('start') ?? '', 10);
            return { order: Number.isFinite(debut) && debut >= 0 ? debut : 1, tight: dom.hasAttribute('data-tight') };
          },
        },
      ],
      toDOM: (n) => ['ol', { start: n.attrs.order === 1 ? null : n.attrs.order, 'data-tight': n.attrs.tight ? 'true' : null }, 0],
    },
    list_item: {
      content: 'paragraph block*',
      defining: true,
      attrs: { checked: { default: null } },
      parseDOM: [
        {
          tag: 'li',
          getAttrs: (dom: HTMLElement) => {
            const c = dom.getAttribute('data-checked');
            return { checked: c === null ? null : c === 'true' };
          },
        },
      ],
      toDOM: (n) =>
        n.attrs.checked === null
          ? ['li', 0]
          : ['li', { class: 'tache', 'data-checked': n.attrs.checked ? 'true' : 'false' }, 0],
    },
    ...noeudsTable,
    text: { group: 'inline' },
    image: {
      inline: true,
      group: 'inline',
      draggable: true,
      attrs: { src: {}, alt: { default: null }, title: { default: null } },
      parseDOM: [
        {
          tag: 'img[src]',
          getAttrs: (dom: HTMLElement) => {
            const src = dom.getAttribute('data-src') ?? dom.getAttribute('src') ?? '';
            if (SCHEMA_DANGEREUX.test(src) && !/^\s*data:image\//i.test(src)) return false;
            return { src, alt: dom.getAttribute('alt'), title: dom.getAttribute('title') };
          },
        },
      ],
      toDOM: (n) => ['img', { src: n.attrs.src, alt: n.attrs.alt, title: n.attrs.title }],
    },
    hard_break: {
      inline: true,
      group: 'inline',
      selectable: false,
      attrs: { markup: { default: '\n' } },
      parseDOM: [{ tag: 'br' }],
      toDOM: () => ['br'],
    },
    jeton: {
      inline: true,
      group: 'inline',
      atom: true,
      selectable: true,
      attrs: { brut: {}, genre: { default: '' }, cle: { default: '' }, libelle: { default: '' } },
      parseDOM: [
        {
          tag: 'span.jeton[data-brut]',
          getAttrs: (dom: HTMLElement) => jeton_depuis_texte(dom.getAttribute('data-brut') ?? ''),
        },
      ],
      toDOM: (n) => [
        'span',
        { class: `jeton jeton-${String(n.attrs.genre).toLowerCase()}`, 'data-brut': n.attrs.brut, title: n.attrs.brut },
        libelle_du_jeton(n.attrs as AttributsJeton),
      ],
    },
  },
  marks: {
    link: {
      attrs: { href: {}, title: { default: null } },
      inclusive: false,
      parseDOM: [
        {
          tag: 'a[href]',
          getAttrs: (dom: HTMLElement) => {
            const href = dom.getAttribute('href') ?? '';
            if (SCHEMA_DANGEREUX.test(href)) return false;
            return { href, title: dom.getAttribute('title') };
          },
        },
      ],
      toDOM: (m) => ['a', { href: m.attrs.href, title: m.attrs.title, rel: 'noopener' }],
    },
    em: {
      parseDOM: [{ tag: 'i' }, { tag: 'em' }, { style: 'font-style=italic' }],
      toDOM: () => ['em'],
    },
    strong: {
      parseDOM: [
        { tag: 'strong' },
        { tag: 'b', getAttrs: (dom: HTMLElement) => dom.style.fontWeight !== 'normal' && null },
        { style: 'font-weight', getAttrs: (v: string) => /^(bold(er)?|[5-9]\d{2,})$/.test(v) && null },
      ],
      toDOM: () => ['strong'],
    },
    s: {
      parseDOM: [{ tag: 's' }, { tag: 'del' }, { tag: 'strike' }, { style: 'text-decoration=line-through' }],
      toDOM: () => ['s'],
    },
    code: {
      code: true,
      parseDOM: [{ tag: 'code' }],
      toDOM: () => ['code'],
    },
  },
});

// --- the Markdown reader --------------------------------------------------

// A token is looked for within this many characters: a text full of
// unclosed "{{" stays linear to read.
const LONGUEUR_MAX_JETON = 1024;

/** Inline rule: a reference token at "{" or "@". */
function regleJeton(state: StateInline, silencieux: boolean): boolean {
  const c = state.src.charCodeAt(state.pos);
  if (c !== 0x7b && c !== 0x40) return false;
  const trouve = jetonEnTete(state.src.slice(state.pos, Math.min(state.posMax, state.pos + LONGUEUR_MAX_JETON)));
  if (!trouve) return false;
  if (!silencieux) state.push('jeton', '', 0).content = trouve;
  state.pos += trouve.length;
  return true;
}

function texteDeLigne(state: StateBlock, ligne: number): string {
  return state.src.slice(state.bMarks[ligne] + state.tShift[ligne], state.eMarks[ligne]);
}

/** Block rule: "%%NOTE%%" … "%%/NOTE%%" (or NOTE-TARGET), literal lines between. */
/** A line of a note's text that would close it gets one more backslash; reading takes it away. */
export function echapperNote(texte: string, genre: string): string {
  const fermeture = new RegExp(`^([ \\t]*)(\\\\*%%/${genre}%%)$`, 'gm');
  return texte.replace(fermeture, '$1\\$2');
}

function desechapperNote(texte: string, genre: string): string {
  return texte.replace(new RegExp(`^([ \\t]*)\\\\(\\\\*%%/${genre}%%)$`, 'gm'), '$1$2');
}

function regleNoteBloc(state: StateBlock, debut: number, fin: number, silencieux: boolean): boolean {
  if (state.sCount[debut] - state.blkIndent >= 4) return false;
  const ouverture = texteDeLigne(state, debut);
  const genre = ouverture === '%%NOTE%%' ? 'NOTE' : ouverture === '%%NOTE-TARGET%%' ? 'NOTE-TARGET' : null;
  if (!genre) return false;
  const fermeture = `%%/${genre}%%`;
  // A search that found no closing line up to `fin` answers for every later
  // opening line of the same range: many unclosed markers stay linear.
  const echecs = (state.env.__notesSansFin ??= {}) as Record<string, { debut: number; fin: number; indentation: number }>;
  const echec = echecs[genre];
  if (echec && debut > echec.debut && fin === echec.fin && state.blkIndent === echec.indentation) return false;
  let ligne = debut + 1;
  for (; ligne < fin; ligne++) {
    if (state.sCount[ligne] < state.blkIndent && state.bMarks[ligne] + state.tShift[ligne] < state.eMarks[ligne]) return false;
    if (texteDeLigne(state, ligne) === fermeture) break;
  }
  if (ligne >= fin) {
    echecs[genre] = { debut, fin, indentation: state.blkIndent };
    return false;
  }
  if (silencieux) return true;
  const jeton = state.push('note_bloc', '', 0);
  jeton.info = genre;
  jeton.content = desechapperNote(state.getLines(debut + 1, ligne, state.blkIndent, true), genre);
  jeton.map = [debut, ligne + 1];
  jeton.block = true;
  state.line = ligne + 1;
  return true;
}

const MARQUE_TACHE = /^\[([ xX])\](?:[ \t]+|$)/;

/** Core rule: a list item opening with "[ ]" or "[x]" becomes a task item. */
function regleTaches(state: StateCore): void {
  const t = state.tokens;
  for (let i = 0; i + 2 < t.length; i++) {
    if (t[i].type !== 'list_item_open' || t[i + 1].type !== 'paragraph_open' || t[i + 2].type !== 'inline') continue;
    const m = MARQUE_TACHE.exec(t[i + 2].content);
    if (!m) continue;
    t[i].meta = { ...(t[i].meta ?? {}), checked: m[1] !== ' ' };
    t[i + 2].content = t[i + 2].content.slice(m[0].length);
  }
}

function creerLecteurMarkdown(): MarkdownIt {
  const md = markdownIt('commonmark', { html: false, breaks: true, linkify: false });
  md.enable(['table', 'strikethrough']);
  // Addresses and link texts stay as written.
  md.normalizeLink = (url: string) => url;
  md.normalizeLinkText = (texte: string) => texte;
  md.inline.ruler.before('emphasis', 'jeton', regleJeton);
  md.block.ruler.before('fence', 'note_bloc', regleNoteBloc, { alt: ['paragraph', 'reference', 'blockquote', 'list'] });
  md.core.ruler.after('block', 'taches', regleTaches);
  const regleListe = (md.block.ruler as unknown as { __rules__: { name: string; fn: (...a: unknown[]) => boolean }[] }).__rules__.find(
    (r) => r.name === 'list',
  )!.fn;
  md.block.ruler.at(
    'list',
    (state: StateBlock, debut: number, fin: number, silencieux: boolean) => {
      const premier = state.tokens.length;
      const lue = regleListe(state, debut, fin, silencieux);
      if (lue && !silencieux) marquerSerrage(state, premier);
      return lue;
    },
    { alt: ['paragraph', 'reference', 'blockquote'] },
  );
  return md;
}

export const lecteurMarkdown = creerLecteurMarkdown();

/**
 * Marks the list just read (its open token at `premier`) with the reader's
 * own tightness: a list is loose when an item that has a next one ends with
 * a blank line, or when two blocks right inside one item have a blank line
 * between them. (The reader hides the paragraphs of a tight list, but a
 * list whose items hold no paragraph shows nothing.) Run right after the
 * list, while the lines are still seen as the list sees them (inside a
 * quote, without its markers).
 */
function marquerSerrage(state: StateBlock, premier: number): void {
  const t = state.tokens;
  const liste = t[premier];
  const niveau = liste.level;
  const vide = (l: number) => l >= 0 && l < state.lineMax && state.isEmpty(l);
  let lache = false;
  let articles = 0;
  let enfants: Token[] = [];
  let finPrecedent: [number, number] | null = null;
  for (let i = premier + 1; i < t.length && !lache; i++) {
    const j = t[i];
    if (j.level === niveau + 1 && j.type === 'list_item_open') {
      if (finPrecedent && finPrecedent[1] - finPrecedent[0] > 1 && vide(finPrecedent[1] - 1)) lache = true;
      enfants = [];
      articles++;
    } else if (j.level === niveau + 2 && j.block && j.nesting !== -1 && j.map) enfants.push(j);
    else if (j.level === niveau + 1 && j.type === 'list_item_close') {
      for (let k = 0; k + 1 < enfants.length; k++) {
        const fin = enfants[k].map![1];
        if (vide(fin - 1) || vide(fin)) lache = true;
      }
      // The item's lines: from its open token's map.
      let o = i - 1;
      while (o > premier && !(t[o].type === 'list_item_open' && t[o].level === niveau + 1)) o--;
      finPrecedent = (t[o].map as [number, number] | null) ?? null;
    }
  }
  liste.meta = { ...(liste.meta ?? {}), serree: !lache || articles === 0 };
}

function listeSerree(jetons: Token[], i: number): boolean {
  return (jetons[i].meta?.serree as boolean | undefined) ?? true;
}

function alignementJeton(tok: Token): string | null {
  return /text-align:\s*(left|center|right)/.exec(String(tok.attrGet('style') ?? ''))?.[1] ?? null;
}

// The document builder reads the tokens of the text given in its environment
// when there are some: a page is tokenised once for its document and its
// block map.
type EnvLecture = { jetons?: Token[] };
const tokeniseur = {
  parse: (texte: string, env: EnvLecture) => env.jetons ?? lecteurMarkdown.parse(texte, env),
} as unknown as MarkdownIt;

const analyseur = new MarkdownParser(schema_page, tokeniseur, {
  blockquote: { block: 'blockquote' },
  paragraph: { block: 'paragraph' },
  list_item: { block: 'list_item', getAttrs: (tok) => ({ checked: tok.meta?.checked ?? null }) },
  bullet_list: {
    block: 'bullet_list',
    getAttrs: (tok, jetons, i) => ({ tight: listeSerree(jetons, i), bullet: tok.markup || '-' }),
  },
  ordered_list: {
    block: 'ordered_list',
    getAttrs: (tok, jetons, i) => ({ order: Number(tok.attrGet('start') ?? 1) || 0, tight: listeSerree(jetons, i) }),
  },
  heading: { block: 'heading', getAttrs: (tok) => ({ level: Number(tok.tag.slice(1)) }) },
  code_block: { block: 'code_block', noCloseToken: true },
  fence: { block: 'code_block', getAttrs: (tok) => ({ params: tok.info || '' }), noCloseToken: true },
  note_bloc: { block: 'note_bloc', getAttrs: (tok) => ({ genre: tok.info }), noCloseToken: true },
  hr: { node: 'horizontal_rule', getAttrs: (tok) => ({ markup: tok.markup }) },
  table: { block: 'table' },
  thead: { ignore: true },
  tbody: { ignore: true },
  tr: { block: 'table_row' },
  th: { block: 'table_header', getAttrs: (tok) => ({ align: alignementJeton(tok) }) },
  td: { block: 'table_cell', getAttrs: (tok) => ({ align: alignementJeton(tok) }) },
  image: {
    node: 'image',
    getAttrs: (tok) => ({
      src: tok.attrGet('src'),
      title: tok.attrGet('title') || null,
      alt: texteSimple(tok.children ?? []) || null,
    }),
  },
  hardbreak: { node: 'hard_break', getAttrs: () => ({ markup: '\\\n' }) },
  softbreak: { node: 'hard_break' },
  jeton: { node: 'jeton', getAttrs: (tok) => jeton_depuis_texte(tok.content) },
  em: { mark: 'em' },
  strong: { mark: 'strong' },
  s: { mark: 's' },
  link: { mark: 'link', getAttrs: (tok) => ({ href: tok.attrGet('href'), title: tok.attrGet('title') || null }) },
  code_inline: { mark: 'code', noCloseToken: true },
});

/** The plain text of inline tokens: an image description's text, whatever its marks. */
function texteSimple(jetons: Token[]): string {
  let texte = '';
  for (const j of jetons) {
    if (j.type === 'text' || j.type === 'code_inline' || j.type === 'jeton') texte += j.content;
    else if (j.type === 'softbreak' || j.type === 'hardbreak') texte += '\n';
    else if (j.type === 'image') texte += texteSimple(j.children ?? []);
  }
  return texte;
}

// Marks of one kind nested in each other (emphasis in emphasis) are one mark
// in the document: only the outermost opening and closing count, so that the
// outer run keeps its mark after the inner one closes.
// The parser's handlers by token type are not in the toolkit's public types.
type EtatLecture = { addText(texte: string): void; profondeurs?: Record<string, number> };
type Gestionnaire = (state: EtatLecture, tok: Token, jetons: Token[], i: number) => void;
const gestionnaires = (analyseur as unknown as { tokenHandlers: Record<string, Gestionnaire> }).tokenHandlers;
for (const marque of ['em', 'strong', 's', 'link']) {
  const ouvrir = gestionnaires[`${marque}_open`];
  const fermer = gestionnaires[`${marque}_close`];
  gestionnaires[`${marque}_open`] = (state, tok, jetons, i) => {
    const p = ((state as EtatLecture).profondeurs ??= {});
    p[marque] = (p[marque] ?? 0) + 1;
    if (p[marque] > 1) return;
    ouvrir(state, tok, jetons, i);
    // A link without text shows its address.
    if (marque === 'link' && jetons[i + 1]?.type === 'link_close') state.addText(String(tok.attrGet('href') ?? ''));
  };
  gestionnaires[`${marque}_close`] = (state, tok, jetons, i) => {
    const p = ((state as EtatLecture).profondeurs ??= {});
    p[marque] = Math.max(0, (p[marque] ?? 0) - 1);
    if (p[marque] === 0) fermer(state, tok, jetons, i);
  };
}

/** A page text as a document (no block map). */
export function lireMarkdown(texte: string): NoeudPM {
  return analyseur.parse(texte);
}

// --- the Markdown writer --------------------------------------------------

const ENTITE = /&(?=#[0-9]{1,7};|#[xX][0-9a-fA-F]{1,6};|[A-Za-z][A-Za-z0-9]{0,31};)/g;
// "<" that could open an autolink, an e-mail address or a tag.
const CHEVRON_OUVRANT = /<(?=[A-Za-z/!?]|[^\s<>@]+@[^\s<>]+>)/g;
const SOULIGNE_INTERIEUR = /[\p{L}\p{N}]/u;

/** How far from `index` on the siblings keep carrying a mark (line breaks skipped). */
function portee(parent: NoeudPM, index: number, marque: Mark): number {
  let n = 0;
  for (let i = index; i < parent.childCount; i++) {
    const c = parent.child(i);
    if (c.type.name === 'hard_break') continue;
    if (!marque.isInSet(c.marks)) break;
    n++;
  }
  return n;
}

const PONCTUATION = /[\p{P}\p{S}]/u;
const BLANC = /\s/u;
const ponctuation = (c: string) => PONCTUATION.test(c);
const blancOuPonctuation = (c: string) => c === '' || BLANC.test(c) || PONCTUATION.test(c);

/** The last character of a text when it is neither white space nor punctuation. */
function derniereLettre(texte: string): string | null {
  const c = Array.from(texte.slice(-2)).pop() ?? '';
  return c && !blancOuPonctuation(c) ? c : null;
}

/** The first character an inline node writes (punctuation for a mark's delimiter or a non-text node). */
function premierCaractere(noeud: NoeudPM, marqueOuverte: boolean): string {
  if (marqueOuverte) return '*';
  if (noeud.isText) {
    const c = Array.from(noeud.text!)[0] ?? '';
    return noeud.marks.some((m) => m.type.name === 'code') || BLANC.test(c) ? '&' : c;
  }
  return noeud.type.name === 'hard_break' ? '\n' : '!';
}

// The writer's state is built by the toolkit's serializer; its constructor is
// not in the toolkit's public types.
type ConstructeurEtat = new (
  nodes: MarkdownSerializer['nodes'],
  marks: MarkdownSerializer['marks'],
  options: MarkdownSerializerState['options'],
) => MarkdownSerializerState;
const EtatToolkit = MarkdownSerializerState as unknown as ConstructeurEtat;

class EtatEcriture extends EtatToolkit {
  /** The next text's first character is to be written as a reference. */
  referenceSuivante = false;
  /** The text being written opens right after a delimiter / ends right before one. */
  blancDebut = false;
  blancFin = false;

  declare nodes: MarkdownSerializer['nodes'];
  declare marks: MarkdownSerializer['marks'];
  declare out: string;
  declare delim: string;
  declare atBlockStart: boolean;
  declare inTightList: boolean;
  declare getMark: (nom: string) => { mixable?: boolean; expelEnclosingWhitespace?: boolean; escape?: boolean };

  /**
   * The inline content of a block. As the toolkit's writer, except for the
   * order in which marks open: the marks already open stay open as long as
   * the node carries them all, and the others open in the order of how far
   * they reach (the longest outside), so that nested and overlapping marks
   * are written as properly nested delimiters.
   */
  override renderInline(parent: NoeudPM, fromBlockStart = true): void {
    this.atBlockStart = fromBlockStart;
    const active: Mark[] = [];
    let trailing = '';
    const progress = (noeud: NoeudPM | null, index: number) => {
      let node = noeud;
      let marks: readonly Mark[] = node ? node.marks : [];
      // A line break opens no mark, and keeps open only those that go on after it.
      if (node && node.type.name === 'hard_break') {
        let j = index + 1;
        while (j < parent.childCount && parent.child(j).type.name === 'hard_break') j++;
        const next = j < parent.childCount ? parent.child(j) : null;
        marks = marks.filter(
          (m) => !!next && active.some((a) => a.eq(m)) && m.isInSet(next.marks) && (!next.isText || /\S/.test(next.text!)),
        );
      }
      let keep = 0;
      while (keep < active.length && active[keep].isInSet(marks)) keep++;
      const autres = marks
        .filter((m) => !active.slice(0, keep).some((a) => a.eq(m)))
        .map((m, rang) => ({ m, rang, loin: m.type.name === 'code' ? -1 : portee(parent, index, m) }))
        .sort((a, b) => b.loin - a.loin || a.rang - b.rang)
        .map((x) => x.m);
      marks = [...active.slice(0, keep), ...autres];
      const inner = marks.length ? marks[marks.length - 1] : null;
      const noEsc = !!inner && this.getMark(inner.type.name).escape === false;
      const len = marks.length - (noEsc ? 1 : 0);

      let leading = trailing;
      trailing = '';
      const expulse = (m: Mark) => !!this.getMark(m.type.name).expelEnclosingWhitespace;
      if (node && node.isText && marks.some((m, i) => expulse(m) && i >= keep)) {
        const [, lead, rest] = /^(\s*)([\s\S]*)$/.exec(node.text!)!;
        if (lead) {
          leading += lead;
          node = rest ? (node as NoeudPM & { withText(t: string): NoeudPM }).withText(rest) : null;
          if (!node) marks = active;
        }
      }
      const finit = marks.findIndex((m) => portee(parent, index + 1, m) === 0);
      if (node && node.isText && finit >= 0 && marks.slice(finit).some(expulse)) {
        const [, rest, trail] = /^([\s\S]*?)(\s*)$/.exec(node.text!)!;
        if (trail) {
          trailing = trail;
          node = rest ? (node as NoeudPM & { withText(t: string): NoeudPM }).withText(rest) : null;
          if (!node) marks = active;
        }
      }
      if (node || index === parent.childCount) {
        let dernier = '';
        while (keep < active.length) {
          dernier = this.markString(active.pop()!, false, parent, index);
          this.text(dernier, false);
        }
        // A closing delimiter after punctuation is no closing before a letter
        // (nor is "_" ever inside a word): that letter is written as a reference.
        if (dernier && !leading && node) {
          const avant = this.out.length > dernier.length ? this.out[this.out.length - dernier.length - 1] : ' ';
          const apres = premierCaractere(node, marks.length > keep);
          if (!blancOuPonctuation(apres) && (dernier[0] === '_' || /[*~]/.test(dernier[0]) && ponctuation(avant))) this.referenceSuivante = true;
        }
      } else keep = active.length;
      if (leading) this.text(leading);
      if (node) {
        let premier = true;
        while (active.length < len) {
          const add = marks[active.length];
          active.push(add);
          const d = this.markString(add, true, parent, index);
          if (premier && /^[*_~]/.test(d)) {
            // The same for an opening delimiter after a letter, before punctuation.
            const apres = active.length < len ? '*' : premierCaractere(node, false);
            const avant = derniereLettre(this.out);
            if (avant && (d[0] === '_' || ponctuation(apres))) this.out = this.out.slice(0, -avant.length) + `&#${avant.codePointAt(0)};`;
          }
          premier = false;
          this.text(d, false);
          this.atBlockStart = false;
        }
        // White space just inside a delimiter is written as a reference (a
        // delimiter beside a space neither opens nor closes).
        this.blancDebut = premier === false;
        this.blancFin = finit >= 0 || index + 1 === parent.childCount;
        if (noEsc && node.isText)
          this.text(this.markString(inner!, true, parent, index) + node.text + this.markString(inner!, false, parent, index + 1), false);
        else this.render(node, parent, index);
        this.blancDebut = this.blancFin = false;
        this.atBlockStart = false;
      }
    };
    parent.forEach((n, _, i) => progress(n, i));
    progress(null, parent.childCount);
    this.atBlockStart = false;
  }

  /** Whether the output stands at the start of a line (past the line prefix). */
  enDebutDeLigne(): boolean {
    const debut = this.out.lastIndexOf('\n') + 1;
    return this.out.slice(debut) === this.delim;
  }

  override esc(str: string, startOfLine = false): string {
    const debutLigne = startOfLine || this.enDebutDeLigne();
    let s = str.replace(/[`*\\~[\]_]/g, (m, i: number) =>
      m === '_' && i > 0 && i + 1 < str.length && SOULIGNE_INTERIEUR.test(str[i - 1]) && SOULIGNE_INTERIEUR.test(str[i + 1])
        ? m
        : `\\${m}`,
    );
    s = s.replace(ENTITE, '\\&').replace(CHEVRON_OUVRANT, '\\<');
    // A "!" that ends a text may stand before a link: "![" would open an image.
    s = s.replace(/!$/, '\\!');
    // "{" that would start a reference token once read again.
    s = s.replace(/\{(?=\{)/g, (m, i: number) => (jetonEnTete(s.slice(i)) ? '\\{' : m));
    if (debutLigne) {
      s = s
        // Spaces and tabs that open a line would be dropped or make code.
        .replace(/^[ \t]/, (m) => REFERENCES_BLANCS[m])
        .replace(/^(\+(?=\s|$)|[-*>])/, '\\$&')
        .replace(/^(\s*)(#{1,6})(\s|$)/, '$1\\$2$3')
        .replace(/^(\s*\d+)([.)])(\s|$)/, '$1\\$2$3')
        .replace(/^(\s*)(=+\s*)$/, '$1\\$2')
        .replace(/^(\s*)%%/, '$1\\%%')
        .replace(/^(\s*)\|(?=[\s|:-]*-[\s|:-]*$)/, '$1\\|');
    }
    return s;
  }
}

/** A link or image address: the "<…>" form when it holds spaces or angle brackets. */
function destination(adresse: string): string {
  const sans = adresse.replace(/\\(?=[!-/:-@[-`{-~])/g, '\\\\');
  if (/[\s<>]/.test(adresse)) return `<${sans.replace(/[<>]/g, '\\$&')}>`;
  return sans.replace(/[()]/g, '\\$&');
}

function titre(t: string | null): string {
  return t ? ` "${t.replace(/\\(?=[!-/:-@[-`{-~])/g, '\\\\').replace(/"/g, '\\"')}"` : '';
}

function estAdresseNue(lien: Mark, parent: NoeudPM, index: number): boolean {
  const href = lien.attrs.href as string;
  if (lien.attrs.title || !/^[A-Za-z][A-Za-z0-9+.-]{1,31}:[^\s<>]*$/.test(href)) return false;
  const contenu = parent.child(index);
  if (!contenu.isText || contenu.text !== href || contenu.marks[contenu.marks.length - 1] !== lien) return false;
  return index === parent.childCount - 1 || !lien.isInSet(parent.child(index + 1).marks);
}

function plusLongueSuite(texte: string, caractere: string): number {
  let max = 0;
  let courant = 0;
  for (const c of texte) {
    courant = c === caractere ? courant + 1 : 0;
    if (courant > max) max = courant;
  }
  return max;
}

type Etat = EtatEcriture & {
  inAutolink?: boolean;
  sansSoulignes?: boolean;
  debutEnLigne?: number;
  delimiteursOuverts?: Map<string, string[]>;
  flushClose(taille?: number): void;
  closed: NoeudPM | null;
  voisins?: Voisins;
  derniereListe?: { noeud: NoeudPM; marque: string };
};

/** The blocks around a block written alone, with the list mark their text uses. */
interface Voisins {
  avant: NoeudPM | null;
  marqueAvant: string | null;
  apres: NoeudPM | null;
  marqueApres: string | null;
}

/** The bullet or the number delimiter that a list's text opens with. */
function marqueEcrite(texte: string): string | null {
  const m = /^ {0,3}(?:([-*+])|\d{1,9}([.)]))/.exec(texte);
  return m ? (m[1] ?? m[2]) : null;
}

const PUCES = ['-', '*', '+'];

/**
 * Two lists of one kind side by side would be read as one: the second takes
 * another bullet or delimiter. `avant` is the mark the list just before used,
 * `apres` the mark of an untouched list that follows.
 */
function marqueDeListe(
  etat: Etat,
  noeud: NoeudPM,
  parent: NoeudPM | undefined,
  index: number | undefined,
  voulue: string,
  possibles: string[],
): string {
  const prises: string[] = [];
  let avantPrise: string | null = null;
  const precedent = parent && index ? parent.child(index - 1) : null;
  if (precedent?.type === noeud.type && etat.derniereListe?.noeud === precedent) prises.push((avantPrise = etat.derniereListe.marque));
  const horsBloc = !parent || parent.type.name === 'doc';
  if (horsBloc && etat.voisins) {
    const { avant, marqueAvant, apres, marqueApres } = etat.voisins;
    if (!precedent && avant?.type === noeud.type && marqueAvant) prises.push((avantPrise = marqueAvant));
    const suivant = parent && index !== undefined && index + 1 < parent.childCount ? parent.child(index + 1) : null;
    if (!suivant && apres?.type === noeud.type && marqueApres) prises.push(marqueApres);
  }
  // With every mark taken (an ordered list between a "." list and a ")"
  // one), the list differs from the one before it; the one after is then
  // written again with the other mark.
  const marque = prises.includes(voulue)
    ? (possibles.find((p) => !prises.includes(p)) ?? possibles.find((p) => p !== avantPrise) ?? voulue)
    : voulue;
  etat.derniereListe = { noeud, marque };
  return marque;
}

function ecrireCellule(etat: Etat, cellule: NoeudPM): string {
  const e = new EtatEcriture(etat.nodes, etat.marks, etat.options) as Etat;
  ecrireEnLigne(e, cellule, true, (t) => `| ${t.replace(/\n+/g, ' ').replace(/\|/g, '\\|')} |\n| --- |`);
  // The reader trims a cell: white space at its ends is kept as references.
  const texte = e.out.replace(/^\n+|\n+$/g, '').replace(/\n+/g, ' ').replace(/\|/g, '\\|');
  return texte.replace(/^[ \t]/, (m) => REFERENCES_BLANCS[m]).replace(/(?<=.)[ \t]$/, (m) => REFERENCES_BLANCS[m]);
}

/**
 * An emphasis opened right after an asterisk (the closing of another mark)
 * would make one run of asterisks with it: it takes underscores instead,
 * unless the block is being written again in the plain form.
 */
function ouvrirEmphase(etat: Etat, marque: string, etoiles: string): string {
  const delimiteur = !etat.sansSoulignes && etat.out.endsWith('*') && !etat.out.endsWith('\\*') ? etoiles.replace(/\*/g, '_') : etoiles;
  etat.delimiteursOuverts ??= new Map();
  const pile = etat.delimiteursOuverts.get(marque) ?? [];
  pile.push(delimiteur);
  etat.delimiteursOuverts.set(marque, pile);
  return delimiteur;
}

function fermerEmphase(etat: Etat, marque: string): string {
  return etat.delimiteursOuverts?.get(marque)?.pop() ?? (marque === 'em' ? '*' : '**');
}

/** Spaces or a tab that end a line would be dropped: the last one becomes a reference. */
function echapperFinDeLigne(etat: Etat): void {
  const debutLigne = etat.out.lastIndexOf('\n') + 1;
  const prefixe = etat.out.startsWith(etat.delim, debutLigne) ? etat.delim.length : 0;
  const depuis = Math.max(etat.debutEnLigne ?? 0, debutLigne + prefixe);
  const m = /[ \t]$/.exec(etat.out.slice(depuis));
  if (m) etat.out = etat.out.slice(0, -1) + REFERENCES_BLANCS[m[0]];
}

/**
 * A textblock's inline content, checked: written, then read back alone (in
 * `entourer`'s block form); when it reads back otherwise, written again with
 * plain asterisks for every emphasis, and the first form that reads back is
 * kept.
 */
function ecrireEnLigne(
  etat: Etat,
  noeud: NoeudPM,
  debutDeBloc: boolean,
  entourer: (texte: string) => string,
  finir: (texte: string) => string = (t) => t,
): void {
  etat.write();
  const debut = etat.out.length;
  etat.debutEnLigne = debut;
  for (const sansSoulignes of [false, true]) {
    etat.sansSoulignes = sansSoulignes;
    etat.delimiteursOuverts = new Map();
    etat.referenceSuivante = false;
    etat.renderInline(noeud, debutDeBloc);
    echapperFinDeLigne(etat);
    etat.out = etat.out.slice(0, debut) + finir(etat.out.slice(debut));
    const ecrit = etat.out.slice(debut).split(`\n${etat.delim}`).join('\n');
    if (sansSoulignes || !/[*_~]/.test(ecrit) || relitEnLigne(entourer(ecrit), noeud)) break;
    etat.out = etat.out.slice(0, debut);
  }
  etat.sansSoulignes = false;
  etat.debutEnLigne = undefined;
}

/** Whether a textblock written alone reads back with the same content. */
function relitEnLigne(texte: string, noeud: NoeudPM): boolean {
  let trouve: NoeudPM | null = null;
  const cellule = (n: NoeudPM) => n.type.spec.tableRole === 'cell' || n.type.spec.tableRole === 'header_cell';
  lireMarkdown(texte).descendants((n) => {
    if (!trouve && (n.type === noeud.type || (cellule(n) && cellule(noeud)))) trouve = n;
    return !trouve;
  });
  return !!trouve && (trouve as NoeudPM).content.eq(noeud.content);
}

/**
 * Blocks of an item of a tight list follow each other on the next line
 * where the reader still sees two blocks: after a block that ends itself
 * (a heading on one line, a fence, a note, a rule), or before one that
 * interrupts a paragraph. Elsewhere the blank line stays, and the list
 * reads back loose.
 */
function separerDansArticle(etat: Etat, noeud: NoeudPM, parent: NoeudPM | undefined, index: number | undefined): void {
  const avant = blocEcritAvant(etat, parent, index);
  if (avant && (finitSeul(avant) || interrompt(noeud, avant))) etat.flushClose(1);
}

/** In a tight item, the block written before the one at `index` (empty paragraphs write nothing). */
function blocEcritAvant(etat: Etat, parent: NoeudPM | undefined, index: number | undefined): NoeudPM | null {
  if (!parent || parent.type.name !== 'list_item' || !index || !etat.inTightList || !etat.closed) return null;
  for (let i = index - 1; i >= 0; i--) if (!paragrapheVide(parent.child(i))) return parent.child(i);
  return null;
}

/** A list inside a tight item goes on the next line only where it ends the block before it. */
function listeDansArticle(etat: Etat, noeud: NoeudPM, parent: NoeudPM | undefined, index: number | undefined): void {
  const avant = blocEcritAvant(etat, parent, index);
  if (avant && !(finitSeul(avant) || interrompt(noeud, avant))) etat.flushClose(2);
}

/** A paragraph that writes no text: empty, or line breaks only. */
function paragrapheVide(bloc: NoeudPM): boolean {
  if (bloc.type.name !== 'paragraph') return false;
  let vide = true;
  bloc.forEach((n) => (vide &&= n.type.name === 'hard_break'));
  return vide;
}

function surUneLigne(titre: NoeudPM): boolean {
  let saut = false;
  titre.forEach((n) => (saut ||= n.type.name === 'hard_break'));
  return !saut || (titre.attrs.level as number) > 2;
}

function finitSeul(bloc: NoeudPM): boolean {
  const t = bloc.type.name;
  return (t === 'heading' && surUneLigne(bloc)) || t === 'code_block' || t === 'note_bloc' || t === 'horizontal_rule';
}

function interrompt(bloc: NoeudPM, avant: NoeudPM): boolean {
  const t = bloc.type.name;
  // A table ends a paragraph, not another table.
  if (t === 'table') return avant.type.name === 'paragraph';
  // A list ends a paragraph when its first item has text, and, numbered, starts at 1.
  if (t === 'bullet_list' || t === 'ordered_list') {
    const premier = bloc.firstChild?.firstChild;
    const texte = !!premier && !paragrapheVide(premier);
    return avant.type.name === 'paragraph' && texte && (t === 'bullet_list' || (bloc.attrs.order ?? 1) === 1);
  }
  return t === 'blockquote' || t === 'code_block' || t === 'note_bloc' || (t === 'heading' && surUneLigne(bloc));
}

const REFERENCES_BLANCS: Record<string, string> = { ' ': '&#32;', '\t': '&#9;' };

const ALIGNEMENTS: Record<string, string> = { center: ':---:', right: '---:', left: ':---' };

const ecrivain = new MarkdownSerializer(
  {
    blockquote(state, node, parent, index) {
      separerDansArticle(state as Etat, node, parent, index);
      state.wrapBlock('> ', null, node, () => state.renderContent(node));
    },
    code_block(state, node, parent, index) {
      separerDansArticle(state as Etat, node, parent, index);
      const texte = node.textContent;
      const params = (node.attrs.params as string) || '';
      // A backtick in the info text needs a tilde fence.
      const signe = params.includes('`') ? '~' : '`';
      const barriere = signe.repeat(Math.max(3, plusLongueSuite(texte, signe) + 1));
      state.write(`${barriere}${params}\n`);
      if (texte) {
        state.text(texte, false);
        state.write('\n');
      }
      state.write(barriere);
      state.closeBlock(node);
    },
    note_bloc(state, node, parent, index) {
      separerDansArticle(state as Etat, node, parent, index);
      const genre = GENRES_NOTE.includes(node.attrs.genre as string) ? node.attrs.genre : 'NOTE';
      state.write(`%%${genre}%%\n`);
      if (node.textContent) {
        state.text(echapperNote(node.textContent, genre as string), false);
        state.write('\n');
      }
      state.write(`%%/${genre}%%`);
      state.closeBlock(node);
    },
    heading(state, node, parent, index) {
      const etat = state as Etat;
      separerDansArticle(etat, node, parent, index);
      let saut = false;
      node.forEach((n) => (saut ||= n.type.name === 'hard_break'));
      const niveau = node.attrs.level as number;
      if (saut && niveau <= 2) {
        // A heading over several lines keeps them in the underlined form.
        state.renderInline(node);
        state.write(`\n${niveau === 1 ? '===' : '---'}`);
        state.closeBlock(node);
        return;
      }
      state.write(`${'#'.repeat(niveau)} `);
      ecrireEnLigne(etat, node, false, (t) => `${'#'.repeat(niveau)} ${t}`, (t) =>
        t.replace(/(^|[ \t])(#+)([ \t]*)$/, '$1\\$2$3').replace(/^[ \t]/, (m) => REFERENCES_BLANCS[m]),
      );
      state.closeBlock(node);
    },
    horizontal_rule(state, node, parent, index) {
      separerDansArticle(state as Etat, node, parent, index);
      const m = node.attrs.markup as string;
      state.write(/^([-*_])(?: ?\1){2,}$/.test(m) ? m : '* * *');
      state.closeBlock(node);
    },
    bullet_list(state, node, parent, index) {
      listeDansArticle(state as Etat, node, parent, index);
      const puce = marqueDeListe(state as Etat, node, parent, index, (node.attrs.bullet as string) || '-', PUCES);
      state.renderList(node, '  ', () => `${puce} `);
      // (Lists inside it were the last written meanwhile.)
      (state as Etat).derniereListe = { noeud: node, marque: puce };
    },
    ordered_list(state, node, parent, index) {
      listeDansArticle(state as Etat, node, parent, index);
      const debut = (node.attrs.order as number) ?? 1;
      const largeur = String(debut + node.childCount - 1).length;
      const delimiteur = marqueDeListe(state as Etat, node, parent, index, '.', ['.', ')']);
      state.renderList(node, ' '.repeat(largeur + 2), (i) => `${String(debut + i).padStart(largeur)}${delimiteur} `);
      (state as Etat).derniereListe = { noeud: node, marque: delimiteur };
    },
    list_item(state, node) {
      const coche = node.attrs.checked;
      if (coche !== null) state.write(coche ? '[x] ' : '[ ] ');
      const premier = node.firstChild;
      const sauter = coche === null && node.childCount > 1 && !!premier && paragrapheVide(premier);
      node.forEach((enfant, _, i) => {
        if (i > 0 || !sauter) state.render(enfant, node, i);
      });
    },
    paragraph(state, node, parent, index) {
      // An empty paragraph among other blocks writes nothing, not even a blank line.
      if (paragrapheVide(node) && parent && parent.childCount > 1 && !(parent.type.name === 'list_item' && index === 0)) return;
      separerDansArticle(state as Etat, node, parent, index);
      ecrireEnLigne(state as Etat, node, true, (t) => t);
      state.closeBlock(node);
    },
    table(state, node, parent, index) {
      const etat = state as Etat;
      separerDansArticle(etat, node, parent, index);
      const rangees: { cellules: string[]; alignements: (string | null)[] }[] = [];
      node.forEach((rangee) => {
        const cellules: string[] = [];
        const alignements: (string | null)[] = [];
        rangee.forEach((cellule) => {
          cellules.push(ecrireCellule(etat, cellule));
          alignements.push((cellule.attrs.align as string | null) ?? null);
        });
        rangees.push({ cellules, alignements });
      });
      const largeur = Math.max(1, ...rangees.map((r) => r.cellules.length));
      const ligne = (cellules: string[]) => {
        const pleines = [...cellules];
        while (pleines.length < largeur) pleines.push('');
        return `| ${pleines.join(' | ')} |`;
      };
      const lignes = rangees.length ? [ligne(rangees[0].cellules)] : [ligne([])];
      const alignement: string[] = [];
      for (let i = 0; i < largeur; i++) alignement.push(ALIGNEMENTS[rangees[0]?.alignements[i] ?? ''] ?? '---');
      lignes.push(`| ${alignement.join(' | ')} |`);
      for (const r of rangees.slice(1)) lignes.push(ligne(r.cellules));
      state.text(lignes.join('\n'), false);
      state.closeBlock(node);
    },
    table_row() {},
    table_header() {},
    table_cell() {},
    image(state, node) {
      state.write(
        `![${state.esc((node.attrs.alt as string) || '')}](${destination(node.attrs.src as string)}${titre(node.attrs.title as string | null)})`,
      );
    },
    hard_break(state, node, parent, index) {
      if (parent.type.name === 'heading') {
        state.write(parent.attrs.level <= 2 ? '\n' : ' ');
        return;
      }
      for (let i = index + 1; i < parent.childCount; i++)
        if (parent.child(i).type !== node.type) {
          // Two plain breaks in a row would make a blank line, which ends the paragraph.
          const suivant = parent.child(index + 1);
          const precedent = index > 0 ? parent.child(index - 1) : null;
          // (A break that opens the block has no line before it to end.)
          const explicite =
            node.attrs.markup === '\\\n' ||
            index === 0 ||
            suivant.type === node.type ||
            precedent?.type === node.type ||
            (suivant.isText && /^[ \t]*$/.test(suivant.text!) && !suivant.marks.some((m) => m.type.name === 'code'));
          echapperFinDeLigne(state as Etat);
          state.write(explicite ? '\\\n' : '\n');
          return;
        }
    },
    text(state, node) {
      const etat = state as Etat;
      let texte = node.text!;
      if (etat.referenceSuivante) {
        etat.referenceSuivante = false;
        const c = Array.from(texte)[0];
        if (c && !blancOuPonctuation(c)) {
          state.write(`&#${c.codePointAt(0)};`);
          texte = texte.slice(c.length);
        }
      }
      let fin = '';
      const blanc = (c: string | undefined) => !!c && /^\s$/u.test(c) && c !== '\n' && c !== '\r';
      if (etat.blancDebut) {
        const c = Array.from(texte)[0];
        if (blanc(c)) {
          state.write(`&#${c.codePointAt(0)};`);
          texte = texte.slice(c.length);
        }
      }
      if (etat.blancFin) {
        const c = Array.from(texte).pop();
        if (blanc(c)) {
          fin = `&#${c!.codePointAt(0)};`;
          texte = texte.slice(0, -c!.length);
        }
      }
      const morceaux = texte.split(/([\n\r])/);
      morceaux.forEach((m, i) => {
        if (i % 2) state.write(m === '\n' ? '&#10;' : '&#13;');
        else if (m) state.text(m, !(state as Etat).inAutolink);
      });
      if (fin) state.write(fin);
    },
    jeton(state, node) {
      state.write(node.attrs.brut as string);
    },
  },
  {
    em: { open: (st) => ouvrirEmphase(st as Etat, 'em', '*'), close: (st) => fermerEmphase(st as Etat, 'em'), mixable: true },
    strong: { open: (st) => ouvrirEmphase(st as Etat, 'strong', '**'), close: (st) => fermerEmphase(st as Etat, 'strong'), mixable: true },
    s: { open: '~~', close: '~~', mixable: true },
    link: {
      open(state, mark, parent, index) {
        const etat = state as Etat;
        etat.inAutolink = estAdresseNue(mark, parent, index);
        return etat.inAutolink ? '<' : '[';
      },
      close(state, mark) {
        const etat = state as Etat;
        const nue = etat.inAutolink;
        etat.inAutolink = undefined;
        return nue ? '>' : `](${destination(mark.attrs.href as string)}${titre(mark.attrs.title as string | null)})`;
      },
      mixable: true,
    },
    code: {
      open(_state, _mark, parent, index) {
        return guillemetsCode(parent.child(index), -1);
      },
      close(_state, _mark, parent, index) {
        return guillemetsCode(parent.child(index - 1), 1);
      },
      escape: false,
    },
  },
);

function guillemetsCode(noeud: NoeudPM, cote: number): string {
  const texte = noeud.isText ? noeud.text! : '';
  const n = plusLongueSuite(texte, '`');
  const barriere = '`'.repeat(n + 1);
  // The reader takes one space off each end of a code span that has one at
  // both ends (and more than spaces): such a span gets one more each side.
  const entoure = /^ [^]*[^ ][^]* $/.test(texte);
  if (n === 0 && !entoure) return barriere;
  return cote < 0 ? `${barriere} ` : ` ${barriere}`;
}

function serialiser(contenu: NoeudPM, voisins?: Voisins): string {
  const etat = new EtatEcriture(ecrivain.nodes, ecrivain.marks, { tightLists: true }) as Etat;
  etat.voisins = voisins;
  etat.renderContent(contenu);
  return etat.out;
}

/** The Markdown of a whole document, without a final line break. */
export function ecrireMarkdown(doc: NoeudPM): string {
  return serialiser(doc).replace(/\n+$/, '');
}

/** The Markdown of one top-level block alone. */
export function texte_du_bloc(noeud: NoeudPM, voisins?: Voisins): string {
  return serialiser(schema_page.node('doc', null, [noeud]), voisins).replace(/\n+$/, '');
}

// --- block map and the block-preserving output ----------------------------

export interface CarteDesBlocs {
  sources: string[];
  separateurs: string[];
  avant: string;
  apres: string;
}

export interface OriginePage {
  texte: string;
  doc: NoeudPM;
  blocs: CarteDesBlocs | null;
}

const LIGNE_BLANCHE = /^[ \t]*$/;

export function carte_des_blocs(texte: string, doc: NoeudPM): CarteDesBlocs | null {
  if (texte.includes('\r')) return null;
  return carteDepuisJetons(texte, lecteurMarkdown.parse(texte, {}), doc);
}

function carteDepuisJetons(texte: string, jetons: Token[], doc: NoeudPM): CarteDesBlocs | null {
  if (texte.includes('\r')) return null;
  const blocs = jetons.filter((t) => t.level === 0 && t.nesting !== -1 && t.block && t.map);
  if (blocs.length === 0 || blocs.length !== doc.childCount) return null;

  const debuts = [0];
  for (let i = 0; i < texte.length; i++) if (texte.charCodeAt(i) === 10) debuts.push(i + 1);
  const finDeLigne = (l: number) => (l + 1 < debuts.length ? debuts[l + 1] - 1 : texte.length);
  const ligne = (l: number) => texte.slice(debuts[l], finDeLigne(l));

  const etendues = blocs.map((t) => {
    const premiere = t.map![0];
    let derniere = Math.max(premiere, t.map![1] - 1);
    // Blank lines that the parser counts into a block stay between blocks.
    while (derniere > premiere && LIGNE_BLANCHE.test(ligne(derniere))) derniere--;
    return { debut: debuts[premiere], fin: finDeLigne(derniere) };
  });
  for (let i = 1; i < etendues.length; i++) if (etendues[i].debut < etendues[i - 1].fin) return null;

  const carte: CarteDesBlocs = {
    sources: etendues.map((e) => texte.slice(e.debut, e.fin)),
    separateurs: etendues.slice(1).map((e, i) => texte.slice(etendues[i].fin, e.debut)),
    avant: texte.slice(0, etendues[0].debut),
    apres: texte.slice(etendues[etendues.length - 1].fin),
  };
  let refait = carte.avant;
  carte.sources.forEach((s, i) => (refait += s + (carte.separateurs[i] ?? '')));
  return refait + carte.apres === texte ? carte : null;
}

// The link reference definitions of each page read: blocks checked alone
// read their reference links as the whole page does.
type EnvMarkdown = NonNullable<Parameters<MarkdownIt['parse']>[1]>;
const referencesDe = new WeakMap<OriginePage, object>();

export function analyser_page(texte: string): OriginePage {
  const env: EnvMarkdown = {};
  const jetons = lecteurMarkdown.parse(texte, env);
  const doc = analyseur.parse(texte, { jetons });
  const origine = { texte, doc, blocs: carteDepuisJetons(texte, jetons, doc) };
  if (env.references) referencesDe.set(origine, env.references);
  return origine;
}

export interface DebutDePage {
  /** The page; its `doc` and `blocs` are made whole the first time either is read. */
  origine: OriginePage;
  /** The document of the page's first top-level blocks: the very nodes of `origine.doc`. */
  debut: NoeudPM;
  /** The page's other top-level blocks (made on the first call), or null when `debut` is the whole page. */
  reste: (() => readonly NoeudPM[]) | null;
  /**
   * Makes more of the other blocks' nodes, for about `ms` milliseconds;
   * answers whether they are all made. Called while the editor is idle, so
   * that the first save of a long page finds them made.
   */
  preparer: (ms: number) => boolean;
}

/** Top-level blocks made into nodes per step of `preparer`. */
const BLOCS_PAR_PREPARATION = 50;

/**
 * A page read for the editor: the whole text is tokenised at once (the block
 * map and the link definitions need all of it), but only the first top-level
 * blocks are made into nodes, at most `blocs` of them and none starting past
 * `caracteres`; the others are made a few at a time by `preparer`, and all
 * at once the first time the whole page is needed.
 */
export function analyser_debut_de_page(texte: string, blocs: number, caracteres: number): DebutDePage {
  const env: EnvMarkdown = {};
  const jetons = lecteurMarkdown.parse(texte, env);
  const coupe = indiceDeCoupe(texte, jetons, blocs, caracteres);
  if (coupe === null) {
    const doc = analyseur.parse(texte, { jetons });
    const entiere = { texte, doc, blocs: carteDepuisJetons(texte, jetons, doc) };
    if (env.references) referencesDe.set(entiere, env.references);
    return { origine: entiere, debut: doc, reste: null, preparer: () => true };
  }
  const debut = analyseur.parse(texte, { jetons: jetons.slice(0, coupe) });
  // Top-level blocks are made independently of each other: documents of
  // consecutive runs of top-level tokens, side by side, are the document of
  // the whole token list.
  const faits: NoeudPM[] = [];
  let prochain = coupe;
  const avancer = (combien: number) => {
    let fin = prochain;
    for (let n = 0; fin < jetons.length; fin++) {
      const t = jetons[fin];
      if (t.level === 0 && t.nesting !== -1 && t.block && t.map && n++ === combien) break;
    }
    analyseur.parse(texte, { jetons: jetons.slice(prochain, fin) }).forEach((b) => faits.push(b));
    prochain = fin;
  };
  let entier: { doc: NoeudPM; blocs: CarteDesBlocs | null } | null = null;
  const completer = () => {
    if (!entier) {
      if (prochain < jetons.length) avancer(Infinity);
      const doc = debut.copy(debut.content.append(Fragment.fromArray(faits)));
      entier = { doc, blocs: carteDepuisJetons(texte, jetons, doc) };
    }
    return entier;
  };
  const origine: OriginePage = {
    texte,
    get doc() {
      return completer().doc;
    },
    get blocs() {
      return completer().blocs;
    },
  };
  const reste = () => {
    const doc = completer().doc;
    const blocsSuivants: NoeudPM[] = [];
    for (let i = debut.childCount; i < doc.childCount; i++) blocsSuivants.push(doc.child(i));
    return blocsSuivants;
  };
  const preparer = (ms: number) => {
    const limite = performance.now() + ms;
    // At least one step a call, however short the time.
    do if (prochain < jetons.length) avancer(BLOCS_PAR_PREPARATION);
    while (prochain < jetons.length && performance.now() < limite);
    if (prochain < jetons.length) return false;
    completer();
    return true;
  };
  if (env.references) referencesDe.set(origine, env.references);
  return { origine, debut, reste, preparer };
}

/** The index of the token that opens the first top-level block left out, or null when none is. */
function indiceDeCoupe(texte: string, jetons: Token[], blocs: number, caracteres: number): number | null {
  let n = 0;
  let ligne = 0;
  let position = 0;
  for (let i = 0; i < jetons.length; i++) {
    const t = jetons[i];
    if (t.level !== 0 || t.nesting === -1 || !t.block || !t.map) continue;
    if (n >= blocs) return i;
    while (ligne < t.map[0] && position < texte.length) {
      const fin = texte.indexOf('\n', position);
      position = fin < 0 ? texte.length : fin + 1;
      ligne++;
    }
    if (n > 0 && position >= caracteres) return i;
    n++;
  }
  return null;
}

/** The non-blank lines of a text between blocks (link reference definitions…), trimmed of blank lines. */
function contenuGarde(texte: string): string {
  if (!/\S/.test(texte)) return '';
  return texte.replace(/^(?:[ \t]*\n)+/, '').replace(/(?:\n[ \t]*)+$/, '').replace(/\n$/, '');
}

export function texte_de_page(origine: OriginePage, doc: NoeudPM): string {
  if (doc === origine.doc || doc.eq(origine.doc)) return origine.texte;
  const carte = origine.blocs;
  if (!carte) {
    const texte = ecrireMarkdown(doc);
    return /[\r\n]$/.test(origine.texte) ? `${texte}\n` : texte;
  }
  const anciens: NoeudPM[] = [];
  origine.doc.forEach((n) => anciens.push(n));
  const parIdentite = new Map<NoeudPM, number>();
  anciens.forEach((n, i) => {
    if (!parIdentite.has(n)) parIdentite.set(n, i);
  });
  const nouveaux: NoeudPM[] = [];
  doc.forEach((n) => nouveaux.push(n));

  // C: the origin block a node is (same object, or equal at the expected
  // place); A: the origin place it stands in, which is C or, for a block
  // changed in place (same type and attributes, the next node not being the
  // old block itself), the old block's index.
  const reclames = new Set<number>();
  for (const n of nouveaux) {
    const i = parIdentite.get(n);
    if (i !== undefined) reclames.add(i);
  }
  const C: (number | null)[] = [];
  const A: (number | null)[] = [];
  nouveaux.forEach((n, k) => {
    const P = k > 0 ? A[k - 1] : null;
    const attendu = P === null ? k : P + 1;
    let c: number | null = parIdentite.get(n) ?? null;
    if (c === null && attendu < anciens.length && anciens[attendu].eq(n)) c = attendu;
    C.push(c);
    if (c !== null) {
      A.push(c);
      return;
    }
    const ancien = anciens[attendu];
    const suivant = nouveaux[k + 1];
    const remplace =
      ancien !== undefined &&
      !reclames.has(attendu) &&
      ancien.sameMarkup(n) &&
      !(suivant && (suivant === ancien || suivant.eq(ancien)));
    A.push(remplace ? attendu : null);
  });

  // Text between blocks that is not blank is kept beside a surviving neighbour.
  const dernier = anciens.length - 1;
  const present = new Map<number, number>();
  A.forEach((a, k) => {
    if (a !== null && !present.has(a)) present.set(a, k);
  });
  const separateurUtilise = new Set<number>();
  for (let k = 1; k < A.length; k++) if (A[k - 1] !== null && A[k] === A[k - 1]! + 1) separateurUtilise.add(A[k - 1]!);
  const avantApres = new Map<number, string[]>();
  const avantNoeud = new Map<number, string[]>();
  const orphelins: string[] = [];
  const garder = (table: Map<number, string[]>, k: number, texte: string) => {
    if (!table.has(k)) table.set(k, []);
    table.get(k)!.push(texte);
  };
  const avantGarde = A[0] !== 0 ? contenuGarde(carte.avant) : '';
  carte.separateurs.forEach((sep, i) => {
    if (separateurUtilise.has(i)) return;
    const garde = contenuGarde(sep);
    if (!garde) return;
    if (present.has(i)) garder(avantApres, present.get(i)!, garde);
    else if (present.has(i + 1)) garder(avantNoeud, present.get(i + 1)!, garde);
    else orphelins.push(garde);
  });
  const finUtilisee = A[A.length - 1] === dernier;
  if (!finUtilisee) {
    const garde = contenuGarde(carte.apres);
    if (garde) orphelins.push(garde);
  }

  // Each block's text and the text between it and the one before it.
  const n = nouveaux.length;
  const verbatim = C.map((c) => c !== null);
  const separateurEntre = (k: number, duBloc: boolean) => {
    if (k === 0) return '';
    let t = '';
    for (const g of avantApres.get(k - 1) ?? []) t += `\n\n${g}`;
    const p = A[k - 1];
    t += duBloc && p !== null && A[k] === p + 1 ? carte.separateurs[p] : '\n\n';
    for (const g of avantNoeud.get(k) ?? []) t += `${g}\n\n`;
    return t;
  };
  const entre: string[] = nouveaux.map((_, k) => separateurEntre(k, true));
  const textes: string[] = new Array(n);
  const ecrire = (k: number) => {
    if (verbatim[k]) {
      textes[k] = carte.sources[C[k]!];
      return;
    }
    textes[k] = texte_du_bloc(nouveaux[k], {
      avant: nouveaux[k - 1] ?? null,
      marqueAvant: k > 0 ? marqueEcrite(textes[k - 1]) : null,
      apres: verbatim[k + 1] ? nouveaux[k + 1] : null,
      marqueApres: verbatim[k + 1] ? marqueEcrite(carte.sources[C[k + 1]!]) : null,
    });
  };
  for (let k = 0; k < n; k++) ecrire(k);

  // Beside a new or changed block, an untouched neighbour stays as written
  // only if the two read back as the two blocks: an indented code block or
  // a lazy line after a new list would join it, a fence left open would
  // swallow the paragraph after it. Such a neighbour is written in the
  // canonical form instead, and the junction on its other side is checked
  // in turn.
  const references = referencesDe.get(origine);
  const aVoir = new Set<number>();
  for (let k = 1; k < n; k++) if (!(verbatim[k - 1] && verbatim[k] && C[k] === C[k - 1]! + 1)) aVoir.add(k);
  const ordre = [...aVoir].sort((x, y) => x - y);
  while (ordre.length) {
    const k = ordre.shift()!;
    aVoir.delete(k);
    if (pairesRelues(textes[k - 1] + entre[k] + textes[k], nouveaux[k - 1], nouveaux[k], references)) continue;
    // The separator kept beside a changed block (a single line break) may join them.
    const blanc = separateurEntre(k, false);
    if (blanc !== entre[k]) {
      entre[k] = blanc;
      if (pairesRelues(textes[k - 1] + entre[k] + textes[k], nouveaux[k - 1], nouveaux[k], references)) continue;
    }
    const cible = verbatim[k] ? k : verbatim[k - 1] ? k - 1 : null;
    if (cible === null) continue;
    verbatim[cible] = false;
    // The canonical neighbours around it choose their list marks again.
    if (cible > 0 && !verbatim[cible - 1]) ecrire(cible - 1);
    ecrire(cible);
    if (cible + 1 < n && !verbatim[cible + 1]) ecrire(cible + 1);
    for (const j of [cible - 1, cible, cible + 1, cible + 2]) {
      if (j >= 1 && j < n && !aVoir.has(j)) {
        aVoir.add(j);
        ordre.push(j);
        ordre.sort((x, y) => x - y);
      }
    }
  }

  let sortie = avantGarde ? `${avantGarde}\n\n` : '';
  if (A[0] === 0) sortie += carte.avant;
  for (let k = 0; k < n; k++) sortie += entre[k] + textes[k];
  for (const g of avantApres.get(n - 1) ?? []) sortie += `\n\n${g}`;
  if (orphelins.length) sortie += `\n\n${orphelins.join('\n\n')}`;
  if (finUtilisee) sortie += carte.apres;
  else if (/\n$/.test(carte.apres)) sortie += '\n';
  return sortie;
}

/** Whether two blocks written one after the other read back as those two blocks. */
function pairesRelues(texte: string, premier: NoeudPM, second: NoeudPM, references: object | undefined): boolean {
  const env: Record<string, unknown> = { references: { ...(references ?? {}) } };
  const relu = analyseur.parse(texte, { jetons: lecteurMarkdown.parse(texte, env) });
  return relu.childCount === 2 && memeSens(relu.child(0), premier) && memeSens(relu.child(1), second);
}

// --- the meaning of a document ---------------------------------------------

/**
 * A document as far as Markdown holds it: the bullet character of a list
 * (two lists side by side need two), the form of a line break and of a rule
 * are how it is written, not what it shows; empty paragraphs (other than an
 * item's first) and line breaks that end a block leave no text.
 */
export function sensDe(noeud: NoeudPM): NoeudPM {
  if (noeud.isText || noeud.isLeaf) {
    if (noeud.type.name === 'hard_break') return noeud.type.create({ markup: '\n' });
    if (noeud.type.name === 'horizontal_rule') return noeud.type.create({ markup: '* * *' });
    return noeud;
  }
  let enfants: NoeudPM[] = [];
  noeud.forEach((n) => enfants.push(sensDe(n)));
  if (noeud.isTextblock) {
    while (enfants.length && enfants[enfants.length - 1].type.name === 'hard_break') enfants.pop();
  } else if (!noeud.type.spec.tableRole && noeud.type.name !== 'table') {
    const gardes = enfants.filter((n, i) => !(n.type.name === 'paragraph' && n.childCount === 0) || (i === 0 && noeud.type.name === 'list_item'));
    enfants = gardes.length ? gardes : enfants.slice(0, 1);
  }
  let attrs = noeud.type.name === 'bullet_list' ? { ...noeud.attrs, bullet: '-' } : noeud.attrs;
  if (noeud.type.name === 'bullet_list' || noeud.type.name === 'ordered_list') attrs = { ...attrs, tight: serrageEcrit(enfants, attrs.tight) };
  return noeud.type.create(attrs, enfants, noeud.marks);
}

/**
 * The tightness Markdown can show: a list of one item of one block is
 * tight, and a tight list whose items hold blocks that only a blank line
 * keeps apart (two paragraphs) is loose.
 */
function serrageEcrit(articles: NoeudPM[], serree: boolean): boolean {
  const blocs = (a: NoeudPM) => {
    const b: NoeudPM[] = [];
    a.forEach((n) => {
      if (!paragrapheVide(n)) b.push(n);
    });
    return b;
  };
  if (articles.length === 1 && blocs(articles[0]).length <= 1) return true;
  if (!serree) return false;
  return articles.every((a) => {
    const b = blocs(a);
    for (let i = 1; i < b.length; i++) if (!(finitSeul(b[i - 1]) || interrompt(b[i], b[i - 1]))) return false;
    return true;
  });
}

/** Whether two documents (or blocks) show the same thing. */
export function memeSens(a: NoeudPM, b: NoeudPM): boolean {
  return a.eq(b) || sensDe(a).eq(sensDe(b));
}

// --- clipboard --------------------------------------------------------------

/** Plain text pasted into the editor: read as page Markdown. */
export function trancheDepuisTexte(texte: string): Slice {
  return new Slice(lireMarkdown(texte).content, 1, 1);
}

/** Text copied from the editor: Markdown when the slice is a whole document, else plain text. */
export function texteDeTranche(tranche: Slice): string {
  const bout = tranche.openStart > 0 && tranche.content.childCount === 1 && tranche.content.firstChild!.isTextblock;
  if (!bout && schema_page.topNodeType.validContent(tranche.content)) {
    return ecrireMarkdown(schema_page.node('doc', null, tranche.content));
  }
  return tranche.content.textBetween(0, tranche.content.size, '\n\n');
}


// --- the last guard before a save ----------------------------------------------

export interface TexteVerifie {
  /** The text to save, or, when `refus` is set, the nearest text (for the source mode). */
  texte: string;
  /** Why the page cannot be saved as shown, or null. */
  refus: string | null;
}

export const DEBUT_REFUS = "La page n'a pas pu être enregistrée telle quelle : ";

/**
 * The text to save for an edited document, read back before it is given:
 * the block-preserving text when it reads back as the document, else the
 * whole canonical form when that does; else no text to save, and the reason
 * (the first block that would read back otherwise).
 */
export function texte_verifie(origine: OriginePage, doc: NoeudPM): TexteVerifie {
  const texte = texte_de_page(origine, doc);
  if (texte === origine.texte || memeSens(lireMarkdown(texte), doc)) return { texte, refus: null };
  const fin = /[\r\n]$/.test(origine.texte) ? '\n' : '';
  const canonique = ecrireMarkdown(doc) + fin;
  const relu = lireMarkdown(canonique);
  if (memeSens(relu, doc)) return { texte: canonique, refus: null };
  let i = 0;
  while (i < doc.childCount && i < relu.childCount && memeSens(doc.child(i), relu.child(i))) i++;
  const bloc = i < doc.childCount ? doc.child(i).textContent.trim() : '';
  const extrait = bloc.length > 40 ? `${bloc.slice(0, 40)}…` : bloc;
  const ou = extrait ? `le bloc ${i + 1} (« ${extrait} »)` : `le bloc ${i + 1}`;
  return {
    texte,
    refus: `${DEBUT_REFUS}${ou} ne se relirait pas comme il est affiché (il n'a pas de forme Markdown). Le fichier n'a pas été modifié et votre texte reste dans l'éditeur : retouchez ce passage.`,
  };
}
