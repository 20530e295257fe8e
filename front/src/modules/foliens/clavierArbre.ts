// The keyboard of a tree (role "tree"): one row holds the focus stop (roving
// focus: the chosen row, else the first); Up and Down move to the row above
// or below, Home and End to the first and last, Right and Left unfold and
// fold a group, Enter (or Space) opens the row as a click on it would. The
// row's own buttons are reached by the mouse, and by Tab from the current
// row only, so that a long tree is one stop of the Tab order.
//   <div role="tree" use:clavierArbre> … rows [role=treeitem], the button that
//   opens a row marked [data-ouvrir] …

const TOUCHES = new Set(['ArrowDown', 'ArrowUp', 'Home', 'End', 'ArrowRight', 'ArrowLeft', 'Enter', ' ']);

export function clavierArbre(arbre: HTMLElement): { destroy(): void } {
  let courante: HTMLElement | null = null;
  const lignes = () => [...arbre.querySelectorAll<HTMLElement>('[role="treeitem"]')];

  function ranger(): void {
    const toutes = lignes();
    if (!courante || !courante.isConnected || !arbre.contains(courante))
      courante = toutes.find((l) => l.getAttribute('aria-selected') === 'true') ?? toutes[0] ?? null;
    for (const l of toutes) {
      const ici = l === courante;
      if (l.tabIndex !== (ici ? 0 : -1)) l.tabIndex = ici ? 0 : -1;
      for (const b of l.querySelectorAll<HTMLElement>('button')) {
        const voulu = ici && !b.hasAttribute('data-ouvrir') ? 0 : -1;
        if (b.tabIndex !== voulu) b.tabIndex = voulu;
      }
    }
  }

  function aller(ligne: HTMLElement | undefined): void {
    if (!ligne) return;
    courante = ligne;
    ranger();
    ligne.focus();
  }

  function touche(ev: KeyboardEvent): void {
    const cible = ev.target as HTMLElement;
    // The row, or its opening button (a click leaves the focus there); a field
    // or another button inside a row keeps its keys.
    const ligne = cible.hasAttribute?.('data-ouvrir') ? cible.closest<HTMLElement>('[role="treeitem"]') : cible;
    if (!ligne || ligne.getAttribute('role') !== 'treeitem' || !TOUCHES.has(ev.key) || ev.altKey || ev.ctrlKey || ev.metaKey)
      return;
    ev.preventDefault();
    const toutes = lignes();
    const i = toutes.indexOf(ligne);
    const ouvrir = () => ligne.querySelector<HTMLElement>('[data-ouvrir]')?.click();
    const deplie = ligne.getAttribute('aria-expanded');
    switch (ev.key) {
      case 'ArrowDown':
        aller(toutes[i + 1]);
        break;
      case 'ArrowUp':
        aller(toutes[i - 1]);
        break;
      case 'Home':
        aller(toutes[0]);
        break;
      case 'End':
        aller(toutes[toutes.length - 1]);
        break;
      case 'ArrowRight':
        if (deplie === 'false') ouvrir();
        else if (deplie === 'true') aller(toutes[i + 1]);
        break;
      case 'ArrowLeft':
        if (deplie === 'true') ouvrir();
        break;
      default:
        ouvrir();
    }
  }

  function focus(ev: FocusEvent): void {
    const ligne = (ev.target as HTMLElement).closest?.<HTMLElement>('[role="treeitem"]');
    if (ligne && ligne !== courante) {
      courante = ligne;
      ranger();
    }
  }

  // Rows come and go (a section opened, a group folded, the tree read again).
  const observateur = new MutationObserver(() => ranger());
  observateur.observe(arbre, { childList: true, subtree: true, attributes: true, attributeFilter: ['aria-selected'] });
  arbre.addEventListener('keydown', touche);
  arbre.addEventListener('focusin', focus);
  ranger();
  return {
    destroy() {
      observateur.disconnect();
      arbre.removeEventListener('keydown', touche);
      arbre.removeEventListener('focusin', focus);
    },
  };
}
