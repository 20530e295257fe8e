// The "Plus" menu of the rail and of the tab bar: whether it is open, its
// button and panel (a press outside or Escape closes it, and Escape gives the
// focus back to "Plus"), and the feedback form it opens.
import { droits } from './droits.svelte';
import { fermerAuDehors } from './fermeture';
import { VUES_PRINCIPALES, disponible, principaleDe, type Vue } from './vues';

export class OuverturePlus {
  ouvert = $state(false);
  retroaction = $state(false);
  bouton = $state<HTMLElement | null>(null);
  panneau = $state<HTMLElement | null>(null);
  /** The main views the rights offer, each a button of its own beside "Plus". */
  principales = $derived(VUES_PRINCIPALES.filter((v) => disponible(v, droits.modules)));

  /** Built while the component starts: the menu is followed while it is open. */
  constructor() {
    $effect(() => {
      if (!this.ouvert) return;
      return fermerAuDehors(() => this.bouton, () => [this.panneau], () => (this.ouvert = false));
    });
  }

  basculer = () => (this.ouvert = !this.ouvert);
  fermer = () => (this.ouvert = false);
  /** Closing the feedback form closes the menu that opened it. */
  fermerRetroaction = () => {
    this.retroaction = false;
    this.ouvert = false;
  };

  /** "Plus" stands lit while its menu is open or the view is none of the main ones. */
  actif(vue: Vue): boolean {
    return this.ouvert || !principaleDe(vue);
  }

  /** A view chosen from the bar or the menu closes the menu; the current view is not chosen again. */
  choisir(v: Vue, vue: Vue, onchoix: (vue: Vue) => void): void {
    this.ouvert = false;
    if (v !== vue) onchoix(v);
  }
}
