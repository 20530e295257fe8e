// Browser test of the interface against the real program: Debian's Chromium,
// driven by playwright-core, loads the page from `PROGRAMME --servir 0`,
// whose union server is the fake of essais/ run as a program on a loopback
// port. A stand-in browser registered with the desktop receives the sign-in
// page; the test then follows it as a browser would.
//   node essais/coquille.mjs PROGRAMME FAUX_SYNDICAT

import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { LIMITE, attendreQue, bureauFactice, debutEssai, lancer as lancerProgramme, ouvrirChromium, suivreConnexion, terminer } from './programme.mjs';

const { args, echecs, verifier } = debutEssai('coquille.mjs', 'PROGRAMME FAUX_SYNDICAT', 2);
const [programme, fauxSyndicat] = args;

// A member invitation as the application's own scheme carries it.
// (the build's default scheme; the program answers it rebuilt from the token).
const LIEN_INVITATION = 'ca.quorvane.app:/invitation?jeton=jeton-essai-0123456789ab';
const dossier = mkdtempSync(join(tmpdir(), 'foliens-coquille-'));
const enfants = [];
const lancer = (...args) => lancerProgramme(enfants, ...args);

// WCAG contrast ratio of two CSS colours "rgb(r, g, b)".
function contraste(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((v) => {
      const s = v / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

function trouver(racine, nom) {
  for (const e of readdirSync(racine, { withFileTypes: true })) {
    const chemin = join(racine, e.name);
    if (e.isDirectory()) {
      const t = trouver(chemin, nom);
      if (t) return t;
    } else if (e.name === nom) return chemin;
  }
  return null;
}

let navigateur;
try {
  // Private XDG folders; the desktop's web browser is a stand-in that notes
  // the address it is asked to open.
  const { env, adresses } = bureauFactice(dossier);

  // Scopes without the union's records nor the cloud.
  const faux = lancer(fauxSyndicat, ['--portees', 'openid profile email profil ostrel:read ostrel:write'], env, /Faux syndicat (http:\/\/127\.0\.0\.1:\d+)/);
  const [, adresseSyndicat] = await faux.premier;
  const foliens = lancer(programme, ['--servir', '0'], { ...env, FOLIENS_SERVEUR: adresseSyndicat }, /Foliens sert http:\/\/127\.0\.0\.1:(\d+)\//);
  const [, port] = await foliens.premier;
  const origine = `http://127.0.0.1:${port}`;

  // 0. The answers of --servir: none may be framed by another page; the
  // embedded files go in their stored Brotli bytes, the commands as they are.
  const chromiumAccepte = { 'accept-encoding': 'gzip, deflate, br, zstd' };
  const document0 = await fetch(`${origine}/`, { headers: chromiumAccepte });
  const texteDocument = Buffer.from(await document0.arrayBuffer());
  const politique = document0.headers.get('content-security-policy') ?? '';
  const scriptPage = (await (await fetch(`${origine}/`, { headers: { 'accept-encoding': 'identity' } })).text()).match(/src="(\/assets\/[^"]+\.js)"/)?.[1];
  const scriptBr = await fetch(`${origine}${scriptPage}`, { headers: chromiumAccepte });
  await scriptBr.arrayBuffer();
  const commandeBr = await fetch(`${origine}/ipc/version_app`, { method: 'POST', headers: { ...chromiumAccepte, 'content-type': 'application/json' }, body: '{}' });
  await commandeBr.arrayBuffer();
  verifier(
    politique.endsWith("; frame-ancestors 'none'") && document0.headers.get('x-frame-options') === 'DENY' &&
      commandeBr.headers.get('x-frame-options') === 'DENY' && texteDocument.length > 0,
    `en-têtes : frame-ancestors 'none' et X-Frame-Options DENY (${politique.slice(-40)})`,
  );
  verifier(
    scriptBr.headers.get('content-encoding') === 'br' && commandeBr.headers.get('content-encoding') === null,
    `le script part comprimé tel qu'il est stocké, la commande sans compression (${scriptBr.headers.get('content-encoding')}, ${commandeBr.headers.get('content-encoding')})`,
  );

  // 0b. `--servir PORT LINK` takes LINK as the start-up link, as a window
  // launch does: the member invitation it carries is read back.
  {
    const env2 = { ...env };
    for (const nom of ['XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME']) {
      env2[nom] = join(dossier, `lien-${nom.toLowerCase()}`);
      mkdirSync(env2[nom]);
    }
    const avecLien = lancer(programme, ['--servir', '0', LIEN_INVITATION], { ...env2, FOLIENS_SERVEUR: adresseSyndicat }, /Foliens sert http:\/\/127\.0\.0\.1:(\d+)\//);
    const [, port2] = await avecLien.premier;
    let recue = null;
    const debut = Date.now();
    while (recue === null && Date.now() - debut < LIMITE) {
      const r = await fetch(`http://127.0.0.1:${port2}/ipc/membre_invitation_recue`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
      recue = r.status === 200 ? await r.json() : null;
      if (recue === null) await new Promise((x) => setTimeout(x, 200));
    }
    verifier(recue === LIEN_INVITATION, `lien de départ lu par membre_invitation_recue : ${recue}`);
    avecLien.enfant.kill('SIGTERM');
  }

  let page;
  ({ navigateur, page } = await ouvrirChromium(dossier));
  const erreursPage = [];
  page.on('pageerror', (e) => erreursPage.push(String(e)));
  const commandes = [];
  page.on('request', (r) => {
    const m = new URL(r.url()).pathname.match(/^\/ipc\/(.+)$/);
    if (m) commandes.push(decodeURIComponent(m[1]));
  });
  const compter = (nom) => commandes.filter((c) => c === nom).length;
  const bouton = (nom) => page.getByRole('button', { name: nom, exact: true });
  const bandeau = page.locator('.message-bandeau');

  // 1. First run.
  await page.goto(`${origine}/`);
  await page.getByRole('heading', { name: 'quorvane' }).waitFor({ timeout: LIMITE });
  const texte = await page.locator('main').innerText();
  verifier(texte.includes('Connectez-vous à QuorvaneWeb : vos foliens et vos documents seront copiés sur ce poste'), "texte d'accueil");
  verifier(await page.locator('main strong', { hasText: 'QuorvaneWeb' }).count() === 1, 'le nom du serveur en gras');
  verifier(await bouton('Se connecter à QuorvaneWeb').isVisible(), 'bouton de connexion');
  verifier(await bouton('Désigner le dossier Foliens…').isVisible(), 'désignation du dossier');
  verifier(await page.getByRole('img', { name: 'Quorvane' }).count() === 1, 'logo');

  // The frame of a browser on Linux: its buttons answer without error.
  for (const nom of ['Réduire', 'Agrandir', 'Fermer']) verifier(await bouton(nom).isVisible(), `cadre : ${nom}`);
  await bouton('Agrandir').click();
  await attendreQue(() => compter('plugin:window|toggle_maximize') === 1, 'agrandir');
  await bouton('Réduire').click();
  await attendreQue(() => compter('plugin:window|minimize') === 1, 'réduire');
  verifier(!(await bandeau.isVisible()), 'les commandes du cadre répondent sans erreur');

  // Dark palette from the system's choice.
  const sombre = await navigateur.newPage();
  await sombre.emulateMedia({ colorScheme: 'dark' });
  await sombre.goto(`${origine}/`);
  await sombre.getByRole('heading', { name: 'quorvane' }).waitFor({ timeout: LIMITE });
  const palette = await sombre.evaluate(() => {
    const s = getComputedStyle(document.documentElement);
    return [s.getPropertyValue('--papier').trim(), s.getPropertyValue('--ambre').trim(), s.colorScheme, getComputedStyle(document.body).backgroundColor];
  });
  verifier(palette[0] === '#14171f' && palette[1] === '#ffb547' && palette[2] === 'dark' && palette[3] === 'rgb(20, 23, 31)', `palette sombre : ${palette}`);
  await sombre.close();

  // 2. A real sign-in through the stand-in browser: the waiting panel, then
  // the staff frame; one sign-in and one `connecter`.
  await bouton('Se connecter à QuorvaneWeb').click();
  await page.getByText('Terminez la connexion dans votre navigateur…').waitFor({ timeout: LIMITE });
  verifier(await bouton('Rouvrir la page').isVisible() && (await bouton('Annuler').isVisible()), "panneau d'attente avec ses boutons");
  const retour = await suivreConnexion(adresses);
  verifier(retour.ok, `le retour de connexion est reçu (${retour.status})`);
  await page.getByRole('navigation', { name: 'Modules' }).waitFor({ timeout: LIMITE });
  await page.getByRole('heading', { name: "Autoriser l'accès aux dossiers" }).waitFor({ timeout: LIMITE });
  verifier(true, "connecté sans les dossiers du syndicat : le seuil demande l'autorisation");
  await new Promise((r) => setTimeout(r, 1500));
  faux.vider();
  faux.enfant.stdin.write('journal\n');
  await faux.attendre(/fin\n/);
  // One sign-in: one authorisation page and one exchange of its code (a refresh
  // of the tokens may follow on a loaded machine; it is no second sign-in).
  const lignes = faux.sortie().split('\n');
  const autorisations = lignes.filter((l) => l === 'requete GET /oauth/authorize/').length;
  const jetons = lignes.filter((l) => l === 'requete POST /oauth/token/').length;
  verifier(
    compter('connecter') === 1 && autorisations === 1 && jetons >= 1,
    `une connexion, un connecter (${compter('connecter')}, ${autorisations} autorisation, ${jetons} jeton)`,
  );
  verifier(compter('rulva_connecter') === 0, 'aucune connexion du nuage sans sa portée');

  // 2b. A real refusal of the union server reaches the banner without its
  // " (CODE, 403)" suffix: the notebooks the server knows, read at start.
  faux.vider();
  faux.enfant.stdin.write('refuser GET /api/v1/ostrel/foliens 403 REFUSE Dossier refusé.\n');
  await faux.attendre(/refus prêt\n/);
  await page.reload();
  await bandeau.waitFor({ timeout: LIMITE });
  const texteRefus = (await bandeau.locator('span').first().innerText()).trim();
  verifier(texteRefus === 'Dossier refusé.', `refus du serveur montré sans son suffixe : « ${texteRefus} »`);
  await bandeau.getByRole('button', { name: 'Fermer' }).click();

  // 3. Rail, "Plus" and "Nouveau".
  const rail = page.getByRole('navigation', { name: 'Modules' });
  verifier((await rail.innerText()).replace(/\s+/g, ' ').includes('À venir Messages Agenda Griefs Plus'), 'rail');
  await rail.getByRole('button', { name: 'Plus' }).click();
  const groupes = await page.getByRole('group').evaluateAll((g) => g.map((x) => x.getAttribute('aria-label')));
  verifier(groupes.join(',') === 'Défense,Vie quorvane,Documents,Moi', `groupes de « Plus » : ${groupes}`);
  await bouton('Tâches').click();
  await page.getByRole('heading', { level: 1, name: 'Tâches' }).waitFor({ timeout: LIMITE });
  const focalise = await page.evaluate(() => [document.activeElement?.tagName, document.activeElement?.textContent]);
  verifier(focalise[0] === 'H1' && focalise[1] === 'Tâches', `le focus va au titre de la vue choisie : ${focalise}`);

  // The rail's focus ring stands out from the rail by at least 3:1, in both themes.
  // (a view's button, and "Nouveau", drawn by a component of its own).
  for (const theme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: theme });
    for (const nom of ['Plus', 'Nouveau']) {
      await rail.getByRole('button', { name: nom, exact: true }).focus();
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Tab');
      const [anneau, fond, style, focalise] = await page.evaluate(() => {
        const s = getComputedStyle(document.activeElement);
        return [s.outlineColor, getComputedStyle(document.querySelector('nav.rail')).backgroundColor, s.outlineStyle, document.activeElement.getAttribute('aria-label') ?? document.activeElement.textContent.trim()];
      });
      const c = contraste(anneau, fond);
      verifier(style !== 'none' && c >= 3 && focalise === nom, `anneau du rail (${theme}, ${focalise}) : ${anneau} sur ${fond}, ${c.toFixed(2)}:1`);
    }
    // The window frame's ring lies whole inside the window (the bar runs along
    // its edges, which clip what lies beyond them) and stands out from the bar.
    for (const nom of ['Réduire', 'Fermer']) {
      await page.locator('[data-region-glisser]').getByRole('button', { name: nom, exact: true }).focus();
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Tab');
      const [dedans, anneau, fond, focalise] = await page.evaluate(() => {
        const e = document.activeElement;
        const s = getComputedStyle(e);
        const r = e.getBoundingClientRect();
        const d = parseFloat(s.outlineOffset) + parseFloat(s.outlineWidth);
        const { clientWidth: l, clientHeight: h } = document.documentElement;
        const dedans = s.outlineStyle !== 'none' && r.left - d >= 0 && r.top - d >= 0 && r.right + d <= l && r.bottom + d <= h;
        return [dedans, s.outlineColor, getComputedStyle(e.closest('[data-region-glisser]')).backgroundColor, e.getAttribute('aria-label')];
      });
      const c = contraste(anneau, fond);
      verifier(dedans && c >= 3 && focalise === nom, `anneau du cadre (${theme}, ${focalise}) : dans la fenêtre ${dedans}, ${anneau} sur ${fond}, ${c.toFixed(2)}:1`);
    }
  }
  await page.emulateMedia({ colorScheme: 'light' });

  // "Nouveau" closes on Escape (the focus back on its button) and on a click
  // outside, which reaches what it lands on.
  await bouton('Nouveau').click();
  await page.getByRole('menuitem').first().waitFor({ timeout: LIMITE });
  await page.keyboard.press('Escape');
  verifier(
    (await page.getByRole('menuitem').count()) === 0 && (await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))) === 'Nouveau',
    '« Nouveau » se ferme sur Échap et rend le focus à son bouton',
  );
  await bouton('Nouveau').click();
  await page.getByRole('menuitem').first().waitFor({ timeout: LIMITE });
  await page.locator('nav.rail button[title="Réglages et compte"]').click();
  await page.getByRole('heading', { level: 1, name: 'Réglages' }).waitFor({ timeout: LIMITE });
  verifier((await page.getByRole('menuitem').count()) === 0, '« Nouveau » se ferme sur un clic dehors, et le clic atteint le bouton du compte');

  await bouton('Nouveau').click();
  const entrees = await page.getByRole('menuitem').allInnerTexts();
  verifier(entrees.join('|') === 'Enregistrer une rencontre|Nouveau message', `menu « Nouveau » : ${entrees}`);
  await page.getByRole('menuitem', { name: 'Nouveau message' }).click();
  await page.getByRole('heading', { name: 'Les messages ne sont pas connectés' }).waitFor({ timeout: LIMITE });
  verifier(true, 'messages en attendant leur écran');

  // 4. Narrow window: at 760 px the tab bar replaces the rail, at 761 px not.
  await page.setViewportSize({ width: 760, height: 800 });
  await page.locator('nav.onglets').waitFor({ timeout: LIMITE });
  verifier(await page.locator('nav.rail').count() === 0, '760 px : barre d’onglets, pas de rail');
  await page.setViewportSize({ width: 761, height: 800 });
  await page.locator('nav.rail').waitFor({ timeout: LIMITE });
  verifier(await page.locator('nav.onglets').count() === 0, '761 px : rail, pas de barre d’onglets');

  // 5. A send waiting for the network leaves on a real replay: the banner says so.
  const rejeuxAvant = compter('envois_rejouer');
  await page.evaluate(async () => {
    const r = await fetch('/ipc/envoi_garder', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ chemin: 'taches', corps: { titre: 'Appeler la section' }, libelle: 'Nouvelle tâche', cle: null }),
    });
    if (r.status !== 200) throw new Error(await r.text());
    window.dispatchEvent(new Event('focus'));
  });
  await bandeau.getByText('Envoyé à QuorvaneWeb : ce qui attendait le réseau.').waitFor({ timeout: LIMITE });
  verifier(compter('envois_rejouer') === rejeuxAvant + 1, 'un rejeu au retour du focus');

  // 6. A real device wipe brings back the first run (no notebook folder).
  await page.evaluate(() => fetch('/ipc/appareil_effacer', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' }));
  await page.getByRole('heading', { name: 'quorvane' }).waitFor({ timeout: LIMITE });
  verifier(true, "l'effacement de l'appareil ramène l'accueil");

  // 7. Designating a folder (the dialog's answer scripted in the browser):
  // reglages.json is written and the staff frame shows, signed out.
  const racine = join(dossier, 'Foliens');
  mkdirSync(racine);
  await page.route('**/ipc/plugin%3Adialog%7Copen', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(racine) }),
  );
  await bouton('Désigner le dossier Foliens…').click();
  await page.getByRole('navigation', { name: 'Modules' }).waitFor({ timeout: LIMITE });
  const reglages = trouver(env.XDG_DATA_HOME, 'reglages.json') ?? trouver(env.XDG_CONFIG_HOME, 'reglages.json');
  verifier(reglages !== null && readFileSync(reglages, 'utf8').includes(JSON.stringify(racine).slice(1, -1)), `reglages.json : ${reglages}`);
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: 'À venir' }).click();
  await page.getByRole('heading', { name: 'Connexion requise' }).waitFor({ timeout: LIMITE });
  verifier(true, 'déconnecté avec un dossier : le cadre et le seuil « Connexion requise »');

  verifier(erreursPage.length === 0, `aucune erreur de la page : ${erreursPage.join(' | ')}`);
} catch (e) {
  echecs.push(String(e));
  console.error(e);
} finally {
  await terminer({ navigateur, enfants, dossier, echecs });
}
