// Opens a ballot envelope {"v":1,"n":mode,"d":payload} as the vote's
// counting side would, with Node's own crypto for the sealed modes (ECDH
// P-256, HKDF-SHA256, AES-256-GCM) and tlock-js for the time-locked ones.
// Usage:
//   node ouvrir.mjs ENVELOPPE CLE_PRIVEE_HEX SORTIE   the plaintext ballot into SORTIE
import { readFileSync, writeFileSync } from 'node:fs';
import { createECDH, createDecipheriv, hkdfSync } from 'node:crypto';
import { timelockDecrypt } from 'tlock-js';
import { client } from './tlock.mjs';

function ouvrirScelle(scelle, clePrivee) {
  const ecdh = createECDH('prime256v1');
  ecdh.setPrivateKey(Buffer.from(clePrivee, 'hex'));
  const secret = ecdh.computeSecret(Buffer.from(scelle.e, 'base64'));
  const cle = Buffer.from(hkdfSync('sha256', secret, Buffer.alloc(0), Buffer.from('quorvane-vote-v1'), 32));
  const chiffre = Buffer.from(scelle.c, 'base64');
  const dechiffreur = createDecipheriv('aes-256-gcm', cle, Buffer.from(scelle.i, 'base64'));
  dechiffreur.setAuthTag(chiffre.subarray(chiffre.length - 16));
  return Buffer.concat([dechiffreur.update(chiffre.subarray(0, chiffre.length - 16)), dechiffreur.final()]);
}

async function principal([entree, clePrivee, sortie]) {
  const enveloppe = JSON.parse(readFileSync(entree, 'utf8'));
  if (enveloppe.v !== 1 || Object.keys(enveloppe).join(',') !== 'v,n,d') throw new Error('enveloppe inattendue');
  let clair;
  if (enveloppe.n === 'simple') {
    clair = ouvrirScelle(enveloppe.d, clePrivee);
  } else if (enveloppe.n === 'heure_fixe') {
    clair = await timelockDecrypt(enveloppe.d, client);
  } else if (enveloppe.n === 'scrutateurs') {
    clair = await timelockDecrypt(ouvrirScelle(enveloppe.d, clePrivee).toString('utf8'), client);
  } else {
    throw new Error(`mode inconnu : ${enveloppe.n}`);
  }
  writeFileSync(sortie, clair);
}

principal(process.argv.slice(2)).catch((e) => {
  console.error(e);
  process.exit(1);
});
