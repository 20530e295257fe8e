// The rich editor's commands, typing shortcuts, keymap and the toolbar
// state, as functions of the editor state (no view needed except where a
// key depends on the cursor's place on screen).

import { EditorState, Plugin, Selection, TextSelection, type Command, type Transaction } from 'prosemirror-state';
import type { EditorView } from 'prosemirror-view';
import type { MarkType, Node as NoeudPM, NodeType } from 'prosemirror-model';
import { baseKeymap, exitCode, setBlockType, toggleMark, wrapIn } from 'prosemirror-commands';
import { history, redo, undo } from 'prosemirror-history';
import { dropCursor } from 'prosemirror-dropcursor';
import { gapCursor } from 'prosemirror-gapcursor';
import { InputRule, textblockTypeInputRule, undoInputRule, wrappingInputRule, inputRules } from 'prosemirror-inputrules';
import { keymap } from 'prosemirror-keymap';
import { liftListItem, sinkListItem, splitListItem, wrapInList } from 'prosemirror-schema-list';
import { liftTarget } from 'prosemirror-transform';
import {
  addColumnAfter,
  addColumnBefore,
  addRowAfter,
  addRowBefore,
  columnResizing,
  deleteColumn,
  deleteRow,
  deleteTable,
  goToNextCell,
  isInTable,
  nextCell,
  selectedRect,
  tableEditing,
} from 'prosemirror-tables';
import { jeton_depuis_texte, schema_page, texteDeTranche, trancheDepuisTexte } from './modelePage';
import { adressesNues, blocAuCurseur, invitation, VueTable } from './vuesEditeur';

const n = schema_page.nodes;
const m = schema_page.marks;

export type GenreListe = 'puces' | 'numeros' | 'taches';

export interface EtatBarre {
  style: string;
  liste: GenreListe | null;
  dansTable: boolean;
  dansCitation: boolean;
  marques: { strong: boolean; em: boolean; s: boolean; code: boolean; link: boolean };
}

export const STYLES_MENU = ['paragraph', 'h1', 'h2', 'h3', 'h4', 'code_block', 'note_bloc'];

function marqueActive(etat: EditorState, type: MarkType): boolean {
  const { from, to, empty, $from } = etat.selection;
  if (empty) return !!type.isInSet(etat.storedMarks ?? $from.marks());
  return etat.doc.rangeHasMark(from, to, type);
}

export function genreListe(etat: EditorState): GenreListe | null {
  const { $from } = etat.selection;
  for (let d = $from.depth; d > 0; d--) {
    const noeud = $from.node(d);
    if (noeud.type === n.list_item && noeud.attrs.checked !== null) return 'taches';
    if (noeud.type === n.bullet_list) return 'puces';
    if (noeud.type === n.ordered_list) return 'numeros';
  }
  return null;
}

function ancetre(etat: EditorState, type: NodeType): number | null {
  const { $from } = etat.selection;
  for (let d = $from.depth; d > 0; d--) if ($from.node(d).type === type) return d;
  return null;
}

export function etatBarre(etat: EditorState): EtatBarre {
  const parent = etat.selection.$from.parent;
  const nom = parent.type === n.heading ? `h${parent.attrs.level}` : parent.type.name;
  return {
    style: STYLES_MENU.includes(nom) ? nom : 'paragraph',
    liste: genreListe(etat),
    dansTable: isInTable(etat),
    dansCitation: ancetre(etat, n.blockquote) !== null,
    marques: {
      strong: marqueActive(etat, m.strong),
      em: marqueActive(etat, m.em),
      s: marqueActive(etat, m.s),
      code: marqueActive(etat, m.code),
      link: marqueActive(etat, m.link),
    },
  };
}

// --- commands -------------------------------------------------------------

const citation: Command = (etat, envoyer) => {
  if (ancetre(etat, n.blockquote) === null) return wrapIn(n.blockquote)(etat, envoyer);
  const { $from, $to } = etat.selection;
  const etendue = $from.blockRange($to, (p) => p.type === n.blockquote);
  if (!etendue) return false;
  const cible = liftTarget(etendue);
  if (cible === null) return false;
  envoyer?.(etat.tr.lift(etendue, cible).scrollIntoView());
  return true;
};

const separateur: Command = (etat, envoyer) => {
  envoyer?.(etat.tr.replaceSelectionWith(n.horizontal_rule.create({ markup: '* * *' })).scrollIntoView());
  return true;
};

