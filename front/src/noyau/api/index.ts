// The back end's commands as the screens call them: one wrapper object per
// family, with the argument keys the commands expect. This folder is the only
// code that calls the bridge; screens never spell a command name. Union-data
// and pending-sends calls go through the revocation wrapper, which wipes a
// revoked device before rethrowing.

import { invoquer, invoquerCorps } from '../../lib/pont';
import { lireVite, type Lecture } from '../lectures';
import type { LectureEnvoyee } from './depart';
import { chaineOuNul, nombre, objets, texte, type Objet } from '../lecteurs';

export { ecouterEvenement, type Evenements, type NomEvenement } from './evenements';
export {
  cheminAApprouver,
  cheminClassesDocuments,
  cheminEcheances,
  cheminFichierPiece,
  cheminFormulaireGrief,
  cheminGriefsOuverts,
  cheminMembres,
  cheminTache,
  cheminTaches,
  parametreAccreditation,
} from './chemins';

export type Args = Record<string, unknown>;

/** Calls `nom` (or takes its answer already sent, `envoyee`); a revoked device is wiped before the rejection goes on. */
export async function avecRevocation<T>(nom: string, args: Args = {}, envoyee: Promise<T> | null = null): Promise<T> {
  try {
    return await (envoyee ?? invoquer<T>(nom, args));
  } catch (e) {
    if (typeof e === 'object' && e !== null && (e as { genre?: unknown }).genre === 'revoque')
      await invoquer('appareil_effacer').catch(() => {});
    throw e;
  }
}

async function ouNull<T>(nom: string, args: Args, envoyee: Promise<T | null> | null = null): Promise<T | null> {
  try {
    return await (envoyee ?? invoquer<T | null>(nom, args));
  } catch {
    return null;
  }
}

export const donneesSyndicat = {
  lire: (chemin: string) => avecRevocation<Lecture>('syndicat_lire', { chemin }),
  relire: (chemin: string) => ouNull<Lecture>('syndicat_relire', { chemin }),
  lireVite: (chemin: string, surCopie: (l: Lecture) => void) =>
    lireVite(() => donneesSyndicat.lire(chemin), () => donneesSyndicat.relire(chemin), surCopie),
};

export const donneesApp = {
  lire: (chemin: string, garder = true) => avecRevocation<Lecture>('app_lire', { chemin, garder }),
  relire: (chemin: string) => ouNull<Lecture>('app_relire', { chemin }),
  /** `envoyee`: the same read already sent at start-up (`depart.lecture`), whose answers it takes. */
  lireVite: (chemin: string, surCopie: (l: Lecture) => void, envoyee: LectureEnvoyee | null = null) =>
    lireVite(
      () => (envoyee ? avecRevocation<Lecture>('app_lire', { chemin, garder: true }, envoyee.lire) : donneesApp.lire(chemin)),
      () => (envoyee ? ouNull<Lecture>('app_relire', { chemin }, envoyee.relire) : donneesApp.relire(chemin)),
      surCopie,
    ),
  ecrire: <T = unknown>(
    chemin: string,
    corps: unknown,
    methode = 'POST',
    revision: string | null = null,
    cle: string | null = null,
  ) => avecRevocation<T>('app_ecrire', { methode, chemin, corps, revision, cle }),
  fichier: (chemin: string, extension: string, rafraichir = false, nom?: string | null) =>
    avecRevocation<string>('app_fichier', { chemin, extension, rafraichir, nom: nom ?? null }),
  ouvrir: (chemin: string) => avecRevocation<null>('app_ouvrir_fichier', { chemin }),
  televerser: (chemin: string, options: { typeMime?: string; tailleMax?: number; types?: string[] } = {}) =>
    avecRevocation<string>('app_televerser', { chemin, ...options }),
  televerserOctets: (nom: string, octets: number[], typeMime: string | null = null) =>
    avecRevocation<string>('app_televerser_octets', { nom, octets, typeMime }),
};

