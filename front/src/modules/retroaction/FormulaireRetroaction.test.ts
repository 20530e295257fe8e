import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { compteConnecte, laisserFiler, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { default: FormulaireRetroaction } = await import('./FormulaireRetroaction.svelte');
const { plateformeDe } = await import('./contexte');
const { appli } = await import('../../noyau/appli.svelte');
const { appareil } = await import('../../noyau/appareil.svelte');
const { navigation } = await import('../../noyau/navigation.svelte');
const { noterErreur, viderJournal } = await import('../../noyau/erreurs');

const copies: string[] = [];
Object.defineProperty(navigator, 'clipboard', {
  configurable: true,
  value: { writeText: async (t: string) => void copies.push(t) },
});

async function ouvrir() {
  const fermer = vi.fn();
  render(FormulaireRetroaction, { onfermer: fermer });
  await laisserFiler();
  return fermer;
}

const zone = () => screen.getByRole('textbox', { name: 'Votre message' });
const envoyer = () => screen.getByRole('button', { name: 'Envoyer' }) as HTMLButtonElement;

beforeEach(() => {
  pont.reinitialiser();
  pont.repondre('plugin:app|version', '0.4.2');
  appli.compte = compteConnecte() as any;
  appli.message = null;
  copies.length = 0;
  viderJournal();
  appareil.etroit = false;
  navigation.aller('agenda');
});
afterEach(() => cleanup());

describe('formulaire de rétroaction', () => {
  it.each([
    [true, 'Mozilla/5.0 (Linux; Android 14)', 'android'],
    [false, 'Mozilla/5.0 (X11; Linux x86_64)', 'linux'],
    [false, 'Mozilla/5.0 (Windows NT 10.0)', 'windows'],
    [false, 'Mozilla/5.0 (Macintosh; Intel Mac OS X)', 'macos'],
  ])('plateforme (mobile %s, %s) : %s', (mobile, agent, attendue) => {
    expect(plateformeDe(mobile, agent)).toBe(attendue);
  });

  it('envoie une fois par double clic, avec le contexte d’une fenêtre de bureau de 760 px sous Linux', async () => {
    appareil.etroit = true;
    noterErreur('Premier échec');
    const fermer = await ouvrir();
    expect(document.activeElement).toBe(zone());
    expect(screen.getByText('App 0.4.2 · linux · écran « agenda »')).toBeTruthy();
    expect(screen.getByText('1 erreur(s) récente(s) :')).toBeTruthy();
    await fireEvent.input(zone(), { target: { value: '   ' } });
    expect(envoyer().disabled).toBe(true);
    await fireEvent.click(screen.getByRole('button', { name: 'Une idée' }));
    await fireEvent.input(zone(), { target: { value: '  Le bouton ne répond pas  ' } });
    const liberer = pont.suspendre('app_ecrire', null);
    await fireEvent.click(envoyer());
    await fireEvent.click(envoyer());
    expect((screen.getByRole('button', { name: 'Annuler' }) as HTMLButtonElement).disabled).toBe(true);
    liberer();
    await laisserFiler();
    const appels = pont.appelsDe('app_ecrire');
    expect(appels).toHaveLength(1);
    expect(appels[0].args).toMatchObject({ methode: 'POST', chemin: 'retroaction' });
    expect(appels[0].args.corps).toEqual({
      texte: 'Le bouton ne répond pas',
      sorte: 'idee',
      contexte: {
        produit: 'app',
        plateforme: 'linux',
        version: '0.4.2',
        module: 'agenda',
        erreurs: [{ quand: expect.any(String), message: 'Premier échec' }],
      },
    });
    expect(appli.message).toBe('Merci : votre rétroaction est envoyée.');
    expect(fermer).toHaveBeenCalled();
  });

  it('hors ligne, il reste ouvert avec son texte ; un refus copie le texte et ouvre la page web', async () => {
    const fermer = await ouvrir();
    expect(screen.getByText('Aucune erreur récente.')).toBeTruthy();
    await fireEvent.input(zone(), { target: { value: 'Idée' } });
    pont.echouer('app_ecrire', { genre: 'hors_ligne', message: 'hors ligne' });
    await fireEvent.click(envoyer());
    await laisserFiler();
    expect(screen.getByRole('alert').textContent).toBe('Hors ligne : réessayez au retour du réseau.');
    expect((zone() as HTMLTextAreaElement).value).toBe('Idée');
    expect(fermer).not.toHaveBeenCalled();
    pont.echouer('app_ecrire', { genre: 'serveur', code: 'INTROUVABLE', message: 'Introuvable. (INTROUVABLE, 404)' });
    pont.echouer('ouvrir_lien', { genre: 'interne', message: 'Lien non ouvert.' });
    await fireEvent.click(envoyer());
    await laisserFiler();
    // The page did not open: the form keeps the text and says why.
    expect([screen.getByRole('alert').textContent, fermer.mock.calls.length]).toEqual(['Lien non ouvert.', 0]);
    pont.repondre('ouvrir_lien', null);
    await fireEvent.click(envoyer());
    await laisserFiler();
    expect(copies).toEqual(['Idée', 'Idée']);
    expect(pont.appelsDe('ouvrir_lien').at(-1)!.args).toEqual({ url: 'https://quorvane.ca/retroaction/' });
    expect(appli.message).toBe("La rétroaction s'ouvre sur QuorvaneWeb ; votre texte est copié, collez-le.");
    expect(fermer).toHaveBeenCalled();
  });

  it('Échap ferme, le focus est dans le formulaire', async () => {
    const fermer = await ouvrir();
    expect(screen.getByRole('dialog', { name: 'Rétroaction' }).contains(document.activeElement)).toBe(true);
    await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(fermer).toHaveBeenCalledTimes(1);
  });

  it('le voile ferme, sauf pendant l’envoi', async () => {
    const fermer = await ouvrir();
    await fireEvent.input(zone(), { target: { value: 'x' } });
    const liberer = pont.suspendre('app_ecrire', null);
    await fireEvent.click(envoyer());
    await fireEvent.click(document.querySelector('.voile-retroaction')!);
    expect(fermer).not.toHaveBeenCalled();
    liberer();
    await laisserFiler();
    expect(fermer).toHaveBeenCalledTimes(1);
  });
});
