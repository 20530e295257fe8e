import { afterAll, describe, expect, it } from 'vitest';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { EditorState } from 'prosemirror-state';
import { Fragment, type Node as NoeudPM } from 'prosemirror-model';
import {
  analyser_debut_de_page,
  analyser_page,
  ecrireMarkdown,
  jeton_depuis_texte,
  libelle_du_jeton,
  lireMarkdown,
  schema_page,
  texte_de_page,
  texte_du_bloc,
  texteDeTranche,
  trancheDepuisTexte,
} from './modelePage';
import { CORPUS } from '../../../essais/corpusPages.mjs';

// Pages as a union notebook holds them, written to disk by the test and
// read back from there.
const dossier = mkdtempSync(join(tmpdir(), 'foliens-corpus-'));
afterAll(() => rmSync(dossier, { recursive: true, force: true }));
for (const [nom, texte] of Object.entries(CORPUS)) writeFileSync(join(dossier, nom), texte, 'utf8');
const pages = readdirSync(dossier)
  .sort()
  .map((nom) => ({ nom, texte: readFileSync(join(dossier, nom), 'utf8') }));

/** The position of the first text block inside the top-level block `i`. */
function debutDeTexte(doc: NoeudPM, i: number): number | null {
  let pos = 0;
  for (let k = 0; k < i; k++) pos += doc.child(k).nodeSize;
  const bloc = doc.child(i);
  if (bloc.isTextblock) return pos + 1;
  let trouve: number | null = null;
  bloc.descendants((n, p) => {
    if (trouve !== null) return false;
    if (n.isTextblock) {
      trouve = pos + 1 + p + 1;
      return false;
    }
    return true;
  });
  return trouve;
}

describe('pages du corpus', () => {
  it.each(pages)('$nom : ouverte puis enregistrée sans changement, octet pour octet', ({ texte }) => {
    const origine = analyser_page(texte);
    expect(origine.blocs).not.toBeNull();
    expect(texte_de_page(origine, origine.doc)).toBe(texte);
    // A document read afresh (no shared nodes) still finds every block.
    expect(texte_de_page(origine, lireMarkdown(texte))).toBe(texte);
  });

  it.each(pages)('$nom : la forme canonique se relit en le même document', ({ texte }) => {
    const doc = lireMarkdown(texte);
    const canonique = ecrireMarkdown(doc);
    expect(lireMarkdown(canonique).toJSON()).toEqual(doc.toJSON());
  });

  it.each(pages)('$nom : un bloc modifié ne change que ses propres octets', ({ texte }) => {
    const origine = analyser_page(texte);
    const carte = origine.blocs!;
    for (let i = 0; i < origine.doc.childCount; i++) {
      const pos = debutDeTexte(origine.doc, i);
      if (pos === null) continue;
      const etat = EditorState.create({ doc: origine.doc });
      const doc = etat.apply(etat.tr.insertText('Ajout ', pos)).doc;
      const sortie = texte_de_page(origine, doc);
      let debut = carte.avant.length;
      for (let k = 0; k < i; k++) debut += carte.sources[k].length + carte.separateurs[k].length;
      const fin = texte.length - (debut + carte.sources[i].length);
      expect(sortie.slice(0, debut), `bloc ${i}`).toBe(texte.slice(0, debut));
      expect(sortie.slice(sortie.length - fin), `bloc ${i}`).toBe(texte.slice(texte.length - fin));
      expect(lireMarkdown(sortie).toJSON(), `bloc ${i}`).toEqual(doc.toJSON());
    }
  });
});

function paragraphe(texte: string): NoeudPM {
  return schema_page.node('doc', null, [schema_page.node('paragraph', null, texte ? [schema_page.text(texte)] : [])]);
}

function modifier(origine: ReturnType<typeof analyser_page>, index: number, ajout = 'Ajout '): NoeudPM {
  const etat = EditorState.create({ doc: origine.doc });
  return etat.apply(etat.tr.insertText(ajout, debutDeTexte(origine.doc, index)!)).doc;
}

