// Browser test of member mode against the real program: `PROGRAMME --servir
// 0` on the fake union server run with --membre (one member, one open vote on
// its fake vote server). A member enters with a code (a wrong one first),
// sees the home, opens the vote, answers, deposits and sees the receipt; the
// fake holds one envelope whose SHA-256 is the receipt's number; the member
// signs out; the envelope opens, with the fake's key, into the answers given.
// Then a start-up invitation is exchanged only after the click. Last, a
// time-locked ballot: refused on the real clock (nothing sent), deposited by
// the program whose clock (libfaketime) is before the closing time, and
// opened by tlock-js.
//   node essais/membre.mjs PROGRAMME FAUX_SYNDICAT

import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { LIMITE, attendreQue, ouvrirChromium, servirProgramme } from './programme.mjs';

const [programme, fauxSyndicat] = process.argv.slice(2);
if (!programme || !fauxSyndicat) {
  console.error('usage : node essais/membre.mjs PROGRAMME FAUX_SYNDICAT');
  process.exit(2);
}
const LIEN_INVITATION = 'ca.quorvane.app:/invitation?jeton=jeton-essai-0123456789ab';
const dossier = mkdtempSync(join(tmpdir(), 'foliens-membre-'));
const echecs = [];
const verifier = (condition, texte) => {
  if (!condition) echecs.push(texte);
  console.log(`${condition ? 'ok' : 'ÉCHEC'} - ${texte}`);
};

// The fake union server, its output read line by line on demand.
function lancerFaux(options = []) {
  const enfant = spawn(fauxSyndicat, ['--membre', ...options], { stdio: ['pipe', 'pipe', 'inherit'] });
  let sortie = '';
  enfant.stdout.setEncoding('utf8');
  enfant.stdout.on('data', (m) => (sortie += m));
  /** Sends a line and answers the output up to "fin" (or the first match of `motif`). */
  const demander = async (ligne, motif = /\nfin\n|^fin\n/) => {
    sortie = '';
    if (ligne) enfant.stdin.write(`${ligne}\n`);
    await attendreQue(() => motif.test(sortie) || enfant.exitCode !== null, `réponse du faux à « ${ligne} »`);
    return sortie;
  };
  return { enfant, demander, sortie: () => sortie };
}

// The opener of the counting side (Node's crypto for sealed envelopes,
// tlock-js for time-locked ones), installed once.
const OUVREUR = join(dirname(fileURLToPath(import.meta.url)), '../../foliens-vote/tests/js');
execFileSync('sh', [join(OUVREUR, 'installer.sh')], { stdio: 'inherit', timeout: 120000 });

/** The plaintext ballot of an envelope, as the counting side opens it. */
function ouvrirEnveloppe(enveloppe, cle = '0'.repeat(64)) {
  const entree = join(dossier, 'enveloppe.json');
  const sortie = join(dossier, 'clair.json');
  writeFileSync(entree, enveloppe);
  rmSync(sortie, { force: true });
  execFileSync(process.execPath, [join(OUVREUR, 'ouvrir.mjs'), entree, cle, sortie], { stdio: ['ignore', 'ignore', 'inherit'], timeout: 60000 });
  return JSON.parse(readFileSync(sortie, 'utf8'));
}

// The answers `remplir` gives: yes, two of the three seats, Yann before Xavière.
const REPONSES = { q1: 'oui', q2: ['ana', 'cy'], q3: ['y', 'x'] };
async function remplir(page) {
  await page.getByLabel('Oui', { exact: true }).check();
  await page.getByLabel('Ana', { exact: true }).check();
  await page.getByLabel('Cy', { exact: true }).check();
  await page.getByLabel('Rang de Xavière').selectOption('2');
  await page.getByLabel('Rang de Yann').selectOption('1');
}

const requetes = async (faux, chemin) =>
  (await faux.demander('journal')).split('\n').filter((l) => l === `requete POST ${chemin}`).length;

let navigateur;
const arrets = [];

/**
 * A member of the fake with a time-locked ballot signs in on a program of its
 * own (`env`: more variables for it), fills the ballot and deposits it.
 */
