import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EditorState, TextSelection, type Command, type Transaction } from 'prosemirror-state';
import { EditorView, type NodeView } from 'prosemirror-view';
import { laisserFiler, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appliquerLien, basculerListe, commandes, etatBarre, greffonsEditeur } = await import('./commandesEditeur');
const { ecrireMarkdown, lireMarkdown, schema_page } = await import('./modelePage');
const { adresseImage, adressesNues, cheminDansLaRacine, cheminLocal, cleAdresses, vueArticle, vueImage, VueTable } = await import('./vuesEditeur');
const { TableView } = await import('prosemirror-tables');
const { collerFichiers, deposerFichiers, joindreParDialogue, nomCapture } = await import('./piecesJointes');

let vue: EditorView;
const actions = { ouvrirLien: vi.fn(), enregistrer: vi.fn() };

function creer(texte: string, curseur?: number): EditorView {
  const doc = lireMarkdown(texte);
  const etat = EditorState.create({ doc, plugins: greffonsEditeur(actions) });
  const hote = document.createElement('div');
  document.body.append(hote);
  vue = new EditorView(hote, {
    state: etat,
    nodeViews: { list_item: (n, v, p) => vueArticle(n, v, p) as NodeView },
  });
  if (curseur !== undefined) vue.dispatch(vue.state.tr.setSelection(TextSelection.create(vue.state.doc, curseur)));
  return vue;
}

/** Types text as the keyboard does, one character at a time, through the input rules. */
function taper(texte: string): void {
  for (const c of texte) {
    const { from, to } = vue.state.selection;
    const pris = vue.someProp('handleTextInput', (f) => f(vue, from, to, c, () => vue.state.tr.insertText(c, from, to)));
    if (!pris) vue.dispatch(vue.state.tr.insertText(c, from, to));
  }
}

function touche(cle: string, modificateurs: { ctrlKey?: boolean; shiftKey?: boolean } = {}): boolean {
  const e = new KeyboardEvent('keydown', { key: cle, ...modificateurs });
  return !!vue.someProp('handleKeyDown', (f) => f(vue, e));
}

function faire(commande: Command): boolean {
  return commande(vue.state, vue.dispatch, vue);
}

const md = () => ecrireMarkdown(vue.state.doc);

beforeEach(() => pont.reinitialiser());
afterEach(() => {
  vue?.destroy();
  document.body.innerHTML = '';
});

describe('raccourcis de frappe', () => {
  it('« - » fait une liste, « [ ] » une tâche, Entrée une autre tâche non cochée', () => {
    creer('', 1);
    taper('- ');
    expect(vue.state.doc.firstChild!.type.name).toBe('bullet_list');
    taper('[ ] ');
    expect(vue.state.doc.firstChild!.firstChild!.attrs.checked).toBe(false);
    taper('un');
    touche('Enter');
    taper('deux');
    expect(md()).toBe('- [ ] un\n- [ ] deux');
    expect(etatBarre(vue.state).liste).toBe('taches');
  });

  it('un jeton complet devient un nœud ; Retour arrière rend le texte tapé', () => {
    creer('', 1);
    taper('{{ART:12}}');
    const jeton = vue.state.doc.firstChild!.firstChild!;
    expect([jeton.type.name, jeton.attrs.cle]).toEqual(['jeton', '12']);
    expect(vue.dom.querySelector('.jeton')?.textContent).toBe('Article 12');
    touche('Backspace');
    expect(vue.state.doc.textContent).toBe('{{ART:12}}');
  });

  it.each([
    ['**gras** en début de ligne', '**gras**', '**gras**', true],
    ['a**b** dans un mot', 'a**b**', 'a\\*\\*b\\*\\*', false],
    ['*italique* après une espace', 'x *it*', 'x *it*', true],
    ['~~barré~~', '~~non~~', '~~non~~', true],
    ['`code`', 'voir `x`', 'voir `x`', true],
  ])('%s', (_nom, tape, attendu, marque) => {
    creer('', 1);
    taper(tape);
    expect(md()).toBe(attendu);
    if (marque) {
      taper('z');
      // The mark is not kept for what follows.
      expect(vue.state.doc.firstChild!.lastChild!.marks).toEqual([]);
    }
  });

  it.each([
    ['# ', 'heading'],
    ['> ', 'blockquote'],
    ['3. ', 'ordered_list'],
    ['```js ', 'code_block'],
    ['---', 'horizontal_rule'],
  ])('« %s » au début d’un bloc', (tape, type) => {
    creer('', 1);
    taper(tape);
    expect(vue.state.doc.firstChild!.type.name).toBe(type);
  });

  it.each([
    ['```', ''],
    ['```js', 'js'],
  ])('« %s » puis Entrée ouvre un bloc de code, comme avec l’espace', (tape, params) => {
    creer('', 1);
    taper(tape);
    expect(touche('Enter')).toBe(true);
    taper('x = 1');
    const bloc = vue.state.doc.firstChild!;
    expect([bloc.type.name, bloc.attrs.params, bloc.textContent]).toEqual(['code_block', params, 'x = 1']);
    expect(md()).toBe(`\`\`\`${params}\nx = 1\n\`\`\``);
  });

  it('« ``` » après autre chose, ou en tête d’un article de liste, reste une coupure ordinaire', () => {
    creer('', 1);
    taper('a```');
    touche('Enter');
    expect(vue.state.doc.childCount).toBe(2);
    expect(vue.state.doc.firstChild!.type.name).toBe('paragraph');
    creer('', 1);
    taper('- ```');
    touche('Enter');
    const liste = vue.state.doc.firstChild!;
    expect([liste.type.name, liste.childCount, liste.firstChild!.firstChild!.type.name, liste.firstChild!.textContent]).toEqual([
      'bullet_list',
      2,
      'paragraph',
      '```',
    ]);
  });

  it('rien ne se transforme dans un bloc de code ni une note', () => {
    creer('%%NOTE%%\nx\n%%/NOTE%%', 2);
    taper('**a** ');
    expect(vue.state.doc.firstChild!.textContent).toBe('x**a** ');
  });
});

