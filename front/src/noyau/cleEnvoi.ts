// The send key of a form: one UUID v4 per distinct body, so that every
// attempt of one content (a retry after a lost answer, a pending send) carries
// the same idempotency key and the union server creates it once.

/** A UUID v4 from the browser's random source (usable outside secure contexts too). */
export function uuidV4(): string {
  const o = crypto.getRandomValues(new Uint8Array(16));
  o[6] = (o[6] & 0x0f) | 0x40;
  o[8] = (o[8] & 0x3f) | 0x80;
  const h = Array.from(o, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

export class CleEnvoi {
  #cle = uuidV4();
  #texte: string | null = null;

  /** The held key while the body's JSON text is the last one given (or none was); else a new one. */
  pour(corps: unknown): string {
    const texte = JSON.stringify(corps) ?? 'undefined';
    if (this.#texte !== null && this.#texte !== texte) this.#cle = uuidV4();
    this.#texte = texte;
    return this.#cle;
  }

  /** A new key for the next content (after a success); the body is forgotten. */
  neuf(): string {
    this.#cle = uuidV4();
    this.#texte = null;
    return this.#cle;
  }
}
