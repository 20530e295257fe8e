// What every dialog does with the keyboard (`use:dialogue={{ fermer }}`): it
// takes the focus when it opens, keeps Tab and Shift+Tab among its own
// controls, closes on Escape, and gives the focus back to what opened it.
// Dialogs opened over a dialog stack: only the one on top answers the keys.

export interface OptionsDialogue {
  /** Closes the dialog on Escape; without it, Escape does nothing. */
  fermer?: () => void;
}

const FOCALISABLES = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
  '[contenteditable="true"]',
].join(', ');

const pile: HTMLElement[] = [];

/** The controls of `noeud` that Tab reaches, in document order. */
export function focalisables(noeud: HTMLElement): HTMLElement[] {
  return [...noeud.querySelectorAll<HTMLElement>(FOCALISABLES)].filter(
    (e) => !e.closest('[hidden], [inert]') && e.tabIndex >= 0,
  );
}

export function dialogue(noeud: HTMLElement, options: OptionsDialogue = {}) {
  let fermer = options.fermer;
  const actif = document.activeElement;
  const ouvreur = actif instanceof HTMLElement && actif !== document.body && !noeud.contains(actif) ? actif : null;
  pile.push(noeud);
  if (!noeud.hasAttribute('tabindex')) noeud.setAttribute('tabindex', '-1');
  if (!noeud.contains(document.activeElement)) {
    const cible = noeud.querySelector<HTMLElement>('[autofocus]') ?? focalisables(noeud)[0] ?? noeud;
    cible.focus({ preventScroll: true });
  }

  const touche = (e: KeyboardEvent) => {
    if (pile[pile.length - 1] !== noeud || e.defaultPrevented) return;
    if (e.key === 'Escape') {
      if (!fermer) return;
      e.preventDefault();
      e.stopPropagation();
      fermer();
    } else if (e.key === 'Tab') {
      const liste = focalisables(noeud);
      const ici = document.activeElement;
      const dedans = ici instanceof HTMLElement && noeud.contains(ici) && ici !== noeud;
      if (liste.length === 0) {
        e.preventDefault();
        noeud.focus({ preventScroll: true });
      } else if (e.shiftKey && (!dedans || ici === liste[0])) {
        e.preventDefault();
        liste[liste.length - 1].focus();
      } else if (!e.shiftKey && (!dedans || ici === liste[liste.length - 1])) {
        e.preventDefault();
        liste[0].focus();
      }
    }
  };
  document.addEventListener('keydown', touche);

  return {
    update(nouvelles: OptionsDialogue = {}) {
      fermer = nouvelles.fermer;
    },
    destroy() {
      document.removeEventListener('keydown', touche);
      const i = pile.lastIndexOf(noeud);
      if (i >= 0) pile.splice(i, 1);
      const ici = document.activeElement;
      const perdu = !ici || ici === document.body || noeud.contains(ici) || !ici.isConnected;
      if (ouvreur?.isConnected && perdu) ouvreur.focus({ preventScroll: true });
    },
  };
}

export interface OptionsDepliant {
  fermer: () => void;
  /** The control that opens the panel: a press on it is its own toggle, not an outside press. */
  ouvreur?: HTMLElement | null;
}

// A panel that drops from a control (`use:depliant={{ fermer, ouvreur }}`):
// Escape and a press anywhere outside it close it; Escape gives the focus
// back to the control that opened it. Both are heard before a dialog that
// holds the panel, so that Escape closes the panel first.
export function depliant(noeud: HTMLElement, options: OptionsDepliant) {
  let { fermer, ouvreur } = options;
  const appui = (e: PointerEvent | MouseEvent) => {
    const cible = e.target as Node | null;
    if (!cible || noeud.contains(cible) || ouvreur?.contains(cible)) return;
    fermer();
  };
  const touche = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || e.defaultPrevented || pile.some((d) => !d.contains(noeud))) return;
    e.preventDefault();
    const dedans = noeud.contains(document.activeElement);
    fermer();
    if (dedans || document.activeElement === document.body) ouvreur?.focus({ preventScroll: true });
  };
  document.addEventListener('pointerdown', appui, true);
  document.addEventListener('keydown', touche, true);
  return {
    update(nouvelles: OptionsDepliant) {
      ({ fermer, ouvreur } = nouvelles);
    },
    destroy() {
      document.removeEventListener('pointerdown', appui, true);
      document.removeEventListener('keydown', touche, true);
    },
  };
}

/**
 * `use:prendreLeFocus`: the field takes the focus when it is drawn, even from
 * the button that opened it and stays beside it (`autofocus` only acts when
 * nothing has the focus).
 */
export function prendreLeFocus(champ: HTMLElement): void {
  champ.focus();
}
