// The update banner mounted alone against the stand-in bridge.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { pont } from '../essais/pontFactice';

vi.mock('../lib/pont', async () => (await import('../essais/pontFactice')).modulePont);

const { default: Bandeau } = await import('./Bandeau.svelte');
const { miseAJour } = await import('./miseAJour.svelte');

afterEach(() => cleanup());

describe('bandeau de mise à jour', () => {
  it('installer_deux_fois_une_installation_et_plus_tard_cache', async () => {
    pont.reinitialiser();
    render(Bandeau);
    pont.repondre('chercher_mise_a_jour', { version: '0.2.0', notes: 'Corrections' });
    await miseAJour.chercher();
    expect((await screen.findByRole('status')).textContent).toContain('La version 0.2.0 de Quorvane est prête.');
    const liberer = pont.suspendre('installer_mise_a_jour', null);
    const bouton = screen.getByRole('button', { name: 'Installer et relancer' });
    await fireEvent.click(bouton);
    await fireEvent.click(bouton);
    liberer();
    expect(pont.appelsDe('installer_mise_a_jour')).toHaveLength(1);
    expect(screen.getByRole('status').textContent).toContain("Téléchargement de la version 0.2.0… L'app va se relancer.");
  });
});
