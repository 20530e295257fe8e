// The real program's window under the test display: WebKitGTK draws the
// interface's first-run screen with its window frame. Pictures of the display
// are taken until the frame's colour shows and the picture settles; the last
// one is kept beside the build for a person to look at. With "sombre", the
// desktop asks for its dark theme and a notebook folder is already designated:
// the staff frame is drawn dark (the rail's dark colour is counted).
//   node essais/fenetre.mjs PROGRAMME CAPTURE SORTIE.png [sombre]

import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [programme, capture, sortie, theme] = process.argv.slice(2);
const sombre = theme === 'sombre';
if (!programme || !capture || !sortie) {
  console.error('usage : node essais/fenetre.mjs PROGRAMME CAPTURE SORTIE.png');
  process.exit(2);
}
if (!process.env.DISPLAY) {
  console.log('pas d’affichage : essai sauté');
  process.exit(0);
}

const dossier = mkdtempSync(join(tmpdir(), 'foliens-fenetre-'));
const env = { ...process.env, FOLIENS_SERVEUR: 'http://127.0.0.1:9' };
for (const nom of ['XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME']) {
  env[nom] = join(dossier, nom.toLowerCase());
  mkdirSync(env[nom]);
}
if (sombre) {
  env.GTK_THEME = 'Adwaita:dark';
  const racine = join(dossier, 'Foliens');
  mkdirSync(join(racine, 'Syndicat', 'Notes'), { recursive: true });
  const donnees = join(env.XDG_DATA_HOME, 'ca.quorvane.foliens');
  mkdirSync(donnees, { recursive: true });
  writeFileSync(join(donnees, 'reglages.json'), JSON.stringify({ racine }));
}
const enfant = spawn(programme, [], { env, stdio: 'inherit' });
// The frame's bar: 32 px high, as wide as the 1280 px window.
const PIXELS_CADRE = 1280 * 32 * 0.8;
let code = 1;
try {
  let precedente = '';
  const debut = Date.now();
  while (Date.now() - debut < 60000) {
    await new Promise((r) => setTimeout(r, 700));
    if (enfant.exitCode !== null) throw new Error(`le programme s'est arrêté (${enfant.exitCode})`);
    const ligne = execFileSync(capture, [sortie, sombre ? '0f181e' : '17242c'], { encoding: 'utf8' }).trim();
    const [, pixels, empreinte] = ligne.match(/^pixels (\d+) empreinte (\w+)$/) ?? [];
    if (Number(pixels) >= PIXELS_CADRE && empreinte === precedente) {
      console.log(`ok - la fenêtre montre le cadre ${sombre ? 'et le rail en thème sombre' : "et l'accueil"} (${pixels} pixels du cadre) : ${sortie}`);
      code = 0;
      break;
    }
    precedente = empreinte;
  }
  if (code !== 0) console.log('ÉCHEC - la fenêtre ne s’est pas dessinée en 60 s');
} catch (e) {
  console.error(e);
} finally {
  enfant.kill('SIGTERM');
  // The program may still be writing its caches: its end first (bounded).
  if (enfant.exitCode === null && enfant.signalCode === null)
    await new Promise((r) => {
      enfant.once('exit', r);
      setTimeout(r, 15000);
    });
  // Its web processes may outlive it a moment, still writing their shader
  // cache: retried (bounded), and a folder left behind is no failure of the window.
  try {
    rmSync(dossier, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (e) {
    console.warn(`dossier d'essai laissé : ${e}`);
  }
}
process.exit(code);
