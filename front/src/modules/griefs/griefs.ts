// The rules of the grievance board and file that need no screen: paths,
// odd answers read safely, classes and tabs, the search, the action bodies,
// the edit body, the filing's recipients and the new grievance's body.

import { estObjet, objets, texte, type Objet } from '../../noyau/lecteurs';
import { cheminFormulaireGrief, parametreAccreditation } from '../../noyau/api';

const objet = (v: unknown): Objet | null => (estObjet(v) ? v : null);
const liste = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

// --- paths -------------------------------------------------------------------

export const cheminGrief = (id: string) => `griefs/${encodeURIComponent(id)}`;
export const cheminGeste = (id: string) => `${cheminGrief(id)}/geste`;
export const cheminDepot = (id: string) => `${cheminGrief(id)}/depot-electronique`;
export const cheminFormulairePdf = (id: string) => `${cheminGrief(id)}/formulaire.pdf`;
export const cheminFormulaireSigne = (id: string) => `${cheminGrief(id)}/formulaire-signe`;

export function cheminListeGriefs(portee: string): string {
  return `griefs?${new URLSearchParams({ statut: 'tous' })}${parametreAccreditation(portee)}`;
}

export const cheminFormulaire = cheminFormulaireGrief;

// --- list items --------------------------------------------------------------

export interface EtapeActive {
  etape: string;
  echeance: string;
  urgence: string;
}

export interface Grief {
  id: string;
  accreditation: string;
  numero: string;
  objet: string;
  statut: string;
  stade: string;
  membre: { id: string; nom: string } | null;
  responsable: { nom: string } | null;
  etape_active: EtapeActive | null;
  depose_le: string;
  a_fixer: boolean;
  detail: Objet | null;
}

function etapeActiveDe(e: unknown): EtapeActive | null {
  const r = objet(e);
  if (!r) return null;
  return { etape: texte(r.etape), echeance: texte(r.echeance), urgence: texte(r.urgence) };
}

/** One item of a list answer, whatever its shape; null without an id. */
export function lireGrief(g: unknown): Grief | null {
  const r = objet(g);
  if (!r || r.id == null) return null;
  const m = objet(r.membre);
  const resp = objet(r.responsable);
  return {
    id: String(r.id),
    accreditation: texte(r.accreditation),
    numero: texte(r.numero),
    objet: texte(r.objet),
    statut: texte(r.statut),
    stade: texte(r.stade),
    membre: m ? { id: texte(m.id), nom: texte(m.nom) } : null,
    responsable: resp && texte(resp.nom) ? { nom: texte(resp.nom) } : null,
    etape_active: etapeActiveDe(r.etape_active),
    depose_le: texte(r.depose_le),
    a_fixer: r.a_fixer === true,
    detail: null,
  };
}

/** The items of a list answer, each keeping the detail the former list had for its id. */
export function lireListeGriefs(donnees: unknown, anciens: Grief[]): Grief[] {
  const details = new Map(anciens.map((g) => [g.id, g.detail]));
  return liste(objet(donnees)?.griefs)
    .map(lireGrief)
    .filter((g): g is Grief => g !== null)
    .map((g) => ({ ...g, detail: details.get(g.id) ?? null }));
}

export const estFerme = (g: { statut: string }) => g.statut === 'closed' || g.statut === 'archived';
export const estEnArbitrage = (g: Grief) => !estFerme(g) && g.stade === 'arbitrage';
export const estBrouillon = (g: Grief) => !estFerme(g) && g.stade !== 'arbitrage' && g.etape_active === null;

/** A step's badge tone: its urgency, else none with a due date, else "todo". */
export function ton(e: { echeance?: unknown; urgence?: unknown } | null): string {
  if (!e) return '';
  if (texte(e.urgence) !== '') return texte(e.urgence);
  return texte(e.echeance) !== '' ? '' : 'todo';
}

