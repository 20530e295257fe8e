// What the rich editor shows beyond the schema's own drawing: images with
// their local address, task items with their check box, bare web addresses
// decorated as links, the empty-page invitation; and the resolution of the
// relative addresses written in a page.

import { Plugin, PluginKey, type Transaction } from 'prosemirror-state';
import { Decoration, DecorationSet, type EditorView, type NodeView, type ViewMutationRecord } from 'prosemirror-view';
import type { Node as NoeudPM } from 'prosemirror-model';
import { updateColumnsOnResize } from 'prosemirror-tables';
import { schema_page } from './modelePage';

const ADRESSE_DIRECTE = /^(?:https?|data|blob|asset):/i;

/**
 * The path, relative to the notebook root, of an address written in the page
 * `note`: taken from the page file's folder, ".." removing one segment, empty
 * and "." segments skipped, the others percent-decoded. A decoded segment
 * holding "/", "\" or NUL, or equal to "..", and a ".." above the root give
 * null: such an address is neither shown nor opened.
 */
export function cheminDansLaRacine(adresse: string, note: string): string | null {
  const segments = note.split('/').filter((s) => s !== '');
  segments.pop();
  for (const brut of adresse.split('/')) {
    if (brut === '..') {
      if (segments.length === 0) return null;
      segments.pop();
      continue;
    }
    if (brut === '' || brut === '.') continue;
    let segment = brut;
    try {
      segment = decodeURIComponent(brut);
    } catch {
      segment = brut;
    }
    if (/[/\\\0]/.test(segment) || segment === '..') return null;
    segments.push(segment);
  }
  return segments.join('/');
}

/** The absolute local path of an address of the page, or null when refused. */
export function cheminLocal(adresse: string, racine: string, note: string): string | null {
  const relatif = cheminDansLaRacine(adresse, note);
  if (relatif === null) return null;
  const separateur = racine.includes('\\') ? '\\' : '/';
  const base = racine.replace(/[/\\]+$/, '');
  const parties = relatif === '' ? [] : relatif.split('/');
  return [base, ...parties].join(separateur);
}

/** The address under which the editor shows an image, or null when refused. */
export function adresseImage(
  src: string,
  racine: string,
  note: string,
  adresseFichier: (chemin: string) => string,
): string | null {
  if (ADRESSE_DIRECTE.test(src)) return src;
  const chemin = cheminLocal(src, racine, note);
  return chemin === null ? null : adresseFichier(chemin.replace(/\\/g, '/'));
}

export const ADRESSE_WEB = /^(?:https?:|mailto:)/i;

// --- node views -------------------------------------------------------------

export function vueImage(resoudre: (src: string) => string | null) {
  return (noeud: NoeudPM): NodeView => {
    const img = document.createElement('img');
    const dessiner = (n: NoeudPM) => {
      const src = n.attrs.src as string;
      img.setAttribute('data-src', src);
      const adresse = resoudre(src);
      if (adresse === null) {
        img.removeAttribute('src');
        img.classList.add('image-non-resolue');
      } else {
        img.setAttribute('src', adresse);
        img.classList.remove('image-non-resolue');
      }
      if (n.attrs.alt) img.setAttribute('alt', n.attrs.alt);
      else img.removeAttribute('alt');
      if (n.attrs.title) img.setAttribute('title', n.attrs.title);
      else img.removeAttribute('title');
    };
    dessiner(noeud);
    return {
      dom: img,
      update: (n) => {
        if (n.type !== noeud.type) return false;
        dessiner(n);
        return true;
      },
    };
  };
}

// The drawing of a task item, copied for each one: a page holds hundreds of
// them, and one copy of a finished tree costs less than building it anew.
let modeleTache: HTMLLIElement | null = null;

function nouvelleTache(): HTMLLIElement {
  if (modeleTache?.ownerDocument !== document) {
    modeleTache = document.createElement('li');
    modeleTache.className = 'tache';
    const boite = document.createElement('input');
    boite.type = 'checkbox';
    boite.contentEditable = 'false';
    boite.className = 'case-tache';
    boite.setAttribute('aria-label', 'Fait');
    const contenu = document.createElement('div');
    contenu.className = 'contenu-element';
    modeleTache.append(boite, contenu);
  }
  return modeleTache.cloneNode(true) as HTMLLIElement;
}

