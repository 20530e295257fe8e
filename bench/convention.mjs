// The agreement searches timed inside Chromium (a page of bench/convention
// holding only them), each beside its floor, a bare `includes` over the same
// texts already in normal form:
// - the reader's search over an agreement of about 2 MB and 3,000 clauses
//   (results with their excerpts and up to 6 clauses each);
// - the article picker's search over an agreement of about 1 MB (its ranked
//   rows, the first 8 with their extracts): the work of one keystroke;
// - the picker itself on the fake bridge: a key pressed in its search field,
//   from its keydown to the end of its frame (a letter, then Backspace).
// Medians of N runs (default 15). Goals: the reader ≤ 3× its floor and under
// 50 ms; the picker's keystroke under 10 ms.
//   node bench/convention.mjs [N]
import { chromium } from '../front/node_modules/playwright-core/index.mjs';
import { lancerChromium } from '../front/essais/pageEditeurs.mjs';
import { ARGUMENTS_SANS_INTERFACE } from './chromiumBanc.mjs';
import { servirPageBanc } from './pageBanc.mjs';

const iterations = Number(process.argv[2] ?? '15');
const REQUETES = ['anciennete', 'SALARIEE', 'la', 'bottes de securite', 'introuvable', '12.0'];
const ms = (x) => `${x.toFixed(2)} ms`;

let service;
let navigateur;
try {
  service = await servirPageBanc('convention');
  navigateur = await lancerChromium(chromium, ARGUMENTS_SANS_INTERFACE);
  const page = await navigateur.newPage();
  await page.goto(service.origine);
  await page.waitForFunction(() => !!window.__convention, null, { timeout: 15000 });
  const lecteur = await page.evaluate(([r, n]) => window.__convention.lecteur(r, n), [REQUETES, iterations]);
  console.log(`lecteur : ${(lecteur.taille / 1e6).toFixed(2)} Mo, ${lecteur.clauses} clauses, index ${ms(lecteur.index_ms)}`);
  for (const m of lecteur.mesures)
    console.log(`  « ${m.requete} » (${m.trouves} articles) : ${ms(m.travail)} ; plancher ${ms(m.plancher)} ; rapport (médiane des rapports) ${m.rapport.toFixed(2)}`);
  const selecteur = await page.evaluate(([r, n]) => window.__convention.selecteur(r, n), [REQUETES, iterations]);
  console.log(`sélecteur : ${(selecteur.taille / 1e6).toFixed(2)} Mo`);
  for (const m of selecteur.mesures)
    console.log(`  « ${m.requete} » (${m.lignes} lignes) : ${ms(m.travail)} ; plancher ${ms(m.plancher)} ; rapport (médiane des rapports) ${m.rapport.toFixed(2)}`);
  const mediane = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  // Keys spaced so that none waits behind the previous one: a letter, then Backspace.
  const taper = async (preparer) => {
    await page.evaluate((p) => window.__convention[p]('ancienne'), preparer);
    for (let i = 0; i <= iterations; i++) {
      await page.keyboard.press('t');
      await page.waitForTimeout(60);
      await page.keyboard.press('Backspace');
      await page.waitForTimeout(60);
    }
    const frappes = (await page.evaluate(() => window.__convention.finirChoix())).slice(2);
    const temps = (reste) => mediane(frappes.filter((_, i) => i % 2 === reste).map((f) => f.temps));
    return { lettre: temps(0), effacement: temps(1), lignes: frappes[0]?.lignes };
  };
  const choix = await taper('preparerChoix');
  const seul = await taper('preparerChampSeul');
  console.log(
    `une frappe dans le sélecteur (${choix.lignes} lignes) : ${ms(choix.lettre)}, son effacement ${ms(choix.effacement)} ; ` +
      `le même champ seul sur la page : ${ms(seul.lettre)} et ${ms(seul.effacement)} (but ≤ 10 ms)`,
  );
  const pire = Math.max(...lecteur.mesures.map((m) => m.travail));
  const pireRapport = Math.max(...lecteur.mesures.map((m) => m.rapport));
  const pireSelecteur = Math.max(...selecteur.mesures.map((m) => m.travail));
  console.log(`buts : lecteur ≤ 3× (pire ${pireRapport.toFixed(2)}×) et < 50 ms (pire ${ms(pire)}) ; sélecteur < 10 ms (pire ${ms(pireSelecteur)})`);
} finally {
  await navigateur?.close().catch(() => {});
  await service?.fermer();
}
