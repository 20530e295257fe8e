// The buttons that no style reaches: neither a shared kind of the theme nor
// a rule of their component (which marks what its rules reach with its own
// class). Such a button is drawn by the browser, in its font and colours.

const PARTAGEES = ['principal', 'secondaire', 'bouton-lien', 'm-retour', 'm-ligne'];

export function boutonsSansStyle(racine: ParentNode = document.body): string[] {
  return [...racine.querySelectorAll('button')]
    .filter(
      (b) =>
        ![...b.classList].some((c) => c.startsWith('svelte-') || PARTAGEES.includes(c)) &&
        !b.closest('.onglets-filtre, .onglets-pilules'),
    )
    .map((b) => (b.getAttribute('aria-label') || b.textContent || '').trim());
}
