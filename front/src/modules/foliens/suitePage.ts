// A long page opened in the rich editor: the editor starts with the page's
// first blocks, enough to fill the window, and the rest comes in as the
// reader scrolls towards the end of what is drawn, a chunk of top-level
// blocks at a time appended at the end of the document. A page drawn whole
// would cost every key the browser's work over all its blocks (a 5 MB page:
// hundreds of milliseconds a key), so the rest is drawn only when it is
// looked at. The chunks are the very nodes the page was read into (made the
// first time they are needed), so the block-preserving output writes them
// back byte for byte; they enter no undo history and are no change of the
// user's (nothing is reported, no save starts). Whatever needs the whole page
// completes it first, at once: select-all, Ctrl+End, a search, a paste or a
// drop; a key that may go past the last block drawn (an arrow, Delete, Page
// Down) brings the next chunk first. The text the editor reports reads the
// blocks still to come without drawing them (`docComplet`).

import { Fragment, type Node as NoeudPM } from 'prosemirror-model';
import { Plugin, PluginKey, type EditorState } from 'prosemirror-state';
import type { EditorView } from 'prosemirror-view';

/** The editor starts with at most this many top-level blocks (they fill a tall window)… */
export const PREMIERS_BLOCS = 40;
/** …and none that starts past this many characters of the page. */
export const PREMIERE_TAILLE = 8_000;
/** Milliseconds of each idle step that makes the nodes of the blocks not drawn yet. */
export const MS_PAR_PREPARATION = 5;

/** Top-level blocks appended per chunk as the reader nears the end of what is drawn. */
export const BLOCS_PAR_TRANCHE = 100;

interface EtatSuite {
  /** The page's top-level blocks not drawn at the start, in order (made on the first call)… */
  reste: () => readonly NoeudPM[];
  /** …of which those from this index on are still to come… */
  depuis: number;
  /** …unless they all came. */
  fini: boolean;
}

export const cleSuite = new PluginKey<EtatSuite>('suite-de-page');

function aVenir(etat: EditorState): readonly NoeudPM[] {
  const e = cleSuite.getState(etat);
  return e && !e.fini ? e.reste().slice(e.depuis) : [];
}

/** Whether blocks of the page are still to come. */
export function pageIncomplete(etat: EditorState): boolean {
  const e = cleSuite.getState(etat);
  return !!e && !e.fini;
}

/** The whole page: the editor's document followed by the blocks still to come. */
export function docComplet(etat: EditorState): NoeudPM {
  const reste = aVenir(etat);
  if (reste.length === 0) return etat.doc;
  return etat.doc.copy(etat.doc.content.append(Fragment.fromArray([...reste])));
}

function ajouter(vue: EditorView, combien: number): void {
  const e = cleSuite.getState(vue.state);
  if (!e || e.fini) return;
  const blocs = e.reste().slice(e.depuis, e.depuis + combien);
  const tr = vue.state.tr.insert(vue.state.doc.content.size, Fragment.fromArray(blocs));
  vue.dispatch(tr.setMeta(cleSuite, blocs.length).setMeta('addToHistory', false));
}

/** Appends every block still to come, now. */
export function completerPage(vue: EditorView): void {
  ajouter(vue, Infinity);
}

const TOUCHES_TOUTE_LA_PAGE = new Set(['a', 'A', 'f', 'F', 'End']);
// Keys that can move or delete past the last block drawn.
const TOUCHES_AU_DELA = new Set(['ArrowDown', 'ArrowRight', 'Delete', 'PageDown']);

/** What a key needs drawn first: the whole page, the next chunk, or nothing more. */
function besoinDe(vue: EditorView, e: KeyboardEvent): 'tout' | 'suite' | null {
  if ((e.ctrlKey || e.metaKey) && TOUCHES_TOUTE_LA_PAGE.has(e.key)) return 'tout';
  if (!TOUCHES_AU_DELA.has(e.key)) return null;
  if (e.key === 'PageDown') return 'suite';
  // In the last block drawn, the key may go past it: the next chunk comes
  // first. Text typed there needs nothing more.
  const dernier = vue.state.doc.lastChild;
  return dernier && vue.state.selection.to >= vue.state.doc.content.size - dernier.nodeSize ? 'suite' : null;
}

/** The nearest ancestor that scrolls, or null for the window. */
function ancetreDefilant(element: HTMLElement): Element | null {
  for (let e = element.parentElement; e; e = e.parentElement) {
    const defilement = getComputedStyle(e).overflowY;
    if (defilement === 'auto' || defilement === 'scroll') return e;
  }
  return null;
}

/**
 * The plugin that brings in `reste` (see `analyser_debut_de_page`) as the
 * reader scrolls. It goes first among the editor's plugins, so that a
 * key it completes the page for finds the whole page when its command runs.
 */
export function suiteDePage(reste: (() => readonly NoeudPM[]) | null, preparer: (ms: number) => boolean = () => true): Plugin<EtatSuite> {
  return new Plugin<EtatSuite>({
    key: cleSuite,
    state: {
      init: () => ({ reste: reste ?? (() => []), depuis: 0, fini: reste === null }),
      apply: (tr, e) => {
        const n = tr.getMeta(cleSuite) as number | undefined;
        if (n === undefined) return e;
        const depuis = e.depuis + n;
        return { reste: e.reste, depuis, fini: depuis >= e.reste().length };
      },
    },
    view: (vue) => {
      if (reste === null) return {};
      // The nodes of the blocks not drawn are made in short steps once the
      // first frame is drawn, between the keys, so that the first save of
      // the page does not make them all at once.
      let etape: ReturnType<typeof setTimeout> | null = null;
      const preparerUnPeu = () => {
        etape = preparer(MS_PAR_PREPARATION) ? null : setTimeout(preparerUnPeu, 0);
      };
      let image: number | null = requestAnimationFrame(() => {
        image = null;
        etape = setTimeout(preparerUnPeu, 0);
      });
      const arreter = () => {
        if (image !== null) cancelAnimationFrame(image);
        if (etape !== null) clearTimeout(etape);
      };
      if (typeof IntersectionObserver === 'undefined') return { destroy: arreter };
      // The last block drawn is watched: once it comes within a window's
      // height of the visible part, the next chunk is appended.
      let guette: Element | null = null;
      const observateur = new IntersectionObserver(
        (entrees) => {
          if (!entrees.some((e) => e.isIntersecting)) return;
          ajouter(vue, BLOCS_PAR_TRANCHE);
          suivre();
        },
        { root: ancetreDefilant(vue.dom), rootMargin: '0px 0px 100% 0px' },
      );
      const suivre = () => {
        const dernier = pageIncomplete(vue.state) ? vue.dom.lastElementChild : null;
        if (dernier === guette) return;
        if (guette) observateur.unobserve(guette);
        guette = dernier;
        if (dernier) observateur.observe(dernier);
      };
      suivre();
      return {
        update: suivre,
        destroy: () => {
          arreter();
          observateur.disconnect();
        },
      };
    },
    props: {
      handleKeyDown(vue, e) {
        if (!pageIncomplete(vue.state)) return false;
        const besoin = besoinDe(vue, e);
        if (besoin === 'tout') completerPage(vue);
        else if (besoin === 'suite') ajouter(vue, BLOCS_PAR_TRANCHE);
        return false;
      },
      handleDOMEvents: {
        paste: (vue) => {
          completerPage(vue);
          return false;
        },
        drop: (vue) => {
          completerPage(vue);
          return false;
        },
      },
    },
  });
}
