// The article picker's rules: the agreement's articles with their normal
// forms computed once, the ranked search, the extract around the query and
// the list of numbers the field holds.

import { normaliser, trouver } from '../convention/normalisation';
import { estObjet, texte } from '../../noyau/lecteurs';

export interface Ligne {
  numero: string;
  titre: string;
}

interface Clause {
  numero: string;
  texte: string;
  n: { numero: string; texte: string };
}

export interface ArticleIndexe {
  numero: string;
  titre: string;
  n: { numero: string; titre: string; texte: string };
  clauses: Clause[];
}

// The agreement's texts mark bold passages with "**": the picker shows and searches them without.
const sansGras = (t: string): string => t.replace(/\*\*/g, '');

/** The articles of a package (a missing or odd list reads as none), with their normal forms. */
export function indexerArticles(paquet: unknown): ArticleIndexe[] {
  const articles = estObjet(paquet) && Array.isArray(paquet.articles) ? paquet.articles : [];
  return articles.filter(estObjet).map((a) => {
    const clauses = (Array.isArray(a.clauses) ? a.clauses : []).filter(estObjet).map((c) => {
      const numero = texte(c.numero);
      const t = sansGras(texte(c.texte));
      return { numero, texte: t, n: { numero: normaliser(numero), texte: normaliser(t) } };
    });
    const numero = texte(a.numero);
    const titre = texte(a.titre);
    return { numero, titre, clauses, n: { numero: normaliser(numero), titre: normaliser(titre), texte: normaliser(sansGras(texte(a.texte))) } };
  });
}

export const LONGUEUR_EXTRAIT = 60;
const AVANT_EXTRAIT = 20;

/** At most 60 characters of a clause around the query (a normal form), with "…" where text is cut. */
export function extrait(source: string, requete: string): string {
  const t = source.replace(/\s+/g, ' ').trim();
  const p = trouver(t, requete);
  const debut = p < AVANT_EXTRAIT ? 0 : p - AVANT_EXTRAIT;
  const fin = debut + LONGUEUR_EXTRAIT;
  return `${debut > 0 ? '…' : ''}${t.slice(debut, fin).trim()}${fin < t.length ? '…' : ''}`;
}

/** Whether a search text asks for anything: two characters, or a leading digit. */
export function requeteDe(recherche: string): string | null {
  const q = normaliser(recherche.trim());
  return q.length >= 2 || /^\d/.test(q) ? q : null;
}

const MAX_LIGNES = 8;

export function chercherArticles(articles: ArticleIndexe[], recherche: string): Ligne[] {
  const q = requeteDe(recherche);
  if (q === null) return [];
  // The rows found by rank (by number, by title, by text), each in the order found;
  // the extract is made only for the rows kept.
  const parRang: { numero: string; article: ArticleIndexe; clause: Clause | null }[][] = [[], [], []];
  const ajoutes = new Set<string>();
  const ajouter = (rang: number, numero: string, article: ArticleIndexe, clause: Clause | null) => {
    parRang[rang].push({ numero, article, clause });
    ajoutes.add(numero);
  };
  for (const a of articles) {
    const parNumero = a.n.numero.startsWith(q);
    if (parNumero || a.n.titre.includes(q)) ajouter(parNumero ? 0 : 1, a.numero, a, null);
    let clauseTrouvee = false;
    for (const c of a.clauses) {
      if (c.numero === '') continue;
      const rang = c.n.numero.startsWith(q) ? 0 : c.n.texte.includes(q) ? 2 : -1;
      if (rang < 0) continue;
      clauseTrouvee = true;
      ajouter(rang, c.numero, a, c);
    }
    if (!clauseTrouvee && !ajoutes.has(a.numero) && a.n.texte.includes(q)) ajouter(2, a.numero, a, null);
  }
  const vus = new Set<string>();
  const lignes: Ligne[] = [];
  for (const trouvees of parRang)
    for (const t of trouvees) {
      if (vus.has(t.numero)) continue;
      vus.add(t.numero);
      lignes.push({ numero: t.numero, titre: t.clause === null ? t.article.titre : `${t.article.titre} — ${extrait(t.clause.texte, q)}` });
      if (lignes.length === MAX_LIGNES) return lignes;
    }
  return lignes;
}

/** The field's value with a number added once: the parts split at , ; and line breaks, joined by ", ". */
export function ajouterNumero(valeur: string, numero: string): string {
  const parts = valeur
    .split(/[,;\r\n]/)
    .map((p) => p.trim())
    .filter((p) => p !== '');
  if (!parts.includes(numero)) parts.push(numero);
  return parts.join(', ');
}
