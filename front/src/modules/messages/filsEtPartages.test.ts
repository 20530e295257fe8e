import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { enAttente, laisserFiler, messageTalk, pont } from '../../essais/pontFactice';
import { taperDans } from '../../essais/saisie';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { default: PanneauFil } = await import('./PanneauFil.svelte');
const { default: PanneauPartages } = await import('./PanneauPartages.svelte');
const { sectionsPartages, taillePartage } = await import('./partages');
const { SORTES_PARTAGES } = await import('./regles');
const { appli } = await import('../../noyau/appli.svelte');

const racine = (champs: Record<string, unknown> = {}) => messageTalk(10, { token: 'canal', message: 'Racine', ...champs });
const reponse = (id: number, champs: Record<string, unknown> = {}) =>
  messageTalk(id, { token: 'canal', isThread: true, threadId: 10, message: `réponse ${id}`, ...champs });

async function fil(r = racine(), connu = false) {
  render(PanneauFil, { token: 'canal', racine: r as any, connu, uid: 'moi', peutEcrire: true, onfermer: vi.fn() });
  await laisserFiler();
}

const champ = () => screen.getByRole('textbox', { name: 'Répondre dans le fil' }) as HTMLTextAreaElement;
const fichier = (id: number, nom: string, champs: Record<string, unknown> = {}) =>
  messageTalk(id, { messageParameters: { file: { type: 'file', id: String(id), name: nom, path: `Talk/${nom}`, ...champs } } });

beforeEach(() => {
  pont.reinitialiser();
  appli.message = null;
  pont.repondre('talk_file', []);
});
afterEach(() => cleanup());

describe('fil de discussion', () => {
  it('une racine sans fil connu reçoit une réponse citée dans le canal, et le dit', async () => {
    pont.repondre('talk_envoyer', { message: messageTalk(11), en_attente: enAttente('canal', 'oui') });
    await fil();
    expect(pont.appelsDe('talk_fil')).toHaveLength(0);
    taperDans(champ(), 'oui');
    await fireEvent.keyDown(champ(), { key: 'Enter' });
    await laisserFiler();
    expect(pont.appelsDe('talk_envoyer')[0].args).toMatchObject({ token: 'canal', message: 'oui', reponseA: 10, fil: null });
    expect(appli.message).toBe('Réponse envoyée en citation dans le canal.');
    expect(screen.getByText('0 réponse')).toBeTruthy();
  });

  it('une réponse envoyée pendant la lecture du fil y reste malgré sa réponse d’avant', async () => {
    const servir = pont.suspendre('talk_fil', [reponse(11)]);
    pont.repondre('talk_envoyer', { message: reponse(12, { message: 'envoyée' }), en_attente: null });
    await fil(racine({ isThread: true, threadId: 10 }));
    taperDans(champ(), 'envoyée');
    await fireEvent.keyDown(champ(), { key: 'Enter' });
    await waitFor(() => expect(screen.getByText('envoyée')).toBeTruthy());
    servir();
    await laisserFiler();
    expect(screen.getByText('2 réponses')).toBeTruthy();
  });

  it('hors ligne, la réponse du fil attend dans le panneau ; un texte refusé revient', async () => {
    pont.repondre('talk_fil', [reponse(11)]);
    const entree = enAttente('canal', 'plus tard', { fil: 10 });
    pont.repondre('talk_envoyer', { message: null, en_attente: entree });
    await fil(racine({ isThread: true, threadId: 10 }));
    expect(pont.appelsDe('talk_fil')[0].args).toMatchObject({ token: 'canal', fil: 10 });
    expect(screen.getByText('1 réponse')).toBeTruthy();
    taperDans(champ(), 'plus tard');
    await fireEvent.keyDown(champ(), { key: 'Enter' });
    await laisserFiler();
    expect(pont.appelsDe('talk_envoyer')[0].args).toMatchObject({ reponseA: null, fil: 10 });
    expect(screen.getByText('En attente du réseau')).toBeTruthy();
    pont.echouer('talk_envoyer', { genre: 'autre', message: 'Refusé.' });
    taperDans(champ(), 'à garder');
    await fireEvent.keyDown(champ(), { key: 'Enter' });
    await laisserFiler();
    expect(champ().value).toBe('à garder');
    expect(appli.message).toBe('Refusé.');
  });

  it('une réponse modifiée qui arrive sans threadId met à jour le panneau ; un autre fil est ignoré', async () => {
    pont.repondre('talk_fil', [reponse(11)]);
    await fil(racine(), true);
    pont.recevoirMessages('canal', [
      { ...reponse(11), isThread: undefined, threadId: undefined, message: 'réponse corrigée', lastEditTimestamp: 5 },
      reponse(12, { threadId: 99 }),
      reponse(13),
    ]);
    await laisserFiler();
    expect(screen.queryByText('réponse 11')).toBeNull();
    expect(screen.getByText('réponse 13')).toBeTruthy();
    expect(screen.queryByText('réponse 12')).toBeNull();
  });
});

