// What the browser tests against the real program share: `PROGRAMME
// --servir 0` started on private XDG folders inside a test folder, any other
// program started and waited for (bounded), Debian's Chromium driven by
// playwright-core on a profile of its own, the notebook folder chosen as the
// folder dialog would give it, and a stand-in web browser registered with the
// desktop, which notes the addresses it is asked to open. The window tests
// share the pictures of their display and the end of their window.

import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export const LIMITE = 30000;

// Debian's Chromium as root on a closed network: no sandbox, no GPU, and none
// of the background connections that this machine refuses.
export const ARGUMENTS_CHROMIUM = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

/**
 * The paths from the command line (the usage text and exit code 2 without
 * the `requis` first ones; `usage` names them, optional ones in brackets),
 * the list of failed checks, and the check that prints each.
 */
export function debutEssai(script, usage = 'PROGRAMME', requis = 1) {
  const args = process.argv.slice(2);
  if (args.length < requis || args.slice(0, requis).some((a) => !a)) {
    console.error(`usage : node essais/${script} ${usage}`);
    process.exit(2);
  }
  const echecs = [];
  const verifier = (condition, texte) => {
    if (!condition) echecs.push(texte);
    console.log(`${condition ? 'ok' : 'ÉCHEC'} - ${texte}`);
  };
  return { programme: args[0], args, echecs, verifier };
}

/** How a child process ended ("code 1", "signal SIGKILL"), or null while it runs. */
export function finDe(enfant) {
  if (enfant.exitCode !== null) return `code ${enfant.exitCode}`;
  if (enfant.signalCode !== null) return `signal ${enfant.signalCode}`;
  return null;
}

/**
 * Passes the standard error of `enfant` (spawned with it piped) on to the
 * test's own, and answers what its last few kilobytes were, for a failure's message.
 */
function suivreErreurs(enfant) {
  let fin = '';
  enfant.stderr.on('data', (m) => {
    process.stderr.write(m);
    fin = (fin + m.toString('utf8')).slice(-2000);
  });
  return () => (fin.trim() ? `, erreurs : ${fin.trim()}` : ', rien sur sa sortie d’erreur');
}

/** What a child that stopped before its answer left: how it ended and the end of its standard error. */
const arretDe = (enfant, erreurs) => `le programme s'est arrêté (${finDe(enfant)}${erreurs()})`;

/** Waits, within a bound, until `condition` answers true. */
export async function attendreQue(condition, texte, limite = LIMITE) {
  const debut = Date.now();
  while (!(await condition())) {
    if (Date.now() - debut > limite) throw new Error(`attente dépassée (${limite / 1000} s) : ${texte}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * Starts the program serving on a free loopback port, with its XDG folders
 * inside `dossier` and, unless `serveur` names one, no reachable union
 * server; `lien` is the start-up link, `env` more variables. Answers the child process, the origin
 * it serves and its environment.
 */
export async function servirProgramme(programme, dossier, { serveur = 'http://127.0.0.1:9/', lien = null, env: plus = {} } = {}) {
  const env = { ...process.env, FOLIENS_SERVEUR: serveur, ...plus };
  for (const nom of ['XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME']) {
    env[nom] = join(dossier, nom.toLowerCase());
    mkdirSync(env[nom]);
  }
  const args = lien ? ['--servir', '0', lien] : ['--servir', '0'];
  const enfant = spawn(programme, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const erreurs = suivreErreurs(enfant);
  let sortie = '';
  enfant.stdout.setEncoding('utf8');
  enfant.stdout.on('data', (m) => (sortie += m));
  const arreter = () => {
    enfant.stdin?.end();
    enfant.kill('SIGTERM');
  };
  try {
    await attendreQue(() => /Foliens sert http:\/\/127\.0\.0\.1:\d+\//.test(sortie) || finDe(enfant) !== null, 'le programme sert');
  } catch (e) {
    arreter();
    throw new Error(`${e.message} (sortie : ${sortie}${erreurs()})`);
  }
  const port = sortie.match(/Foliens sert http:\/\/127\.0\.0\.1:(\d+)\//)?.[1];
  if (!port) {
    arreter();
    throw new Error(`le programme ne sert pas : ${arretDe(enfant, erreurs)}, sortie : ${sortie}`);
  }
  return { enfant, origine: `http://127.0.0.1:${port}`, env, arreter };
}

/**
 * Follows, as a browser would, the sign-in page that the stand-in browser of
 * `bureauFactice` was asked to open; answers the last answer of that visit.
 */
export async function suivreConnexion(adresses) {
  await attendreQue(() => existsSync(adresses) && readFileSync(adresses, 'utf8').includes('/oauth/authorize/'), "page d'autorisation ouverte");
  return fetch(readFileSync(adresses, 'utf8').trim().split('\n')[0], { redirect: 'follow' });
}

/** Chromium on a profile inside `dossier`, and its first page; `arguments` are added to Chromium's. */
export async function ouvrirChromium(dossier, arguments_ = []) {
  const navigateur = await chromium.launchPersistentContext(mkdtempSync(join(dossier, 'chromium-')), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: [...ARGUMENTS_CHROMIUM, ...arguments_],
  });
  // A loaded machine runs the sanitised program and several browsers at once:
  // the first load gets more than the default 30 s, still bounded.
  navigateur.setDefaultNavigationTimeout(90000);
  const page = navigateur.pages()[0] ?? (await navigateur.newPage());
  return { navigateur, page };
}

/** The notebook folder, as the folder dialog would give it. */
export async function choisirRacine(page, origine, racine) {
  await page.goto(`${origine}/`);
  await page.evaluate(async (chemin) => {
    const r = await fetch('/ipc/choisir_racine', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ chemin }) });
    if (r.status !== 200) throw new Error(await r.text());
  }, racine);
}

