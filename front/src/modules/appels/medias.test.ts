import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pont, compteConnecte } from '../../essais/pontFactice';
import { FausseConnexion, FaussePiste, installerMedias, type FauxAppareils } from '../../essais/faussesMedias';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { MediasAppel, REACTIONS, serveursIce } = await import('./medias.svelte');
const { appli } = await import('../../noyau/appli.svelte');

// The media half alone, on a signalling client that records what it relays.
let appareils: FauxAppareils;
let envois: Record<string, any>[];
let m: InstanceType<typeof MediasAppel>;

async function enAppel(video = true) {
  m = new MediasAppel();
  m.sig = { session: 'moi', envoyer: (a: unknown, d: Record<string, any>) => envois.push({ a, ...d }) } as any;
  m.etat = 'appel';
  await m.obtenirMedias(video);
}
const types = () => envois.map((e) => e.type);
const offre = (sid = 's1', roomType = 'video') => ({ type: 'offer', roomType, sid, payload: { type: 'offer', sdp: 'sdp-b' } });

beforeEach(() => {
  pont.reinitialiser();
  pont.repondre('appel_drapeaux', null);
  appareils = installerMedias();
  envois = [];
  appli.compte = compteConnecte() as any;
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('participants and tiles', () => {
  it.each([
    [1, 0, { audio: false, video: false }],
    [3, 1, { audio: true, video: false }],
    [7, 1, { audio: true, video: true }],
  ])('inCall %i gives one tile and %i "requestoffer"', async (inCall, demandes, drapeaux) => {
    await enAppel();
    m.participants([{ sessionId: 'b', displayName: 'Bob', inCall }]);
    expect(m.vignettes).toMatchObject([{ session: 'b', nom: 'Bob', ...drapeaux }]);
    expect(envois.filter((e) => e.type === 'requestoffer')).toHaveLength(demandes);
    // The newcomer learns the own name.
    expect(envois[0]).toMatchObject({ type: 'nickChanged', to: 'b', payload: { name: 'Camille Roy' } });
  });

  it('drops records without a session, internal ones and the own session; a participant out of the call leaves', async () => {
    await enAppel();
    m.participants([{ inCall: 7 }, { sessionId: 'i', internal: true, inCall: 7 }, { sessionId: 'moi', inCall: 7 }, 'x' as any]);
    expect(m.vignettes).toEqual([]);
    m.participants([{ sessionId: 'b', userId: 'bob', inCall: 3 }]);
    expect(m.vignettes[0].nom).toBe('bob');
    m.participants([{ sessionId: 'b', inCall: 0 }]);
    expect(m.vignettes).toEqual([]);
  });

  it('a "mute" of "video" clears bit 4 only, an "unmute" sets it again', async () => {
    await enAppel();
    m.participants([{ sessionId: 'b', inCall: 7 }]);
    await m.message('b', { type: 'mute', roomType: 'video', payload: { name: 'video' } });
    expect(m.vignettes[0]).toMatchObject({ audio: true, video: false });
    expect(m.dansLAppel.get('b')!.inCall).toBe(3);
    await m.message('b', { type: 'unmute', payload: { name: 'video' } });
    expect(m.vignettes[0]).toMatchObject({ audio: true, video: true });
  });
});

describe('subscriptions', () => {
  it('answers an offer; a second offer for the same key closes and replaces the first', async () => {
    await enAppel();
    m.participants([{ sessionId: 'b', inCall: 7 }]);
    await m.message('b', offre('s1'));
    const premiere = FausseConnexion.toutes.at(-1)!;
    await m.message('b', offre('s2'));
    const seconde = FausseConnexion.toutes.at(-1)!;
    expect(premiere.fermee).toBe(true);
    expect(seconde).not.toBe(premiere);
    expect(seconde.distante).toEqual({ type: 'offer', sdp: 'sdp-b' });
    expect(envois.filter((e) => e.type === 'answer').map((e) => [e.a, e.sid, e.payload.type])).toEqual([
      [{ type: 'session', sessionid: 'b' }, 's1', 'answer'],
      [{ type: 'session', sessionid: 'b' }, 's2', 'answer'],
    ]);
    // A track of the first connection, late, changes nothing.
    premiere.piste(new FaussePiste('video'));
    expect(m.vignettes[0].flux).toBeNull();
    seconde.piste(new FaussePiste('video'));
    expect(m.vignettes[0].flux!.getVideoTracks()).toHaveLength(1);
  });

  it('takes no offer nor candidate from a session the server never listed', async () => {
    await enAppel();
    const avant = FausseConnexion.toutes.length;
    await m.message('inconnu', offre());
    await m.message('inconnu', offre('s', 'screen'));
    expect(FausseConnexion.toutes.length).toBe(avant);
    expect(envois).toEqual([]);
  });

  it('shows a screen tile only for a screen stream holding a video track', async () => {
    await enAppel();
    m.participants([{ sessionId: 'b', inCall: 7 }]);
    await m.message('b', offre('e1', 'screen'));
    const ecran = FausseConnexion.toutes.at(-1)!;
    ecran.piste(new FaussePiste('audio'));
    expect(m.vignettes[0].ecran).toBeNull();
    ecran.piste(new FaussePiste('video'));
    expect(m.vignettes[0].ecran).not.toBeNull();
    await m.message('b', { type: 'unshareScreen', roomType: 'screen' });
    expect(ecran.fermee).toBe(true);
    expect(m.vignettes[0].ecran).toBeNull();
  });

  it('drops a relayed message it cannot apply and goes on', async () => {
    await enAppel();
    m.participants([{ sessionId: 'b', inCall: 7 }]);
    await m.message('b', offre());
    FausseConnexion.toutes.at(-1)!.addIceCandidate = async () => {
      throw new Error('candidat refusé');
    };
    const avertir = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(m.message('b', { type: 'candidate', payload: { candidate: { candidate: 'c' } } })).resolves.toBeUndefined();
    expect(avertir).toHaveBeenCalledWith('appel :', 'candidat refusé');
    avertir.mockRestore();
  });
});

describe('publishing', () => {
  it('offers the local tracks to the own session, receiving nothing, its candidates to the own session', async () => {
    await enAppel();
    m.ice = serveursIce({ stunservers: [{ urls: 'stun:a' }], turnservers: [{ urls: 'turn:b', username: 'u', credential: 'c' }] });
    await m.publier();
    const pc = FausseConnexion.toutes.at(-1)!;
    expect(pc.config).toEqual({ iceServers: [{ urls: 'stun:a' }, { urls: 'turn:b', username: 'u', credential: 'c' }] });
    expect(pc.pistes.map((p) => p.kind)).toEqual(['audio', 'video']);
    expect(pc.options).toEqual({ offerToReceiveAudio: false, offerToReceiveVideo: false });
    pc.candidat('cand');
    const soi = { type: 'session', sessionid: 'moi' };
    expect(envois).toMatchObject([
      { a: soi, type: 'offer', roomType: 'video', to: 'moi', sid: m.publication!.sid, payload: { type: 'offer', nick: 'Camille Roy' } },
      { a: soi, type: 'candidate', roomType: 'video', sid: m.publication!.sid, payload: { candidate: { candidate: 'cand', sdpMid: '0', sdpMLineIndex: 0 } } },
    ]);
    await m.message('moi', { type: 'answer', payload: { type: 'answer', sdp: 'r' } });
    expect(pc.distante).toEqual({ type: 'answer', sdp: 'r' });
    expect(serveursIce({})).toEqual([]);
  });
});

describe('capture', () => {
  it.each([
    ['video refused', { refusVideo: true }, true, { sansCamera: true, sansMicro: false, micro: true, camera: false }],
    ['no microphone', { sansMicro: true }, true, { sansCamera: true, sansMicro: true, micro: false, camera: false }],
    ['audio only asked', { refusVideo: true }, false, { sansCamera: false, sansMicro: false, micro: true, camera: false }],
    ['both given', {}, true, { sansCamera: false, sansMicro: false, micro: true, camera: true, cameras: 1 }],
  ])('%s', async (_cas, reglage, video, attendu) => {
    Object.assign(appareils, reglage);
    await enAppel(video);
    expect(m).toMatchObject(attendu);
  });

  it('stops a stream obtained for a call no longer current', async () => {
    m = new MediasAppel();
    await m.obtenirMedias(true, () => false);
    expect(m.local).toBeNull();
    expect(appareils.pistes.length).toBeGreaterThan(0);
    expect(appareils.toutesArretees()).toBe(true);
  });
});

describe('gestures', () => {
  it('two own reactions 1.5 s apart send the first only; a peer reaction outside the eight shows nothing', async () => {
    vi.useFakeTimers();
    await enAppel();
    m.participants([{ sessionId: 'b', displayName: 'Bob', inCall: 1 }]);
    envois = [];
    m.reagir('👍');
    vi.advanceTimersByTime(1500);
    m.reagir('🎉');
    expect(envois).toMatchObject([{ type: 'reaction', to: 'b', payload: { reaction: '👍' } }]);
    vi.advanceTimersByTime(600);
    m.reagir('🎉');
    expect(envois).toHaveLength(2);
    await m.message('b', { type: 'reaction', payload: { reaction: '<img src=x>' } });
    expect(m.bulles.map((b) => [b.emoji, b.nom])).toEqual([
      ['👍', 'Vous'],
      ['🎉', 'Vous'],
    ]);
  });

  it('keeps the last eight bubbles, each leaving after 4 s', async () => {
    vi.useFakeTimers();
    await enAppel();
    m.participants([{ sessionId: 'b', displayName: 'Bob', inCall: 1 }]);
    for (const e of REACTIONS) await m.message('b', { type: 'reaction', payload: { reaction: e } });
    await m.message('b', { type: 'raiseHand', payload: { state: true } });
    expect(m.bulles.map((b) => b.emoji)).toEqual([...REACTIONS.slice(1), '✋']);
    expect(m.vignettes[0].main).toBe(true);
    vi.advanceTimersByTime(3999);
    expect(m.bulles).toHaveLength(8);
    vi.advanceTimersByTime(1);
    expect(m.bulles).toEqual([]);
  });

  it('announces the microphone and the hand', async () => {
    await enAppel();
    m.participants([{ sessionId: 'b', inCall: 1 }]);
    envois = [];
    m.basculerMicro();
    m.leverMain();
    expect(m.local!.getAudioTracks()[0].enabled).toBe(false);
    expect(envois).toMatchObject([
      { a: { type: 'room' }, type: 'mute', payload: { name: 'audio' } },
      { a: { type: 'session', sessionid: 'b' }, type: 'raiseHand', payload: { state: true } },
    ]);
    await vi.waitFor(() => expect(pont.appels.at(-1)).toEqual({ nom: 'appel_drapeaux', args: { audio: false, video: true } }));
  });

  it('switching camera: nothing with one device; with two reporting no facing mode, the other device', async () => {
    await enAppel();
    const avant = m.local!.getVideoTracks()[0];
    await m.changerCote();
    expect(m.local!.getVideoTracks()[0]).toBe(avant);
    appareils.cameras = [{ id: 'cam1' }, { id: 'cam2' }];
    m.cameras = 2;
    await m.publier();
    await m.changerCote();
    const nouvelle = m.local!.getVideoTracks()[0] as unknown as FaussePiste;
    expect(nouvelle.appareil).toBe('cam2');
    expect((avant as unknown as FaussePiste).readyState).toBe('ended');
    expect(m.publication!.pc.getSenders().map((s) => s.track)).toContain(nouvelle);
    expect(m.cote).toBe('user');
    // A switch still opening when the call ends leaves no camera on.
    const enCours = m.changerCote();
    m.nettoyer();
    await enCours;
    expect(appareils.toutesArretees()).toBe(true);
  });

  it('shares the screen to the own session, then sends "sendoffer" to each participant on its answer', async () => {
    await enAppel();
    m.participants([{ sessionId: 'b', inCall: 1 }]);
    envois = [];
    await m.basculerPartage();
    expect(envois).toMatchObject([{ type: 'offer', roomType: 'screen', payload: { nick: '' } }]);
    await m.message('moi', { type: 'answer', roomType: 'screen', payload: { sdp: 'r' } });
    expect(types()).toEqual(['offer', 'sendoffer']);
    await m.basculerPartage();
    expect(types()).toEqual(['offer', 'sendoffer', 'unshareScreen']);
    expect(m.partage).toBeNull();
  });
});

it('releases every track and connection', async () => {
  await enAppel();
  m.participants([{ sessionId: 'b', inCall: 7 }]);
  await m.publier();
  await m.message('b', offre());
  await m.basculerPartage();
  m.leverMain();
  m.nettoyer();
  expect(appareils.toutesArretees()).toBe(true);
  expect(FausseConnexion.toutes.every((c) => c.fermee)).toBe(true);
  expect(m).toMatchObject({ local: null, partage: null, mainLevee: false, vignettes: [], bulles: [] });
});
