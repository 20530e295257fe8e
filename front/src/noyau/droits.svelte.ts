// The user's accreditations with their capacities and roles, the optional
// modules, and the union scope chosen in the top bar.

import { appli } from './appli.svelte';
import { donneesApp, parametreAccreditation } from './api';
import { CHEMIN_DROITS, depart } from './api/depart';
import { couleurRang } from './dates';
import { texteRejet } from './erreurs';
import type { Lecture } from './lectures';
import { champ, estObjet, objet } from './lecteurs';
import { CLE_DOCUMENTS, PREFIXE_CONVENTION, ecrireTexte, lireNombre, retirer } from './stockage';

export interface Accreditation {
  id: string;
  nom: string;
  nom_court?: string | null;
  couleur?: string | null;
  convention?: boolean;
  capacites?: Record<string, unknown>;
  roles?: string[];
  livre?: { deposer?: boolean; approuver?: boolean };
}

// A union of the list: a record with its id (the screens read the other fields as they come).
const estAccreditation = (a: unknown): a is Accreditation => estObjet(a) && a.id != null;

const DOUZE_HEURES = 43_200_000;
const FRAICHEUR = 120_000;

/**
 * Reads a union's collective agreement into the offline cache; the reader's
 * own code installs it when it lands. Until then the prefetch waits.
 */
export let prechargerConvention: ((id: string) => Promise<void>) | null = null;
export function installerPrechargement(f: ((id: string) => Promise<void>) | null): void {
  prechargerConvention = f;
}

export class Droits {
  liste = $state<Accreditation[]>([]);
  chargee = $state(false);
  horsLigne = $state(false);
  erreur = $state<string | null>(null);
  personne = $state<Record<string, unknown> | null>(null);
  modules = $state<string[]>([]);
  rulva = $state<unknown>(null);
  delegue = $state<unknown[]>([]);
  portee = $state<string>('tous');

  #enCours: Promise<void> | null = null;
  #derniereFraiche = 0;

  visees = $derived(this.portee === 'tous' ? this.liste : this.liste.filter((a) => a.id === this.portee));
  parametre = $derived(parametreAccreditation(this.portee));
  pourDepenses = $derived(this.liste.filter((a) => a.livre?.deposer === true));
  pourApprouver = $derived(this.liste.filter((a) => a.livre?.approuver === true));

  constructor() {
    appli.surChangementDeCompte(() => this.vider());
  }

  vider(): void {
    this.liste = [];
    this.chargee = false;
    this.horsLigne = false;
    this.erreur = null;
    this.personne = null;
    this.modules = [];
    this.rulva = null;
    this.delegue = [];
    this.portee = 'tous';
    this.#derniereFraiche = 0;
    retirer(CLE_DOCUMENTS);
  }

  charger(force = false): Promise<void> {
    if (this.#enCours) return this.#enCours;
    if (this.chargee && !force) return Promise.resolve();
    this.#enCours = this.#lire().finally(() => {
      this.#enCours = null;
    });
    return this.#enCours;
  }

  async rafraichir(): Promise<void> {
    if (this.chargee && Date.now() - this.#derniereFraiche > FRAICHEUR) await this.charger(true);
  }

  async #lire(): Promise<void> {
    try {
      // The first load takes the read the start-up sent once the account was known.
      const reponse = await donneesApp.lireVite(CHEMIN_DROITS, (l) => this.#appliquer(l), depart.lecture(CHEMIN_DROITS));
      this.horsLigne = reponse.hors_ligne === true;
      this.erreur = null;
      if (!reponse.hors_ligne) {
        this.#derniereFraiche = Date.now();
        void this.#prechargerConventions();
      }
    } catch (e) {
      this.erreur = texteRejet(e, 'donnees');
    }
  }

  #appliquer(l: Lecture): void {
    const d = objet(l?.donnees);
    this.liste = Array.isArray(d.accreditations) ? d.accreditations.filter(estAccreditation) : [];
    this.personne = estObjet(d.personne) ? d.personne : null;
    this.modules = Array.isArray(d.modules) ? d.modules.filter((m: unknown) => typeof m === 'string') : [];
    this.rulva = d.rulva ?? null;
    const deleguees = champ(d.delegue, 'accreditations');
    this.delegue = Array.isArray(deleguees) ? deleguees : [];
    this.chargee = true;
    if (this.portee !== 'tous' && !this.liste.some((a) => String(a.id) === this.portee)) this.portee = 'tous';
  }

  async #prechargerConventions(): Promise<void> {
    const lire = prechargerConvention;
    if (!lire) return;
    for (const a of this.liste) {
      if (!a.convention) continue;
      const cle = PREFIXE_CONVENTION + a.id;
      if (Date.now() - lireNombre(cle) < DOUZE_HEURES) continue;
      try {
        await lire(String(a.id));
        ecrireTexte(cle, String(Date.now()));
      } catch {
        // ignored
      }
    }
  }

  #trouver(id: string): Accreditation | undefined {
    return this.liste.find((a) => String(a.id) === String(id));
  }

  couleurDe(id: string): string {
    const i = this.liste.findIndex((a) => String(a.id) === String(id));
    const a = this.liste[i];
    return a?.couleur || couleurRang(i < 0 ? 0 : i);
  }

  nomDe(id: string): string {
    const a = this.#trouver(id);
    return a?.nom_court || a?.nom || '';
  }

  peut(id: string, capacite: string): boolean {
    return this.#trouver(id)?.capacites?.[capacite] === true;
  }

  aLeRole(id: string, role: string): boolean {
    return this.#trouver(id)?.roles?.includes(role) === true;
  }

  estDeLEquipe(id: string): boolean {
    return (this.#trouver(id)?.roles ?? []).some((r) => r !== 'membre');
  }

  module(nom: string): boolean {
    return this.modules.includes(nom);
  }
}

export const droits = new Droits();
