// tlock-js as a peer of the ballot library, off line: a chain client stub
// answers the quicknet chain information and the published beacon of round
// 746511. Usage:
//   node tlock.mjs chiffrer ROUND IN OUT    armoured tlock file of IN into OUT
//   node tlock.mjs dechiffrer IN OUT        plaintext of the armoured file IN into OUT
import { readFileSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { timelockEncrypt, timelockDecrypt, Buffer } from 'tlock-js';

export { timelockEncrypt, Buffer };

export const INFO_CHAINE = {
  public_key:
    '83cf0f2896adee7eb8b5f01fcad3912212c437e0073e911fb90022d3e760183c8c4b450b6a0a6c3ac6a5776a2d1064510d1fec758c921cc22b0e17e63aaf4bcb5ed66304de9cf809bd274ca73bab4af5a6e9c76a4bc09e76eae8991ef5ece45a',
  period: 3,
  genesis_time: 1692803367,
  hash: '52db9ba70e0cc0f6eaf7803dd07447a1f5477735fd3f661792ba94600c84e971',
  groupHash: 'f477d5c89f21a17c863a7f937c6a6d15859414d2be09cd448d4279af331c5d3e',
  schemeID: 'bls-unchained-g1-rfc9380',
  metadata: { beaconID: 'quicknet' },
};

const SIGNATURE =
  'a9080432fbe9dd72d25a78c092f6d507a418fd9f985f8b5e99ac380dc63d6d203198f4160e353055e9fbd8fccdfdbd37';

export const client = {
  options: { disableBeaconVerification: false, noCache: true },
  chain: () => ({ baseUrl: 'http://127.0.0.1:0', info: async () => INFO_CHAINE }),
  get: async (ronde) => {
    if (ronde !== 746511) throw new Error(`pas de balise pour la ronde ${ronde}`);
    const randomness = createHash('sha256').update(Buffer.from(SIGNATURE, 'hex')).digest('hex');
    return { round: ronde, randomness, signature: SIGNATURE };
  },
  latest: async () => client.get(746511),
};

async function principal([mode, ...args]) {
  // tlock-js logs the beacon it receives on stdout; the results go to files.
  if (mode === 'chiffrer') {
    const [ronde, entree, sortie] = args;
    writeFileSync(sortie, await timelockEncrypt(Number(ronde), Buffer.from(readFileSync(entree)), client));
  } else if (mode === 'dechiffrer') {
    const [entree, sortie] = args;
    writeFileSync(sortie, await timelockDecrypt(readFileSync(entree, 'utf8'), client));
  } else {
    throw new Error(`mode inconnu : ${mode}`);
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  principal(process.argv.slice(2)).catch((e) => {
    console.error(e);
    process.exit(1);
  });
}