export const ONGLETS: [string, string, (g: Grief) => boolean][] = [
  ['en_cours', 'En cours', (g) => !estFerme(g) && g.stade !== 'arbitrage' && !estBrouillon(g)],
  ['arbitrage', 'Arbitrage', estEnArbitrage],
  ['fermes', 'Fermés', estFerme],
  ['brouillons', 'Brouillons', estBrouillon],
  ['tous', 'Tous', () => true],
];

export function dansOnglet(griefs: Grief[], onglet: string): Grief[] {
  const regle = ONGLETS.find(([id]) => id === onglet)?.[2] ?? (() => true);
  return griefs.filter(regle);
}

/** The rows of a tab holding the search in their number, subject and member's name. */
export function lignesVisibles(griefs: Grief[], onglet: string, recherche: string): Grief[] {
  const r = recherche.trim().toLowerCase();
  const gardes = dansOnglet(griefs, onglet);
  if (r === '') return gardes;
  return gardes.filter((g) => [g.numero, g.objet, g.membre?.nom ?? ''].join(' ').toLowerCase().includes(r));
}

export function etapeAffichee(g: Grief): string {
  if (estEnArbitrage(g)) return 'Arbitrage';
  if (g.etape_active) return g.etape_active.etape;
  return estBrouillon(g) ? 'Brouillon / non déposé' : '';
}

// --- the file's record ---------------------------------------------------------

/** The articles of a record as a list (a text is one article). */
export function articlesDe(a: unknown): string[] {
  if (typeof a === 'string') return a.trim() === '' ? [] : [a];
  return liste(a).map(texte).filter((t) => t !== '');
}

export const etapesDe = (d: Objet | null): Objet[] => objets(d?.etapes);
export const etapeActiveDuDetail = (d: Objet | null) => etapesDe(d).find((e) => e.statut === 'active') ?? null;

/** The board item built from a detail read by id (a grievance not in the list). */
export function itemDepuisDetail(d: Objet, repli: string, unions: string[], portee: string): Grief {
  const active = etapeActiveDuDetail(d);
  const etapeUnion = etapesDe(d).find((e) => texte(e.accreditation) !== '');
  const accreditation =
    texte(d.accreditation) ||
    texte(etapeUnion?.accreditation) ||
    repli ||
    (unions.length === 1 ? unions[0] : '') ||
    (portee !== 'tous' ? portee : '');
  return {
    id: texte(d.id),
    accreditation,
    numero: texte(d.numero_grief) || texte(d.numero_dossier),
    objet: texte(d.nom),
    statut: texte(d.statut),
    stade: texte(d.etape),
    membre: null,
    responsable: texte(d.responsable) ? { nom: texte(d.responsable) } : null,
    etape_active: active ? etapeActiveDe(active) : null,
    depose_le: texte(d.date_depot),
    a_fixer: active !== null && !active.echeance,
    detail: d,
  };
}

/** An item refreshed from a newer detail. */
export function rafraichirItem(g: Grief, d: Objet): Grief {
  const active = etapeActiveDuDetail(d);
  return {
    ...g,
    statut: texte(d.statut),
    stade: texte(d.etape),
    etape_active: active ? etapeActiveDe(active) : null,
    depose_le: texte(d.date_depot),
    detail: d,
  };
}

/** What "À compléter" lists for an open grievance. */
export function aCompleter(d: Objet): string[] {
  const manque: string[] = [];
  if (articlesDe(d.articles_violes).length === 0) manque.push('articles de la convention');
  if (texte(d.redressement_demande).trim() === '') manque.push('redressement demandé');
  if (texte(d.numero_grief).trim() === '') manque.push('numéro');
  return manque;
}

// --- action bodies ---------------------------------------------------------------

export interface Valeurs {
  date: string;
  issue: string;
  note: string;
  mandat_confirme: boolean;
  mandat_reference: string;
  nouvelle_echeance: string;
  raison: string;
  resolution: string;
  categorie: string;
  numero: string;
  articles: string;
  redressement: string;
  faits: string;
  date_connaissance: string;
}

