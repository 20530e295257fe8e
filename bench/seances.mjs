// The meetings screens timed inside Chromium, on the interface's fake
// program (the page bench/seances, built with the bridge swapped for the
// fake, as bench/messages is):
// - the minutes console of 500 entries to its first frame, and one quick
//   note posted and the answer of 501 entries drawn; floors: the same rows
//   drawn as plain DOM, then the same answer read through the same bridge
//   and its one new row added;
// - the meetings screen over 1,000 meetings spread over 730 days: the two
//   list reads merged and the upcoming cards drawn, then the archive tab;
//   floor: the same merge and sort in plain code and the same rows as plain DOM.
// Screen and floor in turns, the first switched every round; medians of N
// rounds (default 7) and of their ratios. Goal: each ≤ 3× its floor.
//   node bench/seances.mjs [N]
import { chromium } from '../front/node_modules/playwright-core/index.mjs';
import { lancerChromium } from '../front/essais/pageEditeurs.mjs';
import { ARGUMENTS_SANS_INTERFACE } from './chromiumBanc.mjs';
import { servirPageBanc } from './pageBanc.mjs';

const iterations = Number(process.argv[2] ?? '7');
const ms = (x) => `${x.toFixed(1)} ms`;

let service;
let navigateur;
try {
  service = await servirPageBanc('seances');
  navigateur = await lancerChromium(chromium, ARGUMENTS_SANS_INTERFACE);
  const page = await navigateur.newPage({ viewport: { width: 1100, height: 900 } });
  const erreurs = [];
  page.on('pageerror', (e) => erreurs.push(String(e)));
  await page.goto(service.origine);
  await page.waitForFunction(() => !!window.__seances, null, { timeout: 15000 });

  const ligne = (nom, plancher, r) =>
    console.log(`${nom} : ${ms(r.travail)} ; ${plancher} : ${ms(r.plancher)} ; rapport au plancher (médiane des rapports) ${r.rapport.toFixed(2)} (but ≤ 3)`);
  const c = await page.evaluate(([n]) => window.__seances.console(500, n), [iterations]);
  ligne('console du procès-verbal, 500 entrées, première image', 'plancher DOM', c.premiere);
  ligne('une note postée et la réponse de 501 entrées dessinée', "plancher DOM (la réponse lue, l'entrée nouvelle ajoutée)", c.note);
  const l = await page.evaluate(([n]) => window.__seances.liste(1000, n), [iterations]);
  ligne(`écran des séances, 1 000 séances sur 730 jours, fusion et ${l.venir} cartes à venir`, 'plancher', l.premiere);
  ligne(`l'onglet « Archives » (${l.passees} cartes)`, 'plancher', l.archives);
  if (erreurs.length > 0) console.log(`erreurs de la page : ${erreurs.join(' | ')}`);
} finally {
  await navigateur?.close().catch(() => {});
  await service?.fermer();
}
