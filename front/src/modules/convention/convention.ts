// The agreement reader's rules: the package read in its documented form, an
// index of normal forms made once per package, the search results with
// their excerpts, highlighting, bold runs, the table of contents, the pay
// scales, the letters and the answered questions.

import { formeNormale, normaliser, positionOriginale, type Forme } from './normalisation';
import { estObjet, type Objet, texte } from '../../noyau/lecteurs';

const objets = (v: unknown): Objet[] => (Array.isArray(v) ? v.filter(estObjet) : []);

export interface Clause {
  numero: string;
  texte: string;
}

export interface Article {
  id: string;
  numero: string;
  titre: string;
  texte: string;
  clauses: Clause[];
}

export interface Explication {
  article: string;
  texte: string;
  validee_le: string;
}

export interface Echelle {
  classification: string;
  echelon: string;
  taux_horaire: number | null;
  cnp: string;
  en_vigueur_le: string;
  projete: boolean;
}

export interface Lettre {
  titre: string;
  employeur_nom: string;
  date_signature: string;
  fichier: string;
}

export interface QuestionRepondue {
  sujet: string;
  reponse: string;
  sources: string[];
}

export interface Entree {
  id: string;
  numero: string;
  titre: string;
  type: string;
  article: number | null;
}

export const articlesDe = (paquet: Objet | null): Article[] =>
  objets(paquet?.articles).map((a) => ({
    id: texte(a.id),
    numero: texte(a.numero),
    titre: texte(a.titre),
    texte: texte(a.texte),
    clauses: objets(a.clauses).map((c) => ({ numero: texte(c.numero), texte: texte(c.texte) })),
  }));

export const explicationsDe = (paquet: Objet | null): Explication[] =>
  objets(paquet?.explications).map((e) => ({ article: texte(e.article), texte: texte(e.texte), validee_le: texte(e.validee_le) }));

export const echellesDe = (paquet: Objet | null): Echelle[] =>
  objets(paquet?.echelles).map((e) => ({
    classification: texte(e.classification),
    echelon: texte(e.echelon),
    taux_horaire: typeof e.taux_horaire === 'number' && Number.isFinite(e.taux_horaire) ? e.taux_horaire : null,
    cnp: texte(e.cnp),
    en_vigueur_le: texte(e.en_vigueur_le),
    projete: e.projete === true,
  }));

/** Letters come as a list, or as an object whose `lettres` is the list. */
export function lettresDe(paquet: Objet | null): Lettre[] {
  const l = paquet?.lettres;
  return objets(estObjet(l) ? l.lettres : l).map((x) => ({
    titre: texte(x.titre),
    employeur_nom: texte(x.employeur_nom),
    date_signature: texte(x.date_signature),
    fichier: texte(x.fichier),
  }));
}

const CHAMPS_SOURCE = ['titre', 'libelle', 'label', 'title', 'article', 'numero', 'reference'];

export function libelleSource(s: unknown): string {
  if (typeof s === 'string' || typeof s === 'number') return String(s);
  if (!estObjet(s)) return '';
  for (const champ of CHAMPS_SOURCE) {
    const t = texte(s[champ]);
    if (t.trim() !== '') return t;
  }
  return '';
}

export const questionsDe = (paquet: Objet | null): QuestionRepondue[] =>
  objets(paquet?.questions_repondues).map((q) => ({
    sujet: texte(q.sujet),
    reponse: texte(q.reponse),
    sources: (Array.isArray(q.sources) ? q.sources : []).map(libelleSource).filter((l) => l.trim() !== ''),
  }));

/** The table of contents: the package's own, else one entry per article; each with its article's index. */
export function tableDesMatieres(paquet: Objet | null, articles: Article[]): Entree[] {
  const propres = objets(paquet?.table_des_matieres);
  const entrees =
    propres.length > 0
      ? propres.map((e) => ({ id: texte(e.id), numero: texte(e.numero), titre: texte(e.titre), type: texte(e.type) }))
      : articles.map((a) => ({ id: a.id, numero: a.numero, titre: a.titre, type: 'article' }));
  const parId = new Map<string, number>();
  const parNumero = new Map<string, number>();
  articles.forEach((a, i) => {
    if (a.id !== '' && !parId.has(a.id)) parId.set(a.id, i);
    if (a.numero !== '' && !parNumero.has(a.numero)) parNumero.set(a.numero, i);
  });
  return entrees.map((e) => ({
    ...e,
    article: (e.id !== '' ? parId.get(e.id) : undefined) ?? (e.numero !== '' ? parNumero.get(e.numero) : undefined) ?? null,
  }));
}