describe('éléments partagés', () => {
  it.each([
    [0, '1 ko'],
    [1536, '2 ko'],
    [1_048_575, '1024 ko'],
    [1_572_864, '1,5 Mo'],
    [undefined, ''],
  ])('la taille %s s’écrit %j', (taille, attendu) => {
    expect(taillePartage(taille)).toBe(attendu);
  });

  it('une sorte inconnue vient après les connues sous son nom ; un élément sans objet est tu', () => {
    const sections = sectionsPartages(
      { nouveaute: [fichier(1, 'a.txt')], file: [fichier(2, 'b.pdf'), messageTalk(3)], media: [fichier(4, 'c.jpg')] },
      SORTES_PARTAGES,
    );
    expect(sections.map((s) => [s.titre, s.elements.length])).toEqual([
      ['Photos et vidéos', 1],
      ['Fichiers', 1],
      ['nouveaute', 1],
    ]);
  });

  it('« Plus » ajoute les nouveaux, ne cache rien pour des doublons, et seule une réponse vide finit', async () => {
    pont.repondre('talk_partages', {
      file: [fichier(20, 'b.pdf', { size: 2048 })],
      location: [messageTalk(21, { messageParameters: { object: { type: 'geo-location', id: 'x', name: 'Local 3' } } })],
    });
    render(PanneauPartages, { token: 'canal' });
    await waitFor(() => expect(screen.getByText('b.pdf')).toBeTruthy());
    expect(screen.getByText('Local 3').closest('button')).toBeNull();
    const plus = () => screen.getAllByRole('button', { name: 'Plus' })[0];
    pont.repondre('talk_partages_sorte', [fichier(20, 'b.pdf')]);
    await fireEvent.click(plus());
    await laisserFiler();
    expect(pont.appelsDe('talk_partages_sorte')[0].args).toEqual({ token: 'canal', sorte: 'file', avant: 20 });
    expect(screen.getAllByRole('button', { name: 'Plus' })).toHaveLength(2);
    pont.repondre('talk_partages_sorte', [fichier(15, 'a.pdf')]);
    await fireEvent.click(plus());
    await laisserFiler();
    expect(screen.getByText('a.pdf')).toBeTruthy();
    pont.repondre('talk_partages_sorte', []);
    await fireEvent.click(plus());
    await laisserFiler();
    expect(pont.appelsDe('talk_partages_sorte')[2].args.avant).toBe(15);
    expect(screen.getAllByRole('button', { name: 'Plus' })).toHaveLength(1);
  });

  it('rien de partagé, ou un échec, se dit dans le panneau', async () => {
    pont.repondre('talk_partages', {});
    render(PanneauPartages, { token: 'canal' });
    await waitFor(() => expect(screen.getByText("Rien n'a encore été partagé ici.")).toBeTruthy());
    cleanup();
    pont.echouer('talk_partages', { genre: 'hors_ligne', message: 'La messagerie ne répond pas.' });
    render(PanneauPartages, { token: 'canal' });
    await waitFor(() => expect(screen.getByText('La messagerie ne répond pas.')).toBeTruthy());
  });
});
