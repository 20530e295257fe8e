// The documents screen timed inside Chromium, on the interface's fake program
// (the page bench/documents, built with the bridge swapped for the fake): a
// folder of 2,000 files drawn with 2,000 classifications (every row with its
// "Classé" badge), beside the same listing and classifications read through
// the same bridge and the same rows drawn as plain DOM (the floor). Screen and
// floor in turns, the first switched every round; medians of N rounds
// (default 9) and of their ratios. Goal: ≤ 1.5× the floor.
//   node bench/documents.mjs [N]
// FOLIENS_BANC_TRACE=1: the main thread's time of each side by kind (script,
// style, layout...), from a Chromium trace of the run (slower figures).
import { chromium } from '../front/node_modules/playwright-core/index.mjs';
import { lancerChromium } from '../front/essais/pageEditeurs.mjs';
import { ARGUMENTS_SANS_INTERFACE } from './chromiumBanc.mjs';
import { servirPageBanc } from './pageBanc.mjs';
import { lignesResume, resumer, tracer } from './traceBanc.mjs';

const iterations = Number(process.argv[2] ?? '9');
const N = 2000;

let service;
let navigateur;
try {
  service = await servirPageBanc('documents');
  navigateur = await lancerChromium(chromium, ARGUMENTS_SANS_INTERFACE);
  const page = await navigateur.newPage({ viewport: { width: 1100, height: 900 } });
  const erreurs = [];
  page.on('pageerror', (e) => erreurs.push(String(e)));
  await page.goto(service.origine);
  await page.waitForFunction(() => !!window.__documents, null, { timeout: 15000 });
  const trace = process.env.FOLIENS_BANC_TRACE ? await tracer(navigateur, page) : null;
  const r = await page.evaluate(([n, fois]) => window.__documents.liste(n, fois), [N, iterations]);
  if (trace) for (const l of lignesResume(resumer(await trace()))) console.log(l);
  console.log(
    `${N} documents avec ${N} classements : ${r.travail.toFixed(1)} ms ; les mêmes lignes en DOM simple : ${r.plancher.toFixed(1)} ms ; ` +
      `rapport au plancher (médiane des rapports) ${r.rapport.toFixed(2)} (but ≤ 1.5)`,
  );
  if (erreurs.length > 0) console.log(`erreurs de la page : ${erreurs.join(' | ')}`);
} finally {
  await navigateur?.close().catch(() => {});
  await service?.fermer();
}
