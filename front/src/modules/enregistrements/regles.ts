// The recordings' pure rules: durations, the start time's written form,
// kind and status labels, speaker colours, the transcript search, the local
// recordings' badges and the server list's order.

import { heureLocale } from '../../noyau/dates';

const deux = (n: number) => String(n).padStart(2, '0');

/** A duration in the lists: "" (none), "45 s", "2 min", "1 h 02". */
export function dureeListe(secondes: number | null | undefined): string {
  if (typeof secondes !== 'number' || !Number.isFinite(secondes)) return '';
  if (secondes < 60) return `${Math.round(secondes)} s`;
  const heures = Math.floor(secondes / 3600);
  const minutes = Math.floor((secondes % 3600) / 60);
  return heures >= 1 ? `${heures} h ${deux(minutes)}` : `${minutes} min`;
}

// Hours, minutes and seconds; the minutes on two digits with hours or when
// `deuxChiffres` asks.
function horloge(secondes: number, deuxChiffres: boolean): string {
  const s = Math.max(0, Math.floor(Number(secondes) || 0));
  const heures = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  return heures > 0
    ? `${heures}:${deux(minutes)}:${deux(s % 60)}`
    : `${deuxChiffres ? deux(minutes) : minutes}:${deux(s % 60)}`;
}

/** A segment's time: "4:07", or "1:04:07" with hours. */
export function tempsSegment(secondes: number): string {
  return horloge(secondes, false);
}

/** The recorder's clock: "04:07", or "1:04:07" with hours. */
export function dureeEnregistreur(ms: number): string {
  return horloge((Number(ms) || 0) / 1000, true);
}

/**
 * The start time as the recording keeps it: the union's wall clock with its
 * offset, "2026-01-15T10:30:00-05:00" in winter, "-04:00" in summer.
 */
export function horodatage(instant: Date): string {
  const secondes = Math.floor(instant.getTime() / 1000) * 1000;
  const l = heureLocale(new Date(secondes).toISOString());
  const mur = Date.UTC(l.getFullYear(), l.getMonth(), l.getDate(), l.getHours(), l.getMinutes(), l.getSeconds());
  const decalage = Math.round((mur - secondes) / 60000);
  const signe = decalage < 0 ? '-' : '+';
  const absolu = Math.abs(decalage);
  return (
    `${l.getFullYear()}-${deux(l.getMonth() + 1)}-${deux(l.getDate())}` +
    `T${deux(l.getHours())}:${deux(l.getMinutes())}:${deux(l.getSeconds())}` +
    `${signe}${deux(Math.floor(absolu / 60))}:${deux(absolu % 60)}`
  );
}

export const GENRES: ReadonlyArray<[string, string]> = [
  ['assemblee', 'Assemblée'],
  ['rencontre_patronale', 'Rencontre patronale'],
  ['comite', 'Comité'],
  ['grief', 'Grief'],
  ['disciplinaire', 'Rencontre disciplinaire'],
  ['autre', 'Autre'],
];
const LIBELLES_GENRES = new Map(GENRES);

/** A kind's label; an unknown kind shows its key; none shows "Enregistrement". */
export function libelleGenre(type: string | null | undefined): string {
  if (typeof type !== 'string' || type === '') return 'Enregistrement';
  return LIBELLES_GENRES.get(type) ?? type;
}

export type Ton = 'ok' | 'info' | 'neutre' | 'danger' | 'warning';

const STATUTS: Record<string, [string, Ton]> = {
  done: ['Transcrit', 'ok'],
  completed: ['Transcrit', 'ok'],
  processing: ['En cours', 'info'],
  pending: ['Reçu', 'neutre'],
  uploaded: ['Reçu', 'neutre'],
  error: ['Erreur', 'danger'],
  failed: ['Erreur', 'danger'],
};

/** A server status's label and tone; any other status as it is, neutral. */
export function statutServeur(statut: string | null | undefined): { libelle: string; ton: Ton } {
  const connu = typeof statut === 'string' ? STATUTS[statut] : undefined;
  if (connu) return { libelle: connu[0], ton: connu[1] };
  return { libelle: typeof statut === 'string' ? statut : '', ton: 'neutre' };
}

export const COULEURS_LOCUTEURS = ['#0B6460', '#7A35A6', '#8F3F08', '#232D8A', '#5B6B2E', '#B0305C'];

export interface Segment {
  locuteur: string;
  debut: number;
  texte: string;
}

