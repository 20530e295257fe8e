// The live minutes' pure rules: labels, the numbering of agenda items, the
// entries of a selection, the action bodies and which read answer is taken.

import { chaine, objet, objets, texte, estObjet, uniquesPar, type Objet } from '../../noyau/lecteurs';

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

/** A motion of the minutes: its text in force, its outcome and its recorded votes. */
export interface MotionPv {
  id: unknown;
  texte: string;
  disposition: unknown;
  decomptes: Objet[];
}

/** A follow-up written in the minutes. */
export interface SuiviPv {
  titre: string;
  fait: boolean;
  porteur: string;
  echeance: string;
}

/** An election noted in the minutes (held elsewhere). */
export interface ElectionPv {
  poste: string;
  sieges: string;
  candidats: string[];
}

/** One entry of the minutes, with the part its kind carries (the others null). */
export interface EntreePv {
  id: unknown;
  type: string;
  biffee: boolean;
  saisieLe: string;
  corps: string;
  motion: MotionPv | null;
  suivi: SuiviPv | null;
  election: ElectionPv | null;
}

const sousObjet = <T>(v: unknown, lire: (o: Objet) => T): T | null => (estObjet(v) ? lire(v) : null);

export function lireEntree(e: Objet): EntreePv {
  return {
    id: e.id,
    type: texte(e.type),
    biffee: e.struck === true,
    saisieLe: chaine(e.captured_at),
    corps: texte(e.body),
    motion: sousObjet(e.motion, (m) => ({
      id: m.id,
      texte: texte(m.texte_en_vigueur) || texte(m.text),
      disposition: m.disposition,
      decomptes: objets(m.tallies),
    })),
    suivi: sousObjet(e.followup, (f) => ({
      titre: texte(f.title),
      fait: Boolean(f.done),
      porteur: texte(f.assigned_to),
      echeance: chaine(f.due_date),
    })),
    election: sousObjet(e.election, (el) => ({
      poste: texte(el.office_title),
      sieges: texte(el.seats),
      candidats: objets(el.candidates).map((c) => texte(c.name)),
    })),
  };
}

/** The entries of the selected item ('' for the general entries), in the data's order. */
export const entreesDe = (donnees: Objet | null, selection: string): EntreePv[] =>
  uniquesPar(objets(donnees?.entries))
    .filter((e) => String(e.agenda_item_id ?? '') === selection)
    .map(lireEntree);

/** The agenda items of the minutes. */
export const agendaDe = (donnees: Objet | null): Objet[] => uniquesPar(objets(donnees?.agenda));

/** The meeting's title as the minutes give it; null when they give none. */
export function titreReunion(donnees: Objet | null): string | null {
  const t = objet(donnees?.meeting).title;
  return t === null || t === undefined ? null : texte(t);
}

/** The item to select when none is: the one under way, else the first. */
export function selectionInitiale(donnees: Objet): string {
  const agenda = objets(donnees.agenda);
  return String((agenda.find((p) => p.progress === 'active') ?? agenda[0])?.id ?? '');
}

export const revisionDe = (donnees: Objet | null): number | null => {
  const r = objet(donnees?.meeting).revision;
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
