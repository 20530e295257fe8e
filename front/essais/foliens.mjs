// Browser test of the notebook screen against the real program: Debian's
// Chromium, driven by playwright-core, loads the page from
// `PROGRAMME --servir 0` on an empty notebook folder; everything the user
// does in the interface is checked on disk.
//   node essais/foliens.mjs PROGRAMME [CAPTURE.png]
// With CAPTURE.png, a picture of the screen in the dark theme is kept there
// for a person to look at.

import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CORPUS } from './corpusPages.mjs';
import { LIMITE, debutEssai, allerAuxFoliens as allerAuxFoliensDe, attendreQue, choisirRacine, ouvrirChromium, servirProgramme, terminer } from './programme.mjs';

const { programme, echecs, verifier } = debutEssai('foliens.mjs');
const capture = process.argv[3];
const dossier = mkdtempSync(join(tmpdir(), 'foliens-carnet-'));
let serveur = null;

const lire = (chemin) => (existsSync(chemin) ? readFileSync(chemin, 'utf8') : '');
const position = (chemin) => Number(lire(chemin).match(/^position: (\d+)$/m)?.[1] ?? -1);

/** Presses each key in turn; answers the `attribut` of the focused element after each. */
async function touches(page, attribut, liste) {
  const vus = [];
  for (const touche of liste) {
    await page.keyboard.press(touche);
    vus.push(await page.evaluate((a) => document.activeElement?.getAttribute(a), attribut));
  }
  return vus;
}

