// Browser test of the expenses screen against the real program: Chromium
// loads the page from `PROGRAMME --servir 0`, signed in to the fake union
// server as a treasurer who deposits and approves. A receipt photo chosen in
// the file dialog is uploaded for real, its deposit refused once and then
// accepted with the same key and no second upload; a two-day report shows
// the fake's totals to the cent and is deposited once; one expense is refused
// with a motive and another approved; a release of "7,5" hours is planned
// with the union's reminders.
//   node essais/depenses.mjs PROGRAMME FAUX_SYNDICAT

import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { attendreQue, boutonsNus, bureauFactice, debutEssai, lancerFauxSyndicat, LIMITE, ouvrirProgramme, seConnecter, terminer } from './programme.mjs';

const { args, echecs, verifier } = debutEssai('depenses.mjs', 'PROGRAMME FAUX_SYNDICAT', 2);
const [programme, fauxSyndicat] = args;

const dossier = mkdtempSync(join(tmpdir(), 'foliens-depenses-'));
const enfants = [];

const MOI = {
  accreditations: [
    {
      id: 'a1',
      nom: 'Syndicat des cols bleus',
      nom_court: 'Cols bleus',
      capacites: {},
      roles: ['tresorier'],
      livre: { deposer: true, approuver: true },
    },
  ],
  personne: { id: 42, nom: 'Camille Roy', courriel: 'camille@exemple.ca' },
  modules: ['depenses'],
};
const A_APPROUVER = [
  // A note of 100,000 characters without a space, as a user may paste one.
  { id: 'd-ana', accreditation: 'a1', depose_par: 'Ana Tremblay', montant: '48.20', date: '2025-03-04', note: `Taxi${'x'.repeat(100000)}`, nom: 'taxi.pdf', approbation: 'en_attente', etat: { libelle: 'En attente', ton: 'warn' } },
  { id: 'd-bo', accreditation: 'a1', depose_par: 'Bo Gagnon', montant: '17.25', date: '2025-03-05', note: 'Dîner', nom: 'diner.pdf', approbation: 'en_attente', paye_par: 'moi', etat: { libelle: 'En attente', ton: 'warn' } },
];
// A real 1×1 PNG: the receipt's image is shown from the copy the program fetched.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

