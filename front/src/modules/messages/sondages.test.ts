import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { laisserFiler, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { default: CarteSondage } = await import('./CarteSondage.svelte');
const { default: NouveauSondage } = await import('./NouveauSondage.svelte');
const { appli } = await import('../../noyau/appli.svelte');

const sondage = (champs: Record<string, unknown> = {}) => ({
  id: 4,
  question: 'Quelle date ?',
  options: ['Lundi', 'Mardi', 'Mercredi'],
  votes: { 'option-0': 3, 'option-1': 1 },
  actorType: 'users',
  actorId: 'ana',
  actorDisplayName: 'Ana',
  status: 0,
  resultMode: 0,
  maxVotes: 1,
  votedSelf: [],
  numVoters: 4,
  details: [],
  ...champs,
});

async function carte(s: Record<string, unknown>, uid = 'bob', moderateur = false) {
  pont.repondre('talk_sondage', s);
  render(CarteSondage, { token: 'canal', id: 4, question: 'Quelle date ?', uid, moderateur });
  await laisserFiler();
}

const cases = () => screen.getAllByRole('checkbox') as HTMLInputElement[];
const texte = () => document.querySelector('.sondage')!.textContent ?? '';

beforeEach(() => {
  pont.reinitialiser();
  appli.message = null;
});
afterEach(() => cleanup());

describe('sondages', () => {
  it('avec maxVotes 2, une troisième case attend qu’une autre soit décochée', async () => {
    await carte(sondage({ maxVotes: 2 }));
    expect(texte()).toContain("4 votes · jusqu'à 2 choix");
    await fireEvent.click(cases()[0]);
    await fireEvent.click(cases()[1]);
    expect(cases()[2].disabled).toBe(true);
    await fireEvent.click(cases()[0]);
    expect(cases()[2].disabled).toBe(false);
    await fireEvent.click(cases()[2]);
    pont.repondre('talk_voter', sondage({ maxVotes: 2, votedSelf: [1, 2], numVoters: 5 }));
    await fireEvent.click(screen.getByRole('button', { name: 'Voter' }));
    await laisserFiler();
    expect(pont.appelsDe('talk_voter')[0].args).toEqual({ token: 'canal', id: 4, options: [1, 2] });
    expect(texte()).toContain('✓ Mardi');
  });

  it.each([
    ['public, pas encore voté : des choix, pas de comptes', {}, false, 'Voter'],
    ['public, voté : les comptes', { votedSelf: [0] }, true, 'Ouvert · 4 votes'],
    ['caché, voté : sans comptes, résultats à la fermeture', { resultMode: 1, votedSelf: [0] }, false, 'Ouvert · 4 votes · résultats à la fermeture'],
    ['caché, fermé : les comptes', { resultMode: 1, status: 1 }, true, 'Fermé · 4 votes'],
    ['public, fermé sans mon vote : les comptes', { status: 1 }, true, 'Fermé · 4 votes'],
  ])('%s', async (_nom, champs, comptes, attendu) => {
    await carte(sondage(champs));
    expect(texte()).toContain(attendu);
    expect(document.querySelectorAll('.compte').length > 0).toBe(comptes);
  });

  it.each([
    ['sa créatrice', 'ana', false, true],
    ['une modératrice', 'bob', true, true],
    ['un autre', 'bob', false, false],
  ])('%s peut fermer : %s', async (_nom, uid, moderateur, fermable) => {
    await carte(sondage(), uid, moderateur);
    expect(!!screen.queryByRole('button', { name: 'Fermer le sondage' })).toBe(fermable);
  });

  it('un vote refusé garde la carte et dit pourquoi ; un clic dans la carte ne remonte pas', async () => {
    const clic = vi.fn();
    document.addEventListener('click', clic);
    await carte(sondage());
    await fireEvent.click(screen.getAllByRole('radio')[1]);
    pont.echouer('talk_voter', { genre: 'hors_ligne', message: 'La messagerie ne répond pas.' });
    await fireEvent.click(screen.getByRole('button', { name: 'Voter' }));
    await laisserFiler();
    expect(appli.message).toBe('La messagerie ne répond pas.');
    expect((screen.getAllByRole('radio')[1] as HTMLInputElement).checked).toBe(true);
    expect(clic).not.toHaveBeenCalled();
    document.removeEventListener('click', clic);
  });

  it('publier demande une question et deux réponses non vides, envoie les réponses telles que tapées', async () => {
    const fermer = vi.fn();
    pont.repondre('talk_creer_sondage', null);
    render(NouveauSondage, { token: 'canal', onfermer: fermer });
    const publier = () => screen.getByRole('button', { name: 'Publier' }) as HTMLButtonElement;
    await fireEvent.input(screen.getByRole('textbox', { name: 'Question' }), { target: { value: 'Quelle date ?' } });
    await fireEvent.input(screen.getByRole('textbox', { name: 'Réponse 1' }), { target: { value: 'Lundi' } });
    await fireEvent.input(screen.getByRole('textbox', { name: 'Réponse 2' }), { target: { value: '   ' } });
    expect(publier().disabled).toBe(true);
    expect(screen.queryByRole('button', { name: 'Retirer la réponse 1' })).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Ajouter une réponse' }));
    await fireEvent.input(screen.getByRole('textbox', { name: 'Réponse 3' }), { target: { value: ' Mardi ' } });
    expect(publier().disabled).toBe(false);
    await fireEvent.click(screen.getByRole('checkbox', { name: 'Plusieurs choix permis' }));
    await fireEvent.click(publier());
    await laisserFiler();
    expect(pont.appelsDe('talk_creer_sondage')[0].args).toEqual({
      token: 'canal',
      question: 'Quelle date ?',
      options: ['Lundi', '   ', ' Mardi '],
      cache: false,
      maxVotes: 0,
    });
    expect(fermer).toHaveBeenCalled();
  });
});