/** The notebook screen, reached through the rail's "Plus" menu. */
export async function allerAuxFoliens(page, origine) {
  await page.goto(`${origine}/`);
  const rail = page.getByRole('navigation', { name: 'Modules' });
  await rail.waitFor({ timeout: LIMITE });
  await rail.getByRole('button', { name: 'Plus' }).click();
  await page.getByRole('button', { name: 'Foliens', exact: true }).click();
}

/** Starts a program; `premier` waits for `motif` in its output; `dire` writes a line to it and waits for the answer. */
export function lancer(enfants, chemin, args, env, motif) {
  const enfant = spawn(chemin, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  enfants.push(enfant);
  const erreurs = suivreErreurs(enfant);
  let sortie = '';
  enfant.stdout.setEncoding('utf8');
  enfant.stdout.on('data', (m) => (sortie += m));
  // Its pipes closed: what it wrote last has been read.
  let ferme = false;
  enfant.on('close', () => (ferme = true));
  // Ended by a code or by a signal (node leaves exitCode null after a signal), its last output
  // read (or a second after its end, a child of its own holding the pipes), or past the bound.
  const attendre = (re, limite = LIMITE) =>
    new Promise((resoudre, rejeter) => {
      const debut = Date.now();
      let finVue = null;
      const minuterie = setInterval(() => {
        const m = sortie.match(re);
        if (finDe(enfant) !== null) finVue ??= Date.now();
        if (m) {
          clearInterval(minuterie);
          resoudre(m);
        } else if (finVue !== null && (ferme || Date.now() - finVue > 1000)) {
          clearInterval(minuterie);
          rejeter(new Error(`${re} jamais vu (${chemin}) : ${arretDe(enfant, erreurs)}, sortie : ${sortie}`));
        } else if (Date.now() - debut > limite) {
          clearInterval(minuterie);
          rejeter(new Error(`attente dépassée (${limite / 1000} s) de ${re} (${chemin}) : ${sortie}${erreurs()}`));
        }
      }, 50);
    });
  // One line to the program's standard input, and its output once `reponse` shows in it.
  const dire = async (ligne, reponse) => {
    sortie = '';
    enfant.stdin.write(`${ligne}\n`);
    await attendre(reponse);
    return sortie;
  };
  return { enfant, attendre, dire, sortie: () => sortie, vider: () => (sortie = ''), premier: attendre(motif) };
}

/**
 * `PROGRAMME --servir 0` started with `lancer` on `env`, pointed at the union
 * server `serveur`, and Chromium on a profile inside `dossier` (with
 * `argumentsChromium` added to its own): the origin, the browser and its
 * page, the page's errors, and the arguments of every `app_ecrire` the page
 * asks for.
 */
export async function ouvrirProgramme(enfants, programme, env, serveur, dossier, argumentsChromium = []) {
  const foliens = lancer(enfants, programme, ['--servir', '0'], { ...env, FOLIENS_SERVEUR: serveur }, /Foliens sert http:\/\/127\.0\.0\.1:(\d+)\//);
  const [, port] = await foliens.premier;
  const { navigateur, page } = await ouvrirChromium(dossier, argumentsChromium);
  const erreursPage = [];
  page.on('pageerror', (e) => erreursPage.push(String(e)));
  const ecritures = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/ipc/app_ecrire') ecritures.push(JSON.parse(r.postData() ?? '{}'));
  });
  return { origine: `http://127.0.0.1:${port}`, navigateur, page, erreursPage, ecritures };
}