export const insererTable: Command = (etat, envoyer) => {
  if (isInTable(etat)) return false;
  if (!envoyer) return true;
  const cellules = (type: NodeType) => [type.createAndFill()!, type.createAndFill()!, type.createAndFill()!];
  const table = n.table.create(null, [
    n.table_row.create(null, cellules(n.table_header)),
    n.table_row.create(null, cellules(n.table_cell)),
    n.table_row.create(null, cellules(n.table_cell)),
  ]);
  const tr = etat.tr.replaceSelectionWith(table);
  let position = -1;
  tr.doc.descendants((noeud, pos) => {
    if (position >= 0) return false;
    if (noeud === table) position = pos;
    return position < 0;
  });
  if (position >= 0) tr.setSelection(TextSelection.create(tr.doc, position + 3));
  envoyer(tr.scrollIntoView());
  return true;
};

/** The link command for a trimmed address: insert, set or remove. */
export function appliquerLien(adresse: string): Command {
  return (etat, envoyer) => {
    const h = adresse.trim();
    const { from, to, empty } = etat.selection;
    if (!envoyer) return true;
    if (!h) {
      envoyer(etat.tr.removeMark(from, to, m.link));
      return true;
    }
    const lien = m.link.create({ href: h });
    if (empty) {
      const marques = lien.addToSet(etat.storedMarks ?? etat.selection.$from.marks());
      envoyer(etat.tr.replaceSelectionWith(schema_page.text(h, marques), false));
    } else {
      envoyer(etat.tr.addMark(from, to, lien));
    }
    return true;
  };
}

/** The href of the link at the cursor, or on the node just after it. */
export function lienAuCurseur(etat: EditorState): string {
  const { $from } = etat.selection;
  const marques = [...$from.marks(), ...($from.nodeAfter?.marks ?? [])];
  return (marques.find((x) => x.type === m.link)?.attrs.href as string) ?? '';
}

function fixerCoches(tr: Transaction, listePos: number, coche: (ancien: boolean | null) => boolean | null): void {
  const liste = tr.doc.nodeAt(listePos)!;
  let pos = listePos + 1;
  liste.forEach((item) => {
    tr.setNodeMarkup(pos, undefined, { ...item.attrs, checked: coche(item.attrs.checked) });
    pos += item.nodeSize;
  });
}

/** The list switch of the toolbar and of the keymap. */
export function basculerListe(genre: GenreListe): Command {
  return (etat, envoyer) => {
    if (genreListe(etat) === genre) return liftListItem(n.list_item)(etat, envoyer);
    const { $from } = etat.selection;
    for (let d = $from.depth; d > 0; d--) {
      const noeud = $from.node(d);
      if (noeud.type !== n.bullet_list && noeud.type !== n.ordered_list) continue;
      if (!envoyer) return true;
      const pos = $from.before(d);
      const tr = etat.tr;
      if (genre === 'numeros') tr.setNodeMarkup(pos, n.ordered_list, { order: 1, tight: noeud.attrs.tight });
      else tr.setNodeMarkup(pos, n.bullet_list, { tight: noeud.attrs.tight, bullet: noeud.attrs.bullet ?? '-' });
      fixerCoches(tr, pos, (ancien) => (genre === 'taches' ? (ancien ?? false) : null));
      envoyer(tr);
      return true;
    }
    const type = genre === 'numeros' ? n.ordered_list : n.bullet_list;
    let tr: Transaction | null = null;
    if (!wrapInList(type)(etat, (t) => (tr = t))) return false;
    if (!envoyer) return true;
    if (genre === 'taches') {
      const t = tr! as Transaction;
      const $pos = t.selection.$from;
      for (let d = $pos.depth; d > 0; d--)
        if ($pos.node(d).type === n.bullet_list) {
          fixerCoches(t, $pos.before(d), () => false);
          break;
        }
    }
    envoyer(tr!);
    return true;
  };
}

const sautDeLigne: Command = (etat, envoyer) => {
  const parent = etat.selection.$from.parent;
  if (parent.type === n.code_block || parent.type === n.note_bloc) return exitCode(etat, envoyer);
  envoyer?.(etat.tr.replaceSelectionWith(n.hard_break.create()).scrollIntoView());
  return true;
};

/** Out of the table into the block after it, made when no text block follows. */
const sortirDeTable: Command = (etat, envoyer) => {
  const d = ancetre(etat, n.table);
  if (d === null) return false;
  if (!envoyer) return true;
  const $from = etat.selection.$from;
  const apres = $from.after(d);
  const suivant = etat.doc.resolve(apres).nodeAfter;
  const tr = etat.tr;
  if (!suivant || !suivant.isTextblock) tr.insert(apres, n.paragraph.create());
  tr.setSelection(TextSelection.create(tr.doc, apres + 1));
  envoyer(tr.scrollIntoView());
  return true;
};

