import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { laisserFiler, lecture, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { default: AbonnementAgenda } = await import('./AbonnementAgenda.svelte');
const { lireFlux, sansFlux } = await import('./flux');

const URL_FLUX = 'https://quorvane.ca/flux/secret-123.ics';
const copies: string[] = [];
Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (t: string) => void copies.push(t) } });

async function ouvrir(liberationsVisibles = true) {
  render(AbonnementAgenda, { liberationsVisibles });
  await fireEvent.click(screen.getByRole('button', { name: "S'abonner dans un autre agenda (Outlook, téléphone)" }));
  await laisserFiler();
}

beforeEach(() => {
  pont.reinitialiser();
  copies.length = 0;
});
afterEach(() => cleanup());

describe('lien d’abonnement', () => {
  it.each<[unknown, string | null]>([
    [{ flux: { url: URL_FLUX } }, URL_FLUX],
    [{ url: URL_FLUX }, URL_FLUX],
    [{ url: '' }, null],
    ['texte', null],
  ])('réponse %j', (reponse, url) => {
    expect(lireFlux(reponse)?.url ?? null).toBe(url);
  });

  it.each<[unknown, boolean]>([
    [{ genre: 'serveur', code: 'NOT_FOUND', message: 'Introuvable.' }, true],
    [{ genre: 'serveur', code: null, message: 'Introuvable. (, 404)' }, true],
    [{ genre: 'serveur', code: 'INTERNE', message: 'Erreur du serveur. (INTERNE, 500)' }, false],
    [{ genre: 'hors_ligne', message: 'x' }, false],
  ])('échec %j : pas de flux ? %s', (e, attendu) => {
    expect(sansFlux(e)).toBe(attendu);
  });

  it('lu sans copie gardée ; copier, puis révoquer ; ajouter les libérations', async () => {
    pont.repondre('app_lire', lecture({ flux: { url: URL_FLUX, couches: ['seance'] } }));
    await ouvrir();
    expect(pont.appelsDe('app_lire')[0].args).toEqual({ chemin: 'agenda/flux', garder: false });
    expect(pont.appelsDe('app_relire')).toHaveLength(0);
    expect((screen.getByRole('textbox', { name: "Lien de l'agenda" }) as HTMLInputElement).value).toBe(URL_FLUX);
    await fireEvent.click(screen.getByRole('button', { name: 'Copier le lien' }));
    await laisserFiler();
    expect([copies, screen.getByRole('button', { name: 'Copié' }) !== null]).toEqual([[URL_FLUX], true]);
    pont.repondre('app_ecrire', ({ methode }: { methode: string }) => (methode === 'POST' ? { url: URL_FLUX, couches: ['seance', 'liberation'] } : {}));
    await fireEvent.click(screen.getByRole('button', { name: 'Ajouter mes libérations au flux' }));
    await laisserFiler();
    expect(screen.queryByText('Ce lien ne montre pas vos libérations.')).toBeNull();
    const revoquer = screen.getByRole('button', { name: 'Révoquer le lien' });
    await fireEvent.click(revoquer);
    await fireEvent.click(revoquer);
    await laisserFiler();
    expect(pont.appelsDe('app_ecrire').map((a) => a.args.methode)).toEqual(['POST', 'DELETE']);
    expect(screen.getByRole('button', { name: 'Créer le lien' })).toBeTruthy();
    expect(document.body.textContent).not.toContain(URL_FLUX);
  });

  it('une panne du serveur ne passe pas pour « pas de flux » : son texte, sans « Créer le lien »', async () => {
    pont.echouer('app_lire', { genre: 'serveur', code: 'INTERNE', message: 'Le serveur est indisponible. (INTERNE, 503)' });
    await ouvrir();
    expect(screen.getByRole('alert').textContent).toBe('Le serveur est indisponible.');
    expect(screen.queryByRole('button', { name: 'Créer le lien' })).toBeNull();
    cleanup();
    pont.echouer('app_lire', { genre: 'serveur', code: 'NOT_FOUND', message: 'Aucun flux. (NOT_FOUND, 404)' });
    await ouvrir();
    expect(screen.getByRole('button', { name: 'Créer le lien' })).toBeTruthy();
  });
});
