// The meetings' pure rules: labels, paths, the end of a meeting in Montreal,
// the merge of the two list reads, the tabs, the new meeting's defaults and
// body, the guest check, the meeting's page address and the placeholder room.

import type { Salle } from '../../noyau/api';
import { CONFIGURATION } from '../../noyau/cibles';
import { SANS_DECALAGE, ajouterJours, dateDuJour, instantMontreal } from '../../noyau/dates';
import type { Objet } from '../../noyau/lecteurs';

export const TYPES_SEANCE: [string, string][] = [
  ['assemblee_generale', 'Assemblée générale'],
  ['assemblee_speciale', 'Assemblée générale spéciale'],
  ['executif', 'Comité exécutif'],
  ['comite', 'Comité'],
  ['rencontre_patronale', 'Rencontre patronale'],
  ['negociation', 'Séance de négociation'],
  ['formation', 'Formation'],
  ['autre', 'Autre'],
];

export const STATUTS_SEANCE: [string, string][] = [
  ['planifie', 'Planifiée'],
  ['confirme', 'Confirmée'],
  ['reporte', 'Reportée'],
  ['annule', 'Annulée'],
];

export const REPONSES: [string, string][] = [
  ['attendue', 'Sans réponse'],
  ['oui', 'Présent·e'],
  ['non', 'Absent·e'],
  ['peut_etre', 'Peut-être'],
];

export const TEXTE_CONFLIT =
  'Cette séance a été modifiée ailleurs entre-temps. La fiche est rechargée : vérifiez-la, puis refaites le geste au besoin.';

const dans = (table: [string, string][], cle: unknown) => table.find(([k]) => k === cle)?.[1];

/** The fields of a meeting the rules below read: a list row, or a row merged with its file. */
interface Horaire {
  id?: unknown;
  debut?: unknown;
  fin?: unknown;
}

export const libelleType = (s: { type?: unknown; type_libelle?: unknown }) =>
  (typeof s.type_libelle === 'string' && s.type_libelle) || dans(TYPES_SEANCE, s.type) || String(s.type ?? '');
export const libelleStatut = (statut: unknown) => dans(STATUTS_SEANCE, statut) ?? String(statut ?? '');
export const libelleReponse = (reponse: unknown) => dans(REPONSES, reponse) ?? String(reponse ?? '');

// --- paths ------------------------------------------------------------------------

const enc = encodeURIComponent;
export const cheminSeance = (id: string) => `seances/${enc(id)}`;
export const cheminPresences = (id: string) => `${cheminSeance(id)}/presences`;
export const cheminSuivis = (id: string) => `${cheminSeance(id)}/suivis`;
export const cheminPv = (id: string) => `${cheminSeance(id)}/pv`;
export const cheminAdoptionPv = (id: string) => `${cheminPv(id)}/adopter`;
export const cheminDepotPv = (id: string) => `${cheminPv(id)}/deposer`;
export const cheminChangements = (id: string, revision: unknown) =>
  `${cheminPv(id)}/changements?${new URLSearchParams({ depuis: String(revision ?? -1) })}`;

function avecPortee(p: URLSearchParams, portee: string): string {
  if (portee !== 'tous') p.set('accreditation', portee);
  return `seances?${p}`;
}

/** The two list reads: from yesterday, and 730 days back to today. */
export function cheminsListes(portee: string, aujourdhui = dateDuJour()) {
  const hier = ajouterJours(aujourdhui, -1);
  const debutArchives = ajouterJours(aujourdhui, -730);
  return {
    aVenir: { chemin: avecPortee(new URLSearchParams({ du: hier }), portee), du: hier, au: null },
    archives: {
      chemin: avecPortee(new URLSearchParams({ du: debutArchives, au: aujourdhui }), portee),
      du: debutArchives,
      au: aujourdhui,
    },
  };
}

// --- time in Montreal -------------------------------------------------------------

/**
 * The instant of a date or date-time text; a text without offset is a
 * Montreal wall time, and a date alone (with `finDeJour`) lasts until the end
 * of that day. NaN when unreadable.
 */
export function instantDe(texte: unknown, finDeJour = false): number {
  if (typeof texte !== 'string') return NaN;
  const m = SANS_DECALAGE.exec(texte.trim());
  if (!m) return Date.parse(texte);
  const [a, mo, j] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (m[4] === undefined) return finDeJour ? instantMontreal(a, mo, j + 1) - 1 : instantMontreal(a, mo, j);
  return instantMontreal(a, mo, j, Number(m[4]), Number(m[5]), Number(m[6] ?? 0));
}

/** When a meeting ends: its `fin`, else its `debut`; 0 without either. */
export function finDe(s: Horaire): number {
  const texte = s.fin || s.debut;
  if (!texte) return 0;
  const t = instantDe(texte, true);
  return Number.isNaN(t) ? 0 : t;
}

export const estAVenir = (s: Horaire, maintenant = Date.now()) => finDe(s) >= maintenant;
export const estTerminee = (s: Horaire, maintenant = Date.now()) => !estAVenir(s, maintenant);

// --- the list ---------------------------------------------------------------------

