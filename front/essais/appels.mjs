// Browser test of calls as a user, against the real program: Chromium (fake
// camera and microphone) loads the page from `PROGRAMME --servir 0`, whose
// cloud is the fake chat service and whose signalling server is the fake of
// essais/fauxSignal.mjs (admitted by FOLIENS_SIGNALISATION). A second page
// plays Bob: it joins the fake signalling server with its own camera, so his
// video really reaches the call.
// With CAPTURES, the call overlay and the incoming-call banner are
// photographed there in both themes, at 1280 and 760 px.
//   node essais/appels.mjs PROGRAMME FAUX_SYNDICAT FAUX_TALK [CAPTURES]

import { mkdtempSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { LIMITE, attendreQue, boutonsNus, bureauFactice, debutEssai, lancer, lancerFauxSyndicat, lancerFauxTalk, ouvrirProgramme, piloter, seConnecter, terminer } from './programme.mjs';

const { args, echecs, verifier } = debutEssai('appels.mjs', 'PROGRAMME FAUX_SYNDICAT FAUX_TALK [CAPTURES]', 3);
const [programme, fauxSyndicat, fauxTalk, captures] = args;

const LOGIN = 'camille';
const MOT_DE_PASSE = 'mdp-app-essai';
const dossier = mkdtempSync(join(tmpdir(), 'foliens-appels-'));
const enfants = [];

const CAPACITES = {
  capabilities: {
    spreed: { version: '21.0.0', features: ['chat-v2', 'reactions', 'chat-replies'], config: { attachments: { folder: '/Talk' }, chat: { 'max-length': 32000 } } },
  },
};
const SALLE_BOB = {
  token: 'dbob', type: 1, name: 'bob', displayName: 'Bob Gagnon', participantType: 3, readOnly: 0, notificationLevel: 2,
  unreadMessages: 0, unreadMention: false, lastReadMessage: 0, lastActivity: 1796000000, canLeaveConversation: true, permissions: 254,
};
const participant = (uid, nom) => ({ actorType: 'users', actorId: uid, displayName: nom, participantType: 3 });
const alerteAppel = (id) => ({
  notification_id: id, app: 'spreed', object_type: 'call', object_id: 'dbob', subject: 'Bob Gagnon vous appelle', message: '',
  subjectRichParameters: { call: { type: 'call', id: 'dbob', name: 'Bob Gagnon', 'call-type': 'one2one' }, user: { type: 'user', id: 'bob', name: 'Bob Gagnon' } },
});

let navigateur;
try {
  const { env, adresses } = bureauFactice(dossier);

  // 1. The fakes: signalling, the chat service with Bob's room, the union server.
  const signal = lancer(enfants, process.execPath, [join(dirname(fileURLToPath(import.meta.url)), 'fauxSignal.mjs')], env, /Faux signal (ws:\/\/127\.0\.0\.1:\d+)/);
  const [, adresseSignal] = await signal.premier;
  const ordreSignal = piloter(signal);
  const listeSignal = async (ligne) => (await ordreSignal(ligne, /^fin\n/m)).split('\n').filter((l) => l && l !== 'fin');

  const { nuage, ordre } = await lancerFauxTalk(enfants, fauxTalk, [LOGIN, MOT_DE_PASSE], env);
  const REGLAGES = {
    server: adresseSignal.replace(/^ws/, 'http') + '/',
    helloAuthParams: { '2.0': { userid: LOGIN, ticket: 'billet-essai' } },
    stunservers: [],
    turnservers: [],
  };
  await ordre(`capacites ${JSON.stringify(CAPACITES)}`);
  await ordre(`salle ${JSON.stringify(SALLE_BOB)}`);
  await ordre(`participants dbob ${JSON.stringify([participant(LOGIN, 'Camille Roy'), participant('bob', 'Bob Gagnon')])}`);
  await ordre(`salle ${JSON.stringify({ ...SALLE_BOB, token: 'comite', type: 2, name: 'Comité', displayName: 'Comité' })}`);
  await ordre(`participants comite ${JSON.stringify([participant(LOGIN, 'Camille Roy'), participant('bob', 'Bob Gagnon')])}`);
  await ordre(`signalisation ${JSON.stringify(REGLAGES)}`);
  await ordre('notifications []');

  const { adresse: adresseSyndicat, dire } = await lancerFauxSyndicat(enfants, fauxSyndicat, ['--rulva', nuage, LOGIN, MOT_DE_PASSE], env);
  await dire(`deposer messagerie/moi ${JSON.stringify({ pont_uid: '' })}`, /déposé\n/);

  let origine, page, erreursPage;
  ({ origine, navigateur, page, erreursPage } = await ouvrirProgramme(enfants, programme,
    { ...env, FOLIENS_RULVA: nuage, FOLIENS_SIGNALISATION: new URL(adresseSignal).origin }, adresseSyndicat, dossier, [
      '--use-fake-device-for-media-stream',
      '--use-fake-ui-for-media-stream',
      '--disable-features=WebRtcHideLocalIpsWithMdns',
    ]));
  await navigateur.grantPermissions(['microphone', 'camera'], { origin: origine });
  // Every captured track is kept, to check that each one ends.
  await page.addInitScript(() => {
    const md = navigator.mediaDevices;
    if (!md) return;
    window.__pistes = [];
    const capter = md.getUserMedia.bind(md);
    md.getUserMedia = async (c) => {
      const flux = await capter(c);
      window.__pistes.push(...flux.getTracks());
      return flux;
    };
  });
  const bouton = (nom, dans = page) => dans.getByRole('button', { name: nom, exact: true });
  const focus = () => page.evaluate(() => window.dispatchEvent(new Event('focus')));
  const pistesVivantes = () => page.evaluate(() => window.__pistes.filter((p) => p.readyState !== 'ended').length);
  const ecran = page.getByRole('dialog', { name: 'Bob Gagnon' });

  // 2. Sign-in; the chat room of Bob.
  await page.goto(`${origine}/`);
  const statut = await seConnecter(page, adresses);
  verifier(statut === 200, `retour de connexion reçu (${statut})`);
  const rail = page.getByRole('navigation', { name: 'Modules' });
  await rail.waitFor({ timeout: LIMITE });
  await rail.getByRole('button', { name: /Messages/ }).click();
  const ligneBob = page.locator('aside.liste button.salle', { hasText: 'Bob Gagnon' });
  await ligneBob.click({ timeout: LIMITE });
  const conversation = page.locator('section.conversation');
  const boutonAppel = bouton('Appel', conversation);
  await boutonAppel.waitFor({ timeout: LIMITE });

  // 3. Call Bob: it rings until he joins.
  await boutonAppel.click();
  await ecran.getByText('Ça sonne chez Bob Gagnon…').first().waitFor({ timeout: LIMITE });
  await attendreQue(async () => (await listeSignal('sessions')).length === 1, 'la session de Camille ouverte');
  const [sessionCamille] = await listeSignal('sessions');
  verifier(true, 'Ça sonne chez Bob Gagnon…');

  // 4. Bob joins from his own page with his camera.
  const pageBob = await navigateur.newPage();
  await pageBob.goto(adresseSignal.replace(/^ws/, 'http') + '/');
  const sessionBob = await pageBob.evaluate(
    async ([adresse, limite]) => {
      const flux = await navigator.mediaDevices.getUserMedia({ audio: true, video: true });
      const ws = new WebSocket(adresse);
      const pc = new RTCPeerConnection();
      window.__bob = { ws, pc, flux, recus: [] };
      let soi = '';
      const envoyer = (data) => ws.send(JSON.stringify({ type: 'message', message: { recipient: { type: 'session', sessionid: soi }, data } }));
      return await new Promise((resoudre, rejeter) => {
        setTimeout(() => rejeter(new Error('Bob sans session')), limite);
        ws.onmessage = async (e) => {
          const t = JSON.parse(e.data);
          if (t.type === 'hello') {
            soi = t.hello.sessionid;
            ws.send(JSON.stringify({ type: 'room', id: '2', room: { roomid: 'dbob', sessionid: 'bob-salle' } }));
            for (const p of flux.getTracks()) pc.addTrack(p, flux);
            pc.onicecandidate = (ev) =>
              ev.candidate && envoyer({ type: 'candidate', roomType: 'video', to: soi, sid: 'bob1', payload: { candidate: ev.candidate.toJSON() } });
            const offre = await pc.createOffer();
            await pc.setLocalDescription(offre);
            envoyer({ type: 'offer', roomType: 'video', to: soi, sid: 'bob1', payload: { type: 'offer', sdp: offre.sdp, nick: 'Bob Gagnon' } });
            resoudre(soi);
          } else if (t.type === 'message') {
            const d = t.message.data;
            window.__bob.recus.push(d.type);
            if (d.type === 'answer') await pc.setRemoteDescription({ type: 'answer', sdp: d.payload.sdp });
            if (d.type === 'candidate') await pc.addIceCandidate(d.payload.candidate);
          }
        };
        ws.onopen = () => ws.send(JSON.stringify({ type: 'hello', id: '1', hello: { version: '2.0', auth: { url: 'x', params: {} } } }));
      });
    },
    [adresseSignal, LIMITE],
  );
  await ordreSignal(
    `participants ${JSON.stringify([
      { sessionId: sessionCamille, inCall: 7, displayName: 'Camille Roy' },
      { sessionId: sessionBob, inCall: 7, displayName: 'Bob Gagnon', userId: 'bob' },
    ])}`,
  );
  const tuileBob = ecran.locator(`[data-session="${sessionBob}"]`);
  await tuileBob.getByText('Bob Gagnon').waitFor({ timeout: LIMITE });
  await attendreQue(
    () => tuileBob.locator('video').evaluate((v) => v.videoWidth > 0 && !v.paused).catch(() => false),
    'la vidéo de Bob dans sa tuile',
  );
  verifier(true, 'la tuile de Bob montre sa vidéo');
  await ecran.getByText(/^\d+:\d\d$/).waitFor({ timeout: LIMITE });
  verifier(true, "l'horloge part quand Bob arrive");

  // 4b. The overlay below the page-drawn frame, at its layer, its controls drawn
  // as the theme's buttons; in both themes, at 1280 and 760 px.
  const regarder = async (quoi, loc, nom) => {
    for (const [theme, largeur] of [['light', 1280], ['dark', 1280], ['light', 760], ['dark', 760]]) {
      await page.emulateMedia({ colorScheme: theme });
      await page.setViewportSize({ width: largeur, height: 800 });
      const nus = await boutonsNus(loc);
      const mesure = await loc.evaluate((e) => {
        const cadre = document.querySelector('.barre[data-region-glisser]')?.getBoundingClientRect().bottom ?? 0;
        const boutons = [...e.querySelectorAll('button')].filter((b) => b.offsetParent !== null);
        const droite = Math.max(...boutons.map((b) => b.getBoundingClientRect().right));
        // A text broken over two lines: its box taller than a line and a half.
        const plie = (n) => {
          const p = document.createRange();
          p.selectNodeContents(n);
          return p.getBoundingClientRect().height > 1.6 * parseFloat(getComputedStyle(n).fontSize);
        };
        return {
          haut: e.getBoundingClientRect().top,
          cadre,
          plan: Number(getComputedStyle(e.closest('.ecran-appel, .bandeau-appel') ?? e).zIndex),
          polices: [...new Set(boutons.map((b) => getComputedStyle(b).fontFamily.split(',')[0]))],
          deborde: droite > window.innerWidth,
          plies: [...boutons, ...e.querySelectorAll('h2, .qui > *')].filter(plie).map((n) => n.textContent.trim()),
        };
      });
      verifier(
        mesure.cadre === 32 && mesure.haut >= mesure.cadre && nus.length === 0 && !mesure.deborde && mesure.plies.length === 0 &&
          mesure.polices.every((p) => p.includes('Atkinson Hyperlegible Next')),
        `${quoi} (${theme}, ${largeur} px) : sous le cadre, boutons dessinés, dans la fenêtre : ${JSON.stringify({ ...mesure, nus })}`,
      );
      if (captures) await page.screenshot({ path: join(captures, `${nom}-${theme}-${largeur}.png`) });
    }
    await page.emulateMedia({ colorScheme: 'light' });
    await page.setViewportSize({ width: 1280, height: 800 });
  };
  await regarder("l'écran d'appel", ecran, 'appel');
  verifier((await ecran.evaluate((e) => getComputedStyle(e).zIndex)) === '1000', "l'écran d'appel au plan 1000");

  // 5. Mute, hand, reaction: each reaches Bob through the relay.
  await ecran.getByRole('button', { name: 'Couper le micro' }).click();
  await ecran.getByRole('button', { name: 'Lever la main' }).click();
  await ecran.getByRole('button', { name: 'Réagir', exact: true }).click();
  await ecran.getByRole('menuitem', { name: 'Réagir 👍' }).click();
  await ecran.getByText('👍 Vous').waitFor({ timeout: LIMITE });
  await attendreQue(async () => {
    const recus = await pageBob.evaluate(() => window.__bob.recus);
    return ['mute', 'raiseHand', 'reaction'].every((t) => recus.includes(t));
  }, 'le micro coupé, la main et la réaction chez Bob');
  const journal = await listeSignal('journal');
  verifier(journal.includes(`${sessionCamille} → room mute video`), 'le micro coupé annoncé à la salle');

  // 6. Bob writes: the chat button counts it.
  await ordre(`poster dbob ${JSON.stringify({ actorId: 'bob', actorDisplayName: 'Bob Gagnon', message: 'Tu m’entends ?', messageType: 'comment', timestamp: Math.floor(Date.now() / 1000) + 1 })}`);
  await ecran.getByRole('button', { name: 'Clavardage, 1 nouveau message' }).waitFor({ timeout: LIMITE });
  verifier(true, 'Clavardage, 1 nouveau message');

  // 7. Bob leaves: the call ends, the conversation opens, every track has ended.
  await ordreSignal(`quitter ${sessionBob}`);
  await ecran.waitFor({ state: 'detached', timeout: LIMITE });
  await conversation.getByText('Bob Gagnon').first().waitFor({ timeout: LIMITE });
  await attendreQue(async () => (await pistesVivantes()) === 0, 'toutes les pistes arrêtées');
  verifier((await page.evaluate(() => window.__pistes.length)) >= 2, 'micro et caméra capturés puis arrêtés');
  await pageBob.close();

  // 8. Failure screens; the web office as fallback. The page's clock, moved on by hand for
  // the silent server, whose "hello" is never answered.
  const hellos = async () => Number((await ordreSignal('hellos')).match(/ok hellos (\d+)/)[1]);
  const echecs_ = [
    ['mode hello erreur Jeton d’appel refusé.', 'Jeton d’appel refusé.'],
    ['mode hello sans_session', "Le serveur d'appels n'a pas ouvert de session."],
    // The connection lost mid-call: the server closes the socket once the call publishes.
    ['mode hello normal', "La connexion à l'appel a été perdue.", async () => {
      let session;
      await attendreQue(async () => ([session] = await listeSignal('sessions')).length === 1, 'la session du nouvel appel');
      await attendreQue(async () => (await listeSignal('journal')).includes(`${session} → ${session} offer video`), "l'appel publie");
      await ordreSignal('fermer');
    }],
    ['mode hello muet', "Le serveur d'appels ne répond pas.", async (avant) => {
      await attendreQue(async () => (await hellos()) > avant, 'le « hello » arrive au serveur muet');
      await navigateur.clock.fastForward(10_000);
      verifier(!(await ecran.getByText("Le serveur d'appels ne répond pas.").count()), 'après 10 s, l’appel attend encore');
      await navigateur.clock.fastForward(6_000);
    }],
  ];
  await navigateur.clock.install();
  for (const [ligne, texte, pendant] of echecs_) {
    await ordreSignal(ligne);
    const avant = await hellos();
    await boutonAppel.click();
    await pendant?.(avant);
    await ecran.getByText(texte).waitFor({ timeout: LIMITE });
    await ecran.getByText('Appel interrompu').waitFor({ timeout: LIMITE });
    await attendreQue(async () => (await pistesVivantes()) === 0, `pistes arrêtées après « ${texte} »`);
    await bouton('Fermer', ecran).click();
    await ecran.waitFor({ state: 'detached', timeout: LIMITE });
    verifier(true, `écran d'échec : ${texte}`);
  }
  await ordreSignal('mode hello normal');
  await ordre(`signalisation ${JSON.stringify({ ...REGLAGES, server: '' })}`);
  await boutonAppel.click();
  await ecran.getByText("Les appels ne sont pas disponibles pour l'instant.").waitFor({ timeout: LIMITE });
  await bouton('Appeler depuis QuorvaneWeb', ecran).click();
  await attendreQue(
    () => existsSync(adresses) && readFileSync(adresses, 'utf8').includes('/messages/?ouvrir=dbob&appel=1'),
    'le bureau web ouvert sur l’appel',
  );
  verifier(true, 'Appeler depuis QuorvaneWeb ouvre le bureau web');
  await ordre(`signalisation ${JSON.stringify(REGLAGES)}`);

  // 9. An incoming call from a cloud alert: refused, then answered.
  await page.waitForTimeout(200);
  const bandeau = page.getByRole('alertdialog');
  for (const [id, geste] of [[50, "Refuser l'appel"], [51, 'Répondre']]) {
    await ordre(`notifications ${JSON.stringify([alerteAppel(id)])}`);
    await attendreQue(async () => {
      await focus();
      return (await bandeau.count()) > 0;
    }, `le bandeau d'appel ${id}`);
    verifier((await bandeau.innerText()).includes('Appel entrant'), `bandeau « Appel entrant » (${geste})`);
    if (id === 51) {
      await regarder("le bandeau d'appel", bandeau, 'appel-entrant');
      verifier((await bandeau.evaluate((e) => getComputedStyle(e).zIndex)) === '1100', "le bandeau d'appel au plan 1100");
    }
    await bouton(geste, bandeau).click();
    await bandeau.waitFor({ state: 'detached', timeout: LIMITE });
  }
  await ecran.getByText('Ça sonne chez Bob Gagnon…').first().waitFor({ timeout: LIMITE });
  verifier(true, "l'appel répondu s'ouvre dans la page");
  await bouton('Raccrocher', ecran).click();
  await ecran.waitFor({ state: 'detached', timeout: LIMITE });
  await attendreQue(async () => (await pistesVivantes()) === 0, 'pistes arrêtées après le raccrochage');

  // 10. A group call alone keeps its clock.
  await page.locator('aside.liste button.salle', { hasText: 'Comité' }).click({ timeout: LIMITE });
  await bouton('Appel', conversation).click();
  const groupe = page.getByRole('dialog', { name: 'Comité' });
  await groupe.getByText('En attente des autres participant·es…').waitFor({ timeout: LIMITE });
  await groupe.locator('.statut', { hasText: /^\d+:\d\d$/ }).waitFor({ timeout: LIMITE });
  verifier(true, "un appel de groupe seul garde son horloge");
  await bouton('Raccrocher', groupe).click();
  await groupe.waitFor({ state: 'detached', timeout: LIMITE });

  // 11. The group's members and the sync detail close on Escape (the focus back
  // on their button) and on a press outside them.
  const etatSynchro = page.locator('header.barre button.etat');
  for (const [nom, ouvreur, panneau] of [
    ['les membres du groupe', bouton('Groupe · 2 personnes', conversation), page.getByRole('region', { name: 'Membres du groupe' })],
    ['le détail de la synchronisation', etatSynchro, page.getByRole('region', { name: 'Synchronisation' })],
  ]) {
    await ouvreur.click({ timeout: LIMITE });
    await panneau.waitFor({ timeout: LIMITE });
    await page.keyboard.press('Escape');
    await panneau.waitFor({ state: 'detached', timeout: LIMITE });
    verifier(await ouvreur.evaluate((b) => b === document.activeElement), `Échap ferme ${nom} et rend le focus à son bouton`);
    await ouvreur.click();
    await panneau.waitFor({ timeout: LIMITE });
    await page.getByRole('heading', { level: 1 }).click();
    await panneau.waitFor({ state: 'detached', timeout: LIMITE });
    verifier(true, `un appui dehors ferme ${nom}`);
  }
  await etatSynchro.click();
  const sousLaBarre = await page.evaluate(() => {
    const barre = document.querySelector('header.barre').getBoundingClientRect();
    const detail = document.querySelector('section.detail').getBoundingClientRect();
    return { barre: barre.bottom, detail: detail.top };
  });
  verifier(sousLaBarre.detail >= sousLaBarre.barre && sousLaBarre.detail <= sousLaBarre.barre + 8, `le détail de la synchronisation juste sous la barre : ${JSON.stringify(sousLaBarre)}`);
  await page.keyboard.press('Escape');

  verifier(erreursPage.length === 0, `aucune erreur de page ${erreursPage.join(' | ')}`);
} catch (e) {
  echecs.push(String(e?.stack ?? e));
  console.error(e);
} finally {
  await terminer({ navigateur, enfants, dossier, echecs });
}
