// The message-text parser timed inside Chromium (a page holding only the
// parser, built and served by front/essais/pageEditeurs.mjs), beside its
// floor, markdown-it's parse of the same texts:
// - a 32,000-character message of unclosed "*a " markers, and one twice as
//   long (the parser stays linear: twice the length ≤ 2.5× the time);
// - 300 mixed messages (mentions, links, emphasis, lists, quotes, code).
// Parser and floor in turns, the first switched every round; medians of N
// rounds (default 15) and of their ratios. Goals: ≤ 5 ms a message; twice ≤ 2.5×.
//   node bench/texte.mjs [N]
import { chromium } from '../front/node_modules/playwright-core/index.mjs';
import { lancerChromium, servirPageEditeurs } from '../front/essais/pageEditeurs.mjs';
import { ARGUMENTS_SANS_INTERFACE } from './chromiumBanc.mjs';

const iterations = Number(process.argv[2] ?? '15');

function melanges() {
  const modeles = [
    (i) => `Bonjour {ana}, voici le **plan** du grief ${i} : {doc} et https://syndicat.exemple.ca/griefs/${i}.`,
    (i) => `- point ${i}\n- *à relire* avant jeudi\n- [procès-verbal](https://exemple.ca/pv/${i})`,
    (i) => `> citation de la lettre ${i}\n> sur deux lignes\n\nRéponse : ~~non~~ oui, \`article ${i}\`.`,
    (i) => `## Ordre du jour ${i}\n1. ouverture\n2. griefs\n\n\`\`\`\ncode ${i}\n\`\`\``,
    (i) => `Message simple numéro ${i} sans rien de spécial, assez long pour ressembler à une vraie phrase.`,
    (i) => `snake__case__${i} et a**b**c, \\*échappé\\*, {absent}, mailto:delegue${i}@exemple.ca.`,
  ];
  return Array.from({ length: 300 }, (_, i) => modeles[i % modeles.length](i));
}

const ms = (x) => `${x.toFixed(3)} ms`;
const ligne = (nom, m) =>
  console.log(`${nom} : ${ms(m.texte)} ; markdown-it : ${ms(m.plancher)} ; rapport au plancher (médiane des rapports) ${m.rapport.toFixed(2)}`);

let service;
let navigateur;
try {
  service = await servirPageEditeurs('texte');
  navigateur = await lancerChromium(chromium, ARGUMENTS_SANS_INTERFACE);
  const page = await navigateur.newPage();
  await page.goto(service.origine);
  await page.waitForFunction(() => !!window.__texte, null, { timeout: 15000 });
  const mesurer = (textes) => page.evaluate(([t, n]) => window.__texte.mesurer(t, n), [textes, iterations]);

  const court = '*a '.repeat(Math.ceil(32000 / 3)).slice(0, 32000);
  const long = court + court;
  const m32 = await mesurer([court]);
  const m64 = await mesurer([long]);
  const mixtes = await mesurer(melanges());
  ligne('32 000 caractères de « *a »', m32);
  ligne('64 000 caractères de « *a »', m64);
  console.log(`deux fois la longueur : ${(m64.texte / m32.texte).toFixed(2)}× le temps (but ≤ 2,5×)`);
  ligne('300 messages mêlés, par message', mixtes);
  console.log(`but : ≤ 5 ms par message (le plus lent ici : ${ms(Math.max(m32.texte, mixtes.texte))})`);
} finally {
  await navigateur?.close().catch(() => {});
  await service?.fermer();
}
