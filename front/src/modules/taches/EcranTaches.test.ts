// The computer's zone is far from the union's: "today" and the dates shown stay Montreal's.
process.env.TZ = 'Asia/Tokyo';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { choisirOption as choisir } from '../../essais/saisie';
import { compteConnecte, erreurDorsale, laisserFiler, lecture, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { navigation } = await import('../../noyau/navigation.svelte');
const { appareil } = await import('../../noyau/appareil.svelte');
const { default: EcranTaches } = await import('./EcranTaches.svelte');

const HORS_LIGNE = erreurDorsale('commande_hors_ligne');
const MOI = 7;

type Champs = Record<string, unknown>;
const tache = (id: string, champs: Champs = {}) => ({
  id,
  titre: `Tâche ${id}`,
  faite: false,
  genre: 'suivi',
  groupe: 'semaine',
  porteur: { id: MOI, nom: 'Camille Roy' },
  accreditation: 'a1',
  peut_cocher: true,
  gerable: true,
  ...champs,
});

const union = (id: string, champs: Champs = {}) => ({
  id,
  nom: `Syndicat ${id}`,
  nom_court: id.toUpperCase(),
  capacites: { create_items: true },
  roles: ['conseiller'],
  ...champs,
});

interface Branchement {
  taches?: unknown[];
  liste?: (chemin: string) => unknown;
  griefs?: unknown[];
}

/** The fake bridge answering the list path and the open grievances. */
function brancher({ taches = [], liste, griefs = [] }: Branchement = {}) {
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
    if (chemin.startsWith('griefs?')) return lecture({ griefs });
    if (chemin.startsWith('taches?'))
      return liste ? liste(chemin) : lecture({ taches, compte: { miennes: 1, retard: 0, ouvertes: 2, sans_porteur: 1 } });
    throw { genre: 'serveur', code: 'INTROUVABLE', message: 'introuvable' };
  });
  pont.repondre('app_ecrire', {});
}

function droitsDe(liste: unknown[]) {
  droits.vider();
  droits.liste = liste as any;
  droits.personne = { id: MOI, nom: 'Camille Roy' };
  droits.chargee = true;
}

const lectures = () => pont.appelsDe('app_lire').map((a) => a.args.chemin as string);
const ecritures = () => pont.appelsDe('app_ecrire').map((a) => [a.args.methode, a.args.chemin, a.args.corps]);
const bouton = (nom: string) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;

