// The member and vote commands with their argument keys (their failures are
// worded by the member rule of the error funnel).

import { invoquer } from '../../lib/pont';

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
