// The computer's zone is far from the union's: the dates shown stay Montreal's.
process.env.TZ = 'Asia/Tokyo';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { compteConnecte, erreurDorsale, laisserFiler, lecture, pont } from '../../essais/pontFactice';

import { boutonsSansStyle } from '../../essais/boutons';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { navigation } = await import('../../noyau/navigation.svelte');
const { default: AClasser } = await import('./AClasser.svelte');

type Champs = Record<string, unknown>;
const captation = (id: string, champs: Champs = {}) => ({
  id,
  accreditation: 'a1',
  titre: '',
  type: 'rencontre_patronale',
  etat: 'transcrit',
  enregistre_le: '2026-01-15T10:30:00-05:00',
  duree_s: 3725,
  confidentiel: true,
  revision: `r-${id}`,
  note: 'Rencontre sur les horaires',
  signets: [{ t: 65, texte: 'Horaires' }],
  photos: [],
  voix: ['Voix 1', 'Voix 2'],
  segments: [{ i: 0, debut: 4, voix: 'Voix 1', texte: 'Bonjour' }],
  texte: '',
  peut_gerer: true,
  ...champs,
});

function brancher(liste: unknown, fiche: Champs = {}) {
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
    if (chemin.startsWith('captations?')) return lecture(liste);
    if (chemin.startsWith('captations/')) return lecture(captation(chemin.split('/')[1], fiche));
    if (chemin.startsWith('membres?')) return lecture({ membres: [{ id: 5, nom: 'Alex Côté' }] });
    return lecture({});
  });
  pont.repondre('app_fichier', ({ chemin }: { chemin: string }) => `/cache/${chemin}`);
  pont.repondre('app_ecrire', {});
}

const bouton = (nom: string | RegExp) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;
const ecritures = () => pont.appelsDe('app_ecrire').map((a) => a.args);

async function ouvrirPremier() {
  await fireEvent.click((await screen.findAllByRole('button', { name: /Rencontre patronale/ }))[0]);
  await screen.findByText('← À classer');
  await laisserFiler();
}

beforeEach(() => {
  pont.reinitialiser();
  appli.compte = compteConnecte() as any;
  appli.message = null;
  droits.vider();
  droits.liste = [{ id: 'a1', nom: 'Syndicat un', nom_court: 'SU', capacites: {}, roles: ['conseiller'] }] as any;
  droits.chargee = true;
});

afterEach(() => {
  vi.useRealTimers();
});

describe('liste à classer', () => {
  it.each([
    ['une liste', [captation('1')]],
    ['un objet avec captations', { captations: [captation('1')] }],
    ['un objet avec data seulement', { data: [captation('1')] }],
  ])('%s', async (_cas, donnees) => {
    brancher(donnees);
    render(AClasser, { onretour: () => {} });
    const ligne = await screen.findByRole('button', { name: /Rencontre patronale/ });
    expect(ligne.textContent).toContain('SU · jeu. 15 janv. 2026 · 1:02:05');
    expect(ligne.textContent).toContain('Transcrit');
  });

  it('vide_ou_mal_forme_rien_a_classer', async () => {
    brancher({ data: 'rien' });
    render(AClasser);
    expect(await screen.findByText('Rien à classer.')).toBeTruthy();
    expect(screen.queryByText('← Enregistrements')).toBeNull();
  });

  it('un_appareil_retire_est_efface_par_la_lecture', async () => {
    pont.echouer('app_lire', erreurDorsale('commande_revoque'));
    pont.repondre('appareil_effacer', null);
    render(AClasser);
    await waitFor(() => expect(pont.noms()).toContain('appareil_effacer'));
  });
});