describe('listes', () => {
  it('une liste de tâches passe aux numéros puis revient en tâches non cochées', () => {
    creer('- [x] a\n- [ ] b', 8);
    faire(basculerListe('numeros'));
    expect(md()).toBe('1. a\n2. b');
    faire(basculerListe('taches'));
    expect(md()).toBe('- [ ] a\n- [ ] b');
  });

  it('le bouton des puces dans une liste à puces sort l’article de la liste', () => {
    creer('- a', 3);
    faire(basculerListe('puces'));
    expect(vue.state.doc.firstChild!.type.name).toBe('paragraph');
  });

  it('hors liste, les tâches enveloppent le paragraphe dans une liste de tâches', () => {
    creer('a', 1);
    faire(basculerListe('taches'));
    expect(md()).toBe('- [ ] a');
  });

  it('la case à cocher bascule la tâche', () => {
    creer('- [ ] a', 3);
    (vue.dom.querySelector('input.case-tache') as HTMLInputElement).click();
    expect(md()).toBe('- [x] a');
  });

  it('chaque tâche a sa propre case, qui suit son état', () => {
    creer('- [ ] a\n- [x] b\n- c\n- [ ] d', 3);
    const cases = () => [...vue.dom.querySelectorAll<HTMLInputElement>('input.case-tache')];
    expect(cases().map((c) => c.checked)).toEqual([false, true, false]);
    expect([...vue.dom.querySelectorAll('li')].map((li) => li.getAttribute('data-checked'))).toEqual(['false', 'true', null, 'false']);
    cases()[2].click();
    cases()[1].click();
    expect(md()).toBe('- [ ] a\n- [ ] b\n- c\n- [x] d');
    expect(cases().map((c) => c.checked)).toEqual([false, false, true]);
  });
});

