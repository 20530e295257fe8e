// Browser test of the page editors: Debian's Chromium, driven by
// playwright-core, types into the real rich and source editors (the page of
// the editors alone, built and served by essais/pageEditeurs.mjs).
//   node essais/editeurs.mjs
import { chromium } from 'playwright-core';
import { CORPUS } from './corpusPages.mjs';
import { lancerChromium, servirPageEditeurs } from './pageEditeurs.mjs';

const echecs = [];
function verifier(condition, texte) {
  if (!condition) echecs.push(texte);
  console.log(`${condition ? 'ok' : 'ÉCHEC'} - ${texte}`);
}

const LIMITE = 15000;
let service;
let navigateur;
try {
  service = await servirPageEditeurs();
  navigateur = await lancerChromium(chromium);
  const page = await navigateur.newPage();
  const consoles = [];
  page.on('pageerror', (e) => consoles.push(String(e)));
  // A missing image answers 404: only the page's own errors count.
  page.on('console', (m) => m.type() === 'error' && !/Failed to load resource/.test(m.text()) && consoles.push(m.text()));
  await page.goto(service.origine);
  await page.waitForFunction(() => !!window.__editeurs, null, { timeout: LIMITE });

  const dernier = () => page.evaluate(() => window.__editeurs.etat.lectures.at(-1)?.() ?? null);
  // Keys at a fast typist's pace: the editor reads what the browser typed
  // after each change of structure (a list or task made by a typing
  // shortcut), and keys sent with no gap at all can overtake that reading.
  const taper = (texte) => page.keyboard.type(texte, { delay: 25 });
  // One drawn frame and the tasks queued behind it.
  const uneImage = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))));
  const riche = async (texte, note) => {
    await page.evaluate(([t, n]) => window.__editeurs.riche(t, n), [texte, note]);
    await page.locator('.page-wysiwyg').waitFor({ timeout: LIMITE });
    // The editor does part of its opening after its first frame (the focus, the
    // whole-page address pass): let that run before the keyboard is used, as a
    // person's first key always comes later.
    await uneImage();
  };

  // Each page of the corpus: opened without change, then typed into.
  for (const [nom, texte] of Object.entries(CORPUS)) {
    await riche(texte);
    verifier((await dernier()) === null, `${nom} : ouverte sans changement, rien n'est rapporté`);
    await page.locator('.page-wysiwyg').focus();
    await page.keyboard.press('Control+Home');
    await taper('Ajout ');
    const attendu = await page.evaluate(([t]) => window.__editeurs.attendu(t, 'Ajout '), [texte]);
    const obtenu = await dernier();
    verifier(obtenu === attendu, `${nom} : la frappe dans l'éditeur donne le texte du modèle${obtenu === attendu ? '' : ` : ${JSON.stringify(obtenu)}`}`);
  }

  // A long page opens with its first blocks, the rest follows: Ctrl+End right
  // away (most often before the rest is in) goes to the page's real end.
  {
    let longue = '';
    while (longue.length < 120_000) longue += Object.values(CORPUS).join('\n\n') + '\n\n';
    longue += 'Fin de la page.\n';
    await page.evaluate((t) => window.__editeurs.riche(t), longue);
    await page.locator('.page-wysiwyg').focus();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('x');
    const attendu = longue.replace(/\n$/, 'x\n');
    const obtenu = await dernier();
    verifier(obtenu === attendu, `page longue : Ctrl+Fin tout de suite puis une frappe à la vraie fin${obtenu === attendu ? '' : ` : ${JSON.stringify(obtenu?.slice(-80))}`}`);
    // And back to the top from the bottom of the page.
    await page.keyboard.press('Control+Home');
    await page.keyboard.type('y');
    // (the edited heading is written in its # form)
    const debut = (await dernier())?.slice(0, 40);
    verifier(debut?.startsWith('# yProcès-verbal de l’assemblée\n'), `page longue : Ctrl+Début depuis la fin va au début : ${JSON.stringify(debut)}`);
  }

  // The rest of a long page is drawn as the reader scrolls down, with no
  // change reported, until its last block.
  {
    let longue = '';
    while (longue.length < 120_000) longue += Object.values(CORPUS).join('\n\n') + '\n\n';
    longue += 'Fin de la page.\n';
    await riche(longue);
    const dessines = () => page.evaluate(() => document.querySelector('.page-wysiwyg').childElementCount);
    const auDebut = await dessines();
    // Each scroll to the bottom must bring blocks within its own bound: a
    // loaded machine draws the whole page slowly, chunk after chunk, but a
    // step that brings nothing is a fault. The page has fewer blocks than
    // lines, so the steps are bounded too.
    const pasAuPlus = Math.ceil(longue.split('\n').filter(Boolean).length / 100) + 1;
    for (let pas = 0; pas < pasAuPlus && !(await page.locator('.page-wysiwyg > p', { hasText: 'Fin de la page.' }).count()); pas++) {
      const avant = await dessines();
      await page.evaluate(() => {
        const d = document.querySelector('.defilement');
        d.scrollTop = d.scrollHeight;
      });
      const venus = await page
        .waitForFunction((n) => document.querySelector('.page-wysiwyg').childElementCount > n, avant, { timeout: LIMITE })
        .then(() => true, () => false);
      if (!venus) break;
      await uneImage();
    }
    const aLaFin = await dessines();
    verifier(
      auDebut < aLaFin && (await page.locator('.page-wysiwyg > p', { hasText: 'Fin de la page.' }).count()) === 1 && (await dernier()) === null,
      `page longue : le reste vient en défilant, sans changement rapporté (${auDebut} puis ${aLaFin} blocs)`,
    );
  }

  // Typing shortcuts, as the keyboard gives them.
  await riche('');
  await page.locator('.page-wysiwyg').focus();
  await taper('- [ ] un');
  await page.keyboard.press('Enter');
  await taper('deux');
  verifier((await dernier()) === '- [ ] un\n- [ ] deux', `tâches tapées : ${JSON.stringify(await dernier())}`);

  // A click on a task's box: the page and the box agree afterwards.
  await riche('- [ ] un\n- [x] deux\n');
  await page.locator('.page-wysiwyg input.case-tache').first().click();
  await page.locator('.page-wysiwyg input.case-tache').nth(1).click();
  const cases = await page.locator('.page-wysiwyg input.case-tache').evaluateAll((l) => l.map((c) => c.checked));
  verifier(
    (await dernier()) === '- [x] un\n- [ ] deux\n' && JSON.stringify(cases) === '[true,false]',
    `la case cliquée montre l'état écrit dans la page : ${JSON.stringify([await dernier(), cases])}`,
  );

  await riche('');
  await page.locator('.page-wysiwyg').focus();
  await taper('**gras** puis {{ART:12}}');
  const jeton = await page.locator('.page-wysiwyg .jeton').textContent();
  verifier(jeton === 'Article 12', `le jeton tapé s'affiche « ${jeton} »`);
  verifier((await dernier()) === '**gras** puis {{ART:12}}', `gras et jeton tapés : ${JSON.stringify(await dernier())}`);
  await page.keyboard.press('Backspace');
  verifier((await page.locator('.page-wysiwyg .jeton').count()) === 0, 'Retour arrière rend le texte du jeton');

  // Pasted HTML: only the schema's rules read it; nothing of it runs.
  await riche('');
  await page.locator('.page-wysiwyg').focus();
  await page.evaluate(() => {
    const donnees = new DataTransfer();
    donnees.setData('text/html', '<p>collé<img src="x:" onerror="window.__pris = 1"><script>window.__pris = 2</script><a href="javascript:window.__pris=3">lien</a></p>');
    donnees.setData('text/plain', 'collé');
    document.querySelector('.page-wysiwyg').dispatchEvent(new ClipboardEvent('paste', { clipboardData: donnees, bubbles: true, cancelable: true }));
  });
  await page.waitForTimeout(300);
  verifier((await page.evaluate(() => window.__pris)) === undefined, 'le HTML collé ne fait rien tourner');
  verifier((await page.locator('.page-wysiwyg a[href^="javascript"]').count()) === 0, 'aucun lien de script collé');

  // A file dropped on the editor: its bytes to the dropped files, then attached.
  await riche('Texte.');
  const boite = await page.locator('.page-wysiwyg p').boundingBox();
  await page.evaluate(([x, y]) => {
    const donnees = new DataTransfer();
    donnees.items.add(new File(['abc'], 'procès verbal.pdf', { type: 'application/pdf' }));
    document.querySelector('.page-wysiwyg p').dispatchEvent(
      new DragEvent('drop', { dataTransfer: donnees, clientX: x, clientY: y, bubbles: true, cancelable: true }),
    );
  }, [boite.x + boite.width - 1, boite.y + boite.height / 2]);
  await page.waitForFunction(() => window.__editeurs.etat.lectures.length > 0, null, { timeout: LIMITE });
  const depot = service.journal.find((a) => a.nom === 'fichier_depose');
  verifier(depot?.entetes['x-nom'] === 'proc%C3%A8s%20verbal.pdf' && depot?.corps.toString() === 'abc', 'corps brut et x-nom du fichier déposé');
  const piece = service.journal.find((a) => a.nom === 'ajouter_piece_fichier');
  verifier(
    piece && JSON.parse(piece.corps.toString()).source === '/donnees/deposes/1/procès verbal.pdf',
    'le chemin répondu est joint à la note',
  );
  verifier(/\[procès verbal\.pdf\]\(_pi%C3%A8ces\/proc%C3%A8s%20verbal\.pdf\)/.test(await dernier()), `la pièce est écrite dans la page : ${await dernier()}`);

  // Dropped below the text, still inside the editor's frame: at the end.
  await riche('Texte.');
  const cadre = await page.locator('.defilement').boundingBox();
  await page.evaluate(([x, y]) => {
    const donnees = new DataTransfer();
    donnees.items.add(new File(['de'], 'bas.txt'));
    document.querySelector('.defilement').dispatchEvent(
      new DragEvent('drop', { dataTransfer: donnees, clientX: x, clientY: y, bubbles: true, cancelable: true }),
    );
  }, [cadre.x + 10, cadre.y + cadre.height - 10]);
  await page.waitForFunction(() => window.__editeurs.etat.lectures.length > 0, null, { timeout: LIMITE });
  verifier(/^Texte\.\[bas\.txt\]/.test(await dernier()), `un dépôt sous le texte va à la fin : ${await dernier()}`);

  // ArrowDown at the bottom of a table's last row leaves the table: into the
  // text block after it, or a new empty paragraph when none follows.
  const TABLE = '| a | b |\n| --- | --- |\n| c | d |';
  for (const [cas, texte, cellule, attendu] of [
    ['seul', `${TABLE}\n`, 'd', `${TABLE}\n\naprès\n`],
    ['suivi d’un paragraphe', `${TABLE}\n\nsuite\n`, 'd', `${TABLE}\n\naprèssuite\n`],
    ['suivi d’une liste', `${TABLE}\n\n- liste\n`, 'c', `${TABLE}\n\naprès\n\n- liste\n`],
  ]) {
    await riche(texte);
    await page.locator('.page-wysiwyg td', { hasText: cellule }).click();
    await page.keyboard.press('End');
    await page.keyboard.press('ArrowDown');
    await uneImage();
    await taper('après');
    verifier((await dernier()) === attendu, `flèche bas depuis la dernière rangée d’un tableau ${cas} : ${JSON.stringify(await dernier())}`);
  }
  // Inside the table the arrows go to the cell above or below, never a place between cells.
  for (const [touche, depart, attendu] of [
    ['ArrowDown', 'a', '| a | b |\n| --- | --- |\n| xc | d |'],
    ['ArrowDown', 'b', '| a | b |\n| --- | --- |\n| c | xd |'],
    ['ArrowUp', 'd', '| a | xb |\n| --- | --- |\n| c | d |'],
  ]) {
    await riche(`${TABLE}\n`);
    await page.locator('.page-wysiwyg :is(th, td)', { hasText: depart }).click();
    await page.keyboard.press('End');
    await page.keyboard.press(touche);
    await taper('x');
    verifier((await dernier()) === `${attendu}\n`, `${touche} depuis « ${depart} » va à la cellule voisine : ${JSON.stringify(await dernier())}`);
  }

  // The source editor.
  await page.evaluate(() => window.__editeurs.source('# A'));
  await page.locator('.cm-content').click();
  await page.keyboard.press('Control+End');
  await taper('\n- b');
  await page.keyboard.press('Enter');
  await taper('c');
  verifier((await dernier()) === '# A\n- b\n- c', `éditeur source, liste continuée : ${JSON.stringify(await dernier())}`);
  await page.keyboard.press('Control+s');
  verifier((await page.evaluate(() => window.__editeurs.etat.enregistrements)) === 1, 'Ctrl+S enregistre depuis la source');

  verifier(consoles.length === 0, `aucune erreur de la page : ${consoles.join(' | ')}`);
} catch (e) {
  echecs.push(String(e));
  console.error(e);
} finally {
  await navigateur?.close().catch(() => {});
  await service?.fermer();
}
process.exit(echecs.length === 0 ? 0 : 1);
