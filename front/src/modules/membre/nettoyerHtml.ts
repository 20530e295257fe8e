// News bodies written on the union's side, rebuilt before they are shown:
// the HTML is parsed, and only the kept elements with their kept attributes
// are built again, in a fresh document that runs and loads nothing.

const GARDES = new Set(
  'a abbr b blockquote br caption code dd div dl dt em figcaption figure h1 h2 h3 h4 h5 h6 hr i img li ol p pre s small span strong sub sup table tbody td tfoot th thead tr u ul'.split(' '),
);
const JETES = new Set('script style template noscript iframe object embed svg math head title'.split(' '));

const ATTRIBUTS: Record<string, string[]> = {
  a: ['href', 'title'],
  img: ['src', 'alt', 'width', 'height'],
  td: ['colspan', 'rowspan'],
  th: ['colspan', 'rowspan'],
  abbr: ['title'],
};

const LIEN = /^(?:https:|mailto:)/i;
const IMAGE = /^(?:https:|data:image\/(?:png|jpeg|jpg|gif|webp);)/i;
const NOMBRE = /^\d{1,4}$/;

/** An attribute's kept value, or null when it goes. */
function valeurGardee(nom: string, valeur: string): string | null {
  switch (nom) {
    case 'href':
      return LIEN.test(valeur.trim()) ? valeur.trim() : null;
    case 'src':
      return IMAGE.test(valeur.trim()) ? valeur.trim() : null;
    case 'colspan':
    case 'rowspan':
    case 'width':
    case 'height':
      return NOMBRE.test(valeur) ? valeur : null;
    default:
      return valeur;
  }
}

/** The cleaned nodes of an HTML text, in a container of an inert document. */
export function construireNettoye(html: string): HTMLElement {
  const source = new DOMParser().parseFromString(html, 'text/html');
  const sortie = document.implementation.createHTMLDocument('');
  const conteneur = sortie.createElement('div');
  // Depth first with an explicit stack: a deeply nested body never exhausts the call stack.
  const pile: [Node, Node][] = [...source.body.childNodes].reverse().map((n) => [n, conteneur]);
  while (pile.length > 0) {
    const [noeud, parent] = pile.pop()!;
    if (noeud.nodeType === Node.TEXT_NODE) {
      parent.appendChild(sortie.createTextNode((noeud as Text).data));
      continue;
    }
    if (noeud.nodeType !== Node.ELEMENT_NODE) continue;
    const element = noeud as Element;
    const nom = element.localName.toLowerCase();
    if (JETES.has(nom)) continue;
    let cible = parent;
    if (GARDES.has(nom)) {
      const copie = sortie.createElement(nom);
      for (const attribut of ATTRIBUTS[nom] ?? []) {
        const valeur = element.getAttribute(attribut);
        const gardee = valeur === null ? null : valeurGardee(attribut, valeur);
        if (gardee !== null) copie.setAttribute(attribut, gardee);
      }
      if (nom === 'a') copie.setAttribute('rel', 'noopener noreferrer');
      parent.appendChild(copie);
      cible = copie;
    }
    // A template's content is no child: it goes with the template above.
    for (let i = element.childNodes.length - 1; i >= 0; i--) pile.push([element.childNodes[i], cible]);
  }
  return conteneur;
}

export function nettoyerHtml(html: string): string {
  return construireNettoye(typeof html === 'string' ? html : '').innerHTML;
}
