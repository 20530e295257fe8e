// The bridge to the program: commands (name + JSON arguments, one answer or
// one rejection with the error value unchanged), events by name, and the
// address of a local file that the program allows.
//
// Two transports carry it: inside the window, the web view's message handler
// (and a POST on the page's own origin for raw bodies); in a browser against
// `foliens --servir PORT`, HTTP POST /ipc/NAME and server-sent events.

import { deballer, type Enveloppe } from './enveloppe';

export interface Evenement<T> {
  event: string;
  id: number;
  payload: T;
}

type Rappel = (evenement: Evenement<unknown>) => void;

interface GestionnaireMessages {
  postMessage(message: string): Promise<string>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, GestionnaireMessages> };
    __foliensPont?: { recevoir(nom: string, charge: string): void };
  }
}

const SCHEMA_PAGE = 'foliens:';
const ORIGINE_FICHIERS = 'foliens-fichier://localhost';

export function dansFenetre(): boolean {
  return typeof location !== 'undefined' && location.protocol === SCHEMA_PAGE;
}

function gestionnaire(): GestionnaireMessages {
  const g = typeof window !== 'undefined' ? window.webkit?.messageHandlers?.foliens : undefined;
  if (!g) throw 'pont de la fenêtre indisponible';
  return g;
}

// --- commands -------------------------------------------------------------

/** Calls a command; rejects with the command's error value unchanged. */
export async function invoquer<T = unknown>(nom: string, args: Record<string, unknown> = {}): Promise<T> {
  if (dansFenetre()) {
    const texte = await gestionnaire().postMessage(JSON.stringify({ nom, arguments: args }));
    return deballer<T>(JSON.parse(texte) as Enveloppe);
  }
  const reponse = await fetch(adresseCommande(nom), {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(args),
  });
  return lireReponse<T>(reponse);
}

/** Calls a raw-body command (fichier_depose): the bytes as the body, with headers. */
export async function invoquerCorps<T = unknown>(
  nom: string,
  corps: Blob | ArrayBuffer | Uint8Array,
  entetes: Record<string, string> = {},
): Promise<T> {
  const reponse = await fetch(adresseCommande(nom), {
    method: 'POST',
    headers: { 'content-type': 'application/octet-stream', ...entetes },
    body: corps as BodyInit,
  });
  return lireReponse<T>(reponse);
}

export function adresseCommande(nom: string): string {
  return `/ipc/${encodeURIComponent(nom)}`;
}

async function lireReponse<T>(reponse: Response): Promise<T> {
  const texte = await reponse.text();
  if (reponse.status === 200) return JSON.parse(texte) as T;
  if (reponse.status === 422) throw JSON.parse(texte);
  throw `réponse inattendue du programme (${reponse.status})`;
}

// --- events ---------------------------------------------------------------

const rappels = new Map<string, Map<number, Rappel>>();
let prochainRappel = 1;

function distribuer(nom: string, charge: unknown): void {
  const liste = rappels.get(nom);
  if (!liste) return;
  for (const [id, rappel] of [...liste]) {
    try {
      rappel({ event: nom, id, payload: charge });
    } catch (e) {
      console.error(e);
    }
  }
}

if (typeof window !== 'undefined') {
  window.__foliensPont = {
    recevoir(nom: string, charge: string) {
      let valeur: unknown = null;
      try {
        valeur = JSON.parse(charge);
      } catch {
        return;
      }
      distribuer(nom, valeur);
    },
  };
}

let source: EventSource | null = null;
let sourceOuverte: Promise<void> | null = null;
const nomsSource = new Set<string>();

function flux(): Promise<void> {
  if (!sourceOuverte) {
    source = new EventSource('/evenements');
    sourceOuverte = new Promise<void>((resoudre) => {
      source!.addEventListener('open', () => resoudre(), { once: true });
    });
  }
  return sourceOuverte;
}

/** Listens to a named event of the program; answers the unsubscribe function. */
export async function ecouter<T = unknown>(nom: string, rappel: (e: Evenement<T>) => void): Promise<() => void> {
  const id = prochainRappel++;
  if (!rappels.has(nom)) rappels.set(nom, new Map());
  rappels.get(nom)!.set(id, rappel as Rappel);
  let idProgramme: number | null = null;
  if (dansFenetre()) {
    idProgramme = await invoquer<number>('plugin:event|listen', { event: nom, target: { kind: 'Any' }, handler: id });
  } else {
    await flux();
    if (!nomsSource.has(nom)) {
      nomsSource.add(nom);
      source!.addEventListener(nom, (m) => {
        let valeur: unknown = null;
        try {
          valeur = JSON.parse((m as MessageEvent<string>).data);
        } catch {
          return;
        }
        distribuer(nom, valeur);
      });
    }
  }
  return () => {
    rappels.get(nom)?.delete(id);
    if (idProgramme !== null) invoquer('plugin:event|unlisten', { event: nom, eventId: idProgramme }).catch(() => {});
  };
}

// --- local files ----------------------------------------------------------

/** The address under which the page may load a local file of an allowed folder. */
export function adresseFichier(chemin: string, fenetre: boolean = dansFenetre()): string {
  const encode = chemin.split('/').map(encodeURIComponent).join('/');
  const absolu = encode.startsWith('/') ? encode : `/${encode}`;
  return fenetre ? `${ORIGINE_FICHIERS}${absolu}` : `/fichier${absolu}`;
}

// --- window frame ---------------------------------------------------------

export type Bord =
  | 'North' | 'South' | 'East' | 'West'
  | 'NorthEast' | 'NorthWest' | 'SouthEast' | 'SouthWest';

export const fenetre = {
  minimiser: () => invoquer('plugin:window|minimize', { label: 'main' }),
  basculerAgrandissement: () => invoquer('plugin:window|toggle_maximize', { label: 'main' }),
  fermer: () => invoquer('plugin:window|close', { label: 'main' }),
  estAgrandie: () => invoquer<boolean>('plugin:window|is_maximized', { label: 'main' }),
  redimensionner: (bord: Bord) => invoquer('plugin:window|start_resize_dragging', { label: 'main', value: bord }),
  demanderAttention: (oui: boolean) =>
    invoquer('plugin:window|request_user_attention', { label: 'main', value: oui ? 1 : null }),
  /** The window's size changes: {largeur, hauteur}. */
  surRedimension: (rappel: (taille: { largeur: number; hauteur: number }) => void) =>
    ecouter<{ largeur: number; hauteur: number }>('fenetre-redimensionnee', (e) => rappel(e.payload)),
};

/**
 * Makes the elements carrying `data-region-glisser` move the window when
 * pressed with the main button, and toggle maximising on a double click.
 * Answers the function that removes the handler.
 */
export function installerRegionGlisser(racine: Document = document): () => void {
  const surAppui = (e: MouseEvent) => {
    if (e.button !== 0) return;
    const cible = e.target as Element | null;
    if (!cible?.closest?.('[data-region-glisser]')) return;
    if (cible.closest('button, a, input, select, textarea, [data-pas-glisser]')) return;
    e.preventDefault();
    const commande = e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    invoquer(commande, { label: 'main' }).catch(() => {});
  };
  racine.addEventListener('mousedown', surAppui);
  return () => racine.removeEventListener('mousedown', surAppui);
}