describe('tableaux', () => {
  // The table view draws what the column-resizing plugin's own view draws.
  const rangee = (largeurs: (number[] | null)[], colspans: number[] = largeurs.map(() => 1)) =>
    schema_page.nodes.table_row.create(
      null,
      largeurs.map((colwidth, i) => schema_page.nodes.table_cell.create({ colwidth, colspan: colspans[i] }, schema_page.text('x'))),
    );
  it.each([
    ['sans largeurs', [null, null, null], undefined],
    ['une cellule sur deux colonnes', [null, null], [2, 1]],
    ['des largeurs gardées', [[120], null, [80]], undefined],
  ] as [string, (number[] | null)[], number[] | undefined][])('la vue d’un tableau comme celle du greffon : %s', (_cas, largeurs, colspans) => {
    const table = schema_page.nodes.table.create(null, [rangee(largeurs, colspans)]);
    const forme = (v: { table: HTMLTableElement; colgroup: HTMLElement; dom: HTMLElement; contentDOM?: HTMLElement | null }) => ({
      enveloppe: v.dom.className,
      largeur: v.table.style.width,
      minimum: v.table.style.minWidth,
      defaut: v.table.style.getPropertyValue('--default-cell-min-width'),
      colonnes: [...v.colgroup.children].map((c) => (c as HTMLElement).style.width),
      corps: v.contentDOM?.tagName,
    });
    const attendu = forme(new TableView(table, 100));
    expect(forme(new VueTable(table, 100))).toEqual(attendu);
    // After a change of widths, the plugin's own update keeps them the same.
    const vueTable = new VueTable(table, 100);
    const plugin = new TableView(table, 100);
    const changee = schema_page.nodes.table.create(null, [rangee(largeurs.map(() => [90]), colspans)]);
    vueTable.update(changee);
    plugin.update(changee);
    expect(forme(vueTable)).toEqual(forme(plugin));
  });

  it('Tab dans la dernière cellule ajoute une rangée dessous, le curseur dans sa première cellule', () => {
    creer('| a | b |\n| --- | --- |\n| c | d |', 1);
    vue.dispatch(vue.state.tr.setSelection(TextSelection.atEnd(vue.state.doc)));
    expect(touche('Tab')).toBe(true);
    taper('e');
    touche('Tab');
    taper('f');
    expect(md()).toBe('| a | b |\n| --- | --- |\n| c | d |\n| e | f |');
  });

  it.each([
    ['Maj+Tab dans la première cellule', '| a | b |\n| --- | --- |', 3, true],
    ['Tab dans un paragraphe', 'texte', 2, false],
    ['Tab dans le premier article d’une liste', '- un', 3, false],
  ])('%s : la touche reste à l’éditeur et ne change rien', (_cas, texte, curseur, maj) => {
    creer(texte, curseur);
    const avant = vue.state.doc;
    expect(touche('Tab', { shiftKey: maj })).toBe(true);
    expect(vue.state.doc.eq(avant)).toBe(true);
  });

  it('Échap puis Tab laisse le focus sortir, comme dans l’éditeur source', () => {
    creer('texte', 2);
    touche('Escape');
    expect(touche('Tab')).toBe(false);
    touche('x');
    expect(touche('Tab')).toBe(true);
  });

  it('insérer un tableau, le bouton refusé dedans, Tab de cellule en cellule, sortie par Ctrl+Entrée', () => {
    creer('', 1);
    expect(faire(commandes.insererTable)).toBe(true);
    expect(etatBarre(vue.state).dansTable).toBe(true);
    expect(commandes.insererTable(vue.state)).toBe(false);
    taper('a');
    touche('Tab');
    taper('b');
    expect(md()).toMatch(/^\| a \| b \|  \|\n\| --- \| --- \| --- \|/);
    touche('Enter', { ctrlKey: true });
    expect(etatBarre(vue.state).dansTable).toBe(false);
    expect(vue.state.doc.lastChild!.type.name).toBe('paragraph');
  });
});

describe('liens et marques', () => {
  it.each([
    ['sans sélection : insère l’adresse liée', 'x', 2, 2, 'https://a.ca', 'x<https://a.ca>'],
    ['sur une sélection : la lie', 'mot', 1, 4, ' https://a.ca ', '[mot](https://a.ca)'],
    ['vide : retire le lien', '[mot](https://a.ca)', 1, 4, '  ', 'mot'],
  ])('%s', (_nom, texte, de, a, adresse, attendu) => {
    creer(texte);
    vue.dispatch(vue.state.tr.setSelection(TextSelection.create(vue.state.doc, de, a)));
    faire(appliquerLien(adresse));
    expect(md()).toBe(attendu);
  });

  it('l’état de la barre suit le curseur', () => {
    creer('> **gras** et *it*', 4);
    const b = etatBarre(vue.state);
    expect([b.marques.strong, b.marques.em, b.dansCitation, b.style]).toEqual([true, false, true, 'paragraph']);
    faire(commandes.titre(2));
    expect(etatBarre(vue.state).style).toBe('h2');
    faire(commandes.citation);
    expect(etatBarre(vue.state).dansCitation).toBe(false);
  });

  it('Ctrl+S enregistre', () => {
    creer('a', 1);
    touche('s', { ctrlKey: true });
    expect(actions.enregistrer).toHaveBeenCalled();
  });
});

