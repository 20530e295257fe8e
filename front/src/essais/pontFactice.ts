// A stand-in for the program behind the bridge, for the interface's unit
// tests: it records each command with its arguments, answers canned records
// (the back end's shapes) or errors, and emits events to the listeners.
// A command it does not know answers as the program does.

import type { Evenement } from '../lib/pont';
import erreursDorsales from './erreursDorsales.json';

type Reponse = (args: Record<string, unknown>) => unknown;

/** The rejections the back end's own writers give (kept equal to them by a test of the back end). */
export type CasErreur = keyof typeof erreursDorsales;

/** A fresh copy of one of those rejections, for `pont.echouer`. */
export function erreurDorsale(cas: CasErreur): unknown {
  return structuredClone(erreursDorsales[cas]);
}

/**
 * One recorded command. The arguments are unknown values; a test that reads
 * deeper than a field names the shape it expects through `appelsDe<A>`.
 */
export interface Appel<A extends object = Record<string, unknown>> {
  nom: string;
  args: A;
}

export const COMPTE_DECONNECTE = {
  connecte: false,
  hors_ligne: false,
  moi: null,
  coffre_volatil: false,
  erreur: null,
  syndicat: false,
  revoque: false,
  perimee: false,
  membre: false,
  rulva_retire: null,
  portee_rulva: false,
  portee_depenses: false,
};

export function compteConnecte(champs: Record<string, unknown> = {}) {
  return {
    ...COMPTE_DECONNECTE,
    connecte: true,
    syndicat: true,
    portee_rulva: true,
    moi: { usager: { id: 42, nom: 'Camille Roy', courriel: 'camille@exemple.ca' } },
    ...champs,
  };
}

export const RULVA_ABSENT = { refuse: false, connecte: false, uid: null, serveur: null, en_cours: false, derniere: null };

export function rulvaConnecte(champs: Record<string, unknown> = {}) {
  return { ...RULVA_ABSENT, connecte: true, uid: 'camille', serveur: 'https://nuage.exemple.ca', ...champs };
}

export function bilan(champs: Record<string, unknown> = {}) {
  return {
    deplaces: 0,
    telecharges: 0,
    envoyes: 0,
    supprimes_locaux: 0,
    supprimes_distants: 0,
    dossiers_crees: 0,
    conflits: [],
    erreurs: [],
    ...champs,
  };
}

/** A section of the notebook tree as the back end lists it, empty unless `champs` fills it. */
export function sectionArbre(chemin: string, champs: Record<string, unknown> = {}) {
  return {
    genre: 'section',
    nom: chemin.slice(chemin.lastIndexOf('/') + 1),
    chemin,
    pages: [],
    documents: [],
    conflits: [],
    pieces: [],
    dossiers_inconnus: [],
    ...champs,
  };
}

// --- the chat, in the back end's shapes ---------------------------------------------

export const TALK_ABSENT = { connecte: false, uid: null, serveur: null, capacites: null };

export function talkConnecte(champs: Record<string, unknown> = {}) {
  return {
    connecte: true,
    uid: 'camille',
    serveur: 'https://nuage.exemple.ca',
    capacites: { version: '21.0.0', fonctions: ['chat-replies', 'reactions'], dossier_pieces: '/Talk', longueur_max: 32000 },
    ...champs,
  };
}

/** A room as `talk_salles` answers it (every member written, as the back end does). */
export function salleTalk(token: string, champs: Record<string, unknown> = {}) {
  return {
    token,
    type: 2,
    name: token,
    displayName: token,
    description: '',
    objectType: '',
    objectId: '',
    unreadMessages: 0,
    unreadMention: false,
    unreadMentionDirect: false,
    lastActivity: 0,
    lastReadMessage: 0,
    lastCommonReadMessage: 0,
    lastMessage: null as unknown,
    notificationLevel: 0,
    isFavorite: false,
    isArchived: false,
    readOnly: 0,
    canLeaveConversation: true,
    participantType: 3,
    hasCall: false,
    permissions: 254,
    lastPinnedId: 0,
    hiddenPinnedId: 0,
    ...champs,
  };
}

