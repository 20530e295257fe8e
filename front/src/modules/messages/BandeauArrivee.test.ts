import { beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { flushSync } from 'svelte';
import { pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { veilleAlertes } = await import('../../noyau/alertes.svelte');
const { navigation } = await import('../../noyau/navigation.svelte');
const { default: BandeauArrivee } = await import('./BandeauArrivee.svelte');

const arrivee = (champs: Record<string, unknown> = {}) => ({
  token: 'r1',
  de: 'Ben',
  salle: 'Bureau',
  groupe: true,
  texte: '<img src=x onerror=alert(1)> on se voit ?',
  ...champs,
});

beforeEach(() => {
  pont.reinitialiser();
  veilleAlertes.fermerArrivee();
  navigation.aller('aujourdhui');
});

describe("bandeau d'arrivée d'un message", () => {
  it.each([
    ['un message de groupe nomme la salle', arrivee(), 'Ben · Bureau'],
    ['un tête-à-tête ne la nomme pas', arrivee({ groupe: false, salle: 'Ben' }), 'Ben'],
    ['une salle du nom de la personne ne se répète pas', arrivee({ salle: 'Ben' }), 'Ben'],
  ])('%s', (_nom, contenu, entete) => {
    render(BandeauArrivee);
    veilleAlertes.annoncer(contenu);
    flushSync();
    const bandeau = screen.getByRole('status');
    expect(bandeau.querySelector('p')!.textContent!.replace(/\s+/g, ' ').trim()).toBe(
      `${entete} <img src=x onerror=alert(1)> on se voit ?`,
    );
    expect(bandeau.querySelector('img')).toBeNull();
    expect(screen.getByText('Ben').tagName).toBe('STRONG');
  });

  it('ouvrir_va_a_la_salle_et_fermer_ferme', async () => {
    render(BandeauArrivee);
    veilleAlertes.annoncer(arrivee());
    flushSync();
    await userEvent.click(screen.getByRole('button', { name: 'Ouvrir' }));
    expect(screen.queryByRole('status')).toBeNull();
    expect([navigation.vue, navigation.cible]).toEqual(['messages', 'ouvrir:r1']);
    veilleAlertes.annoncer(arrivee({ texte: 'un' }));
    veilleAlertes.annoncer(arrivee({ texte: 'deux' }));
    flushSync();
    expect(screen.getAllByRole('status')).toHaveLength(1);
    expect(screen.getByRole('status').textContent).toContain('deux');
    await userEvent.click(screen.getByRole('button', { name: 'Fermer' }));
    expect(screen.queryByRole('status')).toBeNull();
    expect(navigation.cible).toBe('ouvrir:r1');
  });
});
