// The notebook screen's state: the notebook list, the open notebook's tree,
// the chosen section, the forms, the page drag, the refreshes that follow
// the cloud passes and the change sender, and the open page (page pane).
// One request counter orders the navigations: an answer that arrives after
// a newer navigation began is dropped. A refresh dropped that way runs again
// once the navigation that overtook it is answered.

import { appli } from '../../noyau/appli.svelte';
import { GardeLecture } from '../../noyau/protocole.svelte';
import { commandes, coquille, type Compte, type EtatAnnonces, type FolienServeur } from '../../noyau/api';
import {
  dossierDe,
  dossierSousPages,
  estSousPage,
  freresDans,
  pageDe,
  positionSuivante,
  rebaser,
  sectionsDe,
  sectionVide,
  type Folien,
  type Page,
  type Section,
} from './arbre';
import { PanneauPage, type HotePage } from './sauvegarde.svelte';

export type GenreFormulaire = 'folien' | 'groupe' | 'section' | 'renommer-folien';
export type Volet = 'sections' | 'pages' | 'note';

export const SEUIL_GLISSER_PX = 6;
export const INTERVALLE_PENDANT_SYNCHRO_MS = 2500;
export const TITRE_DIALOGUE_DOSSIER = 'Dossier « Foliens » déjà synchronisé sur ce poste';

export const PLACEHOLDERS: Record<GenreFormulaire, string> = {
  folien: 'Nom du folien',
  groupe: 'Nom du groupe',
  section: 'Nom de la section',
  'renommer-folien': 'Nouveau nom du folien',
};

interface Glisser {
  x: number;
  y: number;
  chemin: string;
  glissee: string | null;
  ciblePage: string | null;
  cibleSection: string | null;
  etiquette: { x: number; y: number } | null;
}

const estFolien = (v: unknown): v is Folien =>
  typeof v === 'object' && v !== null && typeof (v as Folien).nom === 'string' && Array.isArray((v as Folien).enfants);

function cheminDe(r: unknown): string {
  const c = (r as { chemin?: unknown } | null)?.chemin;
  if (typeof c !== 'string') throw new Error('réponse sans chemin');
  return c;
}

/** The notebook's entry in the server's list, matched on its cloud path in NFC. */
export function folienServeur(nom: string, compte: Compte | null, liste: FolienServeur[]): FolienServeur | null {
  const rulva = compte?.moi?.rulva as { dossier_personnel?: unknown; dossier_foliens?: unknown } | undefined;
  if (!compte?.connecte || typeof rulva?.dossier_personnel !== 'string' || typeof rulva?.dossier_foliens !== 'string')
    return null;
  const attendu = `${rulva.dossier_personnel}/${rulva.dossier_foliens}/${nom}`.normalize('NFC');
  return liste.find((f) => typeof f.rulva_chemin === 'string' && f.rulva_chemin.normalize('NFC') === attendu) ?? null;
}

/** The server status line of the open notebook, or null when it is not shown. */
export function ligneServeur(
  nom: string | null,
  compte: Compte | null,
  liste: FolienServeur[],
  annonces: EtatAnnonces | null,
): { texte: string; alerte: boolean } | null {
  if (nom === null || !compte?.connecte || compte.hors_ligne) return null;
  const fiche = folienServeur(nom, compte, liste);
  if (!fiche) {
    const bloque = (annonces?.bloquees ?? []).some(
      (b) => Array.isArray(b) && typeof b[0] === 'string' && (b[0] === nom || b[0].startsWith(nom + '/')),
    );
    if (bloque) return { texte: 'Refusé par QuorvaneWeb : détails en haut à droite', alerte: true };
    return { texte: 'Envoi à QuorvaneWeb en cours…', alerte: false };
  }
  if (fiche.peut_modifier) {
    const syndicat = fiche.syndicat?.nom;
    return { texte: 'Indexé sur QuorvaneWeb' + (syndicat ? ` · ${syndicat}` : ''), alerte: false };
  }
  return { texte: 'Lecture seule sur QuorvaneWeb', alerte: false };
}