const CLOTURE_CODE = /^```([A-Za-z0-9_-]*)$/;

/** "```" and a language word alone in a paragraph, then Enter: a code block, as "``` " makes. */
const ouvrirBlocCode: Command = (etat, envoyer) => {
  const { $from, empty } = etat.selection;
  const bloc = $from.parent;
  if (!empty || bloc.type !== n.paragraph || $from.parentOffset !== bloc.content.size) return false;
  const trouve = CLOTURE_CODE.exec(bloc.textBetween(0, bloc.content.size, undefined, '\ufffc'));
  if (!trouve) return false;
  if (!$from.node(-1).canReplaceWith($from.index(-1), $from.indexAfter(-1), n.code_block)) return false;
  if (envoyer) {
    const debut = $from.start();
    envoyer(etat.tr.delete(debut, $from.pos).setBlockType(debut, debut, n.code_block, { params: trouve[1] }).scrollIntoView());
  }
  return true;
};

const entree: Command = (etat, envoyer, vue) => {
  if (ouvrirBlocCode(etat, envoyer, vue)) return true;
  const d = ancetre(etat, n.list_item);
  if (d === null) return false;
  const item = etat.selection.$from.node(d);
  if (item.attrs.checked !== null) return splitListItem(n.list_item, { checked: false })(etat, envoyer);
  return splitListItem(n.list_item)(etat, envoyer);
};

/**
 * The cell above or below, at the top or bottom of the cursor's cell. Cells
 * hold their text directly, where the table toolkit's own arrows look for a
 * paragraph inside the cell: without this the cursor would go on to the next
 * cell of the same row.
 */
function celluleVerticale(etat: EditorState, sens: 1 | -1, envoyer?: (tr: Transaction) => void): boolean {
  const { $head, empty } = etat.selection;
  if (!empty || !isInTable(etat)) return false;
  const $cellule = etat.doc.resolve($head.before());
  const voisine = nextCell($cellule, 'vert', sens);
  if (!voisine) return false;
  if (envoyer) envoyer(etat.tr.setSelection(TextSelection.create(etat.doc, voisine.pos + 1)).scrollIntoView());
  return true;
}

function flecheBas(etat: EditorState, envoyer?: (tr: Transaction) => void, vue?: EditorView): boolean {
  const dt = ancetre(etat, n.table);
  if (dt === null || !vue || !vue.endOfTextblock('down')) return false;
  const $from = etat.selection.$from;
  const table = $from.node(dt);
  const rangee = $from.index(dt);
  if (rangee !== table.childCount - 1) return celluleVerticale(etat, 1, envoyer);
  return sortirDeTable(etat, envoyer);
}

function flecheHaut(etat: EditorState, envoyer?: (tr: Transaction) => void, vue?: EditorView): boolean {
  if (!vue || !isInTable(etat) || !vue.endOfTextblock('up')) return false;
  return celluleVerticale(etat, -1, envoyer);
}

/** Tab in a table: the next cell; from the last one, a new row below with the cursor in its first cell. */
const celluleSuivante: Command = (etat, envoyer) => {
  if (goToNextCell(1)(etat, envoyer)) return true;
  if (!envoyer) return true;
  const rect = selectedRect(etat);
  let tr: Transaction | null = null;
  if (!addRowAfter(etat, (t) => (tr = t))) return true;
  const t = tr! as Transaction;
  // The new row stands at index `rect.bottom` of the table.
  let pos = rect.tableStart;
  const table = t.doc.nodeAt(rect.tableStart - 1)!;
  for (let i = 0; i < rect.bottom; i++) pos += table.child(i).nodeSize;
  envoyer(t.setSelection(TextSelection.create(t.doc, pos + 2)).scrollIntoView());
  return true;
};

export interface CommandesEditeur {
  gras: Command;
  italique: Command;
  barre: Command;
  code: Command;
  paragraphe: Command;
  titre: (niveau: number) => Command;
  blocCode: Command;
  noteBloc: Command;
  citation: Command;
  annuler: Command;
  refaire: Command;
  ajouterLigneAvant: Command;
  ajouterLigne: Command;
  ajouterColonneAvant: Command;
  ajouterColonne: Command;
  supprimerLigne: Command;
  supprimerColonne: Command;
  supprimerTable: Command;
  separateur: Command;
  insererTable: Command;
}

export const commandes: CommandesEditeur = {
  gras: toggleMark(m.strong),
  italique: toggleMark(m.em),
  barre: toggleMark(m.s),
  code: toggleMark(m.code),
  paragraphe: setBlockType(n.paragraph),
  titre: (niveau) => setBlockType(n.heading, { level: niveau }),
  blocCode: setBlockType(n.code_block),
  noteBloc: setBlockType(n.note_bloc, { genre: 'NOTE' }),
  citation,
  annuler: undo,
  refaire: redo,
  ajouterLigneAvant: addRowBefore,
  ajouterLigne: addRowAfter,
  ajouterColonneAvant: addColumnBefore,
  ajouterColonne: addColumnAfter,
  supprimerLigne: deleteRow,
  supprimerColonne: deleteColumn,
  supprimerTable: deleteTable,
  separateur,
  insererTable,
};

// --- keymap ----------------------------------------------------------------

const surApple = typeof navigator !== 'undefined' && /Mac|iP(hone|[oa]d)/.test(navigator.platform ?? '');

/**
 * Ctrl+End (with Shift: the selection stretched there) to the last place for
 * text. The browser's own motion stops short on a long page, whose blocks out
 * of sight are not laid out: it lands at the start of the last block.
 */
function versLaFin(etendre: boolean): Command {
  return (etat, envoyer) => {
    const doc = etat.doc;
    const fin = Selection.findFrom(doc.resolve(doc.content.size), -1, true) ?? Selection.atEnd(doc);
    if (envoyer) envoyer(etat.tr.setSelection(etendre ? TextSelection.between(etat.selection.$anchor, fin.$head) : fin).scrollIntoView());
    return true;
  };
}

// Escape, then Tab within this delay, moves the focus out of the editor, as
// in the source editor; otherwise Tab and Shift-Tab are the editor's alone.
const DELAI_SORTIE_MS = 2000;

export function clavier(actions: { ouvrirLien: () => void; enregistrer: () => void }) {
  const faire = (f: () => void): Command => () => {
    f();
    return true;
  };
  let echap = -Infinity;
  const sortieDemandee = () => performance.now() - echap <= DELAI_SORTIE_MS;
  // Escape is noted for the Tab after it; any other key forgets it.
  const guet = new Plugin({
    props: {
      handleKeyDown: (_vue, e) => {
        if (e.key === 'Escape') echap = performance.now();
        else if (!['Tab', 'Shift', 'Control', 'Alt', 'Meta'].includes(e.key)) echap = -Infinity;
        return false;
      },
    },
  });
  // No Tab leaves the page by itself: where there is nothing to move or
  // indent, the key does nothing rather than take the focus elsewhere.
  const tabulation =
    (dansTable: Command, ailleurs: Command): Command =>
    (etat, envoyer, vue) => {
      if (sortieDemandee()) return false;
      if (isInTable(etat)) dansTable(etat, envoyer, vue);
      else ailleurs(etat, envoyer, vue);
      return true;
    };
  const touches: Record<string, Command> = {
    'Mod-z': undo,
    'Shift-Mod-z': redo,
    Backspace: undoInputRule,
    'Mod-b': commandes.gras,
    'Mod-i': commandes.italique,
    'Mod-`': commandes.code,
    'Mod-Shift-x': commandes.barre,
    'Mod-k': faire(actions.ouvrirLien),
    'Mod-s': faire(actions.enregistrer),
    'Mod-Alt-0': commandes.paragraphe,
    'Mod-Alt-1': commandes.titre(1),
    'Mod-Alt-2': commandes.titre(2),
    'Mod-Alt-3': commandes.titre(3),
    'Mod-Shift-8': basculerListe('puces'),
    'Mod-Shift-7': basculerListe('numeros'),
    'Mod-Shift-9': basculerListe('taches'),
    'Mod-Shift-.': citation,
    'Shift-Enter': sautDeLigne,
    'Mod-Enter': (etat, envoyer, vue) => (isInTable(etat) ? sortirDeTable(etat, envoyer, vue) : sautDeLigne(etat, envoyer, vue)),
    Enter: entree,
    Tab: tabulation(celluleSuivante, sinkListItem(n.list_item)),
    'Shift-Tab': tabulation(goToNextCell(-1), liftListItem(n.list_item)),
    ArrowDown: flecheBas,
    ArrowUp: flecheHaut,
    'Mod-End': versLaFin(false),
    'Shift-Mod-End': versLaFin(true),
    'Mod-[': liftListItem(n.list_item),
    'Mod-]': sinkListItem(n.list_item),
  };
  if (!surApple) touches['Mod-y'] = redo;
  return [guet, keymap(touches), keymap(baseKeymap)];
}

