// The rules of the expense and release screens that need no screen: the
// tabs, the rows, the receipt files, the bodies sent and the day added to a
// report.

import { ajouterJours } from '../../noyau/dates';
import { extensionDe } from '../../noyau/nomsFichiers';
import { estNul, estValide, formatMontant, heuresDeuxDecimales } from './formats';
import { objet, texte, type Objet } from '../../noyau/lecteurs';

export const CATEGORIES: [string, string][] = [
  ['repas', 'Repas'],
  ['hebergement', 'Hébergement'],
  ['deplacement', 'Déplacement'],
  ['garde', "Garde d'enfants"],
  ['divers', 'Divers'],
];

/** The non-zero categories of a day or of totals as "{label} {amount}". */
export function categoriesNonNulles(montants: unknown): string[] {
  const m = (typeof montants === 'object' && montants !== null ? montants : {}) as Objet;
  return CATEGORIES.filter(([cle]) => !estNul(m[cle])).map(([cle, libelle]) => `${libelle} ${formatMontant(m[cle])}`);
}

// --- files ----------------------------------------------------------------

export const EXTENSIONS_RECU = ['pdf', 'jpg', 'jpeg', 'png', 'heic', 'webp'];
const IMAGE = /\.(jpe?g|png|webp|gif)$/i;

export const estImage = (nom: unknown) => typeof nom === 'string' && IMAGE.test(nom);

/** A path whose extension is a receipt's (any case). */
export function estRecu(chemin: string): boolean {
  const m = /\.([^./\\]+)$/.exec(chemin);
  return m !== null && EXTENSIONS_RECU.includes(m[1].toLowerCase());
}

/** The last segment of a path. */
export const nomDe = (chemin: string) => chemin.split(/[\\/]/).filter((s) => s !== '').pop() ?? chemin;

/** The extension and the name without it of a stored receipt, as the file read asks them. */
export function fichierDe(nom: unknown): { extension: string; nom: string } {
  const n = typeof nom === 'string' ? nom : '';
  const extension = extensionDe(n, 'pdf');
  const m = /\.([A-Za-z0-9]{1,5})$/.exec(n);
  const base = m ? n.slice(0, -m[0].length) : n;
  return { extension, nom: base === '' ? 'recu' : base };
}

// --- tabs -----------------------------------------------------------------

export type Onglet = 'miennes' | 'approuver' | 'liberations';

export function ongletsOfferts(depose: boolean, approuve: boolean): Onglet[] {
  return [...(depose ? (['miennes'] as const) : []), ...(approuve ? (['approuver'] as const) : []), ...(depose ? (['liberations'] as const) : [])];
}

/** The tab shown: "À approuver" falls back when nothing is approved, a non-depositor goes there. */
export function ongletEffectif(actif: Onglet, depose: boolean, approuve: boolean): Onglet {
  if (actif === 'approuver' && !approuve) return 'miennes';
  if (!depose && approuve) return 'approuver';
  return actif;
}

// --- rows -------------------------------------------------------------------


// A row shows three lines of a text at most: past this length the rest is
// never seen, and a text of a megabyte would cost the list its every layout.
const LONGUEUR_LIGNE = 400;

/** The start of a text as a list row shows it: the first characters, never half of one, then "…". */
export function debutPourLigne(t: string): string {
  if (t.length <= LONGUEUR_LIGNE) return t;
  let fin = LONGUEUR_LIGNE;
  const code = t.charCodeAt(fin - 1);
  if (code >= 0xd800 && code <= 0xdbff) fin -= 1;
  return `${t.slice(0, fin)}…`;
}

/** The report's activity, else the note, else the file name. */
export const intituleDe = (d: Objet) => texte(objet(d.rapport).activite) || texte(d.note) || texte(d.nom);

/** Newest date first (text order of `date`). */
export const parDateDecroissante = (a: Objet, b: Objet) => texte(b.date).localeCompare(texte(a.date));

/** The list with `d` first, replacing an entry of the same id. */
export const sansId = (liste: Objet[], id: unknown) => liste.filter((x) => String(x.id) !== String(id));

export function enTete(liste: Objet[], d: Objet): Objet[] {
  return [d, ...sansId(liste, d.id)];
}

// --- the report ------------------------------------------------------------

/** The date of the day added to a report's cards. */
export function jourAjoute(dates: string[], aujourdhui: string): string {
  const prises = new Set(dates.filter((d) => d !== ''));
  const triees = [...prises].sort();
  let candidat = triees.length > 0 ? ajouterJours(triees[triees.length - 1], 1) : aujourdhui;
  if (candidat > aujourdhui || prises.has(candidat))
    candidat = ajouterJours(triees.length > 0 ? triees[0] : aujourdhui, -1);
  while (prises.has(candidat)) candidat = ajouterJours(candidat, -1);
  return candidat;
}

export interface Journee {
  cle: number;
  date: string;
  repas: Record<string, boolean>;
  coucher: boolean;
  km: string;
  garde_enfants: string;
  garde_periodes: string[];
  divers: string;
  divers_note: string;
  heures: string;
}

/** An empty day card. */
export const journeeVide = (cle: number, date: string): Journee => ({
  cle,
  date,
  repas: {},
  coucher: false,
  km: '',
  garde_enfants: '',
  garde_periodes: [],
  divers: '',
  divers_note: '',
  heures: '',
});

