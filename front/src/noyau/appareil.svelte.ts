// The device kind, the folder lock (inert on the desktop: there is no
// biometric check here) and the scan launcher.

import { coquille } from './api';
import { texteBrut } from './erreurs';
import { appli } from './appli.svelte';
import { CLE_VERROU, ecrireTexte, lireReglageVerrou, type ReglageVerrou } from './stockage';
import type { Vue } from './vues';

const agent = () => (typeof navigator !== 'undefined' ? navigator.userAgent : '');

export const REQUETE_ETROITE = '(max-width: 760px)';

export class Appareil {
  readonly appareilMobile = /android|iphone|ipad|ipod/i.test(agent());
  etroit = $state(false);
  telephone = $derived(this.appareilMobile || this.etroit);

  constructor() {
    if (typeof window !== 'undefined' && typeof window.matchMedia === 'function') {
      const requete = window.matchMedia(REQUETE_ETROITE);
      this.etroit = requete.matches;
      requete.addEventListener?.('change', (e) => (this.etroit = e.matches));
    }
  }

  /** Whether scanning is offered: a phone whose browser says Android. */
  get android(): boolean {
    return this.telephone && /android/i.test(agent());
  }
}

export const appareil = new Appareil();

export const VUES_VERROUILLEES: Vue[] = ['griefs', 'evenements', 'documents', 'foliens', 'enregistrements'];

export class VerrouDossiers {
  // Read at its first use: a page's first storage access waits on the
  // browser, and the first screen does not read the setting.
  #reglage = $state<ReglageVerrou | null>(null);
  #stocke: ReglageVerrou | null = null;
  get reglage(): ReglageVerrou {
    return this.#reglage ?? (this.#stocke ??= lireReglageVerrou());
  }
  set reglage(reglage: ReglageVerrou) {
    this.#reglage = reglage;
  }
  disponible = $state(false);
  erreur = $state<string | null>(null);

  /** Never closed on this build: no biometric check exists on the desktop. */
  ferme(_vue: string): boolean {
    return false;
  }

  geste(): void {}

  async deverrouiller(): Promise<boolean> {
    this.erreur = null;
    return true;
  }

  verrouiller(): void {}

  regler(partiel: Partial<ReglageVerrou>): void {
    this.reglage = { ...this.reglage, ...partiel };
    ecrireTexte(CLE_VERROU, JSON.stringify(this.reglage));
  }
}

export const verrouDossiers = new VerrouDossiers();

export interface Numerisation {
  chemin: string;
  pages: number;
  taille: number;
  [cle: string]: unknown;
}

function signaler(e: unknown): void {
  const texte = texteBrut(e);
  if (!texte.includes('ANNULE')) appli.message = texte;
}

/** The record a scan is filed to, as its caller names it. */
export interface CibleNumerisation {
  type: string;
  id: string;
  libelle: string;
}

export class LanceurNumerisation {
  document = $state<Numerisation | null>(null);
  cible = $state<CibleNumerisation | null>(null);
  #rappel: (() => void) | null = null;

  async lancer(cible: CibleNumerisation | null = null, rappel?: () => void): Promise<void> {
    if (verrouDossiers.ferme('griefs') && !(await verrouDossiers.deverrouiller())) return;
    try {
      const doc = await coquille.numeriser();
      this.cible = cible;
      this.#rappel = rappel ?? null;
      this.document = doc;
    } catch (e) {
      signaler(e);
    }
  }

  async capturer(): Promise<Numerisation | null> {
    try {
      return await coquille.numeriser();
    } catch (e) {
      signaler(e);
      return null;
    }
  }

  effacer(chemin: string): void {
    coquille.numerisationEffacer(chemin).catch(() => {});
  }

  fermer(fini: boolean): void {
    const doc = this.document;
    this.document = null;
    this.cible = null;
    if (doc) this.effacer(doc.chemin);
    const rappel = this.#rappel;
    this.#rappel = null;
    if (fini) rappel?.();
  }
}

export const numerisation = new LanceurNumerisation();
