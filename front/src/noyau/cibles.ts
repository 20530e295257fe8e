// Where a notification, a link or a target text leads: the record rule, the
// expense target of a link, the link rule, and the target texts that system
// notifications carry. Pure functions; the union server's address and the
// accepted domains are build settings.

import type { Vue } from './vues';

declare const __FOLIENS_CONFIGURATION__: { serveur: string; domaine: string; passerelle: string } | undefined;

export const CONFIGURATION =
  typeof __FOLIENS_CONFIGURATION__ !== 'undefined'
    ? __FOLIENS_CONFIGURATION__
    : { serveur: 'https://quorvane.ca', domaine: 'quorvane.ca', passerelle: '' };

export const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export interface Destination {
  vue: Vue;
  cible: string | null;
}

export interface CibleFiche {
  sorte?: unknown;
  id?: unknown;
}

const VUE_DE_SORTE: Record<string, Vue> = {
  seance: 'evenements',
  tache: 'taches',
  grief: 'griefs',
  mesure: 'mesures',
  depenses: 'depenses',
};

/** A record {sorte, id} → its view; an id that is not a UUID counts as absent. */
export function destinationFiche(cible: CibleFiche | null | undefined): Destination | null {
  if (typeof cible !== 'object' || cible === null || typeof cible.sorte !== 'string') return null;
  const id = typeof cible.id === 'string' && UUID.test(cible.id) ? cible.id.toLowerCase() : null;
  if (cible.sorte === 'liberation') return { vue: 'depenses', cible: id === null ? null : `liberation:${id}` };
  const vue = Object.hasOwn(VUE_DE_SORTE, cible.sorte) ? VUE_DE_SORTE[cible.sorte] : undefined;
  return vue ? { vue, cible: id } : null;
}

/** A link read against the union server's address; null when it does not parse. */
export function lireLien(lien: unknown, base = CONFIGURATION.serveur): URL | null {
  if (typeof lien !== 'string' || lien.trim() === '') return null;
  try {
    const url = new URL(lien, base.endsWith('/') ? base : `${base}/`);
    return url.protocol === 'https:' || url.protocol === 'http:' ? url : null;
  } catch {
    return null;
  }
}

const segmentsDe = (url: URL) => url.pathname.split('/').filter((s) => s !== '');

/** The expense target of a link: "liberation:" + a UUID, a receipt's UUID, or none. */
export function cibleDepensesDuLien(lien: unknown, genre?: string): string | null {
  if (genre !== undefined && !genre.startsWith('livre_')) return null;
  const url = lireLien(lien);
  if (!url) return null;
  const segments = segmentsDe(url);
  if (genre === undefined && !segments.some((s) => s === 'livre' || s === 'depenses')) return null;
  const liberation = url.searchParams.get('liberation');
  if (liberation && UUID.test(liberation)) return `liberation:${liberation}`;
  const n = segments.length;
  if (n >= 2 && segments[n - 2] === 'pieces' && UUID.test(segments[n - 1])) return segments[n - 1];
  return null;
}

/** The host is the domain itself or lies below it, on the parsed host only. */
export function hoteDe(hote: string, domaine: string): boolean {
  const d = domaine.toLowerCase().replace(/^\.+|\.+$/g, '');
  if (d === '') return false;
  const h = hote.toLowerCase().replace(/\.$/, '');
  return h === d || h.endsWith(`.${d}`);
}

const SEGMENTS_VUES = ['griefs', 'evenements', 'taches', 'convention', 'captations', 'enregistrements', 'agenda'];

/** A web link → a view of the interface, or none. */
export function destinationLien(
  lien: unknown,
  genre?: string,
  domaines: string[] = [CONFIGURATION.domaine, CONFIGURATION.passerelle],
): Destination | null {
  if (typeof lien !== 'string' || lien === '') return null;
  const depenses = cibleDepensesDuLien(lien, genre);
  if (depenses !== null) return { vue: 'depenses', cible: depenses };
  if (genre?.startsWith('livre_')) return { vue: 'depenses', cible: null };
  const url = lireLien(lien);
  if (!url || !domaines.some((d) => hoteDe(url.hostname, d))) return null;
  const segments = segmentsDe(url);
  const dernier = segments[segments.length - 1];
  if (dernier === 'messagerie' || dernier === 'messages') {
    const canal = url.searchParams.get('canal');
    if (canal && UUID.test(canal)) return { vue: 'messages', cible: `reglages:${canal}` };
    const ouvrir = url.searchParams.get('ouvrir');
    if (ouvrir && /^[A-Za-z0-9]{4,32}$/.test(ouvrir)) return { vue: 'messages', cible: `ouvrir:${ouvrir}` };
    return { vue: 'messages', cible: null };
  }
  const i = segments.findIndex((s) => SEGMENTS_VUES.includes(s));
  if (i < 0 || i > 2) return null;
  const vue = (segments[i] === 'captations' ? 'enregistrements' : segments[i]) as Vue;
  if (i === segments.length - 1) return { vue, cible: null };
  if (i === segments.length - 2 && UUID.test(segments[i + 1])) return { vue, cible: segments[i + 1].toLowerCase() };
  return null;
}

export interface NotificationHub {
  id: string;
  genre?: string;
  titre?: string;
  corps?: string;
  cree_le?: string;
  lue_le?: string | null;
  groupe?: string;
  cible?: CibleFiche | null;
  lien?: string | null;
}

/** The view of a hub entry: its record, else its link. */
export function destinationAvis(n: NotificationHub): Destination | null {
  return destinationFiche(n.cible) ?? destinationLien(n.lien ?? undefined, n.genre);
}

/** The absolute address of a link, for the system browser; null when it cannot be made. */
export function lienAbsolu(lien: unknown): string | null {
  return lireLien(lien)?.href ?? null;
}

/** The union site's feedback page. */
export const PAGE_RETROACTION = new URL('retroaction/', CONFIGURATION.serveur.replace(/\/?$/, '/')).href;

// --- target texts -------------------------------------------------------------------

const CIBLE_FICHE = /^(seance|tache|grief|mesure|liberation):([0-9a-fA-F-]{36})$/;

export type CibleTexte =
  | { sorte: 'hub'; id: string }
  | { sorte: 'vue'; destination: Destination }
  | { sorte: 'appel'; token: string };

/** A target text ("hub:…", "tache:<id>", "depenses:…", "appel:…", a room target). */
export function lireCible(texte: string): CibleTexte {
  if (texte.startsWith('hub:')) return { sorte: 'hub', id: texte.slice(4) };
  const fiche = CIBLE_FICHE.exec(texte);
  if (fiche) {
    const destination = destinationFiche({ sorte: fiche[1], id: fiche[2] });
    if (destination) return { sorte: 'vue', destination };
  }
  if (texte.startsWith('depenses:')) return { sorte: 'vue', destination: { vue: 'depenses', cible: texte.slice(9) || null } };
  if (texte.startsWith('appel:')) return { sorte: 'appel', token: texte.slice(6) };
  return { sorte: 'vue', destination: { vue: 'messages', cible: texte === 'messages' ? null : texte } };
}