export const enfants = (j: Journee) => {
  const n = Number.parseInt(j.garde_enfants, 10);
  return Number.isFinite(n) ? n : 0;
};

/** A day as sent, field by field in the server's order; texts as typed. */
export function corpsJour(j: Journee): Objet {
  const c: Objet = { date: j.date };
  for (const [cle, oui] of Object.entries(j.repas)) if (oui) c[cle] = true;
  if (j.coucher) c.coucher = true;
  if (j.km.trim() !== '') c.km = j.km.trim();
  if (enfants(j) > 0) {
    c.garde_enfants = enfants(j);
    if (j.garde_periodes.length > 0) c.garde_periodes = [...j.garde_periodes];
  }
  if (j.divers.trim() !== '') {
    c.divers = j.divers.trim();
    if (j.divers_note.trim() !== '') c.divers_note = j.divers_note.trim();
  }
  if (j.heures.trim() !== '') c.heures = j.heures.trim();
  return c;
}

export interface Salaire {
  option: string;
  taux_horaire: string;
  primes: string;
  avantages: string;
}

export const avecHeures = (jours: Journee[]) => jours.some((j) => estValide(j.heures));

/** The salary part of the bodies; for the calculation, none while the lost salary has no rate. */
export function partieSalaire(jours: Journee[], s: Salaire, pourCalcul: boolean): Objet {
  if (!avecHeures(jours) || s.option === '') return {};
  if (s.option !== 'perdu') return { salaire: s.option };
  if (pourCalcul && s.taux_horaire.trim() === '') return {};
  const p: Objet = { salaire: s.option, taux_horaire: s.taux_horaire.trim() };
  if (s.primes.trim() !== '') p.primes = s.primes.trim();
  if (s.avantages.trim() !== '') p.avantages = s.avantages.trim();
  return p;
}

/** Two cards on one date. */
export function dateEnDouble(jours: Journee[]): boolean {
  const vues = new Set<string>();
  for (const j of jours) {
    if (vues.has(j.date)) return true;
    vues.add(j.date);
  }
  return false;
}

/** The calculation body, or null while a union or a date is missing or two cards share one. */
export function corpsCalcul(accreditation: string, jours: Journee[], s: Salaire): Objet | null {
  if (accreditation === '' || jours.some((j) => j.date === '') || dateEnDouble(jours)) return null;
  return { accreditation, jours: jours.map(corpsJour), ...partieSalaire(jours, s, true) };
}

// --- the receipt -------------------------------------------------------------

export interface SaisieRecu {
  accreditation: string;
  montant: string;
  date: string;
  nature: string;
  paye_par: string;
  note: string;
}

export function corpsRecu(s: SaisieRecu, televersement: string): Objet {
  const c: Objet = { accreditation: s.accreditation, televersement };
  if (s.montant.trim() !== '') c.montant = s.montant.trim();
  if (s.date !== '') c.date = s.date;
  if (s.nature !== '') c.nature = s.nature;
  c.paye_par = s.paye_par;
  if (s.note.trim() !== '') c.note = s.note.trim();
  return c;
}

// --- releases ------------------------------------------------------------------

export interface SaisieLiberation {
  accreditation: string;
  date: string;
  mode: string;
  motif: string;
  lieu: string;
  dossier: string;
  rappel: number | null;
  genre: 'plage' | 'heures';
  debut: string;
  fin: string;
  heures: string;
}

/** The release body, keys in the server's order; `existante` when an existing release is saved. */
export function corpsLiberation(s: SaisieLiberation, existante: boolean): Objet {
  const c: Objet = {
    accreditation: s.accreditation,
    date: s.date,
    mode: s.mode,
    motif: s.motif.trim(),
    lieu: s.lieu.trim(),
    dossier: s.dossier.trim(),
    rappel_minutes: s.rappel,
  };
  if (s.genre === 'plage') {
    c.debut = s.debut;
    c.fin = s.fin;
  } else {
    c.heures = heuresDeuxDecimales(s.heures);
    if (existante) {
      c.debut = null;
      c.fin = null;
    }
  }
  return c;
}

const HEURE = /^(\d{1,2}):(\d{2})/;

/** "9 h 00" of "09:00" in a release row; minutes "00" when absent. */
export function heureLigne(t: unknown): string {
  const m = typeof t === 'string' ? HEURE.exec(t) : null;
  if (!m) return typeof t === 'string' ? t : '';
  return `${Number(m[1])} h ${m[2]}`;
}

/** "09 h" or "09 h 30" of a release's card. */
export function heureCarte(t: unknown): string {
  const m = typeof t === 'string' ? HEURE.exec(t) : null;
  if (!m) return typeof t === 'string' ? t : '';
  return m[2] === '00' ? `${m[1].padStart(2, '0')} h` : `${m[1].padStart(2, '0')} h ${m[2]}`;
}

/** The union a form keeps: the current one while offered, else the scope's, else the first, else none. */
export function syndicatRetenu(offerts: string[], courant: string, portee: string): string {
  if (courant !== '' && offerts.includes(courant)) return courant;
  if (offerts.includes(portee)) return portee;
  return offerts[0] ?? '';
}
