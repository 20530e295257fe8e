// The recording commands with their argument keys, and the paths of the
// recordings' reads.

import { invoquer } from '../../lib/pont';
import { avecRevocation } from './index';

/** A recorder status of the device's plugin. */
export interface StatutEnregistreur {
  actif?: boolean;
  enPause?: boolean;
  chemin?: string | null;
  dureeMs?: number;
  erreur?: string | null;
}

export interface Signet {
  t: number;
  texte: string;
}

export const Enregistreur = {
  demarrer: (nom: string) => invoquer<{ chemin?: string }>('plugin:terrain|enregistrement_demarrer', { nom }),
  etat: () => invoquer<StatutEnregistreur>('plugin:terrain|enregistrement_etat'),
  pause: () => invoquer<StatutEnregistreur>('plugin:terrain|enregistrement_pause'),
  reprise: () => invoquer<StatutEnregistreur>('plugin:terrain|enregistrement_reprise'),
  arreter: () => invoquer<{ chemin?: string; dureeMs?: number }>('plugin:terrain|enregistrement_arreter'),
};

export const ApiCaptations = {
  locales: () => invoquer<unknown>('captations_locales'),
  signets: (clientId: string, signets: Signet[]) => invoquer<null>('captation_signets', { clientId, signets }),
  photo: (clientId: string, nom: string, octets: number[]) =>
    invoquer<null>('captation_photo', { clientId, nom, octets }),
  brouillon: (brouillon: { client_id: string; enregistre_le: string; duree_s: number; signets: Signet[]; audio: string }) =>
    invoquer<null>('captation_brouillon', { brouillon }),
  completer: (completee: {
    client_id: string;
    accreditation: string;
    type: string;
    membre_nom: string;
    note: string;
    confidentiel: boolean;
    transcrire: boolean;
    signets: Signet[];
  }) => invoquer<null>('captation_completer', { completee }),
  envoyer: () => invoquer<null>('captations_envoyer'),
  oublier: (clientId: string) => invoquer<null>('captation_oublier', { clientId }),
  fiche: (clientId: string) => avecRevocation<Record<string, unknown>>('captation_fiche', { clientId }),
};

export const cheminAClasser = 'captations?etat=a_classer&accreditation=*';
export const cheminCaptation = (id: string) => `captations/${encodeURIComponent(id)}`;
export const cheminAudio = (id: string) => `captations/${encodeURIComponent(id)}/audio`;
export const cheminListeSyndicat = (accreditation: string) =>
  `enregistrements/?accreditation=${encodeURIComponent(accreditation)}`;
export const cheminDetail = (id: string) => `enregistrements/${encodeURIComponent(id)}/`;

export const cheminVoix = (id: string) => `captations/${encodeURIComponent(id)}/voix`;
export const cheminClasser = (id: string) => `captations/${encodeURIComponent(id)}/classer`;
export const cheminPhoto = (id: string, photo: string) =>
  `captations/${encodeURIComponent(id)}/photos/${encodeURIComponent(photo)}`;
export const cheminSeances = (accreditation: string, du: string) => `seances?du=${du}&accreditation=${accreditation}`;
