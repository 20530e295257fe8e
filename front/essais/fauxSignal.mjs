// The fake call-signalling server, for the browser tests: a WebSocket server
// on a free loopback port. It answers "hello" (with a new session id, or
// without one), "room", relays every message to its recipient and logs it,
// and acts as the media relay between the sessions of the room: a session's
// own offer is kept as its published stream and handed to whoever asks for
// it ("requestoffer"), and the answers and candidates of subscribers go back
// to the publisher as coming from itself. A plain HTTP request to the same
// port gets an empty page, where a second participant runs. It prints
// "Faux signal ws://127.0.0.1:PORT" and reads script lines on stdin, each
// answered by "ok …" (or by its listing then "fin"):
//   mode hello normal|sans_session|erreur TEXTE|muet   how "hello" is answered
//   participants JSON     a participants update to every session (the users array)
//   rejoindre SESSION     a room "join" event for SESSION to every session
//   quitter SESSION       a room "leave" event for SESSION to every session
//   bye RAISON            a "bye" frame to every session
//   fermer                every socket closed from the server's side
//   sessions              the open sessions, one a line
//   hellos                how many "hello" requests came, answered or not ("ok hellos N")
//   journal               each relayed message, "de → à TYPE ROOMTYPE", one a line
//   brut TEXTE            TEXTE sent as a frame to every session (not JSON included)
//   node essais/fauxSignal.mjs

import { createServer } from 'node:http';
import { createInterface } from 'node:readline';
import { WebSocketServer } from 'ws';

// A plain request gets an empty page: a second participant's page runs there.
const http = createServer((_requete, reponse) => {
  reponse.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
  reponse.end('<!doctype html><title>Participant</title>');
});
const serveur = new WebSocketServer({ server: http });
const sessions = new Map(); // session id → socket
const publications = new Map(); // publisher session → { offre, candidats }
const journal = [];
let modeHello = { genre: 'normal', texte: '' };
let numero = 0;
let hellos = 0;

const envoyer = (ws, trame) => ws.readyState === 1 && ws.send(typeof trame === 'string' ? trame : JSON.stringify(trame));
const aTous = (trame) => {
  for (const ws of sessions.values()) envoyer(ws, trame);
};
const relayer = (vers, de, data) => {
  const ws = sessions.get(vers);
  if (ws) envoyer(ws, { type: 'message', message: { sender: { type: 'session', sessionid: de }, data } });
};

serveur.on('connection', (ws) => {
  let session = '';
  ws.on('message', (octets) => {
    let t;
    try {
      t = JSON.parse(String(octets));
    } catch {
      return;
    }
    if (t.type === 'hello') {
      hellos++;
      if (modeHello.genre === 'muet') return;
      if (modeHello.genre === 'erreur') return envoyer(ws, { id: t.id, type: 'error', error: { code: 'invalid_token', message: modeHello.texte } });
      if (modeHello.genre === 'sans_session') return envoyer(ws, { id: t.id, type: 'hello', hello: {} });
      session = `session-${++numero}`;
      sessions.set(session, ws);
      return envoyer(ws, { id: t.id, type: 'hello', hello: { sessionid: session, version: '2.0' } });
    }
    if (t.type === 'room') return envoyer(ws, { id: t.id, type: 'room', room: { roomid: t.room?.roomid ?? '' } });
    if (t.type === 'bye') {
      sessions.delete(session);
      return;
    }
    if (t.type !== 'message' || !session) return;
    const a = t.message?.recipient ?? {};
    const d = typeof t.message?.data === 'string' ? JSON.parse(t.message.data) : (t.message?.data ?? {});
    const vers = a.type === 'session' ? a.sessionid : 'room';
    journal.push(`${session} → ${vers} ${d.type ?? ''} ${d.roomType ?? ''}`.trim());
    if (a.type === 'room') {
      for (const s of sessions.keys()) if (s !== session) relayer(s, session, d);
      return;
    }
    // The relay's side of a publication: the own offer and candidates kept for subscribers.
    if (vers === session && d.roomType === 'video' && (d.type === 'offer' || d.type === 'candidate')) {
      if (d.type === 'offer') publications.set(session, { offre: d, candidats: [], abonnes: new Set() });
      else {
        const p = publications.get(session);
        p?.candidats.push(d);
        for (const s of p?.abonnes ?? []) relayer(s, session, d);
      }
      return;
    }
    if (d.type === 'requestoffer') {
      const p = publications.get(vers);
      if (!p) return;
      p.abonnes.add(session);
      relayer(session, vers, p.offre);
      for (const c of p.candidats) relayer(session, vers, c);
      return;
    }
    // A subscriber's answer and candidates reach the publisher as its own.
    if ((d.type === 'answer' || d.type === 'candidate') && publications.get(vers)?.abonnes.has(session)) {
      relayer(vers, vers, d);
      return;
    }
    relayer(vers, session, d);
  });
  ws.on('close', () => session && sessions.get(session) === ws && sessions.delete(session));
});

http.listen(0, '127.0.0.1', () => console.log(`Faux signal ws://127.0.0.1:${http.address().port}`));

const lignes = createInterface({ input: process.stdin });
lignes.on('line', (ligne) => {
  const [ordre, ...reste] = ligne.split(' ');
  const texte = reste.join(' ');
  try {
    if (ordre === 'mode') {
      const [, genre, ...mots] = reste;
      modeHello = { genre, texte: mots.join(' ') };
    } else if (ordre === 'participants') aTous({ type: 'event', event: { target: 'participants', type: 'update', update: { users: JSON.parse(texte) } } });
    else if (ordre === 'rejoindre') aTous({ type: 'event', event: { target: 'room', type: 'join', join: [{ sessionid: texte }] } });
    else if (ordre === 'quitter') aTous({ type: 'event', event: { target: 'room', type: 'leave', leave: [texte] } });
    else if (ordre === 'bye') aTous({ type: 'bye', bye: { reason: texte } });
    else if (ordre === 'brut') aTous(texte);
    else if (ordre === 'fermer') for (const ws of sessions.values()) ws.close();
    else if (ordre === 'hellos') return console.log(`ok hellos ${hellos}`);
    else if (ordre === 'sessions' || ordre === 'journal') {
      for (const l of ordre === 'sessions' ? sessions.keys() : journal) console.log(l);
      console.log('fin');
      return;
    } else throw new Error(`ordre inconnu : ${ordre}`);
    console.log(`ok ${ordre}`);
  } catch (e) {
    console.log(`erreur ${e.message}`);
  }
});
lignes.on('close', () => {
  for (const ws of serveur.clients) ws.terminate();
  serveur.close();
  http.close();
});
