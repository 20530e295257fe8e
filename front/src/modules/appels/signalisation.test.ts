import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ClientSignalisation,
  DELAI_SIGNALISATION,
  TEXTES_SIGNALISATION,
  adresseSignalisation,
  estAnnulation,
} from './signalisation';
import { FausseSocket } from '../../essais/faussesMedias';

// The socket's server side is the test's: `ouvrirCote`, `recevoir` and `fermerCote`.
let sockets: FausseSocket[];
const fabrique = (a: string) => {
  const s = new FausseSocket(a);
  sockets.push(s);
  return s as unknown as WebSocket;
};

async function clientOuvert() {
  const promesse = ClientSignalisation.ouvrir('https://nuage.exemple', fabrique);
  sockets[0].ouvrirCote();
  const client = await promesse;
  const rappels = { arrivees: [] as unknown[], departs: [] as unknown[], participants: [] as unknown[], messages: [] as unknown[], fins: [] as string[] };
  client.onArrivee = (l) => rappels.arrivees.push(l);
  client.onDepart = (l) => rappels.departs.push(l);
  client.onParticipants = (l) => rappels.participants.push(l);
  client.onMessage = (s, d) => rappels.messages.push([s, d]);
  client.onFin = (r) => rappels.fins.push(r);
  return { client, socket: sockets[0], rappels };
}

