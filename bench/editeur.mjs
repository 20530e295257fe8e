// The page editors timed inside Chromium (the page of the editors alone,
// built and served by front/essais/pageEditeurs.mjs):
// - opening a 5,000-line page in the rich editor: parse, block map, view and
//   first paint of the first blocks, beside markdown-it's parse of the same
//   text (the floor); then the time until the rest of the page, brought in
//   when asked for (Ctrl+End), is all in the view and drawn;
// - the text of a 1 MB page after one keystroke (`texte_de_page`), beside
//   markdown-it's parse of that page;
// - one keystroke in a 100-block page and in a 5 MB page (rich editor, and
//   the source editor for comparison), from the key to the end of the next
//   frame (the small page is the floor: a key should not cost more because
//   the page is long);
// - the switch from the source editor to the rich editor on that 5 MB page,
//   until the first frame that holds the rich editor, beside markdown-it's
//   parse of the same text.
// Medians of N runs (default 15), and the quickest run of the opening. Goals: opening and switch ≤ 3× the
// floor, a keystroke ≤ 16 ms.
//   node bench/editeur.mjs [N]
import { chromium } from '../front/node_modules/playwright-core/index.mjs';
import { lancerChromium, servirPageEditeurs } from '../front/essais/pageEditeurs.mjs';
import { ARGUMENTS_SANS_INTERFACE } from './chromiumBanc.mjs';

const iterations = Number(process.argv[2] ?? '15');

function pageDe(lignesVoulues) {
  const morceau = (i) => [
    `## Point ${i} de l’ordre du jour`,
    '',
    `Le comité discute du grief ${i} et de l'article {{ART:${i}}} ; *proposé* par @[membre:${i}:Délégué].`,
    'La discussion se poursuit sur une deuxième ligne du même paragraphe.',
    '',
    '- [ ] suivre avec l’employeur',
    '- [x] envoyer l’avis',
    '- relire la convention',
    '',
    '| Grief | Statut | Montant |',
    '|:--|:-:|--:|',
    `| ${i} | ouvert | 1 200 $ |`,
    '',
    '```',
    `select * from griefs where id = ${i};`,
    '```',
    '',
    '> Une citation de la lettre',
    '> sur deux lignes.',
    '',
  ];
  const lignes = [];
  for (let i = 1; lignes.length < lignesVoulues; i++) lignes.push(...morceau(i));
  return lignes.slice(0, lignesVoulues).join('\n') + '\n';
}

function pageDeTaille(octets) {
  let texte = '';
  for (let n = 1000; Buffer.byteLength(texte) < octets; n += 1000) texte = pageDe(n);
  return texte;
}

const mediane = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const ms = (x) => `${x.toFixed(2)} ms`;

