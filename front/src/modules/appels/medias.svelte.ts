// The media half of the call store: local capture, one publishing peer
// connection towards the media relay, one subscribing connection per remote
// stream, screen sharing, and the in-call gestures carried as relayed data
// objects. The call half (appelCourant.svelte.ts) drives its lifecycle.
//
// Everything peers send travels through the relay: names and reactions are
// only ever drawn as text, only the eight offered emoji count, and media
// negotiation is accepted only from the own session or a session the server
// listed in a participants update.

import { ApiAppel } from '../../noyau/api';
import { appli } from '../../noyau/appli.svelte';
import type { ClientSignalisation, Destinataire } from './signalisation';
import { chaine, estObjet, objets, type Objet } from '../../noyau/lecteurs';

export type EtatAppel = 'inactif' | 'connexion' | 'appel' | 'erreur';

export const REACTIONS = ['👍', '❤️', '👏', '🎉', '😂', '😲', '🤔', '👎'] as const;
export const MAIN = '✋';
export const BULLES_MAX = 8;
export const DUREE_BULLE_MS = 4000;
export const ECART_REACTIONS_MS = 2000;

const EN_APPEL = 1;
const AVEC_AUDIO = 2;
const AVEC_VIDEO = 4;
const ECRAN = '|screen';

export interface Participant {
  sessionId?: unknown;
  internal?: unknown;
  displayName?: unknown;
  userId?: unknown;
  inCall?: unknown;
  [cle: string]: unknown;
}

export interface Vignette {
  session: string;
  nom: string;
  main: boolean;
  flux: MediaStream | null;
  audio: boolean;
  video: boolean;
  ecran: MediaStream | null;
}

export interface Bulle {
  id: number;
  emoji: string;
  nom: string;
}

interface Connexion {
  pc: RTCPeerConnection;
  sid: string;
}


const drapeaux = (p: Participant): number => (typeof p.inCall === 'number' ? p.inCall : 0);

/** A stream id: random base 36, then the time in ms in base 36. */
export const nouveauSid = (): string => Math.random().toString(36).slice(2) + Date.now().toString(36);

/** Peer connections exist in this view (detected, never guessed from the browser's name). */
export const pairsDisponibles = (): boolean => typeof globalThis.RTCPeerConnection === 'function';

const appareils = (): MediaDevices | undefined => globalThis.navigator?.mediaDevices;

/** Display capture exists in this view. */
export const ecranDisponible = (): boolean => typeof appareils()?.getDisplayMedia === 'function';

/** ICE servers of the signalling settings: STUN first, then TURN with their credentials. */
export function serveursIce(reglages: unknown): RTCIceServer[] {
  const r = estObjet(reglages) ? reglages : {};
  return [
    ...objets(r.stunservers).map((s) => ({ urls: adressesIce(s.urls) })),
    ...objets(r.turnservers).map((s) => ({
      urls: adressesIce(s.urls),
      username: typeof s.username === 'string' ? s.username : undefined,
      credential: typeof s.credential === 'string' ? s.credential : undefined,
    })),
  ];
}

/** An ICE server's `urls`: one address or a list of them, as the settings give it. */
const adressesIce = (v: unknown): string | string[] =>
  Array.isArray(v) ? v.filter((u): u is string => typeof u === 'string') : chaine(v);

const video = (cote: string, exact = false): MediaTrackConstraints => ({
  width: 640,
  height: 480,
  facingMode: exact ? { exact: cote } : { ideal: cote },
});

const arreter = (flux: MediaStream | null | undefined): void => flux?.getTracks().forEach((t) => t.stop());

function fermerPc(c: Connexion | null | undefined): void {
  try {
    c?.pc.close();
  } catch {
    // already closed
  }
}

function candidat(e: RTCPeerConnectionIceEvent): Objet | null {
  const c = e.candidate;
  if (!c || !c.candidate) return null;
  return { candidate: { candidate: c.candidate, sdpMid: c.sdpMid, sdpMLineIndex: c.sdpMLineIndex } };
}