describe('début de page', () => {
  // Every page of the corpus, and all of them one after the other, with a
  // link definition at the very end used by the first block.
  const toutes = [...pages, { nom: 'toutes', texte: `Voir [la loi][loi].\n\n${pages.map((p) => p.texte).join('\n\n')}\n\n[loi]: https://loi.exemple.ca\n` }];
  const cas = toutes.flatMap(({ nom, texte }) => [1, 3, 12].map((blocs) => ({ nom, texte, blocs })));
  it.each(cas)('$nom, $blocs premiers blocs : le reste fait après donne le document et la carte d’une lecture entière', ({ texte, blocs }) => {
    const entiere = analyser_page(texte);
    const { origine, debut, reste } = analyser_debut_de_page(texte, blocs, Infinity);
    const premiers = Math.min(blocs, entiere.doc.childCount);
    expect(debut.childCount).toBe(premiers);
    expect(reste === null).toBe(premiers === entiere.doc.childCount);
    expect(debut.eq(entiere.doc.copy(entiere.doc.content.cut(0, debut.content.size)))).toBe(true);
    expect(origine.doc.eq(entiere.doc)).toBe(true);
    expect(origine.blocs).toEqual(entiere.blocs);
    // The view's first nodes and the chunks are the page's own nodes.
    const suite = reste?.() ?? [];
    debut.forEach((n, _, i) => expect(origine.doc.child(i)).toBe(n));
    suite.forEach((n, i) => expect(origine.doc.child(premiers + i)).toBe(n));
    expect(texte_de_page(origine, origine.doc.copy(debut.content.append(origine.doc.content.cut(debut.content.size))))).toBe(texte);
    // Made a step at a time while idle, the page is the same.
    const parEtapes = analyser_debut_de_page(texte, blocs, Infinity);
    let etapes = 0;
    while (!parEtapes.preparer(0) && etapes < entiere.doc.childCount) etapes++;
    expect(parEtapes.origine.doc.eq(entiere.doc)).toBe(true);
    expect(parEtapes.origine.blocs).toEqual(entiere.blocs);
  });

  it('la taille arrête le début avant le nombre de blocs, jamais avant le premier', () => {
    const texte = `${'a'.repeat(50)}\n\nb\n\nc\n`;
    expect(analyser_debut_de_page(texte, 10, 10).debut.childCount).toBe(1);
    expect(analyser_debut_de_page(texte, 10, 54).debut.childCount).toBe(2);
  });
});

