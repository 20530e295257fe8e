// Browser test of typing in the page editors against the real program:
// Debian's Chromium, driven by playwright-core, loads the page from
// `PROGRAMME --servir 0` on a notebook folder written beforehand. Each
// check reads the saved page file back.
//   node essais/saisie.mjs PROGRAMME

import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { LIMITE, debutEssai, allerAuxFoliens, attendreQue, choisirRacine, ouvrirChromium, servirProgramme, terminer } from './programme.mjs';

const { programme, echecs, verifier } = debutEssai('saisie.mjs');
const dossier = mkdtempSync(join(tmpdir(), 'foliens-saisie-'));
let serveur = null;

const ESSAIS = 20;
const entete = (i, titre) => `---\nid: 00000000-0000-4000-8000-0000000000${String(i).padStart(2, '0')}\ntitre: "${titre}"\nposition: ${i}\n---\n\n`;
const CORPS = 'Ordre du jour de la réunion\n\nDeuxième paragraphe.\n';
// Five lines whose first characters a late caret used to push to the end.
const LIGNES = ['1) premier point', '&copy; 2026 le syndicat', 'Lire la convention', 'Réserver la salle', 'Fin : 17 h 30'];
const ATTENDU =
  'Ordre du jour de la réunion\n\n1\\) premier point\n\n\\&copy; 2026 le syndicat\n\nLire la convention\n\nRéserver la salle\n\nFin : 17 h 30\n\nDeuxième paragraphe.\n';
const TABLE = '| a | b |\n| --- | --- |\n| c | d |\n';
// A page holding each construct whose meaning an edit elsewhere used to change.
const CONSTRUCTIONS = [
  'Intro.',
  '    code indenté',
  '_Voir *absolument* ceci_ et **gras **très** gras**',
  '![Logo *CSN* 2024](logo.png) et [](annexe.md)',
  '- # Titre\n- texte',
  '* a\n  > b\n* c',
  '1. un\n\n1) deux',
  '%%NOTE%%\nligne\n\\%%/NOTE%%\n%%/NOTE%%',
  '| a | b |\n| :-- | --: |\n| {{ART:12}} | ~~barré~~ |',
  '```\n```',
  '```\nouvert jusqu’à la fin',
].join('\n\n') + '\n';

