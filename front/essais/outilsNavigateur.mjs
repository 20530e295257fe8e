// Shared pieces of the browser tests against the real program: starting a
// program and waiting (bounded) for its output, waiting for a condition, and
// the private XDG folders with a stand-in web browser registered with the
// desktop, which notes the addresses it is asked to open.

import { spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const LIMITE = 30000;

/** Starts a program; `premier` waits for `motif` in its output. */
export function lancer(enfants, chemin, args, env, motif) {
  const enfant = spawn(chemin, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  enfants.push(enfant);
  let sortie = '';
  enfant.stdout.setEncoding('utf8');
  enfant.stdout.on('data', (m) => (sortie += m));
  const attendre = (re, limite = LIMITE) =>
    new Promise((resoudre, rejeter) => {
      const debut = Date.now();
      const minuterie = setInterval(() => {
        const m = sortie.match(re);
        if (m) {
          clearInterval(minuterie);
          resoudre(m);
        } else if (Date.now() - debut > limite || enfant.exitCode !== null) {
          clearInterval(minuterie);
          rejeter(new Error(`attente dépassée de ${re} (${chemin}) : ${sortie}`));
        }
      }, 50);
    });
  return { enfant, attendre, sortie: () => sortie, vider: () => (sortie = ''), premier: attendre(motif) };
}

export async function attendreQue(condition, texte, limite = LIMITE) {
  const debut = Date.now();
  while (!(await condition())) {
    if (Date.now() - debut > limite) throw new Error(`attente dépassée : ${texte}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Private XDG folders under `dossier` and the stand-in browser; answers the environment and the file of opened addresses. */
export function bureauFactice(dossier) {
  const env = { ...process.env };
  for (const nom of ['XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME']) {
    env[nom] = join(dossier, nom.toLowerCase());
    mkdirSync(env[nom]);
  }
  const adresses = join(dossier, 'adresses.txt');
  const script = join(dossier, 'navigateur-essai.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${adresses}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(env.XDG_DATA_HOME, 'applications'));
  writeFileSync(
    join(env.XDG_DATA_HOME, 'applications', 'navigateur-essai.desktop'),
    `[Desktop Entry]\nType=Application\nName=Navigateur d'essai\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  writeFileSync(
    join(env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=navigateur-essai.desktop\nx-scheme-handler/https=navigateur-essai.desktop\n',
  );
  return { env, adresses };
}

/** Debian's Chromium on a private profile beneath `dossier` (never downloaded). */
export async function ouvrirChromium(chromium, dossier) {
  const navigateur = await chromium.launchPersistentContext(mkdtempSync(join(dossier, 'chromium-')), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  // A loaded machine runs the sanitised program and several browsers at once:
  // the first load gets more than the default 30 s, still bounded.
  navigateur.setDefaultNavigationTimeout(90000);
  return navigateur;
}

/** Closes the browser, ends the programs started, removes the folder and exits with the verdict. */
export async function terminer({ navigateur, enfants, dossier, echecs }) {
  await navigateur?.close().catch(() => {});
  for (const e of enfants) {
    e.stdin?.end();
    e.kill('SIGTERM');
  }
  rmSync(dossier, { recursive: true, force: true });
  process.exit(echecs.length === 0 ? 0 : 1);
}