beforeEach(() => {
  pont.reinitialiser();
  localStorage.clear();
  appli.compte = compteConnecte() as any;
  appli.message = null;
  navigation.aller('taches');
  droitsDe([union('a1')]);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('liste des tâches', () => {
  it.each([
    [
      'faites : un seul groupe « Faites »',
      'Faites',
      [tache('1', { faite: true, groupe: 'retard' }), tache('2', { faite: true, groupe: 'zzz' })],
      [['Faites', ['Tâche 1', 'Tâche 2']]],
    ],
    [
      'les groupes connus dans leur ordre, les autres après, les vides absents',
      'À faire',
      [
        tache('1', { groupe: 'plus-tard' }),
        tache('2', { groupe: 'urgent' }),
        tache('3', { groupe: 'retard' }),
        tache('4', { groupe: 'sans-date' }),
        tache('5', { groupe: 'retard' }),
      ],
      [
        ['En retard', ['Tâche 3', 'Tâche 5']],
        ['Plus tard', ['Tâche 1']],
        ['Sans échéance', ['Tâche 4']],
        ['urgent', ['Tâche 2']],
      ],
    ],
  ])('%s', async (_nom, onglet, taches, attendus) => {
    brancher({ taches });
    render(EcranTaches);
    await fireEvent.click(screen.getByRole('tab', { name: onglet }));
    await waitFor(() => expect(screen.getAllByRole('region').length).toBeGreaterThan(1));
    const groupes = screen
      .getAllByRole('region')
      .filter((r) => r.classList.contains('groupe'))
      .map((g) => [
        within(g).getByRole('heading').textContent,
        [...g.querySelectorAll('.titre')].map((t) => t.textContent),
      ]);
    expect(groupes).toEqual(attendus);
  });

  it('une_reponse_bizarre_montre_ce_qu_elle_tient', async () => {
    brancher({
      taches: [
        tache('1', { origine: 'Plainte verbale', genre: 'inconnu', porteur: null }),
        tache('2', { origine: { type: 'grief', id: 'g 9', libelle: 'Grief 2025-03' } }),
        tache('3', { origine: 42, detail: 5 }),
        'pas une tâche',
        { titre: 'sans id' },
      ],
      liste: undefined,
    });
    render(EcranTaches);
    await screen.findByText('Plainte verbale');
    expect(screen.getByText('inconnu')).toBeTruthy();
    expect(screen.getByText('sans porteur')).toBeTruthy();
    expect(document.querySelectorAll('[data-tache]')).toHaveLength(3);
    await fireEvent.click(screen.getByRole('link', { name: 'Grief 2025-03' }));
    expect([navigation.vue, navigation.cible]).toEqual(['griefs', 'g 9']);
  });

  it('les_filtres_passent_par_des_parametres_et_la_portee_en_dernier', async () => {
    droitsDe([union('a b&c'), union('a2')]);
    droits.portee = 'a b&c';
    brancher();
    render(EcranTaches);
    await waitFor(() => expect(lectures()).toContain('taches?quand=ouvertes&qui=moi&accreditation=a+b%26c'));
    expect(lectures()).toContain('griefs?statut=ouverts&accreditation=a+b%26c');
    await fireEvent.click(bouton('0 En retard'));
    await waitFor(() => expect(lectures()).toContain('taches?quand=retard&qui=tous&accreditation=a+b%26c'));
    expect(bouton('0 En retard').getAttribute('aria-pressed')).toBe('true');
  });

  it('qui_liste_les_porteurs_en_ordre_francais_sans_moi', async () => {
    brancher({
      liste: () =>
        lecture({
          taches: [],
          porteurs: [
            { id: 3, nom: 'Zoé' },
            { id: MOI, nom: 'Camille Roy' },
            { id: 4, nom: 'Élodie' },
            { id: 5, nom: 'eric' },
          ],
        }),
    });
    render(EcranTaches);
    await waitFor(() => expect(document.querySelector('optgroup')).not.toBeNull());
    const noms = [...document.querySelectorAll('optgroup option')].map((o) => o.textContent);
    expect(noms).toEqual(['Élodie', 'eric', 'Zoé']);
    // Without the counters, each shows "—".
    expect(bouton('— Les miennes')).toBeTruthy();
  });

  it('la_recherche_garde_une_valeur_et_ne_lit_rien', async () => {
    brancher({ taches: [tache('1', { titre: 'Appeler A & B' }), tache('2', { detail: 'Voir ÉLODIE' })] });
    render(EcranTaches);
    await screen.findByText('Appeler A & B');
    const avant = lectures().length;
    const champ = screen.getByPlaceholderText('Rechercher une tâche');
    await fireEvent.input(champ, { target: { value: ' élodie ' } });
    expect([...document.querySelectorAll('.titre')].map((t) => t.textContent)).toEqual(['Tâche 2']);
    await fireEvent.input(champ, { target: { value: '<b>x</b>' } });
    expect(screen.getByText('Aucune tâche ne contient « <b>x</b> ».')).toBeTruthy();
    expect(lectures().length).toBe(avant);
  });

  it('une_date_de_dix_caracteres_reste_ce_jour_la', async () => {
    brancher({ taches: [tache('1', { echeance: '2025-03-07' }), tache('2', { faite: true, completee_le: '2025-03-01T02:30:00Z' })] });
    render(EcranTaches);
    expect(await screen.findByText('ven. 7 mars 2025')).toBeTruthy();
    await fireEvent.click(screen.getByRole('tab', { name: 'Faites' }));
    // 02:30 UTC on 1 March is the evening of 28 February in Montreal.
    expect(await screen.findByText('ven. 28 févr. 2025')).toBeTruthy();
  });
});

describe('hors ligne', () => {
  const A_10H = Date.parse('2025-03-10T14:00:00Z');
  const A_10H30 = Date.parse('2025-03-10T14:30:00Z');
  const A_9H = Date.parse('2025-03-10T13:00:00Z');
  const copieSynchro = (quand_ms: number | undefined) => ({
    objets: [tache('s1', { titre: 'Copie de fond', echeance: null })],
    quand_ms,
  });

  it.each([
    ['lecture impossible, copie de fond datée', 'echec', A_10H30, 'Copie de fond', 'Hors ligne · à jour à 10 h 30', null],
    ['lecture impossible, copie de fond sans heure', 'echec', undefined, null, null, 'QuorvaneWeb ne répond pas : vous êtes hors ligne.'],
    ['copie gardée à 10 h, passe de fond à 10 h 30', 'cache', A_10H30, 'Copie de fond', 'Hors ligne · à jour à 10 h 30', null],
    ['copie gardée à 10 h, passe de fond à 9 h', 'cache', A_9H, 'Copie gardée', 'Hors ligne · lu à 10 h 00', null],
  ])('%s', async (_nom, lire, quandSynchro, titre, badge, message) => {
    brancher({
      liste: () => {
        if (lire === 'echec') throw HORS_LIGNE;
        return lecture({ taches: [tache('c1', { titre: 'Copie gardée' })] }, { hors_ligne: true, quand_ms: A_10H });
      },
    });
    pont.repondre('synchro_lire', copieSynchro(quandSynchro));
    render(EcranTaches);
    await waitFor(() => expect(pont.appelsDe('synchro_lire')).toHaveLength(1));
    await laisserFiler();
    flushSync();
    expect(pont.appelsDe('synchro_lire')[0].args).toEqual({ genre: 'taches', accreditation: 'tous' });
    if (titre) expect(screen.getByText(titre)).toBeTruthy();
    expect(document.querySelector('.hors-ligne')?.textContent ?? null).toBe(badge);
    expect(appli.message).toBe(message);
  });

  it('la_copie_rapide_sans_marque_puis_la_reponse_plus_recente_seule', async () => {
    let liberer: () => void = () => {};
    pont.repondre('app_relire', () => lecture({ taches: [tache('1', { titre: 'Copie' })] }, { hors_ligne: true }));
    brancher({
      liste: (chemin) =>
        chemin.includes('qui=moi')
          ? new Promise((r) => (liberer = () => r(lecture({ taches: [tache('1', { titre: 'Ancienne' })] }))))
          : lecture({ taches: [tache('2', { titre: 'Récente' })] }),
    });
    render(EcranTaches);
    await screen.findByText('Copie');
    expect(document.querySelector('.hors-ligne')).toBeNull();
    // A newer load starts; the older answer, arriving last, is dropped.
    await choisir(screen.getByLabelText('Qui'), 'tous');
    await screen.findByText('Récente');
    liberer();
    await laisserFiler();
    flushSync();
    expect(screen.queryByText('Ancienne')).toBeNull();
    expect(screen.getByText('Récente')).toBeTruthy();
  });

  it('une_passe_de_fond_sur_les_taches_relit_la_liste', async () => {
    brancher();
    render(EcranTaches);
    await waitFor(() => expect(lectures().filter((c) => c.startsWith('taches?'))).toHaveLength(1));
    pont.emettre('synchro-app', { types: ['griefs'] });
    pont.emettre('synchro-app', { types: ['taches'] });
    await waitFor(() => expect(lectures().filter((c) => c.startsWith('taches?'))).toHaveLength(2));
  });
});

describe('« Me la confier »', () => {
  const AIDE_LIBRE = 'Une tâche libre doit avoir un porteur : cochez « Me la confier » ou rattachez-la à un grief.';
  const AIDE_HORS_EQUIPE = "Vous n'êtes pas de l'équipe de ce syndicat : rattachez la tâche à un grief.";
  const AIDE_ROLE = 'Votre rôle ne permet pas de créer des tâches.';

  it.each([
    ["de l'équipe, confiée, libre", ['conseiller'], true, '', true, null, true],
    ["de l'équipe, pas confiée, libre", ['conseiller'], false, '', false, AIDE_LIBRE, false],
    ["de l'équipe, pas confiée, rattachée", ['conseiller'], false, 'g1', true, null, false],
    ["hors de l'équipe, libre", ['membre'], true, '', false, AIDE_HORS_EQUIPE, false],
    ["hors de l'équipe, rattachée", ['membre'], true, 'g1', true, null, false],
  ])('%s', async (_nom, roles, confier, grief, permis, aide, porteur) => {
    droitsDe([union('a1', { roles })]);
    brancher({ griefs: [{ id: 'g1', numero: '2025-01', objet: 'Horaire' }] });
    render(EcranTaches);
    await screen.findByRole('option', { name: '2025-01 · Horaire' });
    await fireEvent.input(screen.getByLabelText("Ce qu'il y a à faire *"), { target: { value: '  Appeler  ' } });
    const boite = screen.queryByLabelText('Me la confier') as HTMLInputElement | null;
    expect(boite !== null).toBe(roles[0] !== 'membre');
    if (boite && !confier) await fireEvent.click(boite);
    await choisir(screen.getByLabelText('Rattacher à un grief — facultatif'), grief);
    expect(bouton('Créer la tâche').disabled).toBe(!permis);
    for (const texte of [AIDE_LIBRE, AIDE_HORS_EQUIPE]) expect(screen.queryByText(texte) !== null).toBe(texte === aide);
    if (!permis) return;
    await fireEvent.click(bouton('Créer la tâche'));
    await waitFor(() => expect(ecritures()).toHaveLength(1));
    const corps = ecritures()[0][2] as Champs;
    expect(corps.titre).toBe('Appeler');
    expect('porteur' in corps ? corps.porteur : null).toBe(porteur ? MOI : null);
    expect(corps.grief ?? '').toBe(grief);
  });

  it('sans_droit_de_creer_le_formulaire_le_dit', async () => {
    droitsDe([union('a1', { capacites: {} })]);
    brancher();
    render(EcranTaches);
    expect(await screen.findByText(AIDE_ROLE)).toBeTruthy();
    await fireEvent.input(screen.getByLabelText("Ce qu'il y a à faire *"), { target: { value: 'x' } });
    expect(bouton('Créer la tâche').disabled).toBe(true);
  });

  it('changer_de_syndicat_efface_le_grief_choisi', async () => {
    droitsDe([union('a1'), union('a2')]);
    pont.repondre('app_ecrire', {});
    pont.repondre('app_lire', ({ chemin }: { chemin: string }) =>
      chemin.startsWith('griefs?')
        ? lecture({ griefs: [{ id: chemin.endsWith('a1') ? 'g1' : 'g2', numero: 'n', objet: chemin.slice(-2) }] })
        : lecture({ taches: [] }),
    );
    render(EcranTaches);
    await screen.findByRole('option', { name: 'n · a1' });
    const choix = screen.getByLabelText('Rattacher à un grief — facultatif') as HTMLSelectElement;
    await choisir(choix, 'g1');
    expect(choix.value).toBe('g1');
    await choisir(screen.getByLabelText('Syndicat'), 'a2');
    await screen.findByRole('option', { name: 'n · a2' });
    expect(choix.value).toBe('');
    expect(screen.queryByRole('option', { name: 'n · a1' })).toBeNull();
  });
});

describe('création et modification', () => {
  it('un_echec_puis_un_succes_envoient_le_meme_id_et_un_double_clic_un_seul', async () => {
    brancher();
    let essai = 0;
    const liberations: Array<() => void> = [];
    pont.repondre('app_ecrire', () => {
      essai++;
      if (essai === 1) throw { genre: 'serveur', code: 'REFUSE', message: 'Tâche refusée. (REFUSE, 422)' };
      return new Promise((r) => liberations.push(() => r({})));
    });
    render(EcranTaches);
    const titre = screen.getByLabelText("Ce qu'il y a à faire *") as HTMLInputElement;
    await fireEvent.input(titre, { target: { value: 'Appeler la section' } });
    await fireEvent.click(bouton('Créer la tâche'));
    await waitFor(() => expect(appli.message).toBe('Tâche refusée.'));
    expect(titre.value).toBe('Appeler la section');
    const creer = bouton('Créer la tâche');
    await fireEvent.click(creer);
    await fireEvent.click(creer);
    expect(creer.disabled).toBe(true);
    liberations.forEach((l) => l());
    await waitFor(() => expect(titre.value).toBe(''));
    const ids = ecritures().map((e) => (e[2] as Champs).id);
    expect(ids).toHaveLength(2);
    expect(ids[0]).toBe(ids[1]);
    expect(ids[0]).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    // The next task gets a new id.
    await fireEvent.input(titre, { target: { value: 'Autre' } });
    await fireEvent.click(bouton('Créer la tâche'));
    await waitFor(() => expect(ecritures()).toHaveLength(3));
    expect((ecritures()[2][2] as Champs).id).not.toBe(ids[0]);
  });

  it('hors_ligne_une_ecriture_est_refusee_avec_le_texte_du_geste', async () => {
    brancher();
    pont.echouer('app_ecrire', HORS_LIGNE);
    render(EcranTaches);
    await fireEvent.input(screen.getByLabelText("Ce qu'il y a à faire *"), { target: { value: 'x' } });
    await fireEvent.click(bouton('Créer la tâche'));
    await waitFor(() => expect(appli.message).toBe('Hors ligne : ce geste sera possible au retour du réseau.'));
    expect(pont.appelsDe('envoi_garder')).toHaveLength(0);
  });

  it('modifier_envoie_le_titre_le_detail_et_l_echeance_puis_annuler_laisse_un_formulaire_vide', async () => {
    brancher({ taches: [tache('a/b', { titre: 'Relire', detail: 'vieux', echeance: '2025-03-07' })] });
    render(EcranTaches);
    await fireEvent.click(await screen.findByRole('button', { name: 'Relire' }));
    expect(screen.getByRole('heading', { name: 'Modifier la tâche' })).toBeTruthy();
    const titre = screen.getByLabelText("Ce qu'il y a à faire *") as HTMLInputElement;
    expect(titre.value).toBe('Relire');
    await fireEvent.click(bouton('Annuler'));
    expect(screen.getByRole('heading', { name: 'Nouvelle tâche' })).toBeTruthy();
    expect(titre.value).toBe('');
    await fireEvent.click(screen.getByRole('button', { name: 'Relire' }));
    await fireEvent.input(titre, { target: { value: ' Relire vite ' } });
    await fireEvent.input(screen.getByLabelText('Échéance'), { target: { value: '' } });
    await fireEvent.click(bouton('Enregistrer'));
    await waitFor(() => expect(ecritures()).toHaveLength(1));
    expect(ecritures()[0]).toEqual(['PATCH', 'taches/a%2Fb', { titre: 'Relire vite', detail: 'vieux', echeance: null }]);
  });
});

describe('cocher', () => {
  beforeEach(() => vi.useFakeTimers());

  async function filer() {
    await laisserFiler(40);
    flushSync();
  }

  it.each([
    ['annuler dans les 8 s', 3000, true, [true, false]],
    ["l'avis part seul après 8 s", 8000, false, [true]],
  ])('%s', async (_nom, attente, annuler, faites) => {
    brancher({ taches: [tache('t1', { titre: 'Appeler' })] });
    render(EcranTaches);
    await filer();
    const boite = screen.getByLabelText('Marquer comme faite') as HTMLInputElement;
    await fireEvent.click(boite);
    await filer();
    expect(screen.getByRole('status').textContent).toContain('« Appeler » est faite.');
    await vi.advanceTimersByTimeAsync(attente - 1);
    await filer();
    if (annuler) await fireEvent.click(within(screen.getByRole('status')).getByRole('button', { name: 'Annuler' }));
    else {
      expect(screen.queryByRole('status')).not.toBeNull();
      await vi.advanceTimersByTimeAsync(1);
    }
    await filer();
    expect(screen.queryByRole('status')).toBeNull();
    expect(ecritures()).toEqual(faites.map((f) => ['PATCH', 'taches/t1', { faite: f }]));
    // Each write reloads the list.
    expect(lectures().filter((c) => c.startsWith('taches?'))).toHaveLength(1 + faites.length);
  });

  it('une_tache_cochee_au_clavier_qui_quitte_la_liste_donne_le_focus_a_la_case_de_la_suivante', async () => {
    let ouvertes = [tache('t1'), tache('t2'), tache('t3')];
    brancher({ liste: () => lecture({ taches: ouvertes }) });
    pont.repondre('app_ecrire', ({ chemin }: { chemin: string }) => {
      ouvertes = ouvertes.filter((t) => `taches/${t.id}` !== chemin);
      return {};
    });
    render(EcranTaches);
    await filer();
    const caseDe = (id: string) => document.querySelector<HTMLInputElement>(`[data-tache="${id}"] input[type="checkbox"]`);
    // The middle one: the next takes its place; then the last one: the one before it.
    for (const [id, suivante] of [['t2', 't3'], ['t3', 't1']]) {
      caseDe(id)!.focus();
      await fireEvent.click(caseDe(id)!);
      await filer();
      expect(caseDe(id)).toBeNull();
      expect(document.activeElement).toBe(caseDe(suivante));
    }
  });

  it('un_echec_rend_l_ancien_etat_et_le_dit', async () => {
    brancher({ taches: [tache('t1')] });
    pont.echouer('app_ecrire', { genre: 'serveur', code: 'INTERDIT', message: 'Interdit. (INTERDIT, 403)' });
    render(EcranTaches);
    await filer();
    const boite = screen.getByLabelText('Marquer comme faite') as HTMLInputElement;
    await fireEvent.click(boite);
    await filer();
    expect(boite.checked).toBe(false);
    expect(appli.message).toBe('Interdit.');
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('chaque_case_est_decrite_par_le_titre_de_sa_tache', async () => {
    brancher({ taches: [tache('t1', { titre: 'Appeler Ana' }), tache('t2', { titre: 'Écrire au comité', gerable: false })] });
    render(EcranTaches);
    await filer();
    expect(screen.getByRole('checkbox', { name: 'Marquer comme faite', description: 'Appeler Ana' })).toBeTruthy();
    expect(screen.getByRole('checkbox', { name: 'Marquer comme faite', description: 'Écrire au comité' })).toBeTruthy();
  });

  it('une_tache_qu_on_ne_peut_cocher_le_dit', async () => {
    brancher({ taches: [tache('t1', { peut_cocher: false })] });
    render(EcranTaches);
    await filer();
    const boite = screen.getByLabelText('Marquer comme faite') as HTMLInputElement;
    expect(boite.disabled).toBe(true);
    expect(boite.title).toBe('Seul le porteur ou qui gère la tâche peut la cocher.');
  });

  it('fenetre_etroite_le_panneau_prend_le_focus_se_ferme_par_annuler_echap_ou_fermer_et_le_rend', async () => {
    appareil.etroit = true;
    try {
      brancher({ taches: [tache('t1')] });
      render(EcranTaches);
      const panneau = () => document.querySelector('aside.panneau') as HTMLElement;
      await waitFor(() => expect(panneau().hidden).toBe(true));
      for (const fermer of ['Annuler', 'Escape', 'Fermer']) {
        bouton('Nouvelle tâche').focus();
        await fireEvent.click(bouton('Nouvelle tâche'));
        expect(panneau().hidden).toBe(false);
        const champ = screen.getByLabelText("Ce qu'il y a à faire *");
        expect(document.activeElement).toBe(champ);
        if (fermer === 'Escape') await fireEvent.keyDown(champ, { key: 'Escape' });
        else await fireEvent.click(within(panneau()).getByRole('button', { name: fermer }));
        expect(panneau().hidden).toBe(true);
        // Closed, the panel gives the focus back to the button that opened it.
        expect(document.activeElement).toBe(bouton('Nouvelle tâche'));
      }
    } finally {
      appareil.etroit = false;
    }
  });

  it('une_cible_de_navigation_surligne_la_ligne_six_secondes', async () => {
    brancher({ taches: [tache('t1'), tache('t"2')] });
    const defile = vi.fn();
    (HTMLElement.prototype as any).scrollIntoView = defile;
    render(EcranTaches);
    await filer();
    navigation.cible = 't"2';
    await filer();
    expect(navigation.cible).toBeNull();
    const ligne = [...document.querySelectorAll('[data-tache]')].find((e) => e.getAttribute('data-tache') === 't"2')!;
    expect(ligne.classList.contains('surlignee')).toBe(true);
    await vi.advanceTimersByTimeAsync(400);
    expect(defile).toHaveBeenCalledTimes(1);
    expect(defile.mock.contexts[0]).toBe(ligne);
    await vi.advanceTimersByTimeAsync(5600);
    flushSync();
    expect(ligne.classList.contains('surlignee')).toBe(false);
  });
});
