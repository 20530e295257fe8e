// The chat's display rules, shared by every chat screen so that the room
// list, the conversation, the thread panel and the notifications agree:
// which rooms are discussions, how a message's text is flattened, which
// system messages are hidden, how call events are summarised, how received
// messages are merged, how days and times are labelled, and the channel
// vocabulary. Pure functions; the only state is the bridge actor id.

import type { Message, ParametreRiche, Salle, Sondage } from '../../noyau/api';
import { booleenOpt, chaineOpt, chaineOuNul, estObjet, objets, sansAbsents, texte, type Objet } from '../../noyau/lecteurs';

// --- the bridge actor -----------------------------------------------------------

let acteurPont = 'brimsal-bridge';
let acteurRemplace = false;

/** Replaces the bridge actor id once, with a non-empty text. */
export function definirActeurPont(id: unknown): void {
  if (acteurRemplace || typeof id !== 'string' || id === '') return;
  acteurPont = id;
  acteurRemplace = true;
}

export function acteurDuPont(): string {
  return acteurPont;
}

// --- vocabularies -----------------------------------------------------------------

export const SORTES_PARTAGES: ReadonlyArray<{ sorte: string; titre: string }> = [
  { sorte: 'media', titre: 'Photos et vidéos' },
  { sorte: 'file', titre: 'Fichiers' },
  { sorte: 'audio', titre: 'Audio' },
  { sorte: 'voice', titre: 'Messages vocaux' },
  { sorte: 'recording', titre: "Enregistrements d'appel" },
  { sorte: 'poll', titre: 'Sondages' },
  { sorte: 'location', titre: 'Lieux' },
  { sorte: 'deckcard', titre: 'Cartes Deck' },
  { sorte: 'other', titre: 'Autres' },
];

export const MODES_ACCES: ReadonlyArray<{ valeur: string; libelle: string; aide: string }> = [
  {
    valeur: 'publique',
    libelle: 'Public',
    aide: 'Listé dans « Parcourir les canaux » pour l\'exécutif et les délégué·es, qui le rejoignent eux-mêmes.',
  },
  { valeur: 'sur_demande', libelle: 'Sur demande', aide: "Listé ; on demande à le rejoindre, et l'exécutif accepte ou refuse." },
  { valeur: 'privee', libelle: 'Privé', aide: "Invisible pour qui n'en est pas ; seul l'exécutif y ajoute des personnes." },
];

export const MODES_ECRITURE: ReadonlyArray<{ valeur: string; libelle: string; aide: string }> = [
  { valeur: 'tous', libelle: 'Tout le monde', aide: 'Chaque membre du canal écrit.' },
  { valeur: 'moderateurs', libelle: "L'exécutif seulement", aide: "Les autres lisent, comme dans un canal d'annonces." },
];

const LIBELLES_INSTANCES: Record<string, string> = { executif: 'Exécutif', delegues: 'Délégué·es', annonces: 'Annonces' };

export function libelleInstance(type: string): string {
  return Object.hasOwn(LIBELLES_INSTANCES, type) ? LIBELLES_INSTANCES[type] : type;
}

// --- rooms -------------------------------------------------------------------------

export function estTeteATete(salle: Salle): boolean {
  return salle.type === 1 || salle.type === 5;
}

export function estDiscussion(salle: Salle, jetonsGeres: ReadonlySet<string>): boolean {
  if (jetonsGeres.has(salle.token)) return false;
  if (salle.objectType) return false;
  return salle.type !== 4 && salle.type !== 6;
}

export type FiltreSalles = 'tout' | 'non_lus' | 'personnes' | 'groupes';

