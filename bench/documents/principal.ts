// The documents screen on the fake bridge, timed in the browser:
// `window.__documents.liste(n, classes, fois)` mounts the screen on a folder
// of n files, with n classifications (each file filed once) or none, and
// times it from the mount to the frame where every row (and every "Classé"
// badge) is drawn; medians of the runs.
import { mount, unmount } from 'svelte';
import { image, jusqua, mediane } from '../mesurePage';
import { compteConnecte, lecture, pont, rulvaConnecte } from '../../front/src/essais/pontFactice';
import { appli } from '../../front/src/noyau/appli.svelte';
import EcranDocuments from '../../front/src/modules/documents/EcranDocuments.svelte';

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

async function une(n: number, avecClasses: boolean) {
  const liste = entrees(n);
  brancher(liste, avecClasses ? classes(liste) : []);
  await image();
  const t0 = performance.now();
  const ecran = mount(EcranDocuments, { target: banc });
  // Cheap look-ups only, so that the waiting costs the same on both sides:
  // rows and badges are drawn in one flush each, the last one tells.
  await jusqua(() => banc.querySelector(`tbody tr:nth-child(${n})`) !== null);
  // The classifications are read once the listing is in: all their badges drawn.
  if (avecClasses) await jusqua(() => banc.querySelector(`tbody tr:nth-child(${n}) .badge`) !== null);
  else await jusqua(() => pont.appelsDe('app_lire').length > 0);
  await image();
  const temps = performance.now() - t0;
  await unmount(ecran);
  return temps;
}

async function liste(n: number, fois: number) {
  const avec: number[] = [];
  const sans: number[] = [];
  for (let i = 0; i <= fois; i++) {
    const a = await une(n, true);
    const s = await une(n, false);
    if (i > 0) {
      avec.push(a);
      sans.push(s);
    }
  }
  return { avec: mediane(avec), sans: mediane(sans) };
}

(window as unknown as { __documents: unknown }).__documents = { liste };
