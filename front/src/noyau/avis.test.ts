import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { compteConnecte, laisserFiler, lecture, pont } from '../essais/pontFactice';

vi.mock('../lib/pont', async () => (await import('../essais/pontFactice')).modulePont);

const { Avis, grouper } = await import('./avis.svelte');
const { VeilleAlertes } = await import('./alertes.svelte');
const { appli } = await import('./appli.svelte');
const { navigation } = await import('./navigation.svelte');

const T = '0b1e6f4e-4a4e-4c55-9b3c-5a0e8d1f2a3b';
const G = '9d2c1a44-7b5e-4f60-8a1b-2c3d4e5f6a7b';

const avisDe = (id: string, champs: Record<string, unknown> = {}) => ({
  id,
  genre: 'tache_confiee',
  titre: `titre ${id}`,
  corps: '',
  cree_le: '2026-03-01T10:00:00Z',
  lue_le: '',
  groupe: 'a_repondre',
  ...champs,
});

// Two entries about one task (the newer is kept), one late grievance, one for information, one read.
const LISTE = [
  avisDe('a', { cible: { sorte: 'tache', id: T } }),
  avisDe('b', { cible: { sorte: 'tache', id: T }, cree_le: '2026-03-02T10:00:00Z' }),
  avisDe('c', { genre: 'evenement_convocation', groupe: 'en_retard', cible: { sorte: 'grief', id: G } }),
  avisDe('d', { genre: 'rappel', groupe: 'autre' }),
  avisDe('e', { genre: 'rappel', groupe: 'a_repondre', lue_le: '2026-03-01T11:00:00Z' }),
  { titre: 'sans id' },
];

const reponse = (champs: Record<string, unknown> = {}) => lecture({ notifications: LISTE, non_lues: 4, a_traiter: 9, ...champs });

let hub: InstanceType<typeof Avis>;

beforeEach(() => {
  pont.reinitialiser();
  localStorage.clear();
  appli.compte = compteConnecte() as any;
  hub = new Avis();
});
afterEach(() => vi.useRealTimers());

describe('le centre des avis', () => {
  it('dédoublonne, groupe et compte', async () => {
    pont.repondre('app_lire', reponse());
    await hub.charger();
    expect(pont.appelsDe('app_lire')[0].args).toEqual({ chemin: 'notifications', garder: true });
    expect(hub.liste).toHaveLength(5);
    expect(grouper(hub.liste).map((g) => [g.titre, g.liste.map((n) => n.id)])).toEqual([
      ['À répondre', ['b', 'e']],
      ['En retard', ['c']],
      ['Pour information', ['d']],
    ]);
    // unread, de-duplicated, outside information: b and c; smaller than a_traiter
    expect(hub.pastille).toBe(2);
    expect(hub.memes(hub.liste[1])).toEqual(['a', 'b']);
    pont.repondre('app_lire', reponse({ a_traiter: undefined, non_lues: undefined }));
    await hub.charger();
    expect([hub.aTraiter, hub.nonLues, hub.pastille]).toEqual([null, 0, 0]);
  });

  it('une lecture à la fois ; la copie ne remplit qu’un centre vide ; AUTH_SCOPE l’éteint', async () => {
    const liberer = pont.suspendre('app_lire', reponse());
    pont.repondre('app_relire', lecture({ notifications: [avisDe('vieux')], non_lues: 1 }));
    const [p1, p2] = [hub.charger(), hub.charger()];
    await laisserFiler();
    expect(hub.liste.map((n) => n.id)).toEqual(['vieux']);
    liberer();
    await Promise.all([p1, p2]);
    expect(pont.appelsDe('app_lire')).toHaveLength(1);
    expect(hub.liste).toHaveLength(5);
    await hub.charger();
    expect(hub.liste).toHaveLength(5);
    pont.echouer('app_lire', { genre: 'serveur', code: 'AUTH_SCOPE', message: 'Accès refusé. (AUTH_SCOPE, 403)' });
    await hub.charger();
    expect([hub.indisponible, hub.erreur]).toEqual([true, 'Accès refusé.']);
    await hub.charger();
    expect(pont.appelsDe('app_lire')).toHaveLength(3);
    appli.compte = compteConnecte() as any;
    hub.changementDeCompte();
    expect([hub.liste, hub.indisponible, hub.aTraiter]).toEqual([[], false, null]);
  });

  it('les écouteurs reçoivent la liste fraîche, pas une copie hors ligne', async () => {
    const recu: number[] = [];
    hub.ecouter((l) => recu.push(l.length));
    pont.repondre('app_lire', reponse({}));
    await hub.charger();
    pont.repondre('app_lire', { ...reponse(), hors_ligne: true });
    await hub.charger();
    expect(recu).toEqual([5]);
  });

  it('marquer les doublons une fois par double clic ; suivie d’une tâche la dit vue ; tout marquer', async () => {
    pont.repondre('app_lire', reponse());
    await hub.charger();
    pont.repondre('app_ecrire', null);
    const b = hub.liste[1];
    await Promise.all([hub.suivie(b), hub.suivie(b)]);
    expect(pont.appelsDe('app_ecrire').map((a) => [a.args.chemin, a.args.corps])).toEqual([
      ['notifications', { ids: ['a', 'b'] }],
      [`taches/${T}`, { vue: true }],
    ]);
    expect([hub.nonLues, hub.aTraiter]).toEqual([2, 7]);
    await hub.marquer(['a', 'e']);
    expect(pont.appelsDe('app_ecrire')).toHaveLength(2);
    await Promise.all([hub.toutMarquer(), hub.toutMarquer()]);
    expect(pont.appelsDe('app_ecrire').slice(2).map((a) => a.args.corps)).toEqual([{ toutes: true }]);
    expect([hub.nonLues, hub.aTraiter, hub.liste.every((n) => n.lue_le)]).toEqual([0, 0, true]);
    pont.echouer('app_ecrire', { genre: 'hors_ligne', message: 'x' });
    await expect(hub.toutMarquer()).rejects.toMatchObject({ genre: 'hors_ligne' });
  });

  it('une lecture partie avant « tout marquer » ne remet pas la pastille : le centre est relu après', async () => {
    pont.repondre('app_lire', reponse());
    await hub.charger();
    const liberer = pont.suspendre('app_lire', reponse());
    const lente = hub.charger();
    await laisserFiler();
    pont.repondre('app_ecrire', null);
    await hub.toutMarquer();
    expect(hub.pastille).toBe(0);
    const lues = LISTE.map((n) => ({ ...n, lue_le: '2026-03-03T10:00:00Z' }));
    pont.repondre('app_lire', reponse({ notifications: lues, non_lues: 0, a_traiter: 0 }));
    // The server answers the held read with the counts from before the mark.
    liberer();
    await lente;
    expect([hub.nonLues, hub.pastille]).toEqual([0, 0]);
    await laisserFiler();
    expect(pont.appelsDe('app_lire')).toHaveLength(3);
    expect([hub.nonLues, hub.pastille, hub.liste.every((n) => n.lue_le)]).toEqual([0, 0, true]);
  });

  it('relit toutes les 120 s quand la fenêtre est montrée, et au focus', async () => {
    vi.useFakeTimers();
    pont.repondre('app_lire', reponse());
    const arret = hub.demarrer();
    await laisserFiler();
    vi.advanceTimersByTime(120_000);
    await laisserFiler();
    window.dispatchEvent(new Event('focus'));
    await laisserFiler();
    arret();
    vi.advanceTimersByTime(240_000);
    expect(pont.appelsDe('app_lire')).toHaveLength(3);
  });
});