let navigateur;
try {
  const racine = join(dossier, 'Foliens');
  mkdirSync(racine);
  serveur = await servirProgramme(programme, dossier);
  const { origine, env } = serveur;
  let page;
  ({ navigateur, page } = await ouvrirChromium(dossier));
  const erreursPage = [];
  page.on('pageerror', (e) => erreursPage.push(String(e)));
  const bouton = (nom, racineLoc = page) => racineLoc.getByRole('button', { name: nom, exact: true });
  const bandeau = page.locator('.message-bandeau');
  const etiquette = page.locator('.volet-page .etat');
  const editeur = page.locator('.volet-page .ProseMirror, .volet-page .cm-content, .volet-page textarea').first();

  // The notebook folder, as the folder dialog would give it.
  await choisirRacine(page, origine, racine);
  const allerAuxFoliens = () => allerAuxFoliensDe(page, origine);
  await allerAuxFoliens();

  // 1. A notebook and a page created in the interface.
  await page.getByText("Aucun folien pour l'instant. Un folien regroupe vos notes en sections et en pages.").waitFor({ timeout: LIMITE });
  await bouton('Nouveau folien').click();
  await page.getByPlaceholder('Nom du folien').fill('Syndicat');
  await bouton('Créer').click();
  await page.getByText('Aucune page dans cette section.').waitFor({ timeout: LIMITE });
  verifier(existsSync(join(racine, 'Syndicat', 'Notes')), 'le folien et sa section « Notes » sur le disque');
  await bouton('Nouvelle page', page.locator('.etat-vide')).click();
  await page.getByPlaceholder('Titre de la page').fill('Assemblée');
  await bouton('Créer la page').click();
  const fichier = join(racine, 'Syndicat', 'Notes', 'Assemblée.md');
  await etiquette.getByText('Enregistré').waitFor({ timeout: LIMITE });
  verifier(/^---\nid: [0-9a-f-]{36}\ntitre: "Assemblée"\nposition: 0\n---\n/.test(lire(fichier)), 'la page créée avec son en-tête');

  // 2. Typed text reaches the file after the automatic save.
  await editeur.click();
  await page.keyboard.type('Ordre du jour de la réunion');
  await etiquette.getByText('Modifié', { exact: true }).waitFor({ timeout: LIMITE });
  await etiquette.getByText('Enregistré').waitFor({ timeout: LIMITE });
  verifier(lire(fichier).includes('Ordre du jour de la réunion'), 'le texte tapé est dans le fichier');

  // 3. The file changes on disk meanwhile: "Modifié ailleurs", both texts kept.
  const ailleurs = lire(fichier).replace(/\n---\n\n[\s\S]*$/, '\n---\n\nÉcrit sur un autre poste\n');
  writeFileSync(fichier, ailleurs);
  await editeur.click();
  await page.keyboard.press('End');
  await page.keyboard.type(' et la suite');
  await etiquette.getByText('Modifié ailleurs').waitFor({ timeout: LIMITE });
  await bandeau.getByText("Cette note a été modifiée ailleurs (sur le web ou un autre poste) depuis que vous l'avez ouverte.", { exact: false }).waitFor({ timeout: LIMITE });
  verifier((await editeur.innerText()).includes('et la suite') || (await editeur.inputValue().catch(() => '')).includes('et la suite'), "l'éditeur garde le texte tapé");
  verifier(lire(fichier) === ailleurs, 'le fichier garde le texte écrit ailleurs');
  // The banner that the conflict keeps hides neither the page's title nor its state.
  const boiteBandeau = await bandeau.boundingBox();
  const cachees = [];
  for (const [nom, loc] of [['le titre', page.locator('.volet-page h2')], ['« Modifié ailleurs »', etiquette]]) {
    const b = await loc.boundingBox();
    const croise = b && boiteBandeau && b.x < boiteBandeau.x + boiteBandeau.width && boiteBandeau.x < b.x + b.width && b.y < boiteBandeau.y + boiteBandeau.height && boiteBandeau.y < b.y + b.height;
    if (croise) cachees.push(nom);
  }
  verifier(cachees.length === 0, `le message du conflit ne cache rien de l'en-tête de la page : ${cachees.join(', ') || 'rien'}`);
  // The banner stays past its usual 7 s while the page is not saved.
  await page.waitForTimeout(7500);
  verifier(await bandeau.isVisible(), 'le message reste tant que la note est en conflit');

  // 4. "Recharger la note": the file's text comes back.
  await bouton('Recharger la note', bandeau).click();
  await etiquette.getByText('Enregistré').waitFor({ timeout: LIMITE });
  await attendreQue(async () => (await editeur.innerText().catch(() => '')).includes('Écrit sur un autre poste') || (await editeur.inputValue().catch(() => '')).includes('Écrit sur un autre poste'), 'le texte du fichier dans l’éditeur');
  verifier(true, 'recharger la note montre le texte du fichier');

  // 4b. A file dropped on the text: its bytes go to `fichier_depose` as the
  // raw body with its name in `x-nom`, the path it answers to
  // `ajouter_piece_fichier`; the attachment lands beside the page byte for
  // byte and its link is in the page after the automatic save.
  const octetsDeposes = Buffer.from([0x25, 0x50, 0x44, 0x46, 0x00, 0xff, 0x0d, 0x0a, 0x80, 0x7f, ...Buffer.from('fin ñ')]);
  const appels = [];
  const surRequete = (r) => {
    const nom = new URL(r.url()).pathname;
    if (nom === '/ipc/fichier_depose' || nom === '/ipc/ajouter_piece_fichier') appels.push({ nom, entetes: r.headers(), corps: r.postDataBuffer(), reponse: r.response() });
  };
  page.on('request', surRequete);
  const paragraphe = page.locator('.volet-page .ProseMirror p').first();
  const boite = await paragraphe.boundingBox();
  await page.evaluate(
    ([octets, x, y]) => {
      const donnees = new DataTransfer();
      donnees.items.add(new File([new Uint8Array(octets)], 'procès-verbal #1.pdf', { type: 'application/pdf' }));
      document.querySelector('.volet-page .ProseMirror p').dispatchEvent(
        new DragEvent('drop', { dataTransfer: donnees, clientX: x, clientY: y, bubbles: true, cancelable: true }),
      );
    },
    [[...octetsDeposes], boite.x + boite.width - 1, boite.y + boite.height / 2],
  );
  const pieceSurDisque = join(racine, 'Syndicat', 'Notes', '_pièces', 'procès-verbal #1.pdf');
  await attendreQue(() => lire(fichier).includes('procès-verbal #1.pdf]('), 'le lien de la pièce dans la page enregistrée');
  await etiquette.getByText('Enregistré').waitFor({ timeout: LIMITE });
  page.off('request', surRequete);
  const depot = appels.find((a) => a.nom === '/ipc/fichier_depose');
  const jointe = appels.find((a) => a.nom === '/ipc/ajouter_piece_fichier');
  const cheminDepose = depot ? await (await depot.reponse)?.json() : null;
  verifier(
    depot?.entetes['x-nom'] === encodeURIComponent('procès-verbal #1.pdf') && depot?.entetes['content-type'] === 'application/octet-stream',
    'le fichier déposé part avec son nom dans x-nom, en octets',
  );
  // What the program received: the body it stored under its data folder.
  verifier(
    typeof cheminDepose === 'string' &&
      cheminDepose.startsWith(env.XDG_DATA_HOME) &&
      cheminDepose.endsWith('/procès-verbal #1.pdf') &&
      existsSync(cheminDepose) &&
      readFileSync(cheminDepose).equals(octetsDeposes) &&
      (depot.corps === null || depot.corps.equals(octetsDeposes)),
    `le corps brut du dépôt arrive tel quel au programme : ${cheminDepose}`,
  );
  const argumentsJointe = jointe ? JSON.parse(jointe.corps.toString()) : {};
  verifier(
    argumentsJointe.source === cheminDepose && argumentsJointe.section === 'Syndicat/Notes' && argumentsJointe.note === 'Syndicat/Notes/Assemblée.md',
    `le chemin répondu par le dépôt est joint à la note : ${JSON.stringify(argumentsJointe)}`,
  );
  verifier(existsSync(pieceSurDisque) && readFileSync(pieceSurDisque).equals(octetsDeposes), 'la pièce est à côté de la page, octet pour octet');
  const piece = jointe ? await (await jointe.reponse)?.json() : null;
  const markdown = lire(fichier);
  verifier(
    piece?.nom === 'procès-verbal #1.pdf' &&
      piece.lien === '_pièces/proc%C3%A8s-verbal%20%231.pdf' &&
      // The space put after the link ends the paragraph: kept as a reference, which the reader does not trim.
      markdown.endsWith(`\n\nÉcrit sur un autre poste[procès-verbal #1.pdf](${piece.lien})&#32;\n`),
    `le lien de la pièce est dans le Markdown de la page : ${JSON.stringify([piece, markdown.slice(-120)])}`,
  );

  // 5. The source mode and its stored choice.
  await bouton('Source Markdown').click();
  await page.locator('.volet-page .cm-content, .volet-page textarea').first().waitFor({ timeout: LIMITE });
  verifier((await page.evaluate(() => localStorage.getItem('foliens.mode'))) === 'source', 'le mode « source » est gardé');
  await allerAuxFoliens();
  await etiquette.getByText('Enregistré').waitFor({ timeout: LIMITE });
  verifier((await bouton('Source Markdown').getAttribute('aria-pressed')) === 'true', 'le mode « source » revient au lancement suivant');
  await bouton('Mise en page').click();

  // 6. Drag and drop rewrites the headers on disk.
  await bouton('Nouvelle page').click();
  await page.getByPlaceholder('Titre de la page').fill('Budget');
  await bouton('Créer la page').click();
  const budget = join(racine, 'Syndicat', 'Notes', 'Budget.md');
  await page.locator('[data-page="Syndicat/Notes/Budget.md"]').waitFor({ timeout: LIMITE });
  verifier(position(budget) === 1, 'la nouvelle page va après la première');
  const glisser = async (source, cible) => {
    const a = await source.boundingBox();
    const b = await cible.boundingBox();
    await page.mouse.move(a.x + 20, a.y + a.height / 2);
    await page.mouse.down();
    await page.mouse.move(a.x + 24, a.y + a.height / 2 + 3, { steps: 2 });
    await page.mouse.move(b.x + 20, b.y + b.height / 2, { steps: 8 });
    await page.mouse.up();
  };
  await glisser(page.locator('[data-page="Syndicat/Notes/Budget.md"]'), page.locator('[data-page="Syndicat/Notes/Assemblée.md"]'));
  await attendreQue(() => position(budget) === 0 && position(fichier) === 1, 'les positions réécrites');
  verifier(true, 'déposer une page avant une autre réécrit les en-têtes');

  await bouton('Ajouter ou renommer').click();
  await page.getByRole('menuitem', { name: 'Nouvelle section' }).click();
  await page.getByPlaceholder('Nom de la section').fill('Comité');
  await bouton('Créer').click();
  await page.locator('[data-section="Syndicat/Comité"]').waitFor({ timeout: LIMITE });
  await bouton('Notes').click();
  await page.locator('[data-page="Syndicat/Notes/Assemblée.md"]').waitFor({ timeout: LIMITE });
  // The page dragged is the open one.
  await page.locator('[data-page="Syndicat/Notes/Assemblée.md"] button.titre').click();
  await page.locator('.volet-page h2', { hasText: 'Assemblée' }).waitFor({ timeout: LIMITE });
  await etiquette.getByText('Enregistré').waitFor({ timeout: LIMITE });
  await glisser(page.locator('[data-page="Syndicat/Notes/Assemblée.md"]'), page.locator('[data-section="Syndicat/Comité"]'));
  const deplace = join(racine, 'Syndicat', 'Comité', 'Assemblée.md');
  // The store moves the file, then rewrites its position: wait for both.
  await attendreQue(() => !existsSync(fichier) && position(deplace) === 0, 'la page déplacée en tête de la section');
  verifier(
    position(deplace) === 0 && lire(deplace).includes('Écrit sur un autre poste'),
    `déposer sur une section y déplace la page avec son texte : ${JSON.stringify(lire(deplace))}`,
  );
  // The pages pane follows the open page into the section that now holds it.
  const titreVolet = page.locator('section.pages header h2');
  // The tree is read again after the move: its rows are chosen once that read is in.
  const suitLaPage = async () =>
    (await titreVolet.innerText().catch(() => '')) === 'Comité' &&
    (await page.locator('[data-page="Syndicat/Comité/Assemblée.md"]').getAttribute('aria-selected').catch(() => null)) === 'true' &&
    (await page.locator('[data-section="Syndicat/Comité"]').getAttribute('aria-selected').catch(() => null)) === 'true';
  await attendreQue(suitLaPage, 'le volet des pages sur « Comité », la page et la section choisies').catch(() => {});
  verifier(
    await suitLaPage(),
    'après le glisser, le volet montre la section qui tient la page ouverte',
  );

  // 6b. The sections tree by the keyboard: one Tab stop, Up/Down, Home/End, Enter opens.
  const arbreSections = page.getByRole('tree', { name: 'Sections du folien' });
  verifier((await arbreSections.locator('[role="treeitem"][tabindex="0"]').count()) === 1, 'un seul arrêt de tabulation dans les sections');
  // A click on a row, as a user starts; the keys follow.
  const ordreSections = await arbreSections.locator('[role="treeitem"]').evaluateAll((l) => l.map((x) => x.getAttribute('data-section')));
  await page.locator(`[data-section="${ordreSections[1]}"] button.nom`).click();
  await attendreQue(() => page.evaluate((c) => document.activeElement?.closest('[data-section]')?.getAttribute('data-section') === c, ordreSections[1]), 'le focus sur la section cliquée');
  const [apresHaut, apresFin, apresDebut, apresBas] = await touches(page, 'data-section', ['ArrowUp', 'End', 'Home', 'ArrowDown']);
  verifier(
    ordreSections.length === 2 && apresHaut === ordreSections[0] && apresFin === ordreSections[1] && apresDebut === ordreSections[0] && apresBas === ordreSections[1],
    `flèches, Début et Fin dans les sections : ${[apresHaut, apresFin, apresDebut, apresBas]}`,
  );
  // Enter opens the other section, chosen by the keyboard.
  const autre = ordreSections.find((c) => c !== 'Syndicat/Comité');
  if (autre !== apresBas) await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  await attendreQue(async () => (await titreVolet.innerText().catch(() => '')) === autre.slice(autre.lastIndexOf('/') + 1), 'Entrée ouvre la section');
  verifier(true, 'Entrée ouvre la section choisie au clavier');

  // The bin is the icon set's drawing, not an emoji.
  verifier(
    (await page.getByText('🗑').count()) === 0 && (await page.locator('button[aria-label="Supprimer la page"] svg path').count()) === 5,
    'la corbeille est le dessin « corbeille »',
  );

  // 7. The corpus through the real rich editor and `enregistrer_note`: a
  // character typed and taken back saves the page byte for byte as it was.
  const dossierCorpus = join(racine, 'Syndicat', 'Corpus');
  mkdirSync(dossierCorpus);
  const fichiersCorpus = Object.entries(CORPUS).map(([nom, corps], i) => {
    const texte = `---\nid: 00000000-0000-4000-8000-00000000000${i}\ntitre: ${JSON.stringify(nom.slice(0, -3))}\nposition: ${i}\n---\n\n${corps}`;
    writeFileSync(join(dossierCorpus, nom), texte);
    return { nom, texte };
  });
  let enregistrements = 0;
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/ipc/enregistrer_note') enregistrements++;
  });
  // A refresh answered after a newer request started is dropped by the
  // request counter (the move's own refresh may still be on its way): the
  // window regains the focus until the new section shows, within the bound.
  const section = page.locator('[data-section="Syndicat/Corpus"]');
  const finFocus = Date.now() + LIMITE;
  while (!(await section.isVisible())) {
    if (Date.now() > finFocus) throw new Error('la section « Corpus » ne paraît pas après le retour du focus');
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await section.waitFor({ timeout: 2000 }).catch(() => {});
  }
  await bouton('Corpus').click();
  for (const { nom, texte } of fichiersCorpus) {
    const rangee = page.locator(`[data-page="Syndicat/Corpus/${nom}"] button.titre`);
    await rangee.click();
    await page.locator('.volet-page h2', { hasText: nom.slice(0, -3) }).waitFor({ timeout: LIMITE });
    await page.locator('.volet-page .ProseMirror').waitFor({ timeout: LIMITE });
    const avant = enregistrements;
    await page.locator('.volet-page .ProseMirror').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('x');
    await page.keyboard.press('Backspace');
    await attendreQue(() => enregistrements > avant, `l'enregistrement de ${nom}`);
    await etiquette.getByText('Enregistré').waitFor({ timeout: LIMITE });
    const apres = lire(join(dossierCorpus, nom));
    verifier(apres === texte, `aller-retour du corpus par l'éditeur : ${nom}${apres === texte ? '' : ` : ${JSON.stringify(apres.slice(-120))}`}`);
  }

  // 7b. The pages tree by the keyboard: Down, End, Home, Enter opens the page.
  const arbrePages = page.getByRole('tree', { name: 'Pages de la section' });
  const ordre = await arbrePages.locator('[role="treeitem"]').evaluateAll((l) => l.map((x) => x.getAttribute('data-page')));
  verifier((await arbrePages.locator('[role="treeitem"][tabindex="0"]').count()) === 1, 'un seul arrêt de tabulation dans les pages');
  await arbrePages.locator('[role="treeitem"]').first().focus();
  const [deuxieme, derniere, premiere] = await touches(page, 'data-page', ['ArrowDown', 'End', 'Home']);
  verifier(
    ordre.length >= 3 && deuxieme === ordre[1] && derniere === ordre.at(-1) && premiere === ordre[0],
    `flèches, Début et Fin dans les pages : ${[deuxieme, derniere, premiere]}`,
  );
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  const titreDeuxieme = ordre[1].slice(ordre[1].lastIndexOf('/') + 1, -3);
  await page.locator('.volet-page h2', { hasText: titreDeuxieme }).waitFor({ timeout: LIMITE });
  verifier((await arbrePages.locator(`[data-page="${ordre[1]}"]`).getAttribute('aria-selected')) === 'true', 'Entrée ouvre la page choisie au clavier');

  // 7c. The dark theme: the screen's own controls drawn with its tokens.
  await page.emulateMedia({ colorScheme: 'dark' });
  const couleurs = await page.evaluate(() => {
    const trouver = (texte) => [...document.querySelectorAll('.ecran-foliens button')].find((b) => b.textContent.trim() === texte);
    return [document.querySelector('select[aria-label="Folien"]'), trouver('Changer de dossier'), trouver('Mise en page'), trouver('Source Markdown')].map(
      (e) => (e ? `${getComputedStyle(e).backgroundColor}|${getComputedStyle(e).color}` : 'absent'),
    );
  });
  const papierVif = 'rgb(29, 33, 44)';
  const encre = 'rgb(236, 238, 243)';
  verifier(
    couleurs[0] === `${papierVif}|${encre}` && couleurs[1] === `${papierVif}|${encre}` && couleurs[3] === `${papierVif}|${encre}` &&
      couleurs[2] === 'rgb(38, 44, 85)|rgb(185, 192, 255)',
    `contrôles de l'écran en thème sombre : ${couleurs.join(' ; ')}`,
  );
  if (capture) {
    await page.screenshot({ path: capture });
    console.log(`capture en thème sombre : ${capture}`);
  }
  await page.emulateMedia({ colorScheme: 'light' });

  // 8. A narrow window shows one pane at a time, with its back buttons.
  await page.setViewportSize({ width: 700, height: 800 });
  const volet = (nom) => page.locator(`section[aria-label="${nom}"]`);
  const seul = async (nom) => {
    for (const autre of ['Sections', 'Pages', 'Page']) if ((await volet(autre).count()) !== (autre === nom ? 1 : 0)) return false;
    return true;
  };
  await attendreQue(() => seul('Page'), 'la page ouverte seule');
  await page.getByRole('button', { name: 'Pages', exact: true }).click();
  await attendreQue(() => seul('Pages'), 'les pages seules');
  await page.getByRole('button', { name: 'Sections', exact: true }).click();
  await attendreQue(() => seul('Sections'), 'les sections seules');
  await bouton('Notes').click();
  await attendreQue(() => seul('Pages'), 'les pages de la section choisie');
  await page.locator('[data-page="Syndicat/Notes/Budget.md"] button.titre').click();
  await attendreQue(() => seul('Page'), 'la page choisie');
  verifier(true, 'étroit : un volet à la fois, les boutons de retour ramènent les pages puis les sections');

  verifier(erreursPage.length === 0, `aucune erreur de la page : ${erreursPage.join(' | ')}`);
} catch (e) {
  echecs.push(String(e));
  console.error(e);
} finally {
  await terminer({ navigateur, enfants: serveur ? [serveur.enfant] : [], dossier, echecs });
}
