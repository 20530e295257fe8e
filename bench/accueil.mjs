// The first screen after sign-in, drawn in Chromium against `foliens
// --servir 0` signed in to the fake union server: from the start of the
// navigation until the "À venir" heading and its first data (the answer
// asked of the user) are in the page and drawn (next animation frame),
// beside an empty page served by a plain Node server on loopback, drawn the
// same way (the floor: a navigation, a document and a frame). Each round
// loads both in fresh browser contexts (nothing cached), the order switched
// every round; the figure is the median of the rounds' ratios, after one
// warm-up round. Chromium's own interface work (extensions, component
// apps, translation, the spare renderer) is off.
//   scripts/trousseau-prive.sh node bench/accueil.mjs PROGRAMME FAUX_SYNDICAT [N]
import { createServer } from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from '../front/node_modules/playwright-core/index.mjs';
import { ARGUMENTS_CHROMIUM, bureauFactice, lancerFauxSyndicat, lancer, seConnecter } from '../front/essais/programme.mjs';
import { ARGUMENTS_SANS_INTERFACE } from './chromiumBanc.mjs';

const [programme, fauxSyndicat, n = '15'] = process.argv.slice(2);
if (!programme || !fauxSyndicat) {
  console.error('usage : scripts/trousseau-prive.sh node bench/accueil.mjs PROGRAMME FAUX_SYNDICAT [N]');
  process.exit(2);
}
const iterations = Number(n);
const dossier = mkdtempSync(join(tmpdir(), 'foliens-banc-accueil-'));
const enfants = [];
const mediane = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const MOI = {
  accreditations: [{ id: 'a1', nom: 'Syndicat des cols bleus', nom_court: 'Cols bleus', capacites: { create_items: true }, roles: ['conseiller'] }],
  personne: { id: 42, nom: 'Camille Roy', courriel: 'camille@exemple.ca' },
  modules: [],
};
const DONNEE = 'Assemblée du banc';

// The floor's page: an empty document with its heading.
const vide = createServer((_, reponse) => {
  reponse.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
  reponse.end('<!doctype html><html lang="fr-CA"><head><meta charset="UTF-8"><title>vide</title></head><body><h2>vide</h2></body></html>');
});
await new Promise((r) => vide.listen(0, '127.0.0.1', r));
const origineVide = `http://127.0.0.1:${vide.address().port}/`;

