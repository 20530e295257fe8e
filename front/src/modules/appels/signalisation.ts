import { estObjet, liste, type Objet } from '../../noyau/lecteurs';
// Client of the call-signalling server: one WebSocket per call attempt, the
// "hello" and "room" requests answered by id, relayed messages between
// sessions, and the server's unsolicited frames turned into five callbacks.
// Nothing here is ever logged: the auth parameters and session ids it
// carries are credentials.

export type Destinataire = { type: 'session'; sessionid: string } | { type: 'room' };

export interface Arrivee {
  sessionid?: string;
  userid?: string;
  user?: { displayname?: string };
  [cle: string]: unknown;
}

/** A request ended by `fermer`: the caller shows nothing for it. */
export class AnnulationSignalisation extends Error {
  constructor() {
    super('annulée');
    this.name = 'AnnulationSignalisation';
  }
}

export const estAnnulation = (e: unknown): boolean => e instanceof AnnulationSignalisation;

export const TEXTES_SIGNALISATION = {
  muet: "Le serveur d'appels ne répond pas.",
  injoignable: "Impossible de joindre le serveur d'appels.",
  erreur: "Erreur du serveur d'appels.",
  sansSession: "Le serveur d'appels n'a pas ouvert de session.",
  fermee: 'La connexion à la signalisation est fermée.',
} as const;

/** Opening and request time-out, in milliseconds. */
export const DELAI_SIGNALISATION = 15000;

/** The socket address made of the signalling settings' `server`. */
export function adresseSignalisation(serveur: string): string {
  let a = serveur.trim();
  if (a.startsWith('http')) a = 'ws' + a.slice(4);
  a = a.replace(/\/+$/, '');
  return a.endsWith('/spreed') ? a : a + '/spreed';
}

/** The auth address given to "hello", made of the chat service's address. */
export const adresseAuthSignalisation = (serveur: string): string =>
  serveur + '/ocs/v2.php/apps/spreed/api/v3/signaling/backend';

type Fabrique = (adresse: string) => WebSocket;

interface Attente {
  accepter: (trame: Objet) => void;
  rejeter: (e: Error) => void;
  minuterie: ReturnType<typeof setTimeout>;
}

export class ClientSignalisation {
  onArrivee: (arrivees: Arrivee[]) => void = () => {};
  onDepart: (sessions: string[]) => void = () => {};
  onParticipants: (participants: Objet[]) => void = () => {};
  onMessage: (expediteur: string, donnees: Objet) => void = () => {};
  onFin: (raison: string) => void = () => {};

  session = '';
  private suivant = 1;
  private readonly attentes = new Map<string, Attente>();

  private constructor(private readonly ws: WebSocket) {
    ws.onmessage = (e: MessageEvent) => this.recevoir(e.data);
    ws.onclose = () => this.perdue();
  }

  /** Opens the socket; answers the client once it is open. */
  static ouvrir(serveur: string, fabrique: Fabrique = (a) => new WebSocket(a)): Promise<ClientSignalisation> {
    return new Promise((accepter, rejeter) => {
      let ws: WebSocket;
      try {
        ws = fabrique(adresseSignalisation(serveur));
      } catch {
        // A refused address (the page's policy among others) throws at once.
        rejeter(new Error(TEXTES_SIGNALISATION.injoignable));
        return;
      }
      let fini = false;
      const minuterie = setTimeout(() => {
        if (fini) return;
        fini = true;
        ws.onopen = ws.onerror = ws.onclose = null;
        try {
          ws.close();
        } catch {
          // already closing
        }
        rejeter(new Error(TEXTES_SIGNALISATION.muet));
      }, DELAI_SIGNALISATION);
      ws.onopen = () => {
        if (fini) return;
        fini = true;
        clearTimeout(minuterie);
        ws.onopen = ws.onerror = null;
        accepter(new ClientSignalisation(ws));
      };
      const echec = () => {
        if (fini) return;
        fini = true;
        clearTimeout(minuterie);
        ws.onopen = ws.onerror = ws.onclose = null;
        rejeter(new Error(TEXTES_SIGNALISATION.injoignable));
      };
      ws.onerror = echec;
      ws.onclose = echec;
    });
  }

  /** "hello": keeps the session id the server gave. */
  async hello(auth: string, params: unknown): Promise<void> {
    const reponse = await this.demander({ type: 'hello', hello: { version: '2.0', auth: { url: auth, params } } });
    const h = reponse.hello;
    const session = estObjet(h) && typeof h.sessionid === 'string' ? h.sessionid : '';
    if (!session) throw new Error(TEXTES_SIGNALISATION.sansSession);
    this.session = session;
  }

