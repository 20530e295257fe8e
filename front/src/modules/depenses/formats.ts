// The money, hours and tone formats of the expense and release screens.
// Amounts and hours are read as exact decimals (a number, or a text with a
// point or a comma and spaced digit groups), never through a float: the
// server's totals are shown as given, and hours are rounded on their text.

/** A plain decimal: sign, integer digits and fraction digits. */
export interface Decimal {
  negatif: boolean;
  entier: string;
  fraction: string;
}

// Every kind of white space, the no-break and narrow no-break spaces of
// French digit groups included.
const BLANCS = /[\s\u00a0\u202f]/g;
const PLAIN = /^([+-]?)(\d*)(?:\.(\d*))?$/;

/**
 * The decimal of a number or a text (white space removed, the first comma
 * read as a point); null for anything else ("1e3", "0x10", letters, a second
 * point). A number is taken through its shortest text.
 */
export function lireDecimal(v: unknown): Decimal | null {
  let texte: string;
  if (typeof v === 'number') {
    if (!Number.isFinite(v)) return null;
    texte = String(v);
    // From 1e21 a number is written, even by toFixed, with an exponent.
    if (/e/i.test(texte)) texte = Number.isInteger(v) ? BigInt(v).toString() : v.toFixed(20).replace(/0+$/, '');
  } else if (typeof v === 'string') texte = v.replace(BLANCS, '').replace(',', '.');
  else return null;
  const m = PLAIN.exec(texte);
  if (!m) return null;
  const entier = (m[2] ?? '').replace(/^0+(?=\d)/, '');
  const fraction = m[3] ?? '';
  if (entier === '' && fraction === '') return null;
  return { negatif: m[1] === '-', entier: entier === '' ? '0' : entier, fraction };
}

const texteDecimal = (d: Decimal) =>
  `${d.negatif ? '-' : ''}${d.entier}${d.fraction !== '' ? `.${d.fraction}` : ''}`;

function enEntier(d: Decimal, chiffres: number): bigint {
  const f = d.fraction.padEnd(chiffres, '0').slice(0, chiffres);
  const n = BigInt(d.entier + f);
  return d.negatif ? -n : n;
}

/** -1, 0 or 1 as a is below, equal to or above b (exactly). */
export function comparerDecimaux(a: Decimal, b: Decimal): number {
  const chiffres = Math.max(a.fraction.length, b.fraction.length);
  const x = enEntier(a, chiffres);
  const y = enEntier(b, chiffres);
  return x < y ? -1 : x > y ? 1 : 0;
}

const ZERO: Decimal = { negatif: false, entier: '0', fraction: '' };

/** A decimal above zero. */
export function positif(d: Decimal | null): d is Decimal {
  return d !== null && comparerDecimaux(d, ZERO) > 0;
}

/** A typed amount or number of hours: a plain decimal above zero. */
export const estValide = (texte: unknown): boolean => positif(lireDecimal(texte));

/** Zero, or absent. */
export const estNul = (v: unknown): boolean => {
  if (v == null || v === '') return true;
  const d = lireDecimal(v);
  return d !== null && comparerDecimaux(d, ZERO) === 0;
};

// Intl formats a decimal text exactly, without going through a float. Made
// at its first use: a formatter costs the start-up's main thread, and the
// first screen shows no amount.
let formateurMonnaie: Intl.NumberFormat | null = null;
const monnaie = () => (formateurMonnaie ??= new Intl.NumberFormat('fr-CA', { style: 'currency', currency: 'CAD' }));

/**
 * An amount in Canadian dollars ("12,50 $"); absent is 0; an unreadable text
 * is the server's text, and any other value (an object, a list, a flag) no
 * amount: "—".
 */
export function formatMontant(v: unknown): string {
  if (v == null || v === '') return monnaie().format(0);
  const d = lireDecimal(v);
  if (d === null) return typeof v === 'string' ? v : '—';
  return monnaie().format(texteDecimal(d) as unknown as number);
}

/** A number of hours in French ("7,5 h"), with at most `decimales` fraction digits. */
export function formatHeures(v: unknown, decimales = 3): string {
  const d = lireDecimal(v);
  if (d === null) return typeof v === 'string' && v !== '' ? `${v} h` : '';
  const f = new Intl.NumberFormat('fr-CA', { maximumFractionDigits: decimales });
  return `${f.format(texteDecimal(d) as unknown as number)} h`;
}

/** A rate with every digit kept and a decimal comma (0.585 → "0,585"). */
export function formatTaux(v: unknown): string {
  const d = lireDecimal(v);
  if (d === null) return typeof v === 'string' ? v : '';
  return texteDecimal(d).replace('.', ',');
}

/**
 * Hours as sent: a plain decimal text rounded to two decimals, half away from
 * zero, on the digits typed ("1,005" → "1.01", "7,5" → "7.50"); null when the
 * text is not a plain decimal.
 */
export function heuresDeuxDecimales(texte: unknown): string | null {
  const d = lireDecimal(texte);
  if (d === null) return null;
  const trois = enEntier({ ...d, negatif: false }, 3);
  const cents = (trois + 5n) / 10n;
  const entier = cents / 100n;
  const reste = String(cents % 100n).padStart(2, '0');
  return `${d.negatif && cents !== 0n ? '-' : ''}${entier}.${reste}`;
}

/** Hours of a release: above 0 and at most 24. */
export function heuresValides(texte: unknown): boolean {
  const d = lireDecimal(texte);
  return positif(d) && comparerDecimaux(d, { negatif: false, entier: '24', fraction: '' }) <= 0;
}

/** The chip class of a state's tone; none for an unknown tone. */
export function classeTon(ton: unknown): string {
  switch (ton) {
    case 'ok':
      return 'ok';
    case 'acc':
      return 'info';
    case 'warn':
      return 'warning';
    case 'late':
      return 'danger';
    default:
      return '';
  }
}
