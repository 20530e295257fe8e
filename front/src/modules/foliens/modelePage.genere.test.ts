// @vitest-environment node
// Generated documents of the page schema (marks nested over random ranges,
// lists in lists, code, notes, tokens, tables) written as a page and read
// back: the same document, whatever the page they replace.
import { describe, it } from 'vitest';
import fc from 'fast-check';
import { Fragment, type Mark, type Node as NoeudPM } from 'prosemirror-model';
import { analyser_page, jeton_depuis_texte, lireMarkdown, memeSens, schema_page, sensDe, texte_de_page, texte_verifie } from './modelePage';

const s = schema_page;

// Words and the characters Markdown gives a meaning to.
const morceau = fc.oneof(
  { weight: 4, arbitrary: fc.constantFrom('mot', 'Été', 'a1', 'snake_case', '12', 'x') },
  { weight: 2, arbitrary: fc.constantFrom(' ', '  ', '\t') },
  {
    weight: 3,
    arbitrary: fc.constantFrom('*', '_', '`', '[', ']', '\\', '~', '#', '<', '>', '&amp;', '|', '!', '-', '+', '1.', '{{', '}}', '(', ')', '%%', ':', '"', '='),
  },
);
const texte = fc.array(morceau, { minLength: 1, maxLength: 8 }).map((m) => m.join(''));

const ADRESSES = ['x.md', 'https://a.ca/b', 'dossier un/pièce.pdf', 'f(1).png'];
const marque = fc.oneof(
  // (Strike-through nested in emphasis inside a word mixes two delimiter
  // characters that Markdown cannot keep apart: the GFM examples cover it.)
  fc.constantFrom<Mark>(s.marks.em.create(), s.marks.strong.create(), s.marks.code.create()),
  fc.record({ href: fc.constantFrom(...ADRESSES), title: fc.constantFrom(null, 'le "titre"') }).map((a) => s.marks.link.create(a)),
);
const jeton = fc.constantFrom('{{ART:12}}', '{{ ART : 42 }}', '{{REF:dossier 7}}', '{{CITE:art. 3}}', '@[membre:12:Délégué]').map((brut) =>
  s.nodes.jeton.create(jeton_depuis_texte(brut)),
);
const image = fc
  .record({ src: fc.constantFrom(...ADRESSES), alt: fc.constantFrom(null, 'Logo CSN', 'a*b'), title: fc.constantFrom(null, 'T') })
  .map((a) => s.nodes.image.create(a));

/** Inline content: pieces of text, tokens, images and breaks, then marks over random ranges. */
const enLigne = (avecSauts: boolean) =>
  fc
    .tuple(
      fc.array(
        fc.oneof(
          { weight: 6, arbitrary: texte.map((t) => s.text(t)) },
          { weight: 1, arbitrary: jeton },
          { weight: 1, arbitrary: image },
          { weight: avecSauts ? 1 : 0, arbitrary: fc.constantFrom('\n', '\\\n').map((markup) => s.nodes.hard_break.create({ markup })) },
        ),
        { minLength: 1, maxLength: 5 },
      ),
      fc.array(fc.tuple(marque, fc.nat(), fc.nat()), { maxLength: 4 }),
    )
    .map(([noeuds, marques]) => {
      let contenu = Fragment.fromArray(noeuds);
      const taille = contenu.size;
      for (const [m, a, b] of marques) {
        const de = a % taille;
        const a2 = de + 1 + (b % (taille - de));
        contenu = ajouterMarque(contenu, m, de, a2);
      }
      return contenu;
    });

/** The fragment with a mark over [de, a) where the schema allows it. */
function ajouterMarque(contenu: Fragment, m: Mark, de: number, a: number): Fragment {
  const sortie: NoeudPM[] = [];
  let pos = 0;
  contenu.forEach((n) => {
    const fin = pos + n.nodeSize;
    const x = Math.max(de - pos, 0);
    const y = Math.min(a - pos, n.nodeSize);
    const milieu = n.isText && fin > de && pos < a ? n.cut(x, y) : null;
    // Marks go over words: a delimiter between punctuation (a token, an
    // image) and a letter, or around white space alone, has no Markdown form
    // (the editor's last guard refuses to save such a page rather than change it).
    const autorise =
      !!milieu && !n.marks.some((k) => k.type.name === 'code') && !/[\p{P}\p{S}]/u.test(milieu.text!) && /^\S(.*\S)?$/su.test(milieu.text!);
    if (!autorise) sortie.push(n);
    else {
      if (x > 0) sortie.push(n.cut(0, x));
      sortie.push(m.type.name === 'code' ? milieu.mark([m]) : milieu.mark(m.addToSet(milieu.marks)));
      if (y < n.nodeSize) sortie.push(n.cut(y, n.nodeSize));
    }
    pos = fin;
  });
  return Fragment.fromArray(sortie);
}

// (A paragraph of line breaks alone is an empty paragraph, which the page does not keep.)
const paragraphe = enLigne(true)
  .filter((c) => c.firstChild!.type.name !== 'hard_break')
  .map((c) => s.node('paragraph', null, c));