export class EtatFoliens implements HotePage {
  compteur = { valeur: 0 };
  // A tree read begun before a change of the tree (a refresh's) must not bring it back.
  readonly #lecturesArbre = new GardeLecture();
  noms = $state<string[]>([]);
  folien = $state<Folien | null>(null);
  sectionChoisie = $state<string | null>(null);
  demarre = $state(false);
  volet = $state<Volet>('sections');

  formulaire = $state<{ genre: GenreFormulaire; conteneur: string | null } | null>(null);
  texteFormulaire = $state('');
  formulairePage = $state<{ mere: string | null } | null>(null);
  titrePage = $state('');
  confirmationSection = $state(false);
  plies = $state<Record<string, boolean>>({});
  glisser = $state<Glisser | null>(null);

  #dernierSurSynchro = 0;
  // The navigations' requests in flight, the refresh running, and whether
  // another was asked for meanwhile (with the notebook list or not).
  #navigations = new Set<Promise<unknown>>();
  #rafraichissement: Promise<void> | null = null;
  #encore: { noms: boolean } | null = null;

  page = new PanneauPage(this);

  sections = $derived(sectionsDe(this.folien));
  section = $derived(this.sections.find((s) => s.chemin === this.sectionChoisie) ?? null);

  // --- what the page pane needs (HotePage) ---------------------------------

  message(texte: string | null): void {
    appli.message = texte;
  }

  erreur(e: unknown): void {
    appli.erreur(e);
  }

  planifierSynchro(): void {
    appli.planifierSynchro();
  }

  suivre<T>(requete: Promise<T>): Promise<T> {
    this.#navigations.add(requete);
    const retirer = () => this.#navigations.delete(requete);
    requete.then(retirer, retirer);
    return requete;
  }

  /** The open notebook's tree read again; a later read, or a navigation, makes it stale. */
  async relireArbre(): Promise<void> {
    const nom = this.folien?.nom;
    if (nom === undefined) return;
    const n = this.compteur.valeur;
    const courante = this.#lecturesArbre.commencer(() => this.compteur.valeur === n && this.folien?.nom === nom);
    let r: unknown;
    try {
      r = await commandes.lireFolien(nom);
    } catch {
      return;
    }
    if (courante() && estFolien(r)) this.folien = r;
  }

  // --- notebooks and sections ----------------------------------------------

  async demarrer(): Promise<void> {
    if (!appli.demarrage?.racine) return;
    try {
      const noms = await commandes.foliens();
      this.noms = Array.isArray(noms) ? noms : [];
      if (this.noms.length > 0 && !this.folien) await this.ouvrirFolien(this.noms[0]);
    } catch (e) {
      this.erreur(e);
    } finally {
      this.demarre = true;
    }
  }

  async ouvrirFolien(nom: string): Promise<boolean> {
    if (!(await this.page.avantDeQuitter())) return false;
    const n = ++this.compteur.valeur;
    let r: unknown;
    try {
      r = await this.suivre(commandes.lireFolien(nom));
    } catch (e) {
      if (this.compteur.valeur === n) this.erreur(e);
      return false;
    }
    if (this.compteur.valeur !== n || !estFolien(r)) return false;
    this.folien = r;
    void commandes
      .actualiserIndex(nom)
      .then((change) => {
        if (change === true && this.folien?.nom === nom) return this.relireArbre();
      })
      .catch(() => {});
    this.page.fermer();
    this.confirmationSection = false;
    const premiere = this.sections[0] ?? null;
    this.sectionChoisie = premiere?.chemin ?? null;
    if (premiere?.pages?.length) await this.page.ouvrir(premiere.pages[0].chemin, false);
    return true;
  }

  async choisirSection(chemin: string): Promise<void> {
    if (this.sectionChoisie === chemin) {
      this.volet = 'pages';
      return;
    }
    if (!(await this.page.avantDeQuitter())) return;
    this.compteur.valeur++;
    this.sectionChoisie = chemin;
    this.confirmationSection = false;
    this.page.fermer();
    this.volet = 'pages';
    const premiere = this.section?.pages?.[0];
    if (premiere) await this.page.ouvrir(premiere.chemin, false);
  }