export function normaliser(texte: string): string {
  return texte.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

// What a search looks in, normalised once per room record (a refresh brings
// new records): its name and its last message's text.
const textesDesSalles = new WeakMap<Salle, [string, string]>();

function textesCherches(s: Salle): [string, string] {
  let textes = textesDesSalles.get(s);
  if (!textes) {
    textes = [normaliser(s.displayName ?? ''), s.lastMessage ? normaliser(texteMessage(s.lastMessage)) : ''];
    textesDesSalles.set(s, textes);
  }
  return textes;
}

export function filtrerSalles(salles: Salle[], filtre: FiltreSalles, recherche: string): Salle[] {
  let garde = salles.filter((s) => {
    switch (filtre) {
      case 'non_lus':
        return (s.unreadMessages ?? 0) > 0;
      case 'personnes':
        return estTeteATete(s);
      case 'groupes':
        return !estTeteATete(s);
      default:
        return true;
    }
  });
  const cherche = normaliser(recherche.trim());
  if (cherche !== '') garde = garde.filter((s) => textesCherches(s).some((t) => t.includes(cherche)));
  // A stable sort: equal rooms keep the answer's order.
  return garde.sort(
    (a, b) => Number(!!b.isFavorite) - Number(!!a.isFavorite) || (b.lastActivity ?? 0) - (a.lastActivity ?? 0),
  );
}

export function initialesDe(nom: string): string {
  return nom
    .split(/[\s\-—]+/u)
    .filter((mot) => /\p{L}/u.test(mot))
    .slice(0, 2)
    .map((mot) => mot.match(/\p{L}/u)![0].toUpperCase())
    .join('');
}

export function estModerateur(salle: Salle): boolean {
  return salle.participantType === 1 || salle.participantType === 2 || salle.participantType === 6;
}

export function peutEcrire(salle: Salle, canal?: { puis_ecrire?: boolean } | null): boolean {
  if (canal && canal.puis_ecrire === false) return false;
  if (salle.readOnly) return false;
  // 0 is the service's "default permissions", and the back end's value for a room given none.
  return !salle.permissions || (salle.permissions & 128) !== 0;
}

// --- message text --------------------------------------------------------------------

export const MOTIF_PARAMETRE = /\{([A-Za-z0-9_-]+)\}/g;
const TYPES_AROBASE = new Set(['user', 'guest', 'call', 'user-group']);

export function parametreDe(message: Pick<Message, 'messageParameters'>, cle: string): ParametreRiche | null {
  const p = message.messageParameters;
  if (!p || typeof p !== 'object' || !Object.hasOwn(p, cle)) return null;
  const v = p[cle];
  return typeof v === 'object' && v !== null ? v : null;
}

export function nomFichier(nom: string): string {
  const m = /^([a-z0-9]{7,9})-(.+)$/s.exec(nom);
  return m && /[0-9]/.test(m[1]) && /[a-z]/.test(m[1]) ? m[2] : nom;
}

export function texteMessage(message: Partial<Message>): string {
  const systeme = !!message.systemMessage;
  return String(message.message ?? '').replace(MOTIF_PARAMETRE, (tout, cle: string) => {
    const p = parametreDe(message, cle);
    if (!p) return tout;
    const nom = String(p.name ?? '');
    if (p.type === 'file') return nomFichier(nom);
    if (!systeme && TYPES_AROBASE.has(String(p.type))) return `@${nom}`;
    return nom;
  });
}

export function estDeMoi(message: Partial<Message>, uid: string | null | undefined): boolean {
  return !!uid && message.actorType === 'users' && message.actorId === uid;
}

export function estDuPont(message: Partial<Message>): boolean {
  return !!message.systemMessage && message.actorType === 'users' && message.actorId === acteurPont;
}

// System messages that change another message rather than show themselves.
const SYSTEMES_CACHES = new Set([
  'message_edited',
  'message_deleted',
  'reaction',
  'reaction_revoked',
  'reaction_deleted',
  'poll_voted',
]);

export function estVisible(message: Partial<Message>): boolean {
  if (SYSTEMES_CACHES.has(message.systemMessage ?? '')) return false;
  return !estDuPont(message);
}

export function fichierDuMessage(message: Partial<Message>): ParametreRiche | null {
  const f = parametreDe(message, 'file');
  return f && f.type === 'file' ? f : null;
}

export function estImage(fichier: ParametreRiche | null): boolean {
  return typeof fichier?.mimetype === 'string' && fichier.mimetype.startsWith('image/');
}

export function estVocal(message: Partial<Message>): boolean {
  return message.messageType === 'voice-message' || message.messageType === 'record-audio';
}

// --- call lines ---------------------------------------------------------------------------

export interface LigneAppel {
  texte: string;
  manque: boolean;
}

const deuxChiffres = (n: number) => String(n).padStart(2, '0');

/** "3 min 05", "1 h 02", "2 min", "45 s" from the duration at the end of a text; null without one. */
export function dureeAppel(texte: string): string | null {
  const m = /(\d+):(\d{2})(?::(\d{2}))?\)?\s*$/.exec(texte);
  if (!m) return null;
  if (m[3] !== undefined) return `${Number(m[1])} h ${m[2]}`;
  const minutes = Number(m[1]);
  const secondes = Number(m[2]);
  if (minutes === 0) return `${secondes} s`;
  if (secondes === 0) return `${minutes} min`;
  return `${minutes} min ${deuxChiffres(secondes)}`;
}