  /** "room": joins the room; the answer's content is not used. */
  async salle(salle: string, sessionSalle: string): Promise<void> {
    await this.demander({ type: 'room', room: { roomid: salle, sessionid: sessionSalle } });
  }

  /** Relays a message if the socket is open now; never waits, never fails. */
  envoyer(destinataire: Destinataire, donnees: Objet): void {
    this.ecrire({ type: 'message', message: { recipient: destinataire, data: donnees } });
  }

  /** Says goodbye and closes; no `onFin` follows, pending requests end silently. */
  fermer(): void {
    this.ecrire({ type: 'bye', bye: {} });
    this.ws.onclose = null;
    this.ws.onmessage = null;
    this.echouerAttentes(() => new AnnulationSignalisation());
    try {
      this.ws.close();
    } catch {
      // already closed
    }
  }

  private ecrire(trame: Objet): boolean {
    if (this.ws.readyState !== 1) return false;
    try {
      this.ws.send(JSON.stringify(trame));
      return true;
    } catch {
      return false;
    }
  }

  private demander(requete: Objet): Promise<Objet> {
    const id = String(this.suivant++);
    return new Promise((accepter, rejeter) => {
      // A request unanswered for this long would hold the call's start for ever.
      const minuterie = setTimeout(() => {
        if (this.attentes.delete(id)) rejeter(new Error(TEXTES_SIGNALISATION.muet));
      }, DELAI_SIGNALISATION);
      this.attentes.set(id, { accepter, rejeter, minuterie });
      if (!this.ecrire({ ...requete, id })) {
        this.attentes.delete(id);
        clearTimeout(minuterie);
        rejeter(new Error(TEXTES_SIGNALISATION.fermee));
      }
    });
  }

  private echouerAttentes(erreur: () => Error): void {
    const attentes = [...this.attentes.values()];
    this.attentes.clear();
    for (const a of attentes) {
      clearTimeout(a.minuterie);
      a.rejeter(erreur());
    }
  }

  private perdue(): void {
    this.ws.onclose = null;
    this.ws.onmessage = null;
    this.echouerAttentes(() => new Error(TEXTES_SIGNALISATION.fermee));
    this.onFin('fermee');
  }

  private recevoir(texte: unknown): void {
    let trame: unknown;
    try {
      trame = JSON.parse(String(texte));
    } catch {
      return;
    }
    if (!estObjet(trame)) return;
    const id = trame.id === undefined || trame.id === null ? '' : String(trame.id);
    const attente = id ? this.attentes.get(id) : undefined;
    if (attente) {
      this.attentes.delete(id);
      clearTimeout(attente.minuterie);
      if (trame.type === 'error') {
        const e = estObjet(trame.error) ? trame.error : {};
        const texteErreur =
          (typeof e.message === 'string' && e.message) || (typeof e.code === 'string' && e.code) || TEXTES_SIGNALISATION.erreur;
        attente.rejeter(new Error(texteErreur));
      } else {
        attente.accepter(trame);
      }
      return;
    }
    switch (trame.type) {
      case 'event': {
        const ev = estObjet(trame.event) ? trame.event : {};
        if (ev.target === 'room' && ev.type === 'join') this.onArrivee(liste<Arrivee>(ev.join).filter(estObjet));
        else if (ev.target === 'room' && ev.type === 'leave')
          this.onDepart(liste<unknown>(ev.leave).filter((s): s is string => typeof s === 'string'));
        else if (ev.target === 'participants' && ev.type === 'update')
          this.onParticipants(liste<Objet>(estObjet(ev.update) ? ev.update.users : undefined).filter(estObjet));
        return;
      }
      case 'message': {
        const m = estObjet(trame.message) ? trame.message : {};
        const expediteur = estObjet(m.sender) && typeof m.sender.sessionid === 'string' ? m.sender.sessionid : '';
        let donnees: unknown = m.data;
        if (typeof donnees === 'string') {
          try {
            donnees = JSON.parse(donnees);
          } catch {
            return;
          }
        }
        if (expediteur && estObjet(donnees) && typeof donnees.type === 'string' && donnees.type)
          this.onMessage(expediteur, donnees);
        return;
      }
      case 'bye': {
        const b = estObjet(trame.bye) ? trame.bye : {};
        this.onFin(typeof b.reason === 'string' && b.reason ? b.reason : 'bye');
        return;
      }
      default:
        return;
    }
  }
}
