// The rules of a ballot on the device: question kinds and their limits, the
// answers' starting form, rank rebuilding, the checks before the recap and
// the recap's texts. The back end checks the ballot again before sealing it.

import type { Bulletin, EtatVote, Question, RecuVote, Reponses } from '../../noyau/api/membre';
import { chaine, estObjet } from '../../noyau/lecteurs';

export type Genre = 'classement' | 'unique' | 'siege' | 'plusieurs';
export type Rangs = Record<string, Record<string, number | null>>;

const entier = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

export function sieges(q: Question): number {
  return entier(q.sieges) ?? 1;
}

export function genreDe(q: Question): Genre {
  if (q.type === 'preferentiel' || (q.type === 'poste' && q.methode_poste === 'preferentiel')) return 'classement';
  if (q.type === 'oui_non' || q.type === 'choix_unique') return 'unique';
  if (q.type === 'poste' && sieges(q) === 1) return 'siege';
  return 'plusieurs';
}

export function maximum(q: Question): number {
  if (q.type === 'poste') return sieges(q);
  const max = entier(q.max_choix);
  return max && max > 0 ? max : q.choix.length;
}

const minimum = (q: Question) => {
  const min = entier(q.min_choix);
  return min && min > 0 ? min : null;
};

/** The line above a several-answer question's boxes. */
export function texteLimite(q: Question): string {
  const max = maximum(q);
  if (q.type === 'poste') return `Cochez jusqu'à ${max} ${max > 1 ? 'noms' : 'nom'}.`;
  const mot = max > 1 ? 'options' : 'option';
  const min = minimum(q);
  return min !== null ? `Cochez de ${min} à ${max} ${mot}.` : `Cochez jusqu'à ${max} ${mot}.`;
}

export const libelle = (q: Question, cle: string) => (Object.hasOwn(q.libelles, cle) ? q.libelles[cle] : cle);

/** The options of a one-answer question. */
export function options(q: Question): { cle: string; libelle: string; description: string }[] {
  const liste =
    q.type === 'oui_non'
      ? [
          { cle: 'oui', libelle: 'Oui', description: '' },
          { cle: 'non', libelle: 'Non', description: '' },
        ]
      : q.choix.map((c) => ({ cle: c, libelle: libelle(q, c), description: q.descriptions[c] ?? '' }));
  if (q.abstention_permise) liste.push({ cle: 'abstention', libelle: "Je m'abstiens", description: '' });
  return liste;
}

/** The answers and ranks right after verification. */
export function depart(b: Bulletin): { reponses: Reponses; rangs: Rangs } {
  const reponses: Reponses = {};
  const rangs: Rangs = {};
  for (const q of b.questions) {
    const g = genreDe(q);
    if (g !== 'unique') reponses[q.id] = [];
    if (g === 'classement') rangs[q.id] = Object.fromEntries(q.choix.map((c) => [c, null]));
  }
  return { reponses, rangs };
}

/** One box checked or unchecked; a box past the maximum changes nothing. */
export function cocher(q: Question, liste: string[], cle: string, coche: boolean): string[] {
  if (!coche) return liste.filter((c) => c !== cle);
  if (liste.includes(cle)) return liste;
  if (liste.length >= maximum(q)) return liste;
  return [...liste, cle];
}

/** The ranked answer: the ranked choices by rank, ties in the choices' order. */
export function classer(q: Question, rangs: Record<string, number | null>): string[] {
  return q.choix
    .map((c, i) => ({ c, i, r: rangs[c] ?? null }))
    .filter((x): x is { c: string; i: number; r: number } => x.r !== null)
    .sort((a, b) => a.r - b.r || a.i - b.i)
    .map((x) => x.c);
}

/** The first problem of the ballot, or null. */
export function verifier(b: Bulletin, reponses: Reponses, rangs: Rangs): string | null {
  for (const q of b.questions) {
    const g = genreDe(q);
    const r = reponses[q.id];
    const repondre = `Répondez à : « ${q.texte} »`;
    if (g === 'unique') {
      if (typeof r !== 'string' || r === '') return repondre;
      continue;
    }
    const liste = Array.isArray(r) ? r : [];
    if (liste.length === 0) {
      if (!q.abstention_permise) return repondre;
      continue;
    }
    if (g === 'classement') {
      const donnes = Object.values(rangs[q.id] ?? {})
        .filter((x): x is number => x !== null)
        .sort((a, b) => a - b);
      if (donnes.some((x, i) => x !== i + 1))
        return `Classement de « ${q.texte} » : utilisez 1, 2, 3… sans sauter ni répéter un rang.`;
    }
    const min = minimum(q);
    if (q.type === 'choix_multiple' && min !== null && liste.length < min)
      return `Cochez au moins ${min} options à « ${q.texte} ».`;
  }
  return null;
}