export interface EnvoiEnAttente {
  id: string;
  chemin: string;
  corps: unknown;
  cle: string | null;
  libelle: string;
  cree_ms: number;
  erreur: string | null;
  compte: string | null;
}

/** The pending sends of a list (the back end's answer or event); an item that is no record is left out, a wrong-typed field reads as absent. */
export function lireEnvois(v: unknown): EnvoiEnAttente[] {
  return objets(v).map((e) => ({
    id: texte(e.id),
    chemin: texte(e.chemin),
    corps: e.corps,
    cle: chaineOuNul(e.cle) ?? null,
    libelle: texte(e.libelle),
    cree_ms: nombre(e.cree_ms),
    erreur: chaineOuNul(e.erreur) ?? null,
    compte: chaineOuNul(e.compte) ?? null,
  }));
}

export const boiteEnvois = {
  garder: (chemin: string, corps: unknown, libelle: string, cle: string | null = null) =>
    avecRevocation<string>('envoi_garder', { chemin, corps, libelle, cle }),
  liste: () => avecRevocation<EnvoiEnAttente[]>('envois_liste', {}),
  abandonner: (id: string) => avecRevocation<null>('envoi_abandonner', { id }),
  /** Abandons the sends kept for a path: a newer write made on line replaces them. */
  oublierChemin: async (chemin: string) => {
    for (const e of await boiteEnvois.liste()) if (e?.chemin === chemin) await boiteEnvois.abandonner(e.id);
  },
  rejouer: () => avecRevocation<unknown[]>('envois_rejouer', {}),
};

// --- records of the shell, account, notebook and cloud commands ---------------

export interface Demarrage {
  racine: string | null;
  detectee: unknown;
  rulva: boolean;
}

export interface Usager {
  id: string | number;
  nom?: string;
  courriel?: string;
}

export interface Compte {
  connecte: boolean;
  hors_ligne: boolean;
  moi: { usager?: Usager; rulva?: unknown; [cle: string]: unknown } | null;
  coffre_volatil: boolean;
  erreur: string | null;
  syndicat: boolean;
  revoque: boolean;
  perimee: boolean;
  membre: boolean;
  rulva_retire: string | null;
  portee_rulva: boolean;
  portee_depenses: boolean;
}

export interface Bilan {
  deplaces: number;
  telecharges: number;
  envoyes: number;
  supprimes_locaux: number;
  supprimes_distants: number;
  dossiers_crees: number;
  conflits: unknown[];
  erreurs: string[];
}

export interface EtatRulva {
  refuse: boolean;
  connecte: boolean;
  uid: string | null;
  serveur: string | null;
  en_cours: boolean;
  derniere: {
    quand_ms: number;
    bilan: Bilan;
    erreur: string | null;
    passagere: boolean;
    suppression_massive: boolean;
  } | null;
}

export interface EtatAnnonces {
  en_attente: number;
  bloquees: [string, string][];
}

export interface FolienServeur {
  id: string;
  nom: string;
  rulva_chemin?: string | null;
  peut_modifier?: boolean;
  syndicat?: { id: string; nom: string } | null;
  [cle: string]: unknown;
}

const c = <T>(nom: string, args: Args = {}) => invoquer<T>(nom, args);