const noter = (prefixe: string, e: unknown): void => {
  // The error's own text only: never the frame, which may carry a session id.
  console.warn(prefixe, e instanceof Error ? e.message : String(e));
};

export class MediasAppel {
  etat = $state<EtatAppel>('inactif');
  sig: ClientSignalisation | null = null;

  ice: RTCIceServer[] = [];
  local = $state.raw<MediaStream | null>(null);
  micro = $state(true);
  camera = $state(false);
  sansMicro = $state(false);
  sansCamera = $state(false);
  cameras = $state(0);
  cote = $state<'user' | 'environment'>('user');
  publication: Connexion | null = null;
  publicationEcran: Connexion | null = null;
  partage = $state.raw<MediaStream | null>(null);
  abonnements = new Map<string, Connexion>();
  fluxDe = new Map<string, MediaStream>();
  noms = new Map<string, string>();
  dansLAppel = new Map<string, Participant>();
  /** Sessions the server listed: the only ones whose media offers are taken. */
  connues = new Set<string>();
  mains = new Set<string>();
  mainLevee = $state(false);
  bulles = $state<Bulle[]>([]);
  derniereReaction = 0;
  bulleSuivante = 1;
  vignettes = $state.raw<Vignette[]>([]);

  #minuteriesBulles = new Set<ReturnType<typeof setTimeout>>();

  /** Another participant is in the call (the call half starts its clock). */
  protected autreVu(): void {}

  /** A participant left (the call half's one-to-one rule). */
  protected apresRetrait(): void {}

  get aAudio(): boolean {
    return !!this.local && this.local.getAudioTracks().length > 0 && this.micro;
  }

  get aVideo(): boolean {
    return !!this.local && this.local.getVideoTracks().length > 0 && this.camera;
  }

  get nomPropre(): string {
    return chaine(appli.compte?.moi?.usager?.nom);
  }

  /** The display name of a session: learnt, else its user id, else the neutral word. */
  nomDe(session: string): string {
    const p = this.dansLAppel.get(session);
    return this.noms.get(session) || chaine(p?.userId) || 'Participant·e';
  }

  // --- capture ------------------------------------------------------------------------

  /**
   * Captures the local stream. `actuel` says whether the call asking is still
   * the current one: a stream obtained for a cancelled call is stopped at once.
   */
  async obtenirMedias(videoVoulue: boolean, actuel: () => boolean = () => true): Promise<void> {
    this.sansMicro = false;
    this.sansCamera = false;
    const md = appareils();
    if (typeof md?.getUserMedia !== 'function') {
      this.sansMicro = this.sansCamera = true;
      this.local = null;
      return;
    }
    let flux: MediaStream | null = null;
    if (videoVoulue) {
      try {
        flux = await md.getUserMedia({ audio: true, video: video(this.cote) });
      } catch {
        this.sansCamera = true;
      }
    }
    if (!flux && actuel()) {
      try {
        flux = await md.getUserMedia({ audio: true });
      } catch {
        this.sansMicro = true;
      }
    }
    if (!actuel()) {
      arreter(flux);
      return;
    }
    if (!videoVoulue) this.sansCamera = false;
    this.local = flux;
    this.micro = !!flux && flux.getAudioTracks().length > 0;
    this.camera = !!flux && flux.getVideoTracks().length > 0;
    this.cameras = await this.#compterCameras();
  }

