// Browser test of the documents and settings screens against the real
// program: Chromium loads the page from `PROGRAMME --servir 0`, signed in to
// the fake union server, which hands out an account of Apache mod_dav (the
// real WebDAV peer) kept in the desktop's credential store. The user browses
// (a file the union filed on a grievance shows it, read through the
// program's union-data passthrough), filters, makes a folder, uploads by the
// file dialog and by a drop, renames, deletes, opens a file with the
// desktop's handler, whose saved change goes back to Apache; then the
// settings show the version and a check that finds nothing new.
//   node essais/documents.mjs PROGRAMME FAUX_SYNDICAT APACHE_DAV [CAPTURES]
// CAPTURES: a folder where the two screens' screenshots are written.

import { appendFileSync, chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { LIMITE, attendreQue, bureauFactice, debutEssai, lancer, lancerFauxSyndicat, ouvrirProgramme, piloter, seConnecter, terminer } from './programme.mjs';

const { args, echecs, verifier } = debutEssai('documents.mjs', 'PROGRAMME FAUX_SYNDICAT APACHE_DAV [CAPTURES]', 3);
const [programme, fauxSyndicat, apacheDav, captures] = args;

const UID = 'camille';
const MOT_DE_PASSE = 'mdp-dav-essai';
const dossier = mkdtempSync(join(tmpdir(), 'foliens-documents-'));
const enfants = [];

let navigateur;
try {
  const { env, adresses } = bureauFactice(dossier);

  // 1. A stand-in text editor for the desktop: it notes the file it is asked to open.
  const ouverts = join(dossier, 'ouverts.txt');
  const editeur = join(dossier, 'editeur-essai.sh');
  writeFileSync(editeur, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${ouverts}'\n`);
  chmodSync(editeur, 0o755);
  writeFileSync(
    join(env.XDG_DATA_HOME, 'applications', 'editeur-essai.desktop'),
    `[Desktop Entry]\nType=Application\nName=Éditeur d'essai\nExec=${editeur} %f\nMimeType=text/plain;\n`,
  );
  appendFileSync(join(env.XDG_CONFIG_HOME, 'mimeapps.list'), 'text/plain=editeur-essai.desktop\n');

  // 2. Apache with the account's files, then the union server that hands out that account.
  const apache = lancer(enfants, apacheDav, [UID, MOT_DE_PASSE], env, /Apache DAV (http:\/\/127\.0\.0\.1:\d+)/);
  const [, nuage] = await apache.premier;
  const dire = piloter(apache, /^(ok|fin)\n/m);
  const fichiers = async () =>
    Object.fromEntries(
      (await dire('fichiers'))
        .split('\n')
        .filter((l) => l.includes('\t'))
        .map((l) => {
          const [chemin, , texte] = l.split('\t');
          return [chemin, JSON.parse(texte)];
        }),
    );
  await dire('deposer Rapports/budget-2026.txt Budget 2026');
  await dire('deposer Rapports/lettre-employeur.txt Lettre à l’employeur');
  await dire('deposer Talk/photo.txt pièce');
  await dire('deposer notes.txt Première ligne');
  // A name longer than its column is wide at 760 px.
  const LONG = 'compte-rendu-de-la-rencontre-avec-l-employeur-sur-les-horaires-d-ete-2026.txt';
  await dire(`deposer Rapports/${LONG} Compte rendu`);

  const { adresse: adresseSyndicat, deposer: deposerDonnees } = await lancerFauxSyndicat(enfants, fauxSyndicat, ['--rulva', nuage, UID, MOT_DE_PASSE], env);
  // The union's filing of one file of "Rapports" (named by its path: Apache
  // gives no cloud file ids), and the filing targets with their labels.
  await deposerDonnees('documents/classes?chemin=Rapports', {
    classes: [{ id: 1, file_id: '', chemin: '/Rapports/lettre-employeur.txt', cible: { type: 'legalcase', id: 7 } }],
  });
  await deposerDonnees('documents/cibles', { groupes: [{ groupe: 'Griefs', cibles: [{ valeur: 'dossier:7', libelle: 'Grief 2026-014' }] }] });
  let origine, page, erreursPage;
  ({ origine, navigateur, page, erreursPage } = await ouvrirProgramme(enfants, programme, { ...env, FOLIENS_RULVA: nuage }, adresseSyndicat, dossier));
  const bouton = (nom, dans = page) => dans.getByRole('button', { name: nom, exact: true });
  const rail = page.getByRole('navigation', { name: 'Modules' });
  const allerA = async (nom) => {
    await rail.getByRole('button', { name: 'Plus' }).click();
    await page.locator('[role=group] button', { hasText: new RegExp(`^${nom}$`) }).first().click();
  };

  // 3. Sign-in through the stand-in browser; the cloud account follows.
  await page.goto(`${origine}/`);
  verifier((await seConnecter(page, adresses)) === 200, 'connecté au faux syndicat');
  await rail.waitFor({ timeout: LIMITE });

  // 4. Browse: folders first (by name in lower case, as the program sorts), "Talk" in French, a folder entered and the breadcrumb back.
  await allerA('Documents');
  const ecran = page.locator('section.documents');
  const ligne = (nom) => ecran.locator('tbody tr').filter({ has: page.locator('.texte-nom', { hasText: new RegExp(`^${nom.replace(/[.()]/g, '\\$&')}$`) }) });
  await ligne('notes.txt').waitFor({ timeout: LIMITE });
  const noms = await ecran.locator('tbody .texte-nom').allInnerTexts();
  verifier(JSON.stringify(noms) === JSON.stringify(['Rapports', 'Pièces des messages', 'notes.txt']), `la liste du haut : ${noms.join(' | ')}`);
  const taille = `${Buffer.byteLength('Première ligne')} o`;
  verifier((await ligne('notes.txt').innerText()).includes(taille), `la taille en octets : ${taille}`);
  await ligne('Rapports').click();
  await ligne('budget-2026.txt').waitFor({ timeout: LIMITE });
  await ligne('lettre-employeur.txt').getByText('Classé', { exact: true }).waitFor({ timeout: LIMITE });
  await ligne('lettre-employeur.txt').click();
  const details = page.getByRole('complementary', { name: 'Détails' });
  await details.getByText('Grief 2026-014').waitFor({ timeout: LIMITE });
  verifier((await ligne('budget-2026.txt').getByText('Classé', { exact: true }).count()) === 0, 'la lettre classée sur « Grief 2026-014 », le budget non');
  await page.getByPlaceholder('Filtrer…').fill('LETTRE');
  await attendreQue(async () => (await ecran.locator('tbody tr').count()) === 1, 'le filtre ne garde que la lettre');
  verifier(await ligne('lettre-employeur.txt').isVisible(), 'le filtre garde « lettre-employeur.txt »');
  await page.getByPlaceholder('Filtrer…').fill('');

  // 5. A new folder, made on Apache.
  await bouton('Nouveau dossier').click();
  await page.getByPlaceholder('Nom du dossier').fill('Griefs 2026');
  await bouton('Créer le dossier').click();
  await ligne('Griefs 2026').waitFor({ timeout: LIMITE });
  verifier(true, 'le dossier « Griefs 2026 » créé et listé');

  // 6. Two files by the file dialog (its answer scripted in the browser), one by a drop.
  const locaux = join(dossier, 'locaux');
  mkdirSync(locaux);
  const procesVerbal = join(locaux, 'proces-verbal.txt');
  const annexe = join(locaux, 'annexe.txt');
  writeFileSync(procesVerbal, 'Procès-verbal du 3 mars\n');
  writeFileSync(annexe, 'Annexe A\n');
  const dialogues = [];
  await page.route('**/ipc/plugin%3Adialog%7Copen', (route) => {
    dialogues.push(JSON.parse(route.request().postData() ?? '{}'));
    return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify([procesVerbal, annexe]) });
  });
  await bouton('Téléverser').dblclick();
  await page.getByText('Ajouté à Documents : « proces-verbal.txt » et « annexe.txt ».').waitFor({ timeout: LIMITE });
  await ligne('annexe.txt').waitFor({ timeout: LIMITE });
  const options = dialogues[0]?.options ?? {};
  verifier(
    dialogues.length === 1 && options.multiple === true && options.title === 'Téléverser dans Documents' &&
      JSON.stringify(options.filters) === JSON.stringify([{ name: 'Tous les fichiers', extensions: ['*'] }]),
    `un dialogue pour un double clic, plusieurs fichiers : ${JSON.stringify(dialogues)}`,
  );
  let surApache = await fichiers();
  verifier(surApache['Rapports/proces-verbal.txt'] === 'Procès-verbal du 3 mars\n' && surApache['Rapports/annexe.txt'] === 'Annexe A\n', 'les deux fichiers arrivent entiers sur Apache');

  await ecran.locator('.principal-documents').evaluate((cadre) => {
    const transfert = new DataTransfer();
    transfert.items.add(new File(['Déposé depuis le bureau\n'], 'depose.txt', { type: 'text/plain' }));
    const r = cadre.getBoundingClientRect();
    const ou = { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 };
    for (const type of ['dragenter', 'dragover', 'drop'])
      cadre.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfert, ...ou }));
  });
  await page.getByText('Ajouté à Documents : « depose.txt ».').waitFor({ timeout: LIMITE });
  await ligne('depose.txt').waitFor({ timeout: LIMITE });
  surApache = await fichiers();
  verifier(surApache['Rapports/depose.txt'] === 'Déposé depuis le bureau\n', 'le fichier déposé arrive entier sur Apache');

  // 7. Rename and delete through the actions menu.
  await bouton('Actions', ligne('annexe.txt')).click();
  await page.getByRole('menuitem', { name: 'Renommer' }).click();
  const champ = page.getByLabel('Nouveau nom');
  await champ.fill('annexe-a.txt');
  await champ.press('Enter');
  await ligne('annexe-a.txt').waitFor({ timeout: LIMITE });
  await bouton('Actions', ligne('depose.txt')).click();
  await page.getByRole('menuitem', { name: 'Supprimer' }).click();
  await bouton('Supprimer', ligne('depose.txt')).click();
  await ligne('depose.txt').waitFor({ state: 'detached', timeout: LIMITE });
  surApache = await fichiers();
  verifier('Rapports/annexe-a.txt' in surApache && !('Rapports/annexe.txt' in surApache), 'renommé sur Apache');
  verifier(!('Rapports/depose.txt' in surApache), 'supprimé sur Apache');

  // 8. Open on this device: the desktop's editor gets the local copy; a
  // saved change goes back to Apache and the row says so.
  await ligne('budget-2026.txt').dblclick();
  await page.getByText('« budget-2026.txt » est ouvert sur ce poste.', { exact: false }).waitFor({ timeout: LIMITE });
  await attendreQue(() => existsSync(ouverts) && readFileSync(ouverts, 'utf8').trim() !== '', "l'éditeur du bureau reçoit le fichier");
  const copie = readFileSync(ouverts, 'utf8').trim().split('\n')[0];
  verifier(readFileSync(copie, 'utf8') === 'Budget 2026', `la copie locale tient le fichier : ${copie}`);
  verifier((await ligne('budget-2026.txt').innerText()).includes("Ouvert · Rien n'a changé"), 'la ligne dit « Ouvert · Rien n’a changé »');
  // The editor saves; its modification time moved by whole seconds, whatever the file system's granularity.
  writeFileSync(copie, 'Budget 2026, révisé\n');
  const plusTard = new Date(Date.now() + 5000);
  utimesSync(copie, plusTard, plusTard);
  await page.getByText('« budget-2026.txt » est à jour sur QuorvaneWeb.').waitFor({ timeout: 3 * LIMITE });
  await attendreQue(async () => /Ouvert · Envoyé à \d+ h \d\d/.test(await ligne('budget-2026.txt').innerText()), 'la ligne dit « Envoyé à … »');
  surApache = await fichiers();
  verifier(surApache['Rapports/budget-2026.txt'] === 'Budget 2026, révisé\n', 'le changement enregistré est reparti vers Apache');
  await ligne('lettre-employeur.txt').click();
  if (captures) await page.screenshot({ path: join(captures, 'capture-documents.png') });

  // At 760 px, in both themes: the long name breaks within its column, the
  // list never scrolls sideways, each date holds on one line and nothing of
  // the details lies under the floating "Nouveau" button.
  await page.setViewportSize({ width: 760, height: 800 });
  await page.locator('nav.onglets').waitFor({ timeout: LIMITE });
  const nouveau = await page.getByRole('button', { name: 'Nouveau', exact: true }).boundingBox();
  for (const theme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: theme });
    const { debord, coupees, couverts } = await ecran.evaluate((s, n) => {
      const cadre = s.querySelector('.principal-documents');
      const sous = (e) => {
        const r = e.getBoundingClientRect();
        return r.left < n.x + n.width && n.x < r.right && r.top < n.y + n.height && n.y < r.bottom;
      };
      const lignes = (td) => {
        const r = document.createRange();
        r.selectNodeContents(td);
        return new Set([...r.getClientRects()].map((b) => Math.round(b.top))).size;
      };
      return {
        debord: cadre.scrollWidth - cadre.clientWidth,
        coupees: [...s.querySelectorAll('tbody tr td:nth-child(2)')].filter((td) => lignes(td) > 1).length,
        couverts: [...s.querySelectorAll('.details > *')].filter(sous).map((e) => e.tagName),
      };
    }, nouveau);
    verifier(debord <= 0 && coupees === 0 && couverts.length === 0,
      `760 px, thème ${theme} : ${debord} px de débord, ${coupees} dates coupées, sous « Nouveau » : ${couverts.join(', ')}`);
    if (captures) await page.screenshot({ path: join(captures, `documents-${theme}-760.png`) });
  }
  await page.emulateMedia({ colorScheme: 'light' });
  await page.setViewportSize({ width: 1280, height: 800 });

  // 9. The settings: the account, the cloud's state and the version.
  await allerA('Réglages');
  const reglages = page.locator('section.reglages');
  await reglages.getByText('Compte QuorvaneWeb').waitFor({ timeout: LIMITE });
  const version = reglages.locator('dt', { hasText: /^Version$/ }).locator('xpath=following-sibling::dd[1]');
  await attendreQue(async () => /^\d+\.\d+\.\d+/.test(await version.innerText()), 'la version affichée');
  verifier(true, `la version : ${await version.innerText()}`);
  verifier(await bouton('Synchroniser maintenant', reglages).isVisible(), 'le nuage connecté se synchronise d’ici');
  // The update feed lives on the built-in server, out of reach of this closed
  // machine: the check's answer "nothing new" (null, as the program gives it)
  // is scripted in the browser; everything else above is the program's.
  await page.route('**/ipc/chercher_mise_a_jour', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: 'null' }),
  );
  await bouton('Vérifier les mises à jour', reglages).click();
  await reglages.getByText('Quorvane est à jour.').waitFor({ timeout: LIMITE });
  verifier(true, 'une vérification sans nouveauté : « Quorvane est à jour. »');
  if (captures) await page.screenshot({ path: join(captures, 'capture-reglages.png') });

  verifier(erreursPage.length === 0, `aucune erreur de la page : ${erreursPage.join(' | ')}`);
} catch (e) {
  echecs.push(String(e));
  console.error(e);
} finally {
  await terminer({ navigateur, enfants, dossier, echecs });
}
