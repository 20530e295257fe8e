// Dates in the union's time zone (America/Montreal) and in French, whatever
// the computer's own setting. Between 2008 and 2037 Montreal's wall clock is
// computed from its daylight-time rule; outside that range, through Intl.
// The first Intl object a page makes loads the locale data (tens of
// milliseconds of the main thread), so the first screen makes none.

export const FUSEAU = 'America/Montreal';

const MOIS = ['janv.', 'févr.', 'mars', 'avr.', 'mai', 'juin', 'juill.', 'août', 'sept.', 'oct.', 'nov.', 'déc.'];
const JOURS = ['dim.', 'lun.', 'mar.', 'mer.', 'jeu.', 'ven.', 'sam.'];
const COULEURS = ['#3340B8', '#0B7A75', '#9B4DCA', '#C2570C', '#5B6B2E', '#B0305C', '#2F6FA8', '#7A5A12'];

// Made at its first use, for an instant outside the rule's range.
let champs: Intl.DateTimeFormat | null = null;

function formateurChamps(): Intl.DateTimeFormat {
  champs ??= new Intl.DateTimeFormat('en-CA', {
    timeZone: FUSEAU,
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
    hourCycle: 'h23',
  });
  return champs;
}

interface Champs {
  annee: number;
  mois: number;
  jour: number;
  heure: number;
  minute: number;
  seconde: number;
}

const HEURE_MS = 3_600_000;
// The range where the rule below is Montreal's own (checked hour by hour
// against Intl by the tests): 2008-01-01 to 2038-01-01, Montreal time.
const DEBUT_REGLE_MS = Date.UTC(2008, 0, 1, 5);
const FIN_REGLE_MS = Date.UTC(2038, 0, 1, 5);

/** The day of month of a month's `rang`-th Sunday (1 for the first). */
function dimanche(annee: number, mois: number, rang: number): number {
  return 1 + ((7 - new Date(Date.UTC(annee, mois, 1)).getUTCDay()) % 7) + 7 * (rang - 1);
}

/**
 * Montreal's offset from UTC (ms) at an instant of the rule's range, null
 * outside it: daylight time (UTC−4) from the second Sunday of March at
 * 2:00 standard time to the first Sunday of November at 2:00 daylight time
 * (both 7:00 and 6:00 UTC), standard time (UTC−5) otherwise.
 */
function decalageRegle(ms: number): number | null {
  if (!(ms >= DEBUT_REGLE_MS && ms < FIN_REGLE_MS)) return null;
  const annee = new Date(ms).getUTCFullYear();
  const ete = ms >= Date.UTC(annee, 2, dimanche(annee, 2, 2), 7) && ms < Date.UTC(annee, 10, dimanche(annee, 10, 1), 6);
  return (ete ? -4 : -5) * HEURE_MS;
}

/** Montreal's wall-clock fields of an instant. */
export function champsMontreal(instant: Date): Champs {
  const decalage = decalageRegle(instant.getTime());
  if (decalage !== null) {
    const d = new Date(instant.getTime() + decalage);
    return {
      annee: d.getUTCFullYear(),
      mois: d.getUTCMonth() + 1,
      jour: d.getUTCDate(),
      heure: d.getUTCHours(),
      minute: d.getUTCMinutes(),
      seconde: d.getUTCSeconds(),
    };
  }
  const p = Object.fromEntries(formateurChamps().formatToParts(instant).map((x) => [x.type, x.value]));
  return {
    annee: Number(p.year),
    mois: Number(p.month),
    jour: Number(p.day),
    heure: Number(p.hour) % 24,
    minute: Number(p.minute),
    seconde: Number(p.second),
  };
}

/**
 * The instant (ms) of a Montreal wall time; two passes settle the offset
 * around a change of time.
 */
export function instantMontreal(annee: number, mois: number, jour: number, h = 0, mi = 0, se = 0): number {
  const mur = Date.UTC(annee, mois - 1, jour, h, mi, se);
  const decalage = (ms: number) => {
    const c = champsMontreal(new Date(ms));
    return Date.UTC(c.annee, c.mois - 1, c.jour, c.heure, c.minute, c.seconde) - Math.floor(ms / 1000) * 1000;
  };
  const ms = mur - decalage(mur);
  return mur - decalage(ms);
}

