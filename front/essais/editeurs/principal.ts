// A page that holds only the page editors, for the browser tests and the
// benchmarks: `window.__editeurs` mounts one and keeps what it reports.
import '../../src/theme/theme.css';
import { mount, unmount, flushSync } from 'svelte';
import { EditorState, TextSelection } from 'prosemirror-state';
import MarkdownIt from 'markdown-it';
import EditeurPage from '../../src/modules/foliens/EditeurPage.svelte';
import EditeurSource from '../../src/modules/foliens/EditeurSource.svelte';
import { analyser_page, lecteurMarkdown, texte_de_page } from '../../src/modules/foliens/modelePage';

let monte: Record<string, unknown> | null = null;

// What the editor reported: a reader of the text per change (the text is
// written when a test reads `textes`, as a save would), and `changements`, a
// hook called at each change.
const etat = {
  lectures: [] as (() => string)[],
  get textes(): string[] {
    return this.lectures.map((l) => l());
  },
  changements: null as (() => void) | null,
  erreurs: [] as string[],
  enregistrements: 0,
};

function demonter(): void {
  if (monte) unmount(monte);
  monte = null;
  document.getElementById('app')!.innerHTML = '';
  etat.lectures = [];
  etat.erreurs = [];
  etat.enregistrements = 0;
}

const rappels = {
  onchange: (lire: () => string) => {
    etat.lectures.push(lire);
    etat.changements?.();
  },
  onenregistrer: () => etat.enregistrements++,
  onerreur: (t: string) => etat.erreurs.push(t),
};

/** The text the model writes when `ajout` is put at the start of the first text block. */
function attendu(texte: string, ajout: string): string {
  const origine = analyser_page(texte);
  const e = EditorState.create({ doc: origine.doc });
  const debut = TextSelection.atStart(origine.doc).from;
  return texte_de_page(origine, e.apply(e.tr.insertText(ajout, debut)).doc);
}

// markdown-it alone with the page's table and strike-through: the floor of the benchmarks.
const commun = new MarkdownIt('commonmark', { html: false, breaks: true }).enable(['table', 'strikethrough']);

(window as unknown as { __editeurs: unknown }).__editeurs = {
  etat,
  riche(texte: string, note = 'S/P.md') {
    demonter();
    monte = mount(EditeurPage, { target: document.getElementById('app')!, props: { texte, racine: '/r', note, section: 'S', ...rappels } });
    flushSync();
  },
  source(texte: string) {
    demonter();
    monte = mount(EditeurSource, { target: document.getElementById('app')!, props: { cle: 'S/P.md', texte, ...rappels } });
    flushSync();
  },
  demonter,
  attendu,
  // For the benchmarks: the model's steps alone.
  analyser: (texte: string) => analyser_page(texte),
  lirePlancher: (texte: string) => commun.parse(texte, {}),
  lireDialecte: (texte: string) => lecteurMarkdown.parse(texte, {}),
  texteDePage: texte_de_page,
  EditorState,
};
