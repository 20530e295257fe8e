// The grievances' state, one instance for the board, the file and its
// dialogs: the list and its pending sends, the open file with its record, the
// open dialog's values, and every read and write through the records' protocol.
// The server decides every change: an action posts with the record's
// revision, then the file is read again.

import { appli } from '../../noyau/appli.svelte';
import { cheminFichierPiece, coquille, donneesApp, type EnvoiEnAttente } from '../../noyau/api';
import { CleEnvoi } from '../../noyau/cleEnvoi';
import { dateDuJour } from '../../noyau/dates';
import { droits } from '../../noyau/droits.svelte';
import { TEXTE_GESTE_HORS_LIGNE } from '../../noyau/erreurs';
import { estObjet, type Objet } from '../../noyau/lecteurs';
import { avecSynchro } from '../../noyau/lectures';
import { GardeLecture, Protocole, ecouterRelectures, revisionDe } from '../../noyau/protocole.svelte';
import { ecrireBrouillon } from '../../noyau/stockage';
import { griefsSynchro } from '../../noyau/synchro';
import { lireFiche, type PieceFiche } from './fiche';
import { extensionDe } from '../../noyau/nomsFichiers';
import {
  TEXTE_CONFLIT,
  cheminDepot,
  cheminFormulairePdf,
  cheminFormulaireSigne,
  cheminGeste,
  cheminGrief,
  cheminListeGriefs,
  corpsDepot,
  corpsGeste,
  estFerme,
  itemDepuisDetail,
  lireListeGriefs,
  modificationRelue,
  rafraichirItem,
  valeursModification,
  valeursVides,
  type Grief,
  type Valeurs,
} from './griefs';

export type NomDialogue =
  | 'completer'
  | 'prolonger'
  | 'regler'
  | 'retirer'
  | 'passer'
  | 'rouvrir'
  | 'modifier'
  | 'deposer'
  | 'note'
  | 'document';

export interface Note {
  titre: string;
  corps: string;
  confidentielle: boolean;
}

export interface DocumentJoint {
  fichier: string | null;
  titre: string;
  type: string;
  confidentiel: boolean;
}

const TAILLE_SIGNEE = 26_214_400;
const TYPES_SIGNEE = ['application/pdf', 'image/jpeg', 'image/png'];
const manquant = (t: string) => t.trim() === '';

/** The record of an answer by id (the grievance itself, or under "grief"); null without an id. */
function detailDe(donnees: unknown): Objet | null {
  if (!estObjet(donnees)) return null;
  const r = estObjet(donnees.grief) && donnees.id == null ? donnees.grief : donnees;
  return r.id == null ? null : r;
}

export class MagasinGriefs {
  readonly protocole = new Protocole({ texteConflit: TEXTE_CONFLIT });

  // --- the board ---
  liste = $state.raw<Grief[]>([]);
  chargement = $state(false);
  /** When the list shown was read, when it is an offline copy. */
  luHorsLigne = $state<number | null>(null);
  synchro = $state(false);
  enAttente = $state.raw<EnvoiEnAttente[]>([]);
  nouveau = $state(false);
  // The latest list read alone is kept: an earlier one may answer from before a gesture.
  readonly #lecturesListe = new GardeLecture();

  // --- the open file ---
  choisi = $state.raw<{ id: string; repli: string; deposer: boolean } | null>(null);
  /** A file opened by id whose grievance is not in the loaded list. */
  apart = $state.raw<Grief | null>(null);
  dialogue = $state<NomDialogue | null>(null);
  v = $state<Valeurs>(valeursVides(dateDuJour()));
  /** What the open dialog was opened on: an edit sends only what differs from it. */
  ouverture: Valeurs = valeursVides(dateDuJour());
  menu = $state(false);
  transfert = $state<string | null>(null);
  readonly #lectures = new GardeLecture();
  readonly #cleNote = new CleEnvoi();
  readonly #cleDocument = new CleEnvoi();
  #depotDemande = false;

  readonly item = $derived.by(() => {
    const c = this.choisi;
    if (!c) return null;
    return this.liste.find((g) => g.id === c.id) ?? (this.apart?.id === c.id ? this.apart : null);
  });
  readonly detail = $derived(this.item?.detail ?? null);
  readonly fiche = $derived(this.detail ? lireFiche(this.detail) : null);
  readonly union = $derived(this.item?.accreditation ?? '');
  readonly ferme = $derived(this.item ? estFerme(this.item) : false);
  readonly numero = $derived(this.fiche?.numero || this.item?.numero || '');

