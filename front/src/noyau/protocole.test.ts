import { beforeEach, describe, expect, it, vi } from 'vitest';
import { erreurDorsale, laisserFiler, lecture, pont } from '../essais/pontFactice';

vi.mock('../lib/pont', async () => (await import('../essais/pontFactice')).modulePont);

const { appli } = await import('./appli.svelte');
const { CleEnvoi } = await import('./cleEnvoi');
const { GardeLecture, Protocole, ecouterRelectures, revisionDe } = await import('./protocole.svelte');

const CONFLIT = 'Modifié ailleurs : relu.';
let montres: string[] = [];
const protocole = () => new Protocole({ texteConflit: CONFLIT, montrer: (t) => montres.push(t) });
const ecritures = () => pont.appelsDe('app_ecrire').map((a) => a.args);

beforeEach(() => {
  pont.reinitialiser();
  montres = [];
  appli.message = null;
});

describe('le protocole des fiches', () => {
  it('une_lecture_depassee_ou_hors_sujet_ne_prend_rien_et_tait_son_erreur', async () => {
    const garde = new GardeLecture();
    let sujet = 'a';
    const premiere = garde.commencer(() => sujet === 'a');
    const seconde = garde.commencer(() => sujet === 'a');
    expect([premiere(), seconde()]).toEqual([false, true]);
    sujet = 'b';
    expect(seconde()).toBe(false);

    const p = protocole();
    const pris: unknown[] = [];
    pont.repondre('app_lire', () => lecture({ id: 1 }));
    await p.lire('griefs/1', premiere, (d) => pris.push(d));
    pont.echouer('app_lire', erreurDorsale('commande_hors_ligne'));
    await p.lire('griefs/1', premiere, (d) => pris.push(d));
    expect(pris).toEqual([]);
    expect(montres).toEqual([]);
    await p.lire('griefs/1', garde.commencer(), (d) => pris.push(d));
    expect(montres).toEqual(['QuorvaneWeb ne répond pas : vous êtes hors ligne.']);
  });

  it('une_ecriture_porte_sa_revision_et_sa_cle_gardee_jusqu_au_succes', async () => {
    const p = protocole();
    const cle = new CleEnvoi();
    pont.echouer('app_ecrire', erreurDorsale('commande_locale'));
    const echec = await p.ecrire({ chemin: 'pieces', corps: { a: 1 }, revision: revisionDe({ revision: 7 }), cle });
    expect(echec).toMatchObject({ sorte: 'echec', texte: 'cache introuvable' });
    pont.repondre('app_ecrire', { message: 'ok' });
    expect(await p.ecrire({ chemin: 'pieces', corps: { a: 1 }, cle })).toEqual({ sorte: 'fait', reponse: { message: 'ok' } });
    await p.ecrire({ chemin: 'pieces', corps: { a: 1 }, cle });
    const [a, b, c] = ecritures();
    expect(a).toMatchObject({ methode: 'POST', chemin: 'pieces', revision: '7' });
    expect(b.cle).toBe(a.cle);
    expect(c.cle).not.toBe(a.cle);
    expect(revisionDe({})).toBeNull();
  });

  it('un_conflit_donne_le_courant_relit_puis_dit_le_texte_de_la_famille', async () => {
    const p = protocole();
    const suite: string[] = [];
    pont.echouer('app_ecrire', erreurDorsale('commande_conflit'));
    const issue = await p.ecrire({
      chemin: 'griefs/1/geste',
      corps: {},
      revision: 'r1',
      conflit: {
        courant: (c) => suite.push(`courant ${String(c.titre)}`),
        relire: async () => void suite.push(`relu après « ${montres.join()} »`),
      },
    });
    expect(issue).toEqual({ sorte: 'conflit' });
    expect(suite).toEqual(['courant Grief 12', `relu après « ${CONFLIT} »`]);
    // Without the rule, a conflict is a refusal like another.
    expect(await p.ecrire({ chemin: 'x', corps: {} })).toMatchObject({ sorte: 'echec', texte: 'Le grief a changé' });
  });

  it('hors_ligne_un_geste_attend_le_reseau_et_une_piece_attend_dans_les_envois', async () => {
    const p = protocole();
    const cle = new CleEnvoi();
    pont.echouer('app_ecrire', erreurDorsale('commande_hors_ligne'));
    pont.repondre('envoi_garder', 'e1');
    expect(await p.ecrire({ chemin: 'griefs/1/geste', corps: {} })).toMatchObject({
      sorte: 'echec',
      texte: 'Hors ligne : ce geste sera possible au retour du réseau.',
    });
    const attente = { libelle: 'Note au grief 7 : Appel', texte: 'Note en attente.' };
    expect(await p.ecrire({ chemin: 'pieces', corps: { n: 1 }, cle, attente })).toEqual({ sorte: 'attente' });
    const [garde] = pont.appelsDe('envoi_garder').map((a) => a.args);
    expect(garde).toEqual({ chemin: 'pieces', corps: { n: 1 }, libelle: attente.libelle, cle: ecritures()[1].cle });
    expect(montres.at(-1)).toBe('Note en attente.');
    // Kept, the content's next send has a new key.
    await p.ecrire({ chemin: 'pieces', corps: { n: 1 }, cle, attente });
    expect(ecritures()[2].cle).not.toBe(garde.cle);

    pont.echouer('envoi_garder', erreurDorsale('commande_locale'));
    expect(await p.ecrire({ chemin: 'pieces', corps: { n: 1 }, cle, attente })).toMatchObject({ sorte: 'echec', texte: 'cache introuvable' });
  });

  it('une_seule_etape_a_la_fois', async () => {
    const p = protocole();
    let liberer = () => {};
    const premiere = p.seul(() => new Promise<string>((r) => (liberer = () => r('premiere'))));
    expect(p.occupe).toBe(true);
    expect(await p.seul(async () => 'seconde')).toBeNull();
    liberer();
    expect(await premiere).toBe('premiere');
    expect(p.occupe).toBe(false);
  });

  it('les_envois_en_attente_d_un_chemin_et_les_relectures_des_evenements', async () => {
    const p = protocole();
    pont.repondre('envois_liste', [{ id: 'e1', chemin: 'griefs' }, { id: 'e2', chemin: 'pieces' }]);
    expect((await p.enAttente('griefs')).map((e) => e.id)).toEqual(['e1']);
    pont.echouer('envois_liste', erreurDorsale('commande_locale'));
    expect(await p.enAttente('griefs')).toEqual([]);

    const vus: string[] = [];
    const arreter = ecouterRelectures(['griefs'], () => vus.push('synchro'), () => vus.push('envois'));
    await laisserFiler();
    pont.emettre('synchro-app', { types: ['seances'] });
    pont.emettre('synchro-app', { types: ['griefs'] });
    pont.emettre('envois', null);
    arreter();
    await laisserFiler();
    pont.emettre('envois', null);
    pont.emettre('synchro-app', { types: ['griefs'] });
    expect(vus).toEqual(['synchro', 'envois']);
  });
});
