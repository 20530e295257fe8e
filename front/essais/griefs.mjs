// Browser test of the grievance view against the real program: Chromium loads
// the page from `PROGRAMME --servir 0`, signed in to the fake union server
// (two unions). A grievance is filed with a photo from the file dialog (its
// bytes reach the fake through the real upload); another is filed with the
// network cut and leaves once when it is back, with the first attempt's key; a
// step completed on a grievance changed elsewhere is refused, the file read
// again, then completed; a note written off line leaves once; the signed form
// is uploaded and a 26 MiB file refused; with the server gone, the board shows
// the background copy.
//   node essais/griefs.mjs PROGRAMME FAUX_SYNDICAT

import { mkdtempSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { attendreQue, bureauFactice, commande, debutEssai, lancerFauxSyndicat, LIMITE, ouvrirProgramme, seConnecter, terminer } from './programme.mjs';

const { args, echecs, verifier } = debutEssai('griefs.mjs', 'PROGRAMME FAUX_SYNDICAT', 2);
const [programme, fauxSyndicat] = args;

const dossier = mkdtempSync(join(tmpdir(), 'foliens-griefs-'));
const enfants = [];

const DROITS = { create_items: true, complete_step: true, withdraw_undo: true };
const MOI = {
  accreditations: [
    { id: 'a1', nom: 'Syndicat des cols bleus', nom_court: 'Cols bleus', capacites: DROITS, roles: ['conseiller'] },
    { id: 'a2', nom: 'Syndicat du soutien', nom_court: 'Soutien', capacites: DROITS, roles: ['conseiller'] },
  ],
  personne: { id: 42, nom: 'Camille Roy', courriel: 'camille@exemple.ca' },
  modules: [],
};
const etapeActive = { id: 'e1', etape: 'Première étape', statut: 'active', echeance: '2026-12-30', urgence: 'warning', passable: false };
const SEMENCE = {
  id: 'grief-conflit',
  accreditation: 'a1',
  nom: 'Heures refusées au quai',
  objet: 'Heures refusées au quai',
  numero_grief: '2026-007',
  numero: '2026-007',
  statut: 'open',
  etape: 'grief',
  stade: 'grief',
  date_depot: '2026-11-02',
  depose_le: '2026-11-02',
  description: 'Heures supplémentaires refusées.',
  etapes: [etapeActive, { id: 'e2', etape: 'Deuxième étape', statut: 'a_venir' }],
  etape_active: { etape: 'Première étape', echeance: '2026-12-30', urgence: 'warning' },
  issues_possibles: [{ index: 0, label: "Passer à l'étape suivante", kind: 'continue' }],
  pieces: [{ id: 'pf-1', type: 'grievance_form', nom: 'formulaire.pdf', titre: 'Formulaire de grief', depose_le: '2026-11-02' }],
  chronologie: [],
  taches: [],
  notes: [],
};
// A small PNG: its bytes are checked at the fake.
const PNG = Buffer.from(
  '89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005000201a3d5e2d50000000049454e44ae426082',
  'hex',
);

let navigateur;
try {
  const { env, adresses } = bureauFactice(dossier);
  const { faux, adresse: adresseSyndicat, dire, dossiers } = await lancerFauxSyndicat(enfants, fauxSyndicat, ['--moi', JSON.stringify(MOI)], env);
  const cles = async (chemin) => [...(await dire(`cles ${chemin}`, /fin\n/)).matchAll(/^cle (.*)$/gm)].map((m) => m[1]);
  await dire(`dossier griefs ${JSON.stringify(SEMENCE)}`, /déposé\n/);

  const photo = join(dossier, 'avis.png');
  writeFileSync(photo, PNG);
  const signe = join(dossier, 'signé.pdf');
  writeFileSync(signe, '%PDF-1.4\n% formulaire signé\n%%EOF\n');
  const gros = join(dossier, 'gros.pdf');
  writeFileSync(gros, '%PDF-1.4\n');
  truncateSync(gros, 26 * 1024 * 1024);

  let origine, page, erreursPage, ecritures;
  ({ origine, navigateur, page, erreursPage, ecritures } = await ouvrirProgramme(enfants, programme, env, adresseSyndicat, dossier));
  // The file dialog's answer, scripted in the browser.
  let choix = null;
  await page.route('**/ipc/plugin%3Adialog%7Copen', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(choix) }),
  );
  const bouton = (nom) => page.getByRole('button', { name: nom, exact: true });
  const bandeau = page.locator('.message-bandeau');
  const fermerBandeau = async () => {
    if (await bandeau.isVisible()) await bandeau.getByRole('button', { name: 'Fermer' }).click();
  };
  const rail = page.getByRole('navigation', { name: 'Modules' });
  const dialogue = page.getByRole('dialog');
  const auTableau = async () => {
    await rail.getByRole('button', { name: 'Griefs', exact: true }).click();
    const retour = bouton('← Tableau des griefs');
    if (await retour.isVisible()) await retour.click();
    await page.getByRole('tab', { name: /^Tous/ }).waitFor({ timeout: LIMITE });
  };
  const nouveau = async (objet) => {
    await bouton('+ Nouveau grief').click();
    await page.getByPlaceholder('Ex. : Bottes de sécurité refusées — quart de soir').fill(objet);
  };

  await page.goto(`${origine}/`);
  verifier((await seConnecter(page, adresses)) === 200, 'connecté au faux syndicat');
  await rail.waitFor({ timeout: LIMITE });
  await auTableau();
  await page.locator('[data-grief="grief-conflit"]').waitFor({ timeout: LIMITE });
  // The board's search field shows its whole placeholder.
  const recherche = await page.getByRole('searchbox', { name: 'Rechercher' }).evaluate((e) => {
    const s = getComputedStyle(e);
    const c = document.createElement('canvas').getContext('2d');
    c.font = `${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
    const place = e.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
    return { texte: Math.ceil(c.measureText(e.placeholder).width), place };
  });
  verifier(recherche.texte <= recherche.place, `le champ de recherche montre « Numéro, objet ou membre… » en entier : ${JSON.stringify(recherche)}`);

  // 1b. At 760 px, the cards of the board: the keyboard reaches a grievance's link from the search field and opens it.
  await page.setViewportSize({ width: 760, height: 800 });
  await page.getByRole('searchbox', { name: 'Rechercher' }).focus();
  await page.keyboard.press('Tab');
  const focalise = await page.evaluate(() => document.activeElement?.closest('[data-grief]')?.getAttribute('data-grief') ?? document.activeElement?.textContent);
  verifier(focalise === 'grief-conflit', `760 px : Tab mène de la recherche au lien du grief (${focalise})`);
  await page.keyboard.press('Enter');
  await bouton('← Tableau des griefs').waitFor({ timeout: LIMITE });
  await page.setViewportSize({ width: 1280, height: 800 });
  await auTableau();

  // 2. Filed with a photo: the upload carries its bytes, then POST pieces; the file opens.
  await nouveau('Bottes refusées');
  choix = photo;
  await bouton('Choisir une photo…').click();
  await page.getByText('avis.png', { exact: true }).waitFor({ timeout: LIMITE });
  await bouton('Déposer le grief').click();
  await page.getByRole('heading', { name: 'Bottes refusées' }).waitFor({ timeout: LIMITE });
  // "Déposer le grief" files it electronically once the file is read.
  await page.getByText('Première étape', { exact: false }).first().waitFor({ timeout: LIMITE });
  const pieces = await dossiers('pieces');
  const photoPiece = pieces.find((p) => p.titre === 'Photo');
  const octets = photoPiece ? (await dire(`televersement ${photoPiece.televersement}`, /fin\n/)).match(/televersement (\w*)\n/)[1] : '';
  verifier(
    photoPiece?.type === 'preuve' && photoPiece.cible?.type === 'grief' && octets === PNG.toString('hex'),
    `la photo au faux syndicat : ${JSON.stringify(photoPiece)} ${octets.length / 2} octets`,
  );
  const creeAvecPhoto = (await dossiers('griefs')).find((g) => g.nom === 'Bottes refusées');
  verifier(creeAvecPhoto?.id === photoPiece?.cible?.id && typeof creeAvecPhoto?.date_depot === 'string', 'la photo jointe au grief créé, puis déposé');

  // 3. Filed with the network cut: pending, then sent once with the first key.
  await auTableau();
  await nouveau('Pauses supprimées');
  await dire('couper POST /api/v1/app/griefs', /coupure prête\n/);
  await bouton('Enregistrer comme brouillon').click();
  await bandeau.getByText("Hors ligne : le grief est gardé sur l'appareil. Il sera créé en brouillon au retour du réseau.").waitFor({ timeout: LIMITE });
  const attente = page.getByRole('region', { name: "En attente d'envoi" });
  await attente.getByText('Grief : Pauses supprimées').waitFor({ timeout: LIMITE });
  await fermerBandeau();
  const premiereCle = ecritures.filter((e) => e.chemin === 'griefs').at(-1)?.cle;
  await dire('retablir', /rétabli\n/);
  await commande(origine, 'envois_rejouer');
  await attendreQue(async () => (await dossiers('griefs')).some((g) => g.nom === 'Pauses supprimées'), 'le grief gardé est créé');
  await attente.waitFor({ state: 'detached', timeout: LIMITE });
  const clePhoto = ecritures.find((e) => e.chemin === 'griefs')?.cle;
  const clesCreation = (await cles('/api/v1/app/griefs')).filter((c) => c !== '' && c !== clePhoto);
  const pauses = (await dossiers('griefs')).filter((g) => g.nom === 'Pauses supprimées');
  verifier(
    pauses.length === 1 && typeof premiereCle === 'string' && clesCreation.length >= 2 && clesCreation.every((c) => c === premiereCle),
    `une création, la clé du premier essai : ${premiereCle} ${JSON.stringify(clesCreation)}`,
  );

  // 4. A step completed on a grievance changed elsewhere: refused, read again, then done.
  await page.locator('[data-grief="grief-conflit"]').click();
  await page.getByRole('heading', { name: 'Heures refusées au quai' }).waitFor({ timeout: LIMITE });
  // Changed by another client, at the server, just before this window's write:
  // the window learns it only from the refusal, whatever it read before.
  await dire(`reviser-avant-ecriture griefs/grief-conflit ${JSON.stringify({ nom: 'Heures refusées au quai (revu)' })}`, /révision prête\n/);
  // With the keyboard: Enter opens the dialog with the focus inside it; Tab
  // stays inside; the outcome radios sit beside their labels; Escape closes
  // it and gives the focus back to the button.
  const completer = bouton("Compléter l'étape");
  await completer.focus();
  await page.keyboard.press('Enter');
  await dialogue.waitFor({ timeout: LIMITE });
  const dedans = () => page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]'));
  let toujoursDedans = await dedans();
  for (let i = 0; i < 12; i++) {
    await page.keyboard.press(i % 3 === 2 ? 'Shift+Tab' : 'Tab');
    toujoursDedans &&= await dedans();
  }
  verifier(toujoursDedans, 'le dialogue ouvert par Entrée prend le focus et le garde au Tab');
  const radios = await dialogue.locator('label:has(input[type="radio"])').evaluateAll((ls) =>
    ls.map((l) => {
      const r = l.querySelector('input').getBoundingClientRect();
      const plage = document.createRange();
      plage.selectNodeContents(l);
      plage.setStartAfter(l.querySelector('input'));
      const t = plage.getBoundingClientRect();
      return { cote: t.left >= r.right && t.top < r.bottom && r.top < t.bottom, texte: l.textContent.trim() };
    }),
  );
  verifier(radios.length > 0 && radios.every((r) => r.cote), `chaque résultat à côté de son libellé : ${JSON.stringify(radios)}`);
  await page.keyboard.press('Escape');
  await dialogue.waitFor({ state: 'detached', timeout: LIMITE });
  verifier(await completer.evaluate((b) => b === document.activeElement), 'Échap ferme le dialogue et rend le focus au bouton');

  await bouton("Compléter l'étape").click();
  await dialogue.getByRole('button', { name: 'Confirmer' }).click();
  await bandeau
    .getByText('Ce grief a été modifié ailleurs entre-temps. La fiche est rechargée : vérifiez-la, puis refaites le geste au besoin.')
    .waitFor({ timeout: LIMITE });
  await page.getByRole('heading', { name: 'Heures refusées au quai (revu)' }).waitFor({ timeout: LIMITE });
  verifier(await dialogue.isVisible(), 'le dialogue reste ouvert après le conflit');
  let g = (await dossiers('griefs')).find((x) => x.id === 'grief-conflit');
  verifier(g.nom === 'Heures refusées au quai (revu)' && g.etapes[0].statut === 'active', 'rien écrasé au faux syndicat');
  await dialogue.getByRole('button', { name: 'Confirmer' }).click();
  await dialogue.waitFor({ state: 'detached', timeout: LIMITE });
  await attendreQue(async () => (await dossiers('griefs')).find((x) => x.id === 'grief-conflit').etapes[0].statut === 'done', "l'étape complétée");
  const gestes = ecritures.filter((e) => e.chemin === 'griefs/grief-conflit/geste');
  verifier(gestes.length === 2 && gestes[0].revision !== gestes[1].revision, `deux essais, la nouvelle révision : ${JSON.stringify(gestes.map((e) => e.revision))}`);
  await fermerBandeau();

  // 4b. "Compléter le dossier" refused because the facts changed elsewhere: the retry keeps them
  // and sends only the remedy typed here.
  await dire(`reviser-avant-ecriture griefs/grief-conflit ${JSON.stringify({ description: 'Faits complétés ailleurs.' })}`, /révision prête\n/);
  await bouton('Autres actions').click();
  await page.getByRole('menuitem', { name: 'Compléter le dossier' }).click();
  await dialogue.getByLabel('Redressement demandé').fill('Payer les heures dues.');
  await dialogue.getByRole('button', { name: 'Enregistrer' }).click();
  await bandeau
    .getByText('Ce grief a été modifié ailleurs entre-temps. La fiche est rechargée : vérifiez-la, puis refaites le geste au besoin.')
    .waitFor({ timeout: LIMITE });
  await attendreQue(async () => (await dialogue.getByLabel('Exposé des faits').inputValue()) === 'Faits complétés ailleurs.', 'les faits relus dans le dialogue');
  verifier((await dialogue.getByLabel('Redressement demandé').inputValue()) === 'Payer les heures dues.', 'le redressement tapé reste');
  await dialogue.getByRole('button', { name: 'Enregistrer' }).click();
  await dialogue.waitFor({ state: 'detached', timeout: LIMITE });
  await attendreQue(async () => (await dossiers('griefs')).find((x) => x.id === 'grief-conflit').redressement_demande === 'Payer les heures dues.', 'le redressement enregistré');
  g = (await dossiers('griefs')).find((x) => x.id === 'grief-conflit');
  verifier(g.description === 'Faits complétés ailleurs.', `les faits changés ailleurs ne sont pas écrasés : ${g.description}`);
  const modifications = ecritures.filter((e) => e.chemin === 'griefs/grief-conflit/geste' && e.corps?.geste === 'modifier');
  verifier(
    modifications.length === 2 && JSON.stringify(modifications[1].corps) === JSON.stringify({ geste: 'modifier', redressement: 'Payer les heures dues.' }),
    `le second envoi ne porte que le redressement : ${JSON.stringify(modifications.map((e) => e.corps))}`,
  );
  await fermerBandeau();

  // 5. A note written with the network cut waits, then leaves once.
  await dire('couper POST /api/v1/app/pieces', /coupure prête\n/);
  await bouton('Note').click();
  await page.getByPlaceholder('Rencontre, appel, observation…').fill('Appel du contremaître');
  await dialogue.getByRole('button', { name: 'Ajouter la note' }).click();
  await bandeau.getByText('Note en attente · elle partira au retour du réseau.').waitFor({ timeout: LIMITE });
  await dire('retablir', /rétabli\n/);
  await commande(origine, 'envois_rejouer');
  await attendreQue(async () => (await dossiers('pieces')).some((p) => p.note === 'Appel du contremaître'), 'la note partie');
  const notes = (await dossiers('pieces')).filter((p) => p.note === 'Appel du contremaître');
  verifier(notes.length === 1 && notes[0].cible.id === 'grief-conflit', `une note au faux syndicat : ${JSON.stringify(notes)}`);
  await fermerBandeau();

  // 6. The signed form: a 26 MiB file refused with the command's text, then a PDF.
  const depotSigne = bouton('Déposer la version signée');
  choix = gros;
  await bouton('Choisir le fichier (PDF, JPG, PNG)…').click();
  await bouton('gros.pdf').waitFor({ timeout: LIMITE });
  const avantRefus = (await dire('journal', /fin\n/)).split('\n').filter((l) => l.includes('formulaire-signe')).length;
  await depotSigne.click();
  // The upload command's own text.
  await bandeau.getByText('Ce fichier dépasse 25 Mo.', { exact: true }).waitFor({ timeout: LIMITE });
  const apresRefus = (await dire('journal', /fin\n/)).split('\n').filter((l) => l.includes('formulaire-signe')).length;
  verifier(apresRefus === avantRefus, 'rien posté après le refus');
  await fermerBandeau();
  choix = signe;
  await bouton('gros.pdf').click();
  await bouton('signé.pdf').waitFor({ timeout: LIMITE });
  await depotSigne.click();
  await page.getByText('Version signée au dossier').waitFor({ timeout: LIMITE });
  g = (await dossiers('griefs')).find((x) => x.id === 'grief-conflit');
  verifier(g.pieces.some((p) => p.type === 'grievance_form_signed'), 'la version signée au dossier du faux syndicat');

  // 8. The background copy, shown with the server gone.
  await rail.getByRole('button', { name: 'Messages' }).click();
  const apresLecture = Date.now();
  await commande(origine, 'synchro_maintenant');
  await attendreQue(async () => {
    const copie = await commande(origine, 'synchro_lire', { genre: 'griefs', accreditation: 'tous' });
    return copie.quand_ms > apresLecture && copie.objets.some((x) => x.nom === 'Pauses supprimées');
  }, 'la passe de fond a copié les griefs', 90000);
  faux.enfant.stdin.end();
  faux.enfant.kill('SIGTERM');
  await attendreQue(() => faux.enfant.exitCode !== null || faux.enfant.signalCode !== null, 'le faux syndicat arrêté');
  await auTableau();
  const badge = page.getByText(/^Hors ligne · à jour à \d\d h \d\d$/);
  await badge.waitFor({ timeout: LIMITE });
  await page.getByRole('tab', { name: /^Tous/ }).click();
  verifier((await page.locator('.ligne').count()) === 3, `hors ligne, les trois griefs de la copie : ${await page.locator('.ligne').count()}`);

  verifier(erreursPage.length === 0, `aucune erreur de la page : ${erreursPage.join(' | ')}`);
} catch (e) {
  echecs.push(String(e));
  console.error(e);
} finally {
  await terminer({ navigateur, enfants, dossier, echecs });
}
