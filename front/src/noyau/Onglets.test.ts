// The phone tab bar's "Plus" sheet with the keyboard.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';

vi.mock('../lib/pont', async () => (await import('../essais/pontFactice')).modulePont);

const { default: Onglets } = await import('./Onglets.svelte');

afterEach(() => cleanup());

describe('barre d’onglets', () => {
  it('plus_ouvre_une_feuille_que_tab_atteint_et_qu_echap_ferme_en_rendant_le_focus', async () => {
    const user = userEvent.setup();
    render(Onglets, { vue: 'aujourdhui', onchoix: () => {} });
    const plus = screen.getByRole('button', { name: 'Plus' });
    plus.focus();
    await user.keyboard('{Enter}');
    expect(screen.getByRole('group', { name: 'Moi' })).toBeTruthy();
    await user.tab();
    expect(document.activeElement?.textContent).toBe('Tâches');
    await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('group', { name: 'Moi' })).toBeNull();
    expect(document.activeElement).toBe(plus);
  });
});
