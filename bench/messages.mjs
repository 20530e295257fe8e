// The chat screens timed inside Chromium, on the interface's fake program
// (a page of bench/messages, built with the bridge swapped for the fake):
// - the first frame of a room of 5,000 loaded messages, then of 300 (the
//   most the program keeps and answers for a room), each beside the same
//   read through the same bridge and the same rows drawn as plain DOM (the
//   floor), and the fake bridge's copy of the 5,000 messages alone, which
//   both hold;
// - one "talk-messages" of one message merged into that room and drawn;
// - one keystroke in the search field of the messages screen over 1,000
//   rooms, and the key taken back, each from its keydown to the end of its
//   frame (the keys are spaced so that none waits behind the previous one).
// Medians of N runs (default 9). Goals: first frame ≤ 3× the floor; a merge
// and a keystroke ≤ 16 ms.
//   node bench/messages.mjs [N]
import { chromium } from '../front/node_modules/playwright-core/index.mjs';
import { lancerChromium } from '../front/essais/pageEditeurs.mjs';
import { ARGUMENTS_SANS_INTERFACE } from './chromiumBanc.mjs';
import { servirPageBanc } from './pageBanc.mjs';

const iterations = Number(process.argv[2] ?? '9');
const ms = (x) => `${x.toFixed(2)} ms`;
const mediane = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

let service;
let navigateur;
try {
  service = await servirPageBanc('messages');
  navigateur = await lancerChromium(chromium, ARGUMENTS_SANS_INTERFACE);
  const page = await navigateur.newPage({ viewport: { width: 1000, height: 900 } });
  const erreurs = [];
  page.on('pageerror', (e) => erreurs.push(String(e)));
  await page.goto(service.origine);
  await page.waitForFunction(() => !!window.__messages, null, { timeout: 15000 });

  // 5,000 loaded messages, then 300: the most the program keeps and answers
  // for a room when it opens.
  for (const [n, texte] of [
    [5000, '5 000 messages'],
    [300, '300 messages (ce que le programme garde et répond)'],
  ]) {
    const s = await page.evaluate(([n, fois]) => window.__messages.salle(n, fois), [n, iterations]);
    console.log(
      `première image d'une salle de ${texte} : ${ms(s.salle)} ; la même lecture par le même pont et les ${s.lignes} mêmes lignes ` +
        `en DOM simple : ${ms(s.plancher)} ; rapport au plancher (médiane des rapports) ${s.rapport.toFixed(2)} (but ≤ 3)`,
    );
  }
  const c = await page.evaluate(([n]) => window.__messages.copie(5000, n), [iterations]);
  console.log(`dont la copie des 5 000 messages par le pont factice, seule : ${ms(c)}`);
  const f = await page.evaluate(([n]) => window.__messages.fusion(5000, n), [iterations]);
  console.log(`un « talk-messages » fusionné et dessiné dans ${f.lignes} messages : ${ms(f.fusion)} (but ≤ 16 ms)`);
  // Keys spaced so that none waits behind the previous one: a letter, then Backspace.
  const taper = async (preparer) => {
    await page.evaluate((p) => window.__messages[p](1000), preparer);
    for (let i = 0; i <= iterations; i++) {
      await page.keyboard.press('d');
      await page.waitForTimeout(60);
      await page.keyboard.press('Backspace');
      await page.waitForTimeout(60);
    }
    const frappes = (await page.evaluate(() => window.__messages.finirRecherche())).slice(2);
    return [frappes.filter((_, i) => i % 2 === 0), frappes.filter((_, i) => i % 2 === 1)];
  };
  const [seulLettre, seulEffacement] = await taper('preparerChampSeul');
  const [lettre, effacement] = await taper('preparerRecherche');
  const temps = (v) => ms(mediane(v.map((f) => f.temps)));
  console.log(
    `une frappe dans la recherche sur 1 000 salles (${lettre[0]?.restantes} lignes dessinées) : ${temps(lettre)} ; ` +
      `son effacement (${effacement[0]?.restantes} lignes) : ${temps(effacement)} ; ` +
      `le même champ seul sur la page : ${temps(seulLettre)} et ${temps(seulEffacement)} (but ≤ 16 ms)`,
  );
  if (erreurs.length > 0) console.log(`erreurs de la page : ${erreurs.join(' | ')}`);
} finally {
  await navigateur?.close().catch(() => {});
  await service?.fermer();
}
