// A menu opened from a button in its box (the composer's "Joindre", the
// conversation's options): open or closed, and how it was opened, so that a
// menu opened from the keyboard gives its first entry the focus.
import { suivreMenu, toucheMenu } from './conversation';

export class MenuBoite {
  ouvert = $state(false);
  boite = $state<HTMLElement | null>(null);
  #auClavier = false;

  /** Built while a component starts: the menu is followed while it is open. */
  constructor() {
    $effect(() => {
      if (!this.ouvert || !this.boite) return;
      return suivreMenu(this.boite, this.#auClavier, () => (this.ouvert = false));
    });
  }

  /** The button's click: a click without a pointer comes from the keyboard. */
  basculer = (e: MouseEvent) => {
    this.#auClavier = e.detail === 0;
    this.ouvert = !this.ouvert;
  };

  /** Keys in the box: Escape closes the menu, the arrows move among its entries. */
  touche = (e: KeyboardEvent) => toucheMenu(e, this.ouvert, () => (this.ouvert = false));
}
