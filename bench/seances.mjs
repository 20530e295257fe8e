// The meetings screens timed inside Chromium, on the interface's fake
// program (the page bench/seances, built with the bridge swapped for the
// fake, as bench/messages is):
// - the minutes console of 500 entries to its first frame, and one quick
//   note posted and the answer of 501 entries drawn; floors: the same rows
//   drawn as plain DOM, and drawn again with the new row;
// - the meetings screen over 1,000 meetings spread over 730 days: the two
//   list reads merged and the upcoming cards drawn, then the archive tab;
//   floor: the same merge and sort in plain code and the same rows as plain DOM.
// Medians of N runs (default 7). Goal: each ≤ 3× its floor.
//   node bench/seances.mjs [N]
import { chromium } from '../front/node_modules/playwright-core/index.mjs';
import { lancerChromium } from '../front/essais/pageEditeurs.mjs';
import { ARGUMENTS_SANS_INTERFACE } from './chromiumBanc.mjs';
import { servirPageBanc } from './pageBanc.mjs';

const iterations = Number(process.argv[2] ?? '7');
const ms = (x) => `${x.toFixed(1)} ms`;
const rapport = (a, b) => `${(a / b).toFixed(2)} ×`;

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

  const c = await page.evaluate(([n]) => window.__seances.console(500, n), [iterations]);
  console.log(`console du procès-verbal, 500 entrées, première image : ${ms(c.premiere)} ; plancher DOM : ${ms(c.plancherPremiere)} ; ${rapport(c.premiere, c.plancherPremiere)} (but ≤ 3 ×)`);
  console.log(`une note postée et la réponse de 501 entrées dessinée : ${ms(c.note)} ; plancher DOM (les 501 lignes) : ${ms(c.plancherNote)} ; ${rapport(c.note, c.plancherNote)} (but ≤ 3 ×)`);
  const l = await page.evaluate(([n]) => window.__seances.liste(1000, n), [iterations]);
  console.log(`écran des séances, 1 000 séances sur 730 jours, fusion et ${l.venir} cartes à venir : ${ms(l.premiere)} ; plancher : ${ms(l.plancherPremiere)} ; ${rapport(l.premiere, l.plancherPremiere)} (but ≤ 3 ×)`);
  console.log(`l'onglet « Archives » (${l.passees} cartes) : ${ms(l.archives)} ; plancher : ${ms(l.plancherArchives)} ; ${rapport(l.archives, l.plancherArchives)} (but ≤ 3 ×)`);
  if (erreurs.length > 0) console.log(`erreurs de la page : ${erreurs.join(' | ')}`);
} finally {
  await navigateur?.close().catch(() => {});
  await service?.fermer();
}