export function messageTalk(id: number, champs: Record<string, unknown> = {}) {
  return {
    id,
    token: 'abc',
    actorType: 'users',
    actorId: 'ana',
    actorDisplayName: 'Ana',
    timestamp: 1_760_000_000 + id,
    message: `message ${id}`,
    messageParameters: {},
    systemMessage: '',
    messageType: 'comment',
    isReplyable: true,
    referenceId: '',
    parent: null,
    reactions: {},
    reactionsSelf: [],
    markdown: true,
    lastEditTimestamp: 0,
    lastEditActorDisplayName: '',
    threadId: 0,
    isThread: false,
    threadTitle: '',
    threadReplies: 0,
    metaData: null,
    ...champs,
  };
}

export function enAttente(token: string, message: string, champs: Record<string, unknown> = {}) {
  return {
    token,
    message,
    reponse_a: null,
    fil: null,
    titre_fil: null,
    reference_id: 'a'.repeat(64),
    cree_ms: 1_760_000_000_000,
    essais: 0,
    erreur: null,
    ...champs,
  };
}

export const reponseSalles = (salles: unknown[], champs: Record<string, unknown> = {}) => ({
  salles,
  hors_ligne: false,
  quand_ms: 1_760_000_000_000,
  ...champs,
});

export const lecture = (donnees: unknown, champs: Record<string, unknown> = {}) => ({
  donnees,
  hors_ligne: false,
  quand_ms: 1_760_000_000_000,
  ...champs,
});

// --- members and votes, in the back end's shapes ------------------------------------

/** A member command's rejection {genre, code, message}. */
export function erreurMembre(genre: string, message: string, code: string | null = null) {
  return { genre, code, message };
}

/** The state that `vote_ouvrir` passes on from the vote server. */
export function etatVote(scrutin: Record<string, unknown> = {}, electeur: Record<string, unknown> = {}) {
  return {
    scrutin: {
      syndicat: 'Syndicat des soins',
      titre: 'Élection du comité 2026',
      etat: 'ouvert',
      ouverture_texte: '1er décembre 2026 à 9 h',
      fermeture_texte: '20 décembre 2026 à 17 h',
      resultats: null,
      ...scrutin,
    },
    electeur: { nom: 'Camille Roy', a_vote: false, canal: 'courriel', adresse: 'c***@exemple.ca', ...electeur },
  };
}

/** A question as `vote_verifier` writes it: every field, absent ones as null. */
export function questionVote(id: string, type: string, champs: Record<string, unknown> = {}) {
  return {
    id,
    type,
    sieges: null,
    methode_poste: null,
    min_choix: null,
    max_choix: null,
    abstention_permise: false,
    choix: [],
    texte: `Question ${id}`,
    explication: '',
    libelles: {},
    descriptions: {},
    seuil: null,
    ...champs,
  };
}

export function bulletinVote(questions: unknown[], champs: Record<string, unknown> = {}) {
  return {
    scrutin: 'scrutin-1',
    titre: 'Élection du comité 2026',
    description: '',
    niveau: 'simple',
    ronde: null,
    cle_publique: null,
    fermeture: null,
    questions,
    ...champs,
  };
}

/** The receipt of `vote_deposer`. */
export function recuVote(champs: Record<string, unknown> = {}) {
  const numero = 'a3f1c2d4e5b60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90';
  return { numero, numero_local: numero, concorde: true, mode_audit: null, groupe: 'a3f1 c2d4 e5b6 0718 293a 4b5c 6d7e 8f90', ...champs };
}

// The start's and the announcements' answers by default: no folder, nothing waiting.
const demarrageVide = () => ({ racine: null, detectee: null, rulva: false });
const annoncesVides = () => ({ en_attente: 0, bloquees: [] });

