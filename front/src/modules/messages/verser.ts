// Filing a chat message into a union record: the file as a piece, the text as
// a note, with the generic-piece road for a server without the direct paths.

import { ApiTalk, cheminMembres as membresDe, donneesApp, type Message, type ParametreRiche } from '../../noyau/api';
import { CleEnvoi } from '../../noyau/cleEnvoi';
import { champ, estObjet, objets, texte } from '../../noyau/lecteurs';
import { citationMessage, normaliser } from './regles';

export interface GriefOuvert {
  id: string | number;
  numero?: string | null;
  objet?: string | null;
  membre?: { nom?: string | null } | null;
}

/** The open grievances of an answer (`{griefs: […]}`); an item that is no record or has no id is left out, an odd text field reads empty. */
export function lireGriefsOuverts(donnees: unknown): GriefOuvert[] {
  return objets(champ(donnees, 'griefs')).flatMap((g) => {
    const id = g.id;
    if (typeof id !== 'string' && typeof id !== 'number') return [];
    const m = g.membre;
    return [{ id, numero: texte(g.numero), objet: texte(g.objet), membre: estObjet(m) ? { nom: texte(m.nom) } : null }];
  });
}

export interface MembreTrouve {
  id: string | number;
  nom?: string | null;
}

export interface CibleVersement {
  type: 'grief' | 'membre';
  id: string | number;
  libelle: string;
}

/** The attached file, when the message's `file` parameter is a file. */
export function fichierAVerser(message: Partial<Message>): ParametreRiche | null {
  const f = message.messageParameters && !Array.isArray(message.messageParameters) ? message.messageParameters.file : null;
  return estObjet(f) && f.type === 'file' ? f : null;
}

export const libelleGrief = (g: GriefOuvert): string => (g.numero || g.objet || '').toString();
export const libelleMembre = (m: MembreTrouve): string => (m.nom ?? '').toString();

const textesGriefs = new WeakMap<GriefOuvert, string>();

/** Open grievances matching the search, accents and case ignored, at most 50. */
export function filtrerGriefs(griefs: GriefOuvert[], recherche: string): GriefOuvert[] {
  const q = normaliser(recherche.trim());
  const trouves: GriefOuvert[] = [];
  for (const g of griefs) {
    let texte = textesGriefs.get(g);
    if (texte === undefined) {
      texte = normaliser([g.numero ?? '', g.objet ?? '', g.membre?.nom ?? ''].join(' '));
      textesGriefs.set(g, texte);
    }
    if (texte.includes(q)) trouves.push(g);
    if (trouves.length === 50) break;
  }
  return trouves;
}

/** Members of every union merged by id; the search fails only when every union failed. */
export function fusionnerMembres(reponses: PromiseSettledResult<unknown>[]): MembreTrouve[] {
  const reussies = reponses.filter((r): r is PromiseFulfilledResult<unknown> => r.status === 'fulfilled');
  if (reussies.length === 0 && reponses.length > 0) throw (reponses[0] as PromiseRejectedResult).reason;
  const parId = new Map<string, MembreTrouve>();
  for (const r of reussies) {
    const donnees = estObjet(r.value) && estObjet(r.value.donnees) ? r.value.donnees : r.value;
    const membres = estObjet(donnees) && Array.isArray(donnees.membres) ? donnees.membres : [];
    for (const m of membres)
      if (estObjet(m) && (typeof m.id === 'string' || typeof m.id === 'number') && !parId.has(String(m.id)))
        parId.set(String(m.id), m as unknown as MembreTrouve);
  }
  return [...parId.values()];
}

/** The path of one union's member search. */
export function cheminMembres(accreditation: string, recherche: string): string {
  return membresDe(accreditation, recherche.trim());
}

/** The server's not-found refusal, the only answer that takes the generic road. */
export function estSansRoute(erreur: unknown): boolean {
  if (!estObjet(erreur) || erreur.genre !== 'serveur' || typeof erreur.message !== 'string') return false;
  // " (404)" without a code, " (CODE, 404)" with one.
  if (!/(?: \(|, )404\)$/.test(erreur.message)) return false;
  return erreur.code === null || erreur.code === undefined || erreur.code === '' || erreur.code === 'NOT_FOUND';
}

/**
 * What a dialog keeps across its attempts: one send key per path (so the
 * direct and the generic road never renew each other's key) and the upload of
 * the generic road, reused so that a retry posts the same piece body.
 */
export class EtatVersement {
  readonly #cles = new Map<string, CleEnvoi>();
  televersement: { source: string; record: unknown } | null = null;

  cle(chemin: string, corps: unknown): string {
    let cle = this.#cles.get(chemin);
    if (!cle) this.#cles.set(chemin, (cle = new CleEnvoi()));
    return cle.pour(corps);
  }
}

/** Deposits the message into the target; `progres` shows each step's text. */
export async function verser(
  message: Partial<Message>,
  cible: CibleVersement,
  confidentiel: boolean,
  etat: EtatVersement,
  progres: (texte: string) => void,
): Promise<void> {
  const cle = (chemin: string, corps: unknown) => etat.cle(chemin, corps);
  const cibleCorps = { type: cible.type, id: cible.id };
  const origine = { type: 'talk', jeton: message.token, message_id: message.id };
  const fichier = fichierAVerser(message);
  if (fichier) {
    const nom = String(fichier.name ?? '');
    progres('Dépôt au dossier…');
    const corps = { cible: cibleCorps, fichier: { chemin: fichier.path, nom }, titre: nom, confidentiel, source: origine };
    try {
      await donneesApp.ecrire('messagerie/verser-fichier', corps, 'POST', null, cle('messagerie/verser-fichier', corps));
      return;
    } catch (e) {
      if (!estSansRoute(e)) throw e;
    }
    const source = String(fichier.path ?? '');
    if (etat.televersement?.source !== source) {
      progres(`Téléchargement de « ${nom} »…`);
      const local = await ApiTalk.fichier(source, String(fichier.id ?? ''));
      progres('Dépôt au dossier…');
      etat.televersement = { source, record: await donneesApp.televerser(local) };
    }
    progres('Dépôt au dossier…');
    const piece = { cible: cibleCorps, televersement: etat.televersement.record, titre: nom, confidentiel };
    await donneesApp.ecrire('pieces', piece, 'POST', null, cle('pieces', piece));
    return;
  }
  const titre = `Message de ${message.actorDisplayName ?? ''}`;
  const texte = citationMessage(message);
  progres('Dépôt de la note…');
  const note = { cible: cibleCorps, titre, corps: texte, confidentielle: confidentiel, source: origine };
  try {
    await donneesApp.ecrire('notes', note, 'POST', null, cle('notes', note));
    return;
  } catch (e) {
    if (!estSansRoute(e)) throw e;
  }
  const piece = { cible: cibleCorps, note: texte, titre, confidentiel };
  await donneesApp.ecrire('pieces', piece, 'POST', null, cle('pieces', piece));
}
