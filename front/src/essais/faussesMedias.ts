// Stand-ins for the view's real-time media, for the call store's unit tests:
// tracks that record their stop, streams, peer connections that record what
// they were given, capture devices driven by the test, and a WebSocket whose
// server side the test plays (or answers "hello" and "room" by itself).

import { vi } from 'vitest';
import { estObjet, objet, type Objet } from '../noyau/lecteurs';

let numero = 0;

export class FaussePiste {
  enabled = true;
  readyState: 'live' | 'ended' = 'live';
  onended: (() => void) | null = null;
  readonly id = `piste-${++numero}`;
  constructor(
    readonly kind: 'audio' | 'video',
    readonly appareil = '',
    readonly cote?: string,
  ) {}
  stop() {
    this.readyState = 'ended';
  }
  getSettings() {
    return { deviceId: this.appareil, facingMode: this.cote };
  }
}

export class FauxFlux {
  readonly pistes: FaussePiste[];
  constructor(pistes: FaussePiste[] = []) {
    this.pistes = [...pistes];
  }
  getTracks() {
    return [...this.pistes];
  }
  getAudioTracks() {
    return this.pistes.filter((p) => p.kind === 'audio');
  }
  getVideoTracks() {
    return this.pistes.filter((p) => p.kind === 'video');
  }
  addTrack(p: FaussePiste) {
    this.pistes.push(p);
  }
}

export class FausseConnexion {
  static toutes: FausseConnexion[] = [];
  fermee = false;
  pistes: FaussePiste[] = [];
  emetteurs: { track: FaussePiste; replaceTrack: (p: FaussePiste) => Promise<void> }[] = [];
  locale: unknown = null;
  distante: { type: string; sdp: string } | null = null;
  candidats: unknown[] = [];
  options: unknown = null;
  onicecandidate: ((e: unknown) => void) | null = null;
  ontrack: ((e: unknown) => void) | null = null;
  constructor(readonly config: unknown) {
    FausseConnexion.toutes.push(this);
  }
  addTrack(p: FaussePiste) {
    this.pistes.push(p);
    const e = {
      track: p,
      replaceTrack: async (n: FaussePiste) => {
        e.track = n;
      },
    };
    this.emetteurs.push(e);
    return e;
  }
  getSenders() {
    return this.emetteurs;
  }
  async createOffer(options: unknown) {
    this.options = options;
    return { type: 'offer', sdp: `offre-${FausseConnexion.toutes.indexOf(this)}` };
  }
  async createAnswer() {
    return { type: 'answer', sdp: `reponse-${FausseConnexion.toutes.indexOf(this)}` };
  }
  async setLocalDescription(d: unknown) {
    this.locale = d;
  }
  async setRemoteDescription(d: { type: string; sdp: string }) {
    this.distante = d;
  }
  async addIceCandidate(c: unknown) {
    this.candidats.push(c);
  }
  close() {
    this.fermee = true;
  }
  /** The browser finds a local candidate. */
  candidat(texte: string) {
    this.onicecandidate?.({ candidate: { candidate: texte, sdpMid: '0', sdpMLineIndex: 0 } });
  }
  /** A remote track arrives. */
  piste(p: FaussePiste) {
    this.ontrack?.({ track: p });
  }
}

/** The exact value a constraint asks for (`{exact: …}`), if any. */
function exacte(c: ConstrainDOMString | undefined): unknown {
  return typeof c === 'object' && !Array.isArray(c) ? c.exact : undefined;
}

const refus = (nom: string) => Object.assign(new Error(nom), { name: nom });

