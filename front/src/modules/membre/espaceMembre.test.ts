// The member store, the member shell and its home, against the fake bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { erreurDorsale, erreurMembre, laisserFiler, lecture, pont } from '../../essais/pontFactice';
import { appli } from '../../noyau/appli.svelte';
import { navigation } from '../../noyau/navigation.svelte';
import CoquilleMembre from './CoquilleMembre.svelte';
import { TEXTE_SESSION_FINIE, espaceMembre, prenomDe } from './espaceMembre.svelte';

const SOINS = { id: 'a1', nom: 'Syndicat des soins', convention: true };
const COLS = { id: 'a2', nom: 'Syndicat des cols', convention: null };
const MOI = {
  membre: [
    { id: 1, nom: '[SdS] Camille Anne Roy', courriel: 'camille@exemple.ca', telephone: null, accreditation: SOINS },
    { id: 2, nom: 'Camille Roy', courriel: null, telephone: '514 555-0123', accreditation: SOINS },
    { id: 3, nom: 'Camille Roy', courriel: null, telephone: null, accreditation: COLS },
  ],
};
const bouton = (nom: string) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;

beforeEach(() => {
  pont.reinitialiser();
  espaceMembre.oublier();
  appli.message = null;
});
afterEach(() => cleanup());

describe('le magasin', () => {
  it.each([
    ['[SdS] Camille Anne Roy', 'Camille'],
    ['[Comité  exécutif]   Léa  Tremblay', 'Léa'],
    ['Jo', 'Jo'],
  ])('prenomDe %j', (nom, prenom) => expect(prenomDe(nom)).toBe(prenom));

  it('deux_fiches_d_un_syndicat_font_un_syndicat_et_un_choix_perdu_revient_au_premier', async () => {
    pont.repondre('app_lire', lecture(MOI));
    espaceMembre.accreditation = 'a9';
    await espaceMembre.charger();
    expect(pont.appelsDe('app_lire')[0].args).toEqual({ chemin: 'membre/moi', garder: true });
    expect(espaceMembre.syndicats.map((s) => s.id)).toEqual(['a1', 'a2']);
    expect(espaceMembre.accreditation).toBe('a1');
    espaceMembre.accreditation = 'a2';
    await espaceMembre.charger();
    expect(espaceMembre.accreditation).toBe('a2');
  });

  it('une_reponse_arrivee_apres_la_deconnexion_est_ignoree', async () => {
    const liberer = pont.suspendre('app_lire', lecture(MOI));
    const charge = espaceMembre.charger();
    espaceMembre.oublier();
    liberer();
    await charge;
    expect(espaceMembre.moi).toBeNull();
  });

  it.each<[string, unknown, string[], string | null, string | null]>([
    ['revoque', erreurMembre('revoque', 'x'), ['appareil_effacer'], null, null],
    ['connexion', erreurDorsale('commande_non_connecte'), ['compte'], TEXTE_SESSION_FINIE, null],
    ['autre', erreurMembre('serveur', 'Refusé (REFUSE, 403)', 'REFUSE'), [], null, 'Refusé'],
    ['hors ligne', erreurMembre('hors_ligne', 'x'), [], null, 'QuorvaneWeb ne répond pas. Vérifiez votre connexion à Internet.'],
  ])('echec %s', async (_cas, erreur, commandes, message, texte) => {
    await espaceMembre.echec(erreur);
    for (const c of commandes) expect(pont.noms()).toContain(c);
    if (!commandes.includes('appareil_effacer')) expect(pont.noms()).not.toContain('appareil_effacer');
    if (!commandes.includes('compte')) expect(pont.noms()).not.toContain('compte');
    expect(appli.message).toBe(message);
    expect(espaceMembre.erreur).toBe(texte);
  });

  it.each([null, 'texte', { membre: 'non' }, { membre: [null, 4] }])('une_reponse_mal_formee_se_lit_vide %j', async (donnees) => {
    pont.repondre('app_lire', lecture(donnees));
    await espaceMembre.charger();
    expect(espaceMembre.moi?.membre).toEqual([]);
    expect(espaceMembre.nom).toBe('');
  });
});

describe('la coquille et l’accueil', () => {
  it('les_cartes_le_bonjour_et_hors_ligne', async () => {
    pont.repondre('app_lire', lecture(MOI, { hors_ligne: true }));
    render(CoquilleMembre);
    expect(await screen.findByRole('heading', { name: 'Bonjour Camille' })).toBeTruthy();
    expect(screen.getByRole('navigation', { name: 'Sections' })).toBeTruthy();
    expect(screen.getByText('Hors ligne')).toBeTruthy();
    expect(screen.getAllByRole('heading', { name: 'Syndicat des soins' })).toHaveLength(2);
    expect(screen.getAllByRole('button', { name: 'Convention collective' })).toHaveLength(2);
    expect(screen.getByText('514 555-0123')).toBeTruthy();
    await fireEvent.click(bouton('Accueil'));
    expect(bouton('Accueil').getAttribute('aria-current')).toBe('page');
    await fireEvent.click(screen.getAllByRole('button', { name: 'Votes' })[1]);
    expect(screen.getByRole('heading', { name: 'Votes', level: 1 })).toBeTruthy();
    expect(navigation.retour()).toBe(true);
    await laisserFiler();
    expect(screen.getByRole('heading', { name: 'Accueil', level: 1 })).toBeTruthy();
  });

  it('sans_rien_lu_l_erreur_et_reessayer_puis_les_cartes_restent_sous_une_erreur', async () => {
    pont.echouer('app_lire', erreurMembre('serveur', 'Panne (PANNE, 500)', 'PANNE'));
    render(CoquilleMembre);
    expect((await screen.findByRole('alert')).textContent).toBe('Panne');
    pont.repondre('app_lire', lecture({ membre: [] }));
    await fireEvent.click(bouton('Réessayer'));
    expect(await screen.findByText("Aucune fiche de membre n'est reliée à ce compte.")).toBeTruthy();
    pont.echouer('app_lire', erreurMembre('serveur', 'Panne (PANNE, 500)', 'PANNE'));
    await espaceMembre.charger();
    await laisserFiler();
    expect(screen.getByText("Aucune fiche de membre n'est reliée à ce compte.")).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe('Panne');
  });
});
