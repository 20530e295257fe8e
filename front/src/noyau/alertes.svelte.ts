// The cloud's alerts watcher: polls the cloud's notifications (every 10 s
// while the window is visible, 30 s otherwise, and on focus), rings for an
// incoming call, announces new chat messages in the arrival banner or as
// system notifications, and raises the expense-book ones. The first poll for
// a user announces nothing: it only records the highest number seen.
//
// Push and the notification channels exist only on mobile devices: on the
// desktop push stays unregistered, so notifications are never held back for
// it. New hub entries (convocations, tasks assigned) are announced too.

import { ApiTalk, notifications, type AlertesRulva } from './api';
import { fenetre } from '../lib/pont';
import { appareil, verrouDossiers } from './appareil.svelte';
import { navigation } from './navigation.svelte';
import { lireTexte, ecrireTexte } from './stockage';
import { avis } from './avis.svelte';
import { appli } from './appli.svelte';
import { UUID, cibleDepensesDuLien, destinationAvis, lireCible, type NotificationHub } from './cibles';
import { salleRegardee } from '../modules/messages/magasinTalk.svelte';
import { champ, chaine, estObjet, nombre, objet, texte, type Objet } from './lecteurs';

export const PREFIXE_ALERTES_VU = 'quorvane.alertes.vu:';
export const PERIODE_VISIBLE_MS = 10_000;
export const PERIODE_CACHEE_MS = 30_000;
export const DUREE_SONNERIE_MS = 45_000;
export const DUREE_ARRIVEE_MS = 6_000;
export const PREFIXE_AVIS_HUB = 'quorvane.avis-hub:';
export const LIMITE_AVIS_HUB = 300;
const LONGUEUR_ARRIVEE = 90;

const SORTES_LIVRE = new Set([
  'livre_depense_a_approuver',
  'livre_depense_approuvee',
  'livre_depense_refusee',
  'livre_depense_inscrite',
  'livre_liberation_rappel',
]);


export interface AppelEntrant {
  id: number;
  token: string;
  titre: string;
  de: string;
  groupe: boolean;
}

export interface Arrivee {
  token: string;
  de: string;
  salle: string;
  groupe: boolean;
  texte: string;
  cle: number;
}

type Alerte = Objet;

const visible = () => typeof document === 'undefined' || document.visibilityState === 'visible';
const auPremierPlan = () => visible() && typeof document !== 'undefined' && document.hasFocus();

/** White space collapsed; past 90 characters, the first 89 and "…". */
export function raccourcir(texte: string): string {
  const propre = texte.replace(/\s+/g, ' ').trim();
  const caracteres = Array.from(propre);
  if (caracteres.length <= LONGUEUR_ARRIVEE) return propre;
  return caracteres.slice(0, LONGUEUR_ARRIVEE - 1).join('').trimEnd() + '…';
}

/** The two-tone ring on Web Audio: every 2 s, 880 Hz then 660 Hz. */
class Sonnerie {
  #contexte: AudioContext | null = null;
  #intervalle: ReturnType<typeof setInterval> | null = null;

  demarrer(): void {
    if (this.#contexte) return;
    try {
      // The prefixed constructor of older WebKit views is in no DOM type: `any` is the only way to name it.
      const Contexte = globalThis.AudioContext ?? (globalThis as any).webkitAudioContext;
      if (!Contexte) return;
      this.#contexte = new Contexte();
    } catch {
      this.#contexte = null;
      return;
    }
    this.#deuxTons();
    this.#intervalle = setInterval(() => this.#deuxTons(), 2000);
  }

  arreter(): void {
    if (this.#intervalle !== null) clearInterval(this.#intervalle);
    this.#intervalle = null;
    const c = this.#contexte;
    this.#contexte = null;
    c?.close().catch(() => {});
  }

  #deuxTons(): void {
    const c = this.#contexte;
    if (!c) return;
    try {
      for (const [frequence, decalage] of [
        [880, 0],
        [660, 0.35],
      ]) {
        const debut = c.currentTime + decalage;
        const oscillateur = c.createOscillator();
        const gain = c.createGain();
        oscillateur.frequency.value = frequence;
        gain.gain.setValueAtTime(0.0001, debut);
        gain.gain.exponentialRampToValueAtTime(0.25, debut + 0.03);
        gain.gain.exponentialRampToValueAtTime(0.0001, debut + 0.3);
        oscillateur.connect(gain).connect(c.destination);
        oscillateur.start(debut);
        oscillateur.stop(debut + 0.32);
      }
    } catch {
      // an output that fails plays nothing
    }
  }
}

export class VeilleAlertes {
  entrant = $state<AppelEntrant | null>(null);
  arrivee = $state<Arrivee | null>(null);
  /** The call in progress, as the call store reports it: idle until calls live in the page. */
  appel: { token: string | null; etat: string } = { token: null, etat: 'inactif' };

