// The computer's zone is far from the union's: dates stay Montreal's.
process.env.TZ = 'Asia/Tokyo';

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { choisirOption as choisir } from '../../essais/saisie';
import { compteConnecte, erreurDorsale, lecture, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { appareil, numerisation } = await import('../../noyau/appareil.svelte');
const { navigation } = await import('../../noyau/navigation.svelte');
const { dateDuJour } = await import('../../noyau/dates');
const { default: TableauGriefs } = await import('./TableauGriefs.svelte');

type Champs = Record<string, any>;
const ID = 'g 1';
const CHEMIN = 'griefs/g%201';

const fiche = (champs: Champs = {}) => ({
  id: ID,
  accreditation: 'a1',
  revision: 'r1',
  nom: 'Bottes refusées',
  numero_grief: '2025-01',
  statut: 'open',
  etape: 'grief',
  date_depot: '2026-01-05',
  articles_violes: ['12.01'],
  description: 'Les faits',
  redressement_demande: 'Payer',
  responsable: 'Lise Roy',
  etapes: [
    { id: 'e1', etape: 'Première étape', statut: 'done', completee_le: '2026-01-20', issue: 'Continuer' },
    {
      id: 'e2',
      etape: 'Deuxième étape',
      statut: 'active',
      echeance: '2026-03-07',
      urgence: 'warning',
      passable: true,
      motifs_de_passage: ['Entente', 'Délai'],
    },
  ],
  issues_possibles: [
    { index: 0, label: 'Continuer', kind: 'continue' },
    { index: 2, label: 'Arbitrage', kind: 'escalate' },
  ],
  pieces: [],
  notes: [],
  chronologie: [],
  taches: [],
  ...champs,
});

const union = (id: string, capacites: Champs = { create_items: true, complete_step: true, withdraw_undo: true }) => ({
  id,
  nom: `Syndicat ${id}`,
  nom_court: id.toUpperCase(),
  capacites,
  roles: ['conseiller'],
});

/** The file opened by a navigation target; `lire` answers each read of the record. */
async function ouvrir(lire: () => Champs = () => fiche(), titre = 'Bottes refusées') {
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
    if (chemin.startsWith('griefs?')) return lecture({ griefs: [] });
    if (chemin === CHEMIN) return lecture(lire());
    throw erreurDorsale('commande_refus');
  });
  pont.repondre('app_ecrire', {});
  navigation.aller('griefs', ID);
  render(TableauGriefs);
  await screen.findByRole('heading', { name: titre, level: 1 });
}

const ecritures = () => pont.appelsDe<{ chemin: string; corps: Champs; revision: unknown; cle: unknown }>('app_ecrire').map((a) => a.args);
const dialogue = () => screen.getByRole('dialog');
const champ = (nom: string) =>
  (within(dialogue()).queryByPlaceholderText(nom) ?? within(dialogue()).getByLabelText(nom, { exact: false })) as HTMLInputElement;
const remplir = (nom: string, valeur: string) => fireEvent.input(champ(nom), { target: { value: valeur } });
const lecturesFiche = () => pont.appelsDe('app_lire').filter((a) => a.args.chemin === CHEMIN).length;
async function menu(entree: string) {
  await fireEvent.click(screen.getByRole('button', { name: 'Autres actions' }));
  await fireEvent.click(screen.getByRole('menuitem', { name: entree }));
}
const soumettre = (nom: string) => fireEvent.click(within(dialogue()).getByRole('button', { name: nom }));

beforeEach(() => {
  pont.reinitialiser();
  localStorage.clear();
  appli.compte = compteConnecte() as any;
  appli.message = null;
  navigation.aller('aujourdhui');
  droits.vider();
  droits.liste = [union('a1')] as any;
  droits.chargee = true;
});

