// The window frame of Linux desktops against the stand-in bridge: each
// resize edge starts the window's resize on its own side.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { laisserFiler, pont } from '../essais/pontFactice';

vi.mock('./pont', async () => (await import('../essais/pontFactice')).modulePont);

const { default: CadreFenetre } = await import('./CadreFenetre.svelte');

afterEach(() => cleanup());

const COTES = ['North', 'South', 'West', 'East', 'NorthWest', 'NorthEast', 'SouthWest', 'SouthEast'];

describe('cadre de la fenêtre', () => {
  it('chaque bord redimensionne de son côté, au seul bouton principal ; aucun bord une fois agrandie', async () => {
    pont.reinitialiser();
    pont.repondre('plugin:window|is_maximized', false);
    pont.repondre('plugin:window|start_resize_dragging', null);
    const { container } = render(CadreFenetre);
    await laisserFiler();
    const bords = [...container.querySelectorAll<HTMLElement>('.bord')];
    expect(bords.map((b) => b.classList[1])).toEqual(COTES);
    for (const b of bords) {
      await fireEvent.mouseDown(b, { button: 2 });
      await fireEvent.mouseDown(b, { button: 0 });
    }
    expect(pont.appelsDe('plugin:window|start_resize_dragging').map((a) => a.args.value)).toEqual(COTES);

    pont.repondre('plugin:window|is_maximized', true);
    pont.repondre('plugin:window|toggle_maximize', null);
    await fireEvent.click(container.querySelector('button[title="Agrandir"]')!);
    await laisserFiler();
    expect(container.querySelector('.bord')).toBeNull();
    expect(container.querySelector('button[title="Restaurer"]')).not.toBeNull();
  });
});