export const commandes = {
  demarrer: () => c<Demarrage>('demarrer'),
  choisirRacine: (chemin: string) => c<null>('choisir_racine', { chemin }),
  foliens: () => c<string[]>('foliens'),
  lireFolien: (nom: string) => c<unknown>('lire_folien', { nom }),
  lireNote: (chemin: string) => c<unknown>('lire_note', { chemin }),
  enregistrerNote: (chemin: string, corps: string, version: string) =>
    c<string>('enregistrer_note', { chemin, corps, version }),
  creerNote: (section: string, mere: string | null, titre: string, position: number) =>
    c<{ chemin: string; id: string }>('creer_note', { section, mere, titre, position }),
  ouvrirDocument: (chemin: string) => c<null>('ouvrir_document', { chemin }),
  ajouterPieceFichier: (section: string, note: string, source: string) =>
    c<unknown>('ajouter_piece_fichier', { section, note, source }),
  ajouterPieceOctets: (section: string, note: string, nom: string, octets: number[]) =>
    c<unknown>('ajouter_piece_octets', { section, note, nom, octets }),
  ouvrirLien: (url: string) => c<null>('ouvrir_lien', { url }),
  supprimerNote: (chemin: string) => c<null>('supprimer_note', { chemin }),
  creerFolien: (nom: string) => c<{ chemin: string; section: string }>('creer_folien', { nom }),
  creerGroupe: (conteneur: string, nom: string) =>
    c<{ chemin: string; section: string }>('creer_groupe', { conteneur, nom }),
  creerSection: (conteneur: string, nom: string) =>
    c<{ chemin: string; section: string }>('creer_section', { conteneur, nom }),
  renommerDossier: (chemin: string, nom: string, genre: string) =>
    c<unknown>('renommer_dossier', { chemin, nom, genre }),
  renommerNote: (chemin: string, titre: string) => c<unknown>('renommer_note', { chemin, titre }),
  deplacerNote: (chemin: string, dossier: string, position: number) =>
    c<unknown>('deplacer_note', { chemin, dossier, position }),
  reordonnerNotes: (chemins: string[]) => c<null>('reordonner_notes', { chemins }),
  supprimerDossier: (chemin: string) => c<null>('supprimer_dossier', { chemin }),
  actualiserIndex: (folien: string) => c<boolean>('actualiser_index', { folien }),
  annoncesEtat: () => c<EtatAnnonces>('annonces_etat'),
  annoncesEnvoyer: (relancer = false) => c<EtatAnnonces>('annonces_envoyer', { relancer }),
  compte: () => c<Compte>('compte'),
  connecter: () => c<Compte>('connecter'),
  rouvrirConnexion: () => c<boolean>('rouvrir_connexion'),
  annulerConnexion: () => c<null>('annuler_connexion'),
  versionApp: () => c<string>('version_app'),
  chercherMiseAJour: () => c<{ version: string; notes: string } | null>('chercher_mise_a_jour'),
  installerMiseAJour: () => c<null>('installer_mise_a_jour'),
  deconnecter: (abandonnerEnvois = false) => c<string | null>('deconnecter', { abandonnerEnvois }),
  rulvaEtat: () => c<EtatRulva>('rulva_etat'),
  rulvaConnecter: () => c<EtatRulva>('rulva_connecter'),
  synchroniser: (autoriserSuppressions = false) => c<EtatRulva>('synchroniser', { autoriserSuppressions }),
  foliensServeur: () => c<FolienServeur[]>('foliens_serveur'),
};

/** A kind offered by the file dialog: its name and extensions without the dot. */
export interface FiltreFichier {
  name: string;
  extensions: string[];
}

export interface OptionsFichier {
  multiple?: boolean;
  filters?: FiltreFichier[];
}

const TOUS_LES_FICHIERS: FiltreFichier[] = [{ name: 'Tous les fichiers', extensions: ['*'] }];

