// Start-up of `foliens --servir 0`: from the launch to the first byte of the
// answer to GET /, beside its floor, `python3 -m http.server 0` started and
// asked the same way (an empty folder's listing). Both print their port on
// standard output, which is where the time stops being the program's own.
// The two run in turns, the first switched every round; the figure is the
// median of the ratios of each round. Also given: the resident memory of each
// once it has answered (VmRSS) and how many shared libraries it has mapped.
//   node bench/servir_demarrage.mjs PROGRAMME [N]
import { spawn } from 'node:child_process';
import { request } from 'node:http';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const [chemin, n = '21'] = process.argv.slice(2);
if (!chemin) {
  console.error('usage : node bench/servir_demarrage.mjs PROGRAMME [N]');
  process.exit(2);
}
const programme = resolve(chemin);
const rondes = Number(n);
const dossier = mkdtempSync(join(tmpdir(), 'foliens-banc-demarrage-'));
const vide = join(dossier, 'vide');
mkdirSync(vide);
const env = { ...process.env, FOLIENS_SERVEUR: 'http://127.0.0.1:9' };
for (const nom of ['XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME']) {
  env[nom] = join(dossier, nom.toLowerCase());
  mkdirSync(env[nom]);
}
const delai = 30000;

const mediane = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

// The first byte of the answer: the status line has arrived.
const premierOctet = (port) =>
  new Promise((resolu, refuse) => {
    const r = request({ host: '127.0.0.1', port, path: '/', agent: false }, (reponse) => {
      resolu(performance.now());
      reponse.resume();
    });
    r.setTimeout(delai, () => r.destroy(new Error('pas de réponse')));
    r.on('error', refuse);
    r.end();
  });

const memoire = (pid) => {
  const etat = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(etat.match(/VmRSS:\s+(\d+)/)[1]) / 1024;
};
const bibliotheques = (pid) => {
  const noms = new Set();
  for (const ligne of readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n')) {
    const m = ligne.match(/\s(\/\S+\.so[.\d]*)$/);
    if (m) noms.add(m[1]);
  }
  return noms.size;
};

// One launch: milliseconds to the first byte, memory and libraries then.
const lancer = (commande, args, motif, cwd) =>
  new Promise((resolu, refuse) => {
    const debut = performance.now();
    const enfant = spawn(commande, args, { env, cwd, stdio: ['ignore', 'pipe', 'ignore'] });
    let sortie = '';
    let fini = false;
    const minuterie = setTimeout(() => echec(new Error(`${commande} muet après ${delai} ms : ${sortie}`)), delai);
    const echec = (e) => {
      if (fini) return;
      fini = true;
      clearTimeout(minuterie);
      enfant.kill('SIGKILL');
      refuse(e);
    };
    enfant.on('error', echec);
    enfant.on('exit', (code) => echec(new Error(`${commande} terminé (${code}) : ${sortie}`)));
    enfant.stdout.on('data', async (m) => {
      sortie += m;
      const trouve = sortie.match(motif);
      if (!trouve || fini) return;
      fini = true;
      try {
        const fin = await premierOctet(Number(trouve[1]));
        const mesure = { ms: fin - debut, mio: memoire(enfant.pid), libs: bibliotheques(enfant.pid) };
        clearTimeout(minuterie);
        enfant.removeAllListeners('exit');
        enfant.once('exit', () => resolu(mesure));
        enfant.kill('SIGTERM');
      } catch (e) {
        clearTimeout(minuterie);
        enfant.kill('SIGKILL');
        refuse(e);
      }
    });
  });

const foliens = () => lancer(programme, ['--servir', '0'], /Foliens sert http:\/\/127\.0\.0\.1:(\d+)\//, dossier);
// The system's interpreter: a `python3` found first in PATH may be a version
// manager's shell script, whose own start would count in the floor.
const interprete = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
const python = () =>
  lancer(interprete, ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1'], /port (\d+)/, vide);

try {
  // One warm-up each: the files in the page cache.
  await foliens();
  await python();
  const rapports = [];
  const f = [];
  const p = [];
  for (let i = 0; i < rondes; i++) {
    let a;
    let b;
    if (i % 2 === 0) {
      a = await foliens();
      b = await python();
    } else {
      b = await python();
      a = await foliens();
    }
    f.push(a);
    p.push(b);
    rapports.push(a.ms / b.ms);
  }
  const champ = (v, c) => mediane(v.map((x) => x[c]));
  console.log(`premier octet de --servir : ${champ(f, 'ms').toFixed(1)} ms (médiane de ${rondes})`);
  console.log(`premier octet de python3 -m http.server (plancher) : ${champ(p, 'ms').toFixed(1)} ms`);
  console.log(`rapport : ${mediane(rapports).toFixed(2)} × (médiane des rapports de chaque ronde)`);
  console.log(`mémoire résidente : ${champ(f, 'mio').toFixed(1)} Mio contre ${champ(p, 'mio').toFixed(1)} Mio`);
  console.log(`bibliothèques partagées chargées : ${champ(f, 'libs')} contre ${champ(p, 'libs')}`);
} finally {
  rmSync(dossier, { recursive: true, force: true });
}
