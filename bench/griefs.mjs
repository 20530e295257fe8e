// The grievance board and the tasks list timed inside Chromium, on the
// interface's fake program (the page bench/griefs, built with the bridge
// swapped for the fake):
// - the first frame of the board of 5,000 grievances, beside the same rows
//   read through the same bridge and drawn as plain DOM (the floor);
// - one keystroke in the board's search over those 5,000, from the input to
//   the end of its frame, beside the same filter over the plain DOM rows;
// - the first frame of the tasks list of 5,000 tasks, beside its plain DOM rows.
// Screen and floor in turns, the first switched every round; medians of N
// rounds (default 7) and of their ratios. Goals: each ≤ 3× its floor.
//   node bench/griefs.mjs [N]
import { chromium } from '../front/node_modules/playwright-core/index.mjs';
import { lancerChromium } from '../front/essais/pageEditeurs.mjs';
import { ARGUMENTS_SANS_INTERFACE } from './chromiumBanc.mjs';
import { servirPageBanc } from './pageBanc.mjs';

const iterations = Number(process.argv[2] ?? '7');
const ms = (x) => `${x.toFixed(1)} ms`;
const ligne = (nom, r) =>
  console.log(`${nom} : ${ms(r.travail)} ; DOM simple : ${ms(r.plancher)} ; rapport au plancher (médiane des rapports) ${r.rapport.toFixed(2)} (but ≤ 3)`);

let service;
let navigateur;
try {
  service = await servirPageBanc('griefs');
  navigateur = await lancerChromium(chromium, ARGUMENTS_SANS_INTERFACE);
  const page = await navigateur.newPage({ viewport: { width: 1200, height: 900 } });
  const erreurs = [];
  page.on('pageerror', (e) => erreurs.push(String(e)));
  await page.goto(service.origine);
  await page.waitForFunction(() => !!window.__griefs, null, { timeout: 15000 });
  ligne('première image du tableau de 5 000 griefs', await page.evaluate(([n]) => window.__griefs.tableau(5000, n), [iterations]));
  const r = await page.evaluate(([n]) => window.__griefs.recherche(5000, n), [iterations]);
  ligne(`une frappe dans la recherche du tableau (${r.restantes} lignes après)`, r);
  ligne('première image de la liste de 5 000 tâches', await page.evaluate(([n]) => window.__griefs.taches(5000, n), [iterations]));
  if (erreurs.length > 0) console.log(`erreurs de la page : ${erreurs.join(' | ')}`);
} finally {
  await navigateur?.close().catch(() => {});
  await service?.fermer();
}