describe('adresses écrites dans une page', () => {
  it.each<[string, string, string | null]>([
    ['../Annexe.md', 'Section/Page/Sous.md', 'Section/Annexe.md'],
    ['_pi%C3%A8ces/a%20b.png', 'Section/Page.md', 'Section/_pièces/a b.png'],
    ['./x//y.md', 'S/P.md', 'S/x/y.md'],
    ['%E0%A4%A.md', 'S/P.md', 'S/%E0%A4%A.md'],
    ['..%2F..%2Fsecret', 'S/P.md', null],
    ['a%2Fb.md', 'S/P.md', null],
    ['a%5Cb.md', 'S/P.md', null],
    ['a%00b.md', 'S/P.md', null],
    ['%2E%2E/x', 'S/P.md', null],
    ['../../x', 'S/P.md', null],
  ])('%s depuis %s', (adresse, note, attendu) => {
    expect(cheminDansLaRacine(adresse, note)).toBe(attendu);
  });

  it('une image locale est servie par l’adresse des fichiers ; une adresse refusée montre le texte de remplacement', () => {
    const adresse = (c: string) => `/fichier${c}`;
    expect(adresseImage('https://x.ca/a.png', '/r', 'S/P.md', adresse)).toBe('https://x.ca/a.png');
    expect(adresseImage('i/a.png', '/home/u/notes/', 'S/P.md', adresse)).toBe('/fichier/home/u/notes/S/i/a.png');
    expect(cheminLocal('i/a.png', 'C:\\notes\\', 'S/P.md')).toBe('C:\\notes\\S\\i\\a.png');
    const img = vueImage((src) => adresseImage(src, '/r', 'S/P.md', adresse))(
      schema_page.nodes.image.create({ src: 'a%2F..%2F..%2Fx.png', alt: 'le logo' }),
    ).dom as HTMLImageElement;
    expect([img.getAttribute('src'), img.getAttribute('alt'), img.getAttribute('data-src')]).toEqual([null, 'le logo', 'a%2F..%2F..%2Fx.png']);
  });
});

describe('adresses nues', () => {
  const PAGE = 'Voir https://a.ca/x et https://b.ca.\n\n- https://c.ca/liste\n\n```\nhttps://code.ca\n```\n\nFin https://d.ca';
  const trouvees = (etat: EditorState) =>
    (cleAdresses.getState(etat) ?? null)?.find().map((d) => [d.from, d.to, (d as unknown as { type: { attrs: Record<string, string> } }).type.attrs['data-href']]);
  const modifs: [string, (e: EditorState) => Transaction][] = [
    ['une frappe au milieu d’une adresse', (e) => e.tr.insertText('yz', 15)],
    ['une espace qui coupe une adresse', (e) => e.tr.insertText(' ', 12)],
    ['une adresse tapée dans un nouveau bloc', (e) => e.tr.insert(e.doc.content.size, schema_page.node('paragraph', null, [schema_page.text('https://e.ca/nouveau')]))],
    ['un bloc supprimé', (e) => e.tr.delete(0, e.doc.firstChild!.nodeSize)],
    ['un lien posé sur une adresse', (e) => e.tr.addMark(6, 20, schema_page.marks.link.create({ href: 'https://a.ca/x' }))],
    ['un code posé puis retiré', (e) => e.tr.addMark(6, 20, schema_page.marks.code.create()).removeMark(6, 20, schema_page.marks.code)],
    ['deux blocs fusionnés', (e) => e.tr.delete(e.doc.firstChild!.nodeSize - 1, e.doc.firstChild!.nodeSize + 1)],
  ];
  it.each(modifs)('%s : seuls les blocs touchés sont refaits, comme si toute la page l’était', (_nom, modifier) => {
    let etat = EditorState.create({ doc: lireMarkdown(PAGE), plugins: [adressesNues()] });
    expect(cleAdresses.getState(etat)).toBeNull();
    etat = etat.apply(etat.tr.setMeta(cleAdresses, 'tout'));
    expect(trouvees(etat)!.map((d) => d[2])).toEqual(['https://a.ca/x', 'https://b.ca', 'https://c.ca/liste', 'https://d.ca']);
    const apres = etat.apply(modifier(etat));
    const refait = apres.apply(apres.tr.setMeta(cleAdresses, 'tout'));
    expect(trouvees(apres)).toEqual(trouvees(refait));
  });
});

