// The current staff view, its target, the one-step return and the back
// handlers of panels and dialogs.

import { untrack } from 'svelte';
import { appli } from './appli.svelte';
import type { Vue } from './vues';

type Gestionnaire = () => boolean;

export class Navigation {
  vue = $state<Vue>('aujourdhui');
  cible = $state<string | null>(null);
  depuis = $state<Vue | null>(null);
  retours = $state<Gestionnaire[]>([]);

  aller(vue: Vue, cible: string | null = null): void {
    // The guard of the screen shown (installed while it is mounted).
    const garde = appli.avantDeQuitter;
    if (vue !== this.vue && garde) {
      const depart = this.vue;
      const permis = garde();
      if (permis instanceof Promise) {
        // The screen waits for a save or a confirmation: the view changes after.
        void permis.then((oui) => {
          if (oui && this.vue === depart) this.#changer(vue, cible);
        }, () => {});
        return;
      }
      if (!permis) return;
    }
    this.#changer(vue, cible);
  }

  #changer(vue: Vue, cible: string | null): void {
    this.depuis = cible !== null && vue !== this.vue ? this.vue : null;
    this.cible = cible;
    this.vue = vue;
  }

  revenir(): boolean {
    if (this.depuis === null || this.depuis === this.vue) return false;
    this.vue = this.depuis;
    this.depuis = null;
    this.cible = null;
    return true;
  }

  surRetour(gestionnaire: Gestionnaire): () => void {
    // Read untracked: panels register from their effects.
    this.retours = [...untrack(() => this.retours), gestionnaire];
    return () => {
      this.retours = untrack(() => this.retours).filter((g) => g !== gestionnaire);
    };
  }

  retour(): boolean {
    for (const g of [...this.retours].reverse()) if (g()) return true;
    if (this.revenir()) return true;
    if (this.vue !== 'aujourdhui') {
      this.aller('aujourdhui');
      return true;
    }
    return false;
  }

  prendre(): string | null {
    const c = this.cible;
    this.cible = null;
    return c;
  }
}

export const navigation = new Navigation();
