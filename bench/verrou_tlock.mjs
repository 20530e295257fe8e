// The time-lock of one 1,024-byte ballot with tlock-js in Node.js, to set
// beside bench/verrou.cpp. tlock-js comes from foliens-vote/tests/js
// (npm ci there first); the chain client is the offline stub of the tests.
//   node bench/verrou_tlock.mjs [iterations]   prints the mean time per lock
//   node bench/verrou_tlock.mjs --tour-a-tour  after a warm-up prints "prêt",
//     then one lock per line read on stdin, answering "ok" after each
import { createInterface } from 'node:readline';
import { client, timelockEncrypt, Buffer } from '../foliens-vote/tests/js/tlock.mjs';

const bulletin = Buffer.alloc(1024, 0x42);

await timelockEncrypt(746511, bulletin, client);  // warm-up (JIT, caches)
if (process.argv[2] === '--tour-a-tour') {
  process.stdout.write('prêt\n');
  for await (const _ of createInterface({ input: process.stdin })) {
    await timelockEncrypt(746511, bulletin, client);
    process.stdout.write('ok\n');
  }
} else {
  const iterations = Number(process.argv[2] ?? 20);
  const debut = process.hrtime.bigint();
  for (let i = 0; i < iterations; i++) await timelockEncrypt(746511, bulletin, client);
  const ms = Number(process.hrtime.bigint() - debut) / 1e6 / iterations;
  console.log(`tlock-js verrouiller_un_bulletin_de_1024_octets: ${ms.toFixed(2)} ms par verrou (${iterations} itérations)`);
}
