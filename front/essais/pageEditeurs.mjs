// Builds the page of the editors alone (vite.editeurs.config.js) into a
// temporary folder and serves it on 127.0.0.1, with a stand-in for the few
// commands the editors call (every call is logged with its body and headers).
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { ARGUMENTS_CHROMIUM } from './programme.mjs';

const ici = dirname(fileURLToPath(import.meta.url));
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };

// `page`: the folder of essais/ holding the page ("editeurs", or "texte" for the message-text parser),
// or any folder by its absolute path; `plus`: more of Vite's settings, merged into the file's (aliases).
export async function servirPageEditeurs(page = 'editeurs', plus = {}) {
  const dossier = mkdtempSync(join(tmpdir(), 'foliens-editeurs-'));
  await build({ ...plus, configFile: resolve(ici, '..', 'vite.editeurs.config.js'), root: resolve(ici, page), build: { outDir: dossier, minify: !process.env.FOLIENS_NON_MINIFIE } });
  const journal = [];
  const serveur = createServer((requete, reponse) => {
    const adresse = new URL(requete.url, 'http://127.0.0.1');
    if (requete.method === 'POST' && adresse.pathname.startsWith('/ipc/')) {
      const morceaux = [];
      requete.on('data', (m) => morceaux.push(m));
      requete.on('end', () => {
        const nom = decodeURIComponent(adresse.pathname.slice(5));
        const corps = Buffer.concat(morceaux);
        journal.push({ nom, corps, entetes: requete.headers });
        let valeur;
        if (nom === 'fichier_depose') valeur = `/donnees/deposes/1/${decodeURIComponent(String(requete.headers['x-nom']))}`;
        else if (nom === 'ajouter_piece_fichier') {
          const nomPiece = JSON.parse(corps.toString()).source.split('/').pop();
          valeur = { nom: nomPiece, chemin: `S/_pièces/${nomPiece}`, lien: `_pi%C3%A8ces/${encodeURIComponent(nomPiece)}` };
        } else {
          reponse.writeHead(422, { 'content-type': 'application/json' });
          reponse.end(JSON.stringify(`Command ${nom} not found`));
          return;
        }
        reponse.writeHead(200, { 'content-type': 'application/json' });
        reponse.end(JSON.stringify(valeur));
      });
      return;
    }
    const chemin = normalize(join(dossier, adresse.pathname === '/' ? 'index.html' : adresse.pathname));
    if (!chemin.startsWith(dossier) || !statSync(chemin, { throwIfNoEntry: false })?.isFile()) {
      reponse.writeHead(404);
      reponse.end();
      return;
    }
    reponse.writeHead(200, { 'content-type': TYPES[extname(chemin)] ?? 'application/octet-stream' });
    reponse.end(readFileSync(chemin));
  });
  await new Promise((r) => serveur.listen(0, '127.0.0.1', r));
  return {
    origine: `http://127.0.0.1:${serveur.address().port}/`,
    journal,
    fermer: async () => {
      await new Promise((r) => serveur.close(r));
      rmSync(dossier, { recursive: true, force: true });
    },
  };
}

export async function lancerChromium(chromium, plus = []) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [...ARGUMENTS_CHROMIUM, ...plus],
  });
}

const svelte = resolve(ici, '..', 'node_modules', 'svelte');

// A page outside the interface looks Svelte up from its own folder: its
// imports go to the interface's Svelte, browser build.
function svelteDeLInterface() {
  const sorties = JSON.parse(readFileSync(join(svelte, 'package.json'), 'utf8')).exports;
  return {
    name: 'svelte-de-l-interface',
    enforce: 'pre',
    resolveId(id) {
      if (id !== 'svelte' && !id.startsWith('svelte/')) return null;
      const sortie = sorties[id === 'svelte' ? '.' : `./${id.slice(7)}`];
      const fichier = typeof sortie === 'string' ? sortie : (sortie?.browser ?? sortie?.default);
      return fichier ? join(svelte, fichier) : null;
    },
  };
}

/** Vite's settings for a benchmark page of the interface's screens: the bridge module swapped for `pont` (a file), the interface's Svelte. */
export function avecPontFactice(pont) {
  return {
    resolve: { alias: [{ find: /^(\.\.?\/)+(.*\/)?lib\/pont(\.ts)?$/, replacement: pont }] },
    plugins: [svelteDeLInterface()],
  };
}
