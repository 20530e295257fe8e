// Small readers of values that come from the back end or the union server
// untyped: every module reads its records from `unknown` through these.

/** A record as it arrives, before its family's reader gives it a type. */
export type Objet = Record<string, unknown>;

/** A plain object (not null, not an array). */
export function estObjet(v: unknown): v is Objet {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** A text field: a string as it is, a number written out, anything else empty. */
export function texte(v: unknown): string {
  return typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '';
}

/** A string as it is, anything else empty: for fields where a number is no text (a vote's, a call's). */
export function chaine(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

/** An optional text: a string as it is, anything else absent. */
export function chaineOpt(v: unknown): string | undefined {
  return typeof v === 'string' ? v : undefined;
}

/** An optional text that may be null: a string or null as it is, anything else absent. */
export function chaineOuNul(v: unknown): string | null | undefined {
  return typeof v === 'string' || v === null ? v : undefined;
}

/** An optional flag: a boolean as it is, anything else absent. */
export function booleenOpt(v: unknown): boolean | undefined {
  return typeof v === 'boolean' ? v : undefined;
}

/** The record without its absent (undefined) fields, so that spread over another it keeps the other's values there. */
export function sansAbsents<T extends object>(o: T): T {
  for (const [cle, v] of Object.entries(o)) if (v === undefined) Reflect.deleteProperty(o, cle);
  return o;
}

/** A finite number, or `defaut`. */
export function nombre(v: unknown, defaut = 0): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : defaut;
}

/** A record, or an empty one when the value is none: for reading nested fields. */
export function objet(v: unknown): Objet {
  return estObjet(v) ? v : {};
}

/** One field of a record; undefined when the value is no record. */
export function champ(v: unknown, cle: string): unknown {
  return estObjet(v) ? v[cle] : undefined;
}

/** A list whose items its caller's type describes (checked where they are read); anything else an empty list. */
export function liste<T>(v: unknown): T[] {
  return Array.isArray(v) ? (v as T[]) : [];
}

/** The plain objects of a list; anything else reads as an empty list. */
export function objets(v: unknown): Objet[] {
  return Array.isArray(v) ? v.filter(estObjet) : [];
}

/**
 * The records of a list that each have their own `cle` (compared as text):
 * the first record of a key is kept, a later one and a record without the key
 * are left out, so that a list drawn by that key holds each once.
 */
export function uniquesPar(liste: Objet[], cle = 'id'): Objet[] {
  const vues = new Set<string>();
  return liste.filter((o) => {
    const v = o[cle];
    if (v == null) return false;
    const k = String(v);
    if (vues.has(k)) return false;
    vues.add(k);
    return true;
  });
}

/** A record's revision as it is sent back with a change (If-Match); null when the record has none. */
export function revisionDe(d: Objet): string | null {
  return d.revision == null ? null : String(d.revision);
}

/** The record under the first of `cles` an answer holds, else the answer itself; null when the answer is no record. */
export function ficheSous(donnees: unknown, ...cles: string[]): Objet | null {
  if (!estObjet(donnees)) return null;
  for (const cle of cles) {
    const f = donnees[cle];
    if (estObjet(f)) return f;
  }
  return donnees;
}
