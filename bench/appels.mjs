// The call overlay timed inside Chromium, on the interface's fake program (a
// page of bench/appels, built with the bridge swapped for the fake): one
// participants update of 50 people, each with a live video stream, until the
// frame that draws their tiles, beside 50 plain tiles (a video and a name)
// drawn from nothing (the floor); then the next update of the same 50, their
// tiles redrawn in place. Tiles and floor in turns, the first switched every
// round; medians of N rounds (default 9) and of their ratios. Goals: the first
// ≤ 2× the floor, an update ≤ 16 ms.
//   node bench/appels.mjs [N]
import { chromium } from '../front/node_modules/playwright-core/index.mjs';
import { lancerChromium } from '../front/essais/pageEditeurs.mjs';
import { ARGUMENTS_SANS_INTERFACE } from './chromiumBanc.mjs';
import { servirPageBanc } from './pageBanc.mjs';

const iterations = Number(process.argv[2] ?? '9');
const ms = (x) => `${x.toFixed(2)} ms`;

let service;
let navigateur;
try {
  service = await servirPageBanc('appels');
  navigateur = await lancerChromium(chromium, ARGUMENTS_SANS_INTERFACE);
  const page = await navigateur.newPage({ viewport: { width: 1200, height: 900 } });
  const erreurs = [];
  page.on('pageerror', (e) => erreurs.push(String(e)));
  await page.goto(service.origine);
  await page.waitForFunction(() => !!window.__appels, null, { timeout: 15000 });
  const r = await page.evaluate(([n]) => window.__appels.mise(50, n), [iterations]);
  console.log(
    `mise à jour de 50 participant·es avec leur flux, tuiles redessinées : ${ms(r.mise.travail)} ; ` +
      `50 tuiles simples : ${ms(r.mise.plancher)} ; rapport (médiane des rapports) ${r.mise.rapport.toFixed(2)} (but ≤ 2) ; ` +
      `la mise à jour suivante des mêmes 50 personnes : ${ms(r.suivante.travail)}, ` +
      `les légendes des 50 tuiles simples réécrites : ${ms(r.suivante.plancher)} (but ≤ 16 ms)`,
  );
  console.log(`une image vide, attendue de même : ${ms(await page.evaluate(([n]) => window.__appels.vide(n), [iterations]))}`);
  if (erreurs.length > 0) console.log(`erreurs de la page : ${erreurs.join(' | ')}`);
} finally {
  await navigateur?.close().catch(() => {});
  await service?.fermer();
}
