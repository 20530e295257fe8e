// The agenda's month stream timed inside Chromium, on the interface's fake
// program (the page of bench/agenda): 100 weeks holding 5,000 occurrences,
// the last 8-week scroll step (the end marker reached, the rows added, their
// items by day drawn) beside the same rows without items as plain DOM grown
// the same way (the floor), the two in turns, the first switched every round.
// Medians of N rounds (default 5) and of their ratios. Goals: ≤ 3× the floor
// and one 16 ms frame.
//   node bench/agenda.mjs [N]
import { chromium } from '../front/node_modules/playwright-core/index.mjs';
import { lancerChromium } from '../front/essais/pageEditeurs.mjs';
import { ARGUMENTS_SANS_INTERFACE } from './chromiumBanc.mjs';
import { servirPageBanc } from './pageBanc.mjs';

const iterations = Number(process.argv[2] ?? '5');
const ms = (x) => `${x.toFixed(2)} ms`;

let service;
let navigateur;
try {
  service = await servirPageBanc('agenda');
  navigateur = await lancerChromium(chromium, ARGUMENTS_SANS_INTERFACE);
  const page = await navigateur.newPage({ viewport: { width: 1200, height: 800 } });
  const erreurs = [];
  page.on('pageerror', (e) => erreurs.push(String(e)));
  await page.goto(service.origine);
  await page.waitForFunction(() => !!window.__agenda, null, { timeout: 15000 });
  const r = await page.evaluate(([n]) => window.__agenda.flux(100, 5000, n), [iterations]);
  console.log(
    `flux des mois, 100 semaines et 5 000 rendez-vous (${r.etapes} pas, ${r.puces} puces dessinées) : ` +
      `un pas de 8 semaines ${ms(r.travail)} ; mêmes lignes sans rendez-vous en DOM simple : ${ms(r.plancher)} ; ` +
      `rapport au plancher (médiane des rapports) ${r.rapport.toFixed(2)} (but ≤ 3 et ≤ 16 ms)`,
  );
  // A step should cost its new weeks only: the same density over half the
  // weeks gives the same step, and no items gives the rows' own cost.
  for (const [semaines, n] of [[100, 0], [100, 1000], [50, 2500]]) {
    const s = await page.evaluate(([w, o, k]) => window.__agenda.flux(w, o, k), [semaines, n, iterations]);
    console.log(`  ${semaines} semaines, ${n} rendez-vous : un pas ${ms(s.travail)} ; plancher ${ms(s.plancher)} ; rapport ${s.rapport.toFixed(2)}`);
  }
  if (erreurs.length > 0) console.log(`erreurs de la page : ${erreurs.join(' | ')}`);
} finally {
  await navigateur?.close().catch(() => {});
  await service?.fermer();
}
