import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { EditorView as VueSource } from '@codemirror/view';
import type { Node as NoeudPM } from 'prosemirror-model';
import { laisserFiler, pont } from '../../essais/pontFactice';
import { CORPUS } from '../../../essais/corpusPages.mjs';
import { analyser_page, texte_de_page } from './modelePage';
import { BLOCS_PAR_TRANCHE, PREMIERS_BLOCS } from './suitePage';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { default: EditeurPage } = await import('./EditeurPage.svelte');
const { default: EditeurSource } = await import('./EditeurSource.svelte');
const { default: IconeEditeur } = await import('./IconeEditeur.svelte');

beforeEach(() => pont.reinitialiser());
afterEach(() => cleanup());

function ouvrir(texte: string, note = 'S/P.md') {
  const rappels = { onchange: vi.fn(), onenregistrer: vi.fn(), onerreur: vi.fn() };
  const rendu = render(EditeurPage, { texte, racine: '/r', note, section: 'S', ...rappels });
  const zone = rendu.container.querySelector('.page-wysiwyg') as HTMLElement;
  return { ...rappels, zone };
}

/** The text of the last change reported (the editors report a reader of it). */
const lu = (rappel: { mock: { lastCall?: unknown[] } }) => (rappel.mock.lastCall![0] as () => string)();

const touche = (zone: HTMLElement, key: string, mods: KeyboardEventInit = {}) =>
  fireEvent.keyDown(zone, { key, ...mods });