  async ouvrirPage(chemin: string): Promise<void> {
    await this.page.ouvrir(chemin);
    if (this.page.note?.chemin === chemin) this.volet = 'note';
  }

  titreDe(chemin: string): string | null {
    for (const s of this.sections) {
      const p = pageDe(s.pages, chemin);
      if (p) return p.titre;
    }
    return null;
  }

  // --- creation form ---------------------------------------------------------

  ouvrirFormulaire(genre: GenreFormulaire, conteneur: string | null = null): void {
    this.formulaire = { genre, conteneur };
    this.texteFormulaire = genre === 'renommer-folien' ? (this.folien?.nom ?? '') : '';
  }

  fermerFormulaire(): void {
    this.formulaire = null;
    this.texteFormulaire = '';
  }

  async soumettreFormulaire(): Promise<void> {
    const f = this.formulaire;
    const nom = this.texteFormulaire.trim();
    if (!f || nom === '') return;
    if (!(await this.page.avantDeQuitter())) return;
    this.fermerFormulaire();
    try {
      if (f.genre === 'renommer-folien') {
        const ancien = this.folien;
        if (!ancien) return;
        const chemin = cheminDe(await commandes.renommerDossier(ancien.chemin, nom, 'folien'));
        this.noms = await commandes.foliens();
        await this.ouvrirFolien(chemin);
      } else {
        let r: { chemin: string; section: string };
        if (f.genre === 'folien') {
          r = await commandes.creerFolien(nom);
          this.noms = await commandes.foliens();
          await this.ouvrirFolien(r.chemin);
        } else {
          const conteneur = f.conteneur ?? this.folien?.chemin;
          if (!conteneur) return;
          r = f.genre === 'groupe' ? await commandes.creerGroupe(conteneur, nom) : await commandes.creerSection(conteneur, nom);
          await this.relireArbre();
        }
        this.page.fermer();
        this.compteur.valeur++;
        this.sectionChoisie = r.section;
        this.volet = 'pages';
      }
      this.planifierSynchro();
    } catch (e) {
      this.erreur(e);
    }
  }

  /** Renames a group or a section of the tree; the chosen section and the open page follow. */
  async renommerDossier(chemin: string, ancienNom: string, nom: string, genre: 'groupe' | 'section'): Promise<void> {
    const nouveau = nom.trim();
    if (nouveau === '' || nouveau === ancienNom || chemin === this.folien?.chemin) return;
    if (!(await this.page.avantDeQuitter())) return;
    try {
      const nouveauChemin = cheminDe(await commandes.renommerDossier(chemin, nouveau, genre));
      // A tree read begun before the rename must not bring the old names back.
      this.compteur.valeur++;
      if (this.sectionChoisie !== null) this.sectionChoisie = rebaser(this.sectionChoisie, chemin, nouveauChemin);
      const ouverte = this.page.note?.chemin ?? null;
      this.page.fermer();
      await this.relireArbre();
      if (ouverte) await this.page.ouvrir(rebaser(ouverte, chemin, nouveauChemin), false);
      this.planifierSynchro();
    } catch (e) {
      this.erreur(e);
    }
  }

  // --- pages -----------------------------------------------------------------

  /** The pages pane's "+" toggles the form; a page row's "+" opens it for a sub-page. */
  basculerFormulairePage(mere: string | null = null, basculer = mere === null): void {
    if (basculer && this.formulairePage && this.formulairePage.mere === mere) this.formulairePage = null;
    else this.formulairePage = { mere };
    this.titrePage = '';
  }

  placeholderPage(): string {
    const mere = this.formulairePage?.mere;
    if (!mere) return 'Titre de la page';
    return `Sous-page de « ${this.titreDe(mere) ?? ''} »`;
  }