/** The answer's text on the recap. */
export function texteReponse(q: Question, r: string | string[] | undefined): string {
  if (r === undefined || r === 'abstention' || r === '' || (Array.isArray(r) && r.length === 0)) return 'Abstention';
  if (typeof r === 'string') {
    if (q.type === 'oui_non') return r === 'oui' ? 'Oui' : r === 'non' ? 'Non' : r;
    return libelle(q, r);
  }
  if (genreDe(q) === 'classement') return r.map((c, i) => `${i + 1}. ${libelle(q, c)}`).join('  ');
  return r.map((c) => libelle(q, c)).join(', ');
}

// --- the records read from the commands, reduced to the fields shown ---------------

const textes = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const table = (v: unknown): Record<string, string> =>
  estObjet(v) ? Object.fromEntries(Object.entries(v).flatMap(([k, x]) => (typeof x === 'string' ? [[k, x]] : []))) : {};

/** The vote state, without anything else the vote server answered. */
export function lireEtat(v: unknown): EtatVote {
  const s = estObjet(v) && estObjet(v.scrutin) ? v.scrutin : {};
  const e = estObjet(v) && estObjet(v.electeur) ? v.electeur : {};
  return {
    scrutin: {
      syndicat: chaine(s.syndicat),
      titre: chaine(s.titre),
      etat: chaine(s.etat),
      ouverture_texte: chaine(s.ouverture_texte),
      fermeture_texte: chaine(s.fermeture_texte),
      resultats: chaine(s.resultats) || null,
    },
    electeur: { nom: chaine(e.nom), a_vote: e.a_vote === true, canal: chaine(e.canal), adresse: chaine(e.adresse) },
  };
}

export function lireBulletin(v: unknown): Bulletin {
  const b = estObjet(v) ? v : {};
  const questions = (Array.isArray(b.questions) ? b.questions : []).filter(estObjet).map(
    (q): Question => ({
      id: String(q.id ?? ''),
      type: chaine(q.type),
      texte: chaine(q.texte),
      explication: chaine(q.explication) || null,
      choix: textes(q.choix),
      libelles: table(q.libelles),
      descriptions: table(q.descriptions),
      abstention_permise: q.abstention_permise === true,
      min_choix: entier(q.min_choix),
      max_choix: entier(q.max_choix),
      sieges: entier(q.sieges),
      methode_poste: chaine(q.methode_poste) || null,
    }),
  );
  return { titre: chaine(b.titre), description: chaine(b.description) || null, questions };
}

export function lireRecu(v: unknown): RecuVote {
  const r = estObjet(v) ? v : {};
  return {
    numero: chaine(r.numero),
    groupe: chaine(r.groupe),
    concorde: r.concorde === true,
    mode_audit: chaine(r.mode_audit) || null,
  };
}

// Day, abbreviated month, year, hours and minutes, in the device's time zone.
const FORMAT_DATE = new Intl.DateTimeFormat('fr-CA', {
  day: 'numeric',
  month: 'short',
  year: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
});

// A calendar date alone: that day, without an hour.
const FORMAT_JOUR = new Intl.DateTimeFormat('fr-CA', { day: 'numeric', month: 'short', year: 'numeric' });
const DATE_SEULE = /^(\d{4})-(\d{2})-(\d{2})$/;

export function dateVote(t: string | null | undefined): string {
  if (!t) return '';
  // NB: `new Date` reads a date alone as midnight UTC, the day before west of Greenwich.
  const jour = DATE_SEULE.exec(t);
  if (jour) {
    const d = new Date(Number(jour[1]), Number(jour[2]) - 1, Number(jour[3]));
    return Number.isNaN(d.getTime()) ? '' : FORMAT_JOUR.format(d);
  }
  const d = new Date(t);
  return Number.isNaN(d.getTime()) ? '' : FORMAT_DATE.format(d);
}
