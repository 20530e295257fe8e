// @vitest-environment node
// The page conversion over the CommonMark suite and GFM table and
// strike-through examples: every example read as a page keeps its bytes when
// saved unchanged, its canonical form reads back as its document, blocks
// inserted anywhere leave every other block's meaning as it was, and texts
// typed into it stay text. FOLIENS_COMPTES=1 prints the passing counts per
// section.
import { afterAll, describe, expect, it } from 'vitest';
import specCommonMark from 'commonmark-spec';
import { Fragment, type Node as NoeudPM } from 'prosemirror-model';
import { EditorState } from 'prosemirror-state';
import { analyser_page, ecrireMarkdown, lireMarkdown, memeSens, schema_page, texte_de_page } from './modelePage';

interface Exemple {
  markdown: string;
  section: string;
  number: number | string;
}

// Tables and strike-through as the GFM extension describes them: a header
// row, a delimiter row with optional colons, body rows until a blank line or
// another block; cells split on unescaped pipes; "~~" around a run of text.
const GFM: Exemple[] = [
  '| a | b |\n| --- | --- |\n| 1 | 2 |\n',
  'a | b\n--- | ---\n1 | 2\n',
  '| gauche | centre | droite |\n|:--|:-:|--:|\n| 1 | 2 | 3 |\n',
  '| a |\n| - |\n| `x \\| y` |\n| b \\| c |\n',
  '| a | b |\n| --- | --- |\n| 1 |\n| 1 | 2 | 3 |\n',
  '| a | b |\n| --- | --- |\n| 1 | 2 |\n> citation\n',
  '| a | b |\n| --- | --- |\n| 1 | 2 |\nsuite\n\nfin\n',
  '| a | b |\n| --- |\n| 1 | 2 |\n',
  '| a | b |\n| --- | --- |\n',
  'Texte\n| a | b |\n| --- | --- |\n| **gras** | [lien](x) |\n',
  '- | a |\n  | --- |\n  | 1 |\n',
  '~~barré~~ et ~~deux\nlignes~~\n',
  '~~*barré en italique*~~ **~~gras barré~~**\n',
  '~~pas ~~ fermé et ~seul~ et ~~~trois~~~\n',
  '\\~~pas barré~~ et `~~code~~`\n',
  '[~~lien barré~~](x) ~~[lien](y) dedans~~\n',
].map((markdown, i) => ({ markdown, section: i < 11 ? 'GFM: tables' : 'GFM: strike-through', number: `G${i + 1}` }));

const EXEMPLES: Exemple[] = [
  ...(specCommonMark.tests as Exemple[]).map((e) => ({ ...e, markdown: e.markdown.replace(/→/g, '\t') })),
  ...GFM,
];

const p = (texte: string) => schema_page.node('paragraph', null, texte ? [schema_page.text(texte)] : []);
const article = (checked: boolean | null) => schema_page.node('list_item', { checked }, [p('Ajout.')]);
const INSERES: [string, NoeudPM][] = [
  ['paragraphe', p('Ajout.')],
  ['liste à puces', schema_page.node('bullet_list', null, [article(null)])],
  ['liste de tâches', schema_page.node('bullet_list', null, [article(false), article(true)])],
  ['liste numérotée', schema_page.node('ordered_list', null, [article(null), article(null)])],
];

// Texts typed in the rich editor that must stay text.
export const TEXTES_TAPES = [
  '*pas en italique*',
  '1. pas une liste',
  '# pas un titre',
  'a_b_c',
  '_mot',
  '[pas un lien](x)',
  '`pas du code`',
  '\\ barre',
  '<b>balise</b>',
  '| a | b |',
  '~~barré~~',
  '{{ART:12}}',
  '- [ ] pas une tâche',
  '    quatre espaces',
  '\tune tabulation',
  'C:\\dossier\\fichier',
  '2 * 3 * 4',
];

function inserer(doc: NoeudPM, i: number, bloc: NoeudPM): NoeudPM {
  const blocs: NoeudPM[] = [];
  doc.forEach((n) => blocs.push(n));
  blocs.splice(i, 0, bloc);
  return doc.copy(Fragment.fromArray(blocs));
}

