import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { default: GrilleSemaine } = await import('./GrilleSemaine.svelte');

const JOURS = ['2026-03-02', '2026-03-03', '2026-03-04'];
const occ = (id: string, debut: string, fin?: string, champs: Record<string, unknown> = {}) => ({
  id,
  nature: 'seance',
  identifiant: id,
  titre: `Séance — ${id}`,
  debut,
  fin,
  ...champs,
});

function monter(parJour: Map<string, any[]>, champs: Record<string, unknown> = {}) {
  const appels = { choisir: vi.fn(), deplacer: vi.fn(), heure: vi.fn(), menu: vi.fn(), creneau: vi.fn(), placer: vi.fn() };
  render(GrilleSemaine, {
    jours: JOURS,
    parJour,
    teinte: () => '#3340b8',
    deplacable: () => true,
    onchoisir: appels.choisir,
    ondeplacer: appels.deplacer,
    onheure: appels.heure,
    onmenu: appels.menu,
    onmenuCreneau: appels.creneau,
    onplacer: appels.placer,
    ...champs,
  });
  // Columns of 100 px side by side; blocks measured from their own style.
  const colonnes = [...document.querySelectorAll<HTMLElement>('.colonne')];
  colonnes.forEach((c, i) =>
    vi.spyOn(c, 'getBoundingClientRect').mockReturnValue({ left: 52 + 100 * i, right: 152 + 100 * i, top: 0, height: 1056, width: 100 } as DOMRect),
  );
  for (const b of document.querySelectorAll<HTMLElement>('.bloc'))
    vi.spyOn(b, 'getBoundingClientRect').mockReturnValue({ top: parseFloat(b.style.top), height: parseFloat(b.style.height) } as DOMRect);
  return appels;
}

const bloc = (titre: string) => screen.getByText(titre).closest('button') as HTMLElement;

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('grille de la semaine', () => {
  it('place les éléments qui se chevauchent côte à côte ; la rangée « journée » seulement quand il y en a', () => {
    monter(new Map([['2026-03-02', [occ('a', '2026-03-02T09:00', '2026-03-02T10:00'), occ('b', '2026-03-02T09:30', '2026-03-02T10:30'), occ('c', '2026-03-02T10:00', '2026-03-02T11:00')]]]));
    expect(['a', 'b', 'c'].map((t) => bloc(t).style.left)).toEqual(['calc(0% + 1px)', 'calc(50% + 1px)', 'calc(0% + 1px)']);
    expect(bloc('b').textContent).toContain('9 h 30');
    expect(screen.queryByText('journée')).toBeNull();
  });

  it('un glissé de 4 px choisit ; un glissé du bloc vers le jour suivant, accroché au quart d’heure, déplace', async () => {
    const appels = monter(new Map([['2026-03-02', [occ('a', '2026-03-02T09:00', '2026-03-02T10:00')]]]));
    const b = bloc('a');
    await fireEvent.pointerDown(b, { button: 0, clientX: 100, clientY: 9 * 44 + 20, pointerId: 1 });
    await fireEvent.pointerMove(b, { clientX: 100, clientY: 9 * 44 + 24, pointerId: 1 });
    await fireEvent.pointerUp(b, { clientX: 100, clientY: 9 * 44 + 24, pointerId: 1 });
    expect(appels.choisir).toHaveBeenCalledTimes(1);
    expect(appels.deplacer).not.toHaveBeenCalled();
    await fireEvent.pointerDown(b, { button: 0, clientX: 100, clientY: 9 * 44 + 20, pointerId: 1 });
    await fireEvent.pointerMove(b, { clientX: 200, clientY: 9 * 44 + 20 + 30, pointerId: 1 });
    expect(screen.getByText('09:45 – 10:45')).toBeTruthy();
    await fireEvent.pointerUp(b, { clientX: 200, clientY: 9 * 44 + 20 + 30, pointerId: 1 });
    expect(appels.deplacer).toHaveBeenCalledWith(expect.objectContaining({ id: 'a' }), '2026-03-03T09:45', '2026-03-03T10:45');
  });

  it('tirer le bord haut d’un 9:00–9:30 vers le bas s’arrête à 9:15 ; Échap abandonne', async () => {
    const appels = monter(new Map([['2026-03-02', [occ('a', '2026-03-02T09:00', '2026-03-02T09:30')]]]));
    const b = bloc('a');
    await fireEvent.pointerDown(b, { button: 0, clientX: 100, clientY: 9 * 44 + 2, pointerId: 1 });
    await fireEvent.pointerMove(b, { clientX: 100, clientY: 9 * 44 + 200, pointerId: 1 });
    await fireEvent.pointerUp(b, { clientX: 100, clientY: 9 * 44 + 200, pointerId: 1 });
    expect(appels.deplacer).toHaveBeenCalledWith(expect.objectContaining({ id: 'a' }), '2026-03-02T09:15', '2026-03-02T09:30');
    await fireEvent.pointerDown(b, { button: 0, clientX: 100, clientY: 9 * 44 + 10, pointerId: 1 });
    await fireEvent.pointerMove(b, { clientX: 100, clientY: 9 * 44 + 100, pointerId: 1 });
    await fireEvent.keyDown(window, { key: 'Escape' });
    await fireEvent.pointerUp(b, { clientX: 100, clientY: 9 * 44 + 100, pointerId: 1 });
    expect(appels.deplacer).toHaveBeenCalledTimes(1);
  });

  it('un clic sur un créneau vide donne son heure ; en placement, le quart d’heure ; un clic droit ouvre le menu du créneau', async () => {
    const appels = monter(new Map());
    const colonne = document.querySelectorAll<HTMLElement>('.colonne')[1];
    await fireEvent.click(colonne, { clientX: 200, clientY: 14.6 * 44 });
    expect(appels.heure).toHaveBeenCalledWith('2026-03-03', 14);
    await fireEvent.contextMenu(colonne, { clientX: 200, clientY: 23.5 * 44 });
    expect(appels.creneau).toHaveBeenCalledWith('2026-03-03', 23, 200, 23.5 * 44);
    cleanup();
    const autres = monter(new Map(), { placement: occ('p', '2026-03-02T09:00') });
    await fireEvent.click(document.querySelectorAll<HTMLElement>('.colonne')[2], { clientX: 300, clientY: 14.6 * 44 });
    expect(autres.placer).toHaveBeenCalledWith('2026-03-04', 14.5);
  });
});