async function voterVerrouille(nom, env = {}) {
  const faux = lancerFaux(['--verrou']);
  arrets.push(() => {
    faux.enfant.stdin.end();
    faux.enfant.kill('SIGTERM');
  });
  await attendreQue(() => /Faux syndicat http:\/\/127\.0\.0\.1:\d+/.test(faux.sortie()), 'le faux syndicat écoute');
  mkdirSync(join(dossier, nom));
  const serveur = await servirProgramme(programme, join(dossier, nom), { serveur: faux.sortie().match(/(http:\/\/127\.0\.0\.1:\d+)/)[1], env });
  arrets.push(serveur.arreter);
  const page = await navigateur.newPage();
  const bouton = (texte) => page.getByRole('button', { name: texte, exact: true });
  await page.goto(`${serveur.origine}/`);
  await bouton('Je suis membre').click({ timeout: LIMITE });
  await page.getByLabel('Votre courriel').fill('camille@exemple.ca');
  await bouton('Recevoir un code').click();
  await page.getByLabel('Code à 6 chiffres').fill('123456');
  await bouton('Entrer').click();
  await page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: 'Votes' }).click({ timeout: LIMITE });
  await bouton('Voter').click({ timeout: LIMITE });
  await bouton('Envoyer mon code').click({ timeout: LIMITE });
  await page.getByLabel('Code à 6 chiffres').fill('123456');
  await bouton('Continuer').click();
  await bouton('Vérifier mes choix').waitFor({ timeout: LIMITE });
  await remplir(page);
  await bouton('Vérifier mes choix').click();
  await bouton('Déposer mon vote').click({ timeout: LIMITE });
  return { page, faux };
}
try {
  const faux = lancerFaux();
  arrets.push(() => {
    faux.enfant.stdin.end();
    faux.enfant.kill('SIGTERM');
  });
  await attendreQue(() => /Faux syndicat http:\/\/127\.0\.0\.1:\d+/.test(faux.sortie()), 'le faux syndicat écoute');
  const adresse = faux.sortie().match(/Faux syndicat (http:\/\/127\.0\.0\.1:\d+)/)[1];

  mkdirSync(join(dossier, 'code'));
  const serveur = await servirProgramme(programme, join(dossier, 'code'), { serveur: adresse });
  arrets.push(serveur.arreter);
  let page;
  ({ navigateur, page } = await ouvrirChromium(dossier));
  const erreursPage = [];
  page.on('pageerror', (e) => erreursPage.push(String(e)));
  const bouton = (nom) => page.getByRole('button', { name: nom, exact: true });

  // 1. Sign-in with a code, a wrong one first.
  await page.goto(`${serveur.origine}/`);
  await bouton('Je suis membre').click({ timeout: LIMITE });
  await page.getByLabel('Votre courriel').fill('camille@exemple.ca');
  await bouton('Recevoir un code').click();
  const champCode = page.getByLabel('Code à 6 chiffres');
  await champCode.waitFor({ timeout: LIMITE });
  await champCode.fill('000000');
  await bouton('Entrer').click();
  const alerte = page.getByRole('alert');
  await alerte.waitFor({ timeout: LIMITE });
  verifier((await alerte.innerText()).trim() === 'Code invalide.', `un code faux dit l'erreur du serveur : « ${await alerte.innerText()} »`);
  verifier((await champCode.inputValue()) === '000000', 'le code tapé reste');
  await champCode.fill('123456');
  await bouton('Entrer').click();

  // 2. The member home.
  await page.getByRole('heading', { name: 'Bonjour Camille' }).waitFor({ timeout: LIMITE });
  verifier(await page.getByRole('navigation', { name: 'Sections' }).isVisible(), 'la navigation « Sections »');
  verifier(await page.getByRole('heading', { name: 'Syndicat des soins' }).isVisible(), 'la carte du syndicat');

  // 3. The vote: code, ballot, check, recap, deposit, receipt.
  await page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: 'Votes' }).click();
  await bouton('Voter').click({ timeout: LIMITE });
  await page.getByText('Bonjour Camille Roy.').waitFor({ timeout: LIMITE });
  await bouton('Envoyer mon code').click();
  await champCode.fill('123456');
  await bouton('Continuer').click();
  await bouton('Vérifier mes choix').waitFor({ timeout: LIMITE });
  await remplir(page);
  await page.getByLabel('Bo', { exact: true }).click();
  verifier(!(await page.getByLabel('Bo', { exact: true }).isChecked()), 'une troisième case sur deux sièges se décoche');
  await bouton('Vérifier mes choix').click();
  await page.getByRole('heading', { name: 'Vos choix' }).waitFor({ timeout: LIMITE });
  const recap = (await page.locator('li strong').allInnerTexts()).map((t) => t.trim());
  verifier(recap.join('|') === 'Oui|Ana, Cy|1. Yann  2. Xavière', `récapitulatif : ${recap.join('|')}`);
  const deposees = async () => (await faux.demander('depots')).split('\n').filter((l) => l.startsWith('depot '));
  verifier((await deposees()).length === 0, 'rien de déposé avant le clic');
  await bouton('Déposer mon vote').dblclick();
  await page.getByText('Votre vote est déposé. Merci !').waitFor({ timeout: LIMITE });
  const groupe = (await page.locator('.numero').innerText()).trim();
  const depots = await deposees();
  verifier(depots.length === 1, `le faux tient une enveloppe (${depots.length})`);
  const enveloppe = depots.length ? JSON.parse(depots[0].slice(6)) : '';
  const empreinte = createHash('sha256').update(enveloppe).digest('hex');
  const attendu = empreinte.slice(0, 32).match(/.{4}/g).join(' ');
  verifier(groupe === attendu, `le numéro du reçu est l'empreinte de l'enveloppe : ${groupe} / ${attendu}`);
  verifier(await page.getByText(/vous pourrez vérifier que votre bulletin est bien compté, et ce qu'il contient\./).isVisible(), 'le reçu concorde');
  verifier(!(await page.getByText(/ATTENTION/).isVisible()), "pas d'alerte de discordance");
  const ouvert = ouvrirEnveloppe(enveloppe, (await faux.demander('cle', /^cle \w+\n/m)).trim().slice(4));
  verifier(ouvert.s === 's1' && JSON.stringify(ouvert.r) === JSON.stringify(REPONSES), `l'enveloppe s'ouvre sur les réponses données : ${JSON.stringify(ouvert.r)}`);
  verifier(!(await page.content()).includes('jeton-electeur-essai-1') && !(await page.content()).includes('lp-essai-1'), "la page ne voit ni le jeton ni le laissez-passer du vote");
  await bouton('Retour aux votes').click();
  await bouton('Voter').waitFor({ timeout: LIMITE });

  // 4. Signing out from the home: the question, then the first-run screen.
  await page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: 'Accueil' }).click();
  await bouton('Se déconnecter').click();
  await page.getByText('Se déconnecter de QuorvaneWeb sur cet appareil ?').waitFor({ timeout: LIMITE });
  verifier(!(await page.getByText('Vous devrez retaper votre mot de passe.').isVisible()), 'pas de mot de passe à retaper pour un membre');
  await bouton('Se déconnecter').click();
  await page.getByRole('heading', { name: 'quorvane' }).waitFor({ timeout: LIMITE });
  verifier(await bouton('Je suis membre').isVisible(), "déconnecté : l'accueil et son panneau membre");
  verifier(erreursPage.length === 0, `aucune erreur de la page : ${erreursPage.join(' | ')}`);

  // 5. A start-up invitation: offered, exchanged only after the click.
  mkdirSync(join(dossier, 'invitation'));
  const avecLien = await servirProgramme(programme, join(dossier, 'invitation'), { serveur: adresse, lien: LIEN_INVITATION });
  arrets.push(avecLien.arreter);
  const page2 = await navigateur.newPage();
  await page2.goto(`${avecLien.origine}/`);
  const entrer = page2.getByRole('button', { name: "Entrer avec l'invitation", exact: true });
  await entrer.waitFor({ timeout: LIMITE });
  verifier(await page2.getByText("Votre syndicat vous a invité dans l'app. Le lien ne sert qu'une fois.").isVisible(), "l'invitation reçue est offerte");
  await new Promise((r) => setTimeout(r, 500));
  verifier((await requetes(faux, '/api/v1/app/membre/invitation')) === 0, "rien d'échangé avant le clic");
  await entrer.click();
  await page2.getByRole('heading', { name: 'Bonjour Camille' }).waitFor({ timeout: LIMITE });
  verifier((await requetes(faux, '/api/v1/app/membre/invitation')) === 1, 'une invitation échangée après le clic');

  // 6. A time-locked ballot on the real clock, after its closing time: refused, nothing sent.
  const premier = await voterVerrouille('verrou-reel');
  await premier.page.getByText(/^Votre bulletin n'a pas été déposé : /).waitFor({ timeout: LIMITE });
  verifier(await premier.page.getByRole('heading', { name: 'Vos choix' }).isVisible(), 'refusé : le récapitulatif reste');
  verifier((await premier.faux.demander('depots')).split('\n').filter((l) => l.startsWith('depot ')).length === 0, 'refusé : rien de déposé');

  // 7. The program's clock before the closing time: deposited, and tlock-js opens it.
  const horloge = {
    LD_PRELOAD: '/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1',
    FAKETIME: '@2023-09-18 12:00:00',
    FAKETIME_DONT_FAKE_MONOTONIC: '1',
    // The sanitisers' runtime then is not the first library loaded.
    ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ?? ''}:verify_asan_link_order=0`,
  };
  const second = await voterVerrouille('verrou-avant', horloge);
  await second.page.getByText('Votre vote est déposé. Merci !').waitFor({ timeout: LIMITE });
  const verrouillees = (await second.faux.demander('depots')).split('\n').filter((l) => l.startsWith('depot '));
  verifier(verrouillees.length === 1, `avant la fermeture : une enveloppe déposée (${verrouillees.length})`);
  const enveloppeVerrou = verrouillees.length ? JSON.parse(verrouillees[0].slice(6)) : '{}';
  verifier(JSON.parse(enveloppeVerrou).n === 'heure_fixe', "l'enveloppe est verrouillée dans le temps");
  const ouverte = ouvrirEnveloppe(enveloppeVerrou);
  verifier(JSON.stringify(ouverte.r) === JSON.stringify(REPONSES), `tlock-js l'ouvre sur les réponses données : ${JSON.stringify(ouverte.r)}`);
} catch (e) {
  echecs.push(String(e));
  console.error(e);
} finally {
  await navigateur?.close().catch(() => {});
  for (const a of arrets.reverse()) a();
  rmSync(dossier, { recursive: true, force: true });
}
process.exit(echecs.length === 0 ? 0 : 1);
