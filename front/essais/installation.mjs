// The program installed as a user's desktop installs it: `cmake --install` of
// the build into a temporary prefix, the desktop seen through a private XDG
// tree holding that prefix. The installed desktop entry is the default
// handler of the application's own scheme (`xdg-mime query default`), and
// `gio open` of an invitation link of that scheme, launched through the entry
// (Exec=foliens %u), hands the link to the running window, as a start-up link
// (`foliens LINK`) does: the first-run screen then offers the invitation
// ("Entrer avec l'invitation", a button in the accent colour).
//   node essais/installation.mjs CMAKE CONSTRUCTION CAPTURE SORTIE.png

import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { finirFenetre, imagesFenetre, surLaFenetre } from './programme.mjs';

const [cmake, construction, capture, sortie] = process.argv.slice(2);
if (!cmake || !construction || !capture || !sortie) {
  console.error('usage : node essais/installation.mjs CMAKE CONSTRUCTION CAPTURE SORTIE.png');
  process.exit(2);
}
if (!process.env.DISPLAY) {
  console.log('pas d’affichage : essai sauté');
  process.exit(0);
}

const IDENTIFIANT = 'ca.quorvane.foliens';
const SCHEMA = 'ca.quorvane.app';
const LIEN = `${SCHEMA}://invitation?jeton=jeton-essai-0123456789ab`;
// The light theme's accent (`--accent`): the ground of the screens' main buttons.
const ACCENT = '3340b8';
// A main button of the first-run screen, some 200 × 40 px with its text.
const BOUTON = 3000;
// Each picture's bound (the sanitised program's first one on a loaded machine).
const LIMITE = 120000;

const dossier = mkdtempSync(join(tmpdir(), 'foliens-installation-'));
const prefixe = join(dossier, 'prefixe');
let fenetre = null;
let code = 1;

try {
  // 1. Installed into the prefix: the executable beside the entry and the icon,
  // and the entry in the prefix's desktop database.
  execFileSync(cmake, ['--install', construction, '--prefix', prefixe], { stdio: ['ignore', 'ignore', 'inherit'] });
  const installes = ['bin/foliens', `share/applications/${IDENTIFIANT}.desktop`, `share/icons/hicolor/scalable/apps/${IDENTIFIANT}.svg`];
  const manquants = installes.filter((f) => !existsSync(join(prefixe, f)));
  if (manquants.length > 0) throw new Error(`non installé : ${manquants.join(', ')}`);
  const cache = join(prefixe, 'share/applications/mimeinfo.cache');
  const associe = existsSync(cache) && readFileSync(cache, 'utf8').includes(`x-scheme-handler/${SCHEMA}=${IDENTIFIANT}.desktop;`);
  if (!associe) throw new Error(`la base des entrées de bureau ne nomme pas ${IDENTIFIANT}.desktop pour x-scheme-handler/${SCHEMA}`);
  console.log(`ok - installé dans ${prefixe} : ${installes.join(', ')}, et la base des entrées de bureau à jour`);

  // 2. A private desktop: its own home and XDG folders, the prefix first among the
  // data folders and on the PATH; no desktop environment named (xdg-utils' own way).
  const env = { ...process.env, FOLIENS_SERVEUR: 'http://127.0.0.1:9', GTK_IM_MODULE: 'gtk-im-context-simple' };
  for (const nom of ['HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME']) {
    env[nom] = join(dossier, nom.toLowerCase());
    mkdirSync(env[nom]);
  }
  env.XDG_DATA_DIRS = `${join(prefixe, 'share')}:/usr/local/share:/usr/share`;
  env.XDG_CONFIG_DIRS = '/etc/xdg';
  env.PATH = `${join(prefixe, 'bin')}:${process.env.PATH}`;
  for (const nom of ['XDG_CURRENT_DESKTOP', 'DESKTOP_SESSION', 'KDE_FULL_SESSION', 'GNOME_DESKTOP_SESSION_ID']) delete env[nom];

  const defaut = execFileSync('xdg-mime', ['query', 'default', `x-scheme-handler/${SCHEMA}`], { env, encoding: 'utf8' }).trim();
  if (defaut !== `${IDENTIFIANT}.desktop`) throw new Error(`xdg-mime query default x-scheme-handler/${SCHEMA} : « ${defaut} »`);
  console.log(`ok - xdg-mime query default x-scheme-handler/${SCHEMA} : ${defaut}`);

  // 3. The installed program's window, on its first-run screen ("Se connecter à QuorvaneWeb").
  fenetre = spawn(join(prefixe, 'bin/foliens'), [], { env, stdio: 'inherit' });
  const images = imagesFenetre(capture, sortie, fenetre);
  const attendre = (pixels, quoi) =>
    images.attendre(ACCENT, pixels, LIMITE).catch((e) => {
      throw new Error(`${quoi} : ${e.message}`);
    });
  const avant = await attendre(BOUTON, "l'écran de premier lancement");

  // 4. The link opened as a desktop opens it: gio launches the entry's command
  // with the link, and that second launch hands it to the window.
  execFileSync('gio', ['open', LIEN], { env, stdio: ['ignore', 'inherit', 'inherit'] });
  const apres = await attendre(avant + BOUTON, "l'invitation offerte après gio open");
  const fenetres = surLaFenetre().trim().split('\n');
  if (fenetres.length !== 1) throw new Error(`${fenetres.length} fenêtres au lieu d'une`);
  console.log(`ok - gio open ${LIEN} : la fenêtre ouverte offre l'invitation (${apres - avant} pixels de plus de #${ACCENT}), une seule fenêtre : ${sortie}`);
  code = 0;
} catch (e) {
  console.log(`ÉCHEC - ${e.message}`);
} finally {
  await finirFenetre(fenetre, dossier);
}
process.exit(code);
