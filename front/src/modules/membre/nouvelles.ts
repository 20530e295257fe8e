import { estObjet, texte } from '../../noyau/lecteurs';
// What the news and questions tabs read of the union server's answers, and
// their long dates.

export interface Nouvelle {
  id: string;
  objet: string;
  envoyee_le: string;
  html?: string;
  texte?: string;
}

export interface QuestionMembre {
  id: string;
  question: string;
  statut: string;
  posee_le: string;
  accreditation: string;
  reponse?: string;
}


/** The records of an answer's list field (a missing or odd list reads as none). */
function liste(donnees: unknown, champ: string): Record<string, unknown>[] {
  const l = estObjet(donnees) ? donnees[champ] : null;
  return Array.isArray(l) ? l.filter(estObjet) : [];
}

export function lireNouvelles(donnees: unknown): Nouvelle[] {
  return liste(donnees, 'nouvelles').map((n) => ({
    id: texte(n.id),
    objet: texte(n.objet),
    envoyee_le: texte(n.envoyee_le),
    ...(typeof n.html === 'string' ? { html: n.html } : {}),
    ...(typeof n.texte === 'string' ? { texte: n.texte } : {}),
  }));
}

export function lireQuestions(donnees: unknown): QuestionMembre[] {
  return liste(donnees, 'questions').map((q) => ({
    id: texte(q.id),
    question: texte(q.question),
    statut: texte(q.statut),
    posee_le: texte(q.posee_le),
    accreditation: texte(q.accreditation),
    ...(typeof q.reponse === 'string' ? { reponse: q.reponse } : {}),
  }));
}

export const STATUTS_QUESTION: Record<string, string> = { nouvelle: 'Nouvelle', en_cours: 'En cours', repondue: 'Répondue' };

const FORMAT_LONG = new Intl.DateTimeFormat('fr-CA', { day: 'numeric', month: 'long', year: 'numeric' });

/** Day, full month and year as the device writes them in French; empty when unreadable. */
export function dateMembre(t: string | null | undefined): string {
  if (!t) return '';
  const d = /^\d{4}-\d{2}-\d{2}$/.test(t) ? new Date(`${t}T12:00:00`) : new Date(t);
  return Number.isNaN(d.getTime()) ? '' : FORMAT_LONG.format(d);
}