// --- search -------------------------------------------------------------------

/** The effective search of a typed text: trimmed, two characters at least, else empty. */
export const rechercheEffective = (tape: string): string => (tape.trim().length >= 2 ? tape.trim() : '');

const DOUBLES = /\*\*/g;

/** An explanation's text and its normal form. */
interface ExplicationNormale {
  texte: string;
  normal: string;
}

/**
 * The normal forms of a package, made once: every search compares against
 * them. Each article and clause also holds its label or number as shown and
 * the explanation of its number, so that a search looks nothing up.
 */
export interface Index {
  articles: {
    libelle: string;
    titre: string;
    numero: string;
    texte: Forme;
    explication: ExplicationNormale | undefined;
    clauses: { numeroSource: string; numero: string; texte: Forme; explication: ExplicationNormale | undefined }[];
  }[];
}

export function indexer(articles: Article[], explications: Explication[]): Index {
  const parNumero = new Map<string, ExplicationNormale>();
  for (const e of explications) if (!parNumero.has(e.article)) parNumero.set(e.article, { texte: e.texte, normal: normaliser(e.texte) });
  const explicationDe = (numero: string) => (numero !== '' ? parNumero.get(numero) : undefined);
  return {
    articles: articles.map((a) => ({
      libelle: libelleArticle(a),
      titre: normaliser(a.titre),
      numero: normaliser(a.numero),
      texte: formeNormale(a.texte.replace(DOUBLES, '')),
      explication: explicationDe(a.numero),
      clauses: a.clauses.map((c) => ({
        numeroSource: c.numero,
        numero: normaliser(c.numero),
        texte: formeNormale(c.texte.replace(DOUBLES, '')),
        explication: explicationDe(c.numero),
      })),
    })),
  };
}

const LONGUEUR_EXTRAIT = 160;
const AVANT_EXTRAIT = Math.floor(LONGUEUR_EXTRAIT / 3);

/** The excerpt of a text whose normal form holds the search at `p` (-1: nowhere). */
function extraitA(forme: Forme, p: number): string {
  const t = forme.texte;
  if (p < 0) return t.slice(0, LONGUEUR_EXTRAIT);
  const debut = Math.max(0, (forme.identite ? p : positionOriginale(t, p)) - AVANT_EXTRAIT);
  const fin = Math.min(t.length, debut + LONGUEUR_EXTRAIT);
  return `${debut > 0 ? '…' : ''}${t.slice(debut, fin).trim()}${fin < t.length ? '…' : ''}`;
}

/** A passage of 160 characters around the search (a normal form), without the bold marks (`forme`: the index's, of that text). */
export function extraitDe(source: string, requete: string, forme?: Forme): string {
  const f = forme ?? formeNormale(source.replace(DOUBLES, ''));
  return extraitA(f, f.normal.indexOf(requete));
}

export interface ClauseTrouvee {
  numero: string;
  extrait: string | null;
  explication: string | null;
}

export interface Resultat {
  article: number;
  libelle: string;
  extrait: string | null;
  clauses: ClauseTrouvee[];
}

export const libelleArticle = (a: Article): string =>
  [a.numero, a.titre].filter((t) => t !== '').join(' — ') || '(sans titre)';

const MAX_CLAUSES = 6;

/** The articles matching a search (`index`: that of `articles`), each with its excerpt and first matching clauses. */
export function chercher(articles: Article[], index: Index, recherche: string): Resultat[] {
  const q = normaliser(recherche);
  if (q === '') return [];
  const resultats: Resultat[] = [];
  for (let i = 0; i < articles.length; i++) {
    const n = index.articles[i];
    const clauses: ClauseTrouvee[] = [];
    for (const c of n.clauses) {
      const p = c.texte.normal.indexOf(q);
      if (p < 0) {
        // Not in its text: found by its explanation (shown instead), else by its number.
        const e = c.explication;
        if (e !== undefined && e.normal.includes(q)) clauses.push({ numero: c.numeroSource, extrait: null, explication: e.texte });
        else if (c.numero.includes(q)) clauses.push({ numero: c.numeroSource, extrait: extraitA(c.texte, -1), explication: null });
        else continue;
      } else clauses.push({ numero: c.numeroSource, extrait: extraitA(c.texte, p), explication: null });
      // The clauses after the sixth change nothing: the article is found already.
      if (clauses.length === MAX_CLAUSES) break;
    }
    const p = n.texte.normal.indexOf(q);
    if (!(p >= 0 || clauses.length > 0 || n.titre.includes(q) || n.numero.includes(q) || (n.explication !== undefined && n.explication.normal.includes(q)))) continue;
    resultats.push({ article: i, libelle: n.libelle, extrait: p >= 0 ? extraitA(n.texte, p) : null, clauses });
  }
  return resultats;
}

