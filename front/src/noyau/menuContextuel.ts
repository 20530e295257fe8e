// The menus' rules: where the context menu stands inside the window, which
// entry the arrow keys reach, and the focus of a menu opened from the keyboard.

import { tick } from 'svelte';

export interface EntreeMenu {
  libelle: string;
  aide?: string;
  inactif?: boolean;
  danger?: boolean;
  action: () => void;
}

/** A null entry is a separator line. */
export type ChoixMenu = EntreeMenu | null;

const MARGE = 8;

/** Kept 8 px inside the window, at the pointer when it fits. */
export function placerMenu(
  x: number,
  y: number,
  largeur: number,
  hauteur: number,
  fenetreLargeur: number,
  fenetreHauteur: number,
): { gauche: number; haut: number } {
  return {
    gauche: Math.min(x, fenetreLargeur - largeur - MARGE),
    haut: Math.min(y, fenetreHauteur - hauteur - MARGE),
  };
}

/**
 * The enabled entry after (pas 1) or before (pas −1) the one at `depuis`
 * among `actives` (their positions, in order), wrapping round; the first
 * (or last) when the focus is on none of them.
 */
export function voisine(actives: number[], depuis: number, pas: 1 | -1): number | null {
  if (actives.length === 0) return null;
  const i = actives.indexOf(depuis);
  if (i < 0) return pas === 1 ? actives[0] : actives[actives.length - 1];
  return actives[(i + pas + actives.length) % actives.length];
}

/**
 * ArrowDown or ArrowUp in a menu: the focus moves to the next (or previous)
 * of its buttons that is enabled, wrapping round. Answers whether the key
 * was one of the two (then taken from the page).
 */
export function flecheMenu(e: KeyboardEvent, boutons: HTMLButtonElement[]): boolean {
  if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return false;
  e.preventDefault();
  const actives = boutons.flatMap((b, i) => (b.disabled ? [] : [i]));
  const cible = voisine(actives, boutons.indexOf(document.activeElement as HTMLButtonElement), e.key === 'ArrowDown' ? 1 : -1);
  if (cible !== null) boutons[cible].focus();
  return true;
}

/**
 * A menu just opened by its button's click: opened from the keyboard (a click
 * without a pointer), the focus goes to its first entry once it is drawn.
 */
export async function premiereEntreeAuClavier(e: MouseEvent, menu: () => HTMLElement | null): Promise<void> {
  if (e.detail !== 0) return;
  await tick();
  menu()?.querySelector<HTMLButtonElement>('button')?.focus();
}