  async #entrees(): Promise<MediaDeviceInfo[]> {
    try {
      return ((await appareils()?.enumerateDevices()) ?? []).filter((d) => d.kind === 'videoinput');
    } catch {
      return [];
    }
  }

  async #compterCameras(): Promise<number> {
    return (await this.#entrees()).length;
  }

  // --- publishing ---------------------------------------------------------------------

  #envoyer(destinataire: Destinataire, donnees: Objet): void {
    this.sig?.envoyer(destinataire, donnees);
  }

  #soi(): Destinataire {
    return { type: 'session', sessionid: this.sig?.session ?? '' };
  }

  #a(session: string): Destinataire {
    return { type: 'session', sessionid: session };
  }

  /** A sending connection with its candidates relayed to the own session; its offer sent. */
  async #offrir(flux: MediaStream, roomType: 'video' | 'screen', garder: (c: Connexion) => void, estActuelle: (c: Connexion) => boolean): Promise<void> {
    const sig = this.sig;
    if (!sig?.session) return;
    const c: Connexion = { pc: new RTCPeerConnection({ iceServers: this.ice }), sid: nouveauSid() };
    garder(c);
    for (const t of flux.getTracks()) c.pc.addTrack(t, flux);
    c.pc.onicecandidate = (e) => {
      const payload = candidat(e);
      if (payload && estActuelle(c)) sig.envoyer(this.#soi(), { type: 'candidate', roomType, to: sig.session, sid: c.sid, payload });
    };
    const offre = await c.pc.createOffer({ offerToReceiveAudio: false, offerToReceiveVideo: false });
    if (!estActuelle(c) || this.sig !== sig) return;
    await c.pc.setLocalDescription(offre);
    if (!estActuelle(c) || this.sig !== sig) return;
    sig.envoyer(this.#soi(), {
      type: 'offer',
      roomType,
      to: sig.session,
      sid: c.sid,
      payload: { type: 'offer', sdp: offre.sdp, nick: roomType === 'video' ? this.nomPropre : '' },
    });
  }

  /** (Re)creates the publishing connection and sends its offer. */
  async publier(): Promise<void> {
    const local = this.local;
    if (!this.sig?.session || !local) return;
    fermerPc(this.publication);
    this.publication = null;
    await this.#offrir(
      local,
      'video',
      (c) => (this.publication = c),
      (c) => this.publication === c,
    );
  }

  // --- participants -------------------------------------------------------------------

  participants(liste: Participant[]): void {
    const soi = this.sig?.session ?? '';
    for (const p of liste) {
      if (!estObjet(p)) continue;
      const s = chaine(p.sessionId);
      if (!s || s === soi || p.internal === true) continue;
      this.connues.add(s);
      if (typeof p.displayName === 'string' && p.displayName) this.noms.set(s, p.displayName);
      const f = drapeaux(p);
      if (f & EN_APPEL) {
        this.autreVu();
        if (!this.dansLAppel.has(s)) this.#accueillir(s);
        this.dansLAppel.set(s, { ...p, inCall: f });
        if (f & (AVEC_AUDIO | AVEC_VIDEO) && !this.abonnements.has(s))
          this.#envoyer(this.#a(s), { type: 'requestoffer', roomType: 'video', to: s });
      } else if (this.dansLAppel.has(s) || this.abonnements.has(s) || this.abonnements.has(s + ECRAN)) {
        this.retirer(s);
      }
    }
    this.majVignettes();
  }

  #accueillir(s: string): void {
    const nom = this.nomPropre;
    if (nom) this.#envoyer(this.#a(s), { type: 'nickChanged', roomType: 'video', to: s, payload: { name: nom } });
    if (this.publicationEcran) this.#envoyer(this.#a(s), { type: 'sendoffer', roomType: 'screen' });
    if (this.mainLevee)
      this.#envoyer(this.#a(s), { type: 'raiseHand', roomType: 'video', to: s, payload: { state: true, timestamp: Date.now() } });
  }

  /** Arrivals from the room: the names they carry. */
  arrivees(liste: { sessionid?: unknown; userid?: unknown; user?: { displayname?: unknown } }[]): void {
    for (const a of liste) {
      const s = chaine(a.sessionid);
      if (!s) continue;
      const nom = chaine(a.user?.displayname) || chaine(a.userid);
      if (nom) this.noms.set(s, nom);
    }
    this.majVignettes();
  }

  retirer(session: string): void {
    fermerPc(this.abonnements.get(session));
    this.abonnements.delete(session);
    this.fluxDe.delete(session);
    this.dansLAppel.delete(session);
    this.mains.delete(session);
    fermerPc(this.abonnements.get(session + ECRAN));
    this.abonnements.delete(session + ECRAN);
    this.fluxDe.delete(session + ECRAN);
    this.majVignettes();
    this.apresRetrait();
  }

  majVignettes(): void {
    const vignettes: Vignette[] = [];
    for (const [s, p] of this.dansLAppel) {
      const f = drapeaux(p);
      const ecran = this.fluxDe.get(s + ECRAN);
      vignettes.push({
        session: s,
        nom: this.nomDe(s),
        main: this.mains.has(s),
        flux: this.fluxDe.get(s) ?? null,
        audio: (f & AVEC_AUDIO) !== 0,
        video: (f & AVEC_VIDEO) !== 0,
        ecran: ecran && ecran.getVideoTracks().length > 0 ? ecran : null,
      });
    }
    this.vignettes = vignettes;
  }

  // --- relayed messages ---------------------------------------------------------------

  async #abonner(cle: string, de: string, roomType: 'video' | 'screen', d: Objet): Promise<void> {
    const sig = this.sig;
    if (!sig) return;
    fermerPc(this.abonnements.get(cle));
    const c: Connexion = {
      pc: new RTCPeerConnection({ iceServers: this.ice }),
      sid: chaine(d.sid) || nouveauSid(),
    };
    this.abonnements.set(cle, c);
    const actuelle = () => this.abonnements.get(cle) === c && this.sig === sig;
    const flux = new MediaStream();
    c.pc.ontrack = (e) => {
      if (!actuelle()) return;
      flux.addTrack(e.track);
      this.fluxDe.set(cle, flux);
      this.majVignettes();
    };
    c.pc.onicecandidate = (e) => {
      const payload = candidat(e);
      if (payload && actuelle()) sig.envoyer(this.#a(de), { type: 'candidate', roomType, to: de, sid: c.sid, payload });
    };
    const p = estObjet(d.payload) ? d.payload : {};
    await c.pc.setRemoteDescription({ type: 'offer', sdp: chaine(p.sdp) });
    if (!actuelle()) return;
    const reponse = await c.pc.createAnswer();
    if (!actuelle()) return;
    await c.pc.setLocalDescription(reponse);
    if (!actuelle()) return;
    sig.envoyer(this.#a(de), { type: 'answer', roomType, to: de, sid: c.sid, payload: { type: 'answer', sdp: reponse.sdp } });
  }

  async #ajouterCandidat(c: Connexion | null | undefined, d: Objet): Promise<void> {
    const p = estObjet(d.payload) ? d.payload : {};
    if (c && estObjet(p.candidate)) await c.pc.addIceCandidate(p.candidate as RTCIceCandidateInit);
  }

  async #repondu(c: Connexion | null, d: Objet): Promise<void> {
    const p = estObjet(d.payload) ? d.payload : {};
    if (c) await c.pc.setRemoteDescription({ type: 'answer', sdp: chaine(p.sdp) });
  }

  /** A relayed data object from a session; a failure is logged and ignored. */
  async message(de: string, d: Objet): Promise<void> {
    try {
      await this.#message(de, d);
    } catch (e) {
      noter('appel :', e);
    }
  }

  async #message(de: string, d: Objet): Promise<void> {
    const soi = this.sig?.session ?? '';
    const deSoi = de !== '' && de === soi;
    const connue = deSoi || this.connues.has(de);
    const type = chaine(d.type);
    const roomType = d.roomType === undefined ? 'video' : d.roomType;
    if (roomType === 'screen') {
      if (deSoi) {
        if (type === 'answer') {
          await this.#repondu(this.publicationEcran, d);
          for (const s of this.dansLAppel.keys()) this.#envoyer(this.#a(s), { type: 'sendoffer', roomType: 'screen' });
        } else if (type === 'candidate') await this.#ajouterCandidat(this.publicationEcran, d);
      } else if (connue && type === 'offer') await this.#abonner(de + ECRAN, de, 'screen', d);
      else if (connue && type === 'candidate') await this.#ajouterCandidat(this.abonnements.get(de + ECRAN), d);
      else if (type === 'unshareScreen') {
        fermerPc(this.abonnements.get(de + ECRAN));
        this.abonnements.delete(de + ECRAN);
        this.fluxDe.delete(de + ECRAN);
        this.majVignettes();
      }
      return;
    }
    if (roomType !== 'video') return;
    const p = estObjet(d.payload) ? d.payload : {};
    if (type === 'reaction') {
      const emoji = chaine(p.reaction);
      if ((REACTIONS as readonly string[]).includes(emoji)) this.bulle(emoji, this.nomDe(de));
      return;
    }
    if (type === 'raiseHand') {
      const leve = p.state === true;
      if (leve && !this.mains.has(de)) this.bulle(MAIN, this.nomDe(de));
      if (leve) this.mains.add(de);
      else this.mains.delete(de);
      this.majVignettes();
      return;
    }
    if (deSoi) {
      if (type === 'answer') await this.#repondu(this.publication, d);
      else if (type === 'candidate') await this.#ajouterCandidat(this.publication, d);
      return;
    }
    if (type === 'offer' && connue) await this.#abonner(de, de, 'video', d);
    else if (type === 'candidate' && connue) await this.#ajouterCandidat(this.abonnements.get(de), d);
    else if (type === 'mute' || type === 'unmute') {
      const q = this.dansLAppel.get(de);
      if (!q) return;
      const bit = p.name === 'video' ? AVEC_VIDEO : AVEC_AUDIO;
      const f = drapeaux(q);
      this.dansLAppel.set(de, { ...q, inCall: type === 'mute' ? f & ~bit : f | bit });
      this.majVignettes();
    }
  }

  // --- gestures -----------------------------------------------------------------------

  bulle(emoji: string, nom: string): void {
    const id = this.bulleSuivante++;
    this.bulles = [...this.bulles, { id, emoji, nom }].slice(-BULLES_MAX);
    const m = setTimeout(() => {
      this.#minuteriesBulles.delete(m);
      this.bulles = this.bulles.filter((b) => b.id !== id);
    }, DUREE_BULLE_MS);
    this.#minuteriesBulles.add(m);
  }

  #aChacun(donnees: (s: string) => Objet): void {
    for (const s of this.dansLAppel.keys()) this.#envoyer(this.#a(s), donnees(s));
  }

  reagir(emoji: string): void {
    if (this.etat !== 'appel' || !(REACTIONS as readonly string[]).includes(emoji)) return;
    const maintenant = Date.now();
    if (this.derniereReaction !== 0 && maintenant - this.derniereReaction < ECART_REACTIONS_MS) return;
    this.derniereReaction = maintenant;
    this.#aChacun((s) => ({ type: 'reaction', roomType: 'video', to: s, payload: { reaction: emoji } }));
    this.bulle(emoji, 'Vous');
  }

  leverMain(): void {
    if (this.etat !== 'appel') return;
    this.mainLevee = !this.mainLevee;
    const state = this.mainLevee;
    this.#aChacun((s) => ({ type: 'raiseHand', roomType: 'video', to: s, payload: { state, timestamp: Date.now() } }));
  }

  #annoncer(muet: boolean, name: 'audio' | 'video'): void {
    this.#envoyer({ type: 'room' }, { type: muet ? 'mute' : 'unmute', roomType: 'video', payload: { name } });
    ApiAppel.drapeaux(this.aAudio, this.aVideo).catch(() => {});
  }

  basculerMicro(): void {
    const pistes = this.local?.getAudioTracks() ?? [];
    if (pistes.length === 0) return;
    this.micro = !this.micro;
    for (const t of pistes) t.enabled = this.micro;
    this.#annoncer(!this.micro, 'audio');
  }

  async basculerCamera(): Promise<void> {
    const piste = this.local?.getVideoTracks()[0];
    if (piste) {
      this.camera = !this.camera;
      piste.enabled = this.camera;
    } else {
      const sig = this.sig;
      let flux: MediaStream;
      try {
        flux = await appareils()!.getUserMedia({ video: video(this.cote) });
      } catch {
        this.sansCamera = true;
        return;
      }
      // The call ended or changed while the camera was opening.
      if (this.sig !== sig || this.etat === 'inactif' || this.etat === 'erreur') {
        arreter(flux);
        return;
      }
      this.local = new MediaStream([...(this.local?.getTracks() ?? []), ...flux.getVideoTracks()]);
      this.camera = true;
      this.sansCamera = false;
      await this.publier();
    }
    this.#annoncer(!this.camera, 'video');
  }

  async changerCote(): Promise<void> {
    const ancienne = this.local?.getVideoTracks()[0];
    if (!ancienne || this.cameras < 2) return;
    const md = appareils()!;
    const appareil = ancienne.getSettings?.().deviceId;
    const autre = this.cote === 'user' ? 'environment' : 'user';
    let nouvelle: MediaStreamTrack | undefined;
    try {
      const f = await md.getUserMedia({ video: video(autre, true) });
      nouvelle = f.getVideoTracks()[0];
      if (nouvelle && appareil && nouvelle.getSettings?.().deviceId === appareil) {
        arreter(f);
        nouvelle = undefined;
      }
    } catch {
      nouvelle = undefined;
    }
    if (nouvelle) this.cote = autre;
    else {
      const liste = await this.#entrees();
      const i = liste.findIndex((d) => d.deviceId === appareil);
      const suivant = liste[(i + 1) % liste.length];
      if (!suivant || (i >= 0 && suivant.deviceId === appareil)) return;
      try {
        const f = await md.getUserMedia({ video: { width: 640, height: 480, deviceId: { exact: suivant.deviceId } } });
        nouvelle = f.getVideoTracks()[0];
      } catch {
        return;
      }
    }
    if (!nouvelle) return;
    if (!this.local || !this.local.getVideoTracks().includes(ancienne)) {
      nouvelle.stop(); // the call ended or changed meanwhile
      return;
    }
    nouvelle.enabled = this.camera;
    const emetteur = this.publication?.pc.getSenders().find((s) => s.track === ancienne);
    await emetteur?.replaceTrack(nouvelle);
    ancienne.stop();
    this.local = new MediaStream([...(this.local?.getAudioTracks() ?? []), nouvelle]);
  }

  async basculerPartage(): Promise<void> {
    if (this.partage) {
      this.arreterPartage();
      return;
    }
    const sig = this.sig;
    if (!sig?.session || !ecranDisponible()) return;
    let flux: MediaStream;
    try {
      flux = await appareils()!.getDisplayMedia({ video: true, audio: false });
    } catch {
      return;
    }
    if (this.etat !== 'appel' || this.sig !== sig) {
      arreter(flux);
      return;
    }
    this.partage = flux;
    const piste = flux.getVideoTracks()[0];
    if (piste) piste.onended = () => this.partage === flux && this.arreterPartage();
    try {
      await this.#offrir(
        flux,
        'screen',
        (c) => (this.publicationEcran = c),
        (c) => this.publicationEcran === c,
      );
    } catch (e) {
      noter("partage d'écran :", e);
      this.arreterPartage();
    }
  }

  arreterPartage(): void {
    arreter(this.partage);
    this.partage = null;
    const avait = this.publicationEcran !== null;
    fermerPc(this.publicationEcran);
    this.publicationEcran = null;
    if (avait) this.#envoyer({ type: 'room' }, { type: 'unshareScreen', roomType: 'screen' });
  }

  /** Releases every connection, stream and track of the call. */
  nettoyer(): void {
    this.arreterPartage();
    this.mains.clear();
    this.mainLevee = false;
    for (const m of this.#minuteriesBulles) clearTimeout(m);
    this.#minuteriesBulles.clear();
    this.bulles = [];
    fermerPc(this.publication);
    this.publication = null;
    for (const c of this.abonnements.values()) fermerPc(c);
    this.abonnements.clear();
    this.fluxDe.clear();
    this.dansLAppel.clear();
    this.connues.clear();
    this.noms.clear();
    arreter(this.local);
    this.local = null;
    this.derniereReaction = 0;
    this.vignettes = [];
  }
}
