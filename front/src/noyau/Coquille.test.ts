// The shell against the stand-in bridge, queried by role and visible text.
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../lib/pont', async () => (await import('../essais/pontFactice')).modulePont);

type Banc = typeof import('../essais/pontFactice');
let nettoyer: (() => void) | null = null;

// The screens and overlays that the shell composes, each tested in its own
// file: a case mounts the shell with stand-ins that draw nothing, and the real
// piece only where it looks at what that piece shows in the frame.
const PIECES = {
  avenir: './AVenir.svelte',
  agenda: '../modules/agenda/EcranAgenda.svelte',
  membre: '../modules/membre/CoquilleMembre.svelte',
  messages: '../modules/messages/EcranMessages.svelte',
  documents: '../modules/documents/EcranDocuments.svelte',
  foliens: '../modules/foliens/EcranFoliens.svelte',
  reglages: '../modules/reglages/EcranReglages.svelte',
  taches: '../modules/taches/EcranTaches.svelte',
  seances: '../modules/seances/EcranSeances.svelte',
  mesures: '../modules/mesures/EcranMesures.svelte',
  griefs: '../modules/griefs/TableauGriefs.svelte',
  convention: '../modules/convention/Convention.svelte',
  depenses: '../modules/depenses/EcranDepenses.svelte',
  enregistrements: '../modules/enregistrements/EcranEnregistrements.svelte',
  enregistreur: '../modules/enregistrements/PanneauEnregistrement.svelte',
  appel: '../modules/appels/EcranAppel.svelte',
  verser: '../modules/numerisation/DialogueVerser.svelte',
} as const;
type Piece = keyof typeof PIECES;

/** Fresh modules (fresh stores), with stand-ins for the pieces other than `reelles`. */
async function charger(reelles: Piece[]) {
  vi.resetModules();
  for (const [piece, chemin] of Object.entries(PIECES)) {
    if (reelles.includes(piece as Piece)) vi.doUnmock(chemin);
    else vi.doMock(chemin, () => ({ default: () => {} }));
  }
  const banc = await import('../essais/pontFactice');
  banc.pont.reinitialiser();
  return banc;
}

/** Mounts a fresh shell after `preparer` scripted the bridge; `reelles` are the pieces mounted for real. */
async function monter(preparer: (b: Banc) => void = () => {}, reelles: Piece[] = []) {
  const banc = await charger(reelles);
  preparer(banc);
  const tl = await import('@testing-library/svelte');
  const { default: Coquille } = await import('./Coquille.svelte');
  // The screens the shell fetches when they first open, loaded beforehand.
  const { ECRANS } = await import('./ecransParesseux');
  await Promise.all(Object.values(ECRANS).map((charger) => charger()));
  const { appli } = await import('./appli.svelte');
  const { navigation } = await import('./navigation.svelte');
  tl.render(Coquille);
  nettoyer = tl.cleanup;
  return { ...tl, pont: banc.pont, banc, appli, navigation, user: (await import('@testing-library/user-event')).default };
}

// The code is compiled while the file is collected, as a test file's own
// imports are (on a loaded machine that alone takes minutes): each case then
// only evaluates it afresh, mounts and looks.
const REELLES_VUES: Piece[] = ['griefs', 'documents', 'membre'];
for (const [piece, chemin] of Object.entries(PIECES))
  if (!REELLES_VUES.includes(piece as Piece)) vi.doMock(chemin, () => ({ default: () => {} }));
await import('./Coquille.svelte');
await Promise.all([import('@testing-library/svelte'), import('@testing-library/user-event')]);

afterEach(() => {
  nettoyer?.();
  nettoyer = null;
  vi.useRealTimers();
  localStorage.clear();
});

const RACINE = { racine: '/home/camille/Foliens', detectee: null, rulva: false };

