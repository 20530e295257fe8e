// The live minutes' pure rules: labels, the numbering of agenda items, the
// entries of a selection, the action bodies and which read answer is taken.

import type { Objet } from './seances';

export const PERIODE_PV_MS = 5000;

export const DISPOSITIONS: [string, string][] = [
  ['pending', 'En débat'],
  ['adopted', 'Adoptée'],
  ['unanimous', "Adoptée à l'unanimité"],
  ['rejected', 'Rejetée'],
  ['tabled', 'Mise sur table'],
  ['withdrawn', 'Retirée'],
];
// The outcome buttons, in their order.
export const ISSUES: [string, string][] = [
  ['adopted', 'Adoptée'],
  ['unanimous', "À l'unanimité"],
  ['rejected', 'Rejetée'],
  ['withdrawn', 'Retirée'],
  ['tabled', 'Mise sur table'],
];
export const METHODES: [string, string][] = [
  ['show', 'Main levée'],
  ['voice', 'Vote vocal'],
  ['secret', 'Scrutin secret'],
  ['consensus', 'Consentement'],
];
export const SORTES: Record<string, string> = { note: 'Note', motion: 'Proposition', election: 'Élection', followup: 'Suivi' };
export const RAISONS = ['Saisie en double', 'Saisie par erreur', "Mauvais point de l'ordre du jour"];

const dans = (table: [string, string][], cle: unknown) => table.find(([k]) => k === cle)?.[1] ?? String(cle ?? '');
export const libelleDisposition = (d: unknown) => dans(DISPOSITIONS, d);
export const libelleMethode = (m: unknown) => dans(METHODES, m);
export const tonDisposition = (d: unknown) =>
  d === 'pending' ? 'warning' : d === 'rejected' ? 'danger' : d === 'withdrawn' || d === 'tabled' ? '' : 'ok';

const liste = (v: unknown): Objet[] => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);

/** "{parent}.{own}" for a sub-item, the own label otherwise; empty without label. */
export function numeroPoint(point: Objet, agenda: Objet[]): string {
  const propre = point.label != null && point.label !== '' ? String(point.label) : '';
  if (!propre || point.parent_id == null) return propre;
  const parent = agenda.find((p) => String(p.id) === String(point.parent_id));
  return parent?.label != null && parent.label !== '' ? `${parent.label}.${propre}` : propre;
}

export const titrePoint = (point: Objet, agenda: Objet[]) => {
  const n = numeroPoint(point, agenda);
  return n ? `${n}. ${point.title ?? ''}` : String(point.title ?? '');
};

/** The entries of the selected item ('' for the general entries), in the data's order. */
export const entreesDe = (donnees: Objet | null, selection: string) =>
  liste(donnees?.entries).filter((e) => String(e.agenda_item_id ?? '') === selection);

/** The item to select when none is: the one under way, else the first. */
export function selectionInitiale(donnees: Objet): string {
  const agenda = liste(donnees.agenda);
  return String((agenda.find((p) => p.progress === 'active') ?? agenda[0])?.id ?? '');
}

export const revisionDe = (donnees: Objet | null): number | null => {
  const r = donnees?.meeting?.revision;
  const n = typeof r === 'number' ? r : typeof r === 'string' && r.trim() !== '' ? Number(r) : NaN;
  return Number.isFinite(n) ? n : null;
};

/** A read answer is dropped when its revision is older than the shown one. */
export function plusAncienne(reponse: Objet, montree: Objet | null): boolean {
  const a = revisionDe(reponse);
  const b = revisionDe(montree);
  return a !== null && b !== null && a < b;
}

/** The body of an action, without its `client_uid`. */
export function corpsAction(donnees: Objet | null, selection: string, action: string, cles: Objet = {}): Objet {
  const corps: Objet = { action };
  if (donnees?.current_session_id != null && donnees.current_session_id !== '') corps.session_id = donnees.current_session_id;
  if (selection !== '') corps.agenda_item_id = selection;
  return { ...corps, ...cles };
}

/** A tally's count: a number, or null when left empty. */
export const compte = (texte: string | number | null | undefined) => {
  if (texte === null || texte === undefined || String(texte).trim() === '') return null;
  const n = Number(texte);
  return Number.isFinite(n) ? n : null;
};