describe('fiche : les gestes', () => {
  const aujourdhui = () => dateDuJour();
  it.each<[string, () => Promise<unknown>, string, () => Champs]>([
    [
      'compléter sans choix envoie issue 0',
      () => fireEvent.click(screen.getByRole('button', { name: "Compléter l'étape" })),
      'Confirmer',
      () => ({ geste: 'completer', issue: 0, date: aujourdhui(), note: '', mandat_confirme: false, mandat_reference: '' }),
    ],
    [
      "compléter vers l'arbitrage envoie l'index en nombre et le mandat",
      async () => {
        await fireEvent.click(screen.getByRole('button', { name: "Compléter l'étape" }));
        await fireEvent.click(within(dialogue()).getByLabelText('Arbitrage'));
        expect(dialogue().textContent).toContain('Transfert vers Tarnelle (arbitrage).');
        await remplir('Référence du mandat', 'M-7');
        await fireEvent.click(champ("Je confirme que le mandat d'arbitrage a été donné."));
        await remplir('Note', 'vu');
      },
      'Confirmer',
      () => ({ geste: 'completer', issue: 2, date: aujourdhui(), note: 'vu', mandat_confirme: true, mandat_reference: 'M-7' }),
    ],
    [
      'prolonger',
      async () => {
        await fireEvent.click(screen.getByRole('button', { name: 'Prolonger le délai' }));
        await remplir("Nouvelle échéance — d'un commun accord", '2026-04-01');
        await remplir("Motif de l'entente", 'Entente');
      },
      'Prolonger',
      () => ({ geste: 'prolonger', nouvelle_echeance: '2026-04-01', raison: 'Entente' }),
    ],
    [
      'régler',
      async () => {
        await fireEvent.click(screen.getByRole('button', { name: 'Régler le grief' }));
        await remplir("Termes de l'entente", 'Payé');
      },
      'Régler',
      () => ({ geste: 'regler', date: aujourdhui(), resolution: 'Payé' }),
    ],
    [
      'retirer',
      async () => {
        await menu('Retirer le grief');
        await remplir('Motif du retrait', "Plus d'intérêt");
      },
      'Retirer le grief',
      () => ({ geste: 'retirer', raison: "Plus d'intérêt" }),
    ],
    [
      'passer avec un motif',
      async () => {
        await menu("Passer l'étape");
        await choisir(champ('Motif'), 'Délai');
        await remplir('Justification au dossier', 'x');
      },
      'Confirmer le passage',
      () => ({ geste: 'passer', raison: 'x', categorie: 'Délai' }),
    ],
    ['rouvrir', () => menu('Annuler la dernière complétion'), 'Rouvrir', () => ({ geste: 'rouvrir' })],
    [
      'modifier ne porte que les articles changés',
      async () => {
        await menu('Compléter le dossier');
        expect(champ('Articles de la convention').value).toBe('12.01');
        await remplir('Articles de la convention', ' 12.01, 14.3 ');
        await remplir('Numéro du grief', ' 2025-01 ');
      },
      'Enregistrer',
      () => ({ geste: 'modifier', articles: '12.01, 14.3' }),
    ],
  ])('%s', async (_nom, preparer, bouton, corps) => {
    await ouvrir();
    await preparer();
    await soumettre(bouton);
    await waitFor(() => expect(ecritures()).toHaveLength(1));
    expect(ecritures()[0]).toEqual({ methode: 'POST', chemin: `${CHEMIN}/geste`, corps: corps(), revision: 'r1', cle: null });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('modifier_sans_changement_ne_poste_rien_et_ferme', async () => {
    await ouvrir();
    await menu('Compléter le dossier');
    await soumettre('Enregistrer');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(ecritures()).toEqual([]);
  });

  it('un_dialogue_ouvert_au_clavier_prend_le_focus_le_garde_se_ferme_sur_echap_et_le_rend', async () => {
    await ouvrir();
    const ouvreur = screen.getByRole('button', { name: 'Régler le grief' });
    ouvreur.focus();
    await fireEvent.keyDown(ouvreur, { key: 'Enter' });
    await fireEvent.click(ouvreur);
    const boite = await screen.findByRole('dialog', { name: 'Régler le grief' });
    expect(boite.contains(document.activeElement)).toBe(true);
    const champs = [...boite.querySelectorAll<HTMLElement>('input, textarea, button:not([disabled])')];
    champs[champs.length - 1].focus();
    await fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
    expect(document.activeElement).toBe(champs[0]);
    await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(document.activeElement).toBe(ouvreur);
    // "Annuler" gives the focus back too.
    await fireEvent.click(ouvreur);
    await fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Annuler' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(document.activeElement).toBe(ouvreur);
  });

  it('un_conflit_relit_la_fiche_garde_le_dialogue_et_n_ecrase_rien', async () => {
    await ouvrir();
    // The file's read after the refusal is held back: the gesture waits for it.
    let relacher!: () => void;
    const retenue = new Promise<void>((r) => (relacher = r));
    pont.repondre('app_lire', async ({ chemin }: { chemin: string }) => {
      if (chemin.startsWith('griefs?')) return lecture({ griefs: [] });
      await retenue;
      return lecture(fiche({ nom: 'Bottes refusées (changé)', revision: 'r2' }));
    });
    pont.echouer('app_ecrire', { ...(erreurDorsale('commande_conflit') as Champs), courant: { id: ID, nom: 'Bottes refusées (changé)' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Régler le grief' }));
    await soumettre('Régler');
    await waitFor(() =>
      expect(appli.message).toBe(
        'Ce grief a été modifié ailleurs entre-temps. La fiche est rechargée : vérifiez-la, puis refaites le geste au besoin.',
      ),
    );
    expect(screen.getByRole('dialog', { name: 'Régler le grief' })).toBeTruthy();
    const regler = () => within(dialogue()).getByRole('button', { name: 'Régler' }) as HTMLButtonElement;
    expect(regler().disabled).toBe(true);
    relacher();
    await waitFor(() => expect(regler().disabled).toBe(false));
    expect(await screen.findByRole('heading', { name: 'Bottes refusées (changé)', level: 1 })).toBeTruthy();
    expect(lecturesFiche()).toBeGreaterThanOrEqual(2);
    // The redone action carries the new revision.
    pont.repondre('app_ecrire', {});
    await soumettre('Régler');
    await waitFor(() => expect(ecritures()).toHaveLength(2));
    expect(ecritures()[1].revision).toBe('r2');
  });

  it('un_conflit_sur_compléter_le_dossier_reprend_les_champs_relus_et_n_envoie_que_les_changés', async () => {
    await ouvrir();
    await menu('Compléter le dossier');
    await remplir('Redressement demandé', 'Payer et excuser');
    // Meanwhile another page changed the facts: the save is refused, the record read again.
    pont.echouer('app_ecrire', erreurDorsale('commande_conflit'));
    pont.repondre('app_lire', ({ chemin }: { chemin: string }) =>
      chemin.startsWith('griefs?') ? lecture({ griefs: [] }) : lecture(fiche({ description: 'Les faits complétés', revision: 'r2' })),
    );
    await soumettre('Enregistrer');
    await waitFor(() => expect(champ('Exposé des faits').value).toBe('Les faits complétés'));
    expect(champ('Redressement demandé').value).toBe('Payer et excuser');
    pont.repondre('app_ecrire', {});
    await soumettre('Enregistrer');
    await waitFor(() => expect(ecritures()).toHaveLength(2));
    expect(ecritures()[1]).toEqual({
      methode: 'POST',
      chemin: `${CHEMIN}/geste`,
      corps: { geste: 'modifier', redressement: 'Payer et excuser' },
      revision: 'r2',
      cle: null,
    });
  });

  it.each([
    ['hors ligne', erreurDorsale('commande_hors_ligne'), 'Hors ligne : ce geste sera possible au retour du réseau.'],
    ['un refus', erreurDorsale('commande_refus'), 'Dossier refusé'],
  ])('%s_laisse_le_dialogue_ouvert_avec_son_texte', async (_nom, erreur, texte) => {
    await ouvrir();
    pont.echouer('app_ecrire', erreur);
    await menu('Retirer le grief');
    await remplir('Motif du retrait', 'x');
    await soumettre('Retirer le grief');
    await waitFor(() => expect(appli.message).toBe(texte));
    expect(champ('Motif du retrait').value).toBe('x');
  });

  it('hors_ligne_le_bouton_est_desactive_sauf_pour_une_note', async () => {
    await ouvrir();
    appli.compte = compteConnecte({ hors_ligne: true }) as any;
    await fireEvent.click(screen.getByRole('button', { name: 'Régler le grief' }));
    expect(dialogue().textContent).toContain('Hors ligne : ce geste sera possible au retour du réseau.');
    expect((within(dialogue()).getByRole('button', { name: 'Régler' }) as HTMLButtonElement).disabled).toBe(true);
    await fireEvent.click(within(dialogue()).getByRole('button', { name: 'Annuler' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Note' }));
    expect(dialogue().textContent).toContain('Hors ligne : la note sera mise en attente et partira au retour du réseau.');
    expect((within(dialogue()).getByRole('button', { name: 'Ajouter la note' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('un_double_clic_n_envoie_qu_un_geste', async () => {
    await ouvrir();
    const liberer = pont.suspendre('app_ecrire', {});
    await fireEvent.click(screen.getByRole('button', { name: 'Régler le grief' }));
    const b = within(dialogue()).getByRole('button', { name: 'Régler' }) as HTMLButtonElement;
    await fireEvent.click(b);
    await fireEvent.click(b);
    expect(b.disabled).toBe(true);
    liberer();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(ecritures()).toHaveLength(1);
  });

  it('l_enquete_bascule_et_ajoute', async () => {
    await ouvrir(() => fiche({ taches: [{ id: 't1', type: 'verification', titre: 'Horaire', faite: false }] }));
    await fireEvent.click(screen.getByLabelText('Horaire', { exact: false }));
    await waitFor(() => expect(ecritures()).toHaveLength(1));
    expect(ecritures()[0].corps).toEqual({ geste: 'enquete_basculer', element: 't1', fait: true });
    const temoin = screen.getByPlaceholderText('Nom / rôle du témoin…') as HTMLInputElement;
    expect((screen.getByRole('button', { name: 'Ajouter un témoin' }) as HTMLButtonElement).disabled).toBe(true);
    await fireEvent.input(temoin, { target: { value: '  Marc, contremaître ' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Ajouter un témoin' }));
    await waitFor(() => expect(ecritures()).toHaveLength(2));
    expect(ecritures()[1].corps).toEqual({ geste: 'enquete_ajouter', genre: 'temoin', titre: 'Marc, contremaître' });
    await waitFor(() => expect(temoin.value).toBe(''));
  });
});

describe('fiche : ce qu elle montre', () => {
  it('un_syndicat_hors_de_la_liste_montre_tous_les_gestes', async () => {
    droits.liste = [union('a9', {})] as any;
    await ouvrir();
    for (const nom of ["Compléter l'étape", 'Prolonger le délai', 'Régler le grief']) expect(screen.getByRole('button', { name: nom })).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Autres actions' }));
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual([
      'Annuler la dernière complétion',
      "Passer l'étape",
      'Compléter le dossier',
      'Retirer le grief',
    ]);
  });

  it('le_menu_autres_actions_se_mene_au_clavier_et_se_ferme_au_dehors', async () => {
    await ouvrir();
    const autres = screen.getByRole('button', { name: 'Autres actions' });
    autres.focus();
    // Enter on a button: a click without a pointer.
    await fireEvent.click(autres, { detail: 0 });
    expect(document.activeElement).toBe(screen.getByRole('menuitem', { name: 'Annuler la dernière complétion' }));
    await fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(screen.getByRole('menuitem', { name: "Passer l'étape" }));
    await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(autres);
    await fireEvent.click(autres, { detail: 1 });
    expect(screen.getByRole('menu')).toBeTruthy();
    await fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
    // A dialog opened from the menu gives the focus back to its button.
    await menu('Compléter le dossier');
    expect(dialogue().contains(document.activeElement)).toBe(true);
    await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(document.activeElement).toBe(autres);
  });

  it('sans_droit_sur_son_syndicat_aucun_geste', async () => {
    droits.liste = [union('a1', {})] as any;
    await ouvrir();
    expect(screen.queryByRole('button', { name: "Compléter l'étape" })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Autres actions' })).toBeNull();
  });

  it('le_journal_montre_12_entrees_puis_tout', async () => {
    const chronologie = Array.from({ length: 13 }, (_, i) => ({ le: '2026-02-01', qui: 'Lise', quoi: `geste ${i + 1}` }));
    await ouvrir(() => fiche({ chronologie }));
    const journal = screen.getByRole('region', { name: "Journal d'activité" });
    expect(journal.querySelectorAll('li')).toHaveLength(12);
    await fireEvent.click(within(journal).getByRole('button', { name: 'Tout afficher (13)' }));
    expect(journal.textContent).toContain('geste 13');
  });

  it('un_brouillon_sans_faits_ni_journal_ne_montre_pas_de_cartes_vides', async () => {
    await ouvrir(() => fiche({ date_depot: null, etapes: [], chronologie: [] }));
    expect(screen.queryByRole('region', { name: "Journal d'activité" })).toBeNull();
    const cartes = [...document.querySelectorAll('.carte')];
    expect(cartes.filter((c) => (c.textContent ?? '').trim() === '')).toEqual([]);
  });

  it.each([
    [{ statut: 'closed', fermeture: { genre: 'retire', texte: 'Sans suite', le: '2026-03-03' } }, ['Grief retiré sans règlement.', 'Retiré le 3 mars 2026.', 'Motif : Sans suite']],
    [{ statut: 'archived', fermeture: { genre: 'regle', texte: 'Payé en mars.' } }, ['Grief réglé. Payé en mars.']],
    [{ statut: 'closed', fermeture: { genre: 'autre' } }, ['Grief fermé.']],
    [{ etape: 'arbitrage' }, ["Ce grief a été déféré à l'arbitrage."]],
    [{ date_depot: null, etapes: [] }, ['Brouillon non déposé.', 'Aucune étape — ce grief est un brouillon : déposez-le pour lancer la procédure.']],
  ])('la_banniere_de_%o', async (champs, textes) => {
    await ouvrir(() => fiche(champs));
    for (const t of textes) expect(document.body.textContent).toContain(t);
  });

  it('les_textes_du_serveur_restent_du_texte_et_les_reponses_bizarres_passent', async () => {
    await ouvrir(() =>
      fiche({
        description: '<img src=x onerror=alert(1)>',
        articles_violes: '12.01',
        notes: [{ id: 'n1', titre: '<b>T</b>', corps: 'c', auteur: 'A' }, 'rien'],
        chronologie: 'pas une liste',
        taches: null,
        fermeture: 'x',
      }),
    );
    expect(screen.getByText('<img src=x onerror=alert(1)>')).toBeTruthy();
    expect(screen.getByText('<b>T</b>')).toBeTruthy();
    expect(document.querySelector('img')).toBeNull();
    expect(screen.getByText('Art. 12.01')).toBeTruthy();
  });
});

describe('fiche : dépôt, formulaires et pièces', () => {
  const personne = (id: string, nom: string, du_grief = false, titre = 'RH') => ({ id, nom, titre, courriel: `${id}@emp.ca`, du_grief });

  it('deposer_sans_courriel_poste_tout_de_suite_sans_destinataires', async () => {
    await ouvrir(() => fiche({ date_depot: null, depot_par_courriel: false }));
    await fireEvent.click(screen.getByRole('button', { name: 'Déposer' }));
    await waitFor(() => expect(ecritures()).toHaveLength(1));
    expect(ecritures()[0]).toEqual({ methode: 'POST', chemin: `${CHEMIN}/depot-electronique`, corps: {}, revision: 'r1', cle: null });
  });

  it('le_dialogue_de_depot_choisit_des_personnes_et_des_adresses', async () => {
    await ouvrir(() =>
      fiche({
        date_depot: null,
        depot_par_courriel: true,
        depot_destinataires: {
          automatiques: [personne('p0', 'Gérante')],
          au_choix: [personne('p1', 'André Côté'), personne('p2', 'Zoé Dept', true), personne('p3', 'Luc Autre')],
          adresse_libre: true,
        },
      }),
    );
    await fireEvent.click(screen.getByRole('button', { name: "Déposer et envoyer à l'employeur" }));
    const d = dialogue();
    expect(d.textContent).toContain('Gérante');
    // Without a search, only the department's person is offered.
    expect(within(d).getAllByRole('button', { name: /^\+ / }).map((b) => b.textContent?.trim())).toEqual([
      '+ Zoé Dept · RH · département du grief',
    ]);
    await remplir('Chercher un destinataire', 'andre');
    await fireEvent.click(within(d).getByRole('button', { name: /André Côté/ }));
    expect(within(d).getByRole('button', { name: 'Retirer André Côté' })).toBeTruthy();
    const ajouter = within(d).getByRole('button', { name: 'Ajouter' }) as HTMLButtonElement;
    for (const [saisie, permis] of [['a b@c.d', false], ['x@y', false], ['x@y.ca', true]] as const) {
      await remplir('Adresse courriel', saisie);
      expect(ajouter.disabled).toBe(!permis);
    }
    await fireEvent.click(ajouter);
    await remplir('Adresse courriel', 'x@y.ca');
    await fireEvent.keyDown(champ('Adresse courriel'), { key: 'Enter' });
    await soumettre('Déposer et envoyer');
    await waitFor(() => expect(ecritures()).toHaveLength(1));
    expect(ecritures()[0].corps).toEqual({ destinataires: ['p1'], autres_courriels: ['x@y.ca'] });
  });

  it('le_formulaire_genere_est_pris_a_neuf_puis_ouvert', async () => {
    await ouvrir();
    pont.repondre('app_fichier', '/tmp/f.pdf');
    pont.repondre('app_ouvrir_fichier', null);
    await fireEvent.click(screen.getByRole('button', { name: 'Générer le formulaire' }));
    await waitFor(() => expect(pont.appelsDe('app_ouvrir_fichier')).toHaveLength(1));
    expect(pont.appelsDe('app_fichier')[0].args).toEqual({
      chemin: `${CHEMIN}/formulaire.pdf`,
      extension: 'pdf',
      rafraichir: true,
      nom: 'Formulaire de grief — 2025-01',
    });
    expect(pont.appelsDe('app_ouvrir_fichier')[0].args).toEqual({ chemin: '/tmp/f.pdf' });
  });

  it.each([
    ['Lettre.PDF', 'pdf'],
    ['rapport.tar.gz', 'gz'],
    ['sans-point', 'bin'],
    ['long.abcdef', 'bin'],
  ])('la_piece_%s_se_telecharge_en_%s', async (nom, extension) => {
    await ouvrir(() => fiche({ pieces: [{ id: 'p 1', type: 'preuve', nom, titre: '', depose_le: '2026-02-02' }] }));
    pont.repondre('app_fichier', '/tmp/x');
    pont.repondre('app_ouvrir_fichier', null);
    await fireEvent.click(screen.getByRole('button', { name: nom }));
    await waitFor(() => expect(pont.appelsDe('app_ouvrir_fichier')).toHaveLength(1));
    expect(pont.appelsDe('app_fichier')[0].args).toEqual({ chemin: 'pieces/p%201/fichier', extension, rafraichir: false, nom: null });
  });

  it('deux_formulaires_seul_le_premier_et_la_version_signee_remplace', async () => {
    await ouvrir(() =>
      fiche({
        pieces: [
          { id: 'f1', type: 'grievance_form', nom: 'f1.pdf', titre: 'Formulaire A' },
          { id: 'f2', type: 'grievance_form', nom: 'f2.pdf', titre: 'Formulaire B' },
          { id: 'd1', type: 'preuve', nom: 'photo.jpg', titre: 'Photo', confidentiel: true },
        ],
      }),
    );
    const carte = screen.getByRole('region', { name: 'Pièces du grief' });
    expect(carte.textContent).toContain('Formulaire A');
    expect(carte.textContent).not.toContain('Formulaire B');
    expect(carte.textContent).toContain(' · preuve · Exécutif');
    pont.repondre('plugin:dialog|open', '/home/u/signé.pdf');
    pont.repondre('app_televerser', 'tv-1');
    await fireEvent.click(screen.getByRole('button', { name: 'Choisir le fichier (PDF, JPG, PNG)…' }));
    await fireEvent.click(await screen.findByRole('button', { name: 'Déposer la version signée' }));
    await waitFor(() => expect(ecritures()).toHaveLength(1));
    expect(pont.appelsDe('plugin:dialog|open')[0].args.options).toMatchObject({
      title: 'Version signée du formulaire',
      filters: [{ name: 'PDF, JPG ou PNG', extensions: ['pdf', 'jpg', 'jpeg', 'png'] }],
    });
    expect(pont.appelsDe('app_televerser')[0].args).toEqual({
      chemin: '/home/u/signé.pdf',
      tailleMax: 26214400,
      types: ['application/pdf', 'image/jpeg', 'image/png'],
    });
    expect(ecritures()[0]).toEqual({
      methode: 'POST',
      chemin: `${CHEMIN}/formulaire-signe`,
      corps: { televersement: 'tv-1' },
      revision: null,
      cle: null,
    });
  });

  it('un_televersement_refuse_montre_le_texte_de_la_commande_et_ne_poste_rien', async () => {
    await ouvrir(() => fiche({ pieces: [{ id: 'f1', type: 'grievance_form', nom: 'f1.pdf' }] }));
    pont.repondre('plugin:dialog|open', '/home/u/gros.pdf');
    pont.echouer('app_televerser', { genre: 'serveur', code: null, message: 'Fichier trop volumineux (25 Mo au plus).', passagere: false });
    await fireEvent.click(screen.getByRole('button', { name: 'Choisir le fichier (PDF, JPG, PNG)…' }));
    await fireEvent.click(await screen.findByRole('button', { name: 'Déposer la version signée' }));
    await waitFor(() => expect(appli.message).toBe('Fichier trop volumineux (25 Mo au plus).'));
    expect(ecritures()).toEqual([]);
    expect(screen.queryByText('Téléversement de la version signée…')).toBeNull();
  });

  it('une_note_garde_son_brouillon_et_sa_cle_tant_qu_elle_ne_change_pas', async () => {
    await ouvrir();
    await fireEvent.click(screen.getByRole('button', { name: 'Note' }));
    await remplir('Titre de la note', 'Appel');
    await remplir('Rencontre, appel, observation…', 'Parlé au contremaître');
    await fireEvent.click(champ('Exécutif seulement'));
    expect(JSON.parse(localStorage.getItem('quorvane.brouillon.note:g 1')!)).toEqual({
      titre: 'Appel',
      corps: 'Parlé au contremaître',
      confidentielle: true,
    });
    pont.echouer('app_ecrire', erreurDorsale('commande_refus'));
    await soumettre('Ajouter la note');
    await waitFor(() => expect(appli.message).toBe('Dossier refusé'));
    pont.repondre('app_ecrire', {});
    await soumettre('Ajouter la note');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const [a, b] = ecritures();
    expect(a.corps).toEqual({ cible: { type: 'grief', id: ID }, note: 'Parlé au contremaître', titre: 'Appel', confidentiel: true });
    expect(a.chemin).toBe('pieces');
    expect(b.cle).toBe(a.cle);
    expect(typeof a.cle).toBe('string');
    expect(localStorage.getItem('quorvane.brouillon.note:g 1')).toBeNull();
    // The next note carries a new key.
    await fireEvent.click(screen.getByRole('button', { name: 'Note' }));
    expect(champ('Rencontre, appel, observation…').value).toBe('');
    await remplir('Rencontre, appel, observation…', 'Parlé au contremaître');
    await fireEvent.click(champ('Exécutif seulement'));
    await remplir('Titre de la note', 'Appel');
    await soumettre('Ajouter la note');
    await waitFor(() => expect(ecritures()).toHaveLength(3));
    expect(ecritures()[2].cle).not.toBe(a.cle);
  });

  it('une_note_hors_ligne_attend_avec_sa_cle_et_son_brouillon_part', async () => {
    await ouvrir();
    pont.echouer('app_ecrire', erreurDorsale('commande_hors_ligne'));
    pont.repondre('envoi_garder', null);
    await fireEvent.click(screen.getByRole('button', { name: 'Note' }));
    await remplir('Rencontre, appel, observation…', 'Vu');
    await soumettre('Ajouter la note');
    await waitFor(() => expect(appli.message).toBe('Note en attente · elle partira au retour du réseau.'));
    expect(screen.queryByRole('dialog')).toBeNull();
    const garde = pont.appelsDe('envoi_garder')[0].args;
    expect(garde).toEqual({
      chemin: 'pieces',
      corps: { cible: { type: 'grief', id: ID }, note: 'Vu', titre: 'Note', confidentiel: false },
      libelle: 'Note au grief 2025-01 : Note',
      cle: ecritures()[0].cle,
    });
    expect(localStorage.getItem('quorvane.brouillon.note:g 1')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Note' }));
    expect(champ('Rencontre, appel, observation…').value).toBe('');
  });

  it('un_document_se_televerse_puis_se_poste_avec_une_cle_que_sa_reprise_garde', async () => {
    await ouvrir();
    pont.repondre('plugin:dialog|open', '/home/u/lettre.pdf');
    let n = 8;
    pont.repondre('app_televerser', () => `tv-${++n}`);
    await fireEvent.click(screen.getByRole('button', { name: 'Document' }));
    expect((within(dialogue()).getByRole('button', { name: 'Joindre' }) as HTMLButtonElement).disabled).toBe(true);
    await fireEvent.click(within(dialogue()).getByRole('button', { name: 'Choisir un fichier…' }));
    await within(dialogue()).findByText('lettre.pdf');
    await remplir('Type (preuve, correspondance…)', ' correspondance ');
    // The answer to the first post is lost: the retry uploads anew, under the same key.
    pont.echouer('app_ecrire', erreurDorsale('commande_refus'));
    await soumettre('Joindre');
    await waitFor(() => expect(appli.message).toBe('Dossier refusé'));
    pont.repondre('app_ecrire', {});
    await soumettre('Joindre');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(pont.appelsDe('plugin:dialog|open')[0].args.options).toMatchObject({ title: 'Joindre au grief', multiple: false });
    const [a, e] = ecritures();
    expect([e.chemin, e.corps, e.revision]).toEqual([
      'pieces',
      { cible: { type: 'grief', id: ID }, televersement: 'tv-10', type: 'correspondance', confidentiel: false },
      null,
    ]);
    expect(a.corps.televersement).toBe('tv-9');
    expect(typeof e.cle).toBe('string');
    expect(e.cle).toBe(a.cle);
  });
});

describe('fiche : la procédure', () => {
  it('chaque_etape_dit_son_etat', async () => {
    await ouvrir(() =>
      fiche({
        etapes: [
          { etape: 'Un', statut: 'done', completee_le: '2026-01-20', issue: 'Continuer' },
          { etape: 'Deux', statut: 'done', issue: 'Sans date' },
          { etape: 'Trois', statut: 'skipped' },
          { etape: 'Quatre', statut: 'active', echeance: null },
          { etape: 'Cinq', statut: 'bizarre' },
        ],
      }),
    );
    const lignes = [...screen.getByRole('region', { name: 'Procédure de grief' }).querySelectorAll('li')].map((l) =>
      l.textContent?.replace(/\s+/g, ' ').trim(),
    );
    expect(lignes).toEqual([
      '1 · Un Complétée le mar. 20 janv. 2026 · Continuer',
      '2 · Deux Complétée · Sans date',
      '3 · Trois passée Étape passée',
      '4 · Quatre en cours Active · échéance à fixer',
      '5 · Cinq En attente',
    ]);
  });
});

describe('fiche : les liens', () => {
  it('seule_l_adresse_du_grief_s_ouvre_dehors_et_un_enregistrement_ouvre_sa_vue', async () => {
    await ouvrir(() =>
      fiche({
        url: 'https://quorvane.ca/griefs/7',
        liens: { enjeu: { titre: 'Horaires' }, captations: [{ id: 'c 1', titre: 'Rencontre du 3' }], ostrel: [{ id: 'o', titre: 'Dossier paie' }] },
      }),
    );
    pont.repondre('ouvrir_lien', null);
    await fireEvent.click(screen.getByRole('button', { name: 'Ouvrir sur QuorvaneWeb' }));
    expect(pont.appelsDe('ouvrir_lien').map((a) => a.args)).toEqual([{ url: 'https://quorvane.ca/griefs/7' }]);
    expect(screen.getByText('Dossier paie')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Rencontre du 3' }));
    expect([navigation.vue, navigation.cible]).toEqual(['enregistrements', 'c 1']);
  });
});

describe('fiche : le jour', () => {
  it('la_date_par_defaut_est_celle_de_montreal', async () => {
    // 22 h in Montreal on 15 June is already the 16th in Tokyo.
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-06-15T22:00:00-04:00'));
    try {
      await ouvrir();
      await fireEvent.click(screen.getByRole('button', { name: 'Régler le grief' }));
      expect(champ('Date du règlement').value).toBe('2026-06-15');
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('fiche : la numérisation', () => {
  it('sur_un_telephone_le_scan_est_verse_au_grief_ouvert', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Linux; Android 14) Mobile');
    appareil.etroit = true;
    pont.repondre('plugin:terrain|numeriser', { chemin: '/tmp/scan.pdf', pages: 1, taille: 10 });
    pont.repondre('numerisation_effacer', null);
    try {
      await ouvrir();
      await fireEvent.click(screen.getByRole('button', { name: 'Numériser' }));
      await waitFor(() => expect(numerisation.cible).toEqual({ type: 'grief', id: ID, libelle: '2025-01' }));
      numerisation.fermer(false);
    } finally {
      appareil.etroit = false;
      vi.restoreAllMocks();
    }
  });
});