// --- display -----------------------------------------------------------------

export interface Morceau {
  texte: string;
  marque: boolean;
}

/** The text's characters each replaced by the first of its normal form: the same length as the text. */
function formeParCaractere(t: string): string {
  let sortie = '';
  for (let i = 0; i < t.length; i++) {
    const code = t.charCodeAt(i);
    if (code < 0x80) {
      sortie += code >= 65 && code <= 90 ? String.fromCharCode(code + 32) : t[i];
      continue;
    }
    const n = normaliser(t[i]);
    sortie += n === '' ? t[i] : n[0];
  }
  return sortie;
}

/** A text cut into marked and plain pieces at every occurrence of the search, left to right. */
export function surligner(t: string, recherche: string): Morceau[] {
  const q = normaliser(recherche);
  if (q === '' || t === '') return t === '' ? [] : [{ texte: t, marque: false }];
  const forme = formeParCaractere(t);
  const morceaux: Morceau[] = [];
  let depuis = 0;
  for (let p = forme.indexOf(q); p >= 0; p = forme.indexOf(q, p + q.length)) {
    if (p > depuis) morceaux.push({ texte: t.slice(depuis, p), marque: false });
    morceaux.push({ texte: t.slice(p, p + q.length), marque: true });
    depuis = p + q.length;
  }
  if (depuis < t.length) morceaux.push({ texte: t.slice(depuis), marque: false });
  return morceaux;
}

export interface Piece {
  gras: boolean;
  morceaux: Morceau[];
}

const echapper = (t: string) => t.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** An article's or clause's text in bold and plain pieces, its own leading number in bold removed. */
export function piecesDe(source: string, numero: string, recherche: string): Piece[] {
  const t = numero !== '' ? source.replace(new RegExp(`^ *\\*\\*${echapper(numero)}\\*\\* *`), '') : source;
  const pieces: Piece[] = [];
  let depuis = 0;
  for (const m of t.matchAll(/\*\*([\s\S]+?)\*\*/g)) {
    if (m.index > depuis) pieces.push({ gras: false, morceaux: surligner(t.slice(depuis, m.index), recherche) });
    pieces.push({ gras: true, morceaux: surligner(m[1], recherche) });
    depuis = m.index + m[0].length;
  }
  if (depuis < t.length) pieces.push({ gras: false, morceaux: surligner(t.slice(depuis), recherche) });
  return pieces;
}

// --- pay scales, letters, questions ------------------------------------------

export const datesEchelles = (echelles: Echelle[]): string[] =>
  [...new Set(echelles.map((e) => e.en_vigueur_le))].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));

export const echelleTrouvee = (e: Echelle, recherche: string): boolean => {
  const q = normaliser(recherche);
  return q === '' || normaliser(e.classification).includes(q) || normaliser(e.cnp).includes(q);
};

const TAUX = new Intl.NumberFormat('fr-CA', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
export const texteTaux = (taux: number | null): string => (taux === null ? '' : `${TAUX.format(taux)} $`);

export const lettreTrouvee = (l: Lettre, recherche: string): boolean => {
  const q = normaliser(recherche);
  return q === '' || normaliser(l.titre).includes(q) || normaliser(l.date_signature).includes(q);
};

export const questionTrouvee = (r: QuestionRepondue, recherche: string): boolean => {
  const q = normaliser(recherche);
  return q === '' || normaliser(r.sujet).includes(q) || normaliser(r.reponse).includes(q);
};

/** A union's capacities from "moi": a list of names, or an object whose true keys are the names. */
export function capacitesDe(valeur: unknown): string[] {
  if (Array.isArray(valeur)) return valeur.filter((v): v is string => typeof v === 'string');
  if (estObjet(valeur)) return Object.keys(valeur).filter((k) => valeur[k] === true);
  return [];
}