describe('cas limites de la conversion', () => {
  it('une page à retours chariot est réécrite en entier, avec des sauts de ligne seuls', () => {
    const origine = analyser_page('Un\r\n\r\nDeux\r\n');
    expect(origine.blocs).toBeNull();
    expect(texte_de_page(origine, origine.doc)).toBe('Un\r\n\r\nDeux\r\n');
    expect(texte_de_page(origine, modifier(origine, 1))).toBe('Un\n\nAjout Deux\n');
  });

  it('un bloc inséré entre deux blocs intacts a une ligne blanche de chaque côté', () => {
    const origine = analyser_page('A\n\n\n\nB\n');
    const etat = EditorState.create({ doc: origine.doc });
    const doc = etat.apply(etat.tr.insert(origine.doc.child(0).nodeSize, schema_page.node('paragraph', null, [schema_page.text('N')]))).doc;
    expect(texte_de_page(origine, doc)).toBe('A\n\nN\n\nB\n');
  });

  it('une définition de lien survit au changement de ses deux voisins', () => {
    const texte = 'Voir [x][r].\n\n[r]: https://a.ca\n\nAutre.\n';
    const origine = analyser_page(texte);
    for (const i of [0, 1]) {
      const sortie = texte_de_page(origine, modifier(origine, i));
      expect(sortie).toContain('[r]: https://a.ca');
      expect(lireMarkdown(sortie).toJSON()).toEqual(modifier(origine, i).toJSON());
    }
    const tout = EditorState.create({ doc: origine.doc });
    const vide = tout.apply(tout.tr.delete(0, origine.doc.content.size)).doc;
    expect(texte_de_page(origine, vide)).toContain('[r]: https://a.ca');
    // A definition at the end stays at the end.
    const fin = analyser_page('Voir [x][r].\n\n[r]: https://a.ca\n');
    expect(texte_de_page(fin, modifier(fin, 0))).toBe('Ajout Voir [x](https://a.ca).\n\n[r]: https://a.ca\n');
  });

  it.each([
    ['{{ ART : 42 }}', { genre: 'ART', cle: '42' }, 'Article 42'],
    ['{{REF:dossier 7}}', { genre: 'REF', cle: 'dossier 7' }, 'Réf. dossier 7'],
    ['{{ CITE : art. 12 }}', { genre: 'CITE', cle: 'art. 12' }, 'Citation art. 12'],
    ['{{STAT:taux}}', { genre: 'STAT', cle: 'taux' }, 'Statistique taux'],
    ['@[membre:12:Délégué]', { genre: 'MENTION', cle: 'membre:12', libelle: 'Délégué' }, '@Délégué'],
    ['{{FOO:1}}', { genre: 'INCONNU', cle: '', libelle: '{{FOO:1}}' }, '{{FOO:1}}'],
  ])('jeton %s', (brut, attendu, libelle) => {
    const attrs = jeton_depuis_texte(brut);
    expect(attrs).toMatchObject({ brut, ...attendu });
    expect(libelle_du_jeton(attrs)).toBe(libelle);
  });

  const lus: [string, string, (doc: NoeudPM) => unknown, unknown][] = [
    ['un jeton écrit avec des espaces', 'a {{ ART : 42 }} b', (d) => d.firstChild!.child(1).attrs.cle, '42'],
    ['une espace avant REF', '{{ REF:x}}', (d) => d.firstChild!.firstChild!.type.name, 'text'],
    ['un jeton dans du code', '`{{ART:1}}`', (d) => d.firstChild!.firstChild!.isText, true],
    ['une tâche cochée', '- [x] Fait', (d) => [d.firstChild!.firstChild!.attrs.checked, d.firstChild!.textContent], [true, 'Fait']],
    ['sans espace après la case', '- [x]Fait', (d) => [d.firstChild!.firstChild!.attrs.checked, d.firstChild!.textContent], [null, '[x]Fait']],
    ['une note sans fin', '%%NOTE%%\ntexte', (d) => d.firstChild!.type.name, 'paragraph'],
    ['une note avec espace finale', '%%NOTE%% \nx\n%%/NOTE%%', (d) => d.firstChild!.type.name, 'paragraph'],
    ['une note fermée après des notes sans fin', '%%NOTE%%\n%%NOTE%%\n%%NOTE-TARGET%%\nx\n%%/NOTE-TARGET%%', (d) => [d.childCount, d.child(1).type.name], [2, 'note_bloc']],
    ['un jeton plus long que la limite de recherche', `{{REF:${'a'.repeat(2000)}}}`, (d) => d.firstChild!.firstChild!.type.name, 'text'],
    ['une note qui coupe un paragraphe', 'avant\n%%NOTE%%\nx\n%%/NOTE%%', (d) => d.child(1).type.name, 'note_bloc'],
    ['un article sans premier paragraphe', '- ```\n  x\n  ```', (d) => d.firstChild!.firstChild!.childCount, 2],
    ['une adresse dangereuse', '[x](javascript:alert(1))', (d) => d.firstChild!.firstChild!.marks.length, 0],
    ['une adresse gardée telle quelle', '[x](a%20b/é.md)', (d) => d.firstChild!.firstChild!.marks[0].attrs.href, 'a%20b/é.md'],
  ];
  it.each(lus)('lecture : %s', (_nom, texte, extraire, attendu) => {
    expect(extraire(lireMarkdown(texte))).toEqual(attendu);
  });

  const ecrits: [string, string, string][] = [
    ['"[ ]" tapé au début d’un article ordinaire', '- x', '- \\[ \\] x'],
    ['"1." et une espace tapés au début', 'x', '1\\. x'],
    ['un tableau aligné à droite et une barre', '| a | b |\n|---|--:|\n| 1 | 2 |', '| a | b |\n| --- | ---: |\n| 1 | 2 |'],
    ['trois sauts de ligne en fin de paragraphe', 'x', 'x'],
    ['un jeton réécrit tel que tapé', '{{ ART : 42 }}', '{{ ART : 42 }}'],
  ];
  it.each(ecrits)('écriture : %s', (nom, texte, attendu) => {
    const doc = lireMarkdown(texte);
    if (nom.startsWith('"[ ]"')) {
      const etat = EditorState.create({ doc });
      expect(ecrireMarkdown(etat.apply(etat.tr.insertText('[ ] ', 3)).doc)).toBe(attendu);
    } else if (nom.startsWith('"1."')) {
      expect(ecrireMarkdown(paragraphe('1. x'))).toBe(attendu);
    } else if (nom.startsWith('trois')) {
      const br = schema_page.nodes.hard_break.create();
      const d = schema_page.node('doc', null, [schema_page.node('paragraph', null, [schema_page.text('x'), br, br, br])]);
      expect(ecrireMarkdown(d)).toBe(attendu);
    } else {
      expect(ecrireMarkdown(doc)).toBe(attendu);
    }
  });

  it('un saut au milieu garde sa forme : barre oblique si explicite, simple sinon', () => {
    expect(ecrireMarkdown(lireMarkdown('a\\\nb\nc'))).toBe('a\\\nb\nc');
    const br = schema_page.nodes.hard_break.create();
    const d = schema_page.node('doc', null, [schema_page.node('paragraph', null, [schema_page.text('a'), br, br, schema_page.text('b')])]);
    // Two plain breaks in a row would end the paragraph.
    expect(lireMarkdown(ecrireMarkdown(d)).childCount).toBe(1);
  });
});

