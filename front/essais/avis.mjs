// Browser test of "À venir", the notification bell, the feedback form, the agenda
// and the cloud's chat alerts against the real program (`PROGRAMME --servir 0`),
// the fake union server run as a program with held data and the fake chat
// service as the account's cloud. Debian's Chromium, driven by playwright-core;
// a stand-in browser receives the sign-in page.
//   node essais/avis.mjs PROGRAMME FAUX_SYNDICAT FAUX_TALK

import { existsSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { attendreQue, bureauFactice, commande, debutEssai, lancer as lancerProgramme, LIMITE, ouvrirProgramme, terminer } from './programme.mjs';

const { args, echecs, verifier } = debutEssai('avis.mjs', 'PROGRAMME FAUX_SYNDICAT FAUX_TALK', 3);
const [programme, fauxSyndicat, fauxTalk] = args;
const LOGIN = 'camille';
const MOT_DE_PASSE = 'mdp-app-essai';

const GRIEF = '9d2c1a44-7b5e-4f60-8a1b-2c3d4e5f6a7b';
const dossier = mkdtempSync(join(tmpdir(), 'foliens-avis-'));
const enfants = [];

const lancer = (...args) => lancerProgramme(enfants, ...args);

// A chat notification of the cloud, in a one-to-one room, as its notifications app lists it.
const alerteChat = (id, texte) => ({
  notification_id: id, app: 'spreed', object_type: 'chat', object_id: `dbea/${id}`, subject: 'Béa Tremblay a écrit', message: texte,
  subjectRichParameters: { call: { type: 'call', id: 'dbea', name: 'Béa Tremblay', 'call-type': 'one2one' }, user: { type: 'user', id: 'bea', name: 'Béa Tremblay' } },
});

function lireSiFichier(chemin) {
  try {
    return readFileSync(chemin, 'latin1');
  } catch {
    return '';
  }
}

/** Every file name beneath a folder. */
function readdirRecursif(racine) {
  try {
    return readdirSync(racine, { recursive: true });
  } catch {
    return [];
  }
}

// Today in the union's time zone, as the agenda path names it.
const aujourdhui = new Intl.DateTimeFormat('en-CA', { timeZone: 'America/Montreal', year: 'numeric', month: '2-digit', day: '2-digit' }).format(new Date());

const demain = new Date(Date.parse(`${aujourdhui}T12:00:00Z`) + 86_400_000).toISOString().slice(0, 10);
const apres = new Date(Date.parse(`${demain}T12:00:00Z`) + 86_400_000).toISOString().slice(0, 10);
const DONNEES = {
  moi: {
    donnees: {
      usager: { id: 42, nom: 'Camille Roy', courriel: 'camille@exemple.ca' },
      // base and uid: the fake chat service's, set by --rulva.
      rulva: { base: '', uid: '', dossier_personnel: '/Camille', dossier_foliens: '/Foliens' },
      api: 3,
      accreditations: [
        { id: 'a1', nom: 'Syndicat du soutien', nom_court: 'SdS', capacites: { create_items: true, manage_events: true }, roles: ['delegue'], livre: { deposer: true } },
      ],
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
      a_repondre: [
        { id: 's1', sorte: 'convocation', titre: 'Assemblée générale', de: 'Ana', debut: `${aujourdhui}T23:00:00Z`, lieu: 'Salle B' },
        { id: 's2', sorte: 'convocation', titre: 'Conseil syndical', de: 'Ana', debut: `${demain}T23:00:00Z`, lieu: 'Salle A' },
      ],
      prochaine_seance: null,
    },
  },
  'taches?quand=ouvertes&qui=moi': {
    donnees: { taches: [{ id: 't1', titre: 'Appeler la section', echeance: '2000-01-02', peut_cocher: true }], compte: { miennes: 1 } },
  },
  echeances: { donnees: { echeances: [] } },
  agenda: {
    donnees: {
      occurrences: [
        { id: 'o-s9', nature: 'seance', identifiant: 's9', titre: 'Séance — Comité de griefs', debut: `${demain}T14:00`, fin: `${demain}T15:00`, accreditation: 'a1', lieu: 'Salle C' },
        { id: 'o-t7', nature: 'tache', identifiant: 't7', titre: 'Tâche — Relancer l’employeur', debut: demain, toute_la_journee: true, accreditation: 'a1' },
        { id: 'o-l1', nature: 'liberation', identifiant: 'l1', titre: 'Libération quorvane — Congrès', debut: demain, toute_la_journee: true, accreditation: 'a1' },
        { id: 'o-l2', nature: 'liberation', identifiant: 'l2', titre: 'Libération quorvane — Comité de relations de travail', debut: `${apres}T09:00`, fin: `${apres}T12:00`, accreditation: 'a1' },
      ],
    },
  },
  'seances/s9': { donnees: { id: 's9', revision: '7' }, revision: '7' },
  'liberations/l1': { donnees: { liberation: { id: 'l1', modifiable: false } } },
  'liberations/l2': {
    donnees: { liberation: { id: 'l2', modifiable: true, date: apres, debut: '09:00', fin: '12:00', heures: 3, mode_libelle: 'Le syndicat', accreditation: 'a1' } },
  },
  charge: { donnees: { charge: [] } },
};

let navigateur;
try {
  const { env, adresses } = bureauFactice(dossier);
  const fichierDonnees = join(dossier, 'donnees.json');
  writeFileSync(fichierDonnees, JSON.stringify(DONNEES));

  // The cloud: the fake chat service, whose one notification is there before the sign-in.
  const talk = lancer(fauxTalk, [LOGIN, MOT_DE_PASSE], env, /Faux talk (http:\/\/127\.0\.0\.1:\d+)/);
  const [, nuage] = await talk.premier;
  await talk.dire(`notifications ${JSON.stringify([alerteChat(1, 'Déjà lu avant la connexion')])}`, /ok notifications\n/);

  // The union's records, and the cloud account it hands out.
  const portees = 'openid profile email profil ostrel:read ostrel:write mcp:read mcp:write agenda:lire griefs:lire griefs:ecrire seances:lire seances:ecrire taches:ecrire captations:deposer depenses rulva';
  const faux = lancer(fauxSyndicat, ['--portees', portees, '--donnees', fichierDonnees, '--rulva', nuage, LOGIN, MOT_DE_PASSE], env, /Faux syndicat (http:\/\/127\.0\.0\.1:\d+)/);
  const [, adresseSyndicat] = await faux.premier;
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
  /** The bodies of every request to a path of the fake that had one, in order. */
  async function tousLesCorps(chemin) {
    faux.vider();
    faux.enfant.stdin.write(`corps-tous ${chemin}\n`);
    const [texte] = await faux.attendre(/(?:corps [^\n]*\n)*fin\n/);
    return texte.split('\n').filter((l) => l.startsWith('corps ') && l.length > 6).map((l) => JSON.parse(l.slice(6)));
  }

  let origine, page, erreursPage;
  ({ origine, navigateur, page, erreursPage } = await ouvrirProgramme(enfants, programme, { ...env, FOLIENS_RULVA: nuage }, adresseSyndicat, dossier));
  const bouton = (nom) => page.getByRole('button', { name: nom, exact: true });
  // FOLIENS_CAPTURES=folder keeps screenshots of the screens the test goes through.
  const capturer = async (nom) => {
    if (process.env.FOLIENS_CAPTURES) await page.screenshot({ path: join(process.env.FOLIENS_CAPTURES, `${nom}.png`) });
  };
  const bandeau = page.locator('.message-bandeau');
  // The system notifications the page raises, seen through its own constructor; the cloud
  // polls that came back; the page's clock, moved on by hand for the polling cadence.
  await navigateur.grantPermissions(['notifications'], { origin: origine });
  await navigateur.clock.install();
  await page.addInitScript(() => {
    const Natif = window.Notification;
    window.notificationsVues = [];
    window.Notification = class extends Natif {
      constructor(titre, options) {
        super(titre, options);
        window.notificationsVues.push({ titre, corps: options?.body ?? '' });
      }
    };
  });
  const notificationsVues = () => page.evaluate(() => window.notificationsVues);
  // The cloud polls answered, and those still in flight (a poll on the window's
  // hiding may start while the previous one is still out).
  let sondages = 0;
  let sondagesEnCours = 0;
  const estSondage = (r) => new URL(r.url()).pathname === '/ipc/rulva_alertes';
  page.on('request', (r) => estSondage(r) && (sondagesEnCours += 1));
  page.on('requestfailed', (r) => estSondage(r) && (sondagesEnCours -= 1));
  page.on('requestfinished', (r) => {
    if (!estSondage(r)) return;
    sondages += 1;
    sondagesEnCours -= 1;
  });

  // Sign-in through the stand-in browser.
  await page.goto(`${origine}/`);
  await bouton('Se connecter à QuorvaneWeb').click({ timeout: LIMITE });
  await attendreQue(() => existsSync(adresses) && readFileSync(adresses, 'utf8').includes('/oauth/authorize/'), "page d'autorisation ouverte");
  const retour = await fetch(readFileSync(adresses, 'utf8').trim().split('\n')[0], { redirect: 'follow' });
  verifier(retour.ok, `le retour de connexion est reçu (${retour.status})`);
  await page.getByRole('region', { name: 'À venir' }).waitFor({ timeout: LIMITE });

  await capturer('a-venir');
  // 1. "À venir": a delegate answers the convocation "Présent·e"; the server gets it.
  await page.getByRole('group', { name: 'Votre réponse à Assemblée générale' }).getByRole('button', { name: 'Présent·e' }).dblclick();
  await bandeau.getByText('Présent·e : votre réponse à « Assemblée générale » est enregistrée.').waitFor({ timeout: LIMITE });
  let lignes = await journal();
  verifier(lignes.filter((l) => l === 'POST /api/v1/app/seances/s1/reponse').length === 1, 'une réponse envoyée pour un double clic');
  verifier(JSON.stringify(await corps('/api/v1/app/seances/s1/reponse')) === '{"reponse":"oui"}', 'le serveur reçoit « oui »');

  // Another convocation answered off line: the answer waits in the pending sends, and leaves
  // once when the network is back.
  const cheminCoupe = '/api/v1/app/seances/s2/reponse';
  await faux.dire(`couper POST ${cheminCoupe}`, /coupure prête\n/);
  await page.getByRole('group', { name: 'Votre réponse à Conseil syndical' }).getByRole('button', { name: 'Absent·e' }).click();
  await page.getByText('Absent·e · en attente, partira au retour du réseau').waitFor({ timeout: LIMITE });
  await attendreQue(async () => (await commande(origine, 'envois_liste')).length === 1, 'la réponse gardée dans les envois en attente');
  const gardee = (await commande(origine, 'envois_liste'))[0];
  verifier(gardee.chemin === 'seances/s2/reponse' && gardee.corps?.reponse === 'non', `réponse gardée : ${JSON.stringify(gardee)}`);
  const coupees = (await journal()).filter((l) => l === `POST ${cheminCoupe}`).length;
  await faux.dire('retablir', /rétabli\n/);
  // The network back: the window's "online" replays the pending sends.
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await bandeau.getByText('Envoyé à QuorvaneWeb : ce qui attendait le réseau.').waitFor({ timeout: LIMITE });
  await attendreQue(async () => (await commande(origine, 'envois_liste')).length === 0, 'la liste des envois en attente vidée');
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await attendreQue(async () => (await commande(origine, 'envois_rejouer')).length === 0, 'plus rien à rejouer');
  lignes = await journal();
  verifier(lignes.filter((l) => l === `POST ${cheminCoupe}`).length === coupees + 1, `la réponse gardée part une fois : ${coupees} coupée(s), puis ${lignes.filter((l) => l === `POST ${cheminCoupe}`).length}`);
  verifier(JSON.stringify(await corps(cheminCoupe)) === '{"reponse":"non"}', 'le serveur reçoit « non »');

  // 2. Ticks a task and undoes it: two writes, in order, and the task is back.
  const caseTache = page.getByRole('checkbox', { name: 'Marquer « Appeler la section » comme faite' });
  await caseTache.click();
  await page.getByRole('status').getByText('« Appeler la section » est faite.').waitFor({ timeout: LIMITE });
  await page.getByRole('status').getByRole('button', { name: 'Annuler' }).click();
  await caseTache.waitFor({ timeout: LIMITE });
  // The undo's write leaves after the notice closes: wait for it, then check nothing more came.
  const ecrituresTache = async () => (await journal()).filter((l) => l === 'PATCH /api/v1/app/taches/t1').length;
  await attendreQue(async () => (await ecrituresTache()) >= 2, 'la tâche remise à faire');
  verifier((await ecrituresTache()) === 2, 'cocher puis annuler : deux écritures');
  verifier(JSON.stringify(await corps('/api/v1/app/taches/t1')) === '{"faite":false}', 'la dernière remet la tâche à faire');

  // 3. The bell: its badge, following a notification to its grievance, then all read.
  const cloche = page.getByRole('button', { name: /^Notifications/ });
  verifier((await cloche.getAttribute('aria-label')) === 'Notifications · 2 notifications non lues', `étiquette de la cloche : ${await cloche.getAttribute('aria-label')}`);
  await cloche.click();
  const panneau = page.getByRole('region', { name: 'Notifications' });
  await panneau.waitFor({ timeout: LIMITE });
  await capturer('cloche');
  verifier(await panneau.getByText('<b>Lire</b> le dossier').isVisible(), 'le corps est du texte, pas du balisage');
  await panneau.getByText('Grief 2026-01 : étape à fixer').click();
  await page.getByRole('heading', { level: 1, name: 'Griefs' }).waitFor({ timeout: LIMITE });
  await attendreQue(async () => (await journal()).includes('POST /api/v1/app/notifications'), 'marque envoyée');
  const marque = JSON.stringify(await corps('POST /api/v1/app/notifications'));
  verifier(marque === '{"ids":["n1"]}', `la notification suivie est marquée lue : ${marque}`);
  await cloche.click();
  await bouton('Tout marquer comme lu').click();
  await attendreQue(async () => JSON.stringify(await corps('POST /api/v1/app/notifications')) === '{"toutes":true}', 'tout marquer');
  await attendreQue(async () => (await cloche.getAttribute('aria-label')) === 'Notifications', 'la pastille disparaît');
  verifier(true, 'tout est lu : plus de pastille');
  await page.keyboard.press('Escape');

  // 4. Feedback from a 760 px window, as "linux".
  await page.setViewportSize({ width: 760, height: 800 });
  await page.locator('nav.onglets').waitFor({ timeout: LIMITE });
  await page.locator('nav.onglets').getByRole('button', { name: 'Plus' }).click();
  await bouton('Signaler un problème').click();
  const formulaire = page.getByRole('dialog', { name: 'Rétroaction' });
  // Escape closes it, and so does a press outside it; the focus opens inside it.
  await formulaire.waitFor({ timeout: LIMITE });
  verifier(await formulaire.evaluate((f) => f.contains(document.activeElement)), 'le formulaire de rétroaction prend le focus');
  await page.keyboard.press('Escape');
  await formulaire.waitFor({ state: 'detached', timeout: LIMITE });
  verifier(true, 'Échap ferme le formulaire de rétroaction');
  await page.locator('nav.onglets').getByRole('button', { name: 'Plus' }).click();
  await bouton('Signaler un problème').click();
  await formulaire.waitFor({ timeout: LIMITE });
  await page.mouse.click(20, 400);
  await formulaire.waitFor({ state: 'detached', timeout: LIMITE });
  verifier(true, 'un appui dehors ferme le formulaire de rétroaction');
  await page.locator('nav.onglets').getByRole('button', { name: 'Plus' }).click();
  await bouton('Signaler un problème').click();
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

  // 5. The agenda: a meeting found by search; a task's due date changed from its menu, then undone; a
  // meeting moved with the revision just read, and moved back with the fresh one; a release a report
  // took over refused; a release cancelled; a task created, its retry keeping its id; the feed link
  // created, copied and revoked.
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.locator('nav.rail').getByRole('button', { name: 'Agenda' }).click();
  const agenda = page.locator('.agenda');
  await agenda.getByRole('searchbox', { name: 'Chercher un rendez-vous' }).fill('salle c');
  await agenda.getByText('Comité de griefs').waitFor({ timeout: LIMITE });
  verifier(await agenda.getByText('Relancer l’employeur').count() === 0, 'la recherche trouve la séance seule');
  await agenda.getByRole('searchbox', { name: 'Chercher un rendez-vous' }).fill('');
  const avis = page.locator('.avis-agenda');

  await agenda.getByText('Relancer l’employeur').click({ button: 'right' });
  await capturer('menu-contextuel');
  // Opened, the menu has the focus on its first entry: the arrows and Enter work at once.
  await page.getByRole('menu').waitFor({ timeout: LIMITE });
  const entree = await page.evaluate(() => (document.activeElement?.getAttribute('role') === 'menuitem' ? document.activeElement.textContent.trim() : null));
  verifier(entree === 'Voir le détail', `le menu prend le focus sur sa première entrée (${entree})`);
  await page.getByRole('menuitem', { name: "Changer l'échéance…" }).click();
  await page.getByLabel('Échéance', { exact: true }).fill('2031-02-03');
  await bouton('Enregistrer').click();
  await avis.getByText('Échéance : lundi 3 février').waitFor({ timeout: LIMITE });
  await avis.getByRole('button', { name: 'Annuler' }).click();
  await avis.getByText('Déplacement annulé.').waitFor({ timeout: LIMITE });
  lignes = await journal();
  verifier(lignes.filter((l) => l === 'PATCH /api/v1/app/taches/t7').length === 2, "l'échéance changée puis rendue");
  verifier(JSON.stringify(await corps('/api/v1/app/taches/t7')) === JSON.stringify({ echeance: demain }), "l'annulation remet la date");

  await agenda.getByText('Comité de griefs').click({ button: 'right' });
  await page.getByRole('menuitem', { name: "Modifier l'heure…" }).click();
  await page.getByLabel('Début', { exact: true }).fill('16:00');
  await page.getByLabel('Fin', { exact: true }).fill('17:30');
  await bouton('Enregistrer').click();
  await avis.getByText(/^Séance déplacée : .*, 16 h$/).waitFor({ timeout: LIMITE });
  await avis.getByRole('button', { name: 'Annuler' }).click();
  await avis.getByText('Déplacement annulé.').waitFor({ timeout: LIMITE });
  lignes = await journal();
  verifier(lignes.filter((l) => l === 'POST /api/v1/app/seances/s9').length === 2, 'la séance déplacée puis remise, chaque fois avec sa révision (sinon 409)');
  const remise = await corps('/api/v1/app/seances/s9');
  verifier(remise?.geste === 'modifier' && remise?.debut === `${demain}T14:00` && remise?.fin === `${demain}T15:00`, `remise à ses heures : ${JSON.stringify(remise)}`);

  await agenda.getByText('Congrès').click({ button: 'right' });
  await page.getByRole('menuitem', { name: /^Déplacer…/ }).click();
  await bouton('Enregistrer').click();
  await avis.getByText('Un rapport de dépenses a repris cette libération : elle ne se déplace plus.').waitFor({ timeout: LIMITE });
  verifier(!(await journal()).includes('PATCH /api/v1/app/liberations/l1'), 'la libération reprise ne bouge pas');

  // A release opened from the list and cancelled from its card, confirmed with a double click: one
  // DELETE reaches the server, and the agenda read again shows the release no more.
  await agenda.getByRole('button', { name: /Comité de relations de travail/ }).click();
  const fiche = page.getByRole('region', { name: 'Libération', exact: true });
  await fiche.getByRole('button', { name: 'Annuler la libération' }).click();
  await fiche.getByRole('alertdialog', { name: 'Annuler cette libération ?' }).getByRole('button', { name: "Oui, l'annuler" }).dblclick();
  await avis.getByText('Libération annulée.').waitFor({ timeout: LIMITE });
  await attendreQue(async () => (await agenda.getByText('Comité de relations de travail').count()) === 0, "la libération annulée quitte l'agenda");
  lignes = await journal();
  verifier(lignes.filter((l) => l === 'DELETE /api/v1/app/liberations/l2').length === 1, 'une annulation pour un double clic');
  verifier(JSON.stringify(await corps('/api/v1/app/liberations/l2')) === '{}', "le serveur reçoit l'annulation, un corps vide");

  // A task dragged to another day in the month stream: only its new date is sent.
  await page.getByRole('tab', { name: 'Mois' }).click();
  // Opened on today's week, the stream shows that row's day numbers below the weekday names, once laid out.
  await agenda.locator('.flux-mois .cellule.aujourdhui').waitFor({ timeout: LIMITE });
  await page.waitForTimeout(500);
  const rangee = await agenda.evaluate((a) => {
    const haut = a.querySelector('.flux-mois .jours-semaine').getBoundingClientRect().bottom;
    return { haut, cellule: a.querySelector('.flux-mois .cellule.aujourdhui').getBoundingClientRect().top };
  });
  verifier(rangee.cellule >= rangee.haut - 0.5, `la semaine du jour sous les noms des jours, pas dessous : ${JSON.stringify(rangee)}`);
  const puce = agenda.locator(`[data-jour="${demain}"] .puce-mois`, { hasText: 'Relancer l’employeur' });
  await puce.waitFor({ timeout: LIMITE });
  const de = await puce.boundingBox();
  const vers = await agenda.locator(`[data-jour="${apres}"]`).boundingBox();
  await page.mouse.move(de.x + 10, de.y + de.height / 2);
  await page.mouse.down();
  await page.mouse.move(de.x + 20, de.y + de.height / 2, { steps: 2 });
  await page.mouse.move(vers.x + vers.width / 2, vers.y + vers.height - 10, { steps: 8 });
  await page.mouse.up();
  await attendreQue(async () => (await journal()).filter((l) => l === 'PATCH /api/v1/app/taches/t7').length === 3, 'la tâche glissée');
  verifier(JSON.stringify(await corps('/api/v1/app/taches/t7')) === JSON.stringify({ echeance: apres }), 'glissée au jour suivant : la date seule');
  await capturer('mois');
  // The window narrowed while the agenda is open: its phone month grid at once; widened: the desktop's.
  await page.setViewportSize({ width: 760, height: 800 });
  await agenda.getByRole('button', { name: 'Mois précédent' }).waitFor({ timeout: LIMITE });
  verifier((await agenda.getByRole('button', { name: '+ Nouveau' }).count()) === 0, '760 px : la mise en page du téléphone aussitôt');
  // The agenda's own "+" opens its sheet over the shell's floating "+", not under it.
  await agenda.locator('button.flottant').click();
  await page.locator('.lecture.feuille').waitFor({ timeout: LIMITE });
  const plusCoquille = await page.locator('.nouveau.flottant button.bouton').boundingBox();
  const dessus = await page.evaluate(([x, y]) => !!document.elementFromPoint(x, y)?.closest('.lecture'), [
    plusCoquille.x + plusCoquille.width / 2,
    plusCoquille.y + plusCoquille.height / 2,
  ]);
  verifier(dessus, '760 px : la feuille de l’agenda passe sur le « + » de la coquille');
  await page.locator('.lecture').getByRole('button', { name: 'Fermer' }).click();
  // The phone grid's month, whose first day the desktop's stream then shows.
  const MOIS = ['janvier', 'février', 'mars', 'avril', 'mai', 'juin', 'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre'];
  const [, nomMois, annee] = (await agenda.innerText()).match(new RegExp(`(${MOIS.join('|')}) (\\d{4})`)) ?? [];
  const premierDuMois = `${annee}-${String(MOIS.indexOf(nomMois) + 1).padStart(2, '0')}-01`;
  await page.setViewportSize({ width: 1280, height: 800 });
  await agenda.getByRole('button', { name: '+ Nouveau' }).waitFor({ timeout: LIMITE });
  verifier((await agenda.getByRole('button', { name: 'Mois précédent' }).count()) === 0, '1280 px : la mise en page du bureau revient');
  // The weeks the stream adds above are made up for once: the month stays in sight, not 8 weeks on.
  await page.waitForTimeout(500);
  const vu = await agenda.evaluate((a, jour) => {
    const flux = a.querySelector('.flux-mois').getBoundingClientRect();
    const cellule = a.querySelector(`.flux-mois [data-jour="${jour}"]`)?.getBoundingClientRect();
    return cellule ? { haut: cellule.top - flux.top, bas: flux.height } : null;
  }, premierDuMois);
  verifier(vu !== null && vu.haut >= 0 && vu.haut < vu.bas, `élargi, le flux montre le ${premierDuMois} du mois du téléphone : ${JSON.stringify(vu)}`);
  await page.getByRole('tab', { name: 'Semaine' }).click();
  await page.locator('.grille-semaine').waitFor({ timeout: LIMITE });
  await capturer('semaine');
  await page.getByRole('tab', { name: 'Liste' }).click();

  // A task created from the panel: the server refuses the first attempt, the form keeps its title, and
  // the retry (a double click) sends the same id once; the server holds one task.
  await faux.dire("refuser POST /api/v1/app/taches 422 REFUSE Tâche refusée pour l'essai.", /refus prêt\n/);
  await bouton('+ Nouveau').click();
  await page.getByRole('tab', { name: 'Tâche' }).click();
  await page.getByLabel('Titre', { exact: true }).fill('Préparer l’assemblée');
  await bouton('Créer la tâche').click();
  await bandeau.getByText("Tâche refusée pour l'essai.").waitFor({ timeout: LIMITE });
  verifier((await page.getByLabel('Titre', { exact: true }).inputValue()) === 'Préparer l’assemblée', 'le titre reste après le refus');
  await bandeau.getByRole('button', { name: 'Fermer' }).click();
  await bouton('Créer la tâche').dblclick();
  await bandeau.getByText('Tâche créée.').waitFor({ timeout: LIMITE });
  const essais = await tousLesCorps('/api/v1/app/taches');
  const tache = essais.at(-1);
  verifier(essais.length === 2 && essais[0].id === tache?.id, `un refus, puis une reprise pour un double clic, sous le même id (${JSON.stringify(essais.map((e) => e.id))})`);
  verifier(/^[0-9a-f-]{36}$/.test(tache?.id ?? '') && tache?.titre === 'Préparer l’assemblée' && tache?.porteur === 42 && tache?.genre === 'suivi', `la tâche créée : ${JSON.stringify(tache)}`);
  const tenues = JSON.parse((await faux.dire('dossiers taches', /dossiers .*\n/)).match(/dossiers (.*)\n/)[1]);
  verifier(tenues.length === 1 && tenues[0].id === tache?.id, `une tâche au serveur : ${JSON.stringify(tenues)}`);

  await bouton("S'abonner dans un autre agenda (Outlook, téléphone)").click();
  await bouton('Créer le lien').click();
  const lien = page.getByRole('textbox', { name: "Lien de l'agenda" });
  await lien.waitFor({ timeout: LIMITE });
  const adresseFlux = await lien.inputValue();
  verifier(adresseFlux.endsWith('/flux/1.ics'), `le lien créé : ${adresseFlux}`);
  // "Copier le lien" puts the link shown on the clipboard.
  await navigateur.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: origine });
  await bouton('Copier le lien').click();
  await bouton('Copié').waitFor({ timeout: LIMITE });
  const copie = await page.evaluate(() => navigator.clipboard.readText());
  verifier(copie === adresseFlux, `le lien copié : ${copie}`);
  await bouton('Révoquer le lien').click();
  await bouton('Créer le lien').waitFor({ timeout: LIMITE });
  verifier(!(await page.content()).includes('/flux/1.ics'), 'révoqué, le lien ne se montre plus');
  const copies = [env.XDG_CACHE_HOME, env.XDG_DATA_HOME, env.XDG_CONFIG_HOME].flatMap((racine) =>
    readdirRecursif(racine).map((nom) => join(racine, String(nom))),
  );
  verifier(!copies.some((f) => lireSiFichier(f).includes('/flux/1.ics')), 'aucune copie du lien sur le disque');

  // 6. Two chat messages while the window is hidden: two system notifications and no arrival
  // banner; hidden, the cloud is polled every 30 s, not every 10 s.
  verifier(sondages >= 1 && (await notificationsVues()).length === 0, `le premier sondage n'annonce rien (${sondages} sondage(s))`);
  let avant = sondages;
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  // Every poll out by then answered before the new notifications exist.
  await attendreQue(() => sondages > avant && sondagesEnCours === 0, 'la fenêtre cachée sonde le nuage');
  const deux = [alerteChat(1, 'Déjà lu avant la connexion'), alerteChat(2, 'Tu as vu le courriel ?'), alerteChat(3, 'Je passe demain.')];
  await talk.dire(`notifications ${JSON.stringify(deux)}`, /ok notifications\n/);
  avant = sondages;
  await navigateur.clock.fastForward(12_000);
  await new Promise((r) => setTimeout(r, 500));
  verifier(sondages === avant && (await notificationsVues()).length === 0, `cachée, pas de sondage après 12 s (${sondages - avant})`);
  await navigateur.clock.fastForward(19_000);
  await attendreQue(async () => (await notificationsVues()).length === 2, 'deux notifications du système');
  const vues = await notificationsVues();
  verifier(
    JSON.stringify(vues) === JSON.stringify([{ titre: 'Béa Tremblay', corps: 'Tu as vu le courriel ?' }, { titre: 'Béa Tremblay', corps: 'Je passe demain.' }]),
    `les deux notifications : ${JSON.stringify(vues)}`,
  );
  await attendreQue(() => sondages > avant, 'le sondage de la fenêtre cachée');
  verifier(sondages === avant + 1, `un sondage au bout de 30 s (${sondages - avant})`);
  verifier((await page.locator('.bandeau-arrivee').count()) === 0, "pas de bandeau d'arrivée dans la fenêtre cachée");

  verifier(erreursPage.length === 0, `aucune erreur de la page : ${erreursPage.join(' | ')}`);
} catch (e) {
  echecs.push(String(e));
  console.error(e);
} finally {
  await terminer({ navigateur, enfants, dossier, echecs });
}