export function valeursVides(aujourdhui: string): Valeurs {
  return {
    date: aujourdhui,
    issue: '0',
    note: '',
    mandat_confirme: false,
    mandat_reference: '',
    nouvelle_echeance: '',
    raison: '',
    resolution: '',
    categorie: '',
    numero: '',
    articles: '',
    redressement: '',
    faits: '',
    date_connaissance: '',
  };
}

/** The body an action dialog posts; null when "modifier" changed nothing. */
/** A dialog's body; `ouverture` is what the dialog was opened on. */
export function corpsGeste(dialogue: string, v: Valeurs, ouverture: Valeurs): Objet | null {
  switch (dialogue) {
    case 'completer':
      return {
        geste: 'completer',
        issue: Number(v.issue) || 0,
        date: v.date,
        note: v.note,
        mandat_confirme: v.mandat_confirme,
        mandat_reference: v.mandat_reference,
      };
    case 'prolonger':
      return { geste: 'prolonger', nouvelle_echeance: v.nouvelle_echeance, raison: v.raison };
    case 'regler':
      return { geste: 'regler', date: v.date, resolution: v.resolution };
    case 'retirer':
      return { geste: 'retirer', raison: v.raison };
    case 'passer':
      return v.categorie !== '' ? { geste: 'passer', raison: v.raison, categorie: v.categorie } : { geste: 'passer', raison: v.raison };
    case 'rouvrir':
      return { geste: 'rouvrir' };
    case 'modifier':
      return corpsModification(v, ouverture);
  }
  return null;
}

/** The edit dialog's values filled from the record. */
export function valeursModification(d: Objet, base: Valeurs): Valeurs {
  return {
    ...base,
    numero: texte(d.numero_grief),
    redressement: texte(d.redressement_demande),
    date_connaissance: texte(d.date_connaissance).slice(0, 10),
    faits: texte(d.description),
    articles: articlesDe(d.articles_violes).join(', '),
  };
}

/** The edit dialog's fields, with the key each is sent under. */
const CHAMPS_MODIFICATION = [
  ['numero', 'numero'],
  ['articles', 'articles'],
  ['redressement', 'redressement'],
  ['faits', 'faits'],
  ['date_connaissance', 'date_connaissance'],
] as const;

/**
 * "modifier" with the fields the user changed only (compared, trimmed, with what the dialog was
 * opened on); null when nothing changed. The knowledge date cannot be emptied.
 */
export function corpsModification(v: Valeurs, ouverture: Valeurs): Objet | null {
  const corps: Objet = { geste: 'modifier' };
  for (const [champ, cle] of CHAMPS_MODIFICATION) {
    if (champ === 'date_connaissance' && v[champ].trim() === '') continue;
    if (v[champ].trim() !== ouverture[champ].trim()) corps[cle] = v[champ].trim();
  }
  return Object.keys(corps).length > 1 ? corps : null;
}

/**
 * The edit dialog after the record was read again (a conflict): every field the user left as it
 * was opened takes the record's new value, and counts as opened on it; the changed ones stay.
 */
export function modificationRelue(v: Valeurs, ouverture: Valeurs, d: Objet): { v: Valeurs; ouverture: Valeurs } {
  const relues = valeursModification(d, v);
  const suite = { v: { ...v }, ouverture: { ...ouverture } };
  for (const [champ] of CHAMPS_MODIFICATION) {
    if (v[champ].trim() !== ouverture[champ].trim()) continue;
    suite.v[champ] = relues[champ];
    suite.ouverture[champ] = relues[champ];
  }
  return suite;
}

export const TEXTE_CONFLIT =
  'Ce grief a été modifié ailleurs entre-temps. La fiche est rechargée : vérifiez-la, puis refaites le geste au besoin.';

export const AIDES_ISSUE: Record<string, string> = {
  continue: "L'étape suivante s'activera.",
  settle: 'Le grief passera à « Réglé ».',
  withdraw: 'Le grief sera retiré.',
  expired: 'Le délai sera constaté expiré.',
  escalate: 'Transfert vers Tarnelle (arbitrage).',
};

