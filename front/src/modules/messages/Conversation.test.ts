import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import {
  enAttente,
  laisserFiler,
  messageTalk,
  pont,
  salleTalk,
  talkConnecte,
} from '../../essais/pontFactice';

import { taperDans } from '../../essais/saisie';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { magasinTalk } = await import('./magasinTalk.svelte');
const { default: Conversation } = await import('./Conversation.svelte');
const { appelCourant } = await import('../appels/appelCourant.svelte');

const FONCTIONS = ['chat-replies', 'reactions', 'edit-messages', 'delete-messages', 'chat-read-marker', 'chat-read-status'];

const messages = (n: number, depuis = 1) => Array.from({ length: n }, (_, i) => messageTalk(depuis + i));
const reponse = (liste: unknown[], champs: Record<string, unknown> = {}) => ({
  messages: liste,
  dernier_lu_commun: null,
  hors_ligne: false,
  en_attente: [],
  ...champs,
});

async function ouvrir(liste: unknown[] = messages(3), champs: Record<string, unknown> = {}) {
  pont.repondre('talk_messages_gardes', reponse([]));
  pont.repondre('talk_messages', reponse(liste, champs));
  const vue = render(Conversation, { salle: salleTalk('abc', { type: 1, displayName: 'Ana' }) as any });
  await waitFor(() => expect(pont.appelsDe('talk_suivre')).toHaveLength(1));
  flushSync();
  return vue;
}

const champ = () => screen.getByRole('textbox', { name: 'Message' }) as HTMLTextAreaElement;

const taper = (texte: string) => taperDans(champ(), texte);

