// The votes list against the fake bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { erreurDorsale, lecture, pont } from '../../essais/pontFactice';
import { appli } from '../../noyau/appli.svelte';
import ListeVotes from './ListeVotes.svelte';
import { TEXTE_SESSION_FINIE, espaceMembre } from './espaceMembre.svelte';

const bouton = (nom: string) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;

beforeEach(() => {
  pont.reinitialiser();
  espaceMembre.oublier();
  appli.message = null;
});
afterEach(() => cleanup());

describe('la liste des votes', () => {
  const votes = (liste: unknown[], champs: Record<string, unknown> = {}) => lecture({ votes: liste }, champs);
  const LIGNE = { electeur: 'e-1', titre: 'Élection 2026', statut: 'ouvert', a_vote: false, ouverture: '2026-12-01T14:00:00Z', fermeture: 'jamais' };

  it.each([
    [[], 'Aucun vote pour le moment. Votre syndicat vous avertira ici du prochain vote.'],
    ['pas une liste', 'Aucun vote pour le moment. Votre syndicat vous avertira ici du prochain vote.'],
  ])('vide %j', async (liste, texte) => {
    pont.repondre('app_lire', lecture({ votes: liste }));
    render(ListeVotes);
    expect(await screen.findByText(texte)).toBeTruthy();
  });

  it('une_ligne_ouverte_et_voter_hors_ligne_desactive', async () => {
    pont.repondre('app_lire', votes([LIGNE, { ...LIGNE, electeur: 'e-2', titre: 'Ancien', statut: 'depouille', a_vote: true, resultats: 'https://quorvane.ca/r' }]));
    render(ListeVotes);
    expect(await screen.findByText('Élection 2026')).toBeTruthy();
    expect(pont.appelsDe('app_lire')[0].args.chemin).toBe('membre/votes');
    expect(screen.getByText('Ouvert').classList.contains('info')).toBe(true);
    expect(screen.getByText('Dépouillé')).toBeTruthy();
    expect(screen.getByText('Vote enregistré')).toBeTruthy();
    expect(screen.getAllByText(/^Ouverture : .*2026/)).toHaveLength(2);
    expect(screen.queryByText(/^Fermeture/)).toBeNull();
    expect(screen.getAllByRole('button', { name: 'Voter' })).toHaveLength(1);
    cleanup();
    pont.repondre('app_lire', votes([LIGNE], { hors_ligne: true }));
    render(ListeVotes);
    await waitFor(() => expect(bouton('Voter').disabled).toBe(true));
    expect(screen.getByText('Hors ligne : voter demande une connexion à Internet.')).toBeTruthy();
  });

  it('voter_ouvre_l_ecran_et_le_retour_relit_la_liste', async () => {
    pont.repondre('app_lire', votes([LIGNE]));
    pont.repondre('vote_ouvrir', { scrutin: { etat: 'ouvert', titre: 'Élection 2026' }, electeur: { nom: 'Camille' } });
    render(ListeVotes);
    await fireEvent.click(await screen.findByRole('button', { name: 'Voter' }));
    expect(await screen.findByText('Bonjour Camille.')).toBeTruthy();
    expect(pont.appelsDe('vote_ouvrir')[0].args).toEqual({ electeur: 'e-1' });
    await fireEvent.click(bouton('← Votes'));
    expect(await screen.findByRole('button', { name: 'Voter' })).toBeTruthy();
    expect(pont.appelsDe('app_lire')).toHaveLength(2);
  });

  it('un vote fait pendant que la liste se lit reste enregistré : la réponse de cette lecture, d’avant le vote, ne le défait pas', async () => {
    let repondre = () => {};
    const retenue = new Promise<void>((r) => (repondre = r));
    let lectures = 0;
    pont.repondre('app_relire', votes([LIGNE]));
    pont.repondre('app_lire', async () => {
      // The opening's read is held back; the one on the way back from the vote answers at once.
      if (++lectures === 1) {
        await retenue;
        return votes([LIGNE]);
      }
      return votes([{ ...LIGNE, a_vote: true }]);
    });
    pont.repondre('vote_ouvrir', { scrutin: { etat: 'ouvert', titre: 'Élection 2026' }, electeur: { nom: 'Camille' } });
    render(ListeVotes);
    await fireEvent.click(await screen.findByRole('button', { name: 'Voter' }));
    await fireEvent.click(await screen.findByRole('button', { name: '← Votes' }));
    await screen.findByText('Vote enregistré');
    repondre();
    // Every step of the answer's way runs in microtasks, before this timer.
    await new Promise((r) => setTimeout(r, 0));
    expect(screen.queryByText('Vote enregistré')).not.toBeNull();
  });

  it('une_session_finie_va_a_la_regle_du_magasin', async () => {
    pont.echouer('app_lire', erreurDorsale('commande_non_connecte'));
    render(ListeVotes);
    await waitFor(() => expect(appli.message).toBe(TEXTE_SESSION_FINIE));
  });
});