const deux = (n: number) => String(n).padStart(2, '0');
const enTexte = (c: { annee: number; mois: number; jour: number }) => `${c.annee}-${deux(c.mois)}-${deux(c.jour)}`;

/** A date, or a date-time without offset (a Montreal wall time): its fields. */
export const SANS_DECALAGE = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?(?:\.\d+)?)?$/;

/** A date-time with its offset from UTC: "Z", "+02:00" or "+0200". */
const AVEC_DECALAGE = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?(?:Z|[+-]\d{2}:?\d{2})$/i;

const JOURS_DU_MOIS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

/** Whether the fields name a moment of the calendar (24:00 is the end of a day); no rolling over to the next month. */
function possible(a: number, mo: number, j: number, h: number, mi: number, se: number): boolean {
  const bissextile = (a % 4 === 0 && a % 100 !== 0) || a % 400 === 0;
  const jours = mo === 2 && bissextile ? 29 : JOURS_DU_MOIS[mo - 1];
  return mo >= 1 && mo <= 12 && j >= 1 && j <= jours && mi <= 59 && se <= 59 && (h <= 23 || (h === 24 && mi === 0 && se === 0));
}

/** A local Date of these fields; the years 0 to 99 stay themselves (the constructor reads them as 1900 to 1999). */
function dateMurale(a: number, mo: number, j: number, h: number, mi: number, se: number): Date {
  const d = new Date(a, mo - 1, j, h, mi, se);
  if (a < 100) d.setFullYear(a, mo - 1, j);
  return d;
}

/**
 * The union's wall clock as a local Date: a calendar date gives its local
 * midnight, a date-time without offset is already a Montreal time and keeps
 * its fields, a date-time with its offset is converted to Montreal's date and
 * time and rebuilt with those fields, so that the local getters show the
 * union's hours. Any other text, or a day that the calendar lacks, is an
 * invalid date: the browser's own reading takes "42" or "x 1" for a year.
 */
export function heureLocale(texte: string): Date {
  if (typeof texte !== 'string') return new Date(NaN);
  const sans = SANS_DECALAGE.exec(texte);
  const m = sans ?? AVEC_DECALAGE.exec(texte);
  if (!m) return new Date(NaN);
  const [a, mo, j, h, mi, se] = m.slice(1, 7).map((x) => Number(x ?? 0));
  if (!possible(a, mo, j, h, mi, se)) return new Date(NaN);
  if (sans) return dateMurale(a, mo, j, h, mi, se);
  const instant = new Date(texte);
  if (Number.isNaN(instant.getTime())) return instant;
  const c = champsMontreal(instant);
  return dateMurale(c.annee, c.mois, c.jour, c.heure, c.minute, c.seconde);
}

const vide = (t: unknown) => t == null || t === '';

export function dateCourte(texte: string | null | undefined): string {
  if (vide(texte)) return '';
  const d = heureLocale(texte!);
  if (Number.isNaN(d.getTime())) return '';
  return `${d.getDate()} ${MOIS[d.getMonth()]} ${d.getFullYear()}`;
}

export function dateLongue(texte: string | null | undefined): string {
  if (vide(texte)) return '';
  const d = heureLocale(texte!);
  if (Number.isNaN(d.getTime())) return '';
  return `${JOURS[d.getDay()]} ${d.getDate()} ${MOIS[d.getMonth()]} ${d.getFullYear()}`;
}

export function heure(texte: string | null | undefined): string {
  if (vide(texte)) return '';
  const d = heureLocale(texte!);
  if (Number.isNaN(d.getTime())) return '';
  return `${d.getHours()} h ${deux(d.getMinutes())}`;
}

/** Two-digit hour and minutes of an instant in Montreal (14 h 05). */
export function heureMinutes(quand_ms: number): string {
  const c = champsMontreal(new Date(quand_ms));
  return `${deux(c.heure)} h ${deux(c.minute)}`;
}

