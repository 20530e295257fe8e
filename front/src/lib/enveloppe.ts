// A command's answer as the window's bridge carries it, and as `depart`
// carries each of its parts: the value, or with `ok` false the error value.

export interface Enveloppe {
  ok: boolean;
  valeur: unknown;
}

/** The envelope's value, or its error value thrown unchanged. */
export function deballer<T = unknown>(enveloppe: Enveloppe): T {
  if (enveloppe.ok) return enveloppe.valeur as T;
  throw enveloppe.valeur;
}
