// The documents screen on the fake bridge, timed in the browser:
// `window.__documents.liste(n, fois)` mounts the screen on a folder of n
// files with n classifications (each file filed once) and times it from the
// mount to the frame where every row and every "Classé" badge is drawn,
// beside the floor: the same listing and classifications read through the
// same bridge, indexed by id and by path, and the same rows drawn as plain
// DOM (icon, name, badge, date, size, actions button). Screen and floor in
// turns, the first switched every round; medians of each and of the ratios.
import '../../front/src/theme/theme.css';
import { mount, unmount } from 'svelte';
import { enAlternance, image, jusqua } from '../mesurePage';
import { compteConnecte, lecture, pont, rulvaConnecte } from '../../front/src/essais/pontFactice';
import { appli } from '../../front/src/noyau/appli.svelte';
import EcranDocuments from '../../front/src/modules/documents/EcranDocuments.svelte';
import {
  badge,
  classementsDe,
  indexerClassements,
  lireDocument,
  nomAffiche,
  texteDate,
  texteTaille,
  type Classement,
  type Document,
} from '../../front/src/modules/documents/regles';

const banc = document.getElementById('banc')!;
const EXTENSIONS = ['docx', 'pdf', 'xlsx', 'txt', 'jpg', 'odt', 'm4a', 'zip'];

function entrees(n: number) {
  return Array.from({ length: n }, (_, i) => ({
    nom: `Pièce ${i} du grief ${Math.floor(i / 4)}.${EXTENSIONS[i % EXTENSIONS.length]}`,
    chemin: `Griefs/Pièce ${i} du grief ${Math.floor(i / 4)}.${EXTENSIONS[i % EXTENSIONS.length]}`,
    dossier: false,
    taille: 1000 + i * 977,
    modifie: new Date(Date.UTC(2025, 0, 1) + i * 3_600_000).toUTCString(),
    file_id: String(10_000 + i),
  }));
}

// Half the classifications name the file by its cloud id, half by its path.
function classes(liste: ReturnType<typeof entrees>) {
  return liste.map((e, i) => ({
    id: i,
    file_id: i % 2 === 0 ? e.file_id : '',
    chemin: i % 2 === 0 ? '' : `/${e.chemin}`,
    cible: { type: 'legalcase', id: Math.floor(i / 4) },
  }));
}

function brancher(liste: unknown[], classements: unknown[]) {
  pont.reinitialiser();
  localStorage.setItem('quorvane.documents', 'Griefs');
  appli.rulva = rulvaConnecte() as never;
  appli.compte = compteConnecte() as never;
  pont.repondre('documents_lister', liste);
  pont.repondre('documents_ouverts', []);
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
    if (chemin.startsWith('documents/classes?')) return lecture({ classes: classements });
    throw { genre: 'serveur', code: 'NOT_FOUND', message: 'Introuvable (NOT_FOUND, 404)' };
  });
}

async function ecran(n: number, balisage?: (b: string) => void) {
  const liste = entrees(n);
  brancher(liste, classes(liste));
  await image();
  const t0 = performance.now();
  const e = mount(EcranDocuments, { target: banc });
  // Cheap look-ups only: rows and badges are drawn in one flush each, the
  // last one tells.
  await jusqua(() => banc.querySelector(`tbody tr:nth-child(${n}) .badge`) !== null);
  await image();
  const temps = performance.now() - t0;
  performance.measure('ecran', { start: t0, duration: temps });
  balisage?.(texteBalisage());
  await unmount(e);
  return { temps };
}

function el(nom: string, classe: string, ...enfants: (Node | string)[]) {
  const e = document.createElement(nom);
  if (classe) e.className = classe;
  e.append(...enfants);
  return e;
}

// The screen's scoping class, read from its style sheet, so that the floor's
// elements carry the screen's own rules.
function portee() {
  for (const feuille of Array.from(document.styleSheets))
    for (const regle of Array.from(feuille.cssRules)) {
      const m = /\.documents\.(svelte-[\w-]+)/.exec((regle as CSSStyleRule).selectorText ?? '');
      if (m) return m[1];
    }
  throw new Error("les styles de l'écran des documents sont introuvables");
}

