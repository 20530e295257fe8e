// The documents screen's pure rules: sizes, dates, names, file badges,
// opened-file labels, filing-target labels, and where the actions menu goes.
// Dates and hours are the union's, as on every screen.

import { dateLocale, heure } from '../../noyau/dates';
import { champ, estObjet, objets, texte } from '../../noyau/lecteurs';

export interface Document {
  nom: string;
  chemin: string;
  dossier: boolean;
  taille: number;
  modifie: string;
  file_id: string;
}

export interface EtatOuvert {
  etat: string;
  quand_ms: number;
}

export interface CibleClassement {
  type: string;
  id: string | number;
}

export interface Classement {
  id?: unknown;
  file_id?: unknown;
  chemin?: unknown;
  cible?: CibleClassement | null;
}

export interface GroupeCibles {
  groupe: string;
  cibles: { valeur: string; libelle: string }[];
}

/** The classifications of an answer (`{classes: […]}`); an item that is no record is left out, a target that is none reads as none. */
export function lireListeClassements(donnees: unknown): Classement[] {
  return objets(champ(donnees, 'classes')).map((c) => {
    const cible = c.cible;
    return {
      id: c.id,
      file_id: c.file_id,
      chemin: c.chemin,
      cible: estObjet(cible)
        ? { type: texte(cible.type), id: typeof cible.id === 'number' ? cible.id : texte(cible.id) }
        : null,
    };
  });
}

/** The filing targets of an answer (`{groupes: […]}`), by group; an item that is no record is left out, an odd text reads empty. */
export function lireGroupesCibles(donnees: unknown): GroupeCibles[] {
  return objets(champ(donnees, 'groupes')).map((g) => ({
    groupe: texte(g.groupe),
    cibles: objets(g.cibles).map((c) => ({ valeur: texte(c.valeur), libelle: texte(c.libelle) })),
  }));
}

const KIO = 1024;
const MIO = KIO * KIO;
const GIO = MIO * KIO;

const uneDecimale = (n: number) => n.toFixed(1).replace('.', ',');

export function texteTaille(taille: number): string {
  const n = Number.isFinite(taille) && taille > 0 ? taille : 0;
  if (n < KIO) return `${n} o`;
  if (n < MIO) return `${Math.round(n / KIO)} Ko`;
  if (n < GIO) return `${uneDecimale(n / MIO)} Mo`;
  return `${uneDecimale(n / GIO)} Go`;
}

/** The date of an instant, as every screen shows it: on the union's clock, 2025-03-04. */
export function texteDate(texte: unknown): string {
  if (typeof texte !== 'string' || texte === '') return '';
  // A date alone is already the union's calendar day.
  if (/^\d{4}-\d{2}-\d{2}$/.test(texte)) return texte;
  const d = new Date(texte);
  return Number.isNaN(d.getTime()) ? '' : dateLocale(d);
}

const sansBarres = (chemin: string) => chemin.replace(/^\/+|\/+$/g, '');

/** The name shown for a folder or a path segment: the chat's attachments folder gets its French name. */
export function nomAffiche(nom: string, chemin: string = nom): string {
  return sansBarres(chemin) === 'Talk' ? 'Pièces des messages' : nom;
}

export function extension(nom: string): string {
  const point = nom.lastIndexOf('.');
  return point > 0 ? nom.slice(point + 1).toLowerCase() : '';
}

const BADGES: [string[], string, string][] = [
  [['docx', 'doc', 'odt'], 'W', '#2B5797'],
  [['xlsx', 'xls', 'ods', 'csv'], 'X', '#1F7A47'],
  [['pptx', 'ppt', 'odp'], 'P', '#C2410C'],
  [['pdf'], 'PDF', '#B42318'],
  [['md'], 'MD', '#4A5160'],
  [['txt'], 'TXT', '#4A5160'],
  [['jpg', 'jpeg', 'png', 'heic'], 'IMG', '#7A35A6'],
  [['m4a', 'mp3', 'wav', 'webm'], 'SON', '#0B7A75'],
];

export function badge(nom: string): { lettres: string; couleur: string } {
  const ext = extension(nom);
  const trouve = BADGES.find(([exts]) => exts.includes(ext));
  return trouve ? { lettres: trouve[1], couleur: trouve[2] } : { lettres: '', couleur: '#5E6573' };
}

export function libelleOuvert(o: EtatOuvert): string {
  switch (o.etat) {
    case 'envoi':
      return 'Ouvert · Envoi…';
    case 'envoye': {
      if (!o.quand_ms) return 'Ouvert · Envoyé';
      return `Ouvert · Envoyé à ${heure(new Date(o.quand_ms).toISOString())}`;
    }
    case 'a_envoyer':
      return 'Ouvert · Changement à envoyer';
    case 'conflit':
      return 'Ouvert · Votre version est à côté';
    case 'erreur':
      return 'Ouvert · Pas enregistré';
    default:
      return "Ouvert · Rien n'a changé";
  }
}