/**
 * The fake union server started with `args`, and its standard-input lines:
 * `dire` (a line, then the answer awaited), `deposer` (held data answered
 * at a path), `dossiers` (a collection's records) and `journal` (the request
 * log, one "requete METHOD PATH" each).
 */
export async function lancerFauxSyndicat(enfants, chemin, args, env) {
  const faux = lancer(enfants, chemin, args, env, /Faux syndicat (http:\/\/127\.0\.0\.1:\d+)/);
  const [, adresse] = await faux.premier;
  const { dire } = faux;
  const deposer = (chemin, donnees) => dire(`deposer ${chemin} ${JSON.stringify(donnees)}`, /déposé\n/);
  const dossiers = async (nom) => JSON.parse((await dire(`dossiers ${nom}`, /dossiers (.*)\n/)).match(/dossiers (.*)\n/)[1]);
  const journal = async () => (await dire('journal', /fin\n/)).split('\n').filter((l) => l.startsWith('requete '));
  return { faux, adresse, dire, deposer, dossiers, journal };
}

/**
 * Orders to a program started with `lancer` that answers each line with a
 * line matching `defaut` (or the order's own `reponse`) or with "erreur …":
 * answers its output, throws on the error.
 */
export function piloter(lance, defaut = /^(ok|fin)[^\n]*\n/m) {
  return async (ligne, reponse = defaut) => {
    lance.vider();
    lance.enfant.stdin.write(`${ligne}\n`);
    const m = await lance.attendre(new RegExp(`(${reponse.source})|(^erreur[^\\n]*\\n)`, 'm'));
    if (m[0].startsWith('erreur')) throw new Error(`${ligne.slice(0, 60)} : ${m[0]}`);
    return lance.sortie();
  };
}

/**
 * The fake chat service started with `args` (the account's login and
 * password): the started program, its address (the account's cloud) and its
 * orders (`piloter`).
 */
