// Texts of the agenda: display titles, nature labels, chip and block times,
// the week label, an item's time and span, durations and the notices of a move.

import { JOURS_LONGS, MOIS_LONGS, heure as heureTexte } from '../../noyau/dates';
import type { OccurrenceAgenda } from './fiches';
import { cleJour, joursEntre, lireMur } from './grille';

export const NATURES = ['seance', 'echeance', 'tache', 'audience', 'liberation'] as const;
export type Nature = (typeof NATURES)[number];

export const LIBELLES_NATURE: Record<Nature, string> = {
  seance: 'Séance',
  echeance: 'Échéance de grief',
  tache: 'Tâche',
  audience: 'Audience',
  liberation: 'Libération quorvane',
};

const PREFIXE = /^(?:échéance|tâche|séance|audience|libération quorvane)\s*[—–-]\s*/iu;

/** The title without its leading nature word and dash. */
export function titreAffiche(titre: unknown): string {
  const t = typeof titre === 'string' ? titre : '';
  return t.replace(PREFIXE, '');
}

const deux = (n: number) => String(n).padStart(2, '0');

/** "14 h 05", "9 h" on the hour (chips). */
export function heureChip(h: number, m: number): string {
  return m === 0 ? `${h} h` : `${h} h ${deux(m)}`;
}

/** "14 h 05" (blocks). */
export function heureBloc(h: number, m: number): string {
  return `${h} h ${deux(m)}`;
}

/** "09:15" from decimal hours (ghost of a drag); 24 reads 24:00. */
export function heureGhost(heures: number): string {
  const minutes = Math.round(heures * 60);
  return `${deux(Math.floor(minutes / 60))}:${deux(minutes % 60)}`;
}

export const MOIS_COURTS = ['janv', 'févr', 'mars', 'avr', 'mai', 'juin', 'juil', 'août', 'sept', 'oct', 'nov', 'déc'];

const parties = (jour: string) => jour.split('-').map(Number);

/** "3 au 9 mars 2025", "28 février au 6 mars 2025", "29 décembre 2025 au 4 janvier 2026". */
export function texteSemaine(premier: string, dernier: string): string {
  const [a1, m1, j1] = parties(premier);
  const [a2, m2, j2] = parties(dernier);
  const debut = a1 !== a2 ? `${j1} ${MOIS_LONGS[m1 - 1]} ${a1}` : m1 !== m2 ? `${j1} ${MOIS_LONGS[m1 - 1]}` : `${j1}`;
  return `${debut} au ${j2} ${MOIS_LONGS[m2 - 1]} ${a2}`;
}

/** "lundi 3 mars" of a day key. */
export function jourEnLettres(jour: string): string {
  const [a, m, j] = parties(jour);
  return `${JOURS_LONGS[new Date(a, m - 1, j).getDay()]} ${j} ${MOIS_LONGS[m - 1]}`;
}

/** "Lundi 3 mars 2025". */
export function jourLong(jour: string): string {
  const t = `${jourEnLettres(jour)} ${parties(jour)[0]}`;
  return t.charAt(0).toUpperCase() + t.slice(1);
}

/** "mars 2025" of a month key (YYYY-MM). */
export function titreMois(mois: string): string {
  const [a, m] = parties(mois);
  return `${MOIS_LONGS[m - 1]} ${a}`;
}

/** The start of a list row or chip ("14 h", "9 h 30"), or "Journée" for an all-day item. */
export function heureDe(o: OccurrenceAgenda): string {
  const d = lireMur(o.debut);
  if (!d || o.toute_la_journee || o.debut.length === 10) return 'Journée';
  const minutes = Math.round(d.heures * 60);
  return heureChip(Math.floor(minutes / 60), minutes % 60);
}

/** A chip's tooltip: the time, the title and the place. */
export function infoBulle(o: OccurrenceAgenda): string {
  const h = heureDe(o);
  return `${h === 'Journée' ? '' : `${h} `}${o.titre ?? ''}${o.lieu ? ` — ${o.lieu}` : ''}`;
}

/** The panel's "Quand": the long day, the times and the duration, or the last day of a span. */
export function quand(o: OccurrenceAgenda): string {
  const jour = cleJour(o) ?? '';
  let t = jour ? jourLong(jour) : '';
  const d = lireMur(o.debut);
  const f = lireMur(o.fin);
  if (!o.toute_la_journee && o.debut.length > 10 && d) {
    t += `, ${heureTexte(o.debut)}`;
    if (f) t += ` → ${heureTexte(String(o.fin))}`;
    if (f) t += ` · ${texteDuree(Math.round((joursEntre(d.jour, f.jour) * 24 + f.heures - d.heures) * 60))}`;
  } else if (f && f.jour !== d?.jour) t += ` → ${jourLong(f.jour)}`;
  return t;
}

/** "45 min", "2 h", "1 h 30". */
export function texteDuree(minutes: number): string {
  if (minutes < 60) return `${minutes} min`;
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m === 0 ? `${h} h` : `${h} h ${deux(m)}`;
}

/** The notice after a move: the day, with the time for meetings and timed releases. */
export function texteDeplace(nature: string, debut: string, avecHeure: boolean): string {
  const jour = lireMur(debut)?.jour ?? debut.slice(0, 10);
  let quand = jourEnLettres(jour);
  const m = avecHeure && debut.length > 10 ? lireMur(debut) : null;
  if (m) {
    const minutes = Math.round(m.heures * 60);
    quand += `, ${heureChip(Math.floor(minutes / 60), minutes % 60)}`;
  }
  if (nature === 'tache') return `Échéance : ${quand}`;
  if (nature === 'liberation') return `Libération déplacée : ${quand}`;
  return `Séance déplacée : ${quand}`;
}

/** The reminder of a release: "Au début", "La veille", "{n} min avant", "{h} h avant". */
export function libelleRappel(minutes: number): string {
  if (minutes === 0) return 'Au début';
  if (minutes === 1440) return 'La veille';
  if (minutes < 60) return `${minutes} min avant`;
  return `${minutes / 60} h avant`;
}
