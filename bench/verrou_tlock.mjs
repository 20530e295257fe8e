// The time-lock of one 1,024-byte ballot with tlock-js in Node.js, to set
// beside bench/verrou.cpp. tlock-js comes from foliens-vote/tests/js
// (npm ci there first); the chain client is the offline stub of the tests.
//   node bench/verrou_tlock.mjs [iterations]
import { client, timelockEncrypt, Buffer } from '../foliens-vote/tests/js/tlock.mjs';

const iterations = Number(process.argv[2] ?? 20);
const bulletin = Buffer.alloc(1024, 0x42);

await timelockEncrypt(746511, bulletin, client);  // warm-up (JIT, caches)
const debut = process.hrtime.bigint();
for (let i = 0; i < iterations; i++) await timelockEncrypt(746511, bulletin, client);
const ms = Number(process.hrtime.bigint() - debut) / 1e6 / iterations;
console.log(`tlock-js verrouiller_un_bulletin_de_1024_octets: ${ms.toFixed(2)} ms par verrou (${iterations} itérations)`);
