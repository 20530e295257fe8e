// Browser test of the chat screens as a user, against the real program:
// Chromium (with its fake microphone) loads the page from
// `PROGRAMME --servir 0`, whose union server is the fake of essais/ run as a
// program and whose cloud is the fake chat service run as a program, both on
// loopback ports, driven by script lines on their standard input. The user
// signs in through a stand-in browser; the union server hands out the cloud
// account, kept in the desktop's credential store.
//   node essais/messages.mjs PROGRAMME FAUX_SYNDICAT FAUX_TALK [CAPTURES]
// CAPTURES: a folder where the conversation's screenshots are written.

import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { attendreQue, bureauFactice, debutEssai, lancerFauxSyndicat, lancerFauxTalk, LIMITE, ouvrirProgramme, suivreConnexion, terminer } from './programme.mjs';

const { args, echecs, verifier } = debutEssai('messages.mjs', 'PROGRAMME FAUX_SYNDICAT FAUX_TALK [CAPTURES]', 3);
const [programme, fauxSyndicat, fauxTalk, captures] = args;

const LOGIN = 'camille';
const MOT_DE_PASSE = 'mdp-app-essai';
const HISTOIRE = 5000;
const NOM_LONG = `Comité ${'de liaison '.repeat(12)}${'x'.repeat(120)}`;
const dossier = mkdtempSync(join(tmpdir(), 'foliens-messages-'));
const enfants = [];

// The chat service's features the screens use.
const CAPACITES = {
  capabilities: {
    spreed: {
      version: '21.0.0',
      features: ['chat-v2', 'reactions', 'chat-replies', 'edit-messages', 'delete-messages', 'chat-read-status', 'chat-read-marker',
        'voice-message-sharing', 'notification-levels', 'archived-conversations-v2', 'mention-flag'],
      config: { attachments: { folder: '/Talk' }, chat: { 'max-length': 32000 } },
    },
  },
};
const salle = (token, type, nom, plus = {}) => ({
  token, type, name: nom, displayName: nom, participantType: 3, readOnly: 0, notificationLevel: 2, unreadMessages: 0,
  unreadMention: false, lastReadMessage: 0, lastActivity: 1796000000, canLeaveConversation: true, permissions: 254, ...plus,
});
const participant = (uid, nom) => ({ actorType: 'users', actorId: uid, displayName: nom, participantType: 3 });
const deBea = (texte, plus = {}) => ({
  actorId: 'bea', actorDisplayName: 'Béa Tremblay', message: texte, messageType: 'comment', isReplyable: true, markdown: true,
  timestamp: 1797000000, ...plus,
});
// A chat notification of the cloud, as its notifications app lists it.
const alerteChat = (id, token, texte) => ({
  notification_id: id, app: 'spreed', object_type: 'chat', object_id: `${token}/${id}`, subject: 'Béa Tremblay a écrit',
  message: texte, subjectRichParameters: { call: { type: 'call', id: token, name: 'Béa Tremblay', 'call-type': 'one2one' },
    user: { type: 'user', id: 'bea', name: 'Béa Tremblay' } },
});

