// Every failure becomes one short French sentence through one funnel,
// `texteRejet(erreur, regle)`: the general rule for any error value, and the
// rules of the union data, of a gesture that does not wait for the network, of
// the chat service, of filing a message, and of the member's space. Also the
// in-memory journal of the last errors.

import { estObjet } from './lecteurs';

export const TEXTE_GENERIQUE = 'Une erreur est survenue. Réessayez.';

const TEXTES_EXCEPTIONS: Record<string, string> = {
  NotAllowedError: "L'appareil a refusé l'accès. Vérifiez les autorisations de l'app, puis réessayez.",
  SecurityError: "L'appareil a refusé l'accès. Vérifiez les autorisations de l'app, puis réessayez.",
  NotFoundError: 'Introuvable sur cet appareil.',
  NotReadableError:
    "L'appareil n'a pas pu lire le micro, la caméra ou le fichier. Fermez les autres apps qui s'en servent, puis réessayez.",
  OverconstrainedError: 'Le micro ou la caméra de cet appareil ne convient pas.',
  AbortError: "L'opération a été interrompue. Réessayez.",
  TimeoutError: "L'opération a pris trop de temps. Réessayez.",
  QuotaExceededError: "L'appareil n'a plus assez d'espace libre.",
  NotSupportedError: 'Cet appareil ne permet pas cette opération.',
  InvalidStateError: "L'opération n'a pas pu se faire maintenant. Réessayez.",
  NetworkError: 'QuorvaneWeb ne répond pas : vérifiez votre connexion à Internet.',
};

const MOTS_RESEAU = [
  'load failed',
  'failed to fetch',
  'networkerror',
  'network request failed',
  'the network connection was lost',
  'the internet connection appears to be offline',
  'fetch failed',
];

