// The agenda's lanes of one day, timed in Node on the interface's own module
// (compiled by Vite's esbuild on the fly), beside their floor: sorting the
// same items by start. 500 and 1,000 items all overlapping (one lane each),
// and 500 in short bursts; the lanes stay n log n: twice the items ≤ 2.5×
// the time. Medians of N runs (default 15).
//   node bench/couloirs.mjs [N]
import { transform } from '../front/node_modules/esbuild/lib/main.js';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const iterations = Number(process.argv[2] ?? '15');
const dossier = mkdtempSync(join(tmpdir(), 'banc-couloirs-'));
try {
  // grille.ts imports only the dates module: both compiled into the folder.
  const source = (f) => readFileSync(new URL(`../front/src/${f}`, import.meta.url), 'utf8');
  const dates = await transform(source('noyau/dates.ts'), { loader: 'ts', format: 'esm' });
  const grille = await transform(source('modules/agenda/grille.ts').replace("'../../noyau/dates'", "'./dates.mjs'"), { loader: 'ts', format: 'esm' });
  writeFileSync(join(dossier, 'dates.mjs'), dates.code);
  writeFileSync(join(dossier, 'grille.mjs'), grille.code);
  const { couloirs } = await import(pathToFileURL(join(dossier, 'grille.mjs')).href);

  const deux = (n) => String(n).padStart(2, '0');
  const heure = (minutes) => `2026-03-02T${deux(Math.floor(minutes / 60))}:${deux(minutes % 60)}`;
  const chevauches = (n) => Array.from({ length: n }, (_, i) => ({ id: `o${i}`, debut: heure(i % 600), fin: heure(1380) }));
  const rafales = (n) => Array.from({ length: n }, (_, i) => ({ id: `o${i}`, debut: heure((i * 2) % 1400), fin: heure(((i * 2) % 1400) + 20) }));
  const mediane = (f) => {
    const t = [];
    for (let k = 0; k < iterations; k++) {
      const d = performance.now();
      f();
      t.push(performance.now() - d);
    }
    return t.sort((a, b) => a - b)[Math.floor(t.length / 2)];
  };
  const mesurer = (nom, items) => {
    const travail = mediane(() => couloirs(items));
    const plancher = mediane(() => [...items].sort((a, b) => (a.debut < b.debut ? -1 : a.debut > b.debut ? 1 : 0)));
    console.log(`${nom} : ${travail.toFixed(3)} ms ; tri seul : ${plancher.toFixed(3)} ms ; rapport au plancher ${(travail / plancher).toFixed(2)}`);
    return travail;
  };
  const cinqCents = mesurer('500 chevauchés', chevauches(500));
  const mille = mesurer('1000 chevauchés', chevauches(1000));
  mesurer('500 en rafales', rafales(500));
  console.log(`deux fois plus d'éléments : ${(mille / cinqCents).toFixed(2)} × le temps (but ≤ 2.5)`);
} finally {
  rmSync(dossier, { recursive: true, force: true });
}