/** For each call event's id, its line, or null when it is hidden; other messages are absent. */
export function resumesAppels(messages: Partial<Message>[]): Map<number, LigneAppel | null> {
  const lignes = new Map<number, LigneAppel | null>();
  let attente: number | null = null;
  const cacherAttente = () => {
    if (attente !== null) lignes.set(attente, null);
    attente = null;
  };
  for (const m of messages) {
    const s = m.systemMessage ?? '';
    if (!s.startsWith('call_') || typeof m.id !== 'number') continue;
    if (s === 'call_started') {
      cacherAttente();
      lignes.set(m.id, { texte: 'Appel en cours', manque: false });
      attente = m.id;
    } else if (s === 'call_ended' || s === 'call_ended_everyone') {
      const duree = dureeAppel(texteMessage(m));
      lignes.set(m.id, { texte: duree ? `Appel · ${duree}` : 'Appel', manque: false });
      cacherAttente();
    } else if (s === 'call_missed' || s === 'call_tried') {
      lignes.set(m.id, { texte: s === 'call_missed' ? 'Appel manqué' : 'Appel sans réponse', manque: true });
      cacherAttente();
    } else lignes.set(m.id, null);
  }
  return lignes;
}

export function resumeAppel(message: Partial<Message>, appelEnCours: boolean): string | null {
  const s = message.systemMessage ?? '';
  if (!s.startsWith('call_')) return null;
  const ligne = s === 'call_started' ? null : resumesAppels([{ ...message, id: message.id ?? 0 }]).get(message.id ?? 0);
  if (ligne) return ligne.texte;
  return appelEnCours ? 'Appel en cours' : 'Appel';
}

// --- merging received messages ---------------------------------------------------------------

const SYSTEMES_SUR_PARENT = new Set([...SYSTEMES_CACHES, 'message_pinned', 'message_unpinned']);

/** The list with the received messages stored by id, their parents overlaid, sorted by id. */
// Messages newer than all the list's, the usual arrival: appended to the list
// (in id order, without doubles) without rebuilding it. Null when the general
// merge is needed (an older or repeated id, a change to a parent).
function ajoutEnFin(liste: Message[], recus: unknown[]): Message[] | null {
  if (liste.length === 0) return null;
  for (let i = 1; i < liste.length; i++) if (!(liste[i - 1].id < liste[i].id)) return null;
  let dernier = liste[liste.length - 1].id;
  const ajoutes: Message[] = [];
  for (const r of recus) {
    if (typeof r !== 'object' || r === null) continue;
    const recu = r as Message;
    if (typeof recu.id !== 'number' || !Number.isFinite(recu.id)) continue;
    if (recu.id <= dernier || SYSTEMES_SUR_PARENT.has(recu.systemMessage ?? '')) return null;
    dernier = recu.id;
    ajoutes.push(recu);
  }
  return [...liste, ...ajoutes];
}

export function fusionnerRecus(liste: Message[], recus: unknown[]): Message[] {
  const ajout = ajoutEnFin(liste, recus);
  if (ajout) return ajout;
  const index = new Map<number, Message>();
  // Whether the map's insertion order is still the id order (a replaced
  // entry keeps its place): then no sort is needed.
  let trie = true;
  let dernier = -Infinity;
  const placer = (m: Message) => {
    if (!index.has(m.id)) {
      if (m.id > dernier) dernier = m.id;
      else trie = false;
    }
    index.set(m.id, m);
  };
  for (const m of liste) placer(m);
  for (const r of recus) {
    if (typeof r !== 'object' || r === null) continue;
    const recu = r as Message;
    if (typeof recu.id !== 'number' || !Number.isFinite(recu.id)) continue;
    placer(recu);
    const parent = recu.parent;
    if (
      SYSTEMES_SUR_PARENT.has(recu.systemMessage ?? '') &&
      parent &&
      typeof parent === 'object' &&
      typeof parent.id === 'number' &&
      Number.isFinite(parent.id) &&
      parent.message !== undefined
    )
      placer({ ...(index.get(parent.id) ?? {}), ...parent } as Message);
  }
  const resultat = [...index.values()];
  return trie ? resultat : resultat.sort((a, b) => a.id - b.id);
}

