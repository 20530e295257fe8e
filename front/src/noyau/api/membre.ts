// The member and vote commands with their argument keys, and the one text
// shown for any failure of them or of the member reads.

import { invoquer } from '../../lib/pont';
import { texteErreur } from '../erreurs';

/** The member error form of the back end. */
export interface ErreurMembre {
  genre: string;
  code: string | null;
  message: string;
}

export type Identite = { courriel: string } | { telephone: string };

/** What `vote_ouvrir` answers, as far as the screen reads it. */
export interface EtatVote {
  scrutin: {
    syndicat?: string;
    titre?: string;
    etat?: string;
    ouverture_texte?: string;
    fermeture_texte?: string;
    resultats?: string | null;
  };
  electeur: { nom?: string; a_vote?: boolean; canal?: string; adresse?: string };
}

export interface Question {
  id: string;
  type: string;
  texte: string;
  explication?: string | null;
  choix: string[];
  libelles: Record<string, string>;
  descriptions: Record<string, string>;
  abstention_permise: boolean;
  min_choix?: number | null;
  max_choix?: number | null;
  sieges?: number | null;
  methode_poste?: string | null;
}

export interface Bulletin {
  titre: string;
  description?: string | null;
  questions: Question[];
}

export interface RecuVote {
  numero: string;
  groupe: string;
  concorde: boolean;
  mode_audit?: string | null;
}

export type Reponses = Record<string, string | string[]>;

const c = <T>(nom: string, args: Record<string, unknown> = {}) => invoquer<T>(nom, args);

export const ApiMembre = {
  code: (identite: Identite) => c<null>('membre_code', { ...identite }),
  connexion: (identite: Identite, code: string) => c<null>('membre_connexion', { ...identite, code }),
  invitation: (lien: string) => c<null>('membre_invitation', { lien }),
  invitationRecue: () => c<string | null>('membre_invitation_recue'),
  voteOuvrir: (electeur: string) => c<unknown>('vote_ouvrir', { electeur }),
  voteCode: () => c<null>('vote_code'),
  voteVerifier: (code: string) => c<unknown>('vote_verifier', { code }),
  voteDeposer: (reponses: Reponses) => c<unknown>('vote_deposer', { reponses }),
  voteFermer: () => c<null>('vote_fermer'),
};

const TEXTES_GENRES: Record<string, string> = {
  hors_ligne: 'QuorvaneWeb ne répond pas. Vérifiez votre connexion à Internet.',
  revoque: 'Cet appareil a été retiré de votre compte : ses données ont été effacées.',
  perimee: "Cette version de l'app n'est plus acceptée : mettez-la à jour.",
};

// " (TEXTO_INDISPONIBLE, 422)" at the very end of a server refusal.
const CODE_FINAL = / \([A-Z_]+, \d+\)$/;

const estObjet = (e: unknown): e is Record<string, unknown> => typeof e === 'object' && e !== null;

export function estGenre(erreur: unknown, genre: string): boolean {
  return estObjet(erreur) && erreur.genre === genre;
}

export function texteErreurMembre(erreur: unknown): string {
  // An exception is no member failure: the general rule words it.
  if (estObjet(erreur) && 'message' in erreur && !(erreur instanceof Error)) {
    const genre = erreur.genre;
    if (typeof genre === 'string' && Object.hasOwn(TEXTES_GENRES, genre)) return TEXTES_GENRES[genre];
    if (typeof erreur.message === 'string') return erreur.message.replace(CODE_FINAL, '');
  }
  return texteErreur(erreur);
}

export const estCodeValide = (code: string) => /^\d{6}$/.test(code.trim());

/** The sends still waiting for the network before a sign-out; a failure counts as none. */
export async function attenteDeconnexion(): Promise<number> {
  try {
    const n = await invoquer<unknown>('attente_deconnexion');
    return typeof n === 'number' && Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
  } catch {
    return 0;
  }
}