const titre = fc.tuple(fc.integer({ min: 1, max: 6 }), enLigne(false)).map(([level, c]) => s.node('heading', { level }, c));
const lignesDeCode = fc.array(fc.constantFrom('x = 1', '```', '~~~ a', '    retrait', '', '%%/NOTE%%', '\\%%/NOTE%%', '\tt'), {
  minLength: 0,
  maxLength: 4,
});
const code = fc
  .tuple(fc.constantFrom('', 'js', 'a b'), lignesDeCode)
  .map(([params, l]) => s.node('code_block', { params }, l.join('\n') ? [s.text(l.join('\n'))] : []));
const note = fc
  .tuple(fc.constantFrom('NOTE', 'NOTE-TARGET'), lignesDeCode)
  .map(([genre, l]) => s.node('note_bloc', { genre }, l.join('\n') ? [s.text(l.join('\n'))] : []));
const regle = fc.constantFrom('* * *', '---', '___').map((markup) => s.node('horizontal_rule', { markup }));
const tableau = fc
  .tuple(fc.integer({ min: 1, max: 3 }), fc.integer({ min: 1, max: 3 }), fc.array(fc.constantFrom(null, 'left', 'center', 'right'), { minLength: 3, maxLength: 3 }))
  .chain(([lignes, colonnes, aligns]) =>
    fc.array(fc.array(enLigne(false), { minLength: colonnes, maxLength: colonnes }), { minLength: lignes + 1, maxLength: lignes + 1 }).map((rangees) =>
      s.node(
        'table',
        null,
        rangees.map((cellules, r) =>
          s.node(
            'table_row',
            null,
            cellules.map((c, i) => s.node(r === 0 ? 'table_header' : 'table_cell', { align: aligns[i] }, c)),
          ),
        ),
      ),
    ),
  );

const blocs: fc.Arbitrary<NoeudPM>[] = [];
const bloc = (profondeur: number): fc.Arbitrary<NoeudPM> => {
  if (blocs[profondeur]) return blocs[profondeur];
  const feuilles = [paragraphe, paragraphe, titre, code, note, regle, tableau];
  const sous = profondeur > 0 ? bloc(profondeur - 1) : paragraphe;
  // An item: a paragraph, then a list or any block. (In a tight list, blocks
  // that only a blank line keeps apart make it loose: the loose form is then
  // generated.)
  const article = fc
    .tuple(fc.constantFrom(null, true, false), paragraphe, fc.option(sous, { freq: 2 }))
    .map(([checked, p, suite]) => s.node('list_item', { checked }, suite ? [p, suite] : [p]));
  const listes =
    profondeur > 0
      ? [
          fc.tuple(fc.boolean(), fc.constantFrom('-', '*', '+'), fc.array(article, { minLength: 1, maxLength: 3 })).map(([tight, bullet, a]) =>
            s.node('bullet_list', { tight, bullet }, a),
          ),
          fc.tuple(fc.boolean(), fc.integer({ min: 0, max: 12 }), fc.array(article, { minLength: 1, maxLength: 3 })).map(([tight, order, a]) =>
            s.node('ordered_list', { tight, order }, a),
          ),
          fc.array(sous, { minLength: 1, maxLength: 2 }).map((b) => s.node('blockquote', null, b)),
        ]
      : [];
  blocs[profondeur] = fc.oneof(...feuilles, ...listes);
  return blocs[profondeur];
};
const documentGenere = fc.array(bloc(2), { minLength: 1, maxLength: 5 }).map((b) => s.node('doc', null, b));

// Pages the generated document replaces: nothing in common, or the page of
// the same document written by hand in another form.
const ORIGINES = ['', 'Intro.\n\n    code indenté\n', '* a\n* b\n\n```\nouvert\n'].map(analyser_page);

// 10,000 documents in rounds of 500: between rounds the test gives the
// worker's event loop back, so a slow machine only makes it longer (its bound
// is the case's own, below the suite's), never a lost message to the runner.
const TOURS = 20;
const PAR_TOUR = 500;

describe('documents générés', () => {
  it('chaque document écrit en page se relit en le même document, ou la dernière garde refuse de l’enregistrer', async () => {
    let refus = 0;
    const propriete = fc.property(documentGenere, fc.nat(ORIGINES.length - 1), (doc, o) => {
      // Check what the schema holds: a generated list may be loose or tight whatever its items.
      doc.check();
      const texteEcrit = texte_de_page(ORIGINES[o], doc);
      const relu = lireMarkdown(texteEcrit);
      if (memeSens(relu, doc)) return;
      // A document with no Markdown form (rare: marks meeting inside a word
      // beside a break or a token) is refused by the last guard, never
      // changed silently.
      if (texte_verifie(ORIGINES[o], doc).refus !== null && refus++ < 100) return;
      throw new Error(`écrit ${JSON.stringify(texteEcrit)}\nrelu ${JSON.stringify(sensDe(relu).toJSON())}\nattendu ${JSON.stringify(sensDe(doc).toJSON())}`);
    });
    for (let tour = 0; tour < TOURS; tour++) {
      fc.assert(propriete, { numRuns: PAR_TOUR });
      await new Promise((r) => setTimeout(r, 0));
    }
    if (process.env.FOLIENS_COMPTES) console.log(`refus de la dernière garde : ${refus} sur ${TOURS * PAR_TOUR}`);
  }, 500_000);
});
