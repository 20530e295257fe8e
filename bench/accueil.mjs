// Navigation to the first-run screen drawn in Chromium against
// `foliens --servir 0`: the time from the start of the navigation until the
// screen's heading is in the page and drawn (next animation frame), beside
// the document's `load` event (the floor: scripts, style sheet and fonts
// fetched). Median of N fresh pages (default 20) after one warm-up.
//   node bench/accueil.mjs PROGRAMME [N]
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from '../front/node_modules/playwright-core/index.mjs';

const [programme, n = '20'] = process.argv.slice(2);
if (!programme) {
  console.error('usage : node bench/accueil.mjs PROGRAMME [N]');
  process.exit(2);
}
const iterations = Number(n);
const dossier = mkdtempSync(join(tmpdir(), 'foliens-banc-accueil-'));
const env = { ...process.env, FOLIENS_SERVEUR: 'http://127.0.0.1:9' };
for (const nom of ['XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME']) {
  env[nom] = join(dossier, nom.toLowerCase());
  mkdirSync(env[nom]);
}
const enfant = spawn(programme, ['--servir', '0'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
let sortie = '';
enfant.stdout.on('data', (m) => (sortie += m));
const mediane = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

let navigateur;
try {
  const debut = Date.now();
  while (!/Foliens sert http:\/\/127\.0\.0\.1:(\d+)\//.test(sortie)) {
    if (Date.now() - debut > 60000 || enfant.exitCode !== null) throw new Error(`programme muet : ${sortie}`);
    await new Promise((r) => setTimeout(r, 50));
  }
  const origine = `http://127.0.0.1:${sortie.match(/127\.0\.0\.1:(\d+)/)[1]}/`;
  navigateur = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const mesurer = async () => {
    // A fresh context each time: nothing cached from the previous page.
    const contexte = await navigateur.newContext();
    const page = await contexte.newPage();
    await page.addInitScript(() => {
      const w = window;
      w.__banc = {};
      addEventListener('load', () => (w.__banc.charge = performance.now()));
      new MutationObserver((_, obs) => {
        const h = document.querySelector('h1');
        if (h?.textContent === 'quorvane') {
          obs.disconnect();
          requestAnimationFrame(() => (w.__banc.accueil = performance.now()));
        }
      }).observe(document, { childList: true, subtree: true });
    });
    await page.goto(origine);
    await page.waitForFunction(() => window.__banc.accueil && window.__banc.charge, null, { timeout: 30000 });
    const r = await page.evaluate(() => window.__banc);
    await contexte.close();
    return r;
  };
  await mesurer();
  const accueil = [];
  const charge = [];
  for (let i = 0; i < iterations; i++) {
    const r = await mesurer();
    accueil.push(r.accueil);
    charge.push(r.charge);
  }
  const a = mediane(accueil);
  const c = mediane(charge);
  console.log(`accueil dessiné : ${a.toFixed(1)} ms (médiane de ${iterations})`);
  console.log(`événement load (plancher) : ${c.toFixed(1)} ms`);
  console.log(`rapport : ${(a / c).toFixed(2)} × (but ≤ 2 ×)`);
} finally {
  await navigateur?.close().catch(() => {});
  enfant.kill('SIGTERM');
  rmSync(dossier, { recursive: true, force: true });
}
