import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { pont } from '../essais/pontFactice';

vi.mock('../lib/pont', async () => (await import('../essais/pontFactice')).modulePont);

const { default: MenuContextuel } = await import('./MenuContextuel.svelte');
const { placerMenu, voisine } = await import('./menuContextuel');
const { appareil } = await import('./appareil.svelte');
const { navigation } = await import('./navigation.svelte');

const LARGEUR = 260;
const HAUTEUR = 120;

function ouvrir(x = 100, y = 100) {
  const fermer = vi.fn();
  const faits: string[] = [];
  const entree = (libelle: string, inactif = false) => ({ libelle, inactif, action: () => faits.push(libelle) });
  const rendu = render(MenuContextuel, {
    x,
    y,
    titre: 'Tâche',
    choix: [entree('Ouvrir'), entree('Déplacer', true), null, entree('Changer l’échéance'), entree('Supprimer', true)],
    onfermer: fermer,
  });
  return { fermer, faits, menu: screen.getByRole('menu'), rendu };
}

beforeEach(() => {
  pont.reinitialiser();
  appareil.etroit = false;
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
    width: LARGEUR,
    height: HAUTEUR,
  } as DOMRect);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('menu contextuel', () => {
  it.each([
    ['au pointeur quand il tient', [100, 100], [100, 100]],
    ['à 5 px du bord droit : son côté droit reste à 8 px', [1024 - 5, 50], [1024 - LARGEUR - 8, 50]],
    ['au coin en bas à droite', [1020, 760], [1024 - LARGEUR - 8, 768 - HAUTEUR - 8]],
  ])('se place %s', (_cas, [x, y], [gauche, haut]) => {
    expect(placerMenu(x, y, LARGEUR, HAUTEUR, 1024, 768)).toEqual({ gauche, haut });
    const { menu } = ouvrir(x, y);
    expect([menu.style.left, menu.style.top]).toEqual([`${gauche}px`, `${haut}px`]);
  });

  it('se mesure avec toute la largeur de la fenêtre, pas la place qui reste au pointeur', () => {
    // A fixed box shrinks to the room between its left side and the window's edge.
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const gauche = parseFloat(this.style.left) || 0;
      return { width: Math.max(230, Math.min(LARGEUR, window.innerWidth - gauche)), height: HAUTEUR } as DOMRect;
    });
    const { menu } = ouvrir(window.innerWidth - 5, 50);
    expect(menu.style.left).toBe(`${window.innerWidth - LARGEUR - 8}px`);
    expect(menu.style.visibility).toBe('');
  });

  it('donne le focus à la première entrée active, et les flèches sautent les inactives en bouclant', async () => {
    ouvrir();
    const actif = () => (document.activeElement as HTMLElement).textContent?.trim();
    expect(actif()).toBe('Ouvrir');
    await fireEvent.keyDown(window, { key: 'ArrowDown' });
    expect(actif()).toBe('Changer l’échéance');
    await fireEvent.keyDown(window, { key: 'ArrowDown' });
    expect(actif()).toBe('Ouvrir');
    await fireEvent.keyDown(window, { key: 'ArrowUp' });
    expect(actif()).toBe('Changer l’échéance');
    expect(voisine([], 0, 1)).toBeNull();
  });

  it('choisir ferme puis agit ; une entrée inactive ne fait rien', async () => {
    const { fermer, faits } = ouvrir();
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Déplacer' }));
    expect(faits).toEqual([]);
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Changer l’échéance' }));
    expect(fermer).toHaveBeenCalledTimes(1);
    expect(faits).toEqual(['Changer l’échéance']);
  });

  it.each<[string, () => unknown]>([
    ['Échap, sans aller plus loin', () => fireEvent.keyDown(window, { key: 'Escape' })],
    ['un clic sur le voile', () => fireEvent.click(document.querySelector('.voile-menu')!)],
    ['un clic droit sur le voile', () => fireEvent.contextMenu(document.querySelector('.voile-menu')!)],
    ['un redimensionnement', () => fireEvent(window, new Event('resize'))],
    ['le geste retour', () => navigation.retour()],
  ])('demande à fermer sur %s', async (_cas, geste) => {
    const ailleurs = vi.fn();
    window.addEventListener('keydown', ailleurs);
    const { fermer } = ouvrir();
    await geste();
    expect(fermer).toHaveBeenCalled();
    expect(ailleurs).not.toHaveBeenCalled();
    window.removeEventListener('keydown', ailleurs);
  });

  it('avec le drapeau téléphone, même dans une fenêtre de bureau de 760 px, monte en feuille sans position ni focus', () => {
    appareil.etroit = true;
    const { menu } = ouvrir(900, 20);
    expect(menu.classList.contains('feuille')).toBe(true);
    expect(menu.style.left).toBe('');
    expect(document.activeElement?.getAttribute('role')).not.toBe('menuitem');
    expect(document.querySelector('.voile-menu')!.classList.contains('sombre')).toBe(true);
  });

  it('parti, il rend le focus à ce qui l’avait avant lui', () => {
    const avant = document.createElement('button');
    document.body.append(avant);
    avant.focus();
    const { rendu } = ouvrir();
    expect(document.activeElement?.textContent?.trim()).toBe('Ouvrir');
    rendu.unmount();
    expect(document.activeElement).toBe(avant);
    avant.remove();
  });

  it('retire son pas de retour quand il part', () => {
    ouvrir();
    expect(navigation.retours).toHaveLength(1);
    cleanup();
    expect(navigation.retours).toHaveLength(0);
  });
});