// --- typing shortcuts ---------------------------------------------------------

/** A mark over the text between delimiters; the mark is not kept for what follows. */
function regleMarque(motif: RegExp, type: MarkType, delimiteur: string): InputRule {
  return new InputRule(motif, (etat, trouve, debut, fin) => {
    const contenu = trouve[1];
    const avant = trouve[0].length - (contenu.length + 2 * delimiteur.length);
    const depart = debut + avant;
    const marques = type.create().addToSet(etat.doc.resolve(depart).marks());
    const tr = etat.tr.replaceWith(depart, fin, schema_page.text(contenu, marques));
    tr.removeStoredMark(type);
    return tr;
  });
}

const regleTache = new InputRule(/^\[([ xX])\]\s$/, (etat, trouve, debut, fin) => {
  const $debut = etat.doc.resolve(debut);
  if ($debut.depth < 2 || $debut.parent.type !== n.paragraph) return null;
  if ($debut.node(-1).type !== n.list_item || $debut.index(-1) !== 0 || debut !== $debut.start()) return null;
  const posItem = $debut.before(-1);
  const item = $debut.node(-1);
  return etat.tr.delete(debut, fin).setNodeMarkup(posItem, undefined, { ...item.attrs, checked: trouve[1] !== ' ' });
});

const regleSeparateur = new InputRule(/^(?:---|\*\*\*|___)$/, (etat, _trouve, debut, fin) => {
  const $debut = etat.doc.resolve(debut);
  if ($debut.depth !== 1 || $debut.parent.type !== n.paragraph) return null;
  if (fin !== $debut.end()) return null;
  const avant = $debut.before();
  const tr = etat.tr.replaceWith(avant, $debut.after(), [n.horizontal_rule.create({ markup: '* * *' }), n.paragraph.create()]);
  return tr.setSelection(Selection.near(tr.doc.resolve(avant + 2)));
});

