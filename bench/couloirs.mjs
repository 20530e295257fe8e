// The agenda's pure layout, timed in Node on the interface's own modules
// (compiled by Vite's esbuild on the fly):
// - the lanes of one day beside their floor, sorting the same items by start:
//   500 and 1,000 items all overlapping (one lane each), and 500 in short
//   bursts; the lanes stay n log n: twice the items ≤ 2.5× the time;
// - the items by day of a month stream of 100 weeks holding 5,000
//   occurrences, beside the same 700 day rows built without items (floor).
// Medians of N runs (default 15).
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
  const modules = { 'noyau/dates.ts': 'dates.mjs', 'modules/agenda/grille.ts': 'grille.mjs', 'modules/agenda/titres.ts': 'titres.mjs', 'modules/agenda/regles.ts': 'regles.mjs' };
  for (const [f, nom] of Object.entries(modules)) {
    const texte = source(f).replace("'../../noyau/dates'", "'./dates.mjs'").replace("'./grille'", "'./grille.mjs'").replace("'./titres'", "'./titres.mjs'");
    writeFileSync(join(dossier, nom), (await transform(texte, { loader: 'ts', format: 'esm' })).code);
  }
  const { couloirs, cleJour } = await import(pathToFileURL(join(dossier, 'grille.mjs')).href);
  const { parJour } = await import(pathToFileURL(join(dossier, 'regles.mjs')).href);
  const { ajouterJours } = await import(pathToFileURL(join(dossier, 'dates.mjs')).href);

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

  // 100 weeks from a Monday, 5,000 occurrences spread over them in 13 blocks.
  const jours = Array.from({ length: 700 }, (_, i) => ajouterJours('2026-01-05', i));
  const natures = ['seance', 'echeance', 'tache', 'audience', 'liberation'];
  const blocs = Array.from({ length: 13 }, (_, b) =>
    Array.from({ length: 5000 / 13 + 1 }, (_, i) => {
      const jour = jours[(b * 56 + i) % 700];
      const journee = i % 4 === 0;
      return { id: `o${b}-${i}`, nature: natures[i % 5], debut: journee ? jour : `${jour}T${deux(8 + (i % 10))}:00`, toute_la_journee: journee, accreditation: 'a1' };
    }),
  );
  const couches = new Set(natures);
  const flux = mediane(() => {
    const parJ = parJour(blocs, couches);
    return jours.map((j) => parJ.get(j)?.length ?? 0);
  });
  const rangees = mediane(() => jours.map((j) => j.length));
  console.log(`éléments par jour, 100 semaines, ${blocs.flat().length} occurrences : ${flux.toFixed(3)} ms ; rangées seules : ${rangees.toFixed(3)} ms`);
  void cleJour;
} finally {
  rmSync(dossier, { recursive: true, force: true });
}
