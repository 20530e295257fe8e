// The meetings' records as the union server sends them, read from `unknown`:
// a row of the list, the file of one meeting and the state it shows.

import { chaine, champ, estObjet, ficheSous, texte, type Objet } from '../../noyau/lecteurs';

/** One meeting as its list card shows it; a missing or odd field reads empty. */
export interface LigneSeance {
  id: string;
  titre: string;
  /** The kind's code, and the union's own label for it when the server gives one. */
  type: string;
  type_libelle: string;
  statut: string;
  /** Date or date-time texts; `fin` is empty when the meeting gives none. */
  debut: string;
  fin: string;
  toute_la_journee: boolean;
  lieu: string;
  accreditation: string;
  visibilite: string;
}

/** A row read from a record (a list item, or a meeting's file when no row was listed). */
export function ligneSeance(s: Objet): LigneSeance {
  return {
    id: String(s.id ?? ''),
    titre: texte(s.titre),
    type: texte(s.type),
    type_libelle: chaine(s.type_libelle),
    statut: texte(s.statut),
    debut: chaine(s.debut),
    fin: chaine(s.fin),
    toute_la_journee: Boolean(s.toute_la_journee),
    lieu: texte(s.lieu),
    accreditation: texte(s.accreditation),
    visibilite: texte(s.visibilite),
  };
}

/** The list answer's meetings (a bare list or `{seances: […]}`); an item without id is left out. */
export function seancesDe(donnees: unknown): LigneSeance[] {
  const l = Array.isArray(donnees) ? donnees : champ(donnees, 'seances');
  return Array.isArray(l) ? l.filter((s): s is Objet => estObjet(s) && s.id != null).map(ligneSeance) : [];
}

/** The meeting's file in a detail answer: its `seance` when it holds one, else the answer itself. */
export const ficheDe = (donnees: unknown): Objet | null => ficheSous(donnees, 'seance');

/** The state a meeting's file shows, when the answer gives one. */
export interface EtatSeance {
  code: unknown;
  libelle: string;
  reportee: boolean;
}

export function etatDe(fiche: Objet | null): EtatSeance | null {
  const e = fiche?.etat;
  return estObjet(e) ? { code: e.code, libelle: texte(e.libelle), reportee: Boolean(e.reportee) } : null;
}