/** The union's date of an instant, YYYY-MM-DD. */
export function dateLocale(instant: Date): string {
  return enTexte(champsMontreal(instant));
}

export function dateDuJour(maintenant: Date = new Date()): string {
  return dateLocale(maintenant);
}

export function ajouterJours(date: string, n: number): string {
  const [a, m, j] = date.split('-').map(Number);
  const d = new Date(Date.UTC(a, m - 1, j + n));
  return enTexte({ annee: d.getUTCFullYear(), mois: d.getUTCMonth() + 1, jour: d.getUTCDate() });
}

export function dateDans(n: number, maintenant: Date = new Date()): string {
  return ajouterJours(dateDuJour(maintenant), n);
}

/** The Monday of a date (the date itself or the closest earlier Monday). */
export function lundiDe(date: string): string {
  const [a, m, j] = date.split('-').map(Number);
  const jour = new Date(Date.UTC(a, m - 1, j)).getUTCDay();
  return ajouterJours(date, -((jour + 6) % 7));
}

/** Whole days from today (or `aujourdhui`, the union's date of `reference`, when a caller computed it once) to a date. */
export function joursDepuis(texte: string, reference: Date = new Date(), aujourdhui: string = dateLocale(reference)): number {
  const d = heureLocale(texte);
  const r = heureLocale(aujourdhui);
  const jour = new Date(d.getFullYear(), d.getMonth(), d.getDate());
  return Math.round((jour.getTime() - r.getTime()) / 86_400_000);
}

export function texteAge(texte: string | null | undefined, reference: Date = new Date(), aujourdhui?: string): string {
  if (vide(texte)) return '';
  const d = -joursDepuis(texte!, reference, aujourdhui ?? dateLocale(reference));
  // An unreadable date has no age.
  if (Number.isNaN(d)) return '';
  if (d < 60) return `${d} j`;
  if (d < 365) return `${Math.floor(d / 30)} mois`;
  const n = Math.floor(d / 365);
  return `${n} an${n > 1 ? 's' : ''}`;
}

export function couleurRang(i: number): string {
  return COULEURS[((i % 8) + 8) % 8];
}

/** "HH:MM" of a date-time in the union's time zone; empty when unreadable. */
export function heureDeuxPoints(texte: string | null | undefined): string {
  if (vide(texte)) return '';
  const d = heureLocale(texte!);
  if (Number.isNaN(d.getTime())) return '';
  return `${deux(d.getHours())}:${deux(d.getMinutes())}`;
}

/** "mar. 3 mars · 14 h 00": weekday, day and month, and the hour. */
export function jourCourt(texte: string | null | undefined): string {
  if (vide(texte)) return '';
  const d = heureLocale(texte!);
  if (Number.isNaN(d.getTime())) return '';
  return `${JOURS[d.getDay()]} ${d.getDate()} ${MOIS[d.getMonth()]} · ${heure(texte)}`;
}

export const JOURS_LONGS = ['dimanche', 'lundi', 'mardi', 'mercredi', 'jeudi', 'vendredi', 'samedi'];
export const MOIS_LONGS = ['janvier', 'février', 'mars', 'avril', 'mai', 'juin', 'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre'];

/** Today written out in French, its first letter in upper case ("Mardi 3 mars 2026"). */
export function aujourdhuiEnToutesLettres(maintenant: Date = new Date()): string {
  let texte: string;
  if (decalageRegle(maintenant.getTime()) !== null) {
    const c = champsMontreal(maintenant);
    const jour = new Date(Date.UTC(c.annee, c.mois - 1, c.jour)).getUTCDay();
    texte = `${JOURS_LONGS[jour]} ${c.jour} ${MOIS_LONGS[c.mois - 1]} ${c.annee}`;
  } else {
    texte = new Intl.DateTimeFormat('fr-CA', {
      timeZone: FUSEAU,
      weekday: 'long',
      day: 'numeric',
      month: 'long',
      year: 'numeric',
    }).format(maintenant);
  }
  return texte.charAt(0).toUpperCase() + texte.slice(1);
}
