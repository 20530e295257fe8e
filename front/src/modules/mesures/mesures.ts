// The rules of the measures screen that need no screen: paths, the reading
// of odd answers, the state shown, the editor's form and body, and the merge
// of the member search over several unions.

import { libelleDe, STATUTS_MESURE, TYPES_MESURE } from '../../noyau/libelles';
import { estObjet, texte, type Objet } from '../../noyau/lecteurs';

export interface MembreMesure {
  id: string;
  nom: string;
  departement: string;
}

export interface Caducite {
  date: string;
  mois: number | null;
  article: string;
  note: string;
  saisie: boolean;
}

export interface Mesure {
  id: string;
  titre: string;
  membre: MembreMesure | null;
  type: string;
  type_libelle: string;
  libelle: string;
  date: string | null;
  motif: string;
  statut: string;
  statut_libelle: string;
  caduque: boolean;
  caducite: Caducite | null;
  grief: { id: string; titre: string } | 'masque' | null;
  pieces: unknown;
  notes: { id: string; titre: string; auteur: string; cree_le: string; corps: string }[];
  puis_modifier: boolean;
  puis_verser: boolean;
}

export type Comptes = Partial<Record<'actives' | 'contestee' | 'non_contestee' | 'caduques' | 'toutes', unknown>>;

export const ONGLETS_MESURES: [string, string][] = [
  ['actives', 'Actives'],
  ['contestee', 'Contestées'],
  ['non_contestee', 'Non contestées'],
  ['caduques', 'Caduques'],
  ['toutes', 'Toutes'],
];

const objet = (v: unknown): Objet | null => (estObjet(v) ? v : null);

/** The list read of a tab, a kind, a search and the scope; every value form-encoded. */
export function cheminListe(etat: string, type: string, q: string, portee: string): string {
  const p = new URLSearchParams({ etat });
  if (type !== '') p.set('type', type);
  if (q !== '') p.set('q', q);
  if (portee !== 'tous') p.set('accreditation', portee);
  return `mesures?${p}`;
}

export const cheminMesure = (id: string) => `mesures/${encodeURIComponent(id)}`;


export const CHEMIN_GRIEFS_MEMBRE = `griefs?${new URLSearchParams({ statut: 'tous' })}`;

function membreDe(v: unknown): MembreMesure | null {
  const m = objet(v);
  if (!m || m.id == null) return null;
  return { id: texte(m.id), nom: texte(m.nom), departement: texte(m.departement) };
}

function caduciteDe(v: unknown): Caducite | null {
  const c = objet(v);
  if (!c) return null;
  const mois = typeof c.mois === 'number' ? c.mois : typeof c.mois === 'string' && c.mois.trim() !== '' ? Number(c.mois) : null;
  return {
    date: texte(c.date),
    mois: mois !== null && Number.isFinite(mois) ? mois : null,
    article: texte(c.article),
    note: texte(c.note),
    saisie: c.saisie === true,
  };
}

function griefDe(v: unknown): Mesure['grief'] {
  const g = objet(v);
  if (!g) return null;
  if ('masque' in g) return 'masque';
  if (g.id == null) return null;
  return { id: texte(g.id), titre: texte(g.titre) || texte(g.id) };
}

/** One measure from the server, whatever its shape: missing fields are empty. */
export function lireMesure(v: unknown): Mesure | null {
  const m = objet(v);
  if (!m || m.id == null) return null;
  return {
    id: texte(m.id),
    titre: texte(m.titre),
    membre: membreDe(m.membre),
    type: texte(m.type),
    type_libelle: texte(m.type_libelle) || libelleDe(TYPES_MESURE, texte(m.type) || null),
    libelle: texte(m.libelle),
    date: typeof m.date === 'string' && m.date !== '' ? m.date : null,
    motif: texte(m.motif),
    statut: texte(m.statut),
    statut_libelle: texte(m.statut_libelle) || libelleDe(STATUTS_MESURE, texte(m.statut) || null),
    caduque: m.caduque === true,
    caducite: caduciteDe(m.caducite),
    grief: griefDe(m.grief),
    pieces: m.pieces,
    notes: Array.isArray(m.notes)
      ? m.notes.flatMap((n: unknown) => {
          const o = objet(n);
          return o
            ? [{ id: texte(o.id), titre: texte(o.titre), auteur: texte(o.auteur), cree_le: texte(o.cree_le), corps: texte(o.corps) }]
            : [];
        })
      : [],
    puis_modifier: m.puis_modifier === true,
    puis_verser: m.puis_verser === true,
  };
}

export function lireListe(donnees: unknown): { mesures: Mesure[]; comptes: Comptes | null } {
  const d = objet(donnees);
  const liste = Array.isArray(d?.mesures) ? d.mesures : [];
  return {
    mesures: liste.map(lireMesure).filter((m: Mesure | null): m is Mesure => m !== null),
    comptes: objet(d?.comptes),
  };
}