let navigateur;
try {
  const racine = join(dossier, 'Foliens');
  const section = join(racine, 'Syndicat', 'Notes');
  mkdirSync(section, { recursive: true });
  writeFileSync(join(section, 'Tableau.md'), entete(0, 'Tableau') + TABLE);
  writeFileSync(join(section, 'Constructions.md'), entete(99, 'Constructions') + CONSTRUCTIONS);
  const essais = [];
  for (let i = 1; i <= ESSAIS; i++) {
    const nom = `Essai ${String(i).padStart(2, '0')}`;
    writeFileSync(join(section, `${nom}.md`), entete(i, nom) + CORPS);
    essais.push(nom);
  }

  serveur = await servirProgramme(programme, dossier);
  const { origine } = serveur;
  let page;
  ({ navigateur, page } = await ouvrirChromium(dossier));
  const erreursPage = [];
  page.on('pageerror', (e) => erreursPage.push(String(e)));
  const commandesFenetre = [];
  page.on('request', (r) => {
    if (/^\/ipc\/plugin:window\|(?:minimize|toggle_maximize|close)$/.test(decodeURIComponent(new URL(r.url()).pathname))) commandesFenetre.push(r.url());
  });
  const etiquette = page.locator('.volet-page .etat');
  const editeur = page.locator('.volet-page .ProseMirror');
  const dansEditeur = () => page.evaluate(() => !!document.activeElement?.closest('.ProseMirror'));

  await choisirRacine(page, origine, racine);
  await allerAuxFoliens(page, origine);

  const ouvrirPage = async (nom) => {
    await page.locator(`[data-page="Syndicat/Notes/${nom}.md"] button.titre`).click();
    await page.locator('.volet-page h2', { hasText: nom }).waitFor({ timeout: LIMITE });
    await editeur.waitFor({ timeout: LIMITE });
    // The editor's own work after its first frame (focus, addresses) comes first, as a person's first key does.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))));
  };
  const enregistrer = async (fichier, avant) => {
    await page.keyboard.press('Control+s');
    await attendreQue(() => readFileSync(fichier, 'utf8') !== avant, `l'enregistrement de ${fichier}`);
    await etiquette.getByText('Enregistré').waitFor({ timeout: LIMITE });
    return readFileSync(fichier, 'utf8');
  };

  // 1. Tab in the last cell of a table adds a row below and keeps the focus in
  // the editor: the space typed next is text, not a press of a frame button.
  {
    const fichier = join(section, 'Tableau.md');
    await ouvrirPage('Tableau');
    await editeur.locator('td', { hasText: 'd' }).click();
    await page.keyboard.press('End');
    await page.keyboard.press('Tab');
    const garde = await dansEditeur();
    await page.keyboard.type(' x', { delay: 20 });
    await page.keyboard.press('Tab');
    await page.keyboard.type('y', { delay: 20 });
    // Outside the table too (in the paragraph that ArrowDown makes after it), Tab stays in the editor.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Tab');
    await page.keyboard.type('z', { delay: 20 });
    const gardeHorsTable = await dansEditeur();
    // With the focus gone, Ctrl+S never reaches the editor: nothing is saved.
    const lu = await enregistrer(fichier, entete(0, 'Tableau') + TABLE).catch((e) => String(e));
    verifier(garde && gardeHorsTable, 'Tab dans la dernière cellule, puis hors du tableau : le focus reste dans l’éditeur');
    verifier(commandesFenetre.length === 0, `aucune commande de la fenêtre n’est partie : ${commandesFenetre.join(' ')}`);
    // (The space typed before "x" stays: a reference, since a cell is read trimmed.)
    const attendu = `${entete(0, 'Tableau')}| a | b |\n| --- | --- |\n| c | d |\n| &#32;x | y |\n\nz\n`;
    verifier(lu === attendu, `Tab dans la dernière cellule ajoute une rangée où va la frappe${lu === attendu ? '' : ` : ${JSON.stringify(lu)}`}`);
  }

  // 2. Enter at the end of the first paragraph, then five lines at 10 ms a
  // key, on twenty pages in a row: every character where it was typed.
  let justes = 0;
  for (const [i, nom] of essais.entries()) {
    const fichier = join(section, `${nom}.md`);
    await ouvrirPage(nom);
    const premier = editeur.locator('p').first();
    const boite = await premier.boundingBox();
    await page.mouse.click(boite.x + boite.width - 2, boite.y + boite.height / 2);
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await page.keyboard.type(LIGNES.join('\n'), { delay: 10 });
    const lu = await enregistrer(fichier, entete(i + 1, nom) + CORPS);
    if (lu === entete(i + 1, nom) + ATTENDU) justes++;
    else console.log(`  ${nom} : ${JSON.stringify(lu.slice(lu.indexOf('\n---\n') + 5))}`);
  }
  verifier(justes === ESSAIS, `cinq lignes tapées à 10 ms la touche après Entrée, relues octet pour octet : ${justes} fois sur ${ESSAIS}`);

  // 3. A page holding each construct, a list typed at its start: the file
  // read from disk, opened again, shows what the editor showed.
  {
    const fichier = join(section, 'Constructions.md');
    await ouvrirPage('Constructions');
    const intro = await editeur.locator('p', { hasText: 'Intro.' }).boundingBox();
    await page.mouse.click(intro.x + 1, intro.y + intro.height / 2);
    await page.keyboard.press('Home');
    // "- " at the start of a paragraph makes it a list (the typing shortcut).
    await page.keyboard.type('- Ajout ', { delay: 20 });
    const montre = await editeur.innerHTML();
    const lu = await enregistrer(fichier, entete(99, 'Constructions') + CONSTRUCTIONS).catch((e) => String(e));
    await ouvrirPage(essais[0]);
    await ouvrirPage('Constructions');
    const relu = await editeur.innerHTML();
    verifier(relu === montre, `une page de chaque construction, une liste tapée au début : le fichier relu montre ce que l’éditeur montrait${relu === montre ? '' : ` : ${JSON.stringify(lu)}`}`);
    // The blocks after the edited one keep their bytes, save the one the list would join.
    const apres = CONSTRUCTIONS.slice(CONSTRUCTIONS.indexOf('_Voir'));
    const debut = lu.slice(lu.indexOf('\n---\n') + 5, lu.indexOf('_Voir'));
    verifier(lu.endsWith(apres) && debut.startsWith('\n- Ajout Intro.'), `les blocs intacts gardent leurs octets : ${JSON.stringify(debut)}`);
  }

  verifier(erreursPage.length === 0, `aucune erreur de la page : ${erreursPage.join(' | ')}`);
} catch (e) {
  echecs.push(String(e));
  console.error(e);
} finally {
  await terminer({ navigateur, enfants: serveur ? [serveur.enfant] : [], dossier, echecs });
}