const TYPES_CIBLE: Record<string, [string, string]> = {
  accreditation: ['accreditation', 'Accréditation'],
  issue: ['enjeu', 'Enjeu'],
  memberprofile: ['membre', "Dossier d'employé"],
  unionquestion: ['question', 'Question'],
  legalcase: ['dossier', 'Dossier / grief'],
};

/** The label of a filing target: the loaded target's label when one matches, else the type's own. */
export function libelleCible(cible: CibleClassement | null | undefined, groupes: GroupeCibles[]): string {
  if (!cible || typeof cible !== 'object') return 'Espace personnel';
  const type = String(cible.type);
  const [prefixe, defaut] = Object.hasOwn(TYPES_CIBLE, type) ? TYPES_CIBLE[type] : [type, type];
  const valeur = `${prefixe}:${cible.id}`;
  for (const g of groupes) for (const c of g.cibles) if (c.valeur === valeur) return c.libelle;
  return defaut;
}

/** The classifications of a folder by cloud id and by path (without leading slashes), built once per answer. */
export interface IndexClassements {
  parId: Map<string, Classement[]>;
  parChemin: Map<string, Classement[]>;
}

function ajouter(table: Map<string, Classement[]>, cle: string, c: Classement): void {
  const liste = table.get(cle);
  if (liste) liste.push(c);
  else table.set(cle, [c]);
}

export function indexerClassements(classements: Classement[]): IndexClassements {
  const index: IndexClassements = { parId: new Map(), parChemin: new Map() };
  for (const c of classements) {
    if (typeof c !== 'object' || c === null) continue;
    if (c.file_id != null && c.file_id !== '') ajouter(index.parId, String(c.file_id), c);
    if (typeof c.chemin === 'string') ajouter(index.parChemin, c.chemin.replace(/^\/+/, ''), c);
  }
  return index;
}

const AUCUN: Classement[] = [];

/** The classifications of one file: by its cloud id when it has one, or by its path; each once. */
export function classementsDe(doc: Document, index: IndexClassements): Classement[] {
  const parId = doc.file_id !== '' ? index.parId.get(doc.file_id) : undefined;
  const parChemin = index.parChemin.get(doc.chemin);
  if (!parId) return parChemin ?? AUCUN;
  if (!parChemin) return parId;
  return [...new Set([...parId, ...parChemin])];
}

/** "Ajouté à Documents : « a », « b » et « c »." */
export function texteAjoutes(noms: string[]): string {
  const cites = noms.map((n) => `« ${n} »`);
  const liste = cites.length > 1 ? `${cites.slice(0, -1).join(', ')} et ${cites[cites.length - 1]}` : (cites[0] ?? '');
  return `Ajouté à Documents : ${liste}.`;
}

export function dernierSegment(chemin: string): string {
  const s = sansBarres(chemin);
  return s.slice(s.lastIndexOf('/') + 1);
}

/** The office web platform's page of a folder. */
export function lienWeb(base: string, dossier: string): string {
  const chemin = sansBarres(dossier);
  return `${base.replace(/\/+$/, '')}/documents/${chemin === '' ? '' : `?chemin=${encodeURIComponent(chemin)}`}`;
}

/** The breadcrumb: each segment with the path up to it. */
export function miettes(dossier: string): { nom: string; chemin: string }[] {
  const segments = sansBarres(dossier).split('/').filter((s) => s !== '');
  return segments.map((s, i) => {
    const chemin = segments.slice(0, i + 1).join('/');
    return { nom: nomAffiche(s, chemin), chemin };
  });
}

/** The actions menu's top and right edge, from its button's box and the window's size. */
export function positionMenu(
  bouton: { top: number; bottom: number; right: number },
  hauteurFenetre: number,
  largeurFenetre: number,
): { top: number; right: number } {
  const top = hauteurFenetre - bouton.bottom < 240 ? Math.max(8, bouton.top - 220) : bouton.bottom + 4;
  return { top, right: largeurFenetre - bouton.right };
}

/** A listing entry as read: ill-shaped fields give their empty value. */
export function lireDocument(v: unknown): Document | null {
  if (typeof v !== 'object' || v === null) return null;
  const o = v as Record<string, unknown>;
  if (typeof o.chemin !== 'string' || o.chemin === '') return null;
  return {
    nom: typeof o.nom === 'string' && o.nom !== '' ? o.nom : dernierSegment(o.chemin),
    chemin: o.chemin,
    dossier: o.dossier === true,
    taille: typeof o.taille === 'number' ? o.taille : 0,
    modifie: typeof o.modifie === 'string' ? o.modifie : '',
    file_id: o.file_id == null ? '' : String(o.file_id),
  };
}