// Commands of the shell that the stores call outside the table above.
export const coquille = {
  appareilEffacer: () => c<null>('appareil_effacer'),
  synchroMaintenant: () => c<null>('synchro_maintenant'),
  synchroLire: (genre: string, accreditation: string) =>
    c<{ objets: unknown[]; quand_ms: number }>('synchro_lire', { genre, accreditation }),
  choisirDossier: (title: string) =>
    c<string | null>('plugin:dialog|open', { options: { directory: true, title } }),
  numeriser: () => c<{ chemin: string; pages: number; taille: number }>('plugin:terrain|numeriser'),
  numerisationEffacer: (chemin: string) => c<null>('numerisation_effacer', { chemin }),
  /**
   * The file dialog: one file (or several with `multiple`), every extension
   * unless `filters` names the kinds offered. Answers the picked path (a
   * list with `multiple`), or null when the dialog is closed.
   */
  choisirFichier: (title: string, { multiple = false, filters = TOUS_LES_FICHIERS }: OptionsFichier = {}) =>
    c<string | string[] | null>('plugin:dialog|open', { options: { multiple, directory: false, title, filters } }),
  /** The file dialog of a note's attachments: several files of any kind. */
  choisirPieces: (title: string) =>
    c<string | string[] | null>('plugin:dialog|open', { options: { multiple: true, title, filters: TOUS_LES_FICHIERS } }),
  versionApplication: () => c<string>('plugin:app|version'),
  ouvrirCopie: () => c<null>('ouvrir_copie'),
  /** A dropped file's bytes, stored by the program among the dropped files; answers its local path. */
  fichierDepose: (fichier: File) =>
    invoquerCorps<string>('fichier_depose', fichier, { 'x-nom': encodeURIComponent(fichier.name) }),
};

// Push registration and the system notifications of the device.
export const notifications = {
  pousseInscrire: () => c<boolean>('pousse_inscrire'),
  /** The target of the last tapped push. */
  pousseCible: () => c<string | null>('pousse_cible'),
  permises: () => c<boolean>('plugin:notification|is_permission_granted'),
  demanderPermission: () => c<string>('plugin:notification|request_permission'),
  creerCanal: (id: string, name: string) =>
    c<null>('plugin:notification|create_channel', { id, name, importance: 4, visibility: 0, vibration: true }),
  notifier: (options: Record<string, unknown>) => c<null>('plugin:notification|notify', { options }),
};

/** An opened cloud file's last known send, as `documents_ouverts` answers it. */
export interface DocumentOuvert {
  chemin: string;
  etat: string;
  envoye_le_ms: number;
}

// The cloud documents commands; each method's parameters are the wire keys.
export const ApiDocuments = {
  lister: (dossier: string) => c<EntreeDocuments[]>('documents_lister', { dossier }),
  ouvrir: (chemin: string) => c<null>('documents_ouvrir', { chemin }),
  televerser: (dossier: string, source: string) => c<string>('documents_televerser', { dossier, source }),
  creerDossier: (dossier: string, nom: string) => c<string>('documents_creer_dossier', { dossier, nom }),
  renommer: (chemin: string, nom: string) => c<string>('documents_renommer', { chemin, nom }),
  supprimer: (chemin: string) => c<null>('documents_supprimer', { chemin }),
  ouverts: () => c<DocumentOuvert[]>('documents_ouverts'),
};

/** One entry of a cloud folder. */
export interface EntreeDocuments {
  nom: string;
  chemin: string;
  dossier: boolean;
  taille: number;
}

// --- chat records and commands --------------------------------------------------

/** A rich parameter of a message: {type, id, name, path, mimetype, size, link, ...}. */
export interface ParametreRiche {
  type?: string;
  id?: string | number;
  name?: string;
  path?: string;
  mimetype?: string;
  size?: number;
  link?: string;
  [cle: string]: unknown;
}

export interface Message {
  id: number;
  token?: string;
  actorType?: string;
  actorId?: string;
  actorDisplayName?: string;
  timestamp?: number;
  message?: string;
  messageParameters?: Record<string, ParametreRiche> | null;
  systemMessage?: string;
  messageType?: string;
  isReplyable?: boolean;
  referenceId?: string;
  parent?: Partial<Message> | null;
  reactions?: Record<string, number>;
  reactionsSelf?: string[];
  markdown?: boolean;
  lastEditTimestamp?: number;
  lastEditActorDisplayName?: string;
  threadId?: number;
  isThread?: boolean;
  threadTitle?: string;
  threadReplies?: number;
  metaData?: Record<string, unknown> | null;
}

