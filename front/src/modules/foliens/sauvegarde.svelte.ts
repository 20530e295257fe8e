// The open page of the notebook screen: its text in memory, the display
// mode, the automatic save 1200 ms after the last change with one save in
// flight at a time, the save states, the guard before leaving, the reload
// and the refresh from disk.

import { commandes } from '../../noyau/api';
import { champ } from '../../noyau/lecteurs';
import { CLE_MODE_PAGE, ecrireTexte, lireModePage } from '../../noyau/stockage';

export type EtatSauvegarde = 'enregistre' | 'modifie' | 'enregistrement' | 'conflit' | 'erreur';
export type ModePage = 'page' | 'source';

export interface Note {
  chemin: string;
  id: string;
  titre: string;
  corps: string;
  version: string;
}

export const DELAI_SAUVEGARDE_MS = 1200;

export const LIBELLES_ETAT: Record<EtatSauvegarde, string> = {
  enregistre: 'Enregistré',
  modifie: 'Modifié',
  enregistrement: 'Enregistrement…',
  conflit: 'Modifié ailleurs',
  erreur: 'Non enregistré',
};

export const TEXTE_CONFLIT =
  "Cette note a été modifiée ailleurs (sur le web ou un autre poste) depuis que vous l'avez ouverte. Votre texte est encore dans l'éditeur : copiez-le, puis rechargez la note.";
export const TEXTE_NON_ENREGISTREE =
  "Cette note n'est pas enregistrée. Copiez votre texte ou rechargez-la avant de changer de note.";

/**
 * Thrown by an editor's text reader when the page cannot be saved as the
 * editor shows it: `message` is the banner's text, `texte` the nearest text
 * (what the source mode then shows).
 */
export class PageNonEnregistrable extends Error {
  constructor(
    message: string,
    readonly texte: string,
  ) {
    super(message);
  }
}

/** What the page pane needs of the screen and the application store. */
export interface HotePage {
  /** The request counter shared with the screen: one more per navigation. */
  compteur: { valeur: number };
  message(texte: string | null): void;
  erreur(e: unknown): void;
  planifierSynchro(): void;
  /** Re-reads the open notebook's tree. */
  relireArbre(): Promise<void>;
  /** A navigation's request: answers it, and tells a refresh it overtakes when it is answered. */
  suivre<T>(requete: Promise<T>): Promise<T>;
}

function estNote(v: unknown): v is Note {
  const n = v as Note;
  return typeof n === 'object' && n !== null && typeof n.chemin === 'string' && typeof n.corps === 'string' && typeof n.version === 'string';
}

export class PanneauPage {
  note = $state<Note | null>(null);
  etat = $state<EtatSauvegarde>('enregistre');
  generation = $state(0);
  mode = $state<ModePage>(lireModePage());
  confirmationSuppression = $state(false);

  // The text being edited: the editors report a reader of it, read the first
  // time the text is needed (a save, a new editor), so that a key on a long
  // page does not write the whole page.
  #texte = '';
  #lire: (() => string) | null = null;
  // Why the text being edited cannot be saved, if it cannot.
  #refus: string | null = null;
  #revision = $state(0);

  #hote: HotePage;
  #minuterie: ReturnType<typeof setTimeout> | null = null;
  // The save in flight, if any: a due save waits for it, then sends the
  // version it answered.
  #enVol: Promise<void> | null = null;

  constructor(hote: HotePage) {
    this.#hote = hote;
  }

  get texte(): string {
    void this.#revision;
    if (this.#lire) {
      try {
        this.#texte = this.#lire();
        this.#refus = null;
      } catch (e) {
        if (!(e instanceof PageNonEnregistrable)) throw e;
        this.#texte = e.texte;
        this.#refus = e.message;
      }
      this.#lire = null;
    }
    return this.#texte;
  }

  set texte(texte: string) {
    this.#texte = texte;
    this.#lire = null;
    this.#refus = null;
    this.#revision++;
  }

  get libelle(): string {
    return LIBELLES_ETAT[this.etat];
  }

  choisirMode(mode: ModePage): void {
    this.mode = mode;
    ecrireTexte(CLE_MODE_PAGE, mode);
  }