/** The state shown and its style: a lapsed measure is "Caduque" whatever its contest state. */
export function etatMontre(m: Pick<Mesure, 'caduque' | 'statut' | 'statut_libelle'>): { texte: string; classe: string } {
  if (m.caduque) return { texte: 'Caduque', classe: 'caduque' };
  return { texte: m.statut_libelle, classe: m.statut === 'contestee' ? 'contestee' : '' };
}

/** The row's middle line: the kind's label, then " — " and the wording when there is one. */
export function ligneType(m: Pick<Mesure, 'type_libelle' | 'libelle'>): string {
  return m.libelle.trim() !== '' ? `${m.type_libelle} — ${m.libelle}` : m.type_libelle;
}

/** The expiry line, or null when the expiry has neither a date nor months. */
export function texteCaducite(c: Caducite | null, date: (t: string) => string): string | null {
  if (!c || (c.date === '' && c.mois === null)) return null;
  let t = c.date !== '' ? `le ${date(c.date)}` : `après ${c.mois} mois`;
  if (c.article !== '') t += ` (art. ${c.article})`;
  if (c.note !== '') t += ` · ${c.note}`;
  return t;
}

export interface FormulaireMesure {
  membre: MembreMesure | null;
  type: string;
  libelle: string;
  date: string;
  motif: string;
  statut: string;
  grief: string;
  mois: string;
  caducDate: string;
  article: string;
}

export function formulaireNeuf(aujourdhui: string): FormulaireMesure {
  return {
    membre: null,
    type: 'avis_ecrit',
    libelle: '',
    date: aujourdhui,
    motif: '',
    statut: 'non_contestee',
    grief: '',
    mois: '',
    caducDate: '',
    article: '',
  };
}

/** The editor's form of a recorded measure: the expiry's months and date only when entered on it. */
export function formulaireDe(m: Mesure): FormulaireMesure {
  const c = m.caducite;
  const saisie = c?.saisie === true;
  return {
    membre: m.membre,
    type: m.type || 'avis_ecrit',
    libelle: m.libelle,
    date: m.date ?? '',
    motif: m.motif,
    statut: m.statut || 'non_contestee',
    grief: m.grief && m.grief !== 'masque' ? m.grief.id : '',
    mois: saisie && c.mois !== null ? String(c.mois) : '',
    caducDate: saisie ? c.date : '',
    article: c?.article ?? '',
  };
}

/** The body of POST `mesures` (with the member) or PATCH `mesures/{id}` (without). */
export function corpsMesure(f: FormulaireMesure, nouvelle: boolean): Record<string, unknown> {
  const corps: Record<string, unknown> = {};
  if (nouvelle) corps.membre = f.membre?.id ?? null;
  corps.type = f.type;
  corps.libelle = f.libelle.trim();
  corps.date = f.date !== '' ? f.date : null;
  corps.motif = f.motif.trim();
  corps.statut = f.statut;
  corps.grief = f.statut === 'contestee' && f.grief !== '' ? f.grief : null;
  const mois = f.mois.trim() === '' ? NaN : Number(f.mois);
  if (Number.isFinite(mois)) corps.caducite_mois = mois;
  if (f.caducDate !== '') corps.caducite_date = f.caducDate;
  if (f.article.trim() !== '') corps.caducite_article = f.article.trim();
  return corps;
}

/** Members of the search answers merged by id, first seen kept, in arrival order. */
export function fusionnerMembres(deja: MembreMesure[], donnees: unknown): MembreMesure[] {
  const liste = objet(donnees)?.membres;
  if (!Array.isArray(liste)) return deja;
  const vus = new Set(deja.map((m) => m.id));
  const ajout: MembreMesure[] = [];
  for (const v of liste) {
    const m = membreDe(v);
    if (m && !vus.has(m.id)) {
      vus.add(m.id);
      ajout.push(m);
    }
  }
  return ajout.length ? [...deja, ...ajout] : deja;
}

export interface GriefMembre {
  id: string;
  libelle: string;
}

/** The member's grievances for the choice "Grief": the number (else "Brouillon"), a middle dot, the subject. */
export function griefsDuMembre(donnees: unknown, membre: string): GriefMembre[] {
  const liste = objet(donnees)?.griefs;
  if (!Array.isArray(liste)) return [];
  return liste.flatMap((v: unknown) => {
    const g = objet(v);
    if (!g || g.id == null || texte(objet(g.membre)?.id) !== membre) return [];
    return [{ id: texte(g.id), libelle: `${texte(g.numero) || 'Brouillon'} · ${texte(g.objet)}` }];
  });
}
