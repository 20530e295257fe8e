// The one call store: at most one call, named by its room token. This half
// holds the lifecycle — preparing with the back end, opening the signalling
// connection, joining, failing, hanging up — and the call's chat counter; the
// media half is MediasAppel. The attempt counter `tentative` is the only
// guard: any change makes a start in progress undo what it opened.

import { ApiAppel, ApiTalk, type Message, type Salle } from '../../noyau/api';
import { veilleAlertes } from '../../noyau/alertes.svelte';
import { lacherSalle, magasinTalk, suivreSalle } from '../messages/magasinTalk.svelte';
import { ClientSignalisation, adresseAuthSignalisation, estAnnulation } from './signalisation';
import { MediasAppel, pairsDisponibles, serveursIce, type EtatAppel } from './medias.svelte';
import { texteRejet } from '../../noyau/erreurs';
import { estObjet, type Objet } from '../../noyau/lecteurs';

export const TEXTE_INDISPONIBLE = "Les appels ne sont pas disponibles pour l'instant.";
export const TEXTE_PERDUE = "La connexion à l'appel a été perdue.";
/** A message written this long before the clock started still counts as new. */
export const AVANCE_MESSAGES_MS = 5000;

const ANNULE = Symbol('annulé');


/** The failure's own message (a chat error's, a signalling text), else the general rule. */
function texteEchec(e: unknown): string {
  if (estObjet(e) && 'genre' in e && typeof e.message === 'string' && e.message.trim() !== '') return e.message;
  return texteRejet(e);
}