// --- filing and pieces ---------------------------------------------------------------

export interface Personne {
  id: string;
  nom: string;
  titre: string;
  courriel: string;
  du_grief: boolean;
}

function personneDe(p: unknown): Personne | null {
  const r = objet(p);
  if (!r || r.id == null) return null;
  return { id: String(r.id), nom: texte(r.nom), titre: texte(r.titre), courriel: texte(r.courriel), du_grief: r.du_grief === true };
}

export function destinatairesDe(d: Objet | null) {
  const r = objet(d?.depot_destinataires);
  if (!r) return null;
  const personnes = (v: unknown) => liste(v).map(personneDe).filter((p): p is Personne => p !== null);
  return { automatiques: personnes(r.automatiques), au_choix: personnes(r.au_choix), adresse_libre: r.adresse_libre === true };
}

const sansAccents = (t: string) => t.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();

/** At most 8 optional persons not chosen yet: by the search, else the department's; the department first. */
export function suggestions(auChoix: Personne[], choisis: string[], recherche: string): Personne[] {
  const r = sansAccents(recherche.trim());
  const restants = auChoix.filter((p) => !choisis.includes(p.id));
  const gardes =
    r === '' ? restants.filter((p) => p.du_grief) : restants.filter((p) => sansAccents([p.nom, p.titre, p.courriel].join(' ')).includes(r));
  return [...gardes.filter((p) => p.du_grief), ...gardes.filter((p) => !p.du_grief)].slice(0, 8);
}

export const estAdresse = (t: string) => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(t);

export function corpsDepot(destinataires: string[], autres: string[]): Objet {
  const corps: Objet = {};
  if (destinataires.length) corps.destinataires = destinataires;
  if (autres.length) corps.autres_courriels = autres;
  return corps;
}

export const estPieceFormulaire = (p: Objet) => p.type === 'grievance_form' || p.type === 'grievance_form_signed';

/** The form piece shown (the first, in the server's order) and the other pieces. */
export function piecesDe(d: Objet | null) {
  const pieces = objets(d?.pieces);
  return {
    formulaire: pieces.find(estPieceFormulaire) ?? null,
    autres: pieces.filter((p) => !estPieceFormulaire(p)),
    signe: pieces.some((p) => p.type === 'grievance_form_signed'),
    formulaireExiste: pieces.some((p) => p.type === 'grievance_form'),
  };
}

export const numeroDe = (d: Objet | null) => texte(d?.numero_grief) || texte(d?.numero_dossier);

// --- new grievance ------------------------------------------------------------------

export const TYPES_GRIEF: [string, string][] = [
  ['heures_sup', 'Heures supplémentaires'],
  ['discipline', 'Mesure disciplinaire (avis, suspension)'],
  ['remuneration', 'Rémunération et paie'],
  ['sous_traitance', "Sous-traitance et travail de l'unité"],
  ['anciennete', 'Ancienneté, affichage et mouvements de personnel'],
  ['congediement', 'Congédiement'],
  ['horaire', 'Horaire, pauses et heures de travail'],
  ['harcelement', 'Harcèlement et discrimination'],
  ['administratif', 'Mesure administrative (absentéisme, invalidité)'],
  ['sst', 'Santé et sécurité du travail'],
  ['conges', 'Congés et vacances'],
  ['avantages', 'Assurances et avantages sociaux'],
  ['droits_quorvane', 'Droits quorvane'],
  ['interpretation', 'Interprétation de la convention'],
  ['autre', 'Autre'],
];

export interface Saisie {
  pour: string;
  objet: string;
  portee: string;
  membre: { id: string; nom: string } | null;
  groupeNom: string;
  type: string;
  faits: string;
  dateIncident: string;
  numero: string;
  procedure: string;
  departement: string;
  dateConnaissance: string;
  articles: string;
  texteGrief: string;
  redressement: string;
  texteTouche: boolean;
  redressementTouche: boolean;
}