let navigateur;
try {
  const { env, adresses } = bureauFactice(dossier);
  const photo = join(dossier, 'souper.png');
  writeFileSync(photo, PNG);
  const { adresse: adresseSyndicat, dire, dossiers, journal } = await lancerFauxSyndicat(enfants, fauxSyndicat, ['--moi', JSON.stringify(MOI)], env);
  for (const d of A_APPROUVER) await dire(`dossier a_approuver ${JSON.stringify(d)}`, /déposé\n/);
  const compter = async (ligne) => (await journal()).filter((l) => l === ligne).length;
  const cles = async (chemin) => (await dire(`cles ${chemin}`, /fin\n/)).split('\n').filter((l) => l.startsWith('cle ')).map((l) => l.slice(4));
  const corps = async (chemin) => JSON.parse((await dire(`corps ${chemin}`, /fin\n/)).match(/corps (.*)\n/)[1] || 'null');

  let origine, page, erreursPage;
  ({ origine, navigateur, page, erreursPage } = await ouvrirProgramme(enfants, programme, env, adresseSyndicat, dossier));
  // The file dialog's answer, as the user would pick the photo.
  await page.route('**/ipc/plugin%3Adialog%7Copen', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(photo) }),
  );
  const bouton = (nom) => page.getByRole('button', { name: nom, exact: true });
  const bandeau = page.locator('.message-bandeau');
  const rail = page.getByRole('navigation', { name: 'Modules' });
  const espaces = (t) => t.replace(/\s+/g, ' ').trim();

  await page.goto(`${origine}/`);
  verifier((await seConnecter(page, adresses)) === 200, 'connecté au faux syndicat');
  await rail.waitFor({ timeout: LIMITE });
  await rail.getByRole('button', { name: 'Plus' }).click();
  await page.getByRole('group', { name: 'Vie quorvane' }).getByRole('button', { name: 'Dépenses', exact: true }).click();
  await page.getByRole('tab', { name: 'Mes dépenses' }).waitFor({ timeout: LIMITE });

  // 1. A receipt photo through the file dialog: refused once, accepted with
  // the same key and without a second upload.
  await page.getByText('Aucune dépense.').waitFor({ timeout: LIMITE });
  await page.locator('.tete').getByRole('button', { name: '+ Reçu', exact: true }).click();
  await bouton('Choisir un fichier…').click();
  await page.getByText('souper.png').waitFor({ timeout: LIMITE });
  // The receipt form's controls ("changer" among them) are the theme's, in both themes.
  for (const theme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: theme });
    const nus = await boutonsNus(page.locator('.zone-module'));
    verifier(nus.length === 0, `formulaire de reçu (${theme}) : aucun bouton du navigateur : ${nus.join(' | ')}`);
  }
  await page.emulateMedia({ colorScheme: 'light' });
  await page.getByLabel('Montant').fill('12,50');
  await dire("refuser POST /api/v1/app/depenses/recus 422 REFUSE Reçu refusé pour l'essai.", /refus prêt\n/);
  await bouton('Déposer').click();
  await page.getByRole('alert').filter({ hasText: "Reçu refusé pour l'essai." }).waitFor({ timeout: LIMITE });
  verifier((await page.getByLabel('Montant').inputValue()) === '12,50', 'le montant reste après le refus');
  await bouton('Déposer').click();
  await bandeau.getByText('Reçu déposé. État : Soumise.').waitFor({ timeout: LIMITE });
  const recus = await cles('/api/v1/app/depenses/recus');
  verifier(recus.length === 2 && recus[0] !== '' && recus[0] === recus[1], `deux dépôts, une clé : ${JSON.stringify(recus)}`);
  verifier((await compter('requete POST /api/v1/app/televersements')) === 1, 'un seul téléversement');
  const deposees = await dossiers('depenses');
  verifier(deposees.length === 1 && deposees[0].montant === '12,50' && deposees[0].nom === 'souper.png', `une dépense au faux : ${JSON.stringify(deposees)}`);
  // The card shows the photo from the local copy of "depenses/{id}/fichier".
  const image = page.getByRole('img', { name: 'Reçu : souper' });
  await image.waitFor({ timeout: LIMITE });
  await attendreQue(() => image.evaluate((i) => i.complete && i.naturalWidth === 1), "l'image du reçu chargée");
  await bandeau.getByRole('button', { name: 'Fermer' }).click();
  // The rows and the fields write in the page's font, not the browser's.
  const polices = await page.evaluate(() =>
    [...document.querySelectorAll('.zone-module button, .zone-module textarea, .zone-module input, .zone-module select')]
      .filter((e) => e.offsetParent !== null && !getComputedStyle(e).fontFamily.includes('Atkinson Hyperlegible'))
      .map((e) => `${e.tagName} ${e.getAttribute('aria-label') ?? e.textContent.trim().slice(0, 30)} : ${getComputedStyle(e).fontFamily}`),
  );
  verifier(polices.length === 0, `les dépenses dans la police de la page : ${polices.join(' | ')}`);

  // 2. A two-day report: the fake's totals to the cent, the deposit received once.
  await page.locator('.tete').getByRole('button', { name: '+ Rapport de dépenses', exact: true }).click();
  await page.getByLabel('Activité').fill('Arbitrage du grief G-2026-007');
  const jours = page.locator('fieldset.journee');
  await jours.nth(0).getByRole('checkbox', { name: /Dîner/ }).check();
  await jours.nth(0).getByLabel('Kilomètres').fill('12,5');
  await bouton('+ Ajouter une journée').click();
  await jours.nth(1).getByRole('checkbox', { name: /Souper/ }).check();
  // 17.25 + 12.5 km × 0.585 (7.31) on the first day, 25.00 on the second.
  const total = page.locator('.montants tr.total td.montant');
  await attendreQue(async () => espaces(await total.innerText().catch(() => '')) === '49,56 $', 'le total du faux : 49,56 $');
  verifier(espaces(await jours.nth(0).locator('.total-jour').innerText()) === '24,56 $', 'le total du premier jour');
  await bouton('Déposer le rapport').dblclick();
  await bandeau.getByText("Rapport déposé. État : En attente d'approbation.").waitFor({ timeout: LIMITE });
  verifier((await compter('requete POST /api/v1/app/depenses/rapports')) === 1, 'le rapport envoyé une fois');
  const rapports = (await dossiers('depenses')).filter((d) => d.nature === 'rapport');
  verifier(rapports.length === 1 && rapports[0].montant === '49.56' && rapports[0].rapport.jours.length === 2, `un rapport : ${JSON.stringify(rapports)}`);
  await bandeau.getByRole('button', { name: 'Fermer' }).click();

  // 3. The approver refuses one expense with a motive and approves another.
  await page.getByRole('tab', { name: /À approuver/ }).click();
  // The long note stays in its row: the amount and the state are in the list, not past it.
  const rangeeAna = page.locator('.rangee', { hasText: 'Ana Tremblay' });
  await rangeeAna.waitFor({ timeout: LIMITE });
  const placeAna = await rangeeAna.evaluate((r) => {
    const liste = r.closest('ul').getBoundingClientRect();
    const droite = (s) => Math.round(r.querySelector(s).getBoundingClientRect().right);
    return { liste: Math.round(liste.right), montant: droite('.montant'), puce: droite('.puce'), hauteur: Math.round(r.getBoundingClientRect().height) };
  });
  verifier(
    placeAna.montant <= placeAna.liste && placeAna.puce <= placeAna.liste && placeAna.hauteur < 200,
    `une note de 100 000 caractères garde le montant et l'état dans la liste : ${JSON.stringify(placeAna)}`,
  );
  // Its card keeps the note to the card's width, inside the window.
  await rangeeAna.click();
  const note = page.getByRole('article', { name: 'Dépense' }).locator('dd', { hasText: 'Taxixxx' });
  await note.waitFor({ timeout: LIMITE });
  const droiteNote = await note.evaluate((e) => Math.round(e.getBoundingClientRect().right));
  verifier(droiteNote <= page.viewportSize().width, `la note de la carte reste dans la fenêtre : ${droiteNote}`);
  await page.keyboard.press('Escape');
  await note.waitFor({ state: 'detached', timeout: LIMITE });
  // Opened 5 px from the window's right edge, the menu ends 8 px inside it.
  const largeur = page.viewportSize().width;
  await page.getByText('Ana Tremblay').evaluate((e, x) => {
    e.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: 300, button: 2 }));
  }, largeur - 5);
  const droite = await page.getByRole('menu').evaluate((m) => m.getBoundingClientRect().right);
  verifier(Math.round(droite) === largeur - 8, `le menu ouvert au bord droit finit à 8 px du bord : ${droite} sur ${largeur}`);
  await page.keyboard.press('Escape');
  await page.getByRole('menu').waitFor({ state: 'detached', timeout: LIMITE });
  await page.getByText('Ana Tremblay').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Refuser…' }).click();
  const dialogue = page.getByRole('dialog', { name: 'Refuser la dépense' });
  await dialogue.getByLabel(/Motif/).fill('  Reçu illisible  ');
  await dialogue.getByRole('button', { name: 'Refuser', exact: true }).click();
  await bandeau.getByText('Dépense refusée : Refusée.').waitFor({ timeout: LIMITE });
  await bandeau.getByRole('button', { name: 'Fermer' }).click();
  await page.getByText('Bo Gagnon').click();
  verifier(await page.getByText('Bo Gagnon — à rembourser').isVisible(), 'payée par la personne : à rembourser');
  await page.getByRole('article', { name: 'Dépense' }).getByRole('button', { name: 'Approuver', exact: true }).click();
  await bandeau.getByText('Dépense approuvée : Approuvée.').waitFor({ timeout: LIMITE });
  verifier(
    JSON.stringify(await corps('/api/v1/app/depenses/d-ana/approbation')) === '{"decision":"refuser","motif":"Reçu illisible"}' &&
      JSON.stringify(await corps('/api/v1/app/depenses/d-bo/approbation')) === '{"decision":"approuver"}',
    'un refus motivé, une approbation',
  );
  await page.getByText("Aucune dépense n'attend votre approbation.").waitFor({ timeout: LIMITE });
  await bandeau.getByRole('button', { name: 'Fermer' }).click();

  // 4. A release of "7,5" hours with the union's reminders (30 min, the day before).
  await page.getByRole('tab', { name: 'Libérations' }).click();
  await page.locator('.tete').getByRole('button', { name: '+ Libération', exact: true }).click();
  await page.getByLabel('Le syndicat', { exact: true }).waitFor({ timeout: LIMITE });
  const rappel = page.getByLabel('Rappel');
  const choix = await rappel.locator('option').allInnerTexts();
  verifier(JSON.stringify(choix) === '["Aucun rappel","30 min avant","La veille"]' && (await rappel.inputValue()) === '30', `les rappels du syndicat : ${JSON.stringify(choix)}`);
  await page.getByLabel("Un nombre d'heures").check();
  await page.getByLabel('Heures', { exact: true }).fill('7,5');
  await page.getByLabel('Motif').fill('Comité de relations de travail');
  await bouton('Prévoir la libération').click();
  await bandeau.getByText('Libération prévue.').waitFor({ timeout: LIMITE });
  const liberations = await dossiers('liberations');
  verifier(
    liberations.length === 1 && liberations[0].heures === '7.50' && liberations[0].rappel_minutes === 30 && liberations[0].mode === 'syndicat',
    `une libération : ${JSON.stringify(liberations)}`,
  );
  await page.locator('.rangee', { hasText: 'Comité de relations de travail' }).waitFor({ timeout: LIMITE });
  verifier(espaces(await page.locator('.rangee .ligne').first().innerText()) === '7,5 h · Le syndicat', 'la ligne de la libération');

  verifier(erreursPage.length === 0, `aucune erreur de la page : ${erreursPage.join(' | ')}`);
} catch (e) {
  echecs.push(String(e));
  console.error(e);
} finally {
  await terminer({ navigateur, enfants, dossier, echecs });
}