  async creerPage(): Promise<void> {
    const titre = this.titrePage.trim();
    const section = this.section;
    if (titre === '' || !section || !this.formulairePage) return;
    if (!(await this.page.avantDeQuitter())) return;
    const mere = this.formulairePage.mere;
    const freres = mere ? pageDe(section.pages, mere)?.sous_pages : section.pages;
    try {
      const r = await commandes.creerNote(section.chemin, mere, titre, positionSuivante(freres));
      this.titrePage = '';
      this.formulairePage = null;
      await this.relireArbre();
      await this.page.ouvrir(r.chemin, false);
      this.volet = 'note';
    } catch (e) {
      this.erreur(e);
    }
  }

  async supprimerPage(): Promise<void> {
    if (!(await this.page.supprimer())) return;
    const premiere = this.section?.pages?.[0];
    if (premiere) await this.page.ouvrir(premiere.chemin, false);
  }

  /** Offered only for a section that holds nothing at all (no attachment, copy or unknown folder either). */
  peutSupprimerSection(): boolean {
    return this.section !== null && sectionVide(this.section);
  }

  async supprimerSection(): Promise<void> {
    const s = this.section;
    this.confirmationSection = false;
    if (!s || !sectionVide(s)) return;
    try {
      await commandes.supprimerDossier(s.chemin);
      this.sectionChoisie = null;
      this.page.fermer();
      this.volet = 'sections';
      await this.relireArbre();
      this.planifierSynchro();
    } catch (e) {
      this.erreur(e);
    }
  }

  // --- page drag and drop (pointer-based) ------------------------------------

  presser(x: number, y: number, chemin: string): void {
    this.glisser = { x, y, chemin, glissee: null, ciblePage: null, cibleSection: null, etiquette: null };
  }

  /** A pointer move over the element holding `page` or `section` (its data attributes). */
  deplacer(x: number, y: number, sous: { page: string | null; section: string | null }): void {
    const g = this.glisser;
    if (!g) return;
    if (g.glissee === null) {
      if (Math.hypot(x - g.x, y - g.y) < SEUIL_GLISSER_PX) return;
      g.glissee = g.chemin;
    }
    g.etiquette = { x: x + 12, y: y + 8 };
    g.ciblePage = sous.page !== null && !estSousPage(sous.page, g.glissee) ? sous.page : null;
    g.cibleSection =
      g.ciblePage === null && sous.section !== null && sous.section !== dossierDe(g.glissee) ? sous.section : null;
  }

  /** The pointer is released: answers whether a drag ended (its click is swallowed). */
  relacher(): boolean {
    const g = this.glisser;
    this.glisser = null;
    if (!g || g.glissee === null) return false;
    if (g.ciblePage !== null || g.cibleSection !== null) void this.deposer(g.glissee, g.ciblePage, g.cibleSection);
    return true;
  }

  async deposer(glissee: string, ciblePage: string | null, cibleSection: string | null): Promise<void> {
    const section = this.section;
    if (!section) return;
    if (!(await this.page.avantDeQuitter())) return;
    let nouveau = glissee;
    try {
      if (ciblePage !== null) {
        const dossier = dossierDe(ciblePage);
        const freres = freresDans(section, dossier);
        if (dossierDe(glissee) !== dossier) nouveau = cheminDe(await commandes.deplacerNote(glissee, dossier, 0));
        const liste = freres.filter((c) => c !== glissee);
        const i = liste.indexOf(ciblePage);
        liste.splice(i < 0 ? liste.length : i, 0, nouveau);
        await commandes.reordonnerNotes(liste);
      } else if (cibleSection !== null) {
        const cible = this.sections.find((s) => s.chemin === cibleSection);
        nouveau = cheminDe(await commandes.deplacerNote(glissee, cibleSection, positionSuivante(cible?.pages)));
      } else return;
    } catch (e) {
      this.erreur(e);
      await this.relireArbre();
      return;
    }
    const ouverte = this.page.note?.chemin ?? null;
    this.page.fermer();
    await this.relireArbre();
    if (ouverte) {
      const rebasee = rebaser(rebaser(ouverte, glissee, nouveau), dossierSousPages(glissee), dossierSousPages(nouveau));
      // The pane follows the open page into the section that now holds it.
      const tenante = this.sections.find((s) => pageDe(s.pages, rebasee) !== null);
      if (tenante && tenante.chemin !== this.sectionChoisie) {
        this.sectionChoisie = tenante.chemin;
        this.confirmationSection = false;
      }
      await this.page.ouvrir(rebasee, false);
    }
    this.planifierSynchro();
  }

