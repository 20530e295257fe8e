// The documents screen on the fake bridge, timed in the browser:
// `window.__documents.liste(n, fois)` mounts the screen on a folder of n
// files with n classifications (each file filed once) and times it from the
// mount to the frame where every row and every "Classé" badge is drawn,
// beside the floor: the same listing and classifications read through the
// same bridge, indexed by id and by path, and the same rows drawn as plain
// DOM (icon, name, badge, date, size, actions button). Screen and floor in
// turns, the first switched every round; medians of each and of the ratios.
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

async function ecran(n: number) {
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
  await unmount(e);
  return { temps };
}

function el(nom: string, classe: string, ...enfants: (Node | string)[]) {
  const e = document.createElement(nom);
  if (classe) e.className = classe;
  e.append(...enfants);
  return e;
}

async function plancher(n: number) {
  const liste = entrees(n);
  brancher(liste, classes(liste));
  await image();
  const t0 = performance.now();
  const docs = ((await pont.invoquer('documents_lister', { dossier: 'Griefs' })) as unknown[])
    .map(lireDocument)
    .filter((d): d is Document => d !== null);
  const lu = (await pont.invoquer('app_lire', { chemin: 'documents/classes?chemin=Griefs', garder: true })) as {
    donnees: { classes: Classement[] };
  };
  const index = indexerClassements(lu.donnees.classes);
  const table = document.createElement('table');
  const corps = document.createElement('tbody');
  for (const d of docs) {
    const b = badge(d.nom);
    const icone = el('span', 'icone-fichier', b.lettres);
    icone.style.background = b.couleur;
    const nom = el('div', 'nom', icone, el('span', 'texte-nom', nomAffiche(d.nom, d.chemin)));
    if (classementsDe(d, index).length > 0) nom.append(el('span', 'puce info badge', 'Classé'));
    const actions = el('button', '', '⋯');
    actions.setAttribute('aria-label', 'Actions');
    corps.append(el('tr', '', el('td', '', nom), el('td', '', texteDate(d.modifie)), el('td', '', texteTaille(d.taille)), el('td', 'actions', actions)));
  }
  table.append(corps);
  banc.append(table);
  await image();
  const temps = performance.now() - t0;
  table.remove();
  return { temps };
}

async function liste(n: number, fois: number) {
  return (await enAlternance(fois, () => ecran(n), () => plancher(n))).temps;
}

(window as unknown as { __documents: unknown }).__documents = { liste };