describe('fiche à classer', () => {
  it.each([
    ['scan.PNG', 'png'],
    ['photo', 'jpg'],
    ['rapport.final.jpeg', 'jpeg'],
    ['../../etc/passwd', 'jpg'],
    ['x.html?y', 'jpg'],
  ])('photo %s : extension %s', async (nom, extension) => {
    brancher([captation('1')], { photos: [{ id: 'p1', nom }] });
    render(AClasser);
    await ouvrirPremier();
    await waitFor(() => expect(pont.appelsDe('app_fichier')).toHaveLength(2));
    expect(pont.appelsDe('app_fichier').map((a) => a.args)).toEqual([
      expect.objectContaining({ chemin: 'captations/1/audio', extension: 'aac' }),
      expect.objectContaining({ chemin: 'captations/1/photos/p1', extension }),
    ]);
  });

  it('la_fiche_n_a_que_des_boutons_du_theme', async () => {
    brancher([captation('1')]);
    render(AClasser, { onretour: () => {} });
    await ouvrirPremier();
    expect(screen.getByRole('button', { name: /Horaires/ })).toBeTruthy();
    expect(boutonsSansStyle()).toEqual([]);
  });

  it('renommer_une_voix_avec_la_revision_le_meme_nom_ou_des_blancs_n_envoient_rien', async () => {
    brancher([captation('1')]);
    pont.repondre('app_ecrire', { voix: ['Alex', 'Voix 2'], revision: 'r-2' });
    render(AClasser);
    await ouvrirPremier();
    expect(screen.getByText(/SU · jeu\. 15 janv\. 2026 à 10 h 30 · 1:02:05 · Confidentiel/)).toBeTruthy();
    for (const texte of ['Voix 1', '   ']) {
      await fireEvent.click(bouton('Voix 1'));
      const champ = screen.getByLabelText('Nom de la voix');
      await fireEvent.input(champ, { target: { value: texte } });
      await fireEvent.keyDown(champ, { key: 'Enter' });
    }
    await fireEvent.click(bouton('Voix 1'));
    await fireEvent.input(screen.getByLabelText('Nom de la voix'), { target: { value: 'Personne' } });
    await fireEvent.keyDown(screen.getByLabelText('Nom de la voix'), { key: 'Escape' });
    expect(ecritures()).toEqual([]);
    await fireEvent.click(bouton('Voix 1'));
    await fireEvent.input(screen.getByLabelText('Nom de la voix'), { target: { value: ' Alex ' } });
    await fireEvent.blur(screen.getByLabelText('Nom de la voix'));
    await screen.findByRole('button', { name: 'Alex' });
    expect(ecritures()).toEqual([
      { methode: 'PATCH', chemin: 'captations/1/voix', corps: { ancien: 'Voix 1', nouveau: 'Alex' }, revision: 'r-1', cle: null },
    ]);
  });

  it('avant_la_lecture_de_la_fiche_ni_renommage_ni_classement_sans_sa_revision', async () => {
    brancher([captation('1', { revision: undefined })]);
    let liberer: () => void = () => {};
    const attente = new Promise<void>((r) => (liberer = r));
    pont.repondre('app_lire', async ({ chemin }: { chemin: string }) => {
      if (chemin.startsWith('captations?')) return lecture([captation('1', { revision: undefined })]);
      await attente;
      return lecture(captation('1'));
    });
    render(AClasser);
    await fireEvent.click(await screen.findByRole('button', { name: /Rencontre patronale/ }));
    await screen.findByText('← À classer');
    expect(bouton('Voix 1').disabled).toBe(true);
    liberer();
    await waitFor(() => expect(bouton('Voix 1').disabled).toBe(false));
    await fireEvent.click(bouton('Voix 1'));
    await fireEvent.input(screen.getByLabelText('Nom de la voix'), { target: { value: 'Alex' } });
    await fireEvent.keyDown(screen.getByLabelText('Nom de la voix'), { key: 'Enter' });
    await waitFor(() => expect(ecritures()).toHaveLength(1));
    expect(ecritures()[0]).toMatchObject({ methode: 'PATCH', revision: 'r-1' });
  });

  it('la_recherche_de_membre_part_250_ms_apres_deux_lettres_et_le_classement_porte_la_revision', async () => {
    brancher([captation('1'), captation('2')]);
    render(AClasser);
    await ouvrirPremier();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const champ = screen.getByPlaceholderText('Nom (2 lettres au moins)');
    const membres = () => pont.appelsDe('app_lire').filter((a) => String(a.args.chemin).startsWith('membres?'));
    await fireEvent.input(champ, { target: { value: 'A' } });
    vi.advanceTimersByTime(1000);
    expect(membres()).toHaveLength(0);
    await fireEvent.input(champ, { target: { value: 'Al' } });
    vi.advanceTimersByTime(200);
    await fireEvent.input(champ, { target: { value: 'Alé' } });
    vi.advanceTimersByTime(249);
    expect(membres()).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(membres().map((a) => a.args.chemin)).toEqual(['membres?accreditation=a1&q=Al%C3%A9']);
    vi.useRealTimers();
    expect(bouton('Classer au dossier').disabled).toBe(true);
    await fireEvent.click(await screen.findByLabelText('Alex Côté'));
    // A double click: both clicks land before the answer.
    const classer = bouton('Classer au dossier');
    void fireEvent.click(classer);
    void fireEvent.click(classer);
    await waitFor(() => expect(appli.message).toBe('Enregistrement classé.'));
    expect(ecritures()).toEqual([
      {
        methode: 'POST',
        chemin: 'captations/1/classer',
        corps: { cible: { type: 'membre', id: '5' }, type: 'rencontre_patronale' },
        revision: 'r-1',
        cle: null,
      },
    ]);
    expect(await screen.findAllByRole('button', { name: /Rencontre patronale/ })).toHaveLength(1);
  });

  it('ouvrir_un_grief_sans_delai_donne_montre_a_fixer', async () => {
    brancher([captation('1')]);
    pont.repondre('app_ecrire', { grief: { id: 77, numero: '2026-012', objet: 'Horaires imposés' } });
    render(AClasser);
    await ouvrirPremier();
    await fireEvent.click(screen.getByLabelText('Ouvrir un grief'));
    expect(bouton('Classer et ouvrir le grief').disabled).toBe(true);
    await fireEvent.input(screen.getByLabelText('Objet du grief *'), { target: { value: ' Horaires imposés ' } });
    await fireEvent.click(bouton('Classer et ouvrir le grief'));
    expect(await screen.findByText('Grief ouvert en brouillon')).toBeTruthy();
    expect(screen.getByText('2026-012 · Horaires imposés')).toBeTruthy();
    expect(screen.getByText('à fixer')).toBeTruthy();
    expect(screen.queryByRole('form', { name: 'Classer' })).toBeNull();
    expect(ecritures()[0].corps).toEqual({ ouvrir_grief: true, type: 'rencontre_patronale', grief: { objet: 'Horaires imposés' } });
    await fireEvent.click(bouton('Ouvrir le grief'));
    expect([navigation.vue, navigation.cible]).toEqual(['griefs', '77']);
  });
});