/** A list item; a task item gets a check box that toggles `checked`. */
export function vueArticle(noeud: NoeudPM, vue: EditorView, position: () => number | undefined): NodeView | null {
  // A plain item is drawn by the schema: no view of its own to build.
  if (noeud.attrs.checked === null) return null;
  const li = nouvelleTache();
  li.setAttribute('data-checked', noeud.attrs.checked ? 'true' : 'false');
  const boite = li.firstChild as HTMLInputElement;
  boite.checked = !!noeud.attrs.checked;
  const contenu = li.lastChild as HTMLDivElement;
  let courant = noeud;
  boite.addEventListener('mousedown', (e) => e.preventDefault());
  // The box toggles itself and the document follows. A cancelled click
  // would put the box back once the event is over, after the document
  // changed: the box would show the former state.
  boite.addEventListener('click', () => {
    const pos = position();
    if (pos === undefined) {
      boite.checked = !!courant.attrs.checked;
      return;
    }
    vue.dispatch(vue.state.tr.setNodeMarkup(pos, undefined, { ...courant.attrs, checked: !courant.attrs.checked }));
  });
  return {
    dom: li,
    contentDOM: contenu,
    update: (n) => {
      if (n.type !== noeud.type || n.attrs.checked === null) return false;
      courant = n;
      li.setAttribute('data-checked', n.attrs.checked ? 'true' : 'false');
      boite.checked = !!n.attrs.checked;
      return true;
    },
    stopEvent: (e) => e.target === boite,
    ignoreMutation: (mut) => mut.target === boite || (mut.type === 'attributes' && mut.target === li),
  };
}

/**
 * A table as the column-resizing plugin draws it (a wrapper, the table, one
 * column element per column, the body), built without touching any
 * element's style object: a table read from a page has no stored widths, so
 * its columns need no width and the table only its minimum width, written
 * at once. Changes go through the plugin's own column update.
 */
export class VueTable implements NodeView {
  dom: HTMLDivElement;
  table: HTMLTableElement;
  colgroup: HTMLTableColElement;
  contentDOM: HTMLTableSectionElement;

  constructor(
    public node: NoeudPM,
    private largeurMin: number,
  ) {
    this.dom = document.createElement('div');
    this.dom.className = 'tableWrapper';
    this.table = this.dom.appendChild(document.createElement('table'));
    this.colgroup = this.table.appendChild(document.createElement('colgroup'));
    let colonnes = 0;
    let largeurs = false;
    node.firstChild?.forEach((cellule) => {
      colonnes += (cellule.attrs.colspan as number) ?? 1;
      largeurs ||= Array.isArray(cellule.attrs.colwidth) && (cellule.attrs.colwidth as number[]).some((l) => l);
    });
    if (largeurs) {
      this.table.style.setProperty('--default-cell-min-width', `${largeurMin}px`);
      updateColumnsOnResize(node, this.colgroup, this.table, largeurMin);
    } else {
      for (let i = 0; i < colonnes; i++) this.colgroup.appendChild(document.createElement('col'));
      const minimum = node.firstChild ? ` min-width: ${colonnes * largeurMin}px;` : '';
      this.table.setAttribute('style', `--default-cell-min-width: ${largeurMin}px;${minimum}`);
    }
    this.contentDOM = this.table.appendChild(document.createElement('tbody'));
  }

  update(node: NoeudPM): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    updateColumnsOnResize(node, this.colgroup, this.table, this.largeurMin);
    return true;
  }

  ignoreMutation(record: ViewMutationRecord): boolean {
    return record.type === 'attributes' && (record.target === this.table || this.colgroup.contains(record.target));
  }
}

// --- decorations -------------------------------------------------------------

const ADRESSE_NUE = /\bhttps?:\/\/[^\s<>"]+[^\s<>".,;:!?)\]]/g;

/** The bare-address decorations of the text blocks between `de` and `a`. */
function decorerAdresses(doc: NoeudPM, de = 0, a = doc.content.size): Decoration[] {
  const decorations: Decoration[] = [];
  doc.nodesBetween(de, a, (noeud, pos, parent) => {
    if (noeud.isText) {
      if (parent?.type.spec.code) return false;
      if (noeud.marks.some((x) => x.type === schema_page.marks.link || x.type === schema_page.marks.code)) return false;
      for (const trouve of noeud.text!.matchAll(ADRESSE_NUE)) {
        const debut = pos + trouve.index!;
        decorations.push(
          Decoration.inline(debut, debut + trouve[0].length, {
            class: 'lien-nu',
            title: 'Ctrl+clic : ouvrir',
            'data-href': trouve[0],
          }),
        );
      }
      return false;
    }
    return !noeud.type.spec.code;
  });
  return decorations;
}