// --- times ------------------------------------------------------------------------------------

const LOCALE = 'fr-CA';

function jourLocal(d: Date): number {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** The moment of a stamp in seconds, or null when no date holds it (a service's odd value): it then has no label. */
function dateDe(secondes: number): Date | null {
  const d = new Date(secondes * 1000);
  return Number.isNaN(d.getTime()) ? null : d;
}

function joursEntre(d: Date, maintenant: Date): number {
  return Math.round((jourLocal(maintenant) - jourLocal(d)) / 86_400_000);
}

// A formatter is slow to make and a list asks for the same few days again and
// again: each label is kept by the local date it names (the label depends on
// nothing else), a bounded number of them.
const libellesGardes = new Map<string, string>();

function libelleGarde(d: Date, genre: string, faire: () => string): string {
  const cle = `${genre}${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
  let libelle = libellesGardes.get(cle);
  if (libelle === undefined) {
    if (libellesGardes.size >= 4096) libellesGardes.clear();
    libelle = faire();
    libellesGardes.set(cle, libelle);
  }
  return libelle;
}

export function libelleJour(secondes: number, maintenant: Date = new Date()): string {
  const d = dateDe(secondes);
  if (!d) return '';
  const ecart = joursEntre(d, maintenant);
  if (ecart === 0) return "Aujourd'hui";
  if (ecart === 1) return 'Hier';
  const autreAnnee = d.getFullYear() !== maintenant.getFullYear();
  return libelleGarde(d, autreAnnee ? 'jour-annee ' : 'jour ', () =>
    new Intl.DateTimeFormat(LOCALE, {
      weekday: 'long',
      day: 'numeric',
      month: 'long',
      year: autreAnnee ? 'numeric' : undefined,
    }).format(d),
  );
}

export function heureMessage(secondes: number): string {
  const d = dateDe(secondes);
  if (!d) return '';
  return `${deuxChiffres(d.getHours())}:${deuxChiffres(d.getMinutes())}`;
}

export function libelleQuand(secondes: number | null | undefined, maintenant: Date = new Date()): string {
  const d = secondes ? dateDe(secondes) : null;
  if (!secondes || !d) return '';
  const ecart = joursEntre(d, maintenant);
  if (ecart === 0) return heureMessage(secondes);
  if (ecart === 1) return 'Hier';
  return libelleGarde(d, 'quand ', () => new Intl.DateTimeFormat(LOCALE, { day: 'numeric', month: 'short' }).format(d));
}

export function citationMessage(message: Partial<Message>): string {
  const d = dateDe(message.timestamp ?? 0);
  const quand = d ? `${new Intl.DateTimeFormat(LOCALE, { dateStyle: 'long', timeStyle: 'short' }).format(d)}, ` : '';
  return `${texteMessage(message)}\n\n— ${message.actorDisplayName ?? ''}, ${quand}depuis Messages`;
}

// --- errors -------------------------------------------------------------------------------------

export function estIntrouvable(erreur: unknown): boolean {
  if (!estObjet(erreur)) return false;
  if (erreur.code === 'INTROUVABLE' || erreur.code === 'NOT_FOUND') return true;
  return typeof erreur.message === 'string' && /(?<![\p{L}\p{N}_])404\)?$/u.test(erreur.message);
}

export function estErreurTalk(erreur: unknown, genre?: string): erreur is { genre: string; message: string } {
  return (
    estObjet(erreur) &&
    typeof erreur.genre === 'string' &&
    typeof erreur.message === 'string' &&
    (genre === undefined || erreur.genre === genre)
  );
}

// --- threads ---------------------------------------------------------------------------------------

export function estReponseDeFil(m: Partial<Message>): boolean {
  return m.isThread === true && !!m.threadId && m.threadId !== m.id;
}

export function estRacineDeFil(m: Partial<Message>): boolean {
  return m.isThread === true && (!m.threadId || m.threadId === m.id);
}

export function sansReponsesDeFil<T extends Partial<Message>>(liste: T[]): T[] {
  return liste.filter((m) => !estReponseDeFil(m));
}

export function reponsesDuFil<T extends Partial<Message>>(liste: T[], racine: number): T[] {
  return liste.filter((m) => m.isThread === true && m.threadId === racine && m.id !== racine && !m.systemMessage);
}

export function nombreDeReponses(racine: Partial<Message>, liste: Partial<Message>[]): number {
  return Math.max(racine.threadReplies ?? 0, reponsesDuFil(liste, racine.id ?? NaN).length);
}

// --- polls ----------------------------------------------------------------------------------------------

export function sondageDuMessage(m: Partial<Message>): { id: number; question: string } | null {
  const o = parametreDe(m, 'object');
  if (!o || o.type !== 'talk-poll') return null;
  const id = Number(o.id);
  return Number.isFinite(id) && id > 0 ? { id, question: String(o.name ?? '') } : null;
}

export function resultatsSondage(sondage: Sondage): Array<{ option: string; votes: number; part: number }> {
  const votes = sondage.options.map((_, i) => {
    const n = sondage.votes?.[`option-${i}`];
    return typeof n === 'number' && Number.isFinite(n) ? n : 0;
  });
  const total = votes.reduce((a, b) => a + b, 0);
  return sondage.options.map((option, i) => ({ option, votes: votes[i], part: total === 0 ? 0 : votes[i] / total }));
}

export function resultatsVisibles(sondage: Sondage): boolean {
  return sondage.status === 1 || (sondage.resultMode === 0 && (sondage.votedSelf?.length ?? 0) > 0);
}

// --- channels ------------------------------------------------------------------------------------------

/** A union channel as the chat screens read it. */
export interface Canal {
  id: string;
  nom: string;
  description?: string;
  accreditation?: string | null;
  couleur?: string | null;
  sorte?: string;
  visibilite?: string;
  qui_ecrit?: string;
  archive?: boolean;
  membre?: boolean;
  etat?: string;
  jeton_talk?: string | null;
  puis_gerer?: boolean;
  puis_quitter?: boolean;
  puis_ecrire?: boolean;
  demandes_en_attente?: number;
  instance?: { type?: string } | null;
  membres?: Array<{ id: string; nom: string; moderateur?: boolean; conseiller?: boolean }>;
  demandes?: Array<{ id: string; nom?: string; personne?: { nom?: string }; le?: string }>;
  [cle: string]: unknown;
}

/** A channel read from the server's record: its named fields keep their type (a wrong-typed one reads as absent and is left out), the others stay as they came; null when it is no record. */
export function lireCanal(v: unknown): Canal | null {
  return estObjet(v) ? canalDe(v) : null;
}

function canalDe(v: Objet): Canal {
  const n = v.demandes_en_attente;
  const i = v.instance;
  return sansAbsents({
    ...v,
    id: texte(v.id),
    nom: texte(v.nom),
    description: chaineOpt(v.description),
    accreditation: chaineOuNul(v.accreditation),
    couleur: chaineOuNul(v.couleur),
    sorte: chaineOpt(v.sorte),
    visibilite: chaineOpt(v.visibilite),
    qui_ecrit: chaineOpt(v.qui_ecrit),
    archive: booleenOpt(v.archive),
    membre: booleenOpt(v.membre),
    etat: chaineOpt(v.etat),
    jeton_talk: chaineOuNul(v.jeton_talk),
    puis_gerer: booleenOpt(v.puis_gerer),
    puis_quitter: booleenOpt(v.puis_quitter),
    puis_ecrire: booleenOpt(v.puis_ecrire),
    demandes_en_attente: typeof n === 'number' && Number.isFinite(n) ? n : undefined,
    instance: estObjet(i) ? sansAbsents({ ...i, type: chaineOpt(i.type) }) : i === null ? null : undefined,
    membres: Array.isArray(v.membres)
      ? objets(v.membres).map((m) =>
          sansAbsents({ ...m, id: texte(m.id), nom: texte(m.nom), moderateur: booleenOpt(m.moderateur), conseiller: booleenOpt(m.conseiller) }),
        )
      : undefined,
    demandes: Array.isArray(v.demandes)
      ? objets(v.demandes).map((d) =>
          sansAbsents({
            ...d,
            id: texte(d.id),
            nom: chaineOpt(d.nom),
            personne: estObjet(d.personne) ? sansAbsents({ ...d.personne, nom: chaineOpt(d.personne.nom) }) : undefined,
            le: chaineOpt(d.le),
          }),
        )
      : undefined,
  });
}

/** The channels of a list; an item that is no record is left out. */
export function lireCanaux(v: unknown): Canal[] {
  return objets(v).map(canalDe);
}

export function libelleAcces(valeur: string): string {
  return MODES_ACCES.find((m) => m.valeur === valeur)?.libelle ?? '';
}

export function estCanalCree(canal: Canal): boolean {
  return canal.instance?.type === 'cree';
}

export function actionCanal(canal: Canal): 'rejoindre' | 'demander' | 'annuler' | null {
  switch (canal.etat) {
    case 'a_rejoindre':
      return 'rejoindre';
    case 'a_demander':
      return 'demander';
    case 'demande_envoyee':
      return 'annuler';
    default:
      return null;
  }
}

export function issueAdhesion(canal: Canal): 'demande' | 'rejoint' {
  return !canal.membre && canal.etat === 'demande_envoyee' ? 'demande' : 'rejoint';
}

export function remplacerParId<T extends { id: unknown }>(liste: T[], element: T): T[] {
  const i = liste.findIndex((e) => e.id === element.id);
  if (i < 0) return [...liste, element];
  const copie = [...liste];
  copie[i] = element;
  return copie;
}

export function estExecutif(roles: readonly string[]): boolean {
  return roles.includes('executif') || roles.includes('president');
}

export function nomPersonne(p: { id?: unknown; nom?: string; personne?: { nom?: string } }): string {
  return p.nom || p.personne?.nom || String(p.id ?? '');
}

export function sansCeux<T extends { id: unknown }>(liste: T[], exclus: Array<{ id: unknown }>): T[] {
  const ids = new Set(exclus.map((e) => e.id));
  return liste.filter((e) => !ids.has(e.id));
}

export function origineConseiller(c: { source?: string; federation?: unknown }): string {
  if (c.source !== 'federation') return 'Syndicat';
  const f = c.federation;
  if (estObjet(f)) {
    if (typeof f.nom_court === 'string' && f.nom_court) return f.nom_court;
    if (typeof f.nom === 'string' && f.nom) return f.nom;
  }
  return typeof f === 'string' && f ? f : 'Fédération';
}

export interface GroupeCanaux<C = Canal> {
  accreditation: string;
  couleur: string | null;
  canaux: C[];
}

export function grouperCanaux<C extends Canal>(canaux: C[], ordre: readonly string[]): GroupeCanaux<C>[] {
  const groupes = new Map<string, GroupeCanaux<C>>();
  for (const canal of canaux) {
    const cle = canal.accreditation ?? '';
    let g = groupes.get(cle);
    if (!g) groupes.set(cle, (g = { accreditation: cle, couleur: null, canaux: [] }));
    if (!g.couleur && canal.couleur) g.couleur = canal.couleur;
    g.canaux.push(canal);
  }
  const rang = (a: string) => {
    const i = ordre.indexOf(a);
    return i < 0 ? Infinity : i;
  };
  const comparer = new Intl.Collator('fr-CA').compare;
  const liste = [...groupes.values()].sort((a, b) => {
    const ra = rang(a.accreditation);
    const rb = rang(b.accreditation);
    return ra === rb ? 0 : ra < rb ? -1 : 1;
  });
  for (const g of liste)
    g.canaux.sort((a, b) => Number(!!a.archive) - Number(!!b.archive) || comparer(a.nom ?? '', b.nom ?? ''));
  return liste;
}

/** The channels with their room (by `jeton_talk`), grouped. */
export function grouperCanauxAvecSalles(
  canaux: Canal[],
  ordre: readonly string[],
  salles: Salle[],
): GroupeCanaux<Canal & { salle: Salle | null }>[] {
  const parJeton = new Map(salles.map((s) => [s.token, s]));
  return grouperCanaux(
    canaux.map((c) => ({ ...c, salle: (c.jeton_talk && parJeton.get(c.jeton_talk)) || null })),
    ordre,
  );
}

export function chercherCanaux<C extends Canal & { salle?: Salle | null }>(
  groupes: GroupeCanaux<C>[],
  recherche: string,
): GroupeCanaux<C>[] {
  const cherche = normaliser(recherche.trim());
  if (cherche === '') return groupes;
  return groupes
    .map((g) => ({
      ...g,
      canaux: g.canaux.filter(
        (c) => normaliser(c.nom ?? '').includes(cherche) || normaliser(c.salle?.displayName ?? '').includes(cherche),
      ),
    }))
    .filter((g) => g.canaux.length > 0);
}
