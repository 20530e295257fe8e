// An open menu closes on Escape and on a press anywhere outside it; the press
// still reaches what it lands on (no veil swallows it). Escape gives the focus
// back to the menu's button when it was inside the menu.

export function fermerAuDehors(
  bouton: () => HTMLElement | null | undefined,
  dedans: () => Array<Node | null | undefined>,
  fermer: () => void,
): () => void {
  const contient = (n: Node | null) => [bouton(), ...dedans()].some((e) => e && n && e.contains(n));
  const clic = (e: Event) => {
    if (!contient(e.target as Node | null)) fermer();
  };
  const touche = (e: KeyboardEvent) => {
    if (e.key !== 'Escape') return;
    const rendre = contient(document.activeElement);
    fermer();
    if (rendre) bouton()?.focus();
  };
  document.addEventListener('mousedown', clic);
  document.addEventListener('touchstart', clic);
  document.addEventListener('keydown', touche);
  return () => {
    document.removeEventListener('mousedown', clic);
    document.removeEventListener('touchstart', clic);
    document.removeEventListener('keydown', touche);
  };
}
