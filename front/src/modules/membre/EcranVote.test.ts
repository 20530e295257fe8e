// The vote screen against the fake bridge: its seven steps, the receipt only
// after the deposit answered, the refused deposit, and `vote_fermer`.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { bulletinVote, erreurDorsale, erreurMembre, etatVote, laisserFiler, pont, questionVote, recuVote } from '../../essais/pontFactice';
import { taperDans } from '../../essais/saisie';
import { navigation } from '../../noyau/navigation.svelte';
import EcranVote from './EcranVote.svelte';

const ELECTEUR = '6f1c2a9e-0b7d-4c1e-9a3f-2d5e8b7c4a10';
const BULLETIN = bulletinVote([
  questionVote('q1', 'oui_non', { texte: 'Acceptez-vous l’entente ?' }),
  questionVote('q2', 'poste', { texte: 'Conseil', sieges: 2, choix: ['ana', 'bo', 'cy'], libelles: { ana: 'Ana', bo: 'Bo', cy: 'Cy' } }),
  questionVote('q3', 'preferentiel', { texte: 'Présidence', choix: ['x', 'y'], libelles: { x: 'Xavière', y: 'Yann' } }),
]);
const RECU = recuVote({ mode_audit: 'contenu' });
const bouton = (nom: string) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;
let fermee: ReturnType<typeof vi.fn>;
let ecrit: string[];

async function monter(etat = etatVote(), bulletin: unknown = BULLETIN) {
  pont.repondre('vote_ouvrir', etat);
  pont.repondre('vote_code', null);
  pont.repondre('vote_verifier', bulletin);
  pont.repondre('vote_deposer', RECU);
  render(EcranVote, { electeur: ELECTEUR, onfermer: fermee });
  await laisserFiler();
}

async function jusquAuBulletin(bulletin: unknown = BULLETIN) {
  await monter(etatVote(), bulletin);
  await fireEvent.click(await screen.findByRole('button', { name: 'Envoyer mon code' }));
  taperDans(await screen.findByLabelText('Code à 6 chiffres'), ' 654321 ');
  await fireEvent.click(bouton('Continuer'));
  await screen.findByRole('button', { name: 'Vérifier mes choix' });
}

async function remplir() {
  await fireEvent.click(screen.getByLabelText('Oui'));
  await fireEvent.click(screen.getByLabelText('Ana'));
  await fireEvent.click(screen.getByLabelText('Cy'));
  await fireEvent.change(screen.getByLabelText('Rang de Xavière'), { target: { value: '2' } });
  await fireEvent.change(screen.getByLabelText('Rang de Yann'), { target: { value: '1' } });
}

const REPONSES = { q1: 'oui', q2: ['ana', 'cy'], q3: ['y', 'x'] };

beforeEach(() => {
  pont.reinitialiser();
  fermee = vi.fn();
  ecrit = [];
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: { writeText: async (t: string) => void ecrit.push(t) },
  });
});
afterEach(() => cleanup());

describe('accueil du vote', () => {
  it.each([
    [{}, {}, 'Le vote ferme le 20 décembre 2026 à 17 h.', "Pour confirmer que c'est bien vous, un code à 6 chiffres sera envoyé par courriel à c***@exemple.ca."],
    [{}, { canal: 'texto', adresse: '***-0123' }, 'Le vote ferme le 20 décembre 2026 à 17 h.', "Pour confirmer que c'est bien vous, un code à 6 chiffres sera envoyé par texto au ***-0123."],
    [{ etat: 'avant' }, {}, 'Le vote ouvre le 1er décembre 2026 à 9 h.', null],
    [{ etat: 'ferme', resultats: 'https://quorvane.ca/r' }, {}, 'Le vote est fermé.', null],
    [{ etat: 'ferme', resultats: 'https://quorvane.ca/r' }, { a_vote: true }, 'Votre vote est enregistré. Merci !', null],
  ])('%j %j', async (scrutin, electeur, ligne, carte) => {
    await monter(etatVote(scrutin, electeur));
    expect(await screen.findByText(ligne)).toBeTruthy();
    expect(screen.getByText('Syndicat des soins')).toBeTruthy();
    expect(screen.getByText('Bonjour Camille Roy.')).toBeTruthy();
    expect(pont.appelsDe('vote_ouvrir')[0].args).toEqual({ electeur: ELECTEUR });
    if (carte) expect(screen.getByText(carte)).toBeTruthy();
    else expect(screen.queryByRole('button', { name: 'Envoyer mon code' })).toBeNull();
  });

  it('un_echec_a_l_ouverture_offre_reessayer', async () => {
    pont.echouer('vote_ouvrir', erreurMembre('bulletin', 'Vote introuvable.'));
    render(EcranVote, { electeur: ELECTEUR, onfermer: fermee });
    expect((await screen.findByRole('alert')).textContent).toBe('Vote introuvable.');
    pont.repondre('vote_ouvrir', etatVote());
    await fireEvent.click(bouton('Réessayer'));
    expect(await screen.findByText('Bonjour Camille Roy.')).toBeTruthy();
  });
});