  get occupe(): boolean {
    return this.protocole.occupe;
  }

  get horsLigne(): boolean {
    return this.protocole.horsLigne;
  }

  /** A capacity on the file's union (every action when its union is not in the user's list). */
  peut(capacite: string): boolean {
    const u = this.union;
    return u === '' || !droits.liste.some((a) => String(a.id) === u) || droits.peut(u, capacite);
  }

  /** The board shown: a fresh state, its pending sends, and the reads the back end's events call for. */
  attacher(): () => void {
    this.liste = [];
    this.chargement = false;
    this.luHorsLigne = null;
    this.synchro = false;
    this.enAttente = [];
    this.nouveau = false;
    this.apart = null;
    this.fermer();
    void this.lireEnAttente();
    return ecouterRelectures(
      ['griefs', 'echeances'],
      () => {
        void this.charger();
        this.relireSiLibre(true);
      },
      () => {
        void this.charger();
        void this.lireEnAttente();
        this.relireSiLibre(false);
      },
    );
  }

  // --- the list ---

  async charger(): Promise<void> {
    const portee = droits.portee;
    const courante = this.#lecturesListe.commencer(() => droits.portee === portee);
    this.chargement = true;
    try {
      const l = await avecSynchro(
        () =>
          donneesApp.lireVite(cheminListeGriefs(portee), (copie) => {
            if (copie.hors_ligne || !courante()) return;
            this.liste = lireListeGriefs(copie.donnees, this.liste);
            this.chargement = false;
          }),
        () => griefsSynchro(portee),
      );
      if (!courante()) return;
      this.liste = lireListeGriefs(l.donnees, this.liste);
      this.luHorsLigne = l.hors_ligne ? l.quand_ms : null;
      this.synchro = l.synchro === true;
    } catch (e) {
      appli.erreur(e, 'donnees');
    } finally {
      if (courante()) this.chargement = false;
    }
  }

  async lireEnAttente(): Promise<void> {
    this.enAttente = await this.protocole.enAttente('griefs');
  }

  async abandonner(id: string): Promise<void> {
    await this.protocole.abandonner(id);
    await this.lireEnAttente();
  }

