// The computer's zone is far from the union's: ages count Montreal's days.
process.env.TZ = 'Asia/Tokyo';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { compteConnecte, erreurDorsale, lecture, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { navigation } = await import('../../noyau/navigation.svelte');
const { ajouterJours } = await import('../../noyau/dates');
const { default: TableauGriefs } = await import('./TableauGriefs.svelte');

type Champs = Record<string, unknown>;
const grief = (id: string, champs: Champs = {}) => ({
  id,
  accreditation: 'a1',
  numero: `N-${id}`,
  objet: `Objet ${id}`,
  statut: 'open',
  stade: '',
  membre: null,
  responsable: { id: 1, nom: 'Lise Roy' },
  etape_active: { etape: 'Étape 1', echeance: '2026-07-01', urgence: 'warning' },
  depose_le: '2026-01-05',
  ...champs,
});

const union = (id: string, champs: Champs = {}) => ({
  id,
  nom: `Syndicat ${id}`,
  nom_court: id.toUpperCase(),
  capacites: { create_items: true, complete_step: true },
  roles: ['conseiller'],
  ...champs,
});

function brancher(griefs: unknown[], details: Record<string, unknown> = {}) {
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
    if (chemin.startsWith('griefs?')) return lecture({ griefs });
    if (chemin.startsWith('griefs/formulaire')) return lecture({});
    const id = decodeURIComponent(chemin.replace(/^griefs\//, ''));
    if (id in details) return lecture(details[id]);
    throw erreurDorsale('commande_refus');
  });
}

const lectures = () => pont.appelsDe('app_lire').map((a) => a.args.chemin as string);
const numeros = () => [...document.querySelectorAll('.ligne .numero')].map((e) => e.textContent);
const onglet = (nom: RegExp) => screen.getByRole('tab', { name: nom });

beforeEach(() => {
  pont.reinitialiser();
  localStorage.clear();
  appli.compte = compteConnecte() as any;
  appli.message = null;
  navigation.aller('griefs');
  droits.vider();
  droits.liste = [union('a1')] as any;
  droits.chargee = true;
});

afterEach(() => {
  vi.useRealTimers();
});

describe('tableau des griefs', () => {
  const cinq = [
    grief('1'),
    grief('2', { stade: 'arbitrage' }),
    grief('3', { statut: 'closed', stade: 'arbitrage' }),
    grief('4', { etape_active: null, depose_le: null }),
    grief('5', { statut: 'archived' }),
  ];

  it.each([
    [/En cours/, ['N-1']],
    [/Arbitrage/, ['N-2']],
    [/Fermés/, ['N-3', 'N-5']],
    [/Brouillons/, ['N-4']],
    [/Tous/, ['N-1', 'N-2', 'N-3', 'N-4', 'N-5']],
  ])('l_onglet %s tient ses griefs', async (nom, attendus) => {
    brancher(cinq);
    render(TableauGriefs);
    await waitFor(() => expect(numeros()).toEqual(['N-1']));
    await fireEvent.click(onglet(nom));
    expect(numeros()).toEqual(attendus);
  });

  it('les_comptes_ne_bougent_pas_pendant_la_recherche_et_le_brouillon_se_dit', async () => {
    brancher([...cinq, grief('6', { objet: 'Heures A & B', membre: { id: 'm', nom: 'Élise Tremblay' } })]);
    render(TableauGriefs);
    await waitFor(() => expect(numeros()).toEqual(['N-1', 'N-6']));
    const comptes = () => screen.getAllByRole('tab').map((t) => t.textContent?.replace(/\s+/g, ' ').trim());
    const avant = comptes();
    expect(avant).toEqual(['En cours 2', 'Arbitrage 1', 'Fermés 2', 'Brouillons 1', 'Tous 6']);
    await fireEvent.input(screen.getByLabelText('Rechercher'), { target: { value: '  a & b ' } });
    expect(numeros()).toEqual(['N-6']);
    await fireEvent.input(screen.getByLabelText('Rechercher'), { target: { value: 'TREMBLAY' } });
    expect(numeros()).toEqual(['N-6']);
    expect(comptes()).toEqual(avant);
    await fireEvent.click(onglet(/Brouillons/));
    const ligne = document.querySelector('.ligne') as HTMLElement | null;
    expect(ligne).toBeNull();
    await fireEvent.input(screen.getByLabelText('Rechercher'), { target: { value: '' } });
    const brouillon = document.querySelector('.ligne') as HTMLElement;
    expect(within(brouillon).getByText('Brouillon / non déposé')).toBeTruthy();
  });

  it.each([
    [59, '59 j'],
    [60, '2 mois'],
    [365, '1 an'],
    [730, '2 ans'],
  ])('un_grief_depose_il_y_a_%i_jours_a_%s', async (jours, attendu) => {
    // 22 h in Montreal on 15 June is already the 16th in Tokyo.
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-06-15T22:00:00-04:00'));
    brancher([grief('1', { depose_le: ajouterJours('2026-06-15', -jours) })]);
    render(TableauGriefs);
    await waitFor(() => expect(document.querySelector('.age')?.textContent).toBe(attendu));
  });

  it('l_echeance_dit_ferme_a_fixer_ou_la_date_courte_dans_son_ton', async () => {
    brancher([
      grief('1', { etape_active: { etape: 'Étape 2', echeance: '2026-03-07', urgence: 'danger' } }),
      grief('2', { etape_active: { etape: 'Étape 1', echeance: null } }),
    ]);
    render(TableauGriefs);
    const badge = await screen.findByText('7 mars 2026');
    expect(badge.className).toContain('danger');
    expect(screen.getByText('à fixer').className).toContain('todo');
  });

  it('la_liste_lit_une_fois_la_portee_encodee', async () => {
    droits.liste = [union('a b&c'), union('a2')] as any;
    droits.portee = 'a b&c';
    brancher([]);
    render(TableauGriefs);
    await screen.findByText('Aucun grief ici.');
    expect(lectures()).toEqual(['griefs?statut=tous&accreditation=a%20b%26c']);
  });

  it('hors_ligne_la_copie_synchronisee_est_triee_par_echeance', async () => {
    pont.echouer('app_lire', erreurDorsale('commande_hors_ligne'));
    pont.repondre('synchro_lire', {
      objets: [
        grief('1', { etape_active: null }),
        grief('2', { etape_active: { etape: 'É', echeance: '2026-04-01' } }),
        grief('3', { etape_active: { etape: 'É', echeance: '2026-02-01' } }),
        grief('4', { etape_active: { etape: 'É', echeance: '2026-01-01' }, a_fixer: true }),
      ],
      quand_ms: Date.UTC(2026, 2, 3, 19, 5),
    });
    render(TableauGriefs);
    expect(await screen.findByText('Hors ligne · à jour à 14 h 05')).toBeTruthy();
    expect(numeros()).toEqual(['N-3', 'N-2', 'N-4']);
    expect(pont.appelsDe('synchro_lire')[0].args).toEqual({ genre: 'griefs', accreditation: 'tous' });
  });

  it('un_echec_de_lecture_garde_la_liste_et_dit_son_texte', async () => {
    brancher([grief('1')]);
    render(TableauGriefs);
    await waitFor(() => expect(numeros()).toEqual(['N-1']));
    pont.echouer('app_lire', erreurDorsale('commande_refus'));
    pont.emettre('synchro-app', { types: ['echeances'] });
    await waitFor(() => expect(appli.message).toBe('Dossier refusé'));
    expect(numeros()).toEqual(['N-1']);
  });

  it('les_griefs_en_attente_et_abandonner_seulement_les_refuses', async () => {
    brancher([]);
    pont.repondre('envois_liste', [
      { id: 'e1', chemin: 'griefs', libelle: 'Grief : Bottes', erreur: null },
      { id: 'e2', chemin: 'griefs', libelle: 'Grief : Pauses', erreur: 'Objet requis' },
      { id: 'e3', chemin: 'pieces', libelle: 'Note au grief 1 : x', erreur: 'non' },
    ]);
    pont.repondre('envoi_abandonner', null);
    render(TableauGriefs);
    const section = await screen.findByRole('region', { name: "En attente d'envoi" });
    expect(section.textContent).toContain("Grief : Bottes · En attente du réseau, enregistré sur l'appareil");
    expect(section.textContent).toContain('Refusé par QuorvaneWeb : Objet requis');
    expect(section.textContent).not.toContain('Note au grief');
    const liens = within(section).getAllByRole('link', { name: 'Abandonner' });
    expect(liens).toHaveLength(1);
    await fireEvent.click(liens[0]);
    await waitFor(() => expect(pont.appelsDe('envois_liste')).toHaveLength(2));
    expect(pont.appelsDe('envoi_abandonner')[0].args).toEqual({ id: 'e2' });
  });

  it('la_cible_nouveau_ouvre_le_formulaire_meme_fiche_ouverte', async () => {
    brancher([grief('1')], { '1': { id: '1', nom: 'Objet 1', revision: 'r1', etapes: [] } });
    render(TableauGriefs);
    await fireEvent.click(await screen.findByText('Objet 1'));
    await screen.findByText('← Tableau des griefs');
    navigation.aller('griefs', 'nouveau');
    expect(await screen.findByRole('form', { name: 'Nouveau grief' })).toBeTruthy();
    expect(screen.queryByText('← Tableau des griefs')).toBeNull();
  });

  it('le_formulaire_prend_le_focus_et_annule_le_rend_au_bouton', async () => {
    brancher([grief('1')]);
    render(TableauGriefs);
    const bouton = await screen.findByRole('button', { name: '+ Nouveau grief' });
    bouton.focus();
    await fireEvent.click(bouton);
    const objet = await screen.findByPlaceholderText('Ex. : Bottes de sécurité refusées — quart de soir');
    expect(document.activeElement).toBe(objet);
    await fireEvent.click(screen.getByRole('button', { name: 'Annuler' }));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: '+ Nouveau grief' })));
  });

  it('le_geste_retour_ferme_la_fiche_puis_laisse_la_navigation', async () => {
    brancher([grief('1')], { '1': { id: '1', nom: 'Objet 1', revision: 'r1', etapes: [] } });
    render(TableauGriefs);
    await fireEvent.click(await screen.findByText('Ouvrir →'));
    await screen.findByText('← Tableau des griefs');
    expect(navigation.retour()).toBe(true);
    await screen.findByRole('tab', { name: /Tous/ });
    expect(navigation.vue).toBe('griefs');
  });
});
