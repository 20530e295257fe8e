// The "+" creation menu with the keyboard.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';

vi.mock('../lib/pont', async () => (await import('../essais/pontFactice')).modulePont);

const { default: Nouveau } = await import('./Nouveau.svelte');

afterEach(() => cleanup());

describe('menu « Nouveau »', () => {
  it('ouvert_au_clavier_le_focus_va_a_la_premiere_entree_et_les_fleches_le_deplacent', async () => {
    const user = userEvent.setup();
    render(Nouveau, { onenregistrer: () => {} });
    const bouton = screen.getByRole('button', { name: 'Nouveau' });
    bouton.focus();
    await user.keyboard('{Enter}');
    expect(document.activeElement).toBe(screen.getByRole('menuitem', { name: 'Enregistrer une rencontre' }));
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(screen.getByRole('menuitem', { name: 'Nouveau message' }));
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(screen.getByRole('menuitem', { name: 'Enregistrer une rencontre' }));
    await user.keyboard('{ArrowUp}');
    expect(document.activeElement).toBe(screen.getByRole('menuitem', { name: 'Nouveau message' }));
    await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(bouton);
  });
});