  // --- refreshes -------------------------------------------------------------

  surFocus(): Promise<void> {
    return this.#rafraichir(true);
  }

  /**
   * The notebook list (when `noms`), the open notebook's tree and the open
   * page read again. One refresh runs at a time: those asked for meanwhile
   * make one more pass after it. A pass overtaken by a navigation (its
   * answers dropped by the counter) runs again once the navigation's
   * requests are answered, so what changed on disk still shows.
   */
  #rafraichir(noms: boolean): Promise<void> {
    if (this.#rafraichissement) {
      this.#encore = { noms: noms || (this.#encore?.noms ?? false) };
      return this.#rafraichissement;
    }
    const tourner = async () => {
      let lireNoms = noms;
      for (;;) {
        this.#encore = null;
        const n = this.compteur.valeur;
        await this.#passe(lireNoms, n);
        const depasse = this.compteur.valeur !== n;
        if (depasse) await Promise.allSettled([...this.#navigations]);
        const encore = this.#encore as { noms: boolean } | null;
        if (!depasse && !encore) return;
        lireNoms = encore?.noms ?? false;
      }
    };
    this.#rafraichissement = tourner().finally(() => (this.#rafraichissement = null));
    return this.#rafraichissement;
  }

  async #passe(lireNoms: boolean, n: number): Promise<void> {
    if (lireNoms) {
      try {
        const noms = await commandes.foliens();
        if (Array.isArray(noms)) this.noms = noms;
      } catch {
        // silent
      }
    }
    if (!this.folien || this.compteur.valeur !== n) return;
    await this.relireArbre();
    if (this.compteur.valeur === n) await this.page.rafraichir();
  }

  async surSynchro(): Promise<void> {
    this.#dernierSurSynchro = Date.now();
    let noms: string[];
    try {
      noms = await commandes.foliens();
    } catch {
      return;
    }
    if (!Array.isArray(noms)) return;
    this.noms = noms;
    if (!this.folien && noms.length > 0) await this.ouvrirFolien(noms[0]);
    else await this.#rafraichir(false);
  }

  pendantSynchro(): void {
    if (Date.now() - this.#dernierSurSynchro > INTERVALLE_PENDANT_SYNCHRO_MS && this.page.etat === 'enregistre')
      void this.surSynchro();
  }

  async surOrdre(): Promise<void> {
    await this.relireArbre();
  }

  async changerDossier(): Promise<void> {
    if (!(await this.page.avantDeQuitter())) return;
    try {
      const chemin = await coquille.choisirDossier(TITRE_DIALOGUE_DOSSIER);
      if (typeof chemin !== 'string' || chemin === '') return;
      await commandes.choisirRacine(chemin);
      this.compteur.valeur++;
      this.page.fermer();
      this.folien = null;
      this.sectionChoisie = null;
      this.noms = [];
      this.volet = 'sections';
      await appli.demarrer();
      await this.demarrer();
    } catch (e) {
      this.erreur(e);
    }
  }

  /** The hooks on the application store while the screen is shown; answers their removal. */
  brancher(): () => void {
    appli.surSynchro = () => void this.surSynchro();
    appli.pendantSynchro = () => this.pendantSynchro();
    appli.surOrdre = () => void this.surOrdre();
    appli.avantDeQuitter = () => this.page.avantDeQuitter();
    return () => {
      appli.surSynchro = null;
      appli.pendantSynchro = null;
      appli.surOrdre = null;
      appli.avantDeQuitter = null;
      this.page.detruire();
    };
  }
}

export type { Folien, Page, Section };