const MOTS_TECHNIQUES =
  /(?<![\p{L}\p{N}_])(?:is not|are not|cannot|can't|could not|undefined|null|failed|invalid|unexpected|not allowed|not supported|denied|evaluating|properties of|the|of|to|while|when|with)(?![\p{L}\p{N}_])/iu;
const MARQUES_FRANCAIS = /[àâçéèêëîïôùûüœ«»’]/i;
const NOM_EXCEPTION = /(?<![\p{L}\p{N}_])(\p{Lu}\p{L}*Error)(?![\p{L}\p{N}_])/u;

// " (CODE, 409)" at the end of a server refusal's message, as the back end
// writes it; " (500)" when the server gave no code (" (, 500)" from older
// copies); both rules strip it.
const SUFFIXE_CODE = / \((?:[A-Z_]*, )?\d+\)$/;

function regleTexte(texte: string): string {
  const minuscules = texte.toLowerCase();
  if (MOTS_RESEAU.some((m) => minuscules.includes(m))) return TEXTES_EXCEPTIONS.NetworkError;
  const nom = texte.match(NOM_EXCEPTION)?.[1];
  if (nom && nom in TEXTES_EXCEPTIONS) return TEXTES_EXCEPTIONS[nom];
  if (texte.includes('[object ')) return TEXTE_GENERIQUE;
  if (MOTS_TECHNIQUES.test(texte) && !MARQUES_FRANCAIS.test(texte)) return TEXTE_GENERIQUE;
  return texte;
}

/** Which rule words a rejection: each family of commands rejects in its own way. */
export type RegleErreur = 'generale' | 'donnees' | 'geste' | 'talk' | 'versement' | 'membre';

export const TEXTE_GESTE_HORS_LIGNE = 'Hors ligne : ce geste sera possible au retour du réseau.';

const TEXTES_DONNEES: Record<string, string> = {
  hors_ligne: 'QuorvaneWeb ne répond pas : vous êtes hors ligne.',
  connexion: "Reconnectez-vous à QuorvaneWeb pour autoriser l'accès aux dossiers.",
  revoque: 'Cet appareil a été retiré de votre compte : ses données ont été effacées.',
  perimee: "Cette version de l'app n'est plus acceptée : mettez-la à jour.",
};

const TEXTES_MEMBRE: Record<string, string> = {
  hors_ligne: 'QuorvaneWeb ne répond pas. Vérifiez votre connexion à Internet.',
  revoque: TEXTES_DONNEES.revoque,
  perimee: TEXTES_DONNEES.perimee,
};

// " (TEXTO_INDISPONIBLE, 422)" at the very end of a member-space refusal.
const CODE_FINAL = / \([A-Z_]+, \d+\)$/;

/** The one funnel: the French sentence of any rejection, worded by `regle`. */
export function texteRejet(erreur: unknown, regle: RegleErreur = 'generale'): string {
  switch (regle) {
    case 'generale':
      return texteGeneral(erreur);
    case 'donnees':
      return texteDonnees(erreur);
    case 'geste':
      // A write that does not wait in the pending sends: off line, the gesture waits for the network.
      return aLeGenre(erreur, 'hors_ligne') ? TEXTE_GESTE_HORS_LIGNE : texteDonnees(erreur);
    case 'talk':
      // The chat service's rejections carry their own sentence.
      return estObjet(erreur) && typeof erreur.message === 'string' ? erreur.message : texteGeneral(erreur);
    case 'versement':
      if (aLeGenre(erreur, 'hors_ligne')) return TEXTE_GESTE_HORS_LIGNE;
      // A chat rejection (no code) keeps its sentence; a union-data one takes its rule.
      if (estObjet(erreur) && typeof erreur.genre === 'string' && typeof erreur.message === 'string' && !('code' in erreur))
        return erreur.message;
      return texteDonnees(erreur);
    case 'membre':
      // An exception is no member failure: the general rule words it.
      if (estObjet(erreur) && 'message' in erreur && !(erreur instanceof Error)) {
        const genre = erreur.genre;
        if (typeof genre === 'string' && Object.hasOwn(TEXTES_MEMBRE, genre)) return TEXTES_MEMBRE[genre];
        if (typeof erreur.message === 'string') return erreur.message.replace(CODE_FINAL, '');
      }
      return texteGeneral(erreur);
  }
}

function texteGeneral(erreur: unknown): string {
  try {
    // Some commands reject with the refusal's display text alone: the same suffix goes.
    if (typeof erreur === 'string') {
      const sans = erreur.replace(SUFFIXE_CODE, '');
      return sans.trim() === '' ? TEXTE_GENERIQUE : regleTexte(sans);
    }
    if (estObjet(erreur)) {
      if (erreur.genre === 'hors_ligne') return TEXTES_EXCEPTIONS.NetworkError;
      if (typeof erreur.name === 'string' && Object.hasOwn(TEXTES_EXCEPTIONS, erreur.name))
        return TEXTES_EXCEPTIONS[erreur.name];
      if (typeof erreur.message === 'string' && erreur.message.trim() !== '') {
        const sans = erreur.message.replace(SUFFIXE_CODE, '');
        return sans.trim() === '' ? TEXTE_GENERIQUE : regleTexte(sans);
      }
    }
  } catch {
    // A value whose fields throw when read: the generic sentence.
  }
  return TEXTE_GENERIQUE;
}

function texteDonnees(erreur: unknown): string {
  if (estObjet(erreur) && 'message' in erreur) {
    const genre = erreur.genre;
    if (typeof genre === 'string' && Object.hasOwn(TEXTES_DONNEES, genre)) return TEXTES_DONNEES[genre];
    if (typeof erreur.message === 'string') return erreur.message.replace(SUFFIXE_CODE, '');
  }
  return texteGeneral(erreur);
}

// --- small functions ------------------------------------------------------

export function aLeGenre(erreur: unknown, genre: string): boolean {
  return estObjet(erreur) && erreur.genre === genre;
}

export function estModifieAilleurs(erreur: unknown): boolean {
  return estObjet(erreur) && erreur.code === 'MODIFIE_AILLEURS';
}

/** The values of the promises that succeeded, in order; the first failure only when none did. */
export async function resultatsObtenus<T>(promesses: Promise<T>[]): Promise<T[]> {
  const issues = await Promise.allSettled(promesses);
  const valeurs = issues.flatMap((i) => (i.status === 'fulfilled' ? [i.value] : []));
  if (valeurs.length === 0 && issues.length > 0) throw (issues[0] as PromiseRejectedResult).reason;
  return valeurs;
}

/** The text form of an error, as the silent rules compare it. */
export function texteBrut(erreur: unknown): string {
  if (typeof erreur === 'string') return erreur;
  if (estObjet(erreur) && typeof erreur.message === 'string') return erreur.message;
  try {
    return JSON.stringify(erreur) ?? String(erreur);
  } catch {
    return String(erreur);
  }
}

// --- error journal --------------------------------------------------------

export interface EntreeJournal {
  quand: string;
  message: string;
}

const LIMITE_ENTREES = 30;
const LIMITE_MESSAGE = 500;
let journal: EntreeJournal[] = [];
let ecoute = false;

export function noterErreur(texte: string): void {
  try {
    const propre = String(texte).trim().slice(0, LIMITE_MESSAGE);
    if (propre === '') return;
    journal.push({ quand: new Date().toISOString(), message: propre });
    if (journal.length > LIMITE_ENTREES) journal = journal.slice(journal.length - LIMITE_ENTREES);
  } catch {
    // The journal never fails.
  }
}

export function erreursRecentes(): EntreeJournal[] {
  return journal.map((e) => ({ ...e }));
}

export function viderJournal(): void {
  journal = [];
}

export function ecouterErreurs(cible: Window = window): void {
  if (ecoute) return;
  ecoute = true;
  cible.addEventListener('error', (e) => {
    const ev = e as ErrorEvent;
    noterErreur(ev.message || String(ev.error));
  });
  cible.addEventListener('unhandledrejection', (e) => {
    const raison = (e as PromiseRejectionEvent).reason;
    noterErreur(estObjet(raison) && typeof raison.message === 'string' ? raison.message : String(raison));
  });
}
