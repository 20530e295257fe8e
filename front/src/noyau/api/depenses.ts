// The expense and release paths of the union server, through the app-data
// passthrough. Query values go through URLSearchParams and ids through
// encodeURIComponent: nothing typed or answered changes what a path asks.

import { cheminAApprouver } from './chemins';
import { donneesApp } from './index';
import type { Lecture } from '../lectures';
import { fichierDe } from '../../modules/depenses/regles';
import { estObjet, objets, uniquesPar, type Objet } from '../lecteurs';
type SurCopie = (l: Lecture) => void;

const id = (v: string) => encodeURIComponent(v);
const requete = (champs: Record<string, string>) => new URLSearchParams(champs).toString();

/** The field of an answer, or the answer itself when the server sent the record bare. */
export function champ(reponse: unknown, nom: string): Objet | null {
  if (!estObjet(reponse)) return null;
  const r = reponse;
  const v = r[nom] ?? (estObjet(r.donnees) ? r.donnees[nom] : undefined);
  if (estObjet(v)) return v;
  return r.id != null ? r : null;
}

/** The list under `nom` of a read: its objects with an id, each id once. */
export function liste(l: Lecture | null | undefined, nom: string): Objet[] {
  const v = estObjet(l?.donnees) ? l.donnees[nom] : null;
  return uniquesPar(objets(v));
}

export const cheminFichier = (depense: string) => `depenses/${id(depense)}/fichier`;

export const ApiDepenses = {
  formulaire: (accreditation: string, surCopie: SurCopie) =>
    donneesApp.lireVite(`depenses/formulaire?${requete({ accreditation })}`, surCopie),
  depenses: (accreditation: string, surCopie: SurCopie) =>
    donneesApp.lireVite(`depenses?${requete({ accreditation })}`, surCopie),
  depense: (depense: string, surCopie: SurCopie) => donneesApp.lireVite(`depenses/${id(depense)}`, surCopie),
  aApprouver: (accreditation: string, surCopie: SurCopie) =>
    donneesApp.lireVite(cheminAApprouver(accreditation), surCopie),
  cheminFichier,
  deposerRecu: (corps: Objet, cle: string) => donneesApp.ecrire('depenses/recus', corps, 'POST', null, cle),
  calculer: (corps: Objet) => donneesApp.ecrire('depenses/calculer', corps, 'POST'),
  deposerRapport: (corps: Objet, cle: string) => donneesApp.ecrire('depenses/rapports', corps, 'POST', null, cle),
  approuver: (depense: string, decision: 'approuver' | 'refuser', motif?: string) =>
    donneesApp.ecrire(
      `depenses/${id(depense)}/approbation`,
      motif !== undefined ? { decision, motif } : { decision },
      'POST',
    ),

  // --- releases ---
  liberations: (accreditation: string, du: string, au: string, surCopie: SurCopie) =>
    donneesApp.lireVite(`liberations?${requete({ accreditation, du, au })}`, surCopie),
  liberation: (liberation: string, surCopie: SurCopie) =>
    donneesApp.lireVite(`liberations/${id(liberation)}`, surCopie),
  prevoir: (corps: Objet, cle: string) => donneesApp.ecrire('liberations', corps, 'POST', null, cle),
  modifier: (liberation: string, corps: Objet) => donneesApp.ecrire(`liberations/${id(liberation)}`, corps, 'PATCH'),
  annuler: (liberation: string) => donneesApp.ecrire(`liberations/${id(liberation)}`, {}, 'DELETE'),
};

/** "*" for every union of the user, else the scope's union. */
export const parametrePortee = (portee: string) => (portee === 'tous' ? '*' : portee);

// --- the unions' expense forms, kept for the life of the interface ---------

const formulaires = new Map<string, Objet>();

function lireFormulaire(l: Lecture): Objet | null {
  const d = l?.donnees;
  if (!estObjet(d)) return null;
  const f = d.formulaire;
  return estObjet(f) ? f : d;
}

export const formulairesDepenses = {
  /** The cached form now (when there is one), then each answer of the quick read; rejects on failure. */
  async demander(accreditation: string, rappel: (f: Objet) => void): Promise<void> {
    const garde = formulaires.get(accreditation);
    if (garde) rappel(garde);
    await ApiDepenses.formulaire(accreditation, (l) => {
      const f = lireFormulaire(l);
      if (!f) return;
      formulaires.set(accreditation, f);
      rappel(f);
    });
  },
  garde: (accreditation: string): Objet | undefined => formulaires.get(accreditation),
  vider: () => formulaires.clear(),
};

/** The label of a key in a form's list; the key itself when absent. */
export function libelleCle(listeCles: unknown, cle: unknown): string {
  if (cle == null || cle === '') return '';
  const t = String(cle);
  if (!Array.isArray(listeCles)) return t;
  const e = listeCles.find((x) => x && String(x.cle) === t);
  return typeof e?.libelle === 'string' && e.libelle !== '' ? e.libelle : t;
}

/** The local copy of an expense's receipt or report file (fetched by the back end). */
export function fichierLocal(d: Objet): Promise<string> {
  const f = fichierDe(d.nom);
  return donneesApp.fichier(cheminFichier(String(d.id)), f.extension, false, f.nom);
}