/** A part of `depart`'s answer: a command's value, or with `ok` false its rejection. */
export const partie = (valeur: unknown, ok = true) => ({ ok, valeur });

/**
 * `depart`'s answer in the back end's shape, each part given as its envelope
 * (`partie`); the parts not given answer as their commands do by default.
 */
export function reponseDepart(champs: Record<string, unknown> = {}) {
  return {
    demarrer: partie(demarrageVide()),
    rulva_etat: partie(RULVA_ABSENT),
    annonces_etat: partie(annoncesVides()),
    compte: partie(COMPTE_DECONNECTE),
    relire: {},
    ...champs,
  };
}

function defauts(): Map<string, Reponse> {
  return new Map<string, Reponse>([
    ['depart', () => reponseDepart()],
    ['demarrer', demarrageVide],
    ['compte', () => COMPTE_DECONNECTE],
    ['rulva_etat', () => RULVA_ABSENT],
    ['annonces_etat', annoncesVides],
    ['envois_liste', () => []],
    ['envois_rejouer', () => []],
    ['foliens_serveur', () => []],
    ['version_app', () => '0.1.16'],
    ['plugin:app|version', () => '0.1.16'],
    ['chercher_mise_a_jour', () => null],
    ['synchro_maintenant', () => null],
    ['app_relire', () => null],
    ['syndicat_relire', () => null],
    ['appareil_effacer', () => null],
    ['membre_invitation_recue', () => null],
    ['vote_fermer', () => null],
    ['attente_deconnexion', () => 0],
    ['annuler_connexion', () => null],
    ['plugin:window|is_maximized', () => false],
    ['talk_etat', () => TALK_ABSENT],
    ['talk_salles', () => reponseSalles([])],
    ['talk_salles_gardees', () => reponseSalles([])],
    ['talk_suivre', () => null],
    ['talk_file', () => []],
    ['rulva_alertes', () => ({ etag: null, liste: [] })],
    ['plugin:notification|is_permission_granted', () => true],
    ['plugin:notification|notify', () => null],
    ['plugin:window|request_user_attention', () => null],
  ]);
}

export class PontFactice {
  appels: Appel[] = [];
  #reponses = defauts();
  #auditeurs = new Map<string, Set<(e: { event: string; id: number; payload: unknown }) => void>>();

  reinitialiser(): void {
    this.appels = [];
    this.#reponses = defauts();
    this.#auditeurs.clear();
  }

  /** Canned answer (a value, or a function of the arguments that may throw or be async). */
  repondre(nom: string, reponse: unknown): void {
    this.#reponses.set(nom, typeof reponse === 'function' ? (reponse as Reponse) : () => reponse);
  }

  /**
   * `app_lire` answered by path: each value as a read's data (awaited when a
   * promise, so that a test holds an answer back); an Error as a server
   * refusal with its message. A path not listed is refused likewise.
   */
  lirePar(reponses: Record<string, unknown>): void {
    this.repondre('app_lire', async ({ chemin }: Record<string, unknown>) => {
      const r = reponses[String(chemin)];
      if (r instanceof Error || r === undefined)
        throw { genre: 'serveur', code: null, message: r instanceof Error ? r.message : `Introuvable (404)`, passagere: false };
      return lecture(await r);
    });
  }