describe('code', () => {
  it('continuer_n_accepte_que_six_chiffres_et_un_renvoi_le_dit', async () => {
    await monter();
    await fireEvent.click(await screen.findByRole('button', { name: 'Envoyer mon code' }));
    const champ = (await screen.findByLabelText('Code à 6 chiffres')) as HTMLInputElement;
    expect(screen.getByText('Le code vient de partir. Il expire dans 15 minutes.')).toBeTruthy();
    for (const c of ['12345', '1234567', 'abcdef']) {
      taperDans(champ, c);
      expect(bouton('Continuer').disabled).toBe(true);
    }
    await fireEvent.click(bouton('Renvoyer un code'));
    expect(await screen.findByText('Nouveau code envoyé.')).toBeTruthy();
    pont.echouer('vote_verifier', erreurMembre('vote', 'Code invalide.'));
    taperDans(champ, '111111');
    await fireEvent.keyDown(champ, { key: 'Enter' });
    expect((await screen.findByRole('alert')).textContent).toBe('Code invalide.');
    expect((screen.getByLabelText('Code à 6 chiffres') as HTMLInputElement).value).toBe('111111');
    expect(pont.appelsDe('vote_verifier').map((a) => a.args)).toEqual([{ code: '111111' }]);
  });
});

describe('bulletin et dépôt', () => {
  it('le_chemin_entier_jusqu_au_recu', async () => {
    await jusquAuBulletin();
    expect(pont.appelsDe('vote_verifier')[0].args).toEqual({ code: '654321' });
    expect(screen.getByText("Cochez jusqu'à 2 noms.")).toBeTruthy();
    await fireEvent.click(bouton('Vérifier mes choix'));
    expect(screen.getByRole('alert').textContent).toBe('Répondez à : « Acceptez-vous l’entente ? »');
    await remplir();
    // A third seat is unchecked at once.
    const bo = screen.getByLabelText('Bo') as HTMLInputElement;
    await fireEvent.click(bo);
    expect(bo.checked).toBe(false);
    await fireEvent.click(bouton('Vérifier mes choix'));
    expect(screen.getByRole('heading', { name: 'Vos choix' })).toBeTruthy();
    const lignes = screen.getAllByRole('listitem').map((l) => l.querySelector('strong')?.textContent);
    expect(lignes).toEqual(['Oui', 'Ana, Cy', '1. Yann  2. Xavière']);
    await fireEvent.click(bouton('Déposer mon vote'));
    expect(await screen.findByText('Votre vote est déposé. Merci !')).toBeTruthy();
    expect(pont.appelsDe('vote_deposer').map((a) => a.args)).toEqual([{ reponses: REPONSES }]);
    expect(screen.getByText(RECU.groupe)).toBeTruthy();
    expect(screen.getByText(/vous pourrez vérifier que votre bulletin est bien compté, et ce qu'il contient\.$/)).toBeTruthy();
    await fireEvent.click(bouton('Copier le numéro'));
    await waitFor(() => expect(bouton('Copié')).toBeTruthy());
    expect(ecrit).toEqual([RECU.numero]);
    await fireEvent.click(bouton('Retour aux votes'));
    expect(fermee).toHaveBeenCalledTimes(1);
    expect(pont.appelsDe('vote_fermer')).toHaveLength(0);
  });

  it('un_depot_refuse_reste_au_recapitulatif_et_un_nouvel_essai_envoie_les_memes_reponses', async () => {
    await jusquAuBulletin();
    await remplir();
    await fireEvent.click(bouton('Vérifier mes choix'));
    const refus = "Votre bulletin n'a pas été déposé : le verrou reçu s'ouvrirait avant la fermeture du vote. Avisez votre syndicat.";
    pont.echouer('vote_deposer', erreurDorsale('vote_non_depose'));
    await fireEvent.click(bouton('Déposer mon vote'));
    expect((await screen.findByRole('alert')).textContent).toBe(refus);
    expect(screen.queryByText('Votre vote est déposé. Merci !')).toBeNull();
    expect(screen.getByRole('heading', { name: 'Vos choix' })).toBeTruthy();
    // The second try, clicked twice while it runs, leaves once with the same answers.
    const liberer = pont.suspendre('vote_deposer', RECU);
    const deposer = bouton('Déposer mon vote');
    deposer.click();
    deposer.click();
    await laisserFiler();
    expect(screen.queryByText('Votre vote est déposé. Merci !')).toBeNull();
    liberer();
    expect(await screen.findByText('Votre vote est déposé. Merci !')).toBeTruthy();
    expect(pont.appelsDe('vote_deposer').map((a) => a.args)).toEqual([{ reponses: REPONSES }, { reponses: REPONSES }]);
  });

  it('modifier_mes_choix_garde_les_reponses', async () => {
    await jusquAuBulletin();
    await remplir();
    await fireEvent.click(bouton('Vérifier mes choix'));
    await fireEvent.click(bouton('Modifier mes choix'));
    expect((screen.getByLabelText('Oui') as HTMLInputElement).checked).toBe(true);
    expect((screen.getByLabelText('Rang de Yann') as HTMLSelectElement).value).toBe('1');
  });

  it('un_recu_discordant_montre_l_alerte_et_copie_le_numero_entier', async () => {
    await jusquAuBulletin();
    await remplir();
    await fireEvent.click(bouton('Vérifier mes choix'));
    pont.repondre('vote_deposer', recuVote({ concorde: false }));
    await fireEvent.click(bouton('Déposer mon vote'));
    expect((await screen.findByRole('alert')).textContent?.trim()).toBe(
      'ATTENTION : le numéro calculé sur votre appareil ne correspond pas à celui du serveur. Avisez immédiatement votre syndicat et les scrutateurs.',
    );
    await fireEvent.click(bouton('Copier le numéro'));
    await waitFor(() => expect(ecrit).toEqual([RECU.numero]));
  });
});

describe('quitter', () => {
  it.each([
    ['accueil', false],
    ['bulletin oui/non seulement', false],
  ])('%s ferme tout de suite avec vote_fermer', async (cas) => {
    if (cas === 'accueil') await monter();
    else await jusquAuBulletin(bulletinVote([questionVote('q1', 'oui_non')]));
    await screen.findByRole('button', { name: '← Votes' });
    await fireEvent.click(bouton('← Votes'));
    expect(fermee).toHaveBeenCalledTimes(1);
    expect(pont.appelsDe('vote_fermer')).toHaveLength(1);
  });

  it('un_bulletin_a_listes_demande_d_abandonner_et_le_retour_de_l_appareil_aussi', async () => {
    await jusquAuBulletin();
    expect(navigation.retour()).toBe(true);
    await laisserFiler();
    expect(screen.getByText('Abandonner ce bulletin ? Ce que vous avez saisi sera perdu.')).toBeTruthy();
    expect(document.activeElement).toBe(bouton('Continuer la saisie'));
    expect(navigation.retour()).toBe(true);
    await laisserFiler();
    expect(screen.queryByText('Abandonner ce bulletin ? Ce que vous avez saisi sera perdu.')).toBeNull();
    await fireEvent.click(bouton('← Votes'));
    await fireEvent.click(bouton('Abandonner'));
    expect(fermee).toHaveBeenCalledTimes(1);
    expect(pont.appelsDe('vote_fermer')).toHaveLength(1);
  });

  it('un_echec_de_vote_fermer_est_ignore', async () => {
    await monter();
    pont.echouer('vote_fermer', erreurMembre('vote', 'x'));
    await fireEvent.click(await screen.findByRole('button', { name: '← Votes' }));
    await laisserFiler();
    expect(fermee).toHaveBeenCalledTimes(1);
  });
});
