import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  compteConnecte,
  laisserFiler,
  lecture,
  pont,
  reponseSalles,
  salleTalk,
  talkConnecte,
} from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { MagasinTalk, TEXTE_PAS_ENCORE_APPLIQUE, lacherSalle, lireAnnuaire, suivreSalle, magasinTalk } = await import(
  './magasinTalk.svelte'
);
const { appli } = await import('../../noyau/appli.svelte');

/** A connected chat account with a union: rooms a and b, the registry managing g. */
function brancher(salles = [salleTalk('a'), salleTalk('b'), salleTalk('g')]) {
  pont.repondre('talk_etat', talkConnecte());
  pont.repondre('talk_salles', reponseSalles(salles));
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
    if (chemin === 'messagerie/salles') return lecture({ salles: [{ id: 1, jeton_talk: 'g' }] });
    if (chemin === 'messagerie/canaux') return lecture({ canaux: [] });
    if (chemin === 'messagerie/moi') return lecture({ pont_uid: 'pont-9' });
    throw { genre: 'serveur', code: 'INTROUVABLE', message: 'introuvable' };
  });
}

const lectures = (chemin: string) => pont.appelsDe('app_lire').filter((a) => a.args.chemin === chemin).length;

beforeEach(() => {
  vi.useFakeTimers();
  pont.reinitialiser();
  appli.compte = compteConnecte() as any;
  appli.message = null;
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe('magasin des messages', () => {
  it('ecran_ferme_5_min_apres_la_fin_ecran_ouvert_tout_de_suite_puis_30_s_un_seul_minuteur', async () => {
    brancher();
    const m = new MagasinTalk();
    await m.rafraichir();
    expect(m.salles.map((s) => s.token)).toEqual(['a', 'b']);
    expect(vi.getTimerCount()).toBe(1);
    const salles = () => pont.appelsDe('talk_salles').length;
    vi.advanceTimersByTime(299_999);
    expect(salles()).toBe(1);
    vi.advanceTimersByTime(1);
    await laisserFiler();
    expect(salles()).toBe(2);
    // Opening the screen refreshes at once, then every 30 s.
    await m.ouvrir(true);
    expect(salles()).toBe(3);
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(30_000);
    await laisserFiler();
    expect(salles()).toBe(4);
    // A focus refresh in between still leaves one timer.
    await m.rafraichir();
    expect(vi.getTimerCount()).toBe(1);
    await m.ouvrir(false);
    vi.advanceTimersByTime(30_000);
    await laisserFiler();
    expect(salles()).toBe(5);
    vi.advanceTimersByTime(270_000);
    await laisserFiler();
    expect(salles()).toBe(6);
  });

  it('le_registre_n_est_relu_que_pour_un_jeton_nouveau', async () => {
    brancher();
    const m = new MagasinTalk();
    await m.rafraichir();
    expect(lectures('messagerie/salles')).toBe(1);
    await m.rafraichir();
    expect(lectures('messagerie/salles')).toBe(1);
    pont.repondre('talk_salles', reponseSalles([salleTalk('a'), salleTalk('n')]));
    await m.rafraichir();
    expect(lectures('messagerie/salles')).toBe(2);
    // Off line, a new token does not ask the union server.
    pont.repondre('talk_salles', reponseSalles([salleTalk('o')], { hors_ligne: true }));
    await m.rafraichir();
    expect(lectures('messagerie/salles')).toBe(2);
    expect(m.horsLigne).toBe(true);
  });

  it('une_salle_ajoutee_pendant_un_rafraichissement_plus_ancien_lui_survit', async () => {
    brancher([salleTalk('a')]);
    const m = new MagasinTalk();
    await m.rafraichir();
    const liberer = pont.suspendre('talk_salles', reponseSalles([salleTalk('a')]));
    vi.setSystemTime(Date.now() + 1000);
    const enCours = m.rafraichir();
    await laisserFiler();
    vi.setSystemTime(Date.now() + 1000);
    m.remplacer(salleTalk('nouvelle', { type: 1 }) as any);
    liberer();
    await enCours;
    expect(m.toutes.map((s) => s.token)).toEqual(['nouvelle', 'a']);
    // A later answer that still lacks it removes it.
    pont.repondre('talk_salles', reponseSalles([salleTalk('a')]));
    vi.setSystemTime(Date.now() + 1000);
    await m.rafraichir();
    expect(m.toutes.map((s) => s.token)).toEqual(['a']);
  });

  type Magasin = InstanceType<typeof MagasinTalk>;
  it.each([
    ['une_salle_quittee', async (m: Magasin) => m.retirer('b'), ['a:3']],
    ['une_salle_lue', async (m: Magasin) => m.marquerLue('a', 9), ['a:0', 'b:3']],
    [
      'une_salle_quittee_et_relue_ensuite',
      async (m: Magasin) => {
        m.retirer('b');
        pont.repondre('talk_salles', reponseSalles([salleTalk('a', { unreadMessages: 3 })]));
        await m.rafraichir();
      },
      ['a:3'],
    ],
  ])('%s_pendant_un_rafraichissement_le_reste_malgre_sa_reponse_d_avant', async (_nom, geste, attendues) => {
    const salles = [salleTalk('a', { unreadMessages: 3 }), salleTalk('b', { unreadMessages: 3 })];
    brancher(salles);
    const m = new MagasinTalk();
    await m.rafraichir();
    const liberer = pont.suspendre('talk_salles', reponseSalles(salles));
    const enCours = m.rafraichir();
    await laisserFiler();
    await geste(m);
    liberer();
    await enCours;
    expect(m.toutes.map((s) => `${s.token}:${s.unreadMessages}`)).toEqual(attendues);
  });

  it('non_lus_sans_les_salles_muettes_ni_les_canaux_archives', async () => {
    brancher([
      salleTalk('a', { unreadMessages: 2 }),
      salleTalk('muette', { unreadMessages: 5, notificationLevel: 3 }),
      salleTalk('note', { unreadMessages: 1, type: 6 }),
      salleTalk('c1', { unreadMessages: 1 }),
      salleTalk('c2', { unreadMessages: 4 }),
      salleTalk('c3', { unreadMessages: 0 }),
    ]);
    pont.repondre('app_lire', ({ chemin }: { chemin: string }) =>
      chemin === 'messagerie/canaux'
        ? lecture({
            canaux: [
              { id: 'k1', nom: 'Un', jeton_talk: 'c1' },
              { id: 'k2', nom: 'Deux', jeton_talk: 'c2', archive: true },
              { id: 'k3', nom: 'Trois', jeton_talk: 'c3' },
              { id: 'k4', nom: 'Pas prêt', jeton_talk: null },
            ],
          })
        : lecture({ salles: [] }),
    );
    const m = new MagasinTalk();
    await m.rafraichir();
    expect(m.salles.map((s) => s.token)).toEqual(['a', 'muette']);
    expect([m.nonLusDiscussions, m.nonLusCanaux, m.nonLus]).toEqual([1, 1, 2]);
  });

  it('sans_messagerie_connectee_ni_salles_ni_erreur_et_le_sondage_continue', async () => {
    const m = new MagasinTalk();
    await m.rafraichir();
    expect([m.toutes, m.erreur, m.vue?.connecte]).toEqual([[], null, false]);
    expect(pont.noms()).not.toContain('talk_salles');
    expect(vi.getTimerCount()).toBe(1);
    // A failed state read leaves `vue` null and the next poll tries again.
    pont.echouer('talk_etat', { genre: 'autre', message: 'x' });
    m.oublier();
    await m.rafraichir();
    expect(m.vue).toBeNull();
    brancher();
    vi.advanceTimersByTime(300_000);
    await laisserFiler(40);
    expect(m.salles).toHaveLength(2);
  });

  it('une_liste_qui_echoue_garde_la_precedente_avec_le_texte_du_service', async () => {
    brancher();
    const m = new MagasinTalk();
    await m.rafraichir();
    pont.echouer('talk_salles', { genre: 'refuse', message: 'Accès refusé par la messagerie.' });
    await m.rafraichir();
    expect(m.erreur).toBe('Accès refusé par la messagerie.');
    expect(m.toutes).toHaveLength(3);
    // An answer not of its shape keeps only the rooms that read as rooms.
    pont.repondre('talk_salles', { salles: [null, { token: 5 }, salleTalk('x')] });
    await m.rafraichir();
    expect([m.toutes.map((s) => s.token), m.erreur]).toEqual([['x'], null]);
    pont.repondre('talk_salles', null);
    await m.rafraichir();
    expect([m.toutes, m.erreur]).toEqual([[], null]);
  });

  it('le_remplissage_rapide_montre_les_copies_tant_que_la_liste_est_vide', async () => {
    brancher();
    pont.repondre('talk_salles_gardees', reponseSalles([salleTalk('a'), salleTalk('g')]));
    pont.repondre('app_relire', ({ chemin }: { chemin: string }) =>
      chemin === 'messagerie/salles' ? lecture({ salles: [{ jeton_talk: 'g' }] }) : lecture({ canaux: [{ id: 'k', jeton_talk: 'c' }] }),
    );
    const liberer = pont.suspendre('talk_salles', reponseSalles([salleTalk('b')]));
    const m = new MagasinTalk();
    const enCours = m.rafraichir();
    await laisserFiler(40);
    expect(m.salles.map((s) => s.token)).toEqual(['a']);
    liberer();
    await enCours;
    expect(m.toutes.map((s) => s.token)).toEqual(['b']);
    // Once the list is filled, no cache is read again.
    await m.rafraichir();
    expect(pont.appelsDe('talk_salles_gardees')).toHaveLength(1);
  });

  it('une_ecriture_de_canal_non_synchronisee_le_dit_et_met_la_liste_a_jour', async () => {
    brancher();
    const m = new MagasinTalk();
    pont.repondre('app_lire', ({ chemin }: { chemin: string }) =>
      chemin === 'messagerie/canaux' ? lecture({ canaux: [{ id: 'k/1', nom: 'Un' }] }) : lecture({ salles: [] }),
    );
    await m.chargerCanaux();
    pont.repondre('app_ecrire', ({ chemin }: { chemin: string }) =>
      chemin.endsWith('/rejoindre')
        ? { canal: { id: 'k/2', nom: 'Deux', membre: true }, synchronise: false }
        : { canal: { id: 'k/1', membre: false }, synchronise: true },
    );
    const liberer = pont.suspendre('app_lire', lecture({ canaux: [{ id: 'k/1', nom: 'Un' }, { id: 'k/2', nom: 'Deux' }] }));
    const ecrit = m.rejoindre({ id: 'k/2' });
    await laisserFiler();
    expect(appli.message).toBe(TEXTE_PAS_ENCORE_APPLIQUE);
    expect(m.canaux!.map((c) => c.id)).toEqual(['k/1', 'k/2']);
    liberer();
    expect((await ecrit).synchronise).toBe(false);
    await m.quitter({ id: 'k/1' });
    expect(pont.appelsDe('app_ecrire').map((a) => [a.args.methode, a.args.chemin])).toEqual([
      ['POST', 'messagerie/canaux/k%2F2/rejoindre'],
      ['POST', 'messagerie/canaux/k%2F1/quitter'],
    ]);
  });

  it.each([
    [
      'des_canaux',
      (m: Magasin) => m.chargerCanaux(),
      { canaux: [{ id: 'k/1', nom: 'Un' }] },
      { canaux: [{ id: 'k/1', nom: 'Un' }, { id: 'k/2', nom: 'Deux', membre: true }] },
      (m: Magasin) => m.canaux!.map((c) => c.id),
      ['k/1', 'k/2'],
    ],
    [
      'du_registre',
      (m: Magasin) => m.chargerRegistre(),
      { salles: [{ id: 1, jeton_talk: 'g' }] },
      { salles: [{ id: 1, jeton_talk: 'g' }, { id: 2, jeton_talk: 'c' }] },
      (m: Magasin) => m.gerees!.map((s) => s.jeton_talk),
      ['g', 'c'],
    ],
  ])('un_canal_rejoint_pendant_une_lecture_%s_y_reste_malgre_sa_reponse_d_avant', async (_nom, lire, avant, apres, vu, attendu) => {
    brancher();
    const m = new MagasinTalk();
    pont.repondre('app_lire', lecture(avant));
    await lire(m);
    const liberer = pont.suspendre('app_lire', lecture(avant));
    const enCours = lire(m);
    await laisserFiler();
    pont.repondre('app_ecrire', { canal: { id: 'k/2', nom: 'Deux', membre: true }, synchronise: true });
    pont.repondre('app_lire', lecture(apres));
    await m.rejoindre({ id: 'k/2' });
    liberer();
    await enCours;
    expect(vu(m)).toEqual(attendu);
  });

  it('l_annuaire_et_les_canaux_disent_pourquoi_ils_manquent', async () => {
    const m = new MagasinTalk();
    for (const [erreur, texte] of [
      [{ genre: 'serveur', code: 'NOT_FOUND', message: 'x' }, 'introuvable'],
      [{ genre: 'serveur', code: 'RULVA_INDISPONIBLE', message: 'x' }, 'rulva'],
      [{ genre: 'hors_ligne', code: null, message: 'x' }, 'QuorvaneWeb ne répond pas : vérifiez votre connexion à Internet.'],
    ] as const) {
      pont.echouer('app_lire', erreur);
      await m.chargerAnnuaire();
      expect(m.annuaireErreur).toBe(texte);
    }
    pont.echouer('app_lire', { genre: 'serveur', code: 'INTROUVABLE', message: 'x' });
    await m.chargerCanaux();
    expect([m.canaux, m.canauxErreur]).toEqual([null, 'introuvable']);
    // Without a union, nothing is asked.
    pont.reinitialiser();
    appli.compte = compteConnecte({ syndicat: false }) as any;
    await Promise.all([m.chargerRegistre(), m.chargerCanaux(), m.chargerAnnuaire()]);
    expect(pont.noms()).toEqual([]);
  });

  it('deux_conversations_ouvertes_la_plus_ancienne_reprend_la_main', async () => {
    suivreSalle('ecran', 'A');
    suivreSalle('appel', 'B');
    lacherSalle('appel');
    lacherSalle('inconnue');
    lacherSalle('ecran');
    await laisserFiler();
    expect(pont.appelsDe('talk_suivre').map((a) => a.args.token)).toEqual(['A', 'B', 'A', null]);
  });

  it('un_changement_de_compte_vide_le_magasin_et_relit', async () => {
    brancher();
    magasinTalk.demarrer();
    await laisserFiler(40);
    expect(magasinTalk.toutes).toHaveLength(3);
    pont.repondre('talk_etat', talkConnecte({ uid: 'autre' }));
    pont.repondre('talk_salles', reponseSalles([salleTalk('z')]));
    pont.repondre('compte', compteConnecte({ moi: { usager: { id: 7, nom: 'Autre' } } }));
    pont.repondre('rulva_etat', { connecte: false });
    await appli.chargerCompte();
    pont.repondre('compte', compteConnecte({ moi: { usager: { id: 8, nom: 'Encore' } } }));
    await appli.chargerCompte();
    await laisserFiler(40);
    expect(magasinTalk.uid).toBe('autre');
    expect(magasinTalk.toutes.map((s) => s.token)).toEqual(['z']);
  });

  it('demarrer_prend_l_acteur_du_pont_une_fois', async () => {
    brancher();
    const { estDuPont } = await import('./regles');
    const m = new MagasinTalk();
    m.demarrer();
    m.demarrer();
    await laisserFiler(40);
    expect(pont.appelsDe('talk_salles')).toHaveLength(1);
    expect(estDuPont({ systemMessage: 'x', actorType: 'users', actorId: 'pont-9' })).toBe(true);
  });
});

describe('lecture de l’annuaire', () => {
  it.each([
    ['pas une fiche', ['x'], null],
    ['moi sans compte prêt', { moi: { rulva_uid: null } }, { moi: { rulva_uid: null }, groupes: undefined }],
    [
      'groupe et personne qui ne sont pas des fiches écartés, champ mal typé absent',
      { moi: 'ana', groupes: [null, { groupe: { titre: 'Exécutif', accreditation: 3 }, personnes: [7, { id: 'p1', nom: 'Ana', role: 2, rulva_uid: 9 }] }] },
      { moi: undefined, groupes: [{ groupe: { titre: 'Exécutif', accreditation: undefined }, personnes: [{ id: 'p1', nom: 'Ana', role: undefined, rulva_uid: null }] }] },
    ],
  ])('%s', (_, v, attendu) => expect(lireAnnuaire(v)).toStrictEqual(attendu));
});