describe('collage', () => {
  it('un texte Markdown collé donne un titre et une liste', () => {
    creer('', 1);
    vue.pasteText('# Titre\n\n- un\n- deux');
    expect(md()).toBe('# Titre\n\n- un\n- deux');
  });

  it('du HTML collé ne passe que par les règles du schéma', () => {
    creer('', 1);
    vue.pasteHTML(
      '<p>a<script>window.__pris = 1</script><img src="x" onerror="window.__pris = 2"><a href="javascript:alert(1)">lien</a> <b style="color:red" onclick="x()">gras</b></p>',
    );
    expect((window as { __pris?: number }).__pris).toBeUndefined();
    expect(md()).toBe('a![](x)lien **gras**');
    expect(vue.dom.innerHTML).not.toMatch(/onerror|onclick|script|javascript/);
  });
});

describe('pièces jointes', () => {
  const contexte = { section: 'S', note: 'S/P.md', onerreur: vi.fn() };
  beforeEach(() => contexte.onerreur.mockReset());

  it('le dialogue : plusieurs fichiers, un échec est signalé et les autres continuent', async () => {
    creer('', 1);
    pont.repondre('plugin:dialog|open', ['/tmp/a.pdf', '/tmp/b.PNG', '/tmp/c.txt']);
    pont.repondre('ajouter_piece_fichier', ({ source }: { source: string }) => {
      if (source === '/tmp/c.txt') throw 'chemin refusé : /tmp/c.txt';
      const nom = source.split('/').pop()!;
      return { nom, chemin: `S/_pièces/${nom}`, lien: `_pi%C3%A8ces/${nom}` };
    });
    await joindreParDialogue(vue, contexte);
    expect(pont.appelsDe('plugin:dialog|open')[0].args).toEqual({
      options: { multiple: true, title: 'Joindre à la note', filters: [{ name: 'Tous les fichiers', extensions: ['*'] }] },
    });
    expect(pont.appelsDe('ajouter_piece_fichier').map((a) => a.args)).toEqual(
      ['/tmp/a.pdf', '/tmp/b.PNG', '/tmp/c.txt'].map((source) => ({ section: 'S', note: 'S/P.md', source })),
    );
    expect(md()).toBe('[a.pdf](_pi%C3%A8ces/a.pdf) ![b.PNG](_pi%C3%A8ces/b.PNG)');
    expect(contexte.onerreur).toHaveBeenCalledWith('chemin refusé : /tmp/c.txt');
  });

  it('une capture collée sans nom est nommée « capture-…png »', async () => {
    creer('', 1);
    expect(nomCapture(new Date(Date.UTC(2025, 2, 4, 15, 7, 9)))).toBe('capture-2025-03-04-15-07-09.png');
    pont.repondre('ajouter_piece_octets', ({ nom }: { nom: string }) => ({ nom, chemin: `S/_pièces/${nom}`, lien: `_pi%C3%A8ces/${nom}` }));
    await collerFichiers(vue, [new File([new Uint8Array([137, 80, 78, 71])], '', { type: 'image/png' })], contexte, () => new Date(Date.UTC(2025, 2, 4, 15, 7, 9)));
    expect(pont.appelsDe('ajouter_piece_octets')[0].args).toEqual({
      section: 'S',
      note: 'S/P.md',
      nom: 'capture-2025-03-04-15-07-09.png',
      octets: [137, 80, 78, 71],
    });
    expect(vue.state.doc.firstChild!.firstChild!.type.name).toBe('image');
  });

  it('un fichier déposé passe par les fichiers déposés puis est joint depuis là', async () => {
    creer('', 1);
    pont.repondre('fichier_depose', ({ entetes }: { entetes: Record<string, string> }) => `/donnees/deposes/u1/${decodeURIComponent(entetes['x-nom'])}`);
    pont.repondre('ajouter_piece_fichier', ({ source }: { source: string }) => ({ nom: 'procès verbal.pdf', chemin: 'S/_pièces/x', lien: source }));
    const fichier = new File(['abc'], 'procès verbal.pdf');
    await deposerFichiers(vue, [fichier], contexte);
    const depot = pont.appelsDe('fichier_depose')[0].args as { corps: File; entetes: Record<string, string> };
    expect(depot.entetes).toEqual({ 'x-nom': 'proc%C3%A8s%20verbal.pdf' });
    expect(depot.corps).toBe(fichier);
    expect(pont.appelsDe('ajouter_piece_fichier')[0].args).toEqual({
      section: 'S',
      note: 'S/P.md',
      source: '/donnees/deposes/u1/procès verbal.pdf',
    });
    await laisserFiler();
    expect(vue.state.doc.textContent).toBe('procès verbal.pdf ');
  });
});
