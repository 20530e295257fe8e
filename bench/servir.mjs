// Reading a 5 MB page through `foliens --servir 0`: the command `lire_note`
// (file read, JSON text and all) asked as a browser asks it (accepting
// Brotli), beside its floor, the very same answer's bytes served by a plain
// loopback HTTP server (Node's), read the same way. Both run one after the
// other in each iteration, so that both meet the same load. Median of N
// (default 15) after one warm-up.
//   node bench/servir.mjs PROGRAMME [N]
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [programme, n = '15'] = process.argv.slice(2);
if (!programme) {
  console.error('usage : node bench/servir.mjs PROGRAMME [N]');
  process.exit(2);
}
const iterations = Number(n);
const dossier = mkdtempSync(join(tmpdir(), 'foliens-banc-servir-'));
const env = { ...process.env, FOLIENS_SERVEUR: 'http://127.0.0.1:9' };
for (const nom of ['XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME']) {
  env[nom] = join(dossier, nom.toLowerCase());
  mkdirSync(env[nom]);
}

// A 5 MB page: paragraphs, lists, quotes and accents (escaped in the JSON text).
const racine = join(dossier, 'Foliens');
mkdirSync(join(racine, 'Banc', 'Notes'), { recursive: true });
const bloc =
  '## Assemblée générale « spéciale »\n\nLe comité exécutif propose que la convention soit "révisée" ' +
  'avant le 1er mars ; les membres présents votent à main levée.\n\n- point 1 : budget\n- point 2 : griefs\t(suivi)\n\n';
const corps = bloc.repeat(Math.ceil((5 * 1024 * 1024) / Buffer.byteLength(bloc)));
const chemin = 'Banc/Notes/Grande.md';
writeFileSync(join(racine, chemin), `---\nid: 00000000-0000-4000-8000-000000000001\ntitre: "Grande"\nposition: 0\n---\n\n${corps}`);

const enfant = spawn(programme, ['--servir', '0'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
let sortie = '';
enfant.stdout.on('data', (m) => (sortie += m));
const mediane = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
// What Chromium sends.
const ENTETES = { 'accept-encoding': 'gzip, deflate, br, zstd', 'content-type': 'application/json' };

let plancher;
try {
  const debut = Date.now();
  while (!/Foliens sert http:\/\/127\.0\.0\.1:(\d+)\//.test(sortie)) {
    if (Date.now() - debut > 60000 || enfant.exitCode !== null) throw new Error(`programme muet : ${sortie}`);
    await new Promise((r) => setTimeout(r, 50));
  }
  const origine = `http://127.0.0.1:${sortie.match(/127\.0\.0\.1:(\d+)/)[1]}`;
  const appeler = async (nom, args) => {
    const r = await fetch(`${origine}/ipc/${nom}`, { method: 'POST', headers: ENTETES, body: JSON.stringify(args) });
    const octets = Buffer.from(await r.arrayBuffer());
    if (r.status !== 200) throw new Error(`${nom} : ${r.status} ${octets}`);
    return { octets, encodage: r.headers.get('content-encoding') };
  };
  await appeler('choisir_racine', { chemin: racine });
  await appeler('demarrer', {});
  const reponse = await appeler('lire_note', { chemin });
  if (!JSON.parse(reponse.octets).corps.endsWith(bloc)) throw new Error('lire_note : corps inattendu');

  // The floor: the same bytes, from a plain loopback server.
  const octets = reponse.octets;
  plancher = createServer((_, res) => {
    res.writeHead(200, { 'content-type': 'application/json', 'content-length': octets.length });
    res.end(octets);
  });
  await new Promise((r) => plancher.listen(0, '127.0.0.1', r));
  const adressePlancher = `http://127.0.0.1:${plancher.address().port}/`;

  const mesurer = async (f) => {
    const t = performance.now();
    await f();
    return performance.now() - t;
  };
  const viaServir = () => appeler('lire_note', { chemin });
  const viaPlancher = async () => {
    const r = await fetch(adressePlancher, { method: 'POST', headers: ENTETES, body: JSON.stringify({ chemin }) });
    await r.arrayBuffer();
  };
  await mesurer(viaServir);
  await mesurer(viaPlancher);
  const servir = [];
  const sol = [];
  for (let i = 0; i < iterations; i++) {
    servir.push(await mesurer(viaServir));
    sol.push(await mesurer(viaPlancher));
  }
  const a = mediane(servir);
  const b = mediane(sol);
  console.log(`réponse : ${(octets.length / 1048576).toFixed(1)} Mo, encodage ${reponse.encodage ?? 'aucun'}`);
  console.log(`lire_note par --servir : ${a.toFixed(1)} ms (médiane de ${iterations})`);
  console.log(`mêmes octets, serveur HTTP simple (plancher) : ${b.toFixed(1)} ms`);
  console.log(`rapport : ${(a / b).toFixed(2)} × (but ≤ 3 ×)`);
} finally {
  plancher?.close();
  enfant.kill('SIGTERM');
  rmSync(dossier, { recursive: true, force: true });
}
