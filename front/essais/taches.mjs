// Browser test of the tasks screen against the real program: Chromium loads
// the page from `PROGRAMME --servir 0`, signed in to the fake union server
// (two unions). A task is ticked and the tick undone; a task carried by the
// user is created, the first attempt refused, the second creating the same
// task; then, with the server gone, the list shows the copy of the last
// background pass.
//   node essais/taches.mjs PROGRAMME FAUX_SYNDICAT

import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { attendreQue, bureauFactice, commande, debutEssai, lancerFauxSyndicat, LIMITE, ouvrirProgramme, seConnecter, terminer } from './programme.mjs';

const { args, echecs, verifier } = debutEssai('taches.mjs', 'PROGRAMME FAUX_SYNDICAT', 2);
const [programme, fauxSyndicat] = args;

const dossier = mkdtempSync(join(tmpdir(), 'foliens-taches-'));
const enfants = [];

const MOI = {
  accreditations: [
    { id: 'a1', nom: 'Syndicat des cols bleus', nom_court: 'Cols bleus', capacites: { create_items: true }, roles: ['conseiller'] },
    { id: 'a2', nom: 'Syndicat du soutien', nom_court: 'Soutien', capacites: { create_items: true }, roles: ['membre'] },
  ],
  personne: { id: 42, nom: 'Camille Roy', courriel: 'camille@exemple.ca' },
  modules: [],
};
const APPEL = {
  id: 'tache-appel',
  titre: "Appeler l'employeur",
  accreditation: 'a1',
  genre: 'suivi',
  faite: false,
  porteur: { id: 42, nom: 'Camille Roy' },
  peut_cocher: true,
  gerable: true,
};
const NOUVELLE = 'Préparer le dossier de la section';
// A task carried by someone whose name is long: the "Qui" list offers it.
const DE_LOIN = {
  id: 'tache-loin', titre: 'Relancer le comité', accreditation: 'a1', genre: 'suivi', faite: false,
  porteur: { id: 77, nom: `Dominique ${'Lefebvre-'.repeat(30)}Tremblay` }, peut_cocher: true, gerable: true,
};