let service;
let navigateur;
try {
  service = await servirPageEditeurs();
  navigateur = await lancerChromium(chromium, ARGUMENTS_SANS_INTERFACE);
  const page = await navigateur.newPage();
  await page.goto(service.origine);
  await page.waitForFunction(() => !!window.__editeurs, null, { timeout: 15000 });

  // Opening a 5,000-line page.
  const cinqMille = pageDe(5000);
  const mesures = { ouverture: [], plancher: [], rapport: [], lecture: [], vue: [], complet: [] };
  for (let i = 0; i <= iterations; i++) {
    // The floor before the editor, or after it every other round.
    const m = await page.evaluate(async ([texte, plancherApres]) => {
      const e = window.__editeurs;
      e.demonter();
      // Start in a task of its own, once the frame without the editor is drawn.
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const plancher = () => {
        const debut = performance.now();
        e.lirePlancher(texte);
        return performance.now() - debut;
      };
      const p = plancherApres ? 0 : plancher();
      const t1 = performance.now();
      const blocs = e.analyser(texte).doc.childCount;
      const t2 = performance.now();
      // The first frame that holds the editor: a frame callback asked for
      // before the editor exists runs ahead of the editor's own, and a task
      // it posts runs once that frame's style, layout and paint are done,
      // before the work the editor leaves for after its first frame.
      const dessine = new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      e.riche(texte);
      const t3 = performance.now();
      await dessine;
      const t4 = performance.now();
      // The rest of the page, asked for at once as Ctrl+End does (with the
      // editor's other work after the first frame: whole-page decorations,
      // focus), until every top-level block is in the view and the frame
      // after the last is drawn.
      const editeur = document.querySelector('.page-wysiwyg');
      editeur.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', ctrlKey: true, bubbles: true, cancelable: true }));
      await new Promise((r, echec) => {
        const limite = setTimeout(() => echec(new Error('la page ne se complète pas')), 10000);
        const voir = () => {
          if (editeur.childElementCount < blocs) return;
          observateur.disconnect();
          clearTimeout(limite);
          r();
        };
        const observateur = new MutationObserver(voir);
        observateur.observe(editeur, { childList: true });
        voir();
      });
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const t5 = performance.now();
      const pl = plancherApres ? plancher() : p;
      return { ouverture: t4 - t2, plancher: pl, rapport: (t4 - t2) / pl, lecture: t2 - t1, vue: t3 - t2, complet: t5 - t2 };
    }, [cinqMille, i % 2 === 1]);
    if (i > 0) for (const k of Object.keys(mesures)) mesures[k].push(m[k]);
  }
  const o = mediane(mesures.ouverture);
  const po = mediane(mesures.plancher);
  console.log(
    `ouverture de 5 000 lignes (${cinqMille.length} octets) jusqu'au premier cadre des premiers blocs : ${ms(o)} ; ` +
      `markdown-it seul : ${ms(po)} ; rapport (médiane des rapports) ${mediane(mesures.rapport).toFixed(2)} (but ≤ 3) ; ` +
      `jusqu'à la vue faite : ${ms(mediane(mesures.vue))} ; lecture de toute la page en document et carte des blocs, à part : ${ms(mediane(mesures.lecture))} ; ` +
      `jusqu'à la page complète dessinée : ${ms(mediane(mesures.complet))}`,
  );
  const minimum = (v) => Math.min(...v);
  console.log(
    `  au plus rapide : ouverture ${ms(minimum(mesures.ouverture))}, markdown-it ${ms(minimum(mesures.plancher))}, ` +
      `rapport ${(minimum(mesures.ouverture) / minimum(mesures.plancher)).toFixed(2)} ; page complète ${ms(minimum(mesures.complet))}`,
  );

  // One keystroke on a 1 MB page: the text written back.
  const mega = pageDeTaille(1_000_000);
  const [ecriture, plancherMega, rapportMega] = await page.evaluate(
    ([texte, n]) => {
      const e = window.__editeurs;
      const origine = e.analyser(texte);
      const etat = e.EditorState.create({ doc: origine.doc });
      const temps = [];
      const plancher = [];
      const rapports = [];
      const chrono = (f) => {
        const t0 = performance.now();
        f();
        return performance.now() - t0;
      };
      for (let i = 0; i <= n; i++) {
        // Within the first heading, whatever the count of runs.
        const doc = etat.apply(etat.tr.insertText('x', 3 + (i % 20))).doc;
        let sortie = '';
        const ecrire = () => chrono(() => (sortie = e.texteDePage(origine, doc)));
        const lire = () => chrono(() => e.lirePlancher(texte));
        // In turns, the first switched every round.
        const [t, p] = i % 2 === 0 ? [ecrire(), lire()] : [lire(), ecrire()].reverse();
        if (sortie.length !== texte.length + 1) throw new Error('texte inattendu');
        if (i > 0) {
          temps.push(t);
          plancher.push(p);
          rapports.push(t / p);
        }
      }
      const med = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
      return [med(temps), med(plancher), med(rapports)];
    },
    [mega, iterations],
  );
  console.log(`texte d'une page de 1 Mo après une frappe : ${ms(ecriture)} ; markdown-it seul : ${ms(plancherMega)} ; rapport (médiane des rapports) ${rapportMega.toFixed(3)}`);

  // One keystroke, in the real editor: from the key to the end of the next
  // frame (a task posted by the frame's callback runs once it is drawn). The
  // keys are spaced so that none waits behind the previous one.
  const frappes = async (n) => {
    await page.evaluate(() => {
      const e = window.__editeurs;
      e.frappes = [];
      if (e.ecouteFrappes) return;
      e.ecouteFrappes = true;
      document.addEventListener(
        'keydown',
        () => {
          const debut = performance.now();
          requestAnimationFrame(() => setTimeout(() => e.frappes.push(performance.now() - debut), 0));
        },
        { capture: true },
      );
    });
    await page.keyboard.press('Control+Home');
    for (let i = 0; i <= n; i++) {
      await page.keyboard.press('x');
      await page.waitForTimeout(40);
    }
    await page.waitForFunction((k) => window.__editeurs.frappes.length >= k, n + 1, { timeout: 60000 });
    return mediane((await page.evaluate(() => window.__editeurs.frappes)).slice(1));
  };
  const ouvrirEtAttendre = async (mode, texte) => {
    await page.evaluate(async ([m, t]) => {
      window.__editeurs[m](t);
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 100)));
    }, [mode, texte]);
    await page.locator(mode === 'riche' ? '.page-wysiwyg' : '.cm-content').focus();
  };

  const centBlocs = Array.from({ length: 100 }, (_, i) => (i % 5 === 4 ? `- article ${i}\n- suivant` : `Paragraphe ${i} avec du **gras** et {{ART:${i}}}.`)).join('\n\n') + '\n';
  await ouvrirEtAttendre('riche', centBlocs);
  const petite = await frappes(iterations * 2);
  const cinqMega = pageDeTaille(5_000_000);
  await ouvrirEtAttendre('riche', cinqMega);
  const grande = await frappes(iterations * 2);
  // What a save then writes of it.
  const ecritureGrande = await page.evaluate(() => {
    const t0 = performance.now();
    const e = window.__editeurs;
    const texte = e.etat.lectures ? e.etat.lectures.at(-1)() : e.etat.textes.at(-1);
    return [performance.now() - t0, texte.length];
  });
  await ouvrirEtAttendre('source', cinqMega);
  const source = await frappes(iterations * 2);
  console.log(
    `une frappe dans une page de 100 blocs (le plancher) : ${ms(petite)} ; dans une page de ${(Buffer.byteLength(cinqMega) / 1e6).toFixed(1)} Mo : ` +
      `${ms(grande)} (but ≤ 16 ms, rapport ${(grande / petite).toFixed(2)}) ; éditeur source, même page : ${ms(source)} ; ` +
      `texte écrit pour l'enregistrement après ces frappes : ${ms(ecritureGrande[0])} (${ecritureGrande[1]} caractères)`,
  );

  // Source back to rich on the 5 MB page, until the rich editor's first frame;
  // then, over the next 2 s, the longest the page keeps a key waiting (the
  // longest gap between tasks posted one after the other).
  const bascules = [];
  const planchers = [];
  const rapportsBascule = [];
  const attentes = [];
  for (let i = 0; i <= Math.min(iterations, 7); i++) {
    // The floor before the switch, or after the 2 s every other round.
    const [b, p, a] = await page.evaluate(async ([texte, plancherApres]) => {
      const e = window.__editeurs;
      e.source(texte);
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
      const plancher = () => {
        const debut = performance.now();
        e.lirePlancher(texte);
        return performance.now() - debut;
      };
      const p = plancherApres ? 0 : plancher();
      const t1 = performance.now();
      const dessine = new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      e.riche(texte);
      await dessine;
      const t2 = performance.now();
      let pire = 0;
      for (let avant = t2; performance.now() - t2 < 2000; ) {
        await new Promise((r) => setTimeout(r, 0));
        const maintenant = performance.now();
        pire = Math.max(pire, maintenant - avant);
        avant = maintenant;
      }
      return [t2 - t1, plancherApres ? plancher() : p, pire];
    }, [cinqMega, i % 2 === 1]);
    if (i > 0) {
      bascules.push(b);
      planchers.push(p);
      rapportsBascule.push(b / p);
      attentes.push(a);
    }
  }
  const b = mediane(bascules);
  const pb = mediane(planchers);
  console.log(
    `de la source à la mise en page, 5 Mo, jusqu'au premier cadre : ${ms(b)} ; markdown-it seul : ${ms(pb)} ; rapport (médiane des rapports) ${mediane(rapportsBascule).toFixed(2)} (but ≤ 3) ; ` +
      `plus longue attente d'une touche dans les 2 s suivantes : ${ms(mediane(attentes))}`,
  );
} finally {
  await navigateur?.close().catch(() => {});
  await service?.fermer();
}
