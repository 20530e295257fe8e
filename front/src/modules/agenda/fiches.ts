// The agenda's records as the union server sends them, read from `unknown`:
// the occurrences of a block, a release, and the record a move reads first.

import { estObjet, ficheSous, nombre, objets, revisionDe, texte, type Objet } from '../../noyau/lecteurs';

/** One item of the agenda: a meeting, a grievance due date, a task, a hearing or a release. */
export interface OccurrenceAgenda {
  id: string;
  nature?: string;
  identifiant?: string;
  titre?: string;
  debut: string;
  fin?: string | null;
  toute_la_journee?: boolean;
  statut?: string;
  accreditation?: string | number;
  couleur?: string;
  en_retard?: boolean;
  [cle: string]: unknown;
}

/** The occurrences of an agenda answer (`{occurrences: […]}`): objects with a text start, their id as text. */
export function occurrencesDe(donnees: unknown): OccurrenceAgenda[] {
  const liste = estObjet(donnees) ? objets(donnees.occurrences) : [];
  const lues: OccurrenceAgenda[] = [];
  for (const o of liste) {
    if (typeof o.debut !== 'string') continue;
    lues.push(typeof o.id === 'string' ? (o as OccurrenceAgenda) : { ...o, id: texte(o.id), debut: o.debut });
  }
  return lues;
}

/** A union-leave release, as its card shows it; `brut` is the record as received, for its editor. */
export interface Liberation {
  id: string | null;
  accreditation: string;
  date: string;
  debut: string;
  fin: string;
  heures: number | null;
  lieu: string;
  dossier: string;
  mode_libelle: string;
  rappel_minutes: number | null;
  /** False once an expense report took it over. */
  modifiable: boolean;
  brut: Objet;
}

/** A release read (`{liberation: {…}}` or the release itself). */
export function liberationDe(donnees: unknown): Liberation {
  const l = ficheSous(donnees, 'liberation') ?? {};
  const h = l.heures;
  const heures = typeof h === 'number' ? h : typeof h === 'string' && h !== '' ? Number(h) : NaN;
  return {
    id: l.id == null ? null : texte(l.id),
    accreditation: texte(l.accreditation),
    date: texte(l.date),
    debut: texte(l.debut),
    fin: texte(l.fin),
    heures: Number.isFinite(heures) ? heures : null,
    lieu: texte(l.lieu),
    dossier: texte(l.dossier),
    mode_libelle: texte(l.mode_libelle),
    rappel_minutes: typeof l.rappel_minutes === 'number' ? nombre(l.rappel_minutes, 0) : null,
    modifiable: l.modifiable !== false,
    brut: l,
  };
}

/** What a move reads of a meeting or a release before writing: its revision and whether it may still change. */
export interface AvantDeplacement {
  revision: string | null;
  modifiable: boolean;
}

export function avantDeplacementDe(donnees: unknown): AvantDeplacement {
  const f = ficheSous(donnees, 'seance', 'liberation') ?? {};
  return { revision: revisionDe(f), modifiable: f.modifiable !== false };
}
