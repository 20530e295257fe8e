// Browser test of "À venir", the notification bell and the feedback form
// against the real program (`PROGRAMME --servir 0`) and the fake union
// server run as a program with held data. Debian's Chromium, driven by
// playwright-core; a stand-in browser receives the sign-in page.
//   node essais/avis.mjs PROGRAMME FAUX_SYNDICAT

import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { LIMITE, attendreQue, bureauFactice, lancer as lancerProgramme } from './outilsNavigateur.mjs';

const [programme, fauxSyndicat] = process.argv.slice(2);
if (!programme || !fauxSyndicat) {
  console.error('usage : node essais/avis.mjs PROGRAMME FAUX_SYNDICAT');
  process.exit(2);
}

const GRIEF = '9d2c1a44-7b5e-4f60-8a1b-2c3d4e5f6a7b';
const dossier = mkdtempSync(join(tmpdir(), 'foliens-avis-'));
const echecs = [];
const enfants = [];
function verifier(condition, texte) {
  if (!condition) echecs.push(texte);
  console.log(`${condition ? 'ok' : 'ÉCHEC'} - ${texte}`);
}

const lancer = (...args) => lancerProgramme(enfants, ...args);

// Today in the union's time zone, as the agenda path names it.
const aujourdhui = new Intl.DateTimeFormat('en-CA', { timeZone: 'America/Montreal', year: 'numeric', month: '2-digit', day: '2-digit' }).format(new Date());

const DONNEES = {
  moi: {
    donnees: {
      accreditations: [{ id: 'a1', nom: 'Syndicat du soutien', nom_court: 'SdS', capacites: { create_items: true, manage_events: true } }],
      personne: { id: 42 },
      modules: [],
    },
  },
  notifications: {
    donnees: {
      notifications: [
        { id: 'n1', genre: 'rappel', titre: 'Grief 2026-01 : étape à fixer', corps: '<b>Lire</b> le dossier', cree_le: '2026-03-02T15:05:00Z', lue_le: '', groupe: 'en_retard', cible: { sorte: 'grief', id: GRIEF } },
        { id: 'n2', genre: 'rappel', titre: 'Bulletin publié', corps: '', cree_le: '2026-03-01T15:05:00Z', lue_le: '', groupe: 'info' },
      ],
      non_lues: 2,
    },
  },
  'a-venir': {
    donnees: {
      a_repondre: [{ id: 's1', sorte: 'convocation', titre: 'Assemblée générale', de: 'Ana', debut: `${aujourdhui}T23:00:00Z`, lieu: 'Salle B' }],
      prochaine_seance: null,
    },
  },
  'taches?quand=ouvertes&qui=moi': {
    donnees: { taches: [{ id: 't1', titre: 'Appeler la section', echeance: '2000-01-02', peut_cocher: true }], compte: { miennes: 1 } },
  },
  echeances: { donnees: { echeances: [] } },
  charge: { donnees: { charge: [] } },
};

