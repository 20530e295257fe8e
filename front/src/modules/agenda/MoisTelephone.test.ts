import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { default: MoisTelephone } = await import('./MoisTelephone.svelte');

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function monter(mois: string, parJour = new Map<string, any[]>()) {
  const appels = { choisir: vi.fn(), mois: vi.fn(), menu: vi.fn() };
  render(MoisTelephone, { mois, parJour, choisi: mois, teinte: () => '#123', onchoisir: appels.choisir, onmois: appels.mois, onmenu: appels.menu });
  return appels;
}

describe('mois du téléphone', () => {
  it.each([
    ['2027-02-01', 35],
    ['2026-03-01', 42],
  ])('%s montre %i cases', (mois, n) => {
    monter(mois);
    expect(screen.getAllByRole('gridcell')).toHaveLength(n);
  });

  it('trois points puis « + », et l’étiquette du jour compte ses rendez-vous', () => {
    const items = Array.from({ length: 4 }, (_, i) => ({ id: `o${i}`, nature: 'seance', debut: '2026-03-04T09:00' }));
    monter('2026-03-01', new Map([['2026-03-04', items]]));
    const cellule = screen.getByRole('gridcell', { name: 'mer. 4 mars 2026, 4 rendez-vous' });
    expect([cellule.querySelectorAll('.point').length, cellule.querySelector('.plus')?.textContent]).toEqual([3, '+']);
  });

  it.each<[number, number, string, unknown]>([
    [-70, 20, 'mois', 1],
    [70, 20, 'mois', -1],
    [-70, 50, 'choisir', '2026-03-04'],
  ])('un glissé de %i px et %i px vertical : %s', async (dx, dy, quoi, valeur) => {
    const appels = monter('2026-03-01');
    const cellule = screen.getByRole('gridcell', { name: 'mer. 4 mars 2026' });
    await fireEvent.pointerDown(cellule, { clientX: 100, clientY: 100 });
    await fireEvent.pointerUp(cellule, { clientX: 100 + dx, clientY: 100 + dy });
    expect((appels as any)[quoi]).toHaveBeenCalledWith(valeur);
  });

  it('au clavier, Entrée choisit le jour et les flèches vont au jour voisin ou à la semaine d’à côté', async () => {
    const appels = monter('2026-03-01');
    const cellule = screen.getByRole('gridcell', { name: 'mer. 4 mars 2026' });
    // Enter and Space on a button give a click with no pointer behind it (detail 0).
    await fireEvent.click(cellule, { detail: 0 });
    expect(appels.choisir).toHaveBeenCalledWith('2026-03-04');
    // A pointer's click is the pointer's own gesture, already handled at its release.
    await fireEvent.click(cellule, { detail: 1 });
    expect(appels.choisir).toHaveBeenCalledTimes(1);
    cellule.focus();
    const nom = () => document.activeElement?.getAttribute('aria-label');
    for (const [touche, attendu] of [
      ['ArrowRight', 'jeu. 5 mars 2026'],
      ['ArrowDown', 'jeu. 12 mars 2026'],
      ['ArrowLeft', 'mer. 11 mars 2026'],
      ['ArrowUp', 'mer. 4 mars 2026'],
    ]) {
      await fireEvent.keyDown(document.activeElement!, { key: touche });
      expect(nom()).toBe(attendu);
    }
  });

  it('un appui de 500 ms ouvre le menu du jour, sans le choisir', async () => {
    vi.useFakeTimers();
    const appels = monter('2026-03-01');
    const cellule = screen.getByRole('gridcell', { name: 'mer. 4 mars 2026' });
    await fireEvent.pointerDown(cellule, { clientX: 100, clientY: 100 });
    vi.advanceTimersByTime(500);
    await fireEvent.pointerUp(cellule, { clientX: 100, clientY: 100 });
    expect(appels.menu).toHaveBeenCalledWith('2026-03-04', 100, 100);
    expect(appels.choisir).not.toHaveBeenCalled();
  });
});