  echouer(nom: string, erreur: unknown): void {
    this.#reponses.set(nom, () => {
      throw erreur;
    });
  }

  /** Answers only when `liberer` is called: for checks made while a call runs. */
  suspendre(nom: string, valeur: unknown): () => void {
    let liberer: () => void = () => {};
    const attente = new Promise<void>((r) => (liberer = r));
    this.#reponses.set(nom, async () => {
      await attente;
      return valeur;
    });
    return () => liberer();
  }

  // Typed like the bridge's own `invoquer`: the caller names the answer it reads.
  invoquer = async <T = unknown>(nom: string, args: Record<string, unknown> = {}): Promise<T> => {
    this.appels.push({ nom, args });
    const r = this.#reponses.get(nom);
    if (!r) throw `Command ${nom} not found`;
    return structuredClone(await r(args)) as T;
  };

  ecouter = async (nom: string, rappel: (e: { event: string; id: number; payload: unknown }) => void) => {
    if (!this.#auditeurs.has(nom)) this.#auditeurs.set(nom, new Set());
    this.#auditeurs.get(nom)!.add(rappel);
    return () => this.#auditeurs.get(nom)?.delete(rappel);
  };

  emettre(nom: string, payload: unknown): void {
    for (const r of [...(this.#auditeurs.get(nom) ?? [])]) r({ event: nom, id: 1, payload });
  }

  /** "talk-messages": {token, messages, dernier_lu_commun}. */
  recevoirMessages(token: string, messages: unknown[], dernierLuCommun: number | null = null): void {
    this.emettre('talk-messages', { token, messages, dernier_lu_commun: dernierLuCommun });
  }

  /** "talk-envoi": the whole outbox. */
  changerFile(file: unknown[]): void {
    this.emettre('talk-envoi', file);
  }

  /** "talk-salle-close": {token}. */
  fermerSalle(token: string): void {
    this.emettre('talk-salle-close', { token });
  }

  ecoute(nom: string): boolean {
    return (this.#auditeurs.get(nom)?.size ?? 0) > 0;
  }

  noms(): string[] {
    return this.appels.map((a) => a.nom);
  }

  /** The calls of one command; `A` is the arguments' shape the test reads (not checked). */
  appelsDe<A extends object = Record<string, unknown>>(nom: string): Appel<A>[] {
    return this.appels.filter((a) => a.nom === nom) as unknown as Appel<A>[];
  }
}

// One instance for the whole test file, even across module resets (the
// mocked bridge module is kept by the test runner).
const global = globalThis as { __pontFactice?: PontFactice };
export const pont: PontFactice = (global.__pontFactice ??= new PontFactice());

/** The bridge module as the tests mock it. */
export const modulePont = {
  invoquer: (nom: string, args?: Record<string, unknown>) => pont.invoquer(nom, args),
  ecouter: <T = unknown>(nom: string, rappel: (e: Evenement<T>) => void) =>
    pont.ecouter(nom, rappel as (e: Evenement<unknown>) => void),
  // A raw-body command is recorded with its body and headers as its arguments.
  invoquerCorps: (nom: string, corps: unknown, entetes: Record<string, string> = {}) =>
    pont.invoquer(nom, { corps, entetes }),
  dansFenetre: () => false,
  adresseFichier: (chemin: string) => `/fichier${chemin}`,
  fenetre: {
    minimiser: () => pont.invoquer('plugin:window|minimize', { label: 'main' }),
    basculerAgrandissement: () => pont.invoquer('plugin:window|toggle_maximize', { label: 'main' }),
    fermer: () => pont.invoquer('plugin:window|close', { label: 'main' }),
    estAgrandie: () => pont.invoquer('plugin:window|is_maximized', { label: 'main' }),
    redimensionner: (bord: string) => pont.invoquer('plugin:window|start_resize_dragging', { label: 'main', value: bord }),
    surRedimension: (rappel: (taille: { largeur: number; hauteur: number }) => void) =>
      pont.ecouter('fenetre-redimensionnee', (e) => rappel(e.payload as { largeur: number; hauteur: number })),
    demanderAttention: (oui: boolean) =>
      pont.invoquer('plugin:window|request_user_attention', { label: 'main', value: oui ? 1 : null }),
  },
  installerRegionGlisser: () => () => {},
};

/** Lets pending promise callbacks run. */
export async function laisserFiler(tours = 20): Promise<void> {
  for (let i = 0; i < tours; i++) await Promise.resolve();
}
