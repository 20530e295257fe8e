// Every failure becomes one short French sentence: the general rule for any
// error value, the union-data rule for the passthrough and pending-sends
// commands, and the in-memory journal of the last errors.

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

function estObjet(e: unknown): e is Record<string, unknown> {
  return typeof e === 'object' && e !== null;
}

function regleTexte(texte: string): string {
  const minuscules = texte.toLowerCase();
  if (MOTS_RESEAU.some((m) => minuscules.includes(m))) return TEXTES_EXCEPTIONS.NetworkError;
  const nom = texte.match(NOM_EXCEPTION)?.[1];
  if (nom && nom in TEXTES_EXCEPTIONS) return TEXTES_EXCEPTIONS[nom];
  if (texte.includes('[object ')) return TEXTE_GENERIQUE;
  if (MOTS_TECHNIQUES.test(texte) && !MARQUES_FRANCAIS.test(texte)) return TEXTE_GENERIQUE;
  return texte;
}

/** The general rule: any error value → one sentence for the user. */
export function texteErreur(erreur: unknown): string {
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

/** The rule for union-data and pending-sends errors. */
export function texteErreurDonnees(erreur: unknown): string {
  if (estObjet(erreur) && 'message' in erreur) {
    switch (erreur.genre) {
      case 'hors_ligne':
        return 'QuorvaneWeb ne répond pas : vous êtes hors ligne.';
      case 'connexion':
        return "Reconnectez-vous à QuorvaneWeb pour autoriser l'accès aux dossiers.";
      case 'revoque':
        return 'Cet appareil a été retiré de votre compte : ses données ont été effacées.';
      case 'perimee':
        return "Cette version de l'app n'est plus acceptée : mettez-la à jour.";
    }
    if (typeof erreur.message === 'string') return erreur.message.replace(SUFFIXE_CODE, '');
  }
  return texteErreur(erreur);
}

export const TEXTE_GESTE_HORS_LIGNE = 'Hors ligne : ce geste sera possible au retour du réseau.';

/** The rule for a write that does not wait in the pending sends: off line, the gesture waits for the network. */
export function texteErreurGeste(erreur: unknown): string {
  return aLeGenre(erreur, 'hors_ligne') ? TEXTE_GESTE_HORS_LIGNE : texteErreurDonnees(erreur);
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

export function extensionDe(nom: string, defaut = 'bin'): string {
  const m = /\.([A-Za-z0-9]{1,5})$/.exec(nom);
  return m ? m[1].toLowerCase() : defaut;
}

export function parametreAccreditation(id: string, premier = false): string {
  if (id === 'tous') return '';
  return `${premier ? '?' : '&'}accreditation=${encodeURIComponent(id)}`;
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