/** Each speaker's colour, by order of first appearance, cycling. */
export function couleursLocuteurs(segments: readonly Segment[]): Map<string, string> {
  const couleurs = new Map<string, string>();
  for (const s of segments)
    if (!couleurs.has(s.locuteur)) couleurs.set(s.locuteur, COULEURS_LOCUTEURS[couleurs.size % COULEURS_LOCUTEURS.length]);
  return couleurs;
}

/** The segments whose lower-cased text holds the trimmed, lower-cased search. */
export function chercherSegments(segments: readonly Segment[], recherche: string): Segment[] {
  const q = recherche.trim().toLowerCase();
  if (!q) return [...segments];
  return segments.filter((s) => String(s.texte ?? '').toLowerCase().includes(q));
}

/** The transcription's segments, read as a list whatever came. */
export function segmentsDe(detail: unknown): Segment[] {
  const liste = (detail as { transcription?: unknown } | null)?.transcription;
  if (!Array.isArray(liste)) return [];
  return liste
    .filter((s) => s && typeof s === 'object')
    .map((s) => ({ locuteur: String(s.locuteur ?? ''), debut: Number(s.debut) || 0, texte: String(s.texte ?? '') }));
}

export interface CaptationLocale {
  client_id: string;
  type?: string | null;
  membre_nom?: string | null;
  enregistre_le?: string | null;
  duree_s?: number | null;
  photos?: number | null;
  etat?: string;
  erreur?: string | null;
  recuperee?: boolean;
  envoye?: number;
  total?: number;
}

const pourcent = (envoye: number | undefined, total: number | undefined) =>
  total && total > 0 ? Math.floor(((envoye ?? 0) / total) * 100) : 0;

/** A local recording's state badge. */
export function badgeLocal(c: CaptationLocale): { libelle: string; ton: Ton } {
  switch (c.etat) {
    case 'a_completer':
      return { libelle: "À compléter avant l'envoi", ton: 'warning' };
    case 'envoyee':
      return { libelle: 'Reçu par le syndicat', ton: 'ok' };
    case 'envoi':
      return { libelle: `Envoi ${pourcent(c.envoye, c.total)} %`, ton: 'info' };
    default: {
      const envoye = c.envoye ?? 0;
      const total = c.total ?? 0;
      const suite = total > 0 && envoye > 0 ? ` · ${pourcent(envoye, total)} %` : '';
      return { libelle: `En attente d'envoi${suite}`, ton: 'neutre' };
    }
  }
}

/** The local list as the back end gives it, or empty. */
export function listeLocale(charge: unknown): CaptationLocale[] {
  return Array.isArray(charge)
    ? charge.filter((c): c is CaptationLocale => !!c && typeof c === 'object' && typeof c.client_id === 'string')
    : [];
}

/** Newest first by `date` (text comparison, a missing date counting as empty). */
export function trierParDate<T extends { date?: string | null }>(lignes: readonly T[]): T[] {
  return [...lignes].sort((a, b) => {
    const x = a.date ?? '';
    const y = b.date ?? '';
    return x < y ? 1 : x > y ? -1 : 0;
  });
}

/** The number of recordings to classify the user may handle. */
export function compteAClasser(data: unknown): number {
  return listeDe(data).filter((c) => c && typeof c === 'object' && (c as { peut_gerer?: unknown }).peut_gerer === true).length;
}

/** A recording to classify's transcription state as a chip, or none. */
export function etatTranscription(etat: unknown): { libelle: string; ton: Ton } | null {
  switch (etat) {
    case 'recu':
      return { libelle: 'Reçu', ton: 'neutre' };
    case 'en_cours':
      return { libelle: 'Transcription en cours', ton: 'info' };
    case 'transcrit':
      return { libelle: 'Transcrit', ton: 'ok' };
    case 'erreur':
      return { libelle: 'Erreur de transcription', ton: 'danger' };
    default:
      return null;
  }
}

/** The list of an answer: itself when a list, else its `captations`, else its `data`, else empty. */
export function listeDe(donnees: unknown, cle = 'captations'): unknown[] {
  if (Array.isArray(donnees)) return donnees;
  const o = donnees as Record<string, unknown> | null;
  if (Array.isArray(o?.[cle])) return o[cle] as unknown[];
  if (Array.isArray(o?.data)) return o.data;
  return [];
}

/** The same calendar date one year earlier (a 29 February gives the 28th). */
export function unAnAvant(date: string): string {
  const [a, m, j] = date.split('-');
  const jour = m === '02' && j === '29' ? '28' : j;
  return `${Number(a) - 1}-${m}-${jour}`;
}