/** Joins the two reads, upcoming first; a meeting in both keeps the archive's record. */
export function fusionner<T extends Horaire>(aVenir: T[] | null, archives: T[] | null): T[] {
  const parId = new Map<string, T>();
  for (const s of aVenir ?? []) if (s && s.id != null) parId.set(String(s.id), s);
  for (const s of archives ?? []) if (s && s.id != null) parId.set(String(s.id), s);
  return [...parId.values()];
}

const parDebut = (a: Horaire, b: Horaire) => {
  const x = String(a.debut ?? '');
  const y = String(b.debut ?? '');
  return x < y ? -1 : x > y ? 1 : 0;
};

export function onglets<T extends Horaire>(liste: T[], maintenant = Date.now()) {
  const aVenir: T[] = [];
  const archives: T[] = [];
  for (const s of liste) (estAVenir(s, maintenant) ? aVenir : archives).push(s);
  aVenir.sort(parDebut);
  archives.sort((a, b) => parDebut(b, a));
  return { aVenir, archives };
}

/** The meetings after this one (same union when known), by start, for the adoption choice. */
export function seancesSuivantes<T extends Horaire & { accreditation?: unknown }>(
  liste: T[],
  ouverte: Horaire & { accreditation?: unknown },
): T[] {
  const debut = String(ouverte.debut ?? '');
  const union = ouverte.accreditation ? String(ouverte.accreditation) : '';
  return liste
    .filter((s) => String(s.id) !== String(ouverte.id) && String(s.debut ?? '') > debut)
    .filter((s) => union === '' || String(s.accreditation ?? '') === union)
    .sort(parDebut);
}

// --- the new meeting -------------------------------------------------------------

/** The calendar day after today in Montreal (not now plus 24 hours). */
export const demain = (maintenant: Date = new Date()) => ajouterJours(dateDuJour(maintenant), 1);

/** A guest address: something, an at sign, something, a point, something; no blanks. */
export const courrielValide = (courriel: string) => /^\S+@\S+\.\S+$/.test(courriel.trim());

export interface Invites {
  personnes: string[];
  membres: { id: string; nom: string }[];
  externes: { nom: string; courriel: string }[];
  employeur: string[];
}

export const invitesVides = (): Invites => ({ personnes: [], membres: [], externes: [], employeur: [] });
export const nombreInvites = (i: Invites) =>
  i.personnes.length + i.membres.length + i.externes.length + i.employeur.length;

export interface ChampsSeance {
  accreditation: string;
  titre: string;
  type: string;
  date: string;
  debut: string;
  fin: string;
  lieu: string;
  visibilite: string;
  video: string;
  lien: string;
  invites: Invites;
}

/** The body of a new meeting, keys in order, the empty ones left out (`client_uid` added by the form). */
export function corpsNouvelleSeance(c: ChampsSeance): Objet {
  const corps: Objet = { accreditation: c.accreditation, titre: c.titre.trim(), type: c.type, debut: `${c.date}T${c.debut}` };
  if (c.fin) corps.fin = `${c.date}T${c.fin}`;
  if (c.lieu.trim()) corps.lieu = c.lieu.trim();
  corps.visibilite = c.visibilite;
  if (c.video === 'lien' && c.lien.trim()) corps.visio = c.lien.trim();
  if (nombreInvites(c.invites) > 0)
    corps.invites = {
      personnes: [...c.invites.personnes],
      membres: c.invites.membres.map((m) => m.id),
      externes: c.invites.externes.map((e) => ({ ...e })),
      employeur: [...c.invites.employeur],
    };
  return corps;
}

/** The kind kept when the union's own kinds are known: the same, else the "executif"-based one, else the first. */
export function typeRetenu(type: string, liste: { id: string; base?: string }[] | null): string {
  if (!liste || liste.length === 0) return type;
  if (liste.some((t) => t.id === type)) return type;
  return (liste.find((t) => t.base === 'executif') ?? liste[0]).id;
}

// --- links and the room ----------------------------------------------------------

/** A web address to open: a path starting with "/" is taken on the union's site; only http(s). */
export function adresseSeance(url: unknown, site = CONFIGURATION.serveur): string | null {
  if (typeof url !== 'string' || url.trim() === '') return null;
  const texte = url.trim();
  try {
    if (texte.startsWith('/')) {
      const base = new URL(site);
      const u = new URL(`${base.origin}${texte}`);
      return u.origin === base.origin ? u.href : null;
    }
    const u = new URL(texte);
    return u.protocol === 'https:' || u.protocol === 'http:' ? u.href : null;
  } catch {
    return null;
  }
}

/** The room as the chat service would give it, built off line from its token. */
export function salleProvisoire(token: string, nom = ''): Salle {
  return {
    token,
    type: 2,
    name: nom,
    displayName: nom,
    description: '',
    objectType: '',
    objectId: '',
    unreadMessages: 0,
    unreadMention: false,
    unreadMentionDirect: false,
    lastActivity: 0,
    lastReadMessage: 0,
    lastCommonReadMessage: 0,
    lastMessage: null,
    notificationLevel: 1,
    isFavorite: false,
    isArchived: false,
    readOnly: 0,
    canLeaveConversation: false,
    participantType: 3,
    hasCall: false,
  } as unknown as Salle;
}

export const estChatArchive = (n: Objet) => typeof n?.titre === 'string' && n.titre.startsWith('Salle de visioconférence');
