// A benchmark page of bench/ (an index.html with its script), built by Vite
// with the interface's own Svelte and its bridge swapped for the page's own
// pont.ts, else the interface's fake program (pontBanc.ts), and served on
// loopback with the pages of the editors' tests.
import { existsSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { avecPontFactice, servirPageEditeurs } from '../front/essais/pageEditeurs.mjs';

const ici = dirname(fileURLToPath(import.meta.url));

/** Builds and serves the page of folder `nom` in bench/; answers the service of `servirPageEditeurs`. */
export function servirPageBanc(nom) {
  const propre = resolve(ici, nom, 'pont.ts');
  return servirPageEditeurs(resolve(ici, nom), avecPontFactice(existsSync(propre) ? propre : resolve(ici, 'pontBanc.ts')));
}
