// How every records screen reads and writes a union record: reads whose late
// answers are dropped, one write at a time carrying the record's revision and
// a send key, the conflict rule (another device changed the record: the dialog
// stays, the record is read again, the family's text is shown), off line the
// pending sends, and the back end's events after which a screen reads again.

import { appli } from './appli.svelte';
import { boiteEnvois, donneesApp, ecouterEvenement, type EnvoiEnAttente } from './api';
import type { CleEnvoi } from './cleEnvoi';
import { aLeGenre, estModifieAilleurs, texteRejet } from './erreurs';
import { champ, estObjet, type Objet } from './lecteurs';
export { revisionDe } from './lecteurs';
import type { Lecture } from './lectures';
import { surSynchroApp } from './synchro';

/**
 * The stale-answer guard: each read takes a ticket; a ticket stays current
 * while no later read began and `encore` (the screen still shows what the
 * read was for) holds.
 */
export class GardeLecture {
  #n = 0;

  commencer(encore: () => boolean = () => true): () => boolean {
    const n = ++this.#n;
    return () => n === this.#n && encore();
  }
}

/**
 * The changes a screen made to a list while its read was out: that read's
 * answers, which the server may have made before them, get them again. Each
 * read starts with none; once it has ended, nothing is kept.
 */
export class ChangementsPendantLecture<T> {
  #changements: ((liste: T[]) => T[])[] | null = null;

  commencer(): void {
    this.#changements = [];
  }

  /** The read's last answer is in (or the list is dropped). */
  finir(): void {
    this.#changements = null;
  }

  /** Notes `changement` while a read is out and gives it applied to `liste`. */
  noter(liste: T[], changement: (liste: T[]) => T[]): T[] {
    this.#changements?.push(changement);
    return changement(liste);
  }

  appliquer(liste: T[]): T[] {
    return this.#changements?.reduce((l, c) => c(l), liste) ?? liste;
  }
}

/** One write. */
export interface Ecriture {
  chemin: string;
  corps: unknown;
  methode?: string;
  /** The record's revision the change was made on: the server refuses it once the record moved on. */
  revision?: string | null;
  /** The form's send key, held for one content until it succeeds or waits in the pending sends. */
  cle?: CleEnvoi;
  /** What the send key is taken for when it is not the body (an upload's file before its id exists). */
  contenuCle?: unknown;
  /** Off line, the write waits in the pending sends under `libelle`, and `texte` (if any) is shown. */
  attente?: { libelle: string; texte?: string };
  /** The conflict rule: `courant` gets the record the server answered with, then `relire` runs. */
  conflit?: { relire: () => Promise<void>; courant?: (c: Objet) => void };
  /** False: a failure's text is answered, not shown. */
  montrer?: boolean;
  /** A family whose every failure reads by one rule gives it here (in place of the off-line gesture text). */
  texteEchec?: (erreur: unknown) => string;
}

/** How a write ended; every text has been shown already (unless `montrer` was false). */
export type Issue<T = unknown> =
  | { sorte: 'fait'; reponse: T }
  | { sorte: 'attente' }
  | { sorte: 'conflit' }
  | { sorte: 'echec'; erreur: unknown; texte: string };

export interface OptionsProtocole {
  /** The family's text after a conflict (a family that writes with `conflit`). */
  texteConflit?: string;
  /** Where texts go (the app's message line unless told). */
  montrer?: (texte: string) => void;
}

export class Protocole {
  /** A write (or a step that holds the lock) is running. */
  occupe = $state(false);
  readonly #options: OptionsProtocole;

  constructor(options: OptionsProtocole) {
    this.#options = options;
  }

  /** Off line: the account is, or the chat service says so. */
  get horsLigne(): boolean {
    return appli.compte?.hors_ligne === true || appli.etatRulva === 'hors-ligne';
  }