describe('éditeur riche', () => {
  it('la barre « Mise en forme » a ses boutons ; un changement rapporte le texte entier, blocs intacts gardés', async () => {
    const { onchange, onenregistrer, zone } = ouvrir('Titre\n=====\n\n* un\n* deux\n');
    expect(screen.getByRole('toolbar', { name: 'Mise en forme' })).toBeTruthy();
    for (const titre of ['Gras (Ctrl+B)', 'Code (Ctrl+`)', 'Liste de tâches (Ctrl+Maj+9)', 'Joindre une image ou un fichier', 'Rétablir (Ctrl+Maj+Z)'])
      expect(screen.getByTitle(titre)).toBeTruthy();
    expect(zone.getAttribute('spellcheck')).toBe('true');
    expect(zone.getAttribute('lang')).toBe('fr-CA');
    expect(onchange).not.toHaveBeenCalled();
    await touche(zone, '2', { ctrlKey: true, altKey: true });
    expect(lu(onchange)).toBe('## Titre\n\n* un\n* deux\n');
    await fireEvent.click(screen.getByTitle('Citation'));
    expect(lu(onchange)).toBe('> ## Titre\n\n* un\n* deux\n');
    await touche(zone, 's', { ctrlKey: true });
    expect(onenregistrer).toHaveBeenCalledTimes(1);
  });

  it('le tableau : sa barre paraît, le bouton est désactivé dedans', async () => {
    const { onchange } = ouvrir('');
    await fireEvent.click(screen.getByTitle('Tableau'));
    expect(screen.getByRole('toolbar', { name: 'Tableau' })).toBeTruthy();
    expect((screen.getByTitle('Tableau') as HTMLButtonElement).disabled).toBe(true);
    expect(lu(onchange)).toMatch(/^\|  \|  \|  \|\n\| --- \| --- \| --- \|/);
    await fireEvent.click(screen.getByTitle('Supprimer le tableau'));
    expect(screen.queryByRole('toolbar', { name: 'Tableau' })).toBeNull();
  });

  it('la barre de lien : remplie, appliquée, fermée par Échap', async () => {
    const { onchange } = ouvrir('');
    await fireEvent.click(screen.getByTitle('Lien (Ctrl+K)'));
    const champ = (await screen.findByPlaceholderText('https://…  (vide : retirer le lien)', { normalizer: (t) => t })) as HTMLInputElement;
    await laisserFiler();
    expect(document.activeElement).toBe(champ);
    await fireEvent.input(champ, { target: { value: ' https://a.ca ' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Appliquer' }));
    expect(lu(onchange)).toBe('<https://a.ca>');
    await fireEvent.click(screen.getByTitle('Lien (Ctrl+K)'));
    await fireEvent.keyDown(await screen.findByPlaceholderText(/vide : retirer le lien/), { key: 'Escape' });
    expect(screen.queryByRole('group', { name: 'Lien' })).toBeNull();
  });

  it('un clic ne suit pas un lien ; Ctrl+clic ouvre la page voisine ou l’adresse web', async () => {
    pont.repondre('ouvrir_document', null);
    pont.repondre('ouvrir_lien', null);
    const { zone, onerreur } = ouvrir('[annexe](../Annexe.md) https://syndicat.exemple.ca/a. [x](..%2F..%2Fz)', 'S/P/Sous.md');
    const lien = zone.querySelector('a[href="../Annexe.md"]') as HTMLElement;
    await fireEvent.click(lien);
    expect(pont.noms()).toEqual([]);
    await fireEvent.click(lien, { ctrlKey: true });
    await laisserFiler();
    expect(pont.appelsDe('ouvrir_document')[0].args).toEqual({ chemin: 'S/Annexe.md' });
    // Bare addresses are decorated once the editor's first frame is drawn.
    const nue = await vi.waitFor(
      () => {
        const trouve = zone.querySelector<HTMLElement>('.lien-nu');
        if (!trouve) throw new Error('adresse nue pas encore décorée');
        return trouve;
      },
      { timeout: 2000 },
    );
    expect([nue.textContent, nue.title]).toEqual(['https://syndicat.exemple.ca/a', 'Ctrl+clic : ouvrir']);
    await fireEvent.click(nue, { ctrlKey: true });
    await laisserFiler();
    expect(pont.appelsDe('ouvrir_lien')[0].args).toEqual({ url: 'https://syndicat.exemple.ca/a' });
    await fireEvent.click(zone.querySelector('a[href="..%2F..%2Fz"]') as HTMLElement, { ctrlKey: true });
    await laisserFiler();
    expect(pont.appelsDe('ouvrir_document')).toHaveLength(1);
    expect(onerreur).toHaveBeenCalledWith('chemin refusé : ..%2F..%2Fz');
  });

  it('images locales par l’adresse des fichiers, tâches avec leur case, invitation sur une page vide', () => {
    const { zone } = ouvrir('![logo](i/a%20b.png)\n\n- [x] fait');
    const img = zone.querySelector('img[data-src]')!;
    expect([img.getAttribute('src'), img.getAttribute('data-src')]).toEqual(['/fichier/r/S/i/a b.png', 'i/a%20b.png']);
    const li = zone.querySelector('li.tache')!;
    expect([li.getAttribute('data-checked'), (li.querySelector('input') as HTMLInputElement).checked]).toEqual(['true', true]);
    cleanup();
    const vide = ouvrir('').zone;
    expect(vide.querySelector('.vide')?.getAttribute('data-invite')).toBe('Écrivez…');
  });
});

describe('page longue', () => {
  // The notebook's pages one after the other, behind a first paragraph, until
  // the page holds more than two chunks beyond the blocks drawn first.
  const texteLong = (() => {
    let texte = 'Procès-verbal du 3 mars';
    while (analyser_page(texte).doc.childCount < PREMIERS_BLOCS + 2.5 * BLOCS_PAR_TRANCHE)
      texte += '\n\n' + Object.values(CORPUS).join('\n\n');
    return texte + '\n\nFin de la page.\n';
  })();
  const total = analyser_page(texteLong).doc.childCount;
  // The document the view shows.
  const docDe = (zone: HTMLElement) => (zone as unknown as { pmViewDesc: { node: NoeudPM } }).pmViewDesc.node;
  const attendreUnPeu = () => vi.advanceTimersByTimeAsync(1000);
  // The watcher of the last block drawn, driven by the test: jsdom lays
  // nothing out, so the test says when the reader scrolled near the end.
  const observateurs = new Set<FauxObservateur>();
  class FauxObservateur {
    cibles = new Set<Element>();
    constructor(public rappel: (entrees: { target: Element; isIntersecting: boolean }[]) => void) {
      observateurs.add(this);
    }
    observe(e: Element) {
      this.cibles.add(e);
    }
    unobserve(e: Element) {
      this.cibles.delete(e);
    }
    disconnect() {
      this.cibles.clear();
      observateurs.delete(this);
    }
  }
  const defiler = (fois = 1) => {
    for (let i = 0; i < fois; i++)
      for (const o of [...observateurs]) if (o.cibles.size) o.rappel([...o.cibles].map((target) => ({ target, isIntersecting: true })));
  };
  const defilerJusquALaFin = () => defiler(total);

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    vi.stubGlobal('IntersectionObserver', FauxObservateur);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    observateurs.clear();
  });

  it('s’ouvre sur ses premiers blocs ; le reste vient en défilant, sans changement rapporté, et s’écrit octet pour octet', async () => {
    const { zone, onchange } = ouvrir(texteLong);
    expect(zone.childElementCount).toBe(PREMIERS_BLOCS);
    // Nothing more is drawn while nobody looks further down.
    await attendreUnPeu();
    expect(zone.childElementCount).toBe(PREMIERS_BLOCS);
    defiler();
    expect(zone.childElementCount).toBe(PREMIERS_BLOCS + BLOCS_PAR_TRANCHE);
    defilerJusquALaFin();
    expect(zone.childElementCount).toBe(total);
    expect(onchange).not.toHaveBeenCalled();
    expect(texte_de_page(analyser_page(texteLong), docDe(zone))).toBe(texteLong);
  });

  it('une frappe dans le premier bloc avant la fin est gardée avec le reste ; l’annulation après ne retire pas le reste', async () => {
    const { zone, onchange } = ouvrir(texteLong);
    await touche(zone, '2', { ctrlKey: true, altKey: true });
    const attendu = `## ${texteLong}`;
    expect(lu(onchange)).toBe(attendu);
    defilerJusquALaFin();
    expect(onchange).toHaveBeenCalledTimes(1);
    expect(texte_de_page(analyser_page(texteLong), docDe(zone))).toBe(attendu);
    await touche(zone, 'z', { ctrlKey: true });
    expect(lu(onchange)).toBe(texteLong);
    expect(zone.childElementCount).toBe(total);
  });

  it.each<[string, (zone: HTMLElement) => Promise<unknown>]>([
    ['Ctrl+A', (zone) => touche(zone, 'a', { ctrlKey: true })],
    ['un collage', (zone) => fireEvent.paste(zone)],
  ])('%s complète la page sur-le-champ', async (_nom, agir) => {
    const { zone } = ouvrir(texteLong);
    await agir(zone);
    expect(zone.childElementCount).toBe(total);
  });

  // The cursor at the start of the last block drawn.
  const auDernierBloc = async (zone: HTMLElement) => {
    const dernier = zone.children[PREMIERS_BLOCS - 1];
    const texte = document.createTreeWalker(dernier, NodeFilter.SHOW_TEXT).nextNode()!;
    zone.focus();
    document.getSelection()!.collapse(texte, 0);
    await fireEvent(document, new Event('selectionchange'));
  };

  it.each([
    ['Suppr', 'Delete', PREMIERS_BLOCS + BLOCS_PAR_TRANCHE],
    ['Flèche bas', 'ArrowDown', PREMIERS_BLOCS + BLOCS_PAR_TRANCHE],
    ['une lettre', 'x', PREMIERS_BLOCS],
  ])('%s dans le dernier bloc dessiné : la suite seule vient si la touche peut aller au-delà', async (_nom, cle, attendu) => {
    const { zone } = ouvrir(texteLong);
    await auDernierBloc(zone);
    await touche(zone, cle);
    expect(zone.childElementCount).toBe(attendu);
  });

  it('Ctrl+Fin avant la fin complète la page et va à sa vraie fin', async () => {
    const { zone, onchange } = ouvrir(texteLong);
    await touche(zone, 'End', { ctrlKey: true });
    expect(zone.childElementCount).toBe(total);
    await touche(zone, '2', { ctrlKey: true, altKey: true });
    expect(lu(onchange)).toBe(texteLong.replace(/Fin de la page\.\n$/, '## Fin de la page.\n'));
  });

  it('ouvrir une autre page avant la fin n’y ajoute rien de la première', async () => {
    ouvrir(texteLong);
    cleanup();
    const { zone, onchange } = ouvrir('Autre page\n\n- un point\n');
    defilerJusquALaFin();
    await attendreUnPeu();
    expect(zone.childElementCount).toBe(2);
    expect(texte_de_page(analyser_page('Autre page\n\n- un point\n'), docDe(zone))).toBe('Autre page\n\n- un point\n');
    expect(onchange).not.toHaveBeenCalled();
  });
});

describe('éditeur source', () => {
  it('rapporte le texte entier, enregistre sur Ctrl+S, prend le texte d’une autre page sans le rapporter', async () => {
    const rappels = { onchange: vi.fn(), onenregistrer: vi.fn() };
    const rendu = render(EditeurSource, { cle: 'S/A.md', texte: '# A', ...rappels });
    const contenu = rendu.container.querySelector('.cm-content') as HTMLElement;
    expect(contenu.textContent).toBe('# A');
    const vue = VueSource.findFromDOM(rendu.container.querySelector('.cm-editor') as HTMLElement)!;
    vue.dispatch({ changes: { from: 3, insert: '\n\nsuite' } });
    expect(lu(rappels.onchange)).toBe('# A\n\nsuite');
    const evenement = new KeyboardEvent('keydown', { key: 's', ctrlKey: true, cancelable: true, bubbles: true });
    contenu.dispatchEvent(evenement);
    expect(rappels.onenregistrer).toHaveBeenCalledTimes(1);
    expect(evenement.defaultPrevented).toBe(true);
    await rendu.rerender({ cle: 'S/B.md', texte: 'B' });
    expect(vue.state.doc.toString()).toBe('B');
    expect(rappels.onchange).toHaveBeenCalledTimes(1);
  });
});

describe('icônes', () => {
  it('un nom connu dessine une icône de 18 pixels, un inconnu rien', () => {
    const { container } = render(IconeEditeur, { nom: 'trombone' });
    expect(container.querySelector('svg')?.getAttribute('width')).toBe('18');
    cleanup();
    expect(render(IconeEditeur, { nom: 'inconnu' }).container.querySelector('svg')).toBeNull();
  });
});
