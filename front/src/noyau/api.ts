// The back end's commands as the screens call them: one wrapper object per
// family, with the argument keys the commands expect. Screens never spell a
// command name. Union-data and pending-sends calls go through the
// revocation wrapper, which wipes a revoked device before rethrowing.

import { invoquer } from '../lib/pont';
import { lireVite, type Lecture } from './lectures';

export type Args = Record<string, unknown>;

export async function avecRevocation<T>(nom: string, args: Args = {}): Promise<T> {
  try {
    return await invoquer<T>(nom, args);
  } catch (e) {
    if (typeof e === 'object' && e !== null && (e as { genre?: unknown }).genre === 'revoque')
      await invoquer('appareil_effacer').catch(() => {});
    throw e;
  }
}

async function ouNull<T>(nom: string, args: Args): Promise<T | null> {
  try {
    return await invoquer<T | null>(nom, args);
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
  lireVite: (chemin: string, surCopie: (l: Lecture) => void) =>
    lireVite(() => donneesApp.lire(chemin), () => donneesApp.relire(chemin), surCopie),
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

export const boiteEnvois = {
  garder: (chemin: string, corps: unknown, libelle: string, cle: string | null = null) =>
    avecRevocation<null>('envoi_garder', { chemin, corps, libelle, cle }),
  liste: () => avecRevocation<EnvoiEnAttente[]>('envois_liste', {}),
  abandonner: (id: string) => avecRevocation<null>('envoi_abandonner', { id }),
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
};
