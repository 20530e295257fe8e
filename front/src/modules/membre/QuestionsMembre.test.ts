// The questions tab against the fake bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { erreurDorsale, lecture, pont } from '../../essais/pontFactice';
import QuestionsMembre from './QuestionsMembre.svelte';
import { espaceMembre } from './espaceMembre.svelte';

const bouton = (nom: string) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;

beforeEach(() => {
  pont.reinitialiser();
  espaceMembre.oublier();
});
afterEach(() => cleanup());


describe('les questions', () => {
  const SOINS = { id: 'a1', nom: 'Syndicat des soins', convention: true };
  const COLS = { id: 'a2', nom: 'Syndicat des cols', convention: null };
  const moi = (...syndicats: unknown[]) => ({ membre: syndicats.map((s, i) => ({ id: i + 1, nom: 'Camille Roy', accreditation: s })) });
  const QUESTIONS = {
    questions: [
      { id: 'q1', question: 'Mes congés ?', statut: 'repondue', posee_le: '2026-02-01T15:00:00Z', accreditation: 'a2', reponse: 'Oui, 20 jours.' },
      { id: 'q2', question: 'Et la prime ?', statut: 'a_l_etude', posee_le: '', accreditation: 'a9' },
    ],
  };

  it.each([
    ['sans syndicat', [], { question: 'Ma question' }],
    ['un syndicat', [SOINS], { question: 'Ma question', accreditation: 'a1' }],
  ])('envoi %s', async (_nom, syndicats, corps) => {
    pont.lirePar({ 'membre/moi': moi(...syndicats), questions: { questions: [] } });
    pont.repondre('app_ecrire', {});
    render(QuestionsMembre);
    await waitFor(() => expect(espaceMembre.moi).not.toBeNull());
    expect(screen.queryByLabelText('Syndicat')).toBeNull();
    await fireEvent.input(screen.getByLabelText('Votre question'), { target: { value: '  Ma question ' } });
    await fireEvent.click(bouton('Envoyer'));
    expect(await screen.findByText('Question envoyée.')).toBeTruthy();
    expect(pont.appelsDe('app_ecrire')[0].args).toMatchObject({ methode: 'POST', chemin: 'questions', corps });
    expect((screen.getByLabelText('Votre question') as HTMLTextAreaElement).value).toBe('');
    await fireEvent.input(screen.getByLabelText('Votre question'), { target: { value: 'x' } });
    expect(screen.queryByText('Question envoyée.')).toBeNull();
    await waitFor(() => expect(pont.appelsDe('app_lire').filter((a) => a.args.chemin === 'questions')).toHaveLength(2));
  });

  it('plusieurs_syndicats_le_choix_la_liste_et_ses_reponses', async () => {
    pont.lirePar({ 'membre/moi': moi(SOINS, COLS), questions: QUESTIONS });
    pont.repondre('app_ecrire', {});
    render(QuestionsMembre);
    expect(await screen.findByRole('heading', { name: 'Mes questions' })).toBeTruthy();
    expect(screen.getByText('Répondue').classList.contains('ok')).toBe(true);
    expect(screen.getByText('a_l_etude')).toBeTruthy();
    expect(screen.getByText('Syndicat des cols', { selector: '.m-meta' })).toBeTruthy();
    expect(screen.getByText('Réponse')).toBeTruthy();
    expect(screen.getByText('Oui, 20 jours.')).toBeTruthy();
    const liste = screen.getByLabelText('Syndicat') as HTMLSelectElement;
    for (const o of liste.options) o.selected = o.value === 'a2';
    await fireEvent.change(liste);
    await fireEvent.input(screen.getByLabelText('Votre question'), { target: { value: 'Q' } });
    await fireEvent.click(bouton('Envoyer'));
    await waitFor(() => expect(pont.appelsDe('app_ecrire')[0]?.args.corps).toEqual({ question: 'Q', accreditation: 'a2' }));
  });

  it('hors_ligne_le_texte_reste_un_double_clic_envoie_une_fois_et_la_reprise_garde_la_cle', async () => {
    pont.lirePar({ 'membre/moi': moi(SOINS), questions: { questions: [] } });
    const liberer = pont.suspendre('app_ecrire', null);
    render(QuestionsMembre);
    await waitFor(() => expect(espaceMembre.syndicats).toHaveLength(1));
    const champ = screen.getByLabelText('Votre question') as HTMLTextAreaElement;
    await fireEvent.input(champ, { target: { value: 'Ma question' } });
    await fireEvent.click(bouton('Envoyer'));
    expect(bouton('Un instant…').disabled).toBe(true);
    await fireEvent.click(bouton('Un instant…'));
    pont.echouer('app_ecrire', erreurDorsale('commande_hors_ligne'));
    liberer();
    // The held call answers: a success. The next ones fail off line.
    expect(await screen.findByText('Question envoyée.')).toBeTruthy();
    expect(pont.appelsDe('app_ecrire')).toHaveLength(1);
    await fireEvent.input(champ, { target: { value: 'Autre' } });
    await fireEvent.click(bouton('Envoyer'));
    expect(await screen.findByText('QuorvaneWeb ne répond pas. Vérifiez votre connexion à Internet.')).toBeTruthy();
    expect(champ.value).toBe('Autre');
    await fireEvent.click(bouton('Envoyer'));
    await waitFor(() => expect(pont.appelsDe('app_ecrire')).toHaveLength(3));
    const [premier, deuxieme, troisieme] = pont.appelsDe('app_ecrire').map((a) => a.args.cle);
    expect(deuxieme).toBe(troisieme);
    expect(premier).not.toBe(deuxieme);
  });

  it('une question envoyée pendant que la liste se lit y reste : la réponse de cette lecture, d’avant l’envoi, ne l’efface pas', async () => {
    let repondre = () => {};
    const retenue = new Promise<void>((r) => (repondre = r));
    const posee = { id: 'q3', question: 'Ma question', statut: 'nouvelle', posee_le: '', accreditation: 'a1' };
    let lectures = 0;
    pont.repondre('app_lire', async ({ chemin }: { chemin: string }) => {
      if (chemin === 'membre/moi') return lecture(moi(SOINS));
      // The opening's read is held back; the one after the sending answers at once.
      if (++lectures === 1) {
        await retenue;
        return lecture({ questions: [] });
      }
      return lecture({ questions: [posee] });
    });
    pont.repondre('app_ecrire', {});
    render(QuestionsMembre);
    await fireEvent.input(screen.getByLabelText('Votre question'), { target: { value: 'Ma question' } });
    await fireEvent.click(bouton('Envoyer'));
    await screen.findByText('Ma question', { selector: '.texte' });
    repondre();
    // Every step of the answer's way runs in microtasks, before this timer.
    await new Promise((r) => setTimeout(r, 0));
    expect(screen.queryByText('Ma question', { selector: '.texte' })).not.toBeNull();
  });

  it.each([['', true], ['   ', true], ['a', false]])('bouton « %s » désactivé : %s', async (valeur, desactive) => {
    pont.lirePar({ 'membre/moi': moi(SOINS), questions: { questions: [] } });
    render(QuestionsMembre);
    await fireEvent.input(screen.getByLabelText('Votre question'), { target: { value: valeur } });
    expect(bouton('Envoyer').disabled).toBe(desactive);
  });
});