describe('premier lancement', () => {
  it('montre_l_accueil_et_designe_un_dossier', async () => {
    const { screen, pont, waitFor, fireEvent } = await monter(({ pont }) => {
      pont.repondre('plugin:dialog|open', '/home/camille/Foliens');
      pont.repondre('choisir_racine', null);
    });
    expect(await screen.findByRole('heading', { name: 'quorvane' })).toBeTruthy();
    expect(screen.getByText('QuorvaneWeb', { selector: 'strong' })).toBeTruthy();
    expect(screen.getByRole('img', { name: 'Quorvane' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Se connecter à QuorvaneWeb' })).toBeTruthy();
    expect(screen.getByText(/Vos dossiers de QuorvaneWeb sont déjà synchronisés sur ce poste par un autre logiciel/)).toBeTruthy();
    pont.repondre('demarrer', RACINE);
    await fireEvent.click(screen.getByRole('button', { name: 'Désigner le dossier Foliens…' }));
    await screen.findByRole('navigation', { name: 'Modules' });
    expect(pont.appelsDe('plugin:dialog|open')[0].args).toEqual({
      options: { directory: true, title: 'Dossier « Foliens » déjà synchronisé sur ce poste' },
    });
    expect(pont.appelsDe('choisir_racine')[0].args).toEqual({ chemin: '/home/camille/Foliens' });
    await waitFor(() => expect(screen.queryByRole('heading', { name: 'quorvane' })).toBeNull());
  });

  it('un_dialogue_annule_ne_change_rien_et_un_echec_va_au_bandeau', async () => {
    const { screen, pont, fireEvent } = await monter(({ pont }) => pont.repondre('plugin:dialog|open', null));
    await fireEvent.click(await screen.findByRole('button', { name: 'Désigner le dossier Foliens…' }));
    expect(pont.appelsDe('choisir_racine')).toHaveLength(0);
    pont.repondre('plugin:dialog|open', '/x');
    pont.echouer('choisir_racine', 'chemin refusé : /x');
    await fireEvent.click(screen.getByRole('button', { name: 'Désigner le dossier Foliens…' }));
    expect((await screen.findByRole('alert')).textContent).toContain('chemin refusé : /x');
  });

  it('le_depart_appelle_ses_commandes_dans_l_ordre', async () => {
    const { screen, pont, waitFor } = await monter();
    await screen.findByRole('heading', { name: 'quorvane' });
    await waitFor(() => expect(pont.ecoute('envois-partis')).toBe(true));
    const n = pont.noms();
    expect(n.indexOf('rulva_etat')).toBeLessThan(n.indexOf('annonces_etat'));
    expect(n.indexOf('annonces_etat')).toBeLessThan(n.indexOf('compte'));
    expect(n.indexOf('demarrer')).toBeLessThan(n.indexOf('compte'));
    expect(pont.noms()).not.toContain('envois_rejouer');
  });
});

describe('cadre de l’équipe', () => {
  it('deconnecte_avec_une_racine_ouvre_le_cadre_et_le_seuil', async () => {
    const { screen } = await monter(({ pont }) => pont.repondre('demarrer', RACINE));
    const rail = await screen.findByRole('navigation', { name: 'Modules' });
    expect(rail.textContent).toMatch(/À venir.*Messages.*Agenda.*Griefs.*Plus/s);
    expect(screen.getByRole('button', { name: /À venir/ }).getAttribute('aria-current')).toBe('page');
    expect(screen.getByRole('heading', { level: 1, name: 'À venir' })).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Connexion requise' })).toBeTruthy();
    expect(screen.getByText('Ce module lit vos dossiers sur QuorvaneWeb.')).toBeTruthy();
  });

  it('connecte_sans_les_dossiers_du_syndicat_demande_l_autorisation', async () => {
    const { screen, pont, waitFor } = await monter(({ pont, compteConnecte }) => pont.repondre('compte', compteConnecte({ syndicat: false })));
    expect(await screen.findByRole('heading', { name: "Autoriser l'accès aux dossiers" })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Autoriser dans le navigateur' })).toBeTruthy();
    // The sends are replayed once the first screen is drawn.
    await waitFor(() => expect(pont.noms()).toContain('envois_rejouer'));
  });

  it('signaler_un_probleme_ouvre_la_retroaction_et_la_fermer_ferme_le_menu_plus', async () => {
    const { screen, fireEvent } = await monter(({ pont, compteConnecte }) => {
      pont.repondre('compte', compteConnecte());
      pont.repondre('app_lire', { donnees: { accreditations: [], modules: [] }, hors_ligne: false, quand_ms: 1 });
    });
    await fireEvent.click(await screen.findByRole('button', { name: 'Plus' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Signaler un problème' }));
    // The form's code is a chunk of its own, fetched when it first opens.
    expect(await screen.findByRole('dialog', { name: 'Rétroaction' })).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Annuler' }));
    expect(screen.queryByRole('dialog', { name: 'Rétroaction' })).toBeNull();
    expect(screen.queryByRole('group', { name: 'Moi' })).toBeNull();
  });

  it('le_menu_plus_et_le_menu_nouveau', async () => {
    const { screen, fireEvent, navigation, pont, waitFor } = await monter(({ pont, compteConnecte }) => {
      pont.repondre('compte', compteConnecte());
      pont.repondre('app_lire', {
        donnees: { accreditations: [{ id: 'a1', nom: 'SdS', capacites: { create_items: true } }], modules: [] },
        hors_ligne: false,
        quand_ms: 1,
      });
    }, ['griefs']);
    await fireEvent.click(await screen.findByRole('button', { name: 'Plus' }));
    const groupes = screen.getAllByRole('group').map((g) => g.getAttribute('aria-label'));
    expect(groupes).toEqual(['Défense', 'Vie quorvane', 'Documents', 'Moi']);
    expect(screen.queryByRole('button', { name: 'Dépenses' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Numériser' })).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Mesures disciplinaires' }));
    expect(navigation.vue).toBe('mesures');
    expect(screen.queryByRole('group', { name: 'Défense' })).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Plus' }));
    await fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('group', { name: 'Défense' })).toBeNull();

    await fireEvent.click(screen.getByRole('button', { name: 'Nouveau' }));
    const entrees = screen.getAllByRole('menuitem').map((e) => e.textContent);
    expect(entrees).toEqual(['Enregistrer une rencontre', 'Nouveau grief', 'Nouveau message']);
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Nouveau grief' }));
    expect(navigation.vue).toBe('griefs');
    expect(screen.queryByRole('menu')).toBeNull();
    // The grievance view takes the target: the new-grievance form opens.
    expect(await screen.findByRole('form', { name: 'Nouveau grief' })).toBeTruthy();
    expect(navigation.cible).toBeNull();
    // The grievance form of each union that may create is read once for the offline cache.
    const chemins = pont.appelsDe('app_lire').map((a) => String(a.args.chemin));
    expect(chemins).toContain('griefs/formulaire?accreditation=a1');
    // And, once the first screen is drawn, the agenda of the current 8-week block and the next one.
    const agenda = () =>
      pont
        .appelsDe('app_lire')
        .map((a) => String(a.args.chemin))
        .filter((c) => c.startsWith('agenda?du=') && c.endsWith('&couches=seance,echeance,tache,audience&taches=moi'));
    await waitFor(() => expect(agenda()).toHaveLength(2));
  });

  it('messages_documents_et_foliens_en_attendant_leurs_ecrans', async () => {
    const { screen, fireEvent, navigation, pont, waitFor } = await monter(({ pont, compteConnecte }) => {
      pont.repondre('compte', compteConnecte({ portee_rulva: false }));
    }, ['documents']);
    // The messages screen's own invitation is tested on that screen (EcranMessages.test.ts).
    await fireEvent.click(await screen.findByRole('button', { name: /Messages/ }));
    expect(navigation.vue).toBe('messages');
    navigation.aller('documents');
    expect(await screen.findByRole('heading', { name: 'Vos documents ne sont pas connectés' })).toBeTruthy();
    navigation.aller('foliens');
    expect(await screen.findByText('Connectez vos documents dans Réglages pour retrouver vos foliens sur ce poste.')).toBeTruthy();
    navigation.aller('documents');
    pont.repondre('connecter', { ...(await import('../essais/pontFactice')).compteConnecte({ portee_rulva: false }) });
    // The top bar offers it too; the screen's own button asks for the sign-in once.
    await waitFor(() => expect(screen.getAllByRole('button', { name: 'Connecter les documents' })).toHaveLength(2));
    const boutons = screen.getAllByRole('button', { name: 'Connecter les documents' });
    await fireEvent.click(boutons[1]);
    expect(pont.appelsDe('connecter')).toHaveLength(1);
  });
});

describe('bandeau de message', () => {
  it('se_vide_apres_sept_secondes_sauf_s_il_a_ete_remplace', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    const { screen, appli, waitFor } = await monter();
    await vi.waitFor(() => expect(screen.getByRole('heading', { name: 'quorvane' })).toBeTruthy());
    appli.message = 'Premier';
    await vi.advanceTimersByTimeAsync(5000);
    expect(screen.getByRole('alert').textContent).toContain('Premier');
    appli.message = 'Second';
    await vi.advanceTimersByTimeAsync(2500);
    expect(screen.getByRole('alert').textContent).toContain('Second');
    await vi.advanceTimersByTimeAsync(4499);
    expect(appli.message).toBe('Second');
    await vi.advanceTimersByTimeAsync(1);
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
  });

  it('le_survol_suspend_et_la_sortie_relance_sept_secondes', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    const { screen, appli, fireEvent } = await monter();
    await vi.waitFor(() => expect(screen.getByRole('heading', { name: 'quorvane' })).toBeTruthy());
    appli.message = 'Lu lentement';
    const barre = await vi.waitFor(() => screen.getByRole('alert'));
    await fireEvent.mouseEnter(barre);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(appli.message).toBe('Lu lentement');
    await fireEvent.mouseLeave(barre);
    await vi.advanceTimersByTimeAsync(6999);
    expect(appli.message).toBe('Lu lentement');
    await vi.advanceTimersByTimeAsync(1);
    expect(appli.message).toBeNull();
  });

  it('fermé_sous_le_pointeur_les_messages_suivants_se_vident_encore', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    const { screen, appli, fireEvent, within } = await monter();
    await vi.waitFor(() => expect(screen.getByRole('heading', { name: 'quorvane' })).toBeTruthy());
    appli.message = 'Premier';
    const barre = await vi.waitFor(() => screen.getByRole('alert'));
    // The pointer enters the banner and closes it: the banner goes before the pointer leaves it.
    await fireEvent.mouseEnter(barre);
    await fireEvent.click(within(barre).getByRole('button', { name: 'Fermer' }));
    appli.message = 'Suivant';
    await vi.advanceTimersByTimeAsync(7000);
    expect(appli.message).toBeNull();
  });

  it('un_defaut_de_sauvegarde_des_foliens_garde_le_message_et_offre_de_recharger_la_note', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    const { screen, appli, navigation, fireEvent, within } = await monter(({ pont }) => pont.repondre('demarrer', RACINE));
    await vi.waitFor(() => expect(screen.getByRole('navigation', { name: 'Modules' })).toBeTruthy());
    // The notebook screen's handle, as the mounted screen gives it (its own cases in EcranFoliens.test.ts).
    const { ecrans } = await import('./ecrans.svelte');
    const { TEXTE_CONFLIT } = await import('../modules/foliens/sauvegarde.svelte');
    const rechargerNote = vi.fn();
    navigation.aller('foliens');
    ecrans.foliens = { etatSauvegarde: () => 'conflit', rechargerNote };
    appli.message = TEXTE_CONFLIT;
    const barre = await vi.waitFor(() => screen.getByRole('alert'));
    await vi.advanceTimersByTimeAsync(20_000);
    expect(appli.message).toBe(TEXTE_CONFLIT);
    await fireEvent.click(within(barre).getByRole('button', { name: 'Recharger la note' }));
    expect(rechargerNote).toHaveBeenCalledTimes(1);
    // Once saved again, the message goes after its seven seconds.
    ecrans.foliens = { etatSauvegarde: () => 'enregistre', rechargerNote };
    await vi.advanceTimersByTimeAsync(7000);
    expect(appli.message).toBeNull();
  });

  it('un_texte_du_programme_reste_du_texte_et_va_au_journal', async () => {
    const { screen, appli, fireEvent, within } = await monter();
    await screen.findByRole('heading', { name: 'quorvane' });
    appli.message = '<img src=x onerror="alert(1)"><b>gras</b>';
    const barre = await screen.findByRole('alert');
    expect(barre.querySelector('img, b')).toBeNull();
    expect(barre.textContent).toContain('<b>gras</b>');
    const { erreursRecentes } = await import('./erreurs');
    expect(erreursRecentes().at(-1)?.message).toBe('<img src=x onerror="alert(1)"><b>gras</b>');
    await fireEvent.click(within(barre).getByRole('button', { name: 'Fermer' }));
    expect(appli.message).toBeNull();
  });
});

describe('envois rejoués', () => {
  it.each([
    [[{ id: 1 }], 'Envoyé à QuorvaneWeb : ce qui attendait le réseau.'],
    [[{ id: 1 }, { id: 2 }], 'Envoyé à QuorvaneWeb : 2 éléments qui attendaient le réseau.'],
  ])('rejeu de %j', async (partis, texte) => {
    const { screen } = await monter(({ pont, compteConnecte }) => {
      pont.repondre('compte', compteConnecte());
      pont.repondre('envois_rejouer', partis);
    });
    expect((await screen.findByRole('alert')).textContent).toContain(texte);
  });

  it('l_evenement_envois_partis_donne_le_meme_texte', async () => {
    const { screen, pont, waitFor } = await monter();
    await screen.findByRole('heading', { name: 'quorvane' });
    await waitFor(() => expect(pont.ecoute('envois-partis')).toBe(true));
    pont.emettre('envois-partis', 1);
    expect((await screen.findByRole('alert')).textContent).toContain('Envoyé à QuorvaneWeb : ce qui attendait le réseau.');
  });

  it('un_compte_membre_ne_rejoue_rien', async () => {
    const { screen, pont, waitFor } = await monter(({ pont, compteConnecte }) => pont.repondre('compte', compteConnecte({ membre: true })), ['membre']);
    expect(await screen.findByRole('navigation', { name: 'Sections' })).toBeTruthy();
    expect(await screen.findByRole('heading', { name: 'Accueil' })).toBeTruthy();
    // The start after the first frame has run (its last step listens to this event).
    await waitFor(() => expect(pont.ecoute('envois-partis')).toBe(true));
    expect(pont.noms()).not.toContain('envois_rejouer');
    // The member shell reads only the member paths.
    expect(pont.appelsDe('app_lire').map((a) => a.args.chemin)).toEqual(['membre/moi']);
    // Neither the chat store nor the alerts watcher start for a member.
    expect(pont.noms()).not.toContain('talk_etat');
    expect(pont.noms()).not.toContain('rulva_alertes');
  });
});

describe('messagerie dans le cadre', () => {
  it('le_rail_porte_les_non_lus_et_la_veille_des_alertes_tourne_pour_l_identite', async () => {
    const { screen, pont, waitFor } = await monter(({ pont, compteConnecte, talkConnecte, reponseSalles, salleTalk }) => {
      pont.repondre('demarrer', RACINE);
      pont.repondre('compte', compteConnecte({ syndicat: false }));
      pont.repondre('foliens_serveur', []);
      pont.repondre('talk_etat', talkConnecte());
      pont.repondre('talk_salles', reponseSalles([salleTalk('a', { unreadMessages: 2 }), salleTalk('b', { unreadMessages: 1 }), salleTalk('c', { unreadMessages: 4, notificationLevel: 3 }), salleTalk('d', { unreadMessages: 1 })]));
    });
    const messages = await screen.findByRole('button', { name: /Messages/ });
    await waitFor(() => expect(screen.getByRole('img', { name: '3 non lus' }).textContent).toBe('3'));
    expect(messages.contains(screen.getByRole('img', { name: '3 non lus' }))).toBe(true);
    await waitFor(() => expect(pont.appelsDe('rulva_alertes')).toHaveLength(1));
    expect(localStorage.getItem('quorvane.alertes.vu:camille')).toBe('0');
    // The arrival banner shows over the frame of a connected account.
    const { veilleAlertes } = await import('./alertes.svelte');
    veilleAlertes.annoncer({ token: 'a', de: 'Ben', salle: 'a', groupe: true, texte: 'Bonjour' });
    expect((await screen.findByRole('status')).textContent).toContain('Bonjour');
  });
});

describe('numérisation dans le cadre', () => {
  it('le_dialogue_verser_s_ouvre_au_premier_document_numerise', async () => {
    const { screen, pont } = await monter(({ pont, compteConnecte }) => {
      pont.repondre('compte', compteConnecte());
      pont.repondre('plugin:terrain|numeriser', { chemin: '/data/numerisations/scan-1.pdf', pages: 1, taille: 20_000 });
    }, ['verser']);
    await screen.findByRole('navigation', { name: 'Modules' });
    expect(screen.queryByText('Verser le document')).toBeNull();
    const { numerisation } = await import('./appareil.svelte');
    await numerisation.lancer();
    expect(await screen.findByText('Verser le document')).toBeTruthy();
    expect(screen.getByText('1 page · PDF · 20 Ko')).toBeTruthy();
    numerisation.fermer(false);
    expect(pont.noms()).toContain('numerisation_effacer');
  });
});
