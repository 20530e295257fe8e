// One grievance's record as the file shows it, read once from the server's
// untyped answer: every field a typed value, a missing or odd one empty.

import { dateLongue } from '../../noyau/dates';
import { estObjet, objets, texte, type Objet } from '../../noyau/lecteurs';
import { aCompleter, articlesDe, destinatairesDe, etapesDe, numeroDe, piecesDe, type Personne } from './griefs';

export interface EtapeFiche {
  etape: string;
  statut: string;
  echeance: string;
  urgence: string;
  completee_le: string;
  issue: string;
  passable: boolean;
  motifs: string[];
}

export interface PieceFiche {
  id: string;
  nom: string;
  titre: string;
  type: string;
  depose_le: string;
  confidentiel: boolean;
}

export interface NoteFiche {
  id: string;
  titre: string;
  corps: string;
  auteur: string;
  cree_le: string;
  confidentielle: boolean;
}

export interface TacheFiche {
  id: string;
  type: string;
  titre: string;
  faite: boolean;
  echeance: string;
  assignee_a: string;
}

export interface IssuePossible {
  index: string;
  label: string;
  kind: string;
}

export interface Lien {
  id: string;
  titre: string;
}

export interface Fiche {
  id: string;
  nom: string;
  numero: string;
  statut: string;
  date_depot: string;
  depot_par_courriel: boolean;
  articles: string[];
  description: string;
  redressement_demande: string;
  responsable: string;
  responsable_poste: string;
  url: string;
  confidentiels_masques: boolean;
  /** The facts card: a title and its value, the empty ones left out. */
  faits: [string, string][];
  etapes: EtapeFiche[];
  active: EtapeFiche | null;
  issues: IssuePossible[];
  /** What "À compléter" lists (before the file knows whether it is closed). */
  manque: string[];
  pieces: { formulaire: PieceFiche | null; autres: PieceFiche[]; signe: boolean; formulaireExiste: boolean };
  notes: NoteFiche[];
  taches: TacheFiche[];
  journal: { le: string; qui: string; quoi: string }[];
  fermeture: { genre: string; texte: string; le: string };
  liens: { enjeu: { titre: string } | null; captations: Lien[]; ostrel: Lien[] };
  destinataires: { automatiques: Personne[]; au_choix: Personne[]; adresse_libre: boolean } | null;
}

const oui = (v: unknown) => v === true;
const champ = (o: Objet, cle: string): Objet => (estObjet(o[cle]) ? (o[cle] as Objet) : {});

function etapeDe(e: Objet): EtapeFiche {
  return {
    etape: texte(e.etape),
    statut: texte(e.statut),
    echeance: texte(e.echeance),
    urgence: texte(e.urgence),
    completee_le: texte(e.completee_le),
    issue: texte(e.issue),
    passable: oui(e.passable),
    motifs: Array.isArray(e.motifs_de_passage) ? e.motifs_de_passage.map(String) : [],
  };
}

const pieceDe = (p: Objet): PieceFiche => ({
  id: String(p.id),
  nom: texte(p.nom),
  titre: texte(p.titre),
  type: texte(p.type),
  depose_le: texte(p.depose_le),
  confidentiel: oui(p.confidentiel),
});

const lienDe = (l: Objet): Lien => ({ id: String(l.id), titre: texte(l.titre) });

/** The facts card's lines. */
function faitsDe(d: Objet): [string, string][] {
  const l: [string, string][] = [];
  const ajouter = (titre: string, valeur: string) => {
    if (valeur !== '') l.push([titre, valeur]);
  };
  ajouter('Type', texte(d.type_libelle));
  if (d.portee === 'collectif')
    l.push(['Groupe', `${texte(d.groupe) || 'Collectif'}${d.groupe_nombre != null ? ` (${texte(d.groupe_nombre)})` : ''}`]);
  else if (d.portee === 'quorvane') l.push(['Portée', 'Quorvane']);
  else if (texte(d.plaignant) !== '')
    l.push(['Plaignant·e', `${texte(d.plaignant)}${d.plaignant !== '—' && texte(d.titre_emploi) ? ` · ${texte(d.titre_emploi)}` : ''}`]);
  ajouter('Département', texte(d.departement));
  ajouter('Incident', dateLongue(texte(d.date_incident)));
  ajouter('Connaissance', dateLongue(texte(d.date_connaissance)));
  ajouter('Dépôt', dateLongue(texte(d.date_depot)));
  ajouter('Procédure', texte(champ(d, 'procedure').libelle));
  return l;
}

/** The typed record of a grievance's detail. */
export function lireFiche(d: Objet): Fiche {
  const etapesBrutes = etapesDe(d);
  const etapes = etapesBrutes.map(etapeDe);
  const i = etapesBrutes.findIndex((e) => e.statut === 'active');
  const p = piecesDe(d);
  const fermeture = champ(d, 'fermeture');
  const liens = champ(d, 'liens');
  const sansNote = String(d.description_en_note ?? '');
  return {
    id: texte(d.id),
    nom: texte(d.nom),
    numero: numeroDe(d),
    statut: texte(d.statut),
    date_depot: texte(d.date_depot),
    depot_par_courriel: oui(d.depot_par_courriel),
    articles: articlesDe(d.articles_violes),
    description: texte(d.description),
    redressement_demande: texte(d.redressement_demande),
    responsable: texte(d.responsable),
    responsable_poste: texte(champ(d, 'responsable_poste').nom),
    url: texte(d.url),
    confidentiels_masques: oui(d.confidentiels_masques),
    faits: faitsDe(d),
    etapes,
    active: i < 0 ? null : etapes[i],
    issues: objets(d.issues_possibles).map((x) => ({ index: String(x.index), label: texte(x.label), kind: texte(x.kind) })),
    manque: aCompleter(d),
    pieces: { ...p, formulaire: p.formulaire ? pieceDe(p.formulaire) : null, autres: p.autres.map(pieceDe) },
    notes: objets(d.notes)
      .filter((n) => String(n.id) !== sansNote)
      .map((n) => ({
        id: String(n.id),
        titre: texte(n.titre),
        corps: texte(n.corps),
        auteur: texte(n.auteur),
        cree_le: texte(n.cree_le),
        confidentielle: oui(n.confidentielle),
      })),
    taches: objets(d.taches).map((t) => ({
      id: String(t.id),
      type: texte(t.type),
      titre: texte(t.titre),
      faite: oui(t.faite),
      echeance: texte(t.echeance),
      assignee_a: texte(t.assignee_a),
    })),
    journal: objets(d.chronologie).map((e) => ({ le: texte(e.le), qui: texte(e.qui), quoi: texte(e.quoi) })),
    fermeture: { genre: texte(fermeture.genre), texte: texte(fermeture.texte), le: texte(fermeture.le) },
    liens: {
      enjeu: estObjet(liens.enjeu) ? { titre: texte(liens.enjeu.titre) } : null,
      captations: objets(liens.captations).map(lienDe),
      ostrel: objets(liens.ostrel).map(lienDe),
    },
    destinataires: destinatairesDe(d),
  };
}