const FORMES_JETON = [
  /\{\{\s*ART\s*:\s*\d{1,12}\s*\}\}$/,
  /\{\{REF:[^}]+\}\}$/,
  /\{\{\s*CITE\s*:\s*[^}]+?\s*\}\}$/,
  /\{\{\s*STAT\s*:\s*[^}]+?\s*\}\}$/,
  /@\[\w+:[^:\]]+:[^\]]+\]$/,
];

const reglesJeton = FORMES_JETON.map(
  (motif) =>
    new InputRule(motif, (etat, trouve, debut, fin) => {
      const attrs = jeton_depuis_texte(trouve[0]);
      if (attrs.genre === 'INCONNU') return null;
      return etat.tr.replaceWith(debut, fin, n.jeton.create(attrs));
    }),
);

export function reglesSaisie() {
  return inputRules({
    rules: [
      wrappingInputRule(/^\s*>\s$/, n.blockquote),
      wrappingInputRule(
        /^(\d+)\.\s$/,
        n.ordered_list,
        (t) => ({ order: Number(t[1]) }),
        (t, noeud: NoeudPM) => noeud.childCount + (noeud.attrs.order as number) === Number(t[1]),
      ),
      wrappingInputRule(/^\s*([-+*])\s$/, n.bullet_list),
      textblockTypeInputRule(/^```([A-Za-z0-9_-]*)\s$/, n.code_block, (t) => ({ params: t[1] })),
      textblockTypeInputRule(/^(#{1,6})\s$/, n.heading, (t) => ({ level: t[1].length })),
      regleTache,
      regleSeparateur,
      regleMarque(/(?:^|[\s(])\*\*([^\s*](?:[^*]*[^\s*])?)\*\*$/, m.strong, '**'),
      regleMarque(/(?:^|[^*\w])\*([^\s*](?:[^*]*[^\s*])?)\*$/, m.em, '*'),
      regleMarque(/(?:^|[\s(])~~([^\s~](?:[^~]*[^\s~])?)~~$/, m.s, '~~'),
      regleMarque(/(?:^|[^`])`([^`]+)`$/, m.code, '`'),
      ...reglesJeton,
    ],
  });
}

/** The rich editor's plugins, in the order they are consulted. */
export function greffonsEditeur(actions: { ouvrirLien: () => void; enregistrer: () => void }): Plugin[] {
  return [
    reglesSaisie(),
    ...clavier(actions),
    history(),
    dropCursor({ color: 'var(--accent)', width: 2 }),
    gapCursor(),
    columnResizing({ View: VueTable }),
    tableEditing(),
    invitation(),
    blocAuCurseur(),
    adressesNues(),
    // Plain text pasted is page Markdown; a copied slice is written as Markdown.
    new Plugin({
      props: {
        clipboardTextParser: (texte) => trancheDepuisTexte(texte),
        clipboardTextSerializer: (tranche) => texteDeTranche(tranche),
      },
    }),
  ];
}