  /** The file keeps its detail on the board's item (or adds the item when the list lacks it). */
  #surItem(g: Grief): void {
    if (this.liste.some((x) => x.id === g.id)) this.liste = this.liste.map((x) => (x.id === g.id ? g : x));
    else this.apart = g;
  }

  ouvrirNouveau(): void {
    this.fermer();
    this.nouveau = true;
  }

  /** Opens a file (read at once, from the cached copy first); the one open stays as it is. */
  ouvrir(id: string, repli = '', deposer = false): void {
    this.nouveau = false;
    const deja = this.choisi?.id === id;
    this.choisi = { id, repli, deposer };
    if (deja) return;
    this.dialogue = null;
    this.menu = false;
    this.#depotDemande = deposer;
    void this.lire(true);
  }

  fermer(): void {
    this.choisi = null;
    this.dialogue = null;
    this.menu = false;
  }

  /** The back step: a dialog, else the menu, else the file; false when none is open. */
  retour(): boolean {
    if (this.dialogue !== null) {
      if (!this.occupe) this.dialogue = null;
      return true;
    }
    if (this.menu) {
      this.menu = false;
      return true;
    }
    if (this.choisi) {
      this.choisi = null;
      return true;
    }
    return false;
  }

  // --- the file's record ---

  /** Reads the file; only the latest read's answers for the grievance shown are kept. */
  async lire(vite = false): Promise<void> {
    const cible = this.choisi?.id;
    if (cible === undefined) return;
    const courante = this.#lectures.commencer(() => this.choisi?.id === cible);
    await this.protocole.lire(
      cheminGrief(cible),
      courante,
      (donnees) => {
        const d = detailDe(donnees);
        if (d) this.#appliquerDetail(d);
      },
      vite,
    );
  }

  #appliquerDetail(d: Objet): void {
    const c = this.choisi;
    if (!c) return;
    const item = this.item;
    this.#surItem(
      item && item.id === c.id
        ? rafraichirItem(item, d)
        : itemDepuisDetail(d, c.repli, droits.liste.map((a) => String(a.id)), droits.portee),
    );
    if (this.#depotDemande) {
      this.#depotDemande = false;
      if (!d.date_depot && this.peut('complete_step')) {
        if (d.depot_par_courriel === true) this.ouvrirDialogue('deposer');
        else void this.deposerMaintenant();
      }
    }
  }

  /** A re-read asked by an event: skipped while a dialog is open (and, after a pass, while an action runs). */
  relireSiLibre(apresSynchro: boolean): void {
    if (!this.choisi || !this.detail || this.dialogue !== null || (apresSynchro && this.occupe)) return;
    void this.lire();
  }

  // --- actions ---

  ouvrirDialogue(nom: NomDialogue): void {
    this.menu = false;
    let v = valeursVides(dateDuJour());
    if (nom === 'modifier' && this.detail) v = valeursModification(this.detail, v);
    this.v = v;
    this.ouverture = structuredClone(v);
    this.dialogue = nom;
  }

  fermerDialogue(): void {
    if (!this.occupe) this.dialogue = null;
  }

  /** One action on the record, with its revision and the conflict rule. */
  async geste(chemin: string, corps: Objet): Promise<boolean> {
    const d = this.detail;
    const item = this.item;
    if (!d || !item) return false;
    const fait = await this.protocole.seul(async () => {
      const r = await this.protocole.ecrire<unknown>({
        chemin,
        corps,
        revision: revisionDe(d),
        conflit: {
          courant: (c) => {
            if (String(c.id) === item.id) this.#surItem(rafraichirItem(item, { ...d, ...c }));
          },
          relire: () => this.lire(),
        },
      });
      if (r.sorte === 'fait') {
        if (estObjet(r.reponse) && typeof r.reponse.message === 'string' && r.reponse.message !== '')
          appli.message = r.reponse.message;
        this.dialogue = null;
        void this.lire();
        void this.charger();
        return true;
      }
      // The edit dialog takes the record's new values wherever the user changed nothing.
      if (r.sorte === 'conflit' && this.dialogue === 'modifier' && this.detail)
        ({ v: this.v, ouverture: this.ouverture } = modificationRelue($state.snapshot(this.v), this.ouverture, this.detail));
      return false;
    });
    return fait === true;
  }

  /** The open step dialog's action, once its required fields are there. */
  async soumettreGeste(motifs: boolean): Promise<void> {
    const nom = this.dialogue;
    const id = this.choisi?.id;
    if (!nom || !id || this.occupe) return;
    if (this.horsLigne) return void (appli.message = TEXTE_GESTE_HORS_LIGNE);
    const v = this.v;
    if (nom === 'completer' && manquant(v.date)) return;
    if (nom === 'prolonger' && manquant(v.nouvelle_echeance)) return;
    if (nom === 'regler' && manquant(v.date)) return;
    if (nom === 'retirer' && manquant(v.raison)) return;
    if (nom === 'passer' && (manquant(v.raison) || (motifs && v.categorie === ''))) return;
    const corps = corpsGeste(nom, $state.snapshot(v), this.ouverture);
    if (corps === null) {
      this.dialogue = null;
      return;
    }
    await this.geste(cheminGeste(id), corps);
  }

  async deposer(destinataires: string[], adresses: string[]): Promise<void> {
    const id = this.choisi?.id;
    if (!id || this.occupe) return;
    if (this.horsLigne) return void (appli.message = TEXTE_GESTE_HORS_LIGNE);
    await this.geste(cheminDepot(id), corpsDepot(destinataires, adresses));
  }

  async deposerMaintenant(): Promise<void> {
    const id = this.choisi?.id;
    if (!id) return;
    if (this.horsLigne) return void (appli.message = TEXTE_GESTE_HORS_LIGNE);
    await this.geste(cheminDepot(id), {});
  }

  basculerTache(t: { id: string; faite: boolean }): Promise<boolean> {
    return this.geste(cheminGeste(this.choisi?.id ?? ''), { geste: 'enquete_basculer', element: t.id, fait: !t.faite });
  }

  ajouterEnquete(genre: 'verification' | 'temoin', titre: string): Promise<boolean> {
    return this.geste(cheminGeste(this.choisi?.id ?? ''), { geste: 'enquete_ajouter', genre, titre });
  }

  /** A note: posted, or off line kept in the pending sends; its draft goes once it left. */
  async ajouterNote(note: Note): Promise<void> {
    const id = this.choisi?.id;
    const fiche = this.fiche;
    if (!id || !fiche || manquant(note.corps) || this.occupe) return;
    const corps = {
      cible: { type: 'grief', id },
      note: note.corps,
      titre: note.titre.trim() || 'Note',
      confidentiel: note.confidentielle,
    };
    await this.protocole.seul(async () => {
      const r = await this.protocole.ecrire({
        chemin: 'pieces',
        corps,
        cle: this.#cleNote,
        attente: {
          libelle: `Note au grief ${this.numero || fiche.nom} : ${corps.titre}`,
          texte: 'Note en attente · elle partira au retour du réseau.',
        },
      });
      if (r.sorte === 'echec') return;
      ecrireBrouillon(`note:${id}`, null);
      this.dialogue = null;
      if (r.sorte === 'fait') void this.lire();
    });
  }

  /** The file dialog's one path, or null (closed, or failed with its text shown). */
  async choisirFichier(titre: string, filters?: { name: string; extensions: string[] }[]): Promise<string | null> {
    try {
      const c = await coquille.choisirFichier(titre, filters ? { filters } : {});
      return typeof c === 'string' ? c : null;
    } catch (e) {
      appli.erreur(e, 'donnees');
      return null;
    }
  }

  /** A document: uploaded, then posted with a send key that follows what the user joins. */
  async joindre(doc: DocumentJoint): Promise<void> {
    const id = this.choisi?.id;
    const fichier = doc.fichier;
    if (!id || !fichier || this.occupe || this.horsLigne) return;
    await this.protocole.seul(async () => {
      this.transfert = 'Téléversement du document…';
      try {
        let televersement: unknown;
        try {
          televersement = await donneesApp.televerser(fichier);
        } catch (e) {
          appli.erreur(e, 'donnees');
          return;
        }
        const corps: Objet = { cible: { type: 'grief', id }, televersement };
        if (doc.titre.trim()) corps.titre = doc.titre.trim();
        if (doc.type.trim()) corps.type = doc.type.trim();
        corps.confidentiel = doc.confidentiel;
        const contenuCle = {
          cible: { type: 'grief', id },
          fichier,
          titre: doc.titre.trim(),
          type: doc.type.trim(),
          confidentiel: doc.confidentiel,
        };
        const r = await this.protocole.ecrire({ chemin: 'pieces', corps, cle: this.#cleDocument, contenuCle });
        if (r.sorte === 'fait') {
          this.dialogue = null;
          void this.lire();
        }
      } finally {
        this.transfert = null;
      }
    });
  }

  /** The signed form replaces the generated one; true once it is on the file. */
  async deposerSigne(fichier: string): Promise<boolean> {
    const id = this.choisi?.id;
    if (!id || this.occupe) return false;
    if (this.horsLigne) {
      appli.message = TEXTE_GESTE_HORS_LIGNE;
      return false;
    }
    const fait = await this.protocole.seul(async () => {
      this.transfert = 'Téléversement de la version signée…';
      try {
        const televersement = await donneesApp.televerser(fichier, { tailleMax: TAILLE_SIGNEE, types: TYPES_SIGNEE });
        await donneesApp.ecrire(cheminFormulaireSigne(id), { televersement });
        void this.lire();
        return true;
      } catch (e) {
        appli.erreur(e, 'geste');
        return false;
      } finally {
        this.transfert = null;
      }
    });
    return fait === true;
  }

  async #telecharger(chemin: string, extension: string, rafraichir: boolean, nom: string | null, relire: boolean) {
    if (this.transfert !== null) return;
    this.transfert = 'Téléchargement…';
    try {
      const local = await donneesApp.fichier(chemin, extension, rafraichir, nom);
      await donneesApp.ouvrir(local);
      if (relire) void this.lire();
    } catch (e) {
      appli.erreur(e, 'donnees');
    } finally {
      this.transfert = null;
    }
  }

  genererFormulaire(): Promise<void> {
    const id = this.choisi?.id ?? '';
    return this.#telecharger(cheminFormulairePdf(id), 'pdf', true, `Formulaire de grief — ${this.numero}`, true);
  }

  ouvrirPiece(p: PieceFiche): Promise<void> {
    return this.#telecharger(cheminFichierPiece(p.id), extensionDe(p.nom), false, p.titre || null, false);
  }
}

export const magasinGriefs = new MagasinGriefs();