describe('échappements', () => {
  // Each text typed in the rich editor reads back as typed.
  const textes: [string, string][] = [
    ['soulignés dans un mot', 'snake_case_name et _mot'],
    ['astérisques et crochets', '*a* [b] `c` ~d~ \\e'],
    ['puce et citation au début', '- a'],
    ['plus au début', '+ a'],
    ['plus seul', '+'],
    ['dièses au début', '## pas un titre'],
    ['nombre et point', '12. a'],
    ['nombre et parenthèse', '3) a'],
    ['nombre et point en fin', '1.'],
    ['esperluette avant une entité', 'AT&amp;T &#169; &#x41; & seul'],
    ['chevron d’adresse', '<https://x.ca> et <a@b.ca>'],
    ['chevron de balise', '<div> et a < b'],
    ['pourcent au début', '%%NOTE%%'],
    ['jeton tapé comme texte', '{{ART:12}} et @[m:1:x]'],
    ['accolades ordinaires', '{a} {{ b'],
  ];
  it.each(textes)('%s', (_nom, texte) => {
    const doc = paragraphe(texte);
    const ecrit = ecrireMarkdown(doc);
    expect(lireMarkdown(ecrit).toJSON(), ecrit).toEqual(doc.toJSON());
  });

  it.each([
    ['une ligne de "=" après un saut', '='.repeat(3)],
    ['une ligne de "-" après un saut', '---'],
    ['une ligne de tableau après un saut', '|---|---|'],
    ['un dièse après un saut', '# x'],
  ])('%s', (_nom, ligne) => {
    const br = schema_page.nodes.hard_break.create();
    const doc = schema_page.node('doc', null, [
      schema_page.node('paragraph', null, [schema_page.text('| a | b |'), br, schema_page.text(ligne)]),
    ]);
    expect(lireMarkdown(ecrireMarkdown(doc)).toJSON()).toEqual(doc.toJSON());
  });

  it.each(['Sujet #', 'C#', '#', 'Point ##  '])('titre finissant par un dièse : %s', (texte) => {
    const doc = schema_page.node('doc', null, [schema_page.node('heading', { level: 2 }, [schema_page.text(texte)])]);
    expect(lireMarkdown(ecrireMarkdown(doc)).firstChild!.textContent).toBe(texte);
  });

  it.each([
    ['espaces', 'dossier un/pièce 1.pdf'],
    ['chevrons', 'a<b>.md'],
    ['parenthèses', 'f(1).png'],
    ['barre oblique inverse', 'a\\_b.md'],
  ])('adresse de lien avec des %s', (_nom, href) => {
    const lien = schema_page.marks.link.create({ href, title: 'le "titre"' });
    const image = schema_page.nodes.image.create({ src: href, alt: 'image', title: null });
    const doc = schema_page.node('doc', null, [schema_page.node('paragraph', null, [schema_page.text('lien', [lien]), image])]);
    expect(lireMarkdown(ecrireMarkdown(doc)).toJSON()).toEqual(doc.toJSON());
  });

  it('deux listes voisines restent deux listes', () => {
    for (const texte of ['- a\n\n* b\n\n- c', '1. a\n\n1) b\n\n1. c']) {
      const doc = lireMarkdown(texte);
      expect(doc.childCount).toBe(3);
      expect(lireMarkdown(ecrireMarkdown(doc)).childCount).toBe(3);
      // Each list changed alone still stays apart from its neighbours.
      const origine = analyser_page(texte);
      for (let i = 0; i < 3; i++) expect(lireMarkdown(texte_de_page(origine, modifier(origine, i))).childCount).toBe(3);
    }
  });

  it('un bloc seul s’écrit sans saut final', () => {
    expect(texte_du_bloc(lireMarkdown('```\nx\n```').firstChild!)).toBe('```\nx\n```');
  });
});