/** The places a transaction touched, as ranges of its new document. */
function blocsTouches(tr: Transaction): [number, number][] {
  const etendues: [number, number][] = [];
  tr.steps.forEach((etape, i) => {
    const suite = tr.mapping.slice(i + 1);
    etape.getMap().forEach((_ad, _af, debut, fin) => etendues.push([suite.map(debut, -1), suite.map(fin, 1)]));
    // A mark added or removed moves nothing but can cover or uncover an address.
    const { from, to } = etape as unknown as { from?: number; to?: number };
    if (typeof from === 'number' && typeof to === 'number') etendues.push([suite.map(from, -1), suite.map(to, 1)]);
  });
  const doc = tr.doc;
  const blocs: [number, number][] = [];
  const borne = (p: number) => Math.max(0, Math.min(p, doc.content.size));
  for (const [de, a] of etendues) {
    // Widened to the top-level blocks around the change: an address can grow
    // or shrink on either side of the typed text.
    const debut = doc.resolve(borne(de));
    const fin = doc.resolve(borne(a));
    blocs.push([debut.depth > 0 ? debut.before(1) : debut.pos, fin.depth > 0 ? fin.after(1) : fin.pos]);
  }
  return blocs;
}

export const cleAdresses = new PluginKey<DecorationSet | null>('adresses-nues');

/**
 * Bare web addresses decorated as links. A change recomputes only the
 * top-level blocks it touched; the whole page is gone through once, after
 * the editor's first frame, so that opening a long page does not wait for it
 * (`null` until then).
 */
export function adressesNues(): Plugin {
  return new Plugin<DecorationSet | null>({
    key: cleAdresses,
    state: {
      init: () => null,
      apply: (tr, ancien) => {
        if (tr.getMeta(cleAdresses) === 'tout') return DecorationSet.create(tr.doc, decorerAdresses(tr.doc));
        if (ancien === null || !tr.docChanged) return ancien;
        let jeu = ancien.map(tr.mapping, tr.doc);
        for (const [de, a] of blocsTouches(tr)) {
          jeu = jeu.remove(jeu.find(de, a)).add(tr.doc, decorerAdresses(tr.doc, de, a));
        }
        return jeu;
      },
    },
    view: (vue) => {
      let attente: number | null = requestAnimationFrame(() => {
        attente = window.setTimeout(() => {
          attente = null;
          if (cleAdresses.getState(vue.state) === null) vue.dispatch(vue.state.tr.setMeta(cleAdresses, 'tout').setMeta('addToHistory', false));
        }, 0);
      });
      return {
        destroy: () => {
          if (attente !== null) {
            cancelAnimationFrame(attente);
            clearTimeout(attente);
          }
        },
      };
    },
    props: {
      decorations(etat) {
        return cleAdresses.getState(etat) ?? null;
      },
    },
  });
}

/**
 * The top-level block holding the cursor is always laid out. Blocks out of
 * sight are skipped by the browser (`content-visibility: auto`), and a block
 * made by a key (Enter) is skipped until the next frame finds it on screen:
 * a character typed into it before that frame went in ahead of the caret, so
 * the next key went before it.
 */
export function blocAuCurseur(): Plugin {
  return new Plugin({
    props: {
      decorations(etat) {
        const $tete = etat.selection.$head;
        let debut: number;
        let noeud: NoeudPM | null | undefined;
        if ($tete.depth > 0) {
          debut = $tete.before(1);
          noeud = $tete.node(1);
        } else {
          noeud = $tete.nodeAfter ?? $tete.nodeBefore;
          debut = $tete.nodeAfter ? $tete.pos : $tete.pos - (noeud?.nodeSize ?? 0);
        }
        if (!noeud) return null;
        return DecorationSet.create(etat.doc, [Decoration.node(debut, debut + noeud.nodeSize, { class: 'au-curseur' })]);
      },
    },
  });
}

export function invitation(): Plugin {
  return new Plugin({
    props: {
      decorations(etat) {
        const doc = etat.doc;
        if (doc.childCount !== 1 || !doc.firstChild!.isTextblock || doc.firstChild!.content.size !== 0) return null;
        return DecorationSet.create(doc, [
          Decoration.node(0, doc.firstChild!.nodeSize, { class: 'vide', 'data-invite': 'Écrivez…' }),
        ]);
      },
    },
  });
}