/** Capture devices: the cameras present, and what the user refuses. */
export class FauxAppareils {
  cameras: { id: string; cote?: string }[] = [{ id: 'cam1' }];
  sansMicro = false;
  refusVideo = false;
  pistes: FaussePiste[] = [];
  demandes: MediaStreamConstraints[] = [];
  #piste(kind: 'audio' | 'video', appareil = '', cote?: string) {
    const p = new FaussePiste(kind, appareil, cote);
    this.pistes.push(p);
    return p;
  }
  getUserMedia = async (c: MediaStreamConstraints) => {
    this.demandes.push(c);
    const pistes: FaussePiste[] = [];
    if (c.audio) {
      if (this.sansMicro) throw refus('NotFoundError');
      pistes.push(this.#piste('audio', 'micro'));
    }
    if (c.video) {
      const v: MediaTrackConstraints = typeof c.video === 'object' ? c.video : {};
      const appareil = exacte(v.deviceId);
      const cote = exacte(v.facingMode);
      let cam = this.cameras[0];
      if (appareil) cam = this.cameras.find((d) => d.id === appareil)!;
      else if (cote) cam = this.cameras.find((d) => d.cote === cote)!;
      if (this.refusVideo || !cam) {
        pistes.forEach((p) => p.stop());
        throw refus(cam ? 'NotAllowedError' : 'OverconstrainedError');
      }
      pistes.push(this.#piste('video', cam.id, cam.cote));
    }
    return new FauxFlux(pistes);
  };
  enumerateDevices = async () => [
    { kind: 'audioinput', deviceId: 'micro' },
    ...this.cameras.map((d) => ({ kind: 'videoinput', deviceId: d.id })),
  ];
  getDisplayMedia = async () => new FauxFlux([this.#piste('video', 'ecran')]);
  /** Every track captured so far has been stopped. */
  toutesArretees() {
    return this.pistes.every((p) => p.readyState === 'ended');
  }
}

/** A socket whose server side is the test's; `auto` answers "hello" and "room" at once. */
export class FausseSocket {
  static toutes: FausseSocket[] = [];
  static auto = true;
  readyState = 0;
  /** The frames sent, parsed (a frame that is no object is kept as an empty one). */
  envoyees: Objet[] = [];
  fermetures = 0;
  onopen: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onclose: (() => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  constructor(readonly adresse: string) {
    FausseSocket.toutes.push(this);
    if (FausseSocket.auto) void Promise.resolve().then(() => this.ouvrirCote());
  }
  send(texte: string) {
    if (this.readyState !== 1) throw new Error('socket fermée');
    const lue: unknown = JSON.parse(texte);
    const t = objet(lue);
    this.envoyees.push(t);
    if (FausseSocket.auto && t.id) {
      const reponse = t.type === 'hello' ? { id: t.id, type: 'hello', hello: { sessionid: 'moi' } } : { id: t.id, type: t.type };
      void Promise.resolve().then(() => this.recevoir(reponse));
    }
  }
  close() {
    this.fermetures++;
    this.readyState = 3;
  }
  ouvrirCote() {
    if (this.readyState !== 0) return;
    this.readyState = 1;
    this.onopen?.();
  }
  recevoir(trame: unknown) {
    this.onmessage?.({ data: typeof trame === 'string' ? trame : JSON.stringify(trame) });
  }
  erreurCote() {
    this.readyState = 3;
    this.onerror?.();
  }
  fermerCote() {
    this.readyState = 3;
    this.onclose?.();
  }
  /** The relayed data objects sent, with their recipient. */
  relayes() {
    return this.envoyees
      .filter((t) => t.type === 'message' && estObjet(t.message))
      .map((t) => {
        const m = objet(t.message);
        return { a: m.recipient, ...objet(m.data) };
      });
  }
}

/** Installs the stand-ins as the view's globals; answers the capture devices. */
export function installerMedias(): FauxAppareils {
  const appareils = new FauxAppareils();
  FausseConnexion.toutes = [];
  FausseSocket.toutes = [];
  FausseSocket.auto = true;
  vi.stubGlobal('RTCPeerConnection', FausseConnexion);
  vi.stubGlobal('MediaStream', FauxFlux);
  vi.stubGlobal('WebSocket', FausseSocket);
  Object.defineProperty(globalThis.navigator, 'mediaDevices', { configurable: true, value: appareils });
  return appareils;
}