export function saisieVide(pour: string, aujourdhui: string): Saisie {
  return {
    pour,
    objet: '',
    portee: 'individuel',
    membre: null,
    groupeNom: '',
    type: '',
    faits: '',
    dateIncident: aujourdhui,
    numero: '',
    procedure: '',
    departement: '',
    dateConnaissance: '',
    articles: '',
    texteGrief: '',
    redressement: '',
    texteTouche: false,
    redressementTouche: false,
  };
}

const plein = (t: string) => t.trim() !== '';

export function estSale(s: Saisie, photo: boolean): boolean {
  return (
    [s.objet, s.numero, s.faits, s.articles, s.groupeNom].some(plein) ||
    s.membre !== null ||
    photo ||
    (s.texteTouche && plein(s.texteGrief)) ||
    (s.redressementTouche && plein(s.redressement))
  );
}

/** The creation body, the empty values left out. */
export function corpsNouveau(s: Saisie): Objet {
  const corps: Objet = {};
  const mettre = (cle: string, v: string | undefined) => {
    if (v !== undefined && v !== '') corps[cle] = v;
  };
  mettre('accreditation', s.pour);
  mettre('objet', s.objet.trim());
  mettre('type', s.type);
  mettre('portee', s.portee);
  mettre('numero', s.numero.trim());
  mettre('procedure', s.procedure);
  mettre('unite_principale', s.departement);
  if (s.portee === 'collectif') mettre('groupe_nom', s.groupeNom.trim());
  if (s.portee === 'individuel') mettre('membre', s.membre?.id);
  mettre('date_incident', s.dateIncident);
  mettre('date_connaissance', s.dateConnaissance);
  mettre('faits', s.faits.trim());
  mettre('articles', s.articles.trim());
  mettre('texte_grief', s.texteGrief.trim());
  mettre('redressement', s.redressement.trim());
  return corps;
}

/** The draft reopens with the further fields when it holds one of them. */
export const plusDeChamps = (s: Partial<Saisie>) =>
  [s.numero, s.articles, s.dateConnaissance, s.departement].some((v) => typeof v === 'string' && plein(v)) ||
  (s.texteTouche === true && plein(s.texteGrief ?? '')) ||
  (s.redressementTouche === true && plein(s.redressement ?? ''));

export interface DonneesFormulaire {
  types: { cle: string; libelle: string; texte: string; redressement: string }[] | null;
  procedures: { id: string; libelle: string; par_defaut: boolean }[];
  departements: { id: string; nom: string }[];
  prochain_numero: string;
  membres: { id: string; nom: string }[] | null;
}

export function lireDonneesFormulaire(d: unknown): DonneesFormulaire {
  const r = objet(d) ?? {};
  const items = objets;
  return {
    types: Array.isArray(r.types)
      ? items(r.types).map((t) => ({ cle: texte(t.cle), libelle: texte(t.libelle), texte: texte(t.texte), redressement: texte(t.redressement) }))
      : null,
    procedures: items(r.procedures).map((p) => ({ id: texte(p.id), libelle: texte(p.libelle), par_defaut: p.par_defaut === true })),
    departements: items(r.departements).map((p) => ({ id: texte(p.id), nom: texte(p.nom) })),
    prochain_numero: texte(r.prochain_numero),
    membres: Array.isArray(r.membres) ? items(r.membres).map((m) => ({ id: texte(m.id), nom: texte(m.nom) })) : null,
  };
}

/** The procedure kept when the form data arrives. */
export function procedureGardee(choisie: string, f: DonneesFormulaire): string {
  if (f.procedures.some((p) => p.id === choisie)) return choisie;
  return (f.procedures.find((p) => p.par_defaut) ?? f.procedures[0])?.id ?? '';
}

/** The local member search: names holding the text in the fr-CA lower case, at most 20. */
export function chercherLocal(membres: { id: string; nom: string }[], q: string) {
  const r = q.trim().toLocaleLowerCase('fr-CA');
  return membres.filter((m) => m.nom.toLocaleLowerCase('fr-CA').includes(r)).slice(0, 20);
}