/** Elapsed whole seconds as m:ss, or h:mm:ss from one hour on; empty without a start. */
export function texteDuree(debut: number | null, maintenant: number): string {
  if (debut === null) return '';
  const s = Math.max(0, Math.floor((maintenant - debut) / 1000));
  const deux = (n: number) => String(n).padStart(2, '0');
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h}:${deux(m)}:${deux(s % 60)}` : `${m}:${deux(s % 60)}`;
}

/** The call chat button's label for a count of unread messages. */
export function libelleClavardage(n: number): string {
  if (n <= 0) return 'Clavardage';
  const p = n > 1;
  return `Clavardage, ${n} nouveau${p ? 'x' : ''} message${p ? 's' : ''}`;
}

export class AppelCourant extends MediasAppel {
  erreur = $state<string | null>(null);
  token = $state<string | null>(null);
  titre = $state('');
  debut = $state<number | null>(null);
  aDeux = $state(false);
  autreVenu = $state(false);
  fini = $state<{ token: string; aDeux: boolean } | null>(null);
  tentative = 0;
  readonly suiveur = 'appel-courant';

  /** The room of the call's chat panel, once known; the panel and its count. */
  salle = $state.raw<Salle | null>(null);
  clavardageOuvert = $state(false);
  nonLus = $state(0);
  #vus = new Set<number>();

  sonne = $derived(this.aDeux && !this.autreVenu && (this.etat === 'connexion' || this.etat === 'appel'));

  protected override autreVu(): void {
    this.autreVenu = true;
    if (this.etat === 'appel' && this.debut === null) this.debut = Date.now();
  }

  protected override apresRetrait(): void {
    if (this.aDeux && this.autreVenu && this.etat === 'appel' && this.dansLAppel.size === 0) this.raccrocher();
  }

  async demarrer(token: string, titre: string, videoVoulue: boolean, unAUn = false): Promise<void> {
    if (this.etat !== 'inactif') {
      if (this.token === token) return;
      this.couper();
    }
    this.fini = null;
    this.debut = null;
    this.erreur = null;
    this.#changerSalle(token);
    this.titre = titre;
    this.aDeux = unAUn;
    this.autreVenu = false;
    this.etat = 'connexion';
    const t = ++this.tentative;
    const actuel = () => this.tentative === t;
    const verifier = () => {
      if (!actuel()) throw ANNULE;
    };
    let sig: ClientSignalisation | null = null;
    try {
      const prep = await ApiAppel.preparer(token);
      verifier();
      const reglages = estObjet(prep?.reglages) ? prep.reglages : {};
      this.ice = serveursIce(reglages);
      await this.obtenirMedias(videoVoulue, actuel);
      verifier();
      const serveur = typeof reglages.server === 'string' ? reglages.server.trim() : '';
      if (!serveur) throw new Error(TEXTE_INDISPONIBLE);
      sig = await ClientSignalisation.ouvrir(serveur);
      verifier();
      this.sig = sig;
      const client = sig;
      // A close or a goodbye before the call is established fails it at step "appel".
      let perdue = false;
      client.onArrivee = (l) => this.arrivees(l);
      client.onDepart = (l) => l.forEach((s) => this.retirer(s));
      client.onParticipants = (l) => this.participants(l);
      client.onMessage = (de, d) => void this.message(de, d);
      client.onFin = () => {
        perdue = true;
        if (this.sig === client && this.etat === 'appel') this.echec(TEXTE_PERDUE);
      };
      const auth = estObjet(reglages.helloAuthParams) ? reglages.helloAuthParams['2.0'] : undefined;
      await client.hello(adresseAuthSignalisation(String(prep.serveur ?? '')), auth);
      verifier();
      await client.salle(token, String(prep.session ?? ''));
      verifier();
      await ApiAppel.rejoindre(this.aAudio, this.aVideo);
      verifier();
      if (perdue) throw new Error(TEXTE_PERDUE);
      this.etat = 'appel';
      if (!(this.aDeux && !this.autreVenu)) this.debut = Date.now();
      try {
        suivreSalle(this.suiveur, token);
      } catch {
        // the followed-room registry is a convenience
      }
      await this.publier();
    } catch (e) {
      if (e === ANNULE || estAnnulation(e) || !actuel()) {
        if (sig && this.sig !== sig) sig.fermer();
        // A hang-up during the awaits above may have ended the call meanwhile.
        if ((this.etat as EtatAppel) === 'inactif') {
          this.nettoyer();
          ApiAppel.raccrocher().catch(() => {});
        }
        return;
      }
      this.echec(texteEchec(e));
    }
  }

  /** Fails the call: everything released, the text kept for the error screen. */
  echec(texte: string): void {
    this.nettoyer();
    this.erreur = texte;
    this.etat = 'erreur';
    ApiAppel.raccrocher().catch(() => {});
  }

  override nettoyer(): void {
    super.nettoyer();
    try {
      lacherSalle(this.suiveur);
    } catch {
      // nothing followed
    }
    const sig = this.sig;
    this.sig = null;
    sig?.fermer();
    this.debut = null;
  }

  /** The user's hang-up: the follow-up is remembered, then the call is cut. */
  raccrocher(): void {
    if (this.token !== null && this.etat !== 'inactif') this.fini = { token: this.token, aDeux: this.aDeux };
    this.couper();
  }

  /** Ends the call without follow-up. */
  couper(): void {
    this.tentative++;
    this.nettoyer();
    this.etat = 'inactif';
    this.erreur = null;
    this.#changerSalle(null);
    ApiAppel.raccrocher().catch(() => {});
  }

  /** Dismisses the error screen; the clean-up already happened. */
  fermer(): void {
    this.tentative++;
    this.etat = 'inactif';
    this.erreur = null;
    this.#changerSalle(null);
  }

  // --- the call's chat ------------------------------------------------------------------

  #changerSalle(token: string | null): void {
    if (token === this.token) return;
    this.token = token;
    this.clavardageOuvert = false;
    this.nonLus = 0;
    this.#vus.clear();
    this.salle = null;
    if (token === null) return;
    const connue = magasinTalk.toutes.find((s) => s.token === token);
    if (connue) this.salle = connue;
    else
      ApiTalk.salle(token).then(
        (s) => {
          if (this.token === token && s) this.salle = s;
        },
        () => {},
      );
  }

  ouvrirClavardage(oui: boolean): void {
    this.clavardageOuvert = oui;
    if (oui) this.nonLus = 0;
  }

  /** A "talk-messages" payload: new messages of the call's room count while the panel is closed. */
  messagesRecus(token: string, messages: Message[]): void {
    if (token !== this.token || this.debut === null) return;
    const uid = magasinTalk.uid;
    const depuis = this.debut - AVANCE_MESSAGES_MS;
    for (const m of messages) {
      if (typeof m?.id !== 'number' || this.#vus.has(m.id)) continue;
      this.#vus.add(m.id);
      if (this.clavardageOuvert || m.systemMessage || (uid !== null && m.actorId === uid)) continue;
      if ((m.timestamp ?? 0) * 1000 < depuis) continue;
      this.nonLus++;
    }
  }
}

export const appelCourant = new AppelCourant();

/**
 * A call from a conversation or an answer: in the page where peer
 * connections exist, else in the web office in the system browser.
 */
export async function appeler(token: string, titre: string, video: boolean, unAUn: boolean): Promise<void> {
  if (pairsDisponibles()) await appelCourant.demarrer(token, titre, video, unAUn);
  else await ApiTalk.appel(token);
}

// The alerts watcher reads the call in progress and starts answered calls here.
veilleAlertes.appel = appelCourant;
veilleAlertes.lancerAppel = (token, titre, video, unAUn) => void appelCourant.demarrer(token, titre, video, unAUn);

/** Up to two initials of a name, bracketed parts left out; "?" when nothing remains. */
export function initialesAppel(nom: string): string {
  const mots = nom
    .replace(/\[[^\]]*\]|\([^)]*\)/g, ' ')
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2);
  return mots.map((m) => Array.from(m)[0].toUpperCase()).join('') || '?';
}

// Leaving the page releases the camera, the microphone and the call.
if (typeof window !== 'undefined')
  window.addEventListener('pagehide', () => {
    if (appelCourant.etat !== 'inactif') appelCourant.couper();
  });