export async function lancerFauxTalk(enfants, chemin, args, env) {
  const talk = lancer(enfants, chemin, args, env, /Faux talk (http:\/\/127\.0\.0\.1:\d+)/);
  const [, nuage] = await talk.premier;
  return { talk, nuage, ordre: piloter(talk, /^(ok|fin|fichier)[^\n]*\n/m) };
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

/**
 * A real sign-in: "Se connecter à QuorvaneWeb", then the authorisation page
 * that the stand-in browser received, followed as a browser would. Answers
 * the status of the return to the program.
 */
export async function seConnecter(page, adresses) {
  await page.getByRole('button', { name: 'Se connecter à QuorvaneWeb', exact: true }).click();
  await page.getByText('Terminez la connexion dans votre navigateur…').waitFor({ timeout: LIMITE });
  return (await suivreConnexion(adresses)).status;
}

/** A command of the program, as the page calls it. */
export async function commande(origine, nom, args = {}) {
  const r = await fetch(`${origine}/ipc/${encodeURIComponent(nom)}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(args),
  });
  if (r.status !== 200) throw new Error(`${nom} : ${r.status} ${await r.text()}`);
  return r.json();
}

/** Closes the browser, ends the programs started, removes the folder and exits with the verdict. */
export async function terminer({ navigateur, enfants, dossier, echecs }) {
  await navigateur?.close().catch(() => {});
  // Each program is waited for (5 s at most, then killed) before its folder
  // goes: one still writing its state on its way out would race the removal.
  await Promise.all(
    enfants.map(async (e) => {
      if (e.exitCode !== null || e.signalCode !== null) return;
      const fini = new Promise((r) => e.once('exit', r));
      e.stdin?.end();
      e.kill('SIGTERM');
      const delai = new Promise((r) => setTimeout(() => r('delai'), 5000).unref());
      if ((await Promise.race([fini, delai])) === 'delai') {
        e.kill('SIGKILL');
        await fini;
      }
    }),
  );
  rmSync(dossier, { recursive: true, force: true, maxRetries: 3 });
  process.exit(echecs.length === 0 ? 0 : 1);
}

/**
 * The texts of the visible buttons under `loc` that the browser draws as its
 * own: its button face and border, or its font instead of the page's.
 */
export function boutonsNus(loc) {
  return loc.evaluate((racine) => {
    const temoin = document.createElement('button');
    temoin.style.all = 'revert';
    document.body.append(temoin);
    const t = getComputedStyle(temoin);
    const [fond, bord, police] = [t.backgroundColor, t.borderTopStyle, t.fontFamily];
    temoin.remove();
    return [...racine.querySelectorAll('button')]
      .filter((b) => b.offsetParent !== null)
      .filter((b) => {
        const s = getComputedStyle(b);
        return (s.backgroundColor === fond && s.borderTopStyle === bord) || s.fontFamily === police;
      })
      .map((b) => b.getAttribute('aria-label') || b.textContent.trim());
  });
}

/**
 * `xdotool search --onlyvisible --name ^Quorvane$` followed by `commande`,
 * on the program's window; its output. The search walks the display's window
 * tree, and a window the program closes meanwhile (a popup's, a web
 * process's) fails the walk with BadWindow: the search is made again
 * (a second at most).
 */
export function surLaFenetre(...commande) {
  for (let essai = 1; ; essai++) {
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quorvane$', ...commande], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (e) {
      if (essai === 10 || !String(e.stderr).includes('BadWindow')) throw e;
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 100);
    }
  }
}

/**
 * Pictures of the display taken by the program CAPTURE (each written to
 * `sortie`) while the window of `enfant` runs. `attendre` takes pictures until
 * `couleur` (RRGGBB) covers at least `pixels` pixels and the picture has
 * settled (bounded by `limite` ms), and answers the count; `compter` counts
 * them in a picture taken now. With `zone` ([x, y, width, height] on the
 * display), of that part only.
 */
export function imagesFenetre(capture, sortie, enfant) {
  const image = (couleur, zone) => {
    const ligne = execFileSync(capture, [sortie, couleur, ...zone.map(String)], { encoding: 'utf8' }).trim();
    const [, n, empreinte] = ligne.match(/^pixels (\d+) empreinte (\w+)$/) ?? [];
    return { n: Number(n), empreinte };
  };
  return {
    compter: (couleur, zone = []) => image(couleur, zone).n,
    async attendre(couleur, pixels, limite = 60000, zone = []) {
      let precedente = '';
      let compte = 0;
      const debut = Date.now();
      while (Date.now() - debut < limite) {
        await new Promise((r) => setTimeout(r, 700));
        if (finDe(enfant) !== null) throw new Error(`le programme s'est arrêté (${finDe(enfant)})`);
        const { n, empreinte } = image(couleur, zone);
        compte = n;
        if (compte >= pixels && empreinte === precedente) return compte;
        precedente = empreinte;
      }
      const ou = zone.length ? ` dans [${zone.join(', ')}]` : '';
      throw new Error(`la fenêtre n'a pas montré ${pixels} pixels de #${couleur}${ou} en ${limite / 1000} s (${compte})`);
    },
  };
}

/**
 * Ends the window's program and the `autres` it needed, then removes the test
 * folder. The program may still be writing its caches: its end first
 * (bounded); its web processes may outlive it a moment, still writing their
 * shader cache: retried (bounded), and a folder left behind is no failure.
 */
export async function finirFenetre(enfant, dossier, autres = []) {
  enfant?.kill('SIGTERM');
  for (const e of autres) {
    e.stdin?.end();
    e.kill('SIGTERM');
  }
  if (enfant && enfant.exitCode === null && enfant.signalCode === null)
    await new Promise((r) => {
      enfant.once('exit', r);
      setTimeout(r, 15000);
    });
  try {
    rmSync(dossier, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (e) {
    console.warn(`dossier d'essai laissé : ${e}`);
  }
}
