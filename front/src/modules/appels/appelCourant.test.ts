import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { compteConnecte, messageTalk, pont, salleTalk, talkConnecte } from '../../essais/pontFactice';
import { FausseSocket, installerMedias, type FauxAppareils } from '../../essais/faussesMedias';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appelCourant, appeler, texteDuree, libelleClavardage, TEXTE_INDISPONIBLE, TEXTE_PERDUE } = await import(
  './appelCourant.svelte'
);
const { veilleAlertes } = await import('../../noyau/alertes.svelte');
const { appli } = await import('../../noyau/appli.svelte');
const { TEXTES_SIGNALISATION } = await import('./signalisation');
const { magasinTalk } = await import('../messages/magasinTalk.svelte');

const REGLAGES = {
  server: 'https://signal.exemple.ca/',
  helloAuthParams: { '2.0': { userid: 'camille', ticket: 'billet-secret' } },
  stunservers: [{ urls: 'stun:stun.exemple.ca' }],
  turnservers: [{ urls: 'turn:turn.exemple.ca', username: 'u', credential: 'mot-secret' }],
};
const PREPARATION = { serveur: 'https://nuage.exemple.ca', session: 'session-salle', reglages: REGLAGES };

let appareils: FauxAppareils;
const noms = () => pont.appels.map((a) => a.nom);
const socket = () => FausseSocket.toutes.at(-1)!;
/** Lets every pending answer and microtask run (fake timers included). */
const filer = async () => {
  for (let i = 0; i < 30; i++) await Promise.resolve();
};

beforeEach(() => {
  vi.useFakeTimers({ now: new Date('2026-03-02T10:00:00Z') });
  pont.reinitialiser();
  for (const [nom, valeur] of [
    ['appel_preparer', PREPARATION],
    ['appel_rejoindre', null],
    ['appel_raccrocher', null],
    ['appel_drapeaux', null],
    ['talk_suivre', null],
    ['talk_salle', salleTalk('t1')],
    ['talk_appel', null],
  ] as const)
    pont.repondre(nom, valeur);
  appareils = installerMedias();
  appli.compte = compteConnecte() as any;
});