beforeEach(() => {
  sockets = [];
  FausseSocket.auto = false;
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('client de signalisation', () => {
  it.each([
    ['https://nuage.exemple/', 'wss://nuage.exemple/spreed'],
    ['  https://nuage.exemple/signal/spreed/ ', 'wss://nuage.exemple/signal/spreed'],
    ['http://127.0.0.1:4100', 'ws://127.0.0.1:4100/spreed'],
    ['wss://deja.exemple//', 'wss://deja.exemple/spreed'],
  ])("l'adresse %j s'ouvre en %j", (serveur, attendue) => {
    expect(adresseSignalisation(serveur)).toBe(attendue);
  });

  it.each([
    ['le délai passe', (s: FausseSocket) => vi.advanceTimersByTime(DELAI_SIGNALISATION), TEXTES_SIGNALISATION.muet],
    ['la socket signale une erreur', (s: FausseSocket) => s.onerror?.(), TEXTES_SIGNALISATION.injoignable],
  ])("l'ouverture échoue quand %s", async (_nom, geste, texte) => {
    const promesse = ClientSignalisation.ouvrir('https://nuage.exemple', fabrique);
    const attendu = expect(promesse).rejects.toThrow(texte);
    geste(sockets[0]);
    await attendu;
  });

  it('les_requetes_portent_des_ids_suivis_et_la_session_est_gardee', async () => {
    const { client, socket } = await clientOuvert();
    const hello = client.hello('https://nuage.exemple/auth', { ticket: 't' });
    expect(socket.envoyees[0]).toEqual({ type: 'hello', hello: { version: '2.0', auth: { url: 'https://nuage.exemple/auth', params: { ticket: 't' } } }, id: '1' });
    socket.recevoir({ id: '1', type: 'hello', hello: { sessionid: 'S1' } });
    await hello;
    expect(client.session).toBe('S1');
    const salle = client.salle('jeton', 'sess-salle');
    expect(socket.envoyees[1]).toEqual({ type: 'room', room: { roomid: 'jeton', sessionid: 'sess-salle' }, id: '2' });
    socket.recevoir({ id: '2', type: 'room', room: {} });
    await salle;
  });

  it.each([
    ['un message', { message: 'Salle pleine', code: 'full' }, 'Salle pleine'],
    ['un code seul', { code: 'no_such_room' }, 'no_such_room'],
    ['rien', {}, TEXTES_SIGNALISATION.erreur],
  ])("une réponse d'erreur avec %s échoue sur son texte", async (_nom, erreur, texte) => {
    const { client, socket } = await clientOuvert();
    const salle = client.salle('j', 's');
    socket.recevoir({ id: '1', type: 'error', error: erreur });
    await expect(salle).rejects.toThrow(texte);
  });

  it('un_hello_sans_session_echoue', async () => {
    const { client, socket } = await clientOuvert();
    const hello = client.hello('a', {});
    socket.recevoir({ id: '1', type: 'hello', hello: {} });
    await expect(hello).rejects.toThrow(TEXTES_SIGNALISATION.sansSession);
  });

  it('une_requete_sans_reponse_echoue_apres_le_delai', async () => {
    const { client } = await clientOuvert();
    const salle = client.salle('j', 's');
    const attendu = expect(salle).rejects.toThrow(TEXTES_SIGNALISATION.muet);
    vi.advanceTimersByTime(DELAI_SIGNALISATION);
    await attendu;
  });

  it('les_trames_serveur_deviennent_les_rappels_et_le_reste_est_ignore', async () => {
    const { socket, rappels } = await clientOuvert();
    socket.recevoir('pas du json');
    socket.recevoir({ id: '9', type: 'error', error: { message: 'x' } });
    socket.recevoir({ type: 'inconnu' });
    socket.recevoir({ type: 'event', event: { target: 'room', type: 'join', join: [{ sessionid: 'B', userid: 'bob', user: { displayname: 'Bob' } }] } });
    socket.recevoir({ type: 'event', event: { target: 'room', type: 'leave' } });
    socket.recevoir({ type: 'event', event: { target: 'participants', type: 'update', update: { users: [{ sessionId: 'B', inCall: 3 }] } } });
    socket.recevoir({ type: 'message', message: { sender: { sessionid: 'B' }, data: { type: 'offer', sdp: 'v=0' } } });
    socket.recevoir({ type: 'message', message: { sender: { sessionid: 'B' }, data: JSON.stringify({ type: 'mute', name: 'audio' }) } });
    socket.recevoir({ type: 'message', message: { sender: { sessionid: 'B' }, data: '{coupé' } });
    socket.recevoir({ type: 'message', message: { data: { type: 'offer' } } });
    socket.recevoir({ type: 'message', message: { sender: { sessionid: 'B' }, data: { sdp: 'sans type' } } });
    expect(rappels.arrivees).toEqual([[{ sessionid: 'B', userid: 'bob', user: { displayname: 'Bob' } }]]);
    expect(rappels.departs).toEqual([[]]);
    expect(rappels.participants).toEqual([[{ sessionId: 'B', inCall: 3 }]]);
    expect(rappels.messages).toEqual([
      ['B', { type: 'offer', sdp: 'v=0' }],
      ['B', { type: 'mute', name: 'audio' }],
    ]);
    socket.recevoir({ type: 'bye', bye: {} });
    socket.recevoir({ type: 'bye', bye: { reason: 'room_session_reconnected' } });
    expect(rappels.fins).toEqual(['bye', 'room_session_reconnected']);
  });

  it('une_fermeture_du_serveur_echoue_les_requetes_et_appelle_onFin_une_fois', async () => {
    const { client, socket, rappels } = await clientOuvert();
    const a = client.hello('a', {});
    const b = client.salle('j', 's');
    socket.fermerCote();
    await expect(a).rejects.toThrow(TEXTES_SIGNALISATION.fermee);
    await expect(b).rejects.toThrow(TEXTES_SIGNALISATION.fermee);
    socket.onclose?.();
    expect(rappels.fins).toEqual(['fermee']);
  });

  it('fermer_dit_au_revoir_annule_en_silence_et_ne_rappelle_pas_onFin', async () => {
    const { client, socket, rappels } = await clientOuvert();
    const salle = client.salle('j', 's');
    client.fermer();
    expect(socket.envoyees.at(-1)).toEqual({ type: 'bye', bye: {} });
    expect(socket.fermetures).toBe(1);
    const erreur = await salle.catch((e) => e);
    expect(estAnnulation(erreur)).toBe(true);
    socket.fermerCote();
    expect(rappels.fins).toEqual([]);
  });

  it('envoyer_sur_une_socket_fermee_ne_fait_rien', async () => {
    const { client, socket } = await clientOuvert();
    client.envoyer({ type: 'room' }, { type: 'raiseHand' });
    expect(socket.envoyees).toEqual([{ type: 'message', message: { recipient: { type: 'room' }, data: { type: 'raiseHand' } } }]);
    socket.readyState = 2;
    expect(() => client.envoyer({ type: 'session', sessionid: 'B' }, { type: 'offer' })).not.toThrow();
    expect(socket.envoyees).toHaveLength(1);
  });
});
