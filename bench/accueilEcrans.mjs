// The first screen after sign-in of several builds, to check that a change
// made for speed draws the same screen: for each build, in light and dark, at
// 1280 and 760 px, its markup at the first frame that holds the "À venir"
// heading and its data and once settled (Svelte's comment anchors set aside),
// and a screenshot, written into SORTIE; then each build's files are compared
// with the first build's, byte for byte, and the differences listed.
//   node bench/accueilEcrans.mjs PROGRAMME[,PROGRAMME…] FAUX_SYNDICAT SORTIE
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from '../front/node_modules/playwright-core/index.mjs';
import { ARGUMENTS_CHROMIUM, bureauFactice, lancerFauxSyndicat, lancer, seConnecter } from '../front/essais/programme.mjs';
const [liste, fauxSyndicat, sortie] = process.argv.slice(2);
if (!liste || !fauxSyndicat || !sortie) {
  console.error('usage : node bench/accueilEcrans.mjs PROGRAMME[,PROGRAMME…] FAUX_SYNDICAT SORTIE');
  process.exit(2);
}
mkdirSync(sortie, { recursive: true });
const programmes = liste.split(',');
const MOI = { accreditations: [{ id: 'a1', nom: 'Syndicat des cols bleus', nom_court: 'Cols bleus', capacites: { create_items: true }, roles: ['conseiller'] }], personne: { id: 42, nom: 'Camille Roy', courriel: 'camille@exemple.ca' }, modules: [] };
const DONNEE = 'Assemblée du banc';
const enfants = [];
const dossier = mkdtempSync(join(tmpdir(), 'foliens-ecrans-'));
const navigateur = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ARGUMENTS_CHROMIUM });
try {
  for (const [i, programme] of programmes.entries()) {
    const sien = join(dossier, String(i)); mkdirSync(sien);
    const { env, adresses } = bureauFactice(sien);
    const { adresse: syndicat, deposer } = await lancerFauxSyndicat(enfants, fauxSyndicat, ['--moi', JSON.stringify(MOI)], env);
    await deposer('a-venir', { a_repondre: [{ id: 'c1', sorte: 'convocation', titre: DONNEE, debut: '2030-01-15T10:00:00-05:00', lieu: 'Local 2' }], prochaine_seance: null });
    const foliens = lancer(enfants, programme, ['--servir', '0'], { ...env, FOLIENS_SERVEUR: syndicat }, /Foliens sert http:\/\/127\.0\.0\.1:(\d+)\//);
    const [, port] = await foliens.premier;
    const origine = `http://127.0.0.1:${port}/`;
    const c0 = await navigateur.newContext(); const p0 = await c0.newPage(); await p0.goto(origine);
    if ((await seConnecter(p0, adresses)) !== 200) throw new Error('connexion');
    await p0.getByText(DONNEE).first().waitFor({ timeout: 60000 }); await c0.close();
    for (const theme of ['light', 'dark']) for (const largeur of [1280, 760]) {
      const c = await navigateur.newContext({ viewport: { width: largeur, height: 800 }, colorScheme: theme });
      const p = await c.newPage();
      await p.addInitScript(() => {
        new MutationObserver((_, obs) => {
          if ([...document.querySelectorAll('h2')].some((h) => h.textContent === 'À venir') && document.body.textContent.includes('Assemblée du banc')) {
            obs.disconnect();
            requestAnimationFrame(() => (window.__premier = document.body.innerHTML));
          }
        }).observe(document, { childList: true, subtree: true, characterData: true });
      });
      await p.goto(origine);
      await p.getByText(DONNEE).first().waitFor();
      await p.waitForFunction(() => window.__premier);
      await p.waitForTimeout(2500);
      const nom = `${i}-${theme}-${largeur}`;
      const sans = (h) => h.replace(/<!--[^]*?-->/g, '');
      writeFileSync(join(sortie, `${nom}-premier.html`), sans(await p.evaluate(() => window.__premier)));
      writeFileSync(join(sortie, `${nom}-final.html`), sans(await p.evaluate(() => document.body.innerHTML)));
      await p.screenshot({ path: join(sortie, `${nom}.png`) });
      await c.close();
    }
  }
} finally {
  await navigateur.close();
  for (const e of enfants) e.kill('SIGTERM');
}
rmSync(dossier, { recursive: true, force: true, maxRetries: 3 });

let differences = 0;
for (let i = 1; i < programmes.length; i++) {
  for (const theme of ['light', 'dark']) for (const largeur of [1280, 760]) for (const fin of ['-premier.html', '-final.html', '.png']) {
    const [a, b] = [0, i].map((n) => readFileSync(join(sortie, `${n}-${theme}-${largeur}${fin}`)));
    if (!a.equals(b)) {
      differences++;
      console.log(`différent : ${i}-${theme}-${largeur}${fin}`);
    }
  }
}
console.log(differences === 0 ? 'mêmes écrans' : `${differences} fichiers diffèrent`);
process.exit(differences === 0 ? 0 : 1);
