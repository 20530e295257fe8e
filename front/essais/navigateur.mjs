// Browser test: Debian's Chromium, driven by playwright-core, loads the page
// from `PROGRAMME --servir 0` and checks that it calls a command and receives
// an event through the loopback transport. Never downloads a browser.
//   node essais/navigateur.mjs PROGRAMME [--programme]
// With --programme the executable is the real program: only the page and a
// command are checked (its events follow real work).

import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ouvrirChromium } from './programme.mjs';

const [programme, mode] = process.argv.slice(2);
if (!programme) {
  console.error('usage : node essais/navigateur.mjs PROGRAMME [--programme]');
  process.exit(2);
}
const reel = mode === '--programme';

// A 3 × 2 PNG image.
const IMAGE = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAYAAACddGYaAAAAEUlEQVR4nGOQ94v/D8MMyBwAg+EKwzevHoYAAAAASUVORK5CYII=',
  'base64',
);

const dossier = mkdtempSync(join(tmpdir(), 'foliens-navigateur-'));
mkdirSync(join(dossier, 'permis'));
mkdirSync(join(dossier, 'autre'));
writeFileSync(join(dossier, 'permis', 'image.png'), IMAGE);
writeFileSync(join(dossier, 'autre', 'image.png'), IMAGE);
symlinkSync(join(dossier, 'autre', 'image.png'), join(dossier, 'permis', 'lien.png'));

const env = {
  ...process.env,
  FOLIENS_ESSAI_DOSSIER: join(dossier, 'permis'),
  FOLIENS_ESSAI_FICHIER: join(dossier, 'permis', 'image.png'),
  FOLIENS_ESSAI_INTERDIT: join(dossier, 'permis', 'lien.png'),
};
if (reel) {
  // The real program keeps its files under the XDG folders: private ones.
  for (const nom of ['XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME']) {
    env[nom] = join(dossier, nom.toLowerCase());
    mkdirSync(env[nom]);
  }
}

let sortie = '';
const enfant = spawn(programme, ['--servir', '0'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
enfant.stdout.setEncoding('utf8');

function attendreSortie(motif, limiteMs) {
  return new Promise((resoudre, rejeter) => {
    const verifier = () => {
      const m = sortie.match(motif);
      if (m) {
        clearInterval(minuterie);
        resoudre(m);
      }
    };
    const minuterie = setInterval(verifier, 50);
    enfant.stdout.on('data', (morceau) => {
      sortie += morceau;
      verifier();
    });
    enfant.on('exit', (code) => rejeter(new Error(`le programme s'est arrêté (${code}) : ${sortie}`)));
    setTimeout(() => rejeter(new Error(`attente dépassée de ${motif} : ${sortie}`)), limiteMs);
  });
}

const echecs = [];
function verifier(condition, texte) {
  if (!condition) echecs.push(texte);
  console.log(`${condition ? 'ok' : 'ÉCHEC'} - ${texte}`);
}

let navigateur;
const profil = mkdtempSync(join(tmpdir(), 'foliens-chromium-'));
try {
  const [, port] = await attendreSortie(/Foliens sert http:\/\/127\.0\.0\.1:(\d+)\//, 60000);
  const origine = `http://127.0.0.1:${port}`;
  let page;
  ({ navigateur, page } = await ouvrirChromium(profil));
  const consoles = [];
  page.on('console', (m) => consoles.push(m.text()));
  page.on('pageerror', (e) => consoles.push(String(e)));

  await page.goto(`${origine}/`);
  if (reel) {
    await page.getByRole('heading', { name: 'quorvane' }).waitFor({ timeout: 30000 });
    verifier(true, "la page du programme montre l'accueil");
  } else {
    await page.getByText(/^Version \d+\.\d+\.\d+/).waitFor({ timeout: 30000 });
    verifier(true, 'la page affiche la réponse de version_app');
  }

  const rejet = await page.evaluate(async () => {
    const r = await fetch('/ipc/commande_absente', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
    return [r.status, await r.text()];
  });
  verifier(rejet[0] === 422 && rejet[1] === '"Command commande_absente not found"', `rejet intact : ${rejet}`);

  if (reel) {
    // The test-only command exists in the test programs alone, never in the program's table.
    const essai = await page.evaluate(async () => {
      const r = await fetch('/ipc/essai_retour', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{"id":1,"ok":true}' });
      return [r.status, await r.text()];
    });
    verifier(essai[0] === 422 && essai[1] === '"Command essai_retour not found"', `essai_retour absent du programme : ${essai}`);
  }

  if (reel) {
    // The chat commands the chat store calls at start, as the real program
    // answers them without a chat account: the state, then the refusal.
    const talk = await page.evaluate(async () => {
      const appel = async (nom, args) => {
        const r = await fetch(`/ipc/${nom}`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
        return [r.status, await r.json()];
      };
      return [
        await appel('talk_etat', { rafraichir: false }),
        await appel('talk_salles', {}),
        await appel('rulva_alertes', { etag: null }),
        await appel('talk_suivre', { token: null }),
      ];
    });
    const refus = [422, { genre: 'non_connecte', message: 'Connectez les messages dans Réglages.' }];
    verifier(
      JSON.stringify(talk) ===
        JSON.stringify([[200, { connecte: false, uid: null, serveur: null, capacites: null }], refus, refus, [200, null]]),
      `commandes des messages sans compte : ${JSON.stringify(talk)}`,
    );
  }

  if (!reel) {
    await page.getByText(/^Synchronisation : /).waitFor({ timeout: 30000 });
    verifier(true, "la page reçoit l'événement « synchro » par le flux");
    await attendreSortie(/retour 7 /, 30000);
    const rapport = (id) => (sortie.match(new RegExp(`^retour ${id} (.*)$`, 'm')) ?? [])[1];
    verifier(rapport(3) === 'active', 'la politique de sécurité du contenu est appliquée');
    verifier(rapport(4) === 'd%C3%A9p%C3%B4t%201%2B1.txt:4', `corps brut et x-nom intacts : ${rapport(4)}`);
    await attendreSortie(/retour 6 /, 30000);
    verifier(rapport(5) === 'image 3x2', `image d'un dossier permis : ${rapport(5)}`);
    verifier(rapport(6) === 'refusé', `lien symbolique vers l'extérieur refusé : ${rapport(6)}`);
    await attendreSortie(/retour 11 /, 30000);
    verifier(/^206 bytes 1-3\/\d+ 3$/.test(rapport(11) ?? ''), `plage d'octets d'un fichier permis : ${rapport(11)}`);
    verifier(rapport(7) === 'Command commande_inconnue_essai not found', `commande inconnue : ${rapport(7)}`);
    await attendreSortie(/retour 8 /, 30000);
    verifier(rapport(8) === '[false,null]', `commandes de module : ${rapport(8)}`);
  }
  const erreurs = consoles.filter((t) => /Refused|error/i.test(t) && !/Failed to load resource/.test(t));
  verifier(erreurs.length === 0, `aucune erreur de la page : ${erreurs.join(' | ')}`);
} catch (e) {
  echecs.push(String(e));
  console.error(e);
} finally {
  await navigateur?.close().catch(() => {});
  enfant.kill('SIGTERM');
  rmSync(profil, { recursive: true, force: true });
  rmSync(dossier, { recursive: true, force: true });
}
process.exit(echecs.length === 0 ? 0 : 1);