describe('annonce des nouveaux avis', () => {
  const notifs = () => pont.appelsDe('plugin:notification|notify').map((a) => [(a.args.options as any).title, (a.args.options as any).body, (a.args.options as any).extra.cible]);

  it('rien la première fois, puis chaque convocation ou tâche confiée non lue, une fois ; 300 ids au plus, les plus récents d’abord', async () => {
    const veille = new VeilleAlertes();
    const cle = 'quorvane.avis-hub:42';
    veille.avisHub([avisDe('x1')]);
    await laisserFiler();
    expect(notifs()).toEqual([]);
    expect(JSON.parse(localStorage.getItem(cle)!)).toEqual(['x1']);
    veille.avisHub([
      avisDe('x1'),
      avisDe('x2', { corps: 'Confiée par Ana Roy. Préparer le dossier' }),
      avisDe('x3', { corps: 'À faire' }),
      avisDe('x4', { genre: 'evenement_convocation', titre: '' , corps: '' }),
      avisDe('x5', { genre: 'evenement_convocation', lue_le: '2026-01-01' }),
      avisDe('x6', { genre: 'rappel' }),
    ]);
    await laisserFiler();
    expect(notifs()).toEqual([
      ['Tâche confiée', 'Confiée par Ana Roy', 'hub:x2'],
      ['Tâche confiée', 'Une tâche vous est confiée.', 'hub:x3'],
      ['Convocation', 'Vous êtes convoqué·e à une séance.', 'hub:x4'],
    ]);
    localStorage.setItem(cle, JSON.stringify(Array.from({ length: 400 }, (_, i) => `v${i}`)));
    veille.avisHub([avisDe('n1', { lue_le: '2026-01-01' })]);
    const garde = JSON.parse(localStorage.getItem(cle)!);
    expect([garde.length, garde[0], garde[1]]).toEqual([300, 'n1', 'v0']);
  });

  it('la cible hub: charge le centre, va à la fiche et marque l’avis suivi', async () => {
    const veille = new VeilleAlertes();
    pont.repondre('app_lire', reponse());
    pont.repondre('app_ecrire', null);
    navigation.aller('aujourdhui');
    await veille.ouvrir('hub:c');
    await laisserFiler();
    expect([navigation.vue, navigation.cible]).toEqual(['griefs', G]);
    expect(pont.appelsDe('app_ecrire').map((a) => a.args.corps)).toEqual([{ ids: ['c'] }]);
  });
});