afterEach(() => {
  appelCourant.couper();
  magasinTalk.oublier();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function enAppel(token = 't1', unAUn = false) {
  void appelCourant.demarrer(token, 'Bob', true, unAUn);
  await filer();
  expect(appelCourant.etat).toBe('appel');
}

describe('starting', () => {
  it('prepares, captures, says hello with the settings, joins the room and the call, then publishes', async () => {
    await enAppel();
    expect(socket().adresse).toBe('wss://signal.exemple.ca/spreed');
    expect(socket().envoyees.slice(0, 2)).toEqual([
      {
        type: 'hello',
        id: '1',
        hello: {
          version: '2.0',
          auth: {
            url: 'https://nuage.exemple.ca/ocs/v2.php/apps/spreed/api/v3/signaling/backend',
            params: REGLAGES.helloAuthParams['2.0'],
          },
        },
      },
      { type: 'room', id: '2', room: { roomid: 't1', sessionid: 'session-salle' } },
    ]);
    expect(pont.appels.filter((a) => a.nom.startsWith('appel_'))).toEqual([
      { nom: 'appel_preparer', args: { token: 't1' } },
      { nom: 'appel_rejoindre', args: { audio: true, video: true } },
    ]);
    expect(noms()).toContain('talk_suivre');
    expect(socket().relayes()[0]).toMatchObject({ type: 'offer', to: 'moi' });
    expect(appelCourant.debut).toBe(Date.now());
  });

  it('a start for the room already in call does nothing; another room hangs up the first before preparing', async () => {
    await enAppel('t1');
    void appelCourant.demarrer('t1', 'Bob', true);
    await filer();
    expect(noms().filter((n) => n === 'appel_preparer')).toHaveLength(1);
    const premieres = [...appareils.pistes];
    pont.appels = [];
    void appelCourant.demarrer('t2', 'Groupe', true);
    await filer();
    expect(noms().filter((n) => n.startsWith('appel_'))).toEqual(['appel_raccrocher', 'appel_preparer', 'appel_rejoindre']);
    expect(premieres.every((p) => p.readyState === 'ended')).toBe(true);
    expect(FausseSocket.toutes[0].envoyees.at(-1)).toEqual({ type: 'bye', bye: {} });
    expect(appelCourant.token).toBe('t2');
  });

  it('hanging up during "connexion" cancels: no socket kept, every track ended, "appel_raccrocher" sent after the late answer', async () => {
    const liberer = pont.suspendre('appel_preparer', PREPARATION);
    void appelCourant.demarrer('t1', 'Bob', true);
    await filer();
    appelCourant.raccrocher();
    expect(appelCourant.etat).toBe('inactif');
    liberer();
    await filer();
    expect(FausseSocket.toutes).toEqual([]);
    expect(noms().filter((n) => n === 'appel_raccrocher').length).toBe(2);
    expect(noms()).not.toContain('appel_rejoindre');

    // Hung up while the signalling server has not answered "hello": the socket is closed.
    FausseSocket.auto = false;
    void appelCourant.demarrer('t1', 'Bob', true);
    await filer();
    socket().ouvrirCote();
    await filer();
    appelCourant.raccrocher();
    await filer();
    expect(socket().readyState).toBe(3);
    expect(socket().envoyees.at(-1)).toEqual({ type: 'bye', bye: {} });
    expect(appelCourant.etat).toBe('inactif');
    expect(appareils.toutesArretees()).toBe(true);
  });
});

describe('the clock and the end', () => {
  it('a one-to-one call rings until the other joins, then clocks; when the other leaves it hangs up with a follow-up', async () => {
    await enAppel('t1', true);
    expect(appelCourant.sonne).toBe(true);
    expect(appelCourant.debut).toBeNull();
    vi.advanceTimersByTime(10_000);
    socket().recevoir({ type: 'event', event: { target: 'participants', type: 'update', update: { users: [{ sessionId: 'bob', inCall: 7 }] } } });
    expect(appelCourant.sonne).toBe(false);
    const debut = appelCourant.debut!;
    expect(debut).toBe(Date.now());
    vi.advanceTimersByTime(65_000);
    expect(texteDuree(debut, Date.now())).toBe('1:05');
    socket().recevoir({ type: 'event', event: { target: 'room', type: 'leave', leave: ['bob'] } });
    expect(appelCourant.etat).toBe('inactif');
    expect(appelCourant.fini).toEqual({ token: 't1', aDeux: true });
    expect(noms().at(-1)).toBe('appel_raccrocher');
    expect(appareils.toutesArretees()).toBe(true);
  });

  it('a group call clocks from its start, even alone, and stays when nobody is left', async () => {
    await enAppel('t1', false);
    expect(appelCourant.sonne).toBe(false);
    expect(appelCourant.debut).toBe(Date.now());
    socket().recevoir({ type: 'event', event: { target: 'participants', type: 'update', update: { users: [{ sessionId: 'b', inCall: 1 }] } } });
    socket().recevoir({ type: 'event', event: { target: 'room', type: 'leave', leave: ['b'] } });
    expect(appelCourant.etat).toBe('appel');
  });

  it.each([
    [0, '0:00'],
    [59_999, '0:59'],
    [3_600_000 + 62_000, '1:01:02'],
    [-5000, '0:00'],
  ])('duration after %i ms reads %s', (ms, texte) => {
    expect(texteDuree(1000, 1000 + ms)).toBe(texte);
    expect(texteDuree(null, 0)).toBe('');
  });
});

describe('failures', () => {
  const sansServeur = { ...PREPARATION, reglages: { ...REGLAGES, server: '' } };
  it.each([
    ['preparation refused', () => pont.echouer('appel_preparer', { genre: 'refuse', message: 'Accès refusé à la salle.' }), 'Accès refusé à la salle.'],
    ['no signalling address', () => pont.repondre('appel_preparer', sansServeur), TEXTE_INDISPONIBLE],
    ['signalling server silent', () => (FausseSocket.auto = false), TEXTES_SIGNALISATION.muet],
    ['join refused', () => pont.echouer('appel_rejoindre', { genre: 'autre', message: 'Appel impossible.' }), 'Appel impossible.'],
  ])('%s: the error screen with its text, everything released, the hang-up sent', async (_cas, preparer, texte) => {
    preparer();
    void appelCourant.demarrer('t1', 'Bob', true);
    await filer();
    vi.advanceTimersByTime(15_000);
    await filer();
    expect(appelCourant.etat).toBe('erreur');
    expect(appelCourant.erreur).toBe(texte);
    expect(noms().at(-1)).toBe('appel_raccrocher');
    expect(appareils.toutesArretees()).toBe(true);
    // Until dismissed, a start for the same room does nothing; dismissing sends nothing more.
    const avant = pont.appels.length;
    void appelCourant.demarrer('t1', 'Bob', true);
    appelCourant.fermer();
    await filer();
    expect(pont.appels.length).toBe(avant);
    expect(appelCourant).toMatchObject({ etat: 'inactif', erreur: null, token: null });
  });

  it('a goodbye from the server during "connexion" fails the call once it would be established', async () => {
    FausseSocket.auto = false;
    void appelCourant.demarrer('t1', 'Bob', true);
    await filer();
    const s = socket();
    s.ouvrirCote();
    await filer();
    s.recevoir({ type: 'bye', bye: { reason: 'room_deleted' } });
    s.recevoir({ id: '1', type: 'hello', hello: { sessionid: 'moi' } });
    await filer();
    s.recevoir({ id: '2', type: 'room' });
    await filer();
    expect(appelCourant.etat).toBe('erreur');
    expect(appelCourant.erreur).toBe(TEXTE_PERDUE);
  });

  it('a close during an established call fails it; the credentials never reach the console', async () => {
    const journal = vi.spyOn(console, 'warn');
    const erreurs = vi.spyOn(console, 'error');
    await enAppel();
    socket().recevoir('pas du json');
    socket().recevoir({ type: 'inconnu' });
    expect(appelCourant.etat).toBe('appel');
    socket().fermerCote();
    expect(appelCourant.etat).toBe('erreur');
    expect(appelCourant.erreur).toBe(TEXTE_PERDUE);
    const ecrit = JSON.stringify([...journal.mock.calls, ...erreurs.mock.calls]);
    for (const secret of ['billet-secret', 'mot-secret', 'session-salle']) expect(ecrit).not.toContain(secret);
    journal.mockRestore();
    erreurs.mockRestore();
  });
});

describe('the call chat counter', () => {
  it('counts others’ new messages from 5 s before the clock, each once, not while the panel is open', async () => {
    magasinTalk.vue = talkConnecte() as any;
    await enAppel();
    const s = Date.now() / 1000;
    const m = (id: number, avant: number, champs = {}) => messageTalk(id, { timestamp: s - avant, actorId: 'bob', ...champs });
    appelCourant.messagesRecus('t1', [m(1, 4), m(2, 6), m(3, 0, { actorId: 'camille' }), m(4, 0, { systemMessage: 'call_started' })] as any);
    appelCourant.messagesRecus('t1', [m(1, 4)] as any);
    appelCourant.messagesRecus('t2', [m(9, 0)] as any);
    expect(appelCourant.nonLus).toBe(1);
    appelCourant.ouvrirClavardage(true);
    expect(appelCourant.nonLus).toBe(0);
    appelCourant.messagesRecus('t1', [m(5, 0)] as any);
    expect(appelCourant.nonLus).toBe(0);
  });

  it('a new room closes the panel and resets the count; the room comes from the chat store, else from "talk_salle", kept only for its call', async () => {
    magasinTalk.vue = talkConnecte() as any;
    magasinTalk.toutes = [salleTalk('t1', { displayName: 'Comité' })] as any;
    await enAppel('t1');
    expect(appelCourant.salle).toMatchObject({ token: 't1', displayName: 'Comité' });
    expect(noms()).not.toContain('talk_salle');
    appelCourant.ouvrirClavardage(true);
    const servirT2 = pont.suspendre('talk_salle', salleTalk('t2'));
    void appelCourant.demarrer('t2', 'Autre', true);
    await filer();
    expect(appelCourant).toMatchObject({ etat: 'appel', token: 't2', salle: null, clavardageOuvert: false });
    servirT2();
    await filer();
    expect(appelCourant.salle!.token).toBe('t2');
    appelCourant.messagesRecus('t2', [messageTalk(1, { timestamp: Date.now() / 1000, actorId: 'bob' })] as any);
    expect(appelCourant.nonLus).toBe(1);
    // A third room's answer arriving after its call was cut is not kept.
    const servirT3 = pont.suspendre('talk_salle', salleTalk('t3'));
    void appelCourant.demarrer('t3', 'Encore', true);
    await filer();
    expect(appelCourant.nonLus).toBe(0);
    appelCourant.couper();
    servirT3();
    await filer();
    expect(appelCourant.salle).toBeNull();
    expect(pont.appelsDe('talk_salle').map((a) => a.args)).toEqual([{ token: 't2' }, { token: 't3' }]);
  });

  it.each([
    [0, 'Clavardage'],
    [1, 'Clavardage, 1 nouveau message'],
    [3, 'Clavardage, 3 nouveaux messages'],
  ])('%i unread reads "%s"', (n, texte) => expect(libelleClavardage(n)).toBe(texte));
});

describe('the entry points: the call button, an answer, leaving the page', () => {
  it('the call button and the answer open the web office; no call state', async () => {
    vi.stubGlobal('RTCPeerConnection', undefined);
    await appeler('t1', 'Bob', true, true);
    veilleAlertes.entrant = { id: 5, token: 't2', titre: 'Bob', de: 'Bob', groupe: false };
    veilleAlertes.repondre();
    await filer();
    expect(pont.appels.filter((a) => a.nom.startsWith('appel_') || a.nom === 'talk_appel')).toEqual([
      { nom: 'talk_appel', args: { token: 't1' } },
      { nom: 'talk_appel', args: { token: 't2' } },
    ]);
    expect(appelCourant.etat).toBe('inactif');
  });

  it('leaving the page ends the call and its tracks', async () => {
    await enAppel();
    window.dispatchEvent(new Event('pagehide'));
    expect(appelCourant.etat).toBe('inactif');
    expect(appareils.toutesArretees()).toBe(true);
    expect(noms().at(-1)).toBe('appel_raccrocher');
  });

  it('with them, answering an incoming call starts it in the page with video', async () => {
    veilleAlertes.entrant = { id: 5, token: 't2', titre: 'Bob', de: 'Bob', groupe: false };
    veilleAlertes.repondre();
    await filer();
    expect(appelCourant).toMatchObject({ etat: 'appel', token: 't2', aDeux: true });
    expect(pont.appels.find((a) => a.nom === 'appel_rejoindre')!.args).toEqual({ audio: true, video: true });
  });
});