let navigateur;
try {
  const { env, adresses } = bureauFactice(dossier);
  const fichierDonnees = join(dossier, 'donnees.json');
  writeFileSync(fichierDonnees, JSON.stringify(DONNEES));

  // The union's records without the cloud.
  const portees = 'openid profile email profil ostrel:read ostrel:write mcp:read mcp:write agenda:lire griefs:lire griefs:ecrire seances:lire seances:ecrire taches:ecrire captations:deposer';
  const faux = lancer(fauxSyndicat, ['--portees', portees, '--donnees', fichierDonnees], env, /Faux syndicat (http:\/\/127\.0\.0\.1:\d+)/);
  const [, adresseSyndicat] = await faux.premier;
  const foliens = lancer(programme, ['--servir', '0'], { ...env, FOLIENS_SERVEUR: adresseSyndicat }, /Foliens sert http:\/\/127\.0\.0\.1:(\d+)\//);
  const [, port] = await foliens.premier;
  const origine = `http://127.0.0.1:${port}`;

  /** The requests the fake received, as "METHOD PATH" lines. */
  async function journal() {
    faux.vider();
    faux.enfant.stdin.write('journal\n');
    const [texte] = await faux.attendre(/(?:requete [^\n]*\n)*fin\n/);
    return texte.split('\n').filter((l) => l.startsWith('requete ')).map((l) => l.slice(8));
  }
  /** The body of the last request to a path of the fake. */
  async function corps(chemin) {
    faux.vider();
    faux.enfant.stdin.write(`corps ${chemin}\n`);
    const [, texte] = await faux.attendre(/corps (.*)\nfin\n/);
    return texte === '' ? null : JSON.parse(texte);
  }

  const profil = mkdtempSync(join(dossier, 'chromium-'));
  navigateur = await chromium.launchPersistentContext(profil, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  navigateur.setDefaultNavigationTimeout(90000);
  const page = navigateur.pages()[0] ?? (await navigateur.newPage());
  const erreursPage = [];
  page.on('pageerror', (e) => erreursPage.push(String(e)));
  const bouton = (nom) => page.getByRole('button', { name: nom, exact: true });
  const bandeau = page.locator('.message-bandeau');

  // Sign-in through the stand-in browser.
  await page.goto(`${origine}/`);
  await bouton('Se connecter à QuorvaneWeb').click({ timeout: LIMITE });
  await attendreQue(() => existsSync(adresses) && readFileSync(adresses, 'utf8').includes('/oauth/authorize/'), "page d'autorisation ouverte");
  const retour = await fetch(readFileSync(adresses, 'utf8').trim().split('\n')[0], { redirect: 'follow' });
  verifier(retour.ok, `le retour de connexion est reçu (${retour.status})`);
  await page.getByRole('region', { name: 'À venir' }).waitFor({ timeout: LIMITE });

  // 1. "À venir": a delegate answers the convocation "Présent·e"; the server gets it.
  await page.getByRole('group', { name: 'Votre réponse à Assemblée générale' }).getByRole('button', { name: 'Présent·e' }).dblclick();
  await bandeau.getByText('Présent·e : votre réponse à « Assemblée générale » est enregistrée.').waitFor({ timeout: LIMITE });
  let lignes = await journal();
  verifier(lignes.filter((l) => l === 'POST /api/v1/app/seances/s1/reponse').length === 1, 'une réponse envoyée pour un double clic');
  verifier(JSON.stringify(await corps('/api/v1/app/seances/s1/reponse')) === '{"reponse":"oui"}', 'le serveur reçoit « oui »');

  // 2. Ticks a task and undoes it: two writes, in order, and the task is back.
  const caseTache = page.getByRole('checkbox', { name: 'Marquer « Appeler la section » comme faite' });
  await caseTache.click();
  await page.getByRole('status').getByText('« Appeler la section » est faite.').waitFor({ timeout: LIMITE });
  await page.getByRole('status').getByRole('button', { name: 'Annuler' }).click();
  await caseTache.waitFor({ timeout: LIMITE });
  lignes = await journal();
  verifier(lignes.filter((l) => l === 'PATCH /api/v1/app/taches/t1').length === 2, 'cocher puis annuler : deux écritures');
  verifier(JSON.stringify(await corps('/api/v1/app/taches/t1')) === '{"faite":false}', 'la dernière remet la tâche à faire');

  // 3. The bell: its badge, following a notification to its grievance, then all read.
  const cloche = page.getByRole('button', { name: /^Notifications/ });
  verifier((await cloche.getAttribute('aria-label')) === 'Notifications · 2 notifications non lues', `étiquette de la cloche : ${await cloche.getAttribute('aria-label')}`);
  await cloche.click();
  const panneau = page.getByRole('region', { name: 'Notifications' });
  verifier(await panneau.getByText('<b>Lire</b> le dossier').isVisible(), 'le corps est du texte, pas du balisage');
  await panneau.getByText('Grief 2026-01 : étape à fixer').click();
  await page.getByRole('heading', { level: 1, name: 'Griefs' }).waitFor({ timeout: LIMITE });
  await attendreQue(async () => (await journal()).includes('POST /api/v1/app/notifications'), 'marque envoyée');
  verifier(JSON.stringify(await corps('/api/v1/app/notifications')) === '{"ids":["n1"]}', 'la notification suivie est marquée lue');
  await cloche.click();
  await bouton('Tout marquer comme lu').click();
  await attendreQue(async () => JSON.stringify(await corps('/api/v1/app/notifications')) === '{"toutes":true}', 'tout marquer');
  await attendreQue(async () => (await cloche.getAttribute('aria-label')) === 'Notifications', 'la pastille disparaît');
  verifier(true, 'tout est lu : plus de pastille');
  await page.keyboard.press('Escape');

  // 4. Feedback from a 760 px window, as "linux".
  await page.setViewportSize({ width: 760, height: 800 });
  await page.locator('nav.onglets').waitFor({ timeout: LIMITE });
  await page.locator('nav.onglets').getByRole('button', { name: 'Plus' }).click();
  await bouton('Signaler un problème').click();
  const formulaire = page.getByRole('dialog', { name: 'Rétroaction' });
  await formulaire.getByRole('textbox', { name: 'Votre message' }).fill('  Le bouton Envoyer ne répond pas  ');
  await formulaire.getByRole('button', { name: 'Envoyer' }).dblclick();
  await bandeau.getByText('Merci : votre rétroaction est envoyée.').waitFor({ timeout: LIMITE });
  lignes = await journal();
  verifier(lignes.filter((l) => l === 'POST /api/v1/app/retroaction').length === 1, 'une rétroaction pour un double clic');
  const envoye = await corps('/api/v1/app/retroaction');
  verifier(
    envoye?.texte === 'Le bouton Envoyer ne répond pas' && envoye?.sorte === 'bogue' && envoye?.contexte?.plateforme === 'linux' &&
      envoye?.contexte?.module === 'griefs' && envoye?.contexte?.produit === 'app' && Array.isArray(envoye?.contexte?.erreurs),
    `contexte de la rétroaction : ${JSON.stringify(envoye)}`,
  );
  verifier(await formulaire.count() === 0, 'le formulaire se ferme');

  verifier(erreursPage.length === 0, `aucune erreur de la page : ${erreursPage.join(' | ')}`);
} catch (e) {
  echecs.push(String(e));
  console.error(e);
} finally {
  await navigateur?.close().catch(() => {});
  for (const e of enfants) {
    e.stdin?.end();
    e.kill('SIGTERM');
  }
  rmSync(dossier, { recursive: true, force: true });
}
process.exit(echecs.length === 0 ? 0 : 1);
