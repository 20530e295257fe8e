// Plain DOM nodes for the parts of long lists that a row draws itself in one
// effect, instead of a reactive block for each part.

/**
 * An element `nom` with its class (none when empty) and its children, a text
 * becoming a text node (an empty text none, as `textContent` would give).
 */
export function element(nom: string, classe = '', ...enfants: (Node | string)[]): HTMLElement {
  const e = document.createElement(nom);
  if (classe) e.className = classe;
  for (const enfant of enfants) if (enfant !== '') e.append(enfant);
  return e;
}