// The screen's frame around its rows, as it draws it once the listing is in:
// the path, the tools, the table's head, the details panel beside.
const cadre = (p: string) =>
  `<section class="documents ${p}" aria-label="Documents"><div class="principal-documents ${p}"><header class="entete ${p}">` +
  `<nav class="miettes ${p}" aria-label="Emplacement"><button type="button" class="lien ${p}">Documents</button> ` +
  `<span aria-hidden="true">›</span> <button type="button" class="lien ${p}">Griefs</button></nav> ` +
  `<button type="button" class="lien ${p}">Ouvrir sur QuorvaneWeb</button></header> <div class="outils ${p}">` +
  `<button type="button" class="secondaire">Nouveau dossier</button> <button type="button" class="secondaire">Téléverser</button> ` +
  `<input type="search" placeholder="Filtrer…" aria-label="Filtrer" class="${p}"> </div>    <table class="liste ${p}"><thead><tr>` +
  `<th class="${p}">Nom</th><th class="${p}">Modifié</th><th class="${p}">Taille</th><th class="${p}"><span class="invisible ${p}">Actions</span></th>` +
  `</tr></thead><tbody class="${p}"></tbody></table> </div> <aside class="details ${p}" aria-label="Détails">` +
  `<p class="discret ${p}">Choisissez un élément pour voir ses détails.</p></aside></section>  `;

async function plancher(n: number, balisage?: (b: string) => void) {
  const liste = entrees(n);
  brancher(liste, classes(liste));
  const p = portee();
  await image();
  const t0 = performance.now();
  const docs = ((await pont.invoquer('documents_lister', { dossier: 'Griefs' })) as unknown[])
    .map(lireDocument)
    .filter((d): d is Document => d !== null);
  const lu = (await pont.invoquer('app_lire', { chemin: 'documents/classes?chemin=Griefs', garder: true })) as {
    donnees: { classes: Classement[] };
  };
  const index = indexerClassements(lu.donnees.classes);
  banc.insertAdjacentHTML('beforeend', cadre(p));
  const corps = banc.querySelector('tbody')!;
  for (const d of docs) {
    const b = badge(d.nom);
    const icone = el('span', 'icone-fichier', b.lettres);
    icone.setAttribute('aria-hidden', 'true');
    icone.style.background = b.couleur;
    const nom = el('div', `nom ${p}`, icone, ' ', el('span', 'texte-nom', nomAffiche(d.nom, d.chemin)), ' ');
    if (classementsDe(d, index).length > 0) nom.append(el('span', 'puce info badge', 'Classé'));
    nom.append(' ');
    const actions = el('button', '', '⋯');
    actions.setAttribute('type', 'button');
    actions.setAttribute('aria-label', 'Actions');
    actions.className = p;
    corps.append(
      el('tr', p, el('td', p, nom), el('td', p, texteDate(d.modifie)), el('td', p, texteTaille(d.taille)), el('td', `actions ${p}`, actions)),
    );
  }
  await image();
  const temps = performance.now() - t0;
  performance.measure('plancher', { start: t0, duration: temps });
  balisage?.(texteBalisage());
  banc.replaceChildren();
  return { temps };
}

// The page's markup, comments (the screen's anchors) left out.
function texteBalisage() {
  const copie = banc.cloneNode(true) as HTMLElement;
  const parcours = document.createTreeWalker(copie, NodeFilter.SHOW_COMMENT);
  const commentaires: ChildNode[] = [];
  while (parcours.nextNode()) commentaires.push(parcours.currentNode as ChildNode);
  for (const c of commentaires) c.remove();
  return copie.innerHTML;
}

async function balisages(n: number) {
  let e = '';
  let p = '';
  await ecran(n, (b) => (e = b));
  await plancher(n, (b) => (p = b));
  return { ecran: e, plancher: p };
}

async function liste(n: number, fois: number) {
  // Like for like: the floor draws the screen's very markup.
  const b = await balisages(20);
  if (b.ecran !== b.plancher) {
    let i = 0;
    while (b.ecran[i] === b.plancher[i]) i++;
    const autour = (t: string) => t.slice(Math.max(0, i - 160), i + 160);
    throw new Error(`le plancher ne dessine pas le balisage de l'écran :\n${autour(b.ecran)}\n${autour(b.plancher)}`);
  }
  return (await enAlternance(fois, () => ecran(n), () => plancher(n))).temps;
}

(window as unknown as { __documents: unknown }).__documents = { liste, balisages };