/** Text typed at the start of the first text block that takes inline content, and as a paragraph of its own at the end. */
function taper(doc: NoeudPM, texte: string): NoeudPM[] {
  const docs = [inserer(doc, doc.childCount, p(texte))];
  let pos: number | null = null;
  doc.descendants((n, position) => {
    if (pos !== null) return false;
    if (n.isTextblock && !n.type.spec.code) pos = position + 1;
    return pos === null;
  });
  if (pos !== null) {
    const etat = EditorState.create({ doc });
    // Typed as plain text, without the marks of the text it goes before.
    docs.push(etat.tr.insert(pos, schema_page.text(`${texte} `)).doc);
  }
  return docs;
}

type Controle = 'a' | 'b' | 'c' | 'd';

/** The checks an example fails, each with one failing case. */
function controler(texte: string): Partial<Record<Controle, string>> {
  const echecs: Partial<Record<Controle, string>> = {};
  const relu = (sortie: string, attendu: NoeudPM) => memeSens(lireMarkdown(sortie), attendu);
  const origine = analyser_page(texte);
  const doc = origine.doc;
  // (a) saved unchanged, a fresh reading of the same text included
  const intact = texte_de_page(origine, lireMarkdown(texte));
  if (texte_de_page(origine, doc) !== texte || intact !== texte) echecs.a = JSON.stringify(intact);
  // (b) the canonical form
  const canonique = ecrireMarkdown(doc);
  if (!lireMarkdown(canonique).eq(doc)) echecs.b = JSON.stringify(canonique);
  // (c) blocks inserted first, between and last
  cas: for (const [nom, bloc] of INSERES)
    for (let i = 0; i <= doc.childCount; i++) {
      const modifie = inserer(doc, i, bloc);
      const sortie = texte_de_page(origine, modifie);
      if (!relu(sortie, modifie)) {
        echecs.c = `${nom} en ${i} : ${JSON.stringify(sortie)}`;
        break cas;
      }
    }
  // (d) typed texts
  tape: for (const t of TEXTES_TAPES)
    for (const modifie of taper(doc, t)) {
      const sortie = texte_de_page(origine, modifie);
      if (!relu(sortie, modifie)) {
        echecs.d = `${JSON.stringify(t)} : ${JSON.stringify(sortie)}`;
        break tape;
      }
    }
  return echecs;
}

// One test a section: the whole suite at once is some ten seconds of
// processor time that would hold the test worker's thread all along, past the
// runner's own time-outs on a loaded machine.
const SECTIONS = [...new Set(EXEMPLES.map((e) => e.section))];

describe('suite CommonMark et exemples GFM', () => {
  const parSection = new Map<string, { n: number } & Record<Controle, number>>();

  it.each(SECTIONS)('chaque exemple de « %s » garde ses octets, sa forme canonique, le sens de ses blocs et le texte tapé', (section) => {
    const s = { n: 0, a: 0, b: 0, c: 0, d: 0 };
    parSection.set(section, s);
    const echecs: string[] = [];
    for (const e of EXEMPLES.filter((x) => x.section === section)) {
      s.n++;
      let resultat: Partial<Record<Controle, string>>;
      try {
        resultat = controler(e.markdown);
      } catch (err) {
        resultat = { a: String(err), b: String(err), c: String(err), d: String(err) };
      }
      for (const c of ['a', 'b', 'c', 'd'] as Controle[]) {
        if (resultat[c] === undefined) s[c]++;
        else echecs.push(`exemple ${e.number} (${e.section}) ${c} : ${JSON.stringify(e.markdown)} → ${resultat[c]}`);
      }
    }
    expect(echecs.slice(0, 20).join('\n'), `${echecs.length} échecs`).toBe('');
  });

  afterAll(() => {
    if (!process.env.FOLIENS_COMPTES) return;
    const lignes = ['| section | exemples | a | b | c | d |', '|---|---|---|---|---|---|'];
    const total = { n: 0, a: 0, b: 0, c: 0, d: 0 };
    for (const [section, s] of parSection) {
      lignes.push(`| ${section} | ${s.n} | ${s.a} | ${s.b} | ${s.c} | ${s.d} |`);
      for (const k of Object.keys(total) as (keyof typeof total)[]) total[k] += s[k];
    }
    lignes.push(`| total | ${total.n} | ${total.a} | ${total.b} | ${total.c} | ${total.d} |`);
    console.log(lignes.join('\n'));
  });
});