let navigateur;
try {
  const { env, adresses } = bureauFactice(dossier);

  // 1. The fakes: the chat service with its rooms, then the union server
  // that hands out its account, with the chat directory.
  const { nuage, ordre } = await lancerFauxTalk(enfants, fauxTalk, [LOGIN, MOT_DE_PASSE], env);
  const lister = async (ligne) => (await ordre(ligne, /^fin\n/m)).split('\n').filter((l) => l && l !== 'fin');
  const messagesDe = async (token) => (await lister(`messages ${token}`)).map((l) => JSON.parse(l));
  await ordre(`capacites ${JSON.stringify(CAPACITES)}`);
  await ordre(`salle ${JSON.stringify(salle('histoire', 2, 'Exécutif', { unreadMessages: 3 }))}`);
  await ordre(`salle ${JSON.stringify(salle('dbea', 1, 'bea', { displayName: 'Béa Tremblay', unreadMessages: 1 }))}`);
  await ordre(`salle ${JSON.stringify(salle('bureau', 2, 'Bureau syndical', { permissions: undefined }))}`);
  // A room named at the chat service's length bound, partly without a space.
  await ordre(`salle ${JSON.stringify(salle('longue', 2, NOM_LONG, { lastActivity: 1790000000 }))}`);
  const equipe = [participant(LOGIN, 'Camille Roy'), participant('bea', 'Béa Tremblay'), participant('dan', 'Dan Roy')];
  for (const t of ['histoire', 'bureau']) await ordre(`participants ${t} ${JSON.stringify(equipe)}`);
  await ordre(`participants dbea ${JSON.stringify(equipe.slice(0, 2))}`);
  await ordre(`remplir histoire ${HISTOIRE} bea Béa Tremblay`);
  await ordre(`poster dbea ${JSON.stringify(deBea('Salut Camille, on se voit jeudi ?'))}`);
  await ordre(`poster bureau ${JSON.stringify(deBea("L'ordre du jour est prêt."))}`);
  await ordre(`notifications ${JSON.stringify([alerteChat(1, 'dbea', 'Salut Camille, on se voit jeudi ?')])}`);

  const { adresse: adresseSyndicat, deposer } = await lancerFauxSyndicat(enfants, fauxSyndicat, ['--rulva', nuage, LOGIN, MOT_DE_PASSE], env);
  await deposer('messagerie/moi', { pont_uid: '' });
  await deposer('messagerie/annuaire', {
    moi: { rulva_uid: LOGIN },
    groupes: [
      {
        groupe: { titre: 'Exécutif', accreditation: 'a1' },
        personnes: [
          { id: 'p1', nom: 'Dan Roy', role: 'Trésorier', rulva_uid: 'dan' },
          { id: 'p2', nom: 'Eve Gagnon', role: 'Secrétaire', rulva_uid: 'eve' },
          { id: 'p3', nom: 'Gil Nadeau', role: 'Délégué', rulva_uid: null },
        ],
      },
    ],
  });

  let origine, page, erreursPage;
  ({ origine, navigateur, page, erreursPage } = await ouvrirProgramme(enfants, programme, { ...env, FOLIENS_RULVA: nuage }, adresseSyndicat, dossier,
    ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream']));
  await navigateur.grantPermissions(['microphone'], { origin: origine });
  const bouton = (nom, dans = page) => dans.getByRole('button', { name: nom, exact: true });
  const focus = () => page.evaluate(() => window.dispatchEvent(new Event('focus')));

  // 2. Sign-in through the stand-in browser; the cloud account follows.
  await page.goto(`${origine}/`);
  await bouton('Se connecter à QuorvaneWeb').click();
  const retour = await suivreConnexion(adresses);
  verifier(retour.ok, `retour de connexion reçu (${retour.status})`);
  const rail = page.getByRole('navigation', { name: 'Modules' });
  await rail.waitFor({ timeout: LIMITE });

  // 3. The unread badge, the rooms and their previews.
  const messagesRail = rail.getByRole('button', { name: /Messages/ });
  await messagesRail.getByRole('img', { name: '2 non lus' }).waitFor({ timeout: LIMITE });
  verifier(true, 'badge du rail : 2 non lus');
  await messagesRail.click();
  const liste = page.locator('aside.liste');
  const ligneSalle = (nom) => liste.locator('button.salle').filter({ has: page.locator('.nom').getByText(nom, { exact: true }) });
  await ligneSalle('Béa Tremblay').waitFor({ timeout: LIMITE });
  await attendreQue(async () => (await ligneSalle('Béa Tremblay').innerText()).includes('on se voit jeudi'), 'aperçu de Béa');
  await attendreQue(async () => (await ligneSalle('Exécutif').innerText()).includes(`Message ${HISTOIRE}`), "aperçu de l'exécutif");
  const textes = await liste.locator('button.salle').allInnerTexts();
  verifier(textes.length === 4, `quatre salles : ${textes.map((t) => t.replace(/\s+/g, ' ')).join(' | ')}`);

  // 4. A room of 5,000 messages, scrolled back to its start.
  await ligneSalle('Exécutif').click();
  const conversation = page.locator('section.conversation');
  const bulles = conversation.locator('.ligne-message');
  await bulles.last().waitFor({ timeout: LIMITE });
  verifier((await bulles.last().innerText()).includes(`Message ${HISTOIRE}`), 'le dernier message en bas');
  // CSS look-ups only: the accessible-name queries walk every row each time.
  // Each page of older messages has its own bound, and there are at most
  // HISTOIRE / 100 of them: the whole climb's time follows the machine's load.
  const debutHistoire = Date.now();
  const plus = conversation.locator('button.plus-anciens');
  const nombre = () => conversation.evaluate((c) => c.querySelectorAll('.ligne-message').length);
  for (let pages = 0; await plus.count(); pages++) {
    if (pages > HISTOIRE / 100) throw new Error(`trop de pages : le début de la salle (${await nombre()})`);
    const avant = await nombre();
    await plus.click();
    await page.waitForFunction(
      (n) => document.querySelectorAll('section.conversation .ligne-message').length > n || !document.querySelector('button.plus-anciens'),
      avant,
      { timeout: LIMITE },
    );
  }
  const premier = (await bulles.first().locator('.bulle').innerText()).split('\n')[0];
  verifier(premier === 'Message 1', `le premier message en haut : ${premier} (${Date.now() - debutHistoire} ms)`);
  verifier((await nombre()) === HISTOIRE, `le début de la salle atteint : ${await nombre()} messages`);

  // 5. Another participant's message arrives while the room is open.
  await ordre(`poster histoire ${JSON.stringify(deBea('Réunion avancée à 17 h'))}`);
  await conversation.locator('.ligne-message', { hasText: 'Réunion avancée à 17 h' }).waitFor({ timeout: LIMITE });
  verifier(true, "le message de Béa arrive dans la salle ouverte");

  // 6. Keyboard: the composer reached with Tab, Enter sends once.
  await ligneSalle('Bureau syndical').click();
  await conversation.getByText("L'ordre du jour est prêt.").waitFor({ timeout: LIMITE });
  const champ = conversation.getByRole('textbox', { name: 'Message' });
  await conversation.getByRole('button', { name: 'Joindre' }).focus();
  await page.keyboard.press('Tab');
  verifier(await champ.evaluate((c) => c === document.activeElement), 'Tab mène du trombone au champ');
  await page.keyboard.type('Bonjour à tous');
  await page.keyboard.press('Enter');
  const mienne = (texte) => conversation.locator('.ligne-message.moi', { hasText: texte });
  await mienne('Bonjour à tous').waitFor({ timeout: LIMITE });
  verifier((await champ.inputValue()) === '', 'le champ vidé après Entrée');
  const envoyes = async (texte) => (await messagesDe('bureau')).filter((m) => m.message === texte).length;
  verifier((await envoyes('Bonjour à tous')) === 1, 'un envoi pour une Entrée');

  // 7. Reply, edit, react, delete, from the message's actions; Escape closes the header menu.
  const actions = conversation.getByRole('toolbar', { name: 'Actions du message' });
  await conversation.locator('.ligne-message', { hasText: "L'ordre du jour est prêt." }).locator('.bulle').click();
  await bouton('Répondre', actions).click();
  await conversation.getByText('Réponse à Béa Tremblay').waitFor({ timeout: LIMITE });
  await champ.fill('Merci Béa');
  await page.keyboard.press('Enter');
  await mienne('Merci Béa').locator('.citation', { hasText: "L'ordre du jour est prêt." }).waitFor({ timeout: LIMITE });
  const reponse = (await messagesDe('bureau')).find((m) => m.message === 'Merci Béa');
  verifier(reponse?.parent?.message === "L'ordre du jour est prêt.", 'la réponse cite son message au service');

  await mienne('Bonjour à tous').locator('.bulle').click();
  await bouton('Modifier', actions).click();
  await attendreQue(async () => (await champ.inputValue()) === 'Bonjour à tous', 'le texte à modifier dans le champ');
  await champ.fill('Bonjour à toutes et à tous');
  await page.keyboard.press('Enter');
  await mienne('Bonjour à toutes et à tous').waitFor({ timeout: LIMITE });
  verifier((await mienne('Bonjour à toutes et à tous').innerText()).includes('modifié'), 'le message modifié le dit');

  await mienne('Merci Béa').locator('.bulle').click();
  await bouton('👍', actions).click();
  const reactionAuService = async () => (await messagesDe('bureau')).find((m) => m.message === 'Merci Béa')?.reactions?.['👍'];
  await bouton('👍 1', mienne('Merci Béa')).waitFor({ timeout: LIMITE });
  await attendreQue(async () => (await reactionAuService()) === 1, 'la réaction au service');
  await bouton('👍 1', mienne('Merci Béa')).click();
  await attendreQue(async () => (await bouton('👍 1', mienne('Merci Béa')).count()) === 0, 'la réaction retirée');
  await attendreQue(async () => (await reactionAuService()) === undefined, 'la réaction retirée au service');
  verifier(true, 'réaction donnée puis retirée, au service aussi');

  await mienne('Bonjour à toutes').locator('.bulle').click();
  await bouton('Supprimer', actions).click();
  await bouton('Confirmer la suppression', actions).click();
  await conversation.getByText('Message supprimé').first().waitFor({ timeout: LIMITE });
  verifier((await mienne('Bonjour à toutes').count()) === 0, 'le message supprimé disparaît');
  verifier(
    await page.evaluate(() => !!document.activeElement?.matches('.ouvrir-actions, textarea')),
    "le focus du message supprimé passe aux actions d'un voisin ou au champ",
  );

  await bouton('Options de la conversation', conversation).click();
  await page.getByRole('menuitem').first().waitFor({ timeout: LIMITE });
  await page.keyboard.press('Escape');
  await attendreQue(async () => (await page.getByRole('menuitem').count()) === 0, 'Échap ferme le menu');
  verifier(true, 'Échap ferme le menu de la conversation');

  // 8. A mention: "@da" suggests Dan Roy, chosen with Enter.
  await champ.fill('');
  await champ.pressSequentially('Voir @da');
  const suggestion = page.getByRole('option', { name: /Dan Roy/ });
  await suggestion.waitFor({ timeout: LIMITE });
  await page.keyboard.press('Enter');
  await attendreQue(async () => /@"?dan"?\s/.test(await champ.inputValue()), 'la mention insérée');
  await champ.pressSequentially('pour le budget');
  await page.keyboard.press('Enter');
  await attendreQue(async () => (await messagesDe('bureau')).some((m) => /@"?dan"? pour le budget/.test(m.message)), 'la mention envoyée');
  verifier(true, 'mention envoyée au service');

  // 9. An unsent text stays with its room.
  await champ.fill('Brouillon pour le bureau');
  await ligneSalle('Béa Tremblay').click();
  await conversation.getByText('on se voit jeudi').waitFor({ timeout: LIMITE });
  verifier((await champ.inputValue()) === '', "l'autre salle a son propre champ");
  await ligneSalle('Bureau syndical').click();
  await attendreQue(async () => (await champ.inputValue()) === 'Brouillon pour le bureau', 'le brouillon revient');
  verifier(true, 'le texte non envoyé revient avec sa salle');
  await champ.fill('');

  // 10. Sent while the chat service is down: held, then sent once it is back.
  // The service takes the first post but its answer is lost: the outbox finds
  // it by its reference and never posts it twice.
  await ordre('couper_apres POST /ocs/v2.php/apps/spreed/api/v1/chat/bureau');
  await ordre('tomber');
  await champ.fill('Envoyé pendant la panne');
  await page.keyboard.press('Enter');
  const attente = conversation.locator('.en-attente', { hasText: 'Envoyé pendant la panne' });
  await attente.getByText('En attente du réseau').waitFor({ timeout: LIMITE });
  verifier(true, 'en attente du réseau pendant la panne');
  await ordre('revenir');
  await focus();
  await attente.waitFor({ state: 'detached', timeout: 2 * LIMITE });
  await mienne('Envoyé pendant la panne').waitFor({ timeout: LIMITE });
  verifier((await envoyes('Envoyé pendant la panne')) === 1, 'parti une seule fois au retour du service');

  // 11. A refused entry: "Réessayer" sends it, "Retirer" takes another away.
  for (let n = 0; n < 2; n++) await ordre('refuser POST /ocs/v2.php/apps/spreed/api/v1/chat/bureau 403');
  await champ.fill('Refusé une fois');
  await page.keyboard.press('Enter');
  const refuse1 = conversation.locator('.en-attente', { hasText: 'Refusé une fois' });
  await refuse1.getByText(/^Non envoyé : /).waitFor({ timeout: LIMITE });
  await champ.fill('Refusé puis retiré');
  await page.keyboard.press('Enter');
  const refuse2 = conversation.locator('.en-attente', { hasText: 'Refusé puis retiré' });
  await refuse2.getByText(/^Non envoyé : /).waitFor({ timeout: LIMITE });
  await bouton('Réessayer', refuse1).click();
  await mienne('Refusé une fois').waitFor({ timeout: LIMITE });
  await bouton('Retirer', refuse2).click();
  await refuse2.waitFor({ state: 'detached', timeout: LIMITE });
  verifier((await envoyes('Refusé une fois')) === 1 && (await envoyes('Refusé puis retiré')) === 0, 'Réessayer envoie, Retirer retire');

  // 12. A file dropped on the conversation reaches the service's folder.
  const octets = 'Procès-verbal du 3 mars\n' + 'x'.repeat(2000);
  await conversation.evaluate((section, texte) => {
    const transfert = new DataTransfer();
    transfert.items.add(new File([texte], 'pv-mars.txt', { type: 'text/plain' }));
    const r = section.getBoundingClientRect();
    const ou = { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 };
    for (const type of ['dragenter', 'dragover', 'drop'])
      section.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfert, ...ou }));
  }, octets);
  await bouton('pv-mars.txt', conversation).waitFor({ timeout: LIMITE });
  const depose = await ordre('fichier Talk/pv-mars.txt', /^fichier[^\n]*\n/m);
  const [, , base64] = depose.trim().split(' ');
  verifier(Buffer.from(base64 ?? '', 'base64').toString('utf8') === octets, 'le fichier déposé arrive entier au service');

  // 13. A voice note from Chromium's fake microphone.
  await bouton('Message vocal', conversation).click();
  await bouton('Arrêter et envoyer', conversation).waitFor({ timeout: LIMITE });
  await page.waitForTimeout(1200); // the recording's length, not a synchronisation
  await bouton('Arrêter et envoyer', conversation).click();
  await attendreQue(async () => (await lister('arbre')).some((l) => /^Talk\/.+\.(webm|ogg|m4a) [1-9]\d*$/.test(l)), 'la note vocale au service', LIMITE);
  await conversation.getByRole('button', { name: '▶ Message vocal' }).last().waitFor({ timeout: LIMITE });
  verifier(true, 'la note vocale est partie et se montre');

  // At 760 px the floating "Nouveau" button leaves the composer's controls uncovered.
  await page.setViewportSize({ width: 760, height: 800 });
  await page.locator('nav.onglets').waitFor({ timeout: LIMITE });
  const boite = (l) => l.evaluate((e) => {
    const r = e.getBoundingClientRect();
    return { g: r.left, d: r.right, h: r.top, b: r.bottom };
  });
  const nouveau = await boite(page.getByRole('button', { name: 'Nouveau', exact: true }));
  const couverts = [];
  for (const nom of ['Message vocal', 'Joindre', 'Message']) {
    const r = await boite(conversation.getByRole(nom === 'Message' ? 'textbox' : 'button', { name: nom, exact: true }));
    if (r.g < nouveau.d && nouveau.g < r.d && r.h < nouveau.b && nouveau.h < r.b) couverts.push(nom);
  }
  verifier(couverts.length === 0, `760 px : rien du composeur sous « Nouveau » (${couverts.join(', ')})`);
  // A long room name keeps to one line of the head: the composer stays in the window.
  await page.getByRole('button', { name: 'Retour aux discussions' }).click();
  await liste.locator('button.salle', { hasText: 'Comité de liaison' }).click();
  const tete = conversation.locator('header h2');
  await tete.getByText(NOM_LONG, { exact: true }).waitFor({ timeout: LIMITE });
  const disposition = await page.evaluate(() => {
    const h2 = document.querySelector('section.conversation header h2').getBoundingClientRect();
    const champ = document.querySelector('section.conversation textarea, section.conversation [role="textbox"]')?.getBoundingClientRect();
    return { h2: Math.round(h2.height), droite: Math.round(h2.right), champ: champ ? Math.round(champ.bottom) : null, hauteur: innerHeight, largeur: innerWidth };
  });
  verifier(
    disposition.h2 < 40 && disposition.droite <= disposition.largeur && disposition.champ !== null && disposition.champ <= disposition.hauteur,
    `760 px : un long nom de salle tient sur une ligne, le champ reste dans la fenêtre : ${JSON.stringify(disposition)}`,
  );
  await page.setViewportSize({ width: 1280, height: 800 });

  if (captures) {
    for (const [theme, largeur] of [['light', 1280], ['dark', 1280], ['light', 760], ['dark', 760]]) {
      await page.emulateMedia({ colorScheme: theme });
      await page.setViewportSize({ width: largeur, height: 800 });
      await page.waitForTimeout(200);
      await page.screenshot({ path: join(captures, `conversation-${theme}-${largeur}.png`) });
    }
    await page.emulateMedia({ colorScheme: 'light' });
    await page.setViewportSize({ width: 1280, height: 800 });
  }

  // 14. A one-to-one and a group conversation from the directory.
  await bouton('Nouveau message', liste).click();
  const nouvelle = page.getByRole('region', { name: 'Nouveau message' });
  await nouvelle.getByRole('button', { name: /Dan Roy/ }).waitFor({ timeout: LIMITE });
  verifier(await nouvelle.getByRole('button', { name: /Gil Nadeau/ }).isDisabled(), 'une personne sans compte de messagerie ne se choisit pas');
  await nouvelle.getByRole('button', { name: /Dan Roy/ }).click();
  await conversation.getByRole('heading', { name: 'dan' }).or(conversation.getByRole('heading', { name: 'Dan Roy' })).waitFor({ timeout: LIMITE });
  verifier(true, 'la conversation avec Dan s’ouvre');
  await bouton('Nouveau message', liste).click();
  await bouton('Nouveau groupe', page.getByRole('region', { name: 'Nouveau message' })).click();
  const groupe = page.getByRole('region', { name: 'Nouveau groupe' });
  await groupe.getByRole('textbox', { name: 'Nom du groupe' }).fill('Comité des fêtes');
  for (const nom of ['Dan Roy', 'Eve Gagnon']) await groupe.getByRole('checkbox', { name: new RegExp(nom) }).check();
  await groupe.getByRole('button', { name: 'Créer le groupe · 2 personnes' }).click();
  await conversation.getByRole('heading', { name: 'Comité des fêtes' }).waitFor({ timeout: LIMITE });
  verifier(true, 'le groupe créé s’ouvre');

  // 15. The arrival banner from a cloud alert, and "Ouvrir".
  await ordre(`poster dbea ${JSON.stringify(deBea('Tu as vu le courriel ?'))}`);
  await ordre(`notifications ${JSON.stringify([alerteChat(1, 'dbea', 'Salut'), alerteChat(2, 'dbea', 'Tu as vu le courriel ?')])}`);
  await focus();
  const arrivee = page.locator('.bandeau-arrivee');
  await arrivee.waitFor({ timeout: LIMITE });
  verifier((await arrivee.innerText()).includes('Tu as vu le courriel ?'), "le bandeau d'arrivée montre le message");
  await bouton('Ouvrir', arrivee).click();
  await conversation.getByRole('heading', { name: 'Béa Tremblay' }).waitFor({ timeout: LIMITE });
  await conversation.getByText('Tu as vu le courriel ?').waitFor({ timeout: LIMITE });
  verifier(true, '« Ouvrir » mène à la conversation');

  verifier(erreursPage.length === 0, `aucune erreur de la page : ${erreursPage.join(' | ')}`);
} catch (e) {
  echecs.push(String(e));
  console.error(e);
  if (captures) await navigateur?.pages()[0]?.screenshot({ path: join(captures, 'echec.png') }).catch(() => {});
}
await terminer({ navigateur, enfants, dossier, echecs });