let navigateur;
try {
  const { env, adresses } = bureauFactice(dossier);
  const { adresse: syndicat, deposer } = await lancerFauxSyndicat(enfants, fauxSyndicat, ['--moi', JSON.stringify(MOI)], env);
  await deposer('a-venir', {
    a_repondre: [{ id: 'c1', sorte: 'convocation', titre: DONNEE, debut: '2030-01-15T10:00:00-05:00', lieu: 'Local 2' }],
    prochaine_seance: null,
  });
  const foliens = lancer(enfants, programme, ['--servir', '0'], { ...env, FOLIENS_SERVEUR: syndicat }, /Foliens sert http:\/\/127\.0\.0\.1:(\d+)\//);
  const [, port] = await foliens.premier;
  const origine = `http://127.0.0.1:${port}/`;
  navigateur = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [...ARGUMENTS_CHROMIUM, ...ARGUMENTS_SANS_INTERFACE],
  });
  // Signed in once: the program keeps the account for every later page.
  {
    const contexte = await navigateur.newContext();
    const page = await contexte.newPage();
    await page.goto(origine);
    if ((await seConnecter(page, adresses)) !== 200) throw new Error('connexion au faux syndicat refusée');
    await page.getByText(DONNEE).first().waitFor({ timeout: 60000 });
    await contexte.close();
  }

  // Navigation start to the frame that draws a heading `titre` and, when
  // given, the text `texte` (the page's policy admits no code from strings).
  const mesurer = async (adresse, titre, texte) => {
    const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await contexte.newPage();
    await page.addInitScript(([titre, texte]) => {
      const w = window;
      w.__banc = {};
      const voir = () => {
        if (![...document.querySelectorAll('h2')].some((h) => h.textContent === titre)) return false;
        if (texte && !document.body.textContent.includes(texte)) return false;
        requestAnimationFrame(() => (w.__banc.fini = performance.now()));
        return true;
      };
      new MutationObserver((_, obs) => voir() && obs.disconnect()).observe(document, { childList: true, subtree: true, characterData: true });
    }, [titre, texte]);
    const profil = process.env.FOLIENS_BANC_PROFIL && texte ? await contexte.newCDPSession(page) : null;
    if (profil) {
      await profil.send('Profiler.enable');
      await profil.send('Profiler.setSamplingInterval', { interval: 100 });
      await profil.send('Profiler.start');
    }
    await page.goto(adresse);
    await page.waitForFunction(() => window.__banc.fini, null, { timeout: 60000 });
    const t = await page.evaluate(() => window.__banc.fini);
    if (profil) resumerProfil((await profil.send('Profiler.stop')).profile);
    if (process.env.FOLIENS_BANC_DETAIL)
      console.log(await page.evaluate(() => performance.getEntriesByType('resource').map((e) => `${e.startTime.toFixed(0)}–${e.responseEnd.toFixed(0)} ${e.name.replace(location.origin, '')}`).join('\n')));
    await contexte.close();
    return t;
  };
  // FOLIENS_BANC_PROFIL=1: each load of the screen is profiled (main thread,
  // 0.1 ms samples); printed: the self time of each script and of its
  // heaviest functions, the rest (garbage collection, idle) apart.
  const resumerProfil = (profil) => {
    const noeuds = new Map(profil.nodes.map((n) => [n.id, n]));
    const soi = new Map();
    for (let i = 0; i < profil.samples.length; i++) {
      const n = noeuds.get(profil.samples[i]);
      soi.set(n, (soi.get(n) ?? 0) + profil.timeDeltas[i] / 1000);
    }
    const parScript = new Map();
    const parFonction = new Map();
    for (const [n, ms] of soi) {
      const { url, functionName } = n.callFrame;
      const script = url ? url.replace(/^.*\//, '') : `(${functionName})`;
      parScript.set(script, (parScript.get(script) ?? 0) + ms);
      if (url) {
        const f = `${script} ${functionName || '(anonyme)'}:${n.callFrame.lineNumber}:${n.callFrame.columnNumber}`;
        parFonction.set(f, (parFonction.get(f) ?? 0) + ms);
      }
    }
    const tri = (m, k) => [...m].sort((a, b) => b[1] - a[1]).slice(0, k).map(([c, ms]) => `  ${ms.toFixed(1)} ms ${c}`);
    console.log(['temps propre par script :', ...tri(parScript, 12), 'fonctions :', ...tri(parFonction, 15)].join('\n'));
  };
  const ecran = () => mesurer(origine, 'À venir', DONNEE);
  const plancher = () => mesurer(origineVide, 'vide', null);

  await ecran();
  await plancher();
  const ecrans = [];
  const planchers = [];
  const rapports = [];
  for (let i = 0; i < iterations; i++) {
    let e, p;
    if (i % 2 === 0) {
      e = await ecran();
      p = await plancher();
    } else {
      p = await plancher();
      e = await ecran();
    }
    ecrans.push(e);
    planchers.push(p);
    rapports.push(e / p);
  }
  console.log(`« À venir » et sa première donnée dessinés : ${mediane(ecrans).toFixed(1)} ms (médiane de ${iterations})`);
  console.log(`page vide dessinée (plancher) : ${mediane(planchers).toFixed(1)} ms`);
  console.log(`rapport (médiane des rapports) : ${mediane(rapports).toFixed(2)} × (but ≤ 3 ×)`);
} finally {
  await navigateur?.close().catch(() => {});
  for (const e of enfants) e.kill('SIGTERM');
  vide.close();
  rmSync(dossier, { recursive: true, force: true });
}