export interface Salle {
  token: string;
  type?: number;
  name?: string;
  displayName?: string;
  description?: string;
  objectType?: string;
  objectId?: string;
  unreadMessages?: number;
  unreadMention?: boolean;
  unreadMentionDirect?: boolean;
  lastActivity?: number;
  lastReadMessage?: number;
  lastCommonReadMessage?: number;
  lastMessage?: Message | null;
  notificationLevel?: number;
  isFavorite?: boolean;
  isArchived?: boolean;
  readOnly?: number;
  canLeaveConversation?: boolean;
  participantType?: number;
  hasCall?: boolean;
  permissions?: number;
  lastPinnedId?: number;
  hiddenPinnedId?: number;
}

export interface Sondage {
  id: number;
  question: string;
  options: string[];
  votes: Record<string, number>;
  actorType: string;
  actorId: string;
  actorDisplayName: string;
  status: number;
  resultMode: number;
  maxVotes: number;
  votedSelf: number[];
  numVoters: number;
  details: unknown;
}

export interface Mention {
  id: string;
  label: string;
  source: string;
  mentionId?: string;
}

export interface EnAttente {
  token: string;
  message: string;
  reponse_a: number | null;
  fil: number | null;
  titre_fil: string | null;
  reference_id: string;
  cree_ms: number;
  essais: number;
  erreur: string | null;
}

export interface Capacites {
  version: string;
  fonctions: string[];
  dossier_pieces: string;
  longueur_max?: number | null;
}

export interface ConnexionTalk {
  connecte: boolean;
  uid: string | null;
  serveur: string | null;
  capacites: Capacites | null;
}

export interface ReponseSalles {
  salles: Salle[];
  hors_ligne: boolean;
  quand_ms: number;
}

export interface ReponseMessages {
  messages: Message[];
  dernier_lu_commun: number | null;
  hors_ligne: boolean;
  en_attente: EnAttente[];
}

export interface ReponseEnvoi {
  en_attente: EnAttente;
  message: Message | null;
}

export interface GroupeCree {
  salle: Salle;
  refus: string[];
}

export interface Participant {
  uid: string;
  nom: string;
  moderateur: boolean;
}

/** Payload of "talk-messages". */
export interface MessagesRecus {
  token: string;
  messages: Message[];
  dernier_lu_commun: number | null;
}

/** Rejection of every chat and call command. */
export interface ErreurTalk {
  genre: 'non_connecte' | 'hors_ligne' | 'introuvable' | 'refuse' | 'autre';
  message: string;
}

/** Answer of `rulva_alertes`: `liste` absent when nothing changed since `etag`. */
export interface AlertesRulva {
  etag: string | null;
  liste?: Objet[] | null;
}

