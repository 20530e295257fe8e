// When to ask for an update, the offer kept, and the banner's state.

import { commandes } from './api';
import { appareil } from './appareil.svelte';
import { texteRejet } from './erreurs';

export const PREMIERE_VERIFICATION_MS = 15_000;
export const INTERVALLE_VERIFICATION_MS = 21_600_000;

export type EtatMiseAJour = 'repos' | 'cherche' | 'installe' | 'erreur';

export class MiseAJour {
  version = $state<string | null>(null);
  offre = $state<{ version: string; notes: string } | null>(null);
  etat = $state<EtatMiseAJour>('repos');
  erreur = $state<string | null>(null);
  reportee = $state(false);
  verifiee = $state<Date | null>(null);
  readonly possible: boolean;

  constructor(possible = !appareil.appareilMobile) {
    this.possible = possible;
  }

  demarrer(): () => void {
    if (!this.possible) return () => {};
    commandes
      .versionApp()
      .then((v) => (this.version = v))
      .catch(() => {});
    let intervalle: ReturnType<typeof setInterval> | null = null;
    const premiere = setTimeout(() => void this.chercher(true), PREMIERE_VERIFICATION_MS);
    intervalle = setInterval(() => void this.chercher(true), INTERVALLE_VERIFICATION_MS);
    return () => {
      clearTimeout(premiere);
      if (intervalle) clearInterval(intervalle);
    };
  }

  async chercher(silencieux = false): Promise<void> {
    if (!this.possible || this.etat === 'cherche' || this.etat === 'installe') return;
    this.etat = 'cherche';
    this.erreur = null;
    try {
      this.offre = await commandes.chercherMiseAJour();
      this.verifiee = new Date();
      this.etat = 'repos';
    } catch (e) {
      if (silencieux) this.etat = 'repos';
      else {
        this.etat = 'erreur';
        this.erreur = texteRejet(e);
      }
    }
  }

  async installer(): Promise<void> {
    // The state changes before the call: a second click meanwhile starts nothing.
    if (!this.offre || this.etat === 'installe') return;
    this.etat = 'installe';
    this.erreur = null;
    try {
      await commandes.installerMiseAJour();
    } catch (e) {
      this.etat = 'erreur';
      this.erreur = texteRejet(e);
    }
  }

  reporter(): void {
    this.reportee = true;
  }
}

export const miseAJour = new MiseAJour();