  #uid: string | null = null;
  #etag: string | null = null;
  #vu: number | null = null;
  #minuterie: ReturnType<typeof setTimeout> | null = null;
  #minuterieSonnerie: ReturnType<typeof setTimeout> | null = null;
  #minuterieArrivee: ReturnType<typeof setTimeout> | null = null;
  #permis: Promise<boolean> | null = null;
  #canauxCrees = false;
  #pousse = false;
  #sonnerie = new Sonnerie();

  /** Starts for a cloud identity; answers the function that stops. */
  demarrer(uid: string): () => void {
    this.#uid = uid;
    this.#etag = null;
    const texte = lireTexte(PREFIXE_ALERTES_VU + uid);
    if (texte === null) this.#vu = null;
    else {
      const n = Number(texte);
      this.#vu = Number.isFinite(n) ? n : 0;
    }
    void this.#notificationsPermises();
    this.#creerCanaux();
    if (appareil.appareilMobile)
      notifications.pousseInscrire().then(
        (oui) => (this.#pousse = oui === true),
        () => (this.#pousse = false),
      );
    void this.#ciblePousse();
    const relire = () => {
      void this.lire();
      void this.#ciblePousse();
    };
    const surVisibilite = relire;
    window.addEventListener('focus', relire);
    document.addEventListener('visibilitychange', surVisibilite);
    void this.lire();
    return () => {
      window.removeEventListener('focus', relire);
      document.removeEventListener('visibilitychange', surVisibilite);
      if (this.#minuterie !== null) clearTimeout(this.#minuterie);
      this.#minuterie = null;
      if (this.#uid === uid) this.#uid = null;
      this.ignorer();
    };
  }

  async lire(): Promise<void> {
    if (this.#minuterie !== null) clearTimeout(this.#minuterie);
    this.#minuterie = null;
    const pour = this.#uid;
    if (pour === null) return;
    try {
      const reponse: AlertesRulva = await ApiTalk.alertes(this.#etag);
      if (this.#uid === pour) {
        this.#etag = typeof reponse?.etag === 'string' ? reponse.etag : null;
        if (Array.isArray(reponse?.liste)) this.#traiter(reponse.liste);
      }
    } catch {
      // silent: the poll goes on
    }
    if (this.#uid !== pour) return;
    if (this.#minuterie !== null) clearTimeout(this.#minuterie);
    this.#minuterie = setTimeout(() => void this.lire(), visible() ? PERIODE_VISIBLE_MS : PERIODE_CACHEE_MS);
  }

  #traiter(liste: Alerte[]): void {
    const alertes = liste.flatMap((a): (Alerte & { notification_id: number })[] => {
      const id = nombre(champ(a, 'notification_id'), NaN);
      return estObjet(a) && Number.isFinite(id) ? [{ ...a, notification_id: id }] : [];
    });
    // 1.
    const plusHaut = alertes.reduce((m, a) => Math.max(m, a.notification_id), 0);
    // 2. A rung call gone from the list was answered elsewhere or ended.
    if (this.entrant && !alertes.some((a) => a.notification_id === this.entrant!.id)) this.ignorer();
    // 3. The first poll for this identity announces nothing.
    if (this.#vu === null) return this.#noterVu(plusHaut);
    // 4.
    const vu = this.#vu;
    const nouvelles = alertes.filter((a) => a.notification_id > vu).sort((a, b) => a.notification_id - b.notification_id);
    if (nouvelles.length === 0) return;
    this.#noterVu(Math.max(plusHaut, vu));
    // 5.–6.
    const messages: Arrivee[] = [];
    const titres = new Map<Arrivee, string>();
    for (const a of nouvelles) {
      const parametres = objet(a.subjectRichParameters);
      const appel = parametres.call;
      if (a.app !== 'spreed') {
        if (!SORTES_LIVRE.has(chaine(a.object_type))) continue;
        const id = typeof a.object_id === 'string' ? a.object_id : '';
        const cible =
          cibleDepensesDuLien(a.link) ??
          (UUID.test(id) ? (a.object_type === 'livre_liberation_rappel' ? `liberation:${id}` : id) : '');
        void this.#notifier('messages', texte(a.subject) || 'Quorvane', String(a.message ?? ''), `depenses:${cible}`);
        continue;
      }
      if (!estObjet(appel)) continue;
      const token = String(a.object_id ?? '').split('/')[0] || String(appel.id ?? '');
      const groupe = appel['call-type'] !== 'one2one';
      const appelant = String(champ(parametres.user, 'name') ?? '');
      const salle = String(appel.name ?? '');
      if (a.object_type === 'call') {
        const titre = salle || appelant || 'Appel';
        this.#sonner({ id: a.notification_id, token, titre, de: appelant || titre, groupe });
      } else if (a.object_type === 'chat') {
        if (salleRegardee(token)) continue;
        const mention = /mention/i.test(String(a.subject ?? '')) || parametres.mention !== undefined;
        const de = appelant || salle;
        const titre = mention ? `${de} vous mentionne · ${salle}` : groupe ? `${de} · ${salle}` : de;
        const arrivee = { token, de, salle, groupe, texte: String(a.message || 'Nouveau message'), cle: 0 };
        titres.set(arrivee, titre);
        messages.push(arrivee);
      }
    }
    // 7.
    if (messages.length === 0) return;
    if (auPremierPlan() && !verrouDossiers.ferme('griefs')) {
      const dernier = messages[messages.length - 1];
      this.annoncer({ ...dernier, texte: raccourcir(dernier.texte) });
    } else if (messages.length > 3) {
      void this.#notifier('messages', 'Quorvane', `${messages.length} nouveaux messages`, 'messages');
    } else for (const m of messages) void this.#notifier('messages', titres.get(m)!, m.texte, `ouvrir:${m.token}`);
  }

  #noterVu(n: number): void {
    this.#vu = n;
    if (this.#uid !== null) ecrireTexte(PREFIXE_ALERTES_VU + this.#uid, String(n));
  }

  #sonner(appel: AppelEntrant): void {
    if (this.appel.etat !== 'inactif' && this.appel.token === appel.token) return;
    this.entrant = appel;
    if (this.appel.etat === 'inactif') this.#sonnerie.demarrer();
    if (this.#minuterieSonnerie !== null) clearTimeout(this.#minuterieSonnerie);
    this.#minuterieSonnerie = setTimeout(() => this.ignorer(), DUREE_SONNERIE_MS);
    const corps = appel.groupe ? `Appel dans « ${appel.titre} »` : `${appel.de} vous appelle`;
    void this.#notifier('appels', 'Appel entrant', corps, `appel:${appel.token}`);
    if (!appareil.appareilMobile) fenetre.demanderAttention(true).catch(() => {});
  }

  annoncer(contenu: Omit<Arrivee, 'cle'>): void {
    this.arrivee = { ...contenu, cle: Date.now() };
    if (this.#minuterieArrivee !== null) clearTimeout(this.#minuterieArrivee);
    this.#minuterieArrivee = setTimeout(() => {
      this.#minuterieArrivee = null;
      this.arrivee = null;
    }, DUREE_ARRIVEE_MS);
  }

  fermerArrivee(ouvrir = false): void {
    const token = this.arrivee?.token;
    this.arrivee = null;
    if (this.#minuterieArrivee !== null) clearTimeout(this.#minuterieArrivee);
    this.#minuterieArrivee = null;
    if (ouvrir && token) navigation.aller('messages', `ouvrir:${token}`);
  }

  ignorer(): void {
    this.entrant = null;
    this.#sonnerie.arreter();
    if (this.#minuterieSonnerie !== null) clearTimeout(this.#minuterieSonnerie);
    this.#minuterieSonnerie = null;
  }

  /**
   * The call store's start, once calls live in the page: (token, title,
   * video, one-to-one). Without it, or without peer connections, a call is
   * answered in the system browser.
   */
  lancerAppel: ((token: string, titre: string, video: boolean, unAUn: boolean) => void) | null = null;

  repondre(): void {
    const appel = this.entrant;
    this.ignorer();
    if (!appel) return;
    if (this.lancerAppel && typeof globalThis.RTCPeerConnection === 'function')
      this.lancerAppel(appel.token, appel.titre, true, !appel.groupe);
    else ApiTalk.appel(appel.token).catch(() => {});
  }

  /** The target of the last tapped push, on mobile devices only. */
  async #ciblePousse(): Promise<void> {
    if (!appareil.appareilMobile) return;
    let cible: unknown = null;
    try {
      cible = await notifications.pousseCible();
    } catch {
      cible = null;
    }
    if (typeof cible !== 'string' || cible === '') return;
    if (cible.startsWith('appel:') && this.lancerAppel && typeof globalThis.RTCPeerConnection === 'function') {
      const token = cible.slice(6);
      const rung = this.entrant?.token === token ? this.entrant : null;
      this.ignorer();
      this.lancerAppel(token, rung?.titre ?? 'Appel', true, rung !== null && !rung.groupe);
      return;
    }
    this.ouvrir(cible);
  }

  /** New hub entries (convocations, tasks assigned) as system notifications, each once. */
  avisHub(liste: NotificationHub[]): void {
    const moi = appli.compte?.moi?.usager?.id;
    if (appareil.appareilMobile || moi === undefined || moi === null) return;
    const cle = PREFIXE_AVIS_HUB + String(moi);
    const ids = liste.map((n) => n.id);
    let connus: string[] | null = null;
    try {
      const lu = JSON.parse(lireTexte(cle) ?? 'null');
      if (Array.isArray(lu)) connus = lu.map(String);
    } catch {
      connus = null;
    }
    if (connus !== null) {
      const deja = new Set(connus);
      for (const n of liste) {
        if (n.lue_le || deja.has(n.id)) continue;
        if (n.genre === 'tache_confiee') void this.#notifier('messages', 'Tâche confiée', corpsTacheConfiee(n.corps), `hub:${n.id}`);
        else if (n.genre === 'evenement_convocation')
          void this.#notifier('messages', 'Convocation', n.titre || n.corps || 'Vous êtes convoqué·e à une séance.', `hub:${n.id}`);
      }
    }
    const tous = [...new Set([...ids, ...(connus ?? [])])].slice(0, LIMITE_AVIS_HUB);
    ecrireTexte(cle, JSON.stringify(tous));
  }

  /** Opens a target text ("hub:…", "depenses:…", "appel:…", "tache:<uuid>", a room target, "messages"). */
  async ouvrir(cible: string): Promise<void> {
    const lue = lireCible(cible);
    if (lue.sorte === 'hub') {
      await avis.charger();
      const entree = avis.liste.find((n) => n.id === lue.id);
      if (!entree) return;
      const destination = destinationAvis(entree);
      if (destination) navigation.aller(destination.vue, destination.cible);
      void avis.suivie(entree);
      return;
    }
    if (lue.sorte === 'appel') {
      if (this.entrant?.token === lue.token) return this.repondre();
      return navigation.aller('messages', `ouvrir:${lue.token}`);
    }
    navigation.aller(lue.destination.vue, lue.destination.cible);
  }

  // --- system notifications ----------------------------------------------------------

  #notificationsPermises(): Promise<boolean> {
    this.#permis ??= (async () => {
      try {
        // The browser's own answer when it has decided, else the plugin's.
        const navigateur = globalThis.Notification?.permission;
        if (navigateur === 'granted') return true;
        if (navigateur === 'denied') return false;
        if ((await notifications.permises()) === true) return true;
        return (await notifications.demanderPermission()) === 'granted';
      } catch {
        return false;
      }
    })();
    return this.#permis;
  }

  #creerCanaux(): void {
    if (!appareil.appareilMobile || this.#canauxCrees) return;
    this.#canauxCrees = true;
    for (const [id, name] of [
      ['messages', 'Messages'],
      ['appels', 'Appels entrants'],
    ])
      notifications.creerCanal(id, name).catch(() => {});
  }

  async #notifier(canal: string, title: string, body: string, cible: string): Promise<void> {
    try {
      if (!(await this.#notificationsPermises())) return;
      if (this.#pousse && !visible()) return;
      // Where the page may show notifications itself, its constructor does,
      // and a click on one opens its target.
      const Constructeur = globalThis.Notification;
      if (typeof Constructeur === 'function' && Constructeur.permission === 'granted') {
        const n = new Constructeur(title, { body });
        n.onclick = () => {
          window.focus();
          void this.ouvrir(cible);
        };
        return;
      }
      const options: Record<string, unknown> = { title, body, extra: { cible }, autoCancel: true };
      if (appareil.appareilMobile) options.channelId = canal;
      await notifications.notifier(options);
    } catch {
      // a notification that cannot be shown is left out
    }
  }
}

/** "Confiée par …" up to the first line break or stop; the fixed sentence otherwise. */
export function corpsTacheConfiee(corps: unknown): string {
  const m = typeof corps === 'string' ? /^Confiée par [^\n.·:—–]*/.exec(corps) : null;
  return m ? m[0].trim() : 'Une tâche vous est confiée.';
}

export const veilleAlertes = new VeilleAlertes();
avis.ecouter((liste) => veilleAlertes.avisHub(liste));