beforeEach(() => {
  pont.reinitialiser();
  localStorage.clear();
  appli.message = null;
  magasinTalk.oublier();
  magasinTalk.vue = talkConnecte({ capacites: { version: '21', fonctions: FONCTIONS, dossier_pieces: '/Talk' } }) as any;
  vi.spyOn(document, 'hasFocus').mockReturnValue(true);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('conversation', () => {
  it.each([
    [100, true],
    [99, false],
  ])('%i messages à la première réponse : « Messages plus anciens » %s', async (n, offert) => {
    await ouvrir(messages(n));
    expect(!!screen.queryByRole('button', { name: 'Messages plus anciens' })).toBe(offert);
  });

  it('les_membres_du_groupe_se_ferment_sur_echap_et_sur_un_appui_dehors', async () => {
    pont.repondre('talk_messages_gardes', reponse([]));
    pont.repondre('talk_messages', reponse(messages(2)));
    pont.repondre('talk_participants', [
      { uid: 'ana', nom: 'Ana' },
      { uid: 'bob', nom: 'Bob' },
    ]);
    render(Conversation, { salle: salleTalk('g1', { type: 2, displayName: 'Comité' }) as any });
    const bouton = await screen.findByRole('button', { name: 'Groupe · 2 personnes' });
    const panneau = () => screen.queryByRole('region', { name: 'Membres du groupe' });
    await fireEvent.click(bouton);
    expect(panneau()).toBeTruthy();
    await fireEvent.keyDown(panneau()!, { key: 'Escape' });
    expect(panneau()).toBeNull();
    await fireEvent.click(bouton);
    await fireEvent.pointerDown(screen.getByText('message 1'));
    expect(panneau()).toBeNull();
  });

  it('la_copie_gardee_seule_n_offre_pas_les_messages_plus_anciens_avant_la_reponse_du_service', async () => {
    let servir: () => void = () => {};
    pont.repondre('talk_messages_gardes', reponse(messages(100)));
    pont.repondre('talk_messages', () => new Promise((r) => (servir = () => r(reponse(messages(100))))));
    render(Conversation, { salle: salleTalk('abc', { type: 1, displayName: 'Ana' }) as any });
    await waitFor(() => expect(screen.getByText('message 100')).toBeTruthy());
    expect(screen.queryByRole('button', { name: 'Messages plus anciens' })).toBeNull();
    servir();
    await waitFor(() => expect(screen.getByRole('button', { name: 'Messages plus anciens' })).toBeTruthy());
  });

  it.each([
    [{ lastEditTimestamp: 1_760_000_900 }, 'message 1', true],
    [{ lastEditTimestamp: 1_760_000_900, messageType: 'comment_deleted', message: 'Message supprimé' }, 'Message supprimé', false],
  ])('un message %j dit « modifié » : %s', async (champs, texte, modifie) => {
    const { container } = await ouvrir([messageTalk(1, champs)]);
    expect(screen.getByText(texte)).toBeTruthy();
    expect(container.querySelector('[data-id="1"]')!.textContent!.includes('modifié')).toBe(modifie);
  });

  it('la_bulle_n_est_pas_un_bouton_qui_en_contient_et_ses_actions_s_ouvrent_par_un_vrai_bouton', async () => {
    const { container } = await ouvrir([
      messageTalk(1, { message: 'voir https://exemple.ca' }),
      messageTalk(2, { message: '{file}', messageParameters: { file: { type: 'file', id: '9', name: 'pv.pdf', path: 'Talk/pv.pdf' } } }),
    ]);
    const interactifs = 'button, a[href], [role="button"], [role="link"], [tabindex]';
    const imbriques = [...container.querySelectorAll(interactifs)].filter((e) => e.parentElement?.closest(interactifs));
    expect(imbriques.map((e) => e.outerHTML)).toEqual([]);
    const [premier] = screen.getAllByRole('button', { name: 'Actions du message' });
    expect(premier.getAttribute('aria-expanded')).toBe('false');
    await fireEvent.click(premier);
    expect(premier.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByRole('toolbar', { name: 'Actions du message' })).toBeTruthy();
  });

  it.each([
    ['Options de la conversation'],
    ['Joindre'],
  ])('Échap ferme le menu « %s » et rend le focus à son bouton', async (nom) => {
    await ouvrir();
    const bouton = screen.getByRole('button', { name: nom });
    await fireEvent.click(bouton);
    const entree = screen.getAllByRole('menuitem')[0];
    entree.focus();
    await fireEvent.keyDown(entree, { key: 'Escape' });
    expect(screen.queryAllByRole('menuitem')).toHaveLength(0);
    expect(document.activeElement).toBe(bouton);
  });

  it.each([
    ['Options de la conversation'],
    ['Joindre'],
  ])('le menu « %s » ouvert au clavier donne le focus à sa première entrée, les flèches le déplacent, un appui au dehors le ferme', async (nom) => {
    await ouvrir();
    const bouton = screen.getByRole('button', { name: nom });
    bouton.focus();
    // Enter on a button: a click without a pointer.
    await fireEvent.click(bouton, { detail: 0 });
    const entrees = screen.getAllByRole('menuitem');
    await vi.waitFor(() => expect(document.activeElement).toBe(entrees[0]));
    await fireEvent.keyDown(entrees[0], { key: 'ArrowUp' });
    expect(document.activeElement).toBe(entrees[entrees.length - 1]);
    await fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(entrees[0]);
    await fireEvent.mouseDown(document.body);
    expect(screen.queryAllByRole('menuitem')).toHaveLength(0);
  });

  it('remonter_fusionne_les_plus_anciens_et_une_reponse_vide_marque_le_debut', async () => {
    await ouvrir(messages(100, 101));
    pont.repondre('talk_plus_anciens', ({ avant }: { avant: number }) => (avant === 101 ? messages(100, 1) : []));
    await fireEvent.click(screen.getByRole('button', { name: 'Messages plus anciens' }));
    await waitFor(() => expect(screen.getByText('message 1')).toBeTruthy());
    await fireEvent.click(screen.getByRole('button', { name: 'Messages plus anciens' }));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Messages plus anciens' })).toBeNull());
    expect(pont.appelsDe('talk_plus_anciens').map((a) => a.args.avant)).toEqual([101, 1]);
  });

  it('une_longue_salle_dessine_ses_200_derniers_messages_et_les_plus_anciens_en_remontant', async () => {
    const { container } = await ouvrir(messages(450));
    const liste = container.querySelector('.liste') as HTMLElement;
    const dessines = () => container.querySelectorAll('[data-id]');
    expect(dessines()).toHaveLength(200);
    expect(dessines()[0].getAttribute('data-id')).toBe('251');
    // The first row drawn names its day, though the day began earlier.
    expect(container.querySelector('.liste > .jour')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Messages plus anciens' })).toBeNull();
    pont.recevoirMessages('abc', [messageTalk(451, { message: 'nouveau' })]);
    await laisserFiler();
    flushSync();
    expect(dessines()).toHaveLength(201);
    await fireEvent.scroll(liste);
    flushSync();
    expect(dessines()[0].getAttribute('data-id')).toBe('51');
    expect(screen.queryByRole('button', { name: 'Messages plus anciens' })).toBeNull();
    await fireEvent.scroll(liste);
    flushSync();
    expect(dessines()).toHaveLength(451);
    expect(screen.getByRole('button', { name: 'Messages plus anciens' })).toBeTruthy();
  });

  it('un_message_date_hors_de_toute_date_n_empeche_pas_la_salle_de_se_dessiner', async () => {
    const { container } = await ouvrir([messageTalk(1), messageTalk(2, { message: 'daté de nulle part', timestamp: 9223372036854775807 }), messageTalk(3)]);
    expect(container.querySelectorAll('[data-id]')).toHaveLength(3);
    expect(screen.getByText('daté de nulle part')).toBeTruthy();
  });

  it('un_message_recu_fusionne_et_ne_fait_defiler_que_pres_du_bas', async () => {
    const { container } = await ouvrir();
    const liste = container.querySelector('.liste') as HTMLElement;
    Object.defineProperty(liste, 'scrollHeight', { configurable: true, get: () => 2000 });
    Object.defineProperty(liste, 'clientHeight', { configurable: true, get: () => 500 });
    liste.scrollTop = 1000; // reading older messages: 500 px from the bottom
    pont.recevoirMessages('abc', [messageTalk(4, { message: 'nouveau' }), messageTalk(2, { message: 'changé' })]);
    pont.recevoirMessages('autre', [messageTalk(9, { message: 'ailleurs' })]);
    pont.emettre('talk-messages', { token: 'abc', messages: 'pas une liste' });
    await laisserFiler();
    flushSync();
    expect(screen.getByText('nouveau')).toBeTruthy();
    expect(screen.getByText('changé')).toBeTruthy();
    expect(screen.queryByText('ailleurs')).toBeNull();
    expect(liste.scrollTop).toBe(1000);
    liste.scrollTop = 1450; // 50 px from the bottom
    pont.recevoirMessages('abc', [messageTalk(5, { message: 'encore' })]);
    await laisserFiler();
    expect(liste.scrollTop).toBe(2000);
  });

  // The deleted message keeps no actions button: the focus it had goes to the
  // next message's, else the previous one's, else the composer's field.
  it.each([
    ['aux actions du suivant', 2, [1, 2, 3], 3],
    ['aux actions du précédent', 3, [1, 2, 3], 2],
    ['au champ', 1, [1], null],
  ])('le focus passe %s quand le message %i est supprimé parmi %j', async (_, supprime, ids, suivant) => {
    const { container } = await ouvrir(ids.map((id) => messageTalk(id, { actorId: 'camille', actorDisplayName: 'Camille' })));
    pont.repondre('talk_supprimer', null);
    const actions = (id: number) => container.querySelector<HTMLElement>(`.ligne-message[data-id="${id}"] .ouvrir-actions`);
    await fireEvent.click(actions(supprime)!);
    await fireEvent.click(screen.getByRole('button', { name: 'Supprimer' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Confirmer la suppression' }));
    expect(document.activeElement).toBe(actions(supprime));
    pont.recevoirMessages('abc', [
      messageTalk(supprime, { actorId: 'camille', messageType: 'comment_deleted', message: 'Message supprimé' }),
    ]);
    await laisserFiler();
    flushSync();
    expect(actions(supprime)).toBeNull();
    expect(document.activeElement).toBe(suivant === null ? champ() : actions(suivant));
  });

  it('une_reaction_refusee_revient_au_message_tel_quil_etait', async () => {
    await ouvrir([messageTalk(1, { reactions: { '👍': 1 }, reactionsSelf: ['👍'] })]);
    let refuser: () => void = () => {};
    const attente = new Promise<void>((r) => (refuser = r));
    pont.repondre('talk_reagir', async () => {
      await attente;
      throw { genre: 'autre', message: 'Réaction refusée.' };
    });
    await fireEvent.click(screen.getByRole('button', { name: '👍 1' }));
    flushSync();
    expect(screen.queryByRole('button', { name: '👍 1' })).toBeNull();
    refuser();
    await waitFor(() => expect(screen.getByRole('button', { name: '👍 1' })).toBeTruthy());
    expect(appli.message).toBe('Réaction refusée.');
    expect(pont.appelsDe('talk_reagir')[0].args).toEqual({ token: 'abc', id: 1, emoji: '👍', retirer: true });
  });

  it('une_puce_de_reaction_garde_le_focus_quand_sa_rangee_se_redessine', async () => {
    await ouvrir([messageTalk(1, { reactions: { '👍': 1, '🎉': 2 } })]);
    pont.repondre('talk_reagir', null);
    const puce = screen.getByRole('button', { name: '🎉 2' });
    puce.focus();
    await fireEvent.click(puce);
    flushSync();
    const nouvelle = screen.getByRole('button', { name: '🎉 3' });
    expect(nouvelle).not.toBe(puce);
    expect(nouvelle.getAttribute('aria-pressed')).toBe('true');
    expect(document.activeElement).toBe(nouvelle);
  });

  it.each([
    ['Échap', (barre: HTMLElement) => fireEvent.keyDown(barre.querySelector('button')!, { key: 'Escape' })],
    ['une réaction', (barre: HTMLElement) => fireEvent.click(barre.querySelector('button[aria-label="👍"]')!)],
  ])('les actions d’un message fermées par %s rendent le focus à leur bouton, redessiné ou non', async (_nom, fermer) => {
    await ouvrir([messageTalk(1)]);
    pont.repondre('talk_reagir', null);
    screen.getByRole('button', { name: 'Actions du message' }).focus();
    await fireEvent.click(screen.getByRole('button', { name: 'Actions du message' }));
    const barre = screen.getByRole('toolbar', { name: 'Actions du message' });
    (barre.querySelector('button') as HTMLElement).focus();
    await fermer(barre);
    flushSync();
    expect(screen.queryByRole('toolbar', { name: 'Actions du message' })).toBeNull();
    const bouton = screen.getByRole('button', { name: 'Actions du message' });
    expect(document.activeElement).toBe(bouton);
    expect(bouton.getAttribute('aria-expanded')).toBe('false');
  });

  it('le_dialogue_de_fichier_ferme_sans_choix_rend_le_focus_au_champ', async () => {
    await ouvrir();
    pont.repondre('plugin:dialog|open', null);
    await fireEvent.click(screen.getByRole('button', { name: 'Joindre' }));
    await fireEvent.click(screen.getByRole('menuitem', { name: "Fichier ou photo de l'appareil" }));
    await waitFor(() => expect(document.activeElement).toBe(champ()));
  });

  it('le_fil_prend_le_focus_a_l_ouverture_et_le_rend_a_la_fermeture', async () => {
    magasinTalk.vue = talkConnecte({ capacites: { version: '21', fonctions: [...FONCTIONS, 'threads'], dossier_pieces: '/Talk' } }) as any;
    const racine = messageTalk(1, { isThread: true, threadId: 1, threadReplies: 1, message: 'racine' });
    pont.repondre('talk_messages_gardes', reponse([]));
    pont.repondre('talk_messages', reponse([racine]));
    pont.repondre('talk_file', []);
    pont.repondre('talk_fil', []);
    render(Conversation, { salle: salleTalk('abc', { type: 2, displayName: 'Canal' }) as any, canal: { id: 'c1', nom: 'Général' } as any });
    const lien = await screen.findByRole('button', { name: '1 réponse' });
    lien.focus();
    await fireEvent.click(lien);
    const panneau = await screen.findByRole('complementary', { name: 'Fil de discussion' });
    const champFil = screen.getByRole('textbox', { name: 'Répondre dans le fil' });
    expect(document.activeElement).toBe(champFil);
    // What the panel lies over is out of reach while it is open, the panel itself is not.
    const sous = ['Appel', 'Options de la conversation', 'Envoyer', '1 réponse'].map((nom) => screen.getByRole('button', { name: nom, hidden: true }));
    const horsDePortee = () => [...sous, champ(), champFil].map((e) => !!e.closest('[inert]'));
    expect(horsDePortee()).toEqual([true, true, true, true, true, false]);
    await fireEvent.keyDown(champFil, { key: 'Escape' });
    await waitFor(() => expect(panneau.isConnected).toBe(false));
    expect(horsDePortee().slice(0, 5)).toEqual([false, false, false, false, false]);
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: '1 réponse' })));
  });

  it('la_file_montre_l_attente_le_refus_et_l_entree_part_a_la_livraison', async () => {
    await ouvrir();
    const ref = 'b'.repeat(64);
    pont.changerFile([enAttente('abc', 'hors réseau', { reference_id: ref }), enAttente('zzz', 'ailleurs')]);
    await laisserFiler();
    expect(screen.getByText('En attente du réseau')).toBeTruthy();
    expect(screen.queryByText('ailleurs')).toBeNull();
    pont.changerFile([enAttente('abc', 'hors réseau', { reference_id: ref, erreur: 'Trop long.' })]);
    await laisserFiler();
    expect(screen.getByText('Non envoyé : Trop long.')).toBeTruthy();
    pont.echouer('talk_renvoyer', { genre: 'autre', message: 'Entrée introuvable.' });
    await fireEvent.click(screen.getByRole('button', { name: 'Réessayer' }));
    await waitFor(() => expect(appli.message).toBe('Entrée introuvable.'));
    appli.message = null;
    pont.echouer('talk_abandonner', { genre: 'autre', message: 'Retrait impossible.' });
    await fireEvent.click(screen.getByRole('button', { name: 'Retirer' }));
    await waitFor(() => expect(appli.message).toBe('Retrait impossible.'));
    pont.recevoirMessages('abc', [messageTalk(7, { message: 'hors réseau', referenceId: ref })]);
    await laisserFiler();
    expect(screen.queryByText('Non envoyé : Trop long.')).toBeNull();
    expect(screen.getAllByText('hors réseau')).toHaveLength(1);
  });

  it('une_touche_entree_envoie_une_fois_le_champ_vide_avant_l_envoi', async () => {
    await ouvrir();
    const rendre = pont.suspendre('talk_envoyer', { en_attente: enAttente('abc', 'bonjour'), message: null });
    taper('  bonjour ');
    await fireEvent.keyDown(champ(), { key: 'Enter' });
    await fireEvent.keyDown(champ(), { key: 'Enter' });
    expect(champ().value).toBe('');
    rendre();
    await laisserFiler();
    expect(pont.appelsDe('talk_envoyer').map((a) => a.args)).toEqual([
      { token: 'abc', message: 'bonjour', reponseA: null, fil: null, titreFil: null },
    ]);
    expect(screen.getByText('En attente du réseau')).toBeTruthy();
    // The answer's entry, then the same one by the event: listed once.
    pont.changerFile([enAttente('abc', 'bonjour')]);
    await laisserFiler();
    expect(screen.getAllByText('bonjour')).toHaveLength(1);
  });

  it('un_message_envoye_pendant_la_lecture_de_la_salle_reste_malgre_sa_reponse_d_avant', async () => {
    pont.repondre('talk_messages_gardes', reponse(messages(3)));
    const servir = pont.suspendre('talk_messages', reponse(messages(3)));
    pont.repondre('talk_envoyer', { en_attente: null, message: messageTalk(4, { message: 'bonjour', actorId: 'camille' }) });
    render(Conversation, { salle: salleTalk('abc', { type: 1, displayName: 'Ana' }) as any });
    await waitFor(() => expect(screen.getByText('message 3')).toBeTruthy());
    taper('bonjour');
    await fireEvent.keyDown(champ(), { key: 'Enter' });
    await waitFor(() => expect(screen.getByText('bonjour')).toBeTruthy());
    servir();
    await waitFor(() => expect(pont.appelsDe('talk_suivre')).toHaveLength(1));
    expect(screen.queryByText('bonjour')).not.toBeNull();
  });

  it('verser_au_dossier_ouvre_le_dialogue_sur_ce_message_et_le_referme', async () => {
    const { compteConnecte, lecture } = await import('../../essais/pontFactice');
    appli.compte = compteConnecte() as any;
    pont.repondre('app_lire', lecture({ griefs: [] }));
    await ouvrir();
    await fireEvent.click(screen.getByText('message 2'));
    await fireEvent.click(screen.getByRole('button', { name: 'Verser au dossier' }));
    const dialogue = await screen.findByRole('dialog', { name: 'Verser au dossier' });
    expect(dialogue.textContent).toContain('message 2');
    await fireEvent.click(screen.getByRole('button', { name: 'Annuler' }));
    expect(screen.queryByRole('dialog', { name: 'Verser au dossier' })).toBeNull();
  });

  it.each([
    ['un canal avec fils et sondages', true, ['threads', 'talk-polls', 'rich-object-list-media'], true],
    ['une discussion', false, ['threads', 'talk-polls', 'rich-object-list-media'], false],
    ['un canal sans ces fonctions', true, [], false],
  ])('%s : fils, sondages et onglet Fichiers selon le lieu et le service', async (_nom, enCanal, fonctions, offerts) => {
    magasinTalk.vue = talkConnecte({ capacites: { version: '21', fonctions: [...FONCTIONS, ...fonctions], dossier_pieces: '/Talk' } }) as any;
    const liste = [
      messageTalk(1, { isThread: true, threadId: 1, threadReplies: 1, message: 'racine' }),
      messageTalk(2, { isThread: true, threadId: 1, message: 'réponse au fil' }),
    ];
    pont.repondre('talk_messages_gardes', reponse([]));
    pont.repondre('talk_messages', reponse(liste));
    pont.repondre('talk_file', []);
    pont.repondre('talk_fil', [liste[1]]);
    render(Conversation, {
      salle: salleTalk('abc', { type: 2, displayName: 'Canal' }) as any,
      canal: enCanal ? ({ id: 'c1', nom: 'Général' } as any) : null,
    });
    await waitFor(() => expect(screen.getByText('racine')).toBeTruthy());
    expect(!!screen.queryByRole('tab', { name: 'Fichiers' })).toBe(fonctions.length > 0);
    expect(!!screen.queryByText('réponse au fil')).toBe(!offerts);
    await fireEvent.click(screen.getByRole('button', { name: 'Joindre' }));
    expect(!!screen.queryByRole('menuitem', { name: 'Nouveau fil' })).toBe(offerts);
    expect(!!screen.queryByRole('menuitem', { name: 'Sondage' })).toBe(offerts);
    if (!offerts) return;
    await fireEvent.click(screen.getByRole('button', { name: '1 réponse' }));
    const panneau = await screen.findByRole('complementary', { name: 'Fil de discussion' });
    await waitFor(() => expect(panneau.textContent).toContain('réponse au fil'));
  });

  it('un_envoi_refuse_remet_le_texte_et_la_reponse', async () => {
    await ouvrir();
    pont.echouer('talk_envoyer', { genre: 'hors_ligne', message: 'La messagerie ne répond pas.' });
    await fireEvent.click(screen.getByText('message 2'));
    await fireEvent.click(screen.getByRole('button', { name: 'Répondre' }));
    taper('à garder');
    await fireEvent.keyDown(champ(), { key: 'Enter' });
    await waitFor(() => expect(champ().value).toBe('à garder'));
    expect(screen.getByText('Réponse à Ana')).toBeTruthy();
    expect(appli.message).toBe('La messagerie ne répond pas.');
  });

  // A refusal that comes while the user types the next message: the refused text comes back, what was typed since stays.
  it.each([
    ['le composeur', 'talk_envoyer', 'Message', false],
    ['une modification', 'talk_modifier', 'Message', true],
    ['le fil', 'talk_envoyer', 'Répondre dans le fil', false],
  ])('un refus tardif dans %s garde ce qui a été tapé depuis', async (_nom, commande, nomChamp, modifier) => {
    let refuser: () => void = () => {};
    const refus = new Promise<void>((r) => (refuser = r));
    if (nomChamp === 'Message') {
      magasinTalk.vue = { ...magasinTalk.vue!, uid: 'ana' };
      await ouvrir();
    } else {
      magasinTalk.vue = talkConnecte({ capacites: { version: '21', fonctions: [...FONCTIONS, 'threads'], dossier_pieces: '/Talk' } }) as any;
      pont.repondre('talk_messages_gardes', reponse([]));
      pont.repondre('talk_messages', reponse([messageTalk(1, { isThread: true, threadId: 1, threadReplies: 1, message: 'racine' })]));
      pont.repondre('talk_file', []);
      pont.repondre('talk_fil', []);
      render(Conversation, { salle: salleTalk('abc', { type: 2, displayName: 'Canal' }) as any, canal: { id: 'c1', nom: 'Général' } as any });
      await fireEvent.click(await screen.findByRole('button', { name: '1 réponse' }));
    }
    pont.repondre(commande, async () => {
      await refus;
      throw { genre: 'refuse', message: 'Envoi refusé.' };
    });
    const zone = () => screen.getByRole('textbox', { name: nomChamp }) as HTMLTextAreaElement;
    if (modifier) {
      await fireEvent.click(screen.getByText('message 3'));
      await fireEvent.click(screen.getByRole('button', { name: 'Modifier' }));
    }
    taperDans(zone(), 'premier');
    await fireEvent.keyDown(zone(), { key: 'Enter' });
    expect(zone().value).toBe('');
    taperDans(zone(), 'second');
    refuser();
    await waitFor(() => expect(appli.message).toBe('Envoi refusé.'));
    // An edit refused after more was typed leaves the new text as it is, out of edit mode.
    expect(zone().value).toBe(modifier ? 'second' : 'premier\nsecond');
    expect(!!screen.queryByText('Modifier le message')).toBe(false);
  });

  it('une_piece_refusee_dit_la_raison_de_la_commande', async () => {
    await ouvrir();
    pont.repondre('plugin:dialog|open', '/home/u/gros.mp4');
    pont.echouer('talk_envoyer_fichier', { genre: 'autre', message: 'fichier trop volumineux (plus de 25 Mo)' });
    await fireEvent.click(screen.getByRole('button', { name: 'Joindre' }));
    await fireEvent.click(screen.getByRole('menuitem', { name: "Fichier ou photo de l'appareil" }));
    const etat = await screen.findByText('« gros.mp4 » n\'est pas parti.');
    expect(etat.closest('[role="status"]')!.textContent).toContain('fichier trop volumineux (plus de 25 Mo)');
  });

  it('une_modification_refusee_remet_le_texte_toujours_en_modification', async () => {
    magasinTalk.vue = { ...magasinTalk.vue!, uid: 'ana' };
    await ouvrir();
    pont.echouer('talk_modifier', { genre: 'refuse', message: 'Trop tard pour modifier.' });
    await fireEvent.click(screen.getByText('message 3'));
    await fireEvent.click(screen.getByRole('button', { name: 'Modifier' }));
    expect(champ().value).toBe('message 3');
    taper('message 3 corrigé');
    await fireEvent.keyDown(champ(), { key: 'Enter' });
    await waitFor(() => expect(appli.message).toBe('Trop tard pour modifier.'));
    expect(champ().value).toBe('message 3 corrigé');
    expect(screen.getByText('Modifier le message')).toBeTruthy();
    pont.repondre('talk_modifier', messageTalk(3));
    await fireEvent.keyDown(champ(), { key: 'Enter' });
    await laisserFiler();
    expect(pont.appelsDe('talk_modifier').at(-1)!.args).toEqual({ token: 'abc', id: 3, message: 'message 3 corrigé' });
    expect(screen.queryByText('Modifier le message')).toBeNull();
  });

  it('le_brouillon_survit_a_la_salle_refermee_et_la_modification_le_laisse', async () => {
    magasinTalk.vue = { ...magasinTalk.vue!, uid: 'ana' };
    const premiere = await ouvrir();
    taper('pas fini');
    await laisserFiler();
    premiere.unmount();
    pont.reinitialiser();
    await ouvrir();
    expect(champ().value).toBe('pas fini');
    await fireEvent.click(screen.getByText('message 1'));
    await fireEvent.click(screen.getByRole('button', { name: 'Modifier' }));
    flushSync();
    expect(JSON.parse(localStorage.getItem('quorvane.brouillon.message:abc')!)).toBe('pas fini');
    await fireEvent.click(screen.getByRole('button', { name: 'Annuler' }));
    flushSync();
    expect(localStorage.getItem('quorvane.brouillon.message:abc')).toBeNull();
  });

  it('marque_lu_seulement_avec_le_focus', async () => {
    vi.mocked(document.hasFocus).mockReturnValue(false);
    await ouvrir();
    expect(pont.appelsDe('talk_lu')).toHaveLength(0);
    vi.mocked(document.hasFocus).mockReturnValue(true);
    pont.repondre('talk_lu', null);
    window.dispatchEvent(new Event('focus'));
    await laisserFiler();
    expect(pont.appelsDe('talk_lu').map((a) => a.args)).toEqual([{ token: 'abc', id: 3 }]);
  });

  it('une_salle_disparue_ferme_la_conversation', async () => {
    pont.repondre('talk_messages_gardes', reponse([]));
    pont.echouer('talk_messages', { genre: 'introuvable', message: 'Salle introuvable.' });
    const onclose = vi.fn();
    render(Conversation, { salle: salleTalk('abc') as any, onclose });
    await waitFor(() => expect(onclose).toHaveBeenCalledTimes(1));
    expect(screen.queryByText('Chargement…')).toBeNull();
  });

  // Each row: the room and where it is shown, the call event in it, whether the page has peer
  // connections; then the call controls offered, and what the last of them starts (the call
  // in the page, or the web office through `talk_appel`).
  const CONTROLES = ['Appel', "Rejoindre l'appel", 'Rappeler'];
  it.each([
    ['à deux, appel manqué', { type: 1, displayName: 'Ana' }, {}, 'call_missed', true, ['Appel', 'Rappeler'], ['Ana', true, true]],
    ['ancienne discussion à deux, appel sans réponse', { type: 5, displayName: 'Ana' }, {}, 'call_tried', true, ['Appel', 'Rappeler'], ['Ana', true, true]],
    ['groupe, appel sans réponse, sans pairs', { type: 2, displayName: 'Comité' }, {}, 'call_tried', false, ['Appel', 'Rappeler'], 'talk_appel'],
    ['canal, appel manqué', { type: 2, displayName: 'x' }, { canal: { id: 'c1', nom: 'Général' } }, 'call_missed', true, ['Appel', 'Rappeler'], ['Général', true, false]],
    ['séance, appel manqué', { type: 1, displayName: 'Ana' }, { seance: true }, 'call_missed', true, ["Rejoindre l'appel"], ['Appel de la séance', true, false]],
    ['séance sans pairs', { type: 2, displayName: 'x' }, { seance: true }, 'call_missed', false, ["Rejoindre l'appel"], 'talk_appel'],
    ['à deux, appel terminé', { type: 1, displayName: 'Ana' }, {}, 'call_ended', true, ['Appel'], ['Ana', true, true]],
    ["panneau d'un appel, appel manqué", { type: 1, displayName: 'Ana' }, { dansAppel: true }, 'call_missed', true, [], null],
  ])('%s : les commandes d’appel et ce qu’elles lancent', async (_cas, champsSalle, reglages, evenement, pairs, offerts, lance) => {
    vi.stubGlobal('RTCPeerConnection', pairs ? class {} : undefined);
    const demarrer = vi.spyOn(appelCourant, 'demarrer').mockResolvedValue();
    pont.repondre('talk_appel', null);
    pont.repondre('talk_messages_gardes', reponse([]));
    pont.repondre('talk_messages', reponse([messageTalk(1), messageTalk(2, { systemMessage: evenement, message: 'Appel', actorType: 'users' })]));
    render(Conversation, { salle: salleTalk('abc', champsSalle) as any, ...reglages });
    await waitFor(() => expect(screen.getByText('message 1')).toBeTruthy());
    const commandes = screen.getAllByRole('button').filter((b) => CONTROLES.includes(b.textContent!.trim()));
    expect(commandes.map((b) => b.textContent!.trim())).toEqual(offerts);
    if (lance === null) return;
    await fireEvent.click(commandes.at(-1)!);
    await laisserFiler();
    if (lance === 'talk_appel') {
      expect(pont.appelsDe('talk_appel').map((a) => a.args)).toEqual([{ token: 'abc' }]);
      expect(demarrer).not.toHaveBeenCalled();
    } else {
      expect(demarrer.mock.calls).toEqual([['abc', ...lance]]);
      expect(pont.appelsDe('talk_appel')).toEqual([]);
    }
  });

  it('un_rappel_refuse_dit_pourquoi', async () => {
    vi.stubGlobal('RTCPeerConnection', undefined);
    pont.echouer('talk_appel', { genre: 'autre', message: "Le navigateur n'a pas pu s'ouvrir." });
    await ouvrir([messageTalk(1, { systemMessage: 'call_missed', message: 'Appel' })]);
    await fireEvent.click(screen.getByRole('button', { name: 'Rappeler' }));
    await waitFor(() => expect(appli.message).toBe("Le navigateur n'a pas pu s'ouvrir."));
  });

  it('le_balisage_d_un_message_se_lit_comme_tape', async () => {
    await ouvrir([messageTalk(1, { message: '<img src=x onerror=alert(1)> <script>x</script>' })]);
    expect(screen.getByText('<img src=x onerror=alert(1)> <script>x</script>')).toBeTruthy();
    expect(document.querySelector('.conversation img, .conversation script')).toBeNull();
  });
});