let navigateur;
try {
  const { env, adresses } = bureauFactice(dossier);
  const { faux, adresse: adresseSyndicat, dire, dossiers, journal } = await lancerFauxSyndicat(enfants, fauxSyndicat, ['--moi', JSON.stringify(MOI)], env);
  await dire(`dossier taches ${JSON.stringify(APPEL)}`, /déposé\n/);
  await dire(`dossier taches ${JSON.stringify(DE_LOIN)}`, /déposé\n/);
  const taches = () => dossiers('taches');

  let origine, page, erreursPage, ecritures;
  ({ origine, navigateur, page, erreursPage, ecritures } = await ouvrirProgramme(enfants, programme, env, adresseSyndicat, dossier));
  const bouton = (nom) => page.getByRole('button', { name: nom, exact: true });
  const bandeau = page.locator('.message-bandeau');
  const rail = page.getByRole('navigation', { name: 'Modules' });
  const allerAuxTaches = async () => {
    await rail.getByRole('button', { name: 'Plus' }).click();
    // The "Plus" menu's entry, not the "À venir" page's link of the same name.
    await page.getByRole('group', { name: 'Défense' }).getByRole('button', { name: 'Tâches', exact: true }).click();
    await page.getByRole('heading', { level: 1, name: 'Tâches' }).waitFor({ timeout: LIMITE });
  };

  await page.goto(`${origine}/`);
  verifier((await seConnecter(page, adresses)) === 200, 'connecté au faux syndicat');
  await rail.waitFor({ timeout: LIMITE });
  await allerAuxTaches();

  // 1. Tick, then "Annuler" on the notice: two PATCHes, the task open again.
  const ligne = page.locator('[data-tache="tache-appel"]');
  await ligne.waitFor({ timeout: LIMITE });
  await ligne.getByRole('checkbox', { name: 'Marquer comme faite' }).click();
  const avis = page.getByRole('status').filter({ hasText: `« ${APPEL.titre} » est faite.` });
  await avis.waitFor({ timeout: LIMITE });
  await avis.getByRole('button', { name: 'Annuler' }).click();
  await attendreQue(async () => (await taches()).find((t) => t.id === APPEL.id)?.faite === false && ecritures.length === 2, 'la tâche rouverte');
  const patches = (await journal()).filter((l) => l === 'requete PATCH /api/v1/app/taches/tache-appel');
  verifier(
    patches.length === 2 && JSON.stringify(ecritures.map((e) => e.corps)) === '[{"faite":true},{"faite":false}]',
    `cochée puis rouverte : ${JSON.stringify(ecritures.map((e) => e.corps))}`,
  );
  // The list is read again after the write: the row follows that read's answer.
  await ligne.getByRole('checkbox', { name: 'Marquer comme faite' }).waitFor({ timeout: LIMITE });
  verifier(true, 'la ligne montre la tâche ouverte');

  // 2. A task carried by the user: refused once, then created with the same id.
  await dire("refuser POST /api/v1/app/taches 422 REFUSE Tâche refusée pour l'essai.", /refus prêt\n/);
  await page.getByLabel("Ce qu'il y a à faire *").fill(NOUVELLE);
  verifier(await page.getByLabel('Me la confier').isChecked(), '« Me la confier » cochée par défaut');
  await bouton('Créer la tâche').click();
  await bandeau.getByText("Tâche refusée pour l'essai.").waitFor({ timeout: LIMITE });
  verifier((await page.getByLabel("Ce qu'il y a à faire *").inputValue()) === NOUVELLE, 'le titre reste après le refus');
  await bandeau.getByRole('button', { name: 'Fermer' }).click();
  await bouton('Créer la tâche').dblclick();
  await attendreQue(async () => (await page.getByLabel("Ce qu'il y a à faire *").inputValue()) === '', 'le formulaire vidé');
  await page.locator('.tache', { hasText: NOUVELLE }).waitFor({ timeout: LIMITE });
  const creations = ecritures.filter((e) => e.methode === 'POST' && e.chemin === 'taches');
  const creees = (await taches()).filter((t) => t.titre === NOUVELLE);
  verifier(
    creations.length === 2 && creations[0].corps.id === creations[1].corps.id && creations[0].corps.porteur === 42,
    `deux essais, un id, portée par moi : ${JSON.stringify(creations.map((e) => e.corps))}`,
  );
  verifier(creees.length === 1 && creees[0].id === creations[0].corps.id, `une tâche au faux syndicat : ${JSON.stringify(creees)}`);

  // 3. At 760 px the form is an overlay below the page-drawn frame (its "✕"
  // away from the frame's "Fermer"), above the tab bar, closed by "Annuler"
  // and by Escape.
  await page.setViewportSize({ width: 760, height: 800 });
  await page.locator('nav.onglets').waitFor({ timeout: LIMITE });
  // The "Qui" list keeps to the window, whatever its longest name.
  const qui = await page.locator('.filtres select').evaluate((e) => Math.round(e.getBoundingClientRect().right));
  verifier(qui <= 760, `760 px : la liste « Qui » tient dans la fenêtre (bord droit ${qui})`);
  const panneau = page.locator('aside.panneau');
  for (const fermer of ['Annuler', 'Escape']) {
    await bouton('Nouvelle tâche').click();
    await panneau.waitFor({ state: 'visible', timeout: LIMITE });
    const g = await page.evaluate(() => {
      const r = (s) => document.querySelector(s)?.getBoundingClientRect() ?? null;
      return {
        cadre: r('.barre[data-region-glisser]')?.bottom ?? 0,
        fermerCadre: r('.barre[data-region-glisser] .fermer'),
        panneau: r('aside.panneau'),
        croix: r('aside.panneau .fermer'),
        onglets: r('nav.onglets')?.top ?? 0,
        focus: document.activeElement?.closest('aside.panneau') !== null,
      };
    });
    const croise = (a, b) => a && b && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    verifier(
      g.cadre === 32 && g.panneau.top >= g.cadre && !croise(g.croix, g.fermerCadre) && g.panneau.bottom <= g.onglets && g.focus,
      `760 px : le panneau sous le cadre, au-dessus des onglets, le focus dedans : ${JSON.stringify(g)}`,
    );
    if (fermer === 'Annuler') await panneau.getByRole('button', { name: 'Annuler' }).click();
    else await page.keyboard.press('Escape');
    await panneau.waitFor({ state: 'hidden', timeout: LIMITE });
    verifier(true, `760 px : « ${fermer} » ferme le panneau`);
  }
  // At 412 px the top bar keeps its title and "Connecter les documents" on one line each.
  await page.setViewportSize({ width: 412, height: 800 });
  const lignes = await page.evaluate(() =>
    ['header.barre h1', 'header.barre > .secondaire'].map((s) => {
      const e = document.querySelector(s);
      if (!e) return `${s} absent`;
      const hauteurLigne = parseFloat(getComputedStyle(e).lineHeight) || parseFloat(getComputedStyle(e).fontSize) * 1.45;
      const plage = document.createRange();
      plage.selectNodeContents(e);
      return plage.getClientRects().length <= 1 && plage.getBoundingClientRect().height < 1.5 * hauteurLigne ? 'une ligne' : `${s} sur plusieurs lignes`;
    }),
  );
  verifier(lignes.every((l) => l === 'une ligne'), `412 px : la barre du haut sur une ligne : ${lignes.join(', ')}`);
  await page.setViewportSize({ width: 1280, height: 800 });
  await rail.waitFor({ timeout: LIMITE });

  // 8. The background pass copies the tasks while a view that reads no task is
  // shown (the tasks screen, like "À venir", reads its list again after the
  // pass); with the server gone,
  // the list shows that copy, newer than the cached answer. Passes start at
  // least 60 s apart: the next one comes within that bound after the sign-in's.
  await rail.getByRole('button', { name: 'Messages' }).click();
  const apresLecture = Date.now();
  await commande(origine, 'synchro_maintenant');
  await attendreQue(async () => {
    const copie = await commande(origine, 'synchro_lire', { genre: 'taches', accreditation: 'tous' });
    return copie.quand_ms > apresLecture && copie.objets.some((t) => t.titre === NOUVELLE);
  }, 'la passe de fond a copié les tâches', 90000);
  faux.enfant.stdin.end();
  faux.enfant.kill('SIGTERM');
  await attendreQue(() => faux.enfant.exitCode !== null || faux.enfant.signalCode !== null, 'le faux syndicat arrêté');
  await allerAuxTaches();
  const badge = page.locator('.hors-ligne');
  await badge.waitFor({ timeout: LIMITE });
  const texteBadge = (await badge.innerText()).trim();
  verifier(/^Hors ligne · à jour à \d\d h \d\d$/.test(texteBadge), `copie de fond marquée : « ${texteBadge} »`);
  verifier(
    (await page.locator('.tache', { hasText: NOUVELLE }).count()) === 1 && (await page.locator('.tache', { hasText: APPEL.titre }).count()) === 1,
    'hors ligne, les deux tâches de la copie',
  );

  verifier(erreursPage.length === 0, `aucune erreur de la page : ${erreursPage.join(' | ')}`);
} catch (e) {
  echecs.push(String(e));
  console.error(e);
} finally {
  await terminer({ navigateur, enfants, dossier, echecs });
}