describe('presse-papiers', () => {
  it('un texte collé est lu comme du Markdown', () => {
    const tranche = trancheDepuisTexte('# Titre\n\n- un\n- deux');
    expect(tranche.content.firstChild!.type.name).toBe('heading');
    expect(tranche.content.child(1).type.name).toBe('bullet_list');
    expect([tranche.openStart, tranche.openEnd]).toEqual([1, 1]);
  });

  it('une tranche de document se copie en Markdown, un bout de texte en texte', () => {
    const doc = lireMarkdown('# T\n\n**gras**');
    expect(texteDeTranche(doc.slice(0, doc.content.size))).toBe('# T\n\n**gras**');
    expect(texteDeTranche(doc.slice(1, 2))).toBe('T');
  });
});

describe('ce qu’une modification ne change plus', () => {
  const s = schema_page;
  const p = (...c: NoeudPM[]) => s.node('paragraph', null, c);
  const t = (texte: string, ...marques: string[]) => s.text(texte, marques.map((m) => s.marks[m].create()));
  const liste = (nom: string, attrs: Record<string, unknown> = {}) => s.node(nom, attrs, [s.node('list_item', null, [p(t('Ajout.'))])]);
  const avec = (doc: NoeudPM, i: number, bloc: NoeudPM) => {
    const b: NoeudPM[] = [];
    doc.forEach((n) => b.push(n));
    b.splice(i, 0, bloc);
    return doc.copy(Fragment.from(b));
  };
  // Each page, the document after an edit: the text written reads back as that document.
  const cas: [string, string, (d: NoeudPM) => NoeudPM][] = [
    ['une liste insérée avant un code indenté', 'Intro.\n\n    code indenté\n', (d) => avec(d, 1, liste('bullet_list'))],
    ['un paragraphe après une clôture de code restée ouverte', '```\nouvert\n', (d) => avec(d, 1, p(t('Fin.')))],
    ['quatre espaces, une espace, une tabulation, deux sauts par références', 'x\n', () =>
      s.node('doc', null, [p(t('    quatre')), p(t(' une')), p(t('\tune')), p(t('a\n\nb'))])],
    ['gras puis italique qui se chevauchent dans un mot', 'x\n', () => s.node('doc', null, [p(t('un', 'strong'), t('deux', 'strong', 'em'), t('trois', 'em'))])],
    ['une ligne « %%/NOTE%% » tapée dans une note', '%%NOTE%%\na\n%%/NOTE%%\n', (d) =>
      s.node('doc', null, [d.firstChild!.type.create(d.firstChild!.attrs, [t('a\n%%/NOTE%%\n\\%%/NOTE%%\nb')]), p(t('suite'))])],
    ['une liste numérotée entre une liste « 1. » et une liste « 1) »', '1. a\n\n1) b\n', (d) => avec(d, 1, liste('ordered_list'))],
    ['une citation dans un article serré', '* a\n  > b\n* c\n\nx\n', (d) => avec(d, 2, p(t('Ajout.')))],
  ];
  it.each(cas)('%s', (_nom, texte, modifier) => {
    const origine = analyser_page(texte);
    const doc = modifier(origine.doc);
    const ecrit = texte_de_page(origine, doc);
    expect(lireMarkdown(ecrit).toJSON(), ecrit).toEqual(doc.toJSON());
  });

  const lus: [string, string, (d: NoeudPM) => unknown, unknown][] = [
    ['une emphase dans une emphase', '_Voir *absolument* ceci_', (d) => d.firstChild!.childCount, 1],
    ['du gras dans du gras', '**gras **très** gras**', (d) => [d.firstChild!.childCount, d.firstChild!.firstChild!.marks.length], [1, 1]],
    ['une image dont la description a des marques', '![Logo *CSN* 2024](logo.png)', (d) => d.firstChild!.firstChild!.attrs.alt, 'Logo CSN 2024'],
    ['un lien sans texte', '[](annexe.md)', (d) => [d.textContent, d.firstChild!.firstChild!.marks[0].attrs.href], ['annexe.md', 'annexe.md']],
    ['une liste serrée qui commence par un titre', '- # Titre\n- texte', (d) => d.firstChild!.attrs.tight, true],
    ['une liste lâche dans une citation', '> - a\n>\n> - b', (d) => d.firstChild!.firstChild!.attrs.tight, false],
  ];
  it.each(lus)('lecture : %s', (_nom, texte, extraire, attendu) => {
    expect(extraire(lireMarkdown(texte))).toEqual(attendu);
  });

  it('une clôture de code vide ne gagne pas de ligne', () => {
    expect(ecrireMarkdown(lireMarkdown('```\n```'))).toBe('```\n```');
  });
});
