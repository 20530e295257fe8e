// A list whose rows leave while one of their controls has the focus (an
// answered convocation, a ticked task): `use:relaisDuFocus={{ lignes }}` gives
// the focus to the same control of the row that takes the place of the one
// that left, else of the row before it, else to the list's first heading (or
// the list itself), instead of letting it fall to the page. A control that
// drops the focus while disabled for its write takes it back when enabled.

import { focalisables } from './dialogue';

export interface OptionsRelais {
  /** The selector of the list's rows, among its descendants. */
  lignes: string;
}

interface Place {
  controle: HTMLElement;
  ligne: HTMLElement;
  rang: number;
}

/** What tells a row's control from its others: its label, else its text. */
const nomDe = (e: HTMLElement) => (e.getAttribute('aria-label') ?? e.textContent ?? '').trim();

/** The same kind of control: same element, type and classes. */
const sorteDe = (e: HTMLElement) => `${e.tagName} ${e.getAttribute('type') ?? ''} ${e.className}`;

/** The control of `ligne` that stands for `controle` of the row that left. */
function pendant(ligne: HTMLElement, controle: HTMLElement): HTMLElement | null {
  const candidats = focalisables(ligne);
  const nom = nomDe(controle);
  const sorte = sorteDe(controle);
  return candidats.find((c) => nomDe(c) === nom) ?? candidats.find((c) => sorteDe(c) === sorte) ?? candidats[0] ?? null;
}

export function relaisDuFocus(liste: HTMLElement, options: OptionsRelais) {
  let { lignes } = options;
  let place: Place | null = null;
  const rangees = () => [...liste.querySelectorAll<HTMLElement>(lignes)];

  // Where the focus stands, noted each time it moves: inside a row, or elsewhere.
  const noter = (e: FocusEvent) => {
    const cible = e.target instanceof HTMLElement ? e.target : null;
    const ligne = cible && liste.contains(cible) ? cible.closest<HTMLElement>(lignes) : null;
    place = cible && ligne && liste.contains(ligne) ? { controle: cible, ligne, rang: rangees().indexOf(ligne) } : null;
  };
  // A press elsewhere than the control puts the focus where the user chose.
  const appui = (e: Event) => {
    if (place && !place.controle.contains(e.target as Node | null)) place = null;
  };

  const relayer = () => {
    const p = place;
    const ici = document.activeElement;
    if (!p || (ici && ici !== document.body && ici.isConnected)) return;
    if (p.controle.isConnected) {
      // Disabled for a moment (its write in flight), it dropped the focus: it takes it back once enabled.
      if (!p.controle.matches(':disabled')) p.controle.focus();
      return;
    }
    place = null;
    const reste = rangees();
    const ligne = p.ligne.isConnected ? p.ligne : (reste[Math.min(p.rang, reste.length - 1)] ?? null);
    let cible = ligne ? pendant(ligne, p.controle) : null;
    if (!cible) {
      cible = liste.querySelector<HTMLElement>('h1, h2, h3, h4, h5, h6') ?? liste;
      if (!cible.hasAttribute('tabindex')) cible.setAttribute('tabindex', '-1');
    }
    cible.focus();
  };

  const observateur = new MutationObserver(relayer);
  observateur.observe(liste, { childList: true, subtree: true, attributes: true, attributeFilter: ['disabled'] });
  document.addEventListener('focusin', noter);
  document.addEventListener('pointerdown', appui, true);
  return {
    update(nouvelles: OptionsRelais) {
      ({ lignes } = nouvelles);
    },
    destroy() {
      observateur.disconnect();
      document.removeEventListener('focusin', noter);
      document.removeEventListener('pointerdown', appui, true);
    },
  };
}