  montrer(texte: string): void {
    if (this.#options.montrer) this.#options.montrer(texte);
    else appli.message = texte;
  }

  /** Runs `etapes` alone: null without running when another runs. */
  async seul<T>(etapes: () => Promise<T>): Promise<T | null> {
    if (this.occupe) return null;
    this.occupe = true;
    try {
      return await etapes();
    } finally {
      this.occupe = false;
    }
  }

  /**
   * Reads `chemin` (with `vite`, the cached copy first, then the fresh answer); `prendre` gets the
   * data only while `courante` holds; a failure's text is shown only then too.
   */
  async lire(chemin: string, courante: () => boolean, prendre: (donnees: unknown) => void, vite = false): Promise<void> {
    const garder = (l: Lecture) => {
      if (courante()) prendre(l.donnees);
    };
    try {
      if (vite) await donneesApp.lireVite(chemin, garder);
      else garder(await donneesApp.lire(chemin));
    } catch (e) {
      if (courante()) this.montrer(texteRejet(e, 'donnees'));
    }
  }

  /** One write with its revision and send key, the conflict rule and the pending sends. */
  async ecrire<T = unknown>(e: Ecriture): Promise<Issue<T>> {
    const cle = e.cle ? e.cle.pour(e.contenuCle === undefined ? e.corps : e.contenuCle) : null;
    const echec = (erreur: unknown, texte: string): Issue<T> => {
      if (e.montrer !== false) this.montrer(texte);
      return { sorte: 'echec', erreur, texte };
    };
    try {
      const reponse = await donneesApp.ecrire<T>(e.chemin, e.corps, e.methode ?? 'POST', e.revision ?? null, cle);
      e.cle?.neuf();
      return { sorte: 'fait', reponse };
    } catch (erreur) {
      if (e.conflit && estModifieAilleurs(erreur)) {
        const courant = champ(erreur, 'courant');
        if (estObjet(courant)) e.conflit.courant?.(courant);
        if (this.#options.texteConflit) this.montrer(this.#options.texteConflit);
        // The change is offered again once the record is read again, with its new revision.
        await e.conflit.relire();
        return { sorte: 'conflit' };
      }
      if (e.texteEchec) return echec(erreur, e.texteEchec(erreur));
      if (!e.attente) return echec(erreur, texteRejet(erreur, 'geste'));
      if (!aLeGenre(erreur, 'hors_ligne')) return echec(erreur, texteRejet(erreur, 'donnees'));
      try {
        await boiteEnvois.garder(e.chemin, e.corps, e.attente.libelle, cle);
      } catch (e2) {
        return echec(e2, texteRejet(e2, 'donnees'));
      }
      e.cle?.neuf();
      if (e.attente.texte && e.montrer !== false) this.montrer(e.attente.texte);
      return { sorte: 'attente' };
    }
  }

  /** The pending sends of one path (none when the list cannot be read). */
  async enAttente(chemin: string): Promise<EnvoiEnAttente[]> {
    try {
      const l = await boiteEnvois.liste();
      return (Array.isArray(l) ? l : []).filter((e) => e?.chemin === chemin);
    } catch {
      return [];
    }
  }

  /** Drops one pending send; a failure's text is shown. */
  async abandonner(id: string): Promise<void> {
    try {
      await boiteEnvois.abandonner(id);
    } catch (e) {
      this.montrer(texteRejet(e, 'donnees'));
    }
  }
}

/**
 * The reads again a screen owes the back end's events: `apresSynchro` when a background pass
 * changed one of `genres` (it gets the kinds changed), `apresEnvois` when the pending sends
 * moved (it gets the event's list, unread). Answers the unsubscribe.
 */
export function ecouterRelectures(
  genres: string[],
  apresSynchro: (changes: string[]) => void,
  apresEnvois: (envois: unknown) => void,
): () => void {
  const arretSynchro = surSynchroApp(genres, apresSynchro);
  const arretEnvois = ecouterEvenement('envois', (e) => apresEnvois(e.payload));
  return () => {
    arretSynchro();
    void arretEnvois.then((f) => f()).catch(() => {});
  };
}
