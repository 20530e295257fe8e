// The rules of the tasks screen that need no screen: the list path, the
// reading of odd answers, the origin, the search, the display groups, the
// person filter and the creation body.

import { estObjet, texte, type Objet } from '../../noyau/lecteurs';
import { cheminTaches } from '../../noyau/api';

export interface Porteur {
  id: string;
  nom: string;
}

export interface Tache {
  id: string;
  titre: string;
  detail: string;
  echeance: string;
  faite: boolean;
  completee_le: string;
  genre: string;
  groupe: string;
  porteur: Porteur | null;
  origine: { texte: string; grief: string | null };
  accreditation: string;
  peut_cocher: boolean;
  gerable: boolean;
}

export interface Compte {
  miennes?: unknown;
  retard?: unknown;
  ouvertes?: unknown;
  sans_porteur?: unknown;
}


/** The list path of the filters, the union's parameter only for one union. */
export const cheminListe = cheminTaches;

/** The origin as a text and, for a grievance with an id, its link. */
export function origineDe(o: unknown): { texte: string; grief: string | null } {
  if (typeof o === 'string') return { texte: o, grief: null };
  if (!estObjet(o)) return { texte: '', grief: null };
  const r = o;
  const id = texte(r.id);
  return { texte: texte(r.libelle) || texte(r.titre), grief: r.type === 'grief' && id !== '' ? id : null };
}

function porteurDe(p: unknown): Porteur | null {
  if (!estObjet(p) || p.id == null) return null;
  return { id: String(p.id), nom: texte(p.nom) };
}

/** One task of an answer, whatever its shape; null without an id. */
export function lireTache(t: unknown): Tache | null {
  if (!estObjet(t) || t.id == null) return null;
  const r = t;
  return {
    id: String(r.id),
    titre: texte(r.titre),
    detail: texte(r.detail),
    echeance: texte(r.echeance),
    faite: r.faite === true,
    completee_le: texte(r.completee_le),
    genre: texte(r.genre),
    groupe: texte(r.groupe),
    porteur: porteurDe(r.porteur),
    origine: origineDe(r.origine),
    accreditation: texte(r.accreditation),
    peut_cocher: r.peut_cocher === true,
    gerable: r.gerable === true,
  };
}

/** The tasks, carriers and counters of a list answer (missing parts: empty, the map kept). */
export function lireListe(donnees: unknown, porteurs: Map<string, string>) {
  const d: Objet = estObjet(donnees) ? donnees : {};
  const taches = (Array.isArray(d.taches) ? d.taches : []).map(lireTache).filter((t): t is Tache => t !== null);
  let carte: Map<string, string>;
  if (Array.isArray(d.porteurs)) {
    carte = new Map();
    for (const p of d.porteurs.map(porteurDe)) if (p) carte.set(p.id, p.nom);
  } else {
    carte = new Map(porteurs);
    for (const t of taches) if (t.porteur) carte.set(t.porteur.id, t.porteur.nom);
  }
  const compte: Compte | null = estObjet(d.compte) ? d.compte : null;
  return { taches, porteurs: carte, compte };
}

const minuscules = (t: string) => t.toLocaleLowerCase('fr-CA');

/** The loaded tasks holding the search in their title, detail, carrier or origin. */
export function chercher(taches: Tache[], recherche: string): Tache[] {
  const r = minuscules(recherche.trim());
  if (r === '') return taches;
  return taches.filter((t) =>
    [t.titre, t.detail, t.porteur?.nom ?? '', t.origine.texte].some((champ) => minuscules(champ).includes(r)),
  );
}

export interface Groupe {
  cle: string;
  titre: string;
  alerte: boolean;
  taches: Tache[];
}

const GROUPES_CONNUS: [string, string][] = [
  ['retard', 'En retard'],
  ['semaine', 'Cette semaine'],
  ['plus-tard', 'Plus tard'],
  ['sans-date', 'Sans échéance'],
];

/** The display groups: "Faites" alone, else the known groups then the others as they come. */
export function grouper(taches: Tache[], quand: string): Groupe[] {
  if (quand === 'faites') return taches.length ? [{ cle: 'faites', titre: 'Faites', alerte: false, taches }] : [];
  const autres: string[] = [];
  for (const t of taches)
    if (!GROUPES_CONNUS.some(([c]) => c === t.groupe) && !autres.includes(t.groupe)) autres.push(t.groupe);
  return [...GROUPES_CONNUS, ...autres.map((g): [string, string] => [g, g])]
    .map(([cle, titre]) => ({ cle, titre, alerte: cle === 'retard', taches: taches.filter((t) => t.groupe === cle) }))
    .filter((g) => g.taches.length > 0);
}

const collation = new Intl.Collator('fr-CA');

/** The persons of the "Qui" filter: the carriers but the user, by name. */
export function personnes(porteurs: Map<string, string>, moi: unknown): Porteur[] {
  const soi = moi == null ? null : String(moi);
  return [...porteurs]
    .filter(([id]) => id !== soi)
    .map(([id, nom]) => ({ id, nom }))
    .sort((a, b) => collation.compare(a.nom, b.nom));
}

export interface Formulaire {
  id: string;
  accreditation: string;
  titre: string;
  genre: string;
  detail: string;
  echeance: string;
  grief: string;
  confier: boolean;
}

/** Who carries a new task: the user when "Me la confier" is ticked and the user is of the union's staff. */
export const porteParMoi = (f: Formulaire, equipe: boolean) => f.confier && equipe;

/** Whether "Créer la tâche" may be pressed. */
export function creationPermise(f: Formulaire, equipe: boolean, unions: number, enCours: boolean): boolean {
  return !enCours && unions > 0 && f.titre.trim() !== '' && (f.grief !== '' || porteParMoi(f, equipe));
}

/** The body of a creation, the empty fields left out. */
export function corpsCreation(f: Formulaire, equipe: boolean, moi: unknown): Objet {
  const corps: Objet = { id: f.id, accreditation: f.accreditation, titre: f.titre.trim(), genre: f.genre };
  const detail = f.detail.trim();
  if (detail !== '') corps.detail = detail;
  if (f.echeance !== '') corps.echeance = f.echeance;
  if (f.grief !== '') corps.grief = f.grief;
  if (porteParMoi(f, equipe) && moi != null) corps.porteur = moi;
  return corps;
}
