import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { compteConnecte, laisserFiler, lecture, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { default: ClocheNotifications } = await import('./ClocheNotifications.svelte');
const { appli } = await import('../../noyau/appli.svelte');
const { avis } = await import('../../noyau/avis.svelte');
const { navigation } = await import('../../noyau/navigation.svelte');
const { apresLePremierDessin } = await import('../../noyau/premierDessin');

const G = '9d2c1a44-7b5e-4f60-8a1b-2c3d4e5f6a7b';
const avisDe = (id: string, champs: Record<string, unknown> = {}) => ({
  id,
  genre: 'rappel',
  titre: `Avis ${id}`,
  corps: '',
  cree_le: '2026-03-02T15:05:00Z',
  lue_le: '',
  groupe: 'a_repondre',
  ...champs,
});

async function monter(notifications: unknown[], champs: Record<string, unknown> = {}) {
  pont.repondre('app_lire', lecture({ notifications, non_lues: notifications.length, ...champs }));
  pont.repondre('app_ecrire', null);
  pont.repondre('ouvrir_lien', null);
  render(ClocheNotifications);
  await laisserFiler();
}

const cloche = () => screen.getByRole('button', { name: /^Notifications/ });

// The count is read from the first frame on: that frame is drawn here once,
// so that every bell below reads it at once.
beforeAll(() => apresLePremierDessin());
beforeEach(async () => {
  pont.reinitialiser();
  pont.repondre('app_lire', lecture({ notifications: [] }));
  appli.compte = compteConnecte() as any;
  appli.message = null;
  avis.changementDeCompte();
  await laisserFiler();
  navigation.aller('aujourdhui');
});
afterEach(() => cleanup());

describe('cloche des notifications', () => {
  it.each<[string, unknown[], Record<string, unknown>, string, string]>([
    ['au-delà de 999', Array.from({ length: 1200 }, (_, i) => avisDe(`n${i}`)), { a_traiter: 1200 }, '999+', '1200 à traiter'],
    ['sans a_traiter, une non lue', [avisDe('n1')], {}, '1', '1 notification non lue'],
    ['sans a_traiter, deux non lues', [avisDe('n1'), avisDe('n2')], {}, '2', '2 notifications non lues'],
  ])('pastille %s', async (_cas, liste, champs, texte, titre) => {
    await monter(liste, champs);
    const pastille = cloche().querySelector('.pastille')!;
    expect([pastille.textContent, pastille.getAttribute('title'), cloche().getAttribute('aria-label')]).toEqual([
      texte,
      titre,
      `Notifications · ${titre}`,
    ]);
  });

  it('suivre un avis ferme le panneau, le marque lu et va à son grief ; un avis sans vue ni lien ne fait que se marquer', async () => {
    await monter([avisDe('g', { cible: { sorte: 'grief', id: G }, corps: '<b>texte</b>' }), avisDe('x', { groupe: 'info', lien: 'https://ailleurs.ca/x' })]);
    await fireEvent.click(cloche());
    expect(screen.getByText('<b>texte</b>')).toBeTruthy();
    expect(screen.getByText('À répondre')).toBeTruthy();
    expect(screen.getByText('Pour information')).toBeTruthy();
    await fireEvent.click(screen.getByText('Avis g'));
    await laisserFiler();
    expect([navigation.vue, navigation.cible]).toEqual(['griefs', G]);
    expect(screen.queryByRole('region', { name: 'Notifications' })).toBeNull();
    expect(pont.appelsDe('app_ecrire').map((a) => a.args.corps)).toEqual([{ ids: ['g'] }]);
    // A link on another domain opens in the system browser; no view changes.
    await fireEvent.click(cloche());
    await fireEvent.click(screen.getByText('Avis x'));
    await laisserFiler();
    expect(navigation.vue).toBe('griefs');
    expect(pont.appelsDe('ouvrir_lien').map((a) => a.args.url)).toEqual(['https://ailleurs.ca/x']);
  });

  it('« Tout marquer comme lu » ; un échec va au bandeau ; un changement de vue ferme le panneau', async () => {
    await monter([avisDe('a'), avisDe('b')]);
    await fireEvent.click(cloche());
    pont.echouer('app_ecrire', { genre: 'serveur', message: 'Refusé par le serveur.' });
    await fireEvent.click(screen.getByRole('button', { name: 'Tout marquer comme lu' }));
    await laisserFiler();
    expect(appli.message).toBe('Refusé par le serveur.');
    pont.repondre('app_ecrire', null);
    await fireEvent.click(screen.getByRole('button', { name: 'Tout marquer comme lu' }));
    await laisserFiler();
    expect(screen.queryByRole('button', { name: 'Tout marquer comme lu' })).toBeNull();
    expect(screen.getAllByText(/· lue$/)).toHaveLength(2);
    navigation.aller('agenda');
    await laisserFiler();
    expect(screen.queryByRole('region', { name: 'Notifications' })).toBeNull();
  });

  it('Échap depuis le panneau rend le focus à la cloche', async () => {
    await monter([avisDe('n1')]);
    await fireEvent.click(cloche());
    const tout = screen.getByRole('button', { name: 'Tout marquer comme lu' });
    tout.focus();
    await fireEvent.keyDown(tout, { key: 'Escape' });
    expect(screen.queryByRole('region', { name: 'Notifications' })).toBeNull();
    expect(document.activeElement).toBe(cloche());
  });

  it('Échap et le geste retour ferment le panneau ; sans avis il dit « Aucune notification » ; AUTH_SCOPE retire la cloche', async () => {
    await monter([]);
    await fireEvent.click(cloche());
    expect(screen.getByText('Aucune notification')).toBeTruthy();
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('region', { name: 'Notifications' })).toBeNull();
    await fireEvent.click(cloche());
    navigation.retour();
    await laisserFiler();
    expect(screen.queryByRole('region', { name: 'Notifications' })).toBeNull();
    pont.echouer('app_lire', { genre: 'serveur', code: 'AUTH_SCOPE', message: 'Non permis. (AUTH_SCOPE, 403)' });
    await avis.charger();
    await laisserFiler();
    expect(screen.queryByRole('button', { name: /^Notifications/ })).toBeNull();
  });
});