// Chat commands: each method's parameters are the command's wire keys.
export const ApiTalk = {
  etat: (rafraichir = false) => c<ConnexionTalk>('talk_etat', { rafraichir }),
  salles: () => c<ReponseSalles>('talk_salles'),
  sallesGardees: () => c<ReponseSalles>('talk_salles_gardees'),
  salle: (token: string) => c<Salle | null>('talk_salle', { token }),
  participants: (token: string) => c<Participant[]>('talk_participants', { token }),
  messages: (token: string) => c<ReponseMessages>('talk_messages', { token }),
  messagesGardes: (token: string) => c<ReponseMessages>('talk_messages_gardes', { token }),
  plusAnciens: (token: string, avant: number) => c<Message[]>('talk_plus_anciens', { token, avant }),
  suivre: (token: string | null) => c<null>('talk_suivre', { token }),
  envoyer: (
    token: string,
    message: string,
    reponseA: number | null = null,
    fil: number | null = null,
    titreFil: string | null = null,
  ) => c<ReponseEnvoi>('talk_envoyer', { token, message, reponseA, fil, titreFil }),
  renvoyer: (referenceId: string) => c<null>('talk_renvoyer', { referenceId }),
  abandonner: (referenceId: string) => c<null>('talk_abandonner', { referenceId }),
  file: () => c<EnAttente[]>('talk_file'),
  modifier: (token: string, id: number, message: string) => c<Message>('talk_modifier', { token, id, message }),
  supprimer: (token: string, id: number) => c<Message>('talk_supprimer', { token, id }),
  reagir: (token: string, id: number, emoji: string, retirer: boolean) =>
    c<null>('talk_reagir', { token, id, emoji, retirer }),
  lu: (token: string, id: number) => c<null>('talk_lu', { token, id }),
  conversation: (uid: string) => c<Salle>('talk_conversation', { uid }),
  groupe: (nom: string, uids: string[]) => c<GroupeCree>('talk_groupe', { nom, uids }),
  notifications: (token: string, niveau: number) => c<null>('talk_notifications', { token, niveau }),
  favori: (token: string, oui: boolean) => c<null>('talk_favori', { token, oui }),
  archiver: (token: string, oui: boolean) => c<null>('talk_archiver', { token, oui }),
  quitter: (token: string) => c<null>('talk_quitter', { token }),
  envoyerFichier: (token: string, source: string) => c<null>('talk_envoyer_fichier', { token, source }),
  envoyerOctets: (token: string, nom: string, octets: number[], vocal: boolean) =>
    c<null>('talk_envoyer_octets', { token, nom, octets, vocal }),
  fichier: (chemin: string, fileId: string) => c<string>('talk_fichier', { chemin, fileId }),
  apercu: (fileId: string) => c<string | null>('talk_apercu', { fileId }),
  ouvrirFichier: (chemin: string) => c<null>('talk_ouvrir_fichier', { chemin }),
  appel: (token: string) => c<null>('talk_appel', { token }),
  fichierRulva: (token: string, chemin: string) => c<null>('talk_partager_rulva', { token, chemin }),
  fil: (token: string, fil: number, avant: number | null = null) => c<Message[]>('talk_fil', { token, fil, avant }),
  epingler: (token: string, id: number, oui: boolean) => c<null>('talk_epingler', { token, id, oui }),
  masquerEpingle: (token: string, id: number) => c<null>('talk_masquer_epingle', { token, id }),
  epingles: (token: string) => c<Message[]>('talk_epingles', { token }),
  partages: (token: string) => c<Record<string, Message[]>>('talk_partages', { token }),
  partagesSorte: (token: string, sorte: string, avant: number | null = null) =>
    c<Message[]>('talk_partages_sorte', { token, sorte, avant }),
  mentions: (token: string, recherche: string) => c<Mention[]>('talk_mentions', { token, recherche }),
  sondage: (token: string, id: number) => c<Sondage>('talk_sondage', { token, id }),
  voter: (token: string, id: number, options: number[]) => c<Sondage>('talk_voter', { token, id, options }),
  creerSondage: (token: string, question: string, options: string[], cache: boolean, maxVotes: number) =>
    c<null>('talk_creer_sondage', { token, question, options, cache, maxVotes }),
  fermerSondage: (token: string, id: number) => c<Sondage>('talk_fermer_sondage', { token, id }),
  alertes: (etag: string | null) => c<AlertesRulva>('rulva_alertes', { etag }),
};

/** Answer of `appel_preparer`: the chat service's address, the room session, the signalling settings. */
export interface PreparationAppel {
  serveur: string;
  session: string;
  reglages: Objet | null;
}

// Call commands, on the call the back end prepared last.
export const ApiAppel = {
  preparer: (token: string) => c<PreparationAppel>('appel_preparer', { token }),
  rejoindre: (audio: boolean, video: boolean) => c<null>('appel_rejoindre', { audio, video }),
  drapeaux: (audio: boolean, video: boolean) => c<null>('appel_drapeaux', { audio, video }),
  pairs: () => c<Objet[]>('appel_pairs'),
  raccrocher: () => c<null>('appel_raccrocher'),
};