  /** Opens a page by its path; a failed read leaves the previous page open. */
  async ouvrir(chemin: string, garder = true): Promise<void> {
    if (this.note?.chemin === chemin) return;
    if (garder && !(await this.avantDeQuitter())) return;
    const n = ++this.#hote.compteur.valeur;
    let reponse: unknown;
    try {
      reponse = await this.#hote.suivre(commandes.lireNote(chemin));
    } catch (e) {
      if (this.#hote.compteur.valeur === n) this.#hote.erreur(e);
      return;
    }
    if (this.#hote.compteur.valeur !== n || !estNote(reponse)) return;
    this.#charger(reponse);
  }

  #charger(note: Note): void {
    this.#arreterMinuterie();
    this.note = note;
    this.texte = note.corps;
    this.generation++;
    this.confirmationSuppression = false;
    this.etat = 'enregistre';
  }

  fermer(): void {
    this.#arreterMinuterie();
    this.note = null;
    this.texte = '';
    this.confirmationSuppression = false;
    this.etat = 'enregistre';
  }

  /** A change reported by either editor: the whole new text, or its reader. */
  modifier(texte: string | (() => string)): void {
    if (typeof texte === 'string') this.texte = texte;
    else {
      this.#lire = texte;
      this.#revision++;
    }
    if (!this.note || this.etat === 'conflit') return;
    this.etat = 'modifie';
    this.#arreterMinuterie();
    this.#minuterie = setTimeout(() => {
      this.#minuterie = null;
      void this.enregistrer();
    }, DELAI_SAUVEGARDE_MS);
  }

  /**
   * Saves now when the text is modified; answers once the save is done.
   * A save in flight is waited for first, so its answer's version is the
   * one sent and the back end never sees a version already replaced.
   */
  async enregistrer(): Promise<void> {
    this.#arreterMinuterie();
    while (this.#enVol) await this.#enVol;
    const note = this.note;
    if (!note || this.etat !== 'modifie') return;
    const corps = this.texte;
    if (this.#refus) {
      // The page stays as it is on disk; the document stays in the editor.
      this.etat = 'erreur';
      this.#hote.message(this.#refus);
      return;
    }
    this.etat = 'enregistrement';
    const envoi = this.#envoyer(note, corps);
    this.#enVol = envoi;
    try {
      await envoi;
    } finally {
      if (this.#enVol === envoi) this.#enVol = null;
    }
  }

  async #envoyer(note: Note, corps: string): Promise<void> {
    let version: string;
    try {
      version = await commandes.enregistrerNote(note.chemin, corps, note.version);
    } catch (e) {
      if (this.note?.chemin !== note.chemin) return;
      this.#arreterMinuterie();
      const message = champ(e, 'message');
      const texte = typeof e === 'string' ? e : typeof message === 'string' ? message : '';
      if (texte.includes('modifié ailleurs')) {
        this.etat = 'conflit';
        this.#hote.message(TEXTE_CONFLIT);
      } else {
        this.etat = 'erreur';
        this.#hote.erreur(e);
      }
      return;
    }
    if (this.note?.chemin !== note.chemin) return;
    this.note = { ...this.note, version, corps };
    if (this.texte === corps) {
      // Typed back to the saved text meanwhile: nothing more to send.
      this.#arreterMinuterie();
      this.etat = 'enregistre';
      this.#hote.planifierSynchro();
    } else if (this.etat === 'enregistrement' || this.etat === 'modifie') {
      // Typed during the save: the newer text goes next, with the new version.
      this.modifier(this.texte);
    }
  }

  /**
   * The guard before leaving the page: a modified text is saved and a save
   * in flight waited for; a page whose text did not reach the disk keeps
   * the user until it is copied or reloaded.
   */
  async avantDeQuitter(): Promise<boolean> {
    while (this.#enVol || (this.etat === 'modifie' && this.note)) {
      if (this.#enVol) await this.#enVol;
      else await this.enregistrer();
    }
    if (this.etat === 'conflit' || this.etat === 'erreur') {
      this.#hote.message(TEXTE_NON_ENREGISTREE);
      return false;
    }
    return true;
  }

  /** Reload: the unsaved text is dropped, the file's text and version come back. */
  async recharger(): Promise<void> {
    const chemin = this.note?.chemin;
    if (!chemin) return;
    this.fermer();
    this.#hote.message(null);
    await this.#hote.relireArbre();
    await this.ouvrir(chemin, false);
  }

  /**
   * After the tree was re-read on focus or after a cloud pass: an unchanged
   * page is replaced by a newer file; a page being edited never is.
   */
  async rafraichir(): Promise<void> {
    const note = this.note;
    if (!note || this.etat !== 'enregistre') return;
    const n = this.#hote.compteur.valeur;
    const courant = () => this.#hote.compteur.valeur === n && this.note?.chemin === note.chemin && this.etat === 'enregistre';
    let reponse: unknown;
    try {
      reponse = await commandes.lireNote(note.chemin);
    } catch {
      if (courant()) this.fermer();
      return;
    }
    if (!courant() || !estNote(reponse)) return;
    if (reponse.version !== this.note!.version) this.#charger(reponse);
  }

  /** Renames the open page; a blank title or the current one does nothing. */
  async renommer(titre: string, titreCourant: string): Promise<string | null> {
    const note = this.note;
    const nouveau = titre.trim();
    if (!note || nouveau === '' || nouveau === titreCourant) return null;
    if (!(await this.avantDeQuitter())) return null;
    try {
      const r = (await commandes.renommerNote(note.chemin, nouveau)) as { chemin?: unknown };
      if (typeof r?.chemin !== 'string') return null;
      this.fermer();
      await this.#hote.relireArbre();
      await this.ouvrir(r.chemin, false);
      this.#hote.planifierSynchro();
      return r.chemin;
    } catch (e) {
      this.#hote.erreur(e);
      return null;
    }
  }

  /** Deletes the open page; answers whether it was deleted. */
  async supprimer(): Promise<boolean> {
    const note = this.note;
    if (!note) return false;
    this.#arreterMinuterie();
    this.confirmationSuppression = false;
    try {
      await commandes.supprimerNote(note.chemin);
    } catch (e) {
      this.#hote.erreur(e);
      return false;
    }
    this.fermer();
    await this.#hote.relireArbre();
    this.#hote.planifierSynchro();
    return true;
  }

  /** Stops the pending timer when the screen is left (the guard already ran). */
  detruire(): void {
    this.#arreterMinuterie();
  }

  #arreterMinuterie(): void {
    if (this.#minuterie) clearTimeout(this.#minuterie);
    this.#minuterie = null;
  }
}
