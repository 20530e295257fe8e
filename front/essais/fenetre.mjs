// The real program's window under the test display: WebKitGTK draws the
// interface's first-run screen with its window frame. Pictures of the display
// are taken until the frame's colour shows and the picture settles; the last
// one is kept beside the build for a person to look at. With "sombre", the
// desktop asks for its dark theme and a notebook folder is already designated:
// the staff frame is drawn dark (the rail's dark colour is counted).
// With a screen's name, the window runs against the fakes of essais/ (the
// union server, and the chat service for "conversation" and "appel"), the user signs in
// through the stand-in browser and reaches the screen as a user does, with
// the keyboard and the pointer (xdotool): the picture must hold that screen's own colour.
// "conversation" then walks the newest message's actions with the keyboard
// alone (Escape, a reaction, a reply, read back at the fake) and narrows the
// window to 760 px, its newest message still whole above the composer.
// "documents", the cloud being Apache mod_dav, narrows the window to 760 px
// and renames a file with the keyboard alone, read back at Apache.
// "vote" goes on from the member home to a deposited ballot's receipt;
// "grief" opens a grievance file with its steps and pieces; "recu" an
// expense whose receipt image the program fetched; "seance" the live minutes
// console of a meeting, a note taken; "appel" a one-to-one conversation whose
// call button opens the call in the web office (this window has no peer
// connections), then an incoming call's banner; "enregistrement" a union
// recording's detail whose AAC plays to its end through a private sound
// server with a silent output, then is placed at its middle.
//   node essais/fenetre.mjs PROGRAMME CAPTURE SORTIE.png [sombre]
//   node essais/fenetre.mjs PROGRAMME CAPTURE SORTIE.png conversation|semaine|membre|vote|grief|recu|appel|seance|enregistrement FAUX_SYNDICAT [FAUX_TALK]
//   node essais/fenetre.mjs PROGRAMME CAPTURE SORTIE.png documents FAUX_SYNDICAT APACHE_DAV

import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { crc32, deflateSync } from 'node:zlib';
import { join } from 'node:path';
import { attendreQue, bureauFactice, finirFenetre, imagesFenetre, lancer, lancerFauxTalk, piloter, suivreConnexion, surLaFenetre } from './programme.mjs';

const [programme, capture, sortie, theme, fauxSyndicat, fauxTalk] = process.argv.slice(2);
const sombre = theme === 'sombre';
const ECRANS = ['conversation', 'semaine', 'membre', 'vote', 'grief', 'recu', 'appel', 'seance', 'enregistrement', 'documents'];
const ecran = ECRANS.includes(theme) ? theme : null;
if (!programme || !capture || !sortie || (ecran && !fauxSyndicat) || (['conversation', 'appel', 'documents'].includes(ecran) && !fauxTalk)) {
  console.error('usage : node essais/fenetre.mjs PROGRAMME CAPTURE SORTIE.png [sombre | conversation|semaine|membre|vote|grief|recu|appel|seance|enregistrement|documents FAUX_SYNDICAT [FAUX_TALK | APACHE_DAV]]');
  process.exit(2);
}
if (!process.env.DISPLAY) {
  console.log('pas d’affichage : essai sauté');
  process.exit(0);
}

const dossier = mkdtempSync(join(tmpdir(), 'foliens-fenetre-'));
const enfants = [];
const dormir = (ms) => new Promise((r) => setTimeout(r, ms));

// The display's pictures, once the window's program runs (imagesFenetre).
let images = null;
const attendreImage = (...args) => images.attendre(...args);
const compter = (...args) => images.compter(...args);

const NOMS_TOUCHES = { ' ': 'space', '.': 'period', '@': 'at', '-': 'minus', é: 'eacute', è: 'egrave', à: 'agrave' };
// The accented letters get keys of their own before anything is typed: a
// keysym missing from the keymap makes xdotool remap a key for each letter and
// restore it at once, and a busy window then reads the key under the old map
// and loses the letter.
execFileSync('xmodmap', ['-e', 'keycode any = eacute', '-e', 'keycode any = egrave', '-e', 'keycode any = agrave']);

/**
 * Keys typed into the window, as a user would (the pointer rests over it, so
 * it has the focus); a number in the sequence waits that many milliseconds.
 */
async function touches(...suite) {
  for (const t of suite) {
    if (typeof t === 'number') {
      await dormir(t);
      continue;
    }
    const [touche, fois] = Array.isArray(t) ? t : [t, 1];
    for (let i = 0; i < fois; i++) {
      // Text as its keys, one keysym a character: xdotool's "type" loses the
      // accented letters that it maps on the fly.
      const suite = touche.startsWith('texte:') ? [...touche.slice(6)].map((c) => NOMS_TOUCHES[c] ?? c) : [touche];
      execFileSync('xdotool', ['key', '--delay', '40', ...suite]);
      await dormir(250);
    }
  }
}

/** The window's place and size on the display (X, Y, WIDTH, HEIGHT). */
const geometrie = () =>
  Object.fromEntries(
    surLaFenetre('getwindowgeometry', '--shell')
      .split('\n').map((l) => l.split('=')).filter((p) => p.length === 2).map(([k, v]) => [k, Number(v)]),
  );

/** The window narrowed to `largeur` px, its height kept; answers once it has that width. */
async function retrecir(largeur) {
  const { HEIGHT } = geometrie();
  surLaFenetre('windowsize', String(largeur), String(HEIGHT));
  await attendreQue(() => geometrie().WIDTH === largeur, `la fenêtre à ${largeur} px`);
}

/** A rectangle [x, y, width, height] of the window, on the display. */
function zone(x, y, largeur, hauteur) {
  const { X, Y } = geometrie();
  return [X + x, Y + y, largeur, hauteur];
}

/** A click at a place of the window (its own coordinates, as its layout gives them). */
function cliquer(x, y) {
  const { X, Y } = geometrie();
  execFileSync('xdotool', ['mousemove', String(X + x), String(Y + y), 'click', '1']);
}

/**
 * "Plus" in the rail, then the entry of its menu at height `y`, once the
 * menu holds its `entrees` entries: its white ground along its left edge
 * (some 452 px with nine entries, 37 px less for each one fewer).
 */
async function menuPlus(entrees, y) {
  cliquer(42, 362);
  await attendreImage(PAPIER_VIF, 6 * (434 - 37 * (9 - entrees)), 60000, zone(94, 140, 6, 600));
  cliquer(145, y);
}

/**
 * "Messages" in the rail, then its one room: the keys reach the room only once
 * its row is drawn, its initials on the accent's soft colour (some 850 to
 * 1,100 pixels, as the letters cover more or less), after the chat service's rooms are read.
 */
async function ouvrirLaSalle() {
  await touches(['Tab', 3], 'Return');
  await attendreImage(ACCENT_DOUX, 700, DEPART, zone(84, 200, 420, 80));
  await touches(['Tab', 11], 'Return');
}

// A colour no theme uses: the fakes' picture, and the meeting's own colour.
const MARQUE = 'd9468f';
// The light theme's soft accent (`--accent-doux`).
const ACCENT_DOUX = 'e8eafb';
// The light theme's accent (`--accent`).
const ACCENT = '3340b8';
// The accent's pixels of the first-run screen's main button (some 190 × 34 px with its text).
const BOUTON_ACCUEIL = 3000;
// The light theme's bright paper (`--papier-vif`), the banners' ground.
const PAPIER_VIF = 'ffffff';
// The light theme's soft alert colour (`--alerte-doux`).
const ALERTE_DOUX = 'fdecea';
// The light theme's success colour (`--ok`), and its soft tone (`--ok-doux`).
const OK = '17683f';
const OK_DOUX = 'e3f3ea';
// WebKitGTK's media controls: the bar's ground, and the part already played.
const FOND_LECTEUR = '838381';
const LU_LECTEUR = '979797';
// Today in the union's time zone, as the agenda names its days.
const aujourdhui = new Intl.DateTimeFormat('en-CA', { timeZone: 'America/Montreal', year: 'numeric', month: '2-digit', day: '2-digit' }).format(new Date());

/** A PNG of `largeur` × `hauteur` pixels all of `couleur` (RRGGBB). */
function imageUnie(largeur, hauteur, couleur) {
  const morceau = (type, donnees) => {
    const longueur = Buffer.alloc(4);
    longueur.writeUInt32BE(donnees.length);
    const corps = Buffer.concat([Buffer.from(type, 'latin1'), donnees]);
    const somme = Buffer.alloc(4);
    somme.writeUInt32BE(crc32(corps));
    return Buffer.concat([longueur, corps, somme]);
  };
  const entete = Buffer.alloc(13);
  entete.writeUInt32BE(largeur, 0);
  entete.writeUInt32BE(hauteur, 4);
  entete.set([8, 2, 0, 0, 0], 8);
  const ligne = Buffer.concat([Buffer.from([0]), Buffer.from(couleur.repeat(largeur), 'hex')]);
  return Buffer.concat([
    Buffer.from('89504e470d0a1a0a', 'hex'),
    morceau('IHDR', entete),
    morceau('IDAT', deflateSync(Buffer.concat(Array(hauteur).fill(ligne)))),
    morceau('IEND', Buffer.alloc(0)),
  ]);
}

/**
 * `secondes` of silent AAC-LC, mono at 16 kHz, as ADTS frames: each a 7-byte
 * header and one single-channel element with no scale factor bands.
 */
function sonAac(secondes) {
  const trame = Buffer.from([0xff, 0xf1, 0x60, 0x40, 0x01, 0x7f, 0xfc, 0x01, 0x40, 0x20, 0x07]);
  return Buffer.concat(Array(Math.ceil((secondes * 16000) / 1024)).fill(trame));
}

/** The fakes of the screen, started; answers the program's environment. */
async function demarrerFaux(env) {
  // The union server for one union (`accreditation`: its rights and roles), signed in as Camille.
  const syndicatPour = async (accreditation, modules = [], options = []) => {
    const moi = {
      accreditations: [{ id: 'a1', nom: 'Syndicat des cols bleus', nom_court: 'Cols bleus', ...accreditation }],
      personne: { id: 42, nom: 'Camille Roy', courriel: 'camille@exemple.ca' },
      modules,
    };
    const syndicat = lancer(enfants, fauxSyndicat, ['--moi', JSON.stringify(moi), ...options], env, /Faux syndicat (http:\/\/127\.0\.0\.1:\d+)/);
    const [, adresse] = await syndicat.premier;
    return { syndicat, adresse };
  };
  if (ecran === 'membre' || ecran === 'vote') {
    // One member and one open vote on the fake's own vote server.
    const syndicat = lancer(enfants, fauxSyndicat, ['--membre'], env, /Faux syndicat (http:\/\/127\.0\.0\.1:\d+)/);
    return { ...env, FOLIENS_SERVEUR: (await syndicat.premier)[1], faux: syndicat };
  }
  if (ecran === 'grief') {
    // One union in the fakes' colour, and one grievance two steps along, with its form and a document.
    const faite = (id, etape, le) => ({ id, etape, statut: 'done', completee_le: le, issue: 'Refusé par l’employeur' });
    const active = { id: 'e3', etape: 'Troisième étape', statut: 'active', echeance: '2026-12-30', urgence: 'warning', passable: false };
    const grief = {
      id: 'grief-quai', accreditation: 'a1', nom: 'Heures refusées au quai', objet: 'Heures refusées au quai',
      numero_grief: '2026-007', numero: '2026-007', statut: 'open', etape: 'grief', stade: 'grief',
      date_depot: '2026-11-02', depose_le: '2026-11-02', description: 'Heures supplémentaires refusées au quai de chargement.',
      articles_violes: ['12.03'], redressement_demande: 'Payer les heures refusées.',
      etapes: [faite('e1', 'Dépôt', '2026-11-02'), faite('e2', 'Première étape', '2026-11-20'), active, { id: 'e4', etape: 'Arbitrage', statut: 'a_venir' }],
      etape_active: { etape: 'Troisième étape', echeance: '2026-12-30', urgence: 'warning' },
      issues_possibles: [{ index: 0, label: "Passer à l'étape suivante", kind: 'continue' }],
      pieces: [
        { id: 'pf-1', type: 'grievance_form', nom: 'formulaire.pdf', titre: 'Formulaire de grief', depose_le: '2026-11-02' },
        { id: 'pd-1', type: 'preuve', nom: 'horaire.pdf', titre: 'Horaire de novembre', depose_le: '2026-11-05' },
      ],
      chronologie: [], taches: [], notes: [],
    };
    const { syndicat, adresse } = await syndicatPour({
      couleur: `#${MARQUE}`, capacites: { create_items: true, complete_step: true, withdraw_undo: true }, roles: ['conseiller'],
    });
    await syndicat.dire(`dossier griefs ${JSON.stringify(grief)}`, /déposé\n/);
    return { ...env, FOLIENS_SERVEUR: adresse };
  }
  if (ecran === 'recu') {
    // A treasurer's own expense, its receipt a picture in the fakes' colour.
    const depense = {
      id: 'dep-souper', accreditation: 'a1', nom: 'souper.png', montant: '12,50', date: aujourdhui, nature: 'repas', note: 'Souper du comité',
      depose_par: 'Camille Roy', depose_le: aujourdhui, approbation: 'en_attente', etat: { libelle: 'Soumise', ton: 'acc' },
    };
    const image = join(dossier, 'souper.png');
    writeFileSync(image, imageUnie(240, 180, MARQUE));
    const { syndicat, adresse } = await syndicatPour({ capacites: {}, roles: ['tresorier'], livre: { deposer: true } }, ['depenses']);
    await syndicat.dire(`dossier depenses ${JSON.stringify(depense)}`, /déposé\n/);
    await syndicat.dire(`fichier depenses/${depense.id}/fichier ${image}`, /déposé\n/);
    return { ...env, FOLIENS_SERVEUR: adresse };
  }
  if (ecran === 'enregistrement') {
    // A union recording with its transcript, its audio four seconds of AAC.
    const enregistrement = {
      id: 'e1', accreditation: 'a1', titre: 'Assemblée de janvier', type: 'assemblee', date: '2026-01-20', duree_secondes: 4,
      statut: 'done', transcription: [{ locuteur: 'Ana', debut: 0, texte: 'La prime de soir' }], texte: '',
    };
    const son = join(dossier, 'assemblee.aac');
    writeFileSync(son, sonAac(4));
    const { syndicat, adresse } = await syndicatPour({ capacites: {}, roles: ['conseiller'] });
    await syndicat.dire(`dossier enregistrements ${JSON.stringify(enregistrement)}`, /déposé\n/);
    await syndicat.dire(`fichier captations/e1/audio ${son}`, /déposé\n/);
    return { ...env, FOLIENS_SERVEUR: adresse };
  }
  if (ecran === 'seance') {
    // A meeting today whose minutes the user keeps, on "À venir" as a convocation.
    const seance = {
      id: 's1', titre: 'Assemblée générale', type: 'assemblee_generale', debut: `${aujourdhui}T19:00`, fin: `${aujourdhui}T21:00`,
      statut: 'planifie', visibilite: 'syndicat', accreditation: 'a1', peut_gerer: false, peut_tenir_pv: true,
      ordre_du_jour: [{ id: 'p1', titre: 'Ouverture' }, { id: 'p2', titre: 'Griefs' }, { id: 'p3', titre: 'Varia' }],
    };
    const donnees = join(dossier, 'donnees.json');
    writeFileSync(donnees, JSON.stringify({
      'a-venir': { donnees: { a_repondre: [{ id: 's1', sorte: 'convocation', titre: seance.titre, de: 'Ana', debut: `${aujourdhui}T23:00:00Z`, lieu: 'Salle B' }], prochaine_seance: null } },
    }));
    const { syndicat, adresse } = await syndicatPour({ capacites: {}, roles: ['secretaire'] }, [], ['--donnees', donnees]);
    await syndicat.dire(`dossier seances ${JSON.stringify(seance)}`, /déposé\n/);
    return { ...env, FOLIENS_SERVEUR: adresse, faux: syndicat };
  }
  if (ecran === 'semaine') {
    const donnees = join(dossier, 'donnees.json');
    writeFileSync(donnees, JSON.stringify({
      agenda: { donnees: { occurrences: [
        { id: 'o-s9', nature: 'seance', identifiant: 's9', titre: 'Séance — Comité de griefs', debut: `${aujourdhui}T09:00`, fin: `${aujourdhui}T12:00`, accreditation: 'a1', lieu: 'Salle C', couleur: `#${MARQUE}` },
      ] } },
    }));
    const syndicat = lancer(enfants, fauxSyndicat, ['--donnees', donnees], env, /Faux syndicat (http:\/\/127\.0\.0\.1:\d+)/);
    return { ...env, FOLIENS_SERVEUR: (await syndicat.premier)[1] };
  }
  if (ecran === 'documents') {
    // Apache with the account's files (fauxTalk names the Apache program), then the union server that hands out that account.
    const apache = lancer(enfants, fauxTalk, ['camille', 'mdp-dav-essai'], env, /Apache DAV (http:\/\/127\.0\.0\.1:\d+)/);
    const [, nuage] = await apache.premier;
    const dav = piloter(apache, /^(ok|fin)\n/m);
    for (const [chemin, texte] of [['Rapports/budget-2026.txt', 'Budget'], ['Talk/photo.txt', 'pièce'], ['notes.txt', 'Première ligne'], ['ordre-du-jour.txt', 'Ordre']])
      await dav(`deposer ${chemin} ${texte}`);
    const syndicat = lancer(enfants, fauxSyndicat, ['--rulva', nuage, 'camille', 'mdp-dav-essai'], env, /Faux syndicat (http:\/\/127\.0\.0\.1:\d+)/);
    return { ...env, FOLIENS_SERVEUR: (await syndicat.premier)[1], FOLIENS_RULVA: nuage, dav };
  }
  const { nuage, ordre } = await lancerFauxTalk(enfants, fauxTalk, ['camille', 'mdp-app-essai'], env);
  const deBea = (plus) => ({ actorId: 'bea', actorDisplayName: 'Béa Tremblay', messageType: 'comment', isReplyable: true, markdown: true, timestamp: 1797000000, ...plus });
  await ordre(`capacites ${JSON.stringify({ capabilities: { spreed: { version: '21.0.0', features: ['chat-v2', 'reactions', 'chat-replies'], config: { attachments: { folder: '/Talk' } } } } })}`);
  if (ecran === 'appel') {
    await ordre(`salle ${JSON.stringify({ token: 'dbob', type: 1, name: 'bob', displayName: 'Bob Gagnon', participantType: 3, readOnly: 0, notificationLevel: 2, unreadMessages: 0, lastActivity: 1796000000, permissions: 254 })}`);
    await ordre('notifications []');
  } else await ordre(`salle ${JSON.stringify({ token: 'bureau', type: 2, name: 'Bureau syndical', displayName: 'Bureau syndical', participantType: 3, readOnly: 0, notificationLevel: 2, unreadMessages: 0, lastActivity: 1796000000, permissions: 254 })}`);
  // Enough text above the last messages that the room scrolls, and scrolls further once narrowed to 760 px.
  if (ecran === 'conversation')
    for (let i = 1; i <= 6; i++) await ordre(`poster bureau ${JSON.stringify(deBea({ message: `Point ${i} : un texte assez long pour tenir deux lignes dans la bulle, et trois quand la fenêtre se rétrécit.` }))}`);
  if (ecran === 'conversation') await ordre(`poster bureau ${JSON.stringify(deBea({ message: '**Assemblée** jeudi, `ordre du jour` sur https://exemple.ca' }))}`);
  if (ecran === 'conversation') await ordre(`poster bureau ${JSON.stringify(deBea({ message: '{file}', messageParameters: { file: { type: 'file', id: 'png1', name: 'affiche.png', path: 'Talk/affiche.png', mimetype: 'image/png' } } }))}`);
  const syndicat = lancer(enfants, fauxSyndicat, ['--rulva', nuage, 'camille', 'mdp-app-essai'], env, /Faux syndicat (http:\/\/127\.0\.0\.1:\d+)/);
  const [, adresse] = await syndicat.premier;
  // The union offers chat channels (none yet): the "Canaux" tab takes the focus in turn.
  await syndicat.dire('canaux []', /déposé\n/);
  return { ...env, FOLIENS_SERVEUR: adresse, FOLIENS_RULVA: nuage, ordreTalk: ordre };
}

let env;
let adresses = null;
let ordreTalk = null;
let faux = null;
let dav = null;
if (ecran) {
  const bureau = bureauFactice(dossier);
  adresses = bureau.adresses;
  ({ ordreTalk, faux, dav, ...env } = await demarrerFaux(bureau.env));
} else {
  env = { ...process.env, FOLIENS_SERVEUR: 'http://127.0.0.1:9' };
  for (const nom of ['XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME']) {
    env[nom] = join(dossier, nom.toLowerCase());
    mkdirSync(env[nom]);
  }
}
if (sombre) {
  env.GTK_THEME = 'Adwaita:dark';
  const racine = join(dossier, 'Foliens');
  mkdirSync(join(racine, 'Syndicat', 'Notes'), { recursive: true });
  const donnees = join(env.XDG_DATA_HOME, 'ca.quorvane.foliens');
  mkdirSync(donnees, { recursive: true });
  writeFileSync(join(donnees, 'reglages.json'), JSON.stringify({ racine }));
}
if (ecran === 'enregistrement') {
  // A private sound server with one silent output, for the window's player.
  const son = join(dossier, 'son');
  mkdirSync(son, { mode: 0o700 });
  const pulse = spawn('pulseaudio', ['--daemonize=no', '--exit-idle-time=-1', '--disallow-exit', '--use-pid-file=no', '-n', '--log-level=error',
    '--load=module-null-sink sink_name=muet', `--load=module-native-protocol-unix socket=${join(son, 'native')} auth-anonymous=1`],
    { env: { ...env, HOME: son, XDG_RUNTIME_DIR: son }, stdio: 'inherit' });
  enfants.push(pulse);
  let refus = null;
  pulse.once('error', (e) => (refus = e));
  try {
    await attendreQue(() => {
      if (refus || pulse.exitCode !== null) throw new Error(`le serveur de son ne démarre pas : ${refus ?? pulse.exitCode}`);
      return existsSync(join(son, 'native'));
    }, 'le serveur de son');
  } catch (e) {
    for (const e of enfants) e.kill('SIGTERM');
    throw e;
  }
  env.PULSE_SERVER = `unix:${join(son, 'native')}`;
}
const enfant = spawn(programme, [], { env: { ...env, GTK_IM_MODULE: 'gtk-im-context-simple' }, stdio: 'inherit' });
images = imagesFenetre(capture, sortie, enfant);
// The frame's bar: 32 px high, as wide as the 1280 px window.
const PIXELS_CADRE = 1280 * 32 * 0.8;
// The bound of the window's first screen, from the program's start.
const DEPART = 120000;
let code = 1;
try {
  const cadre = sombre ? '0f181e' : '17242c';
  // The sanitised program's first picture, on a loaded machine: its own bound.
  const pixels = await attendreImage(cadre, PIXELS_CADRE, DEPART);
  // The frame is drawn before the page knows its screen: a road's keys wait for
  // the first-run screen itself, its "Se connecter à QuorvaneWeb" in the accent colour.
  if (ecran) await attendreImage(ACCENT, BOUTON_ACCUEIL, DEPART);
  if (!ecran) {
    console.log(`ok - la fenêtre montre le cadre ${sombre ? 'et le rail en thème sombre' : "et l'accueil"} (${pixels} pixels du cadre) : ${sortie}`);
    code = 0;
  } else if (ecran === 'membre' || ecran === 'vote') {
    // "Je suis membre" after the staff sign-in and the folder link; each step's
    // first field follows the control that led to it. The fake's code is 123456.
    execFileSync('xdotool', ['mousemove', '800', '700']);
    await touches(['Tab', 3], 'Return', 'Tab', 'texte:camille@exemple.ca', 'Return');
    // The code's step follows the fake's answer to the code request: its keys wait for that request.
    const demande = async () => /camille/.test(await faux.dire('corps POST /api/v1/app/membre/code', /fin\n/));
    await attendreQue(demande, 'la demande de code au faux syndicat', DEPART);
    await touches(1000, 'Tab', 'texte:123456', 'Return');
    // The member home: its navigation's current entry in the accent's soft colour.
    const n = await attendreImage(ACCENT_DOUX, 150 * 30);
    if (ecran === 'membre') console.log(`ok - la fenêtre montre l'accueil du membre (${n} pixels de l'entrée courante) : ${sortie}`);
    else {
      // "Votes" in the navigation; "Voter" after its last entries. Each
      // step's controls then follow "← Votes", the screen's first.
      // The code's field follows "Envoyer mon code". Then yes; Ana and Cy for
      // the two seats; Yann first, Xavière second; "Vérifier mes choix", and
      // on the recap "Déposer mon vote".
      await touches(['Tab', 2], 'Return', 1500, ['Tab', 4], 'Return', 1000, ['Tab', 2], 'Return', 1000);
      await touches('Tab', 'texte:123456', 'Return', 1500);
      await touches('Tab', 'space', 'Tab', 'space', ['Tab', 2], 'space', 'Tab', '2', 'Tab', '1', 'Tab', 'Return', 1000, 'Tab', 'Return');
      // The fake's vote server holds the one envelope deposited.
      const enveloppes = async () => (await faux.dire('depots', /^fin\n/m)).split('\n').filter((l) => l.startsWith('depot ')).length;
      await attendreQue(async () => (await enveloppes()) > 0, "l'enveloppe au serveur de vote");
      const n = await attendreImage(ACCENT_DOUX, 150 * 30);
      // The receipt agrees with the server: no alert's colour.
      const alerte = compter(ALERTE_DOUX);
      const depots = await enveloppes();
      if (depots !== 1 || alerte > 0) throw new Error(`reçu : ${depots} enveloppes, ${alerte} pixels d'alerte`);
      console.log(`ok - la fenêtre montre le reçu du vote déposé (une enveloppe, ${n} pixels de l'entrée courante) : ${sortie}`);
    }
    code = 0;
  } else {
    // The first-run screen's first control is "Se connecter à QuorvaneWeb".
    execFileSync('xdotool', ['mousemove', '800', '700']);
    await touches('Tab', 'Return');
    const retour = await suivreConnexion(adresses);
    if (!retour.ok) throw new Error(`retour de connexion : ${retour.status}`);
    // The rail, once signed in: "Nouveau", "À venir", "Messages", "Agenda".
    // A view once chosen gives the focus to its title.
    await attendreImage(cadre, 1280 * 32 + 84 * 600);
    if (ecran === 'recu') {
      // "Dépenses", the third entry once the rights granting the expenses
      // module are read (eight entries before).
      await menuPlus(9, 305);
      // The expenses: the current tab and the expense's state, in the accent's
      // soft colour, once its list is read; then the expense's row.
      await attendreImage(ACCENT_DOUX, 2000 + 800, 60000, zone(84, 32, 500, 300));
      cliquer(290, 210);
      // The receipt drawn from the copy the program fetched through its file scheme.
      const n = await attendreImage(MARQUE, 240 * 180 * 0.9);
      console.log(`ok - la dépense montre l'image de son reçu (${n} pixels) : ${sortie}`);
    } else if (ecran === 'enregistrement') {
      // "Enregistrements", the third of the eight entries (no expenses module).
      await menuPlus(8, 305);
      // The recording's row, its state chip in the success colour's soft tone.
      await attendreImage(OK_DOUX, 800, 60000, zone(84, 32, 500, 200));
      cliquer(200, 128);
      // Its player's bar drawn, then the transcript's first passage, "0:00"
      // ("Écouter depuis ce moment").
      const lecteur = zone(476, 185, 788, 30);
      await attendreQue(() => compter(FOND_LECTEUR, lecteur) > 10000, 'le lecteur du son', 60000);
      cliquer(530, 308);
      // The bar's played part grows with the playing time: it covers the
      // whole bar (five rows of some 525 px) once the sound played to its end.
      const n = await attendreImage(LU_LECTEUR, 5 * 500, 60000, lecteur);
      // A click at the middle of the bar places the sound there.
      cliquer(884, 200);
      await attendreQue(() => {
        const m = compter(LU_LECTEUR, lecteur);
        return m > 5 * 200 && m < 5 * 330;
      }, 'le son placé à sa moitié', 60000);
      console.log(`ok - le détail de l'enregistrement joue son AAC jusqu'au bout (${n} pixels de la partie lue), puis se place à sa moitié : ${sortie}`);
    } else if (ecran === 'documents') {
      // "Documents", the fourth of the eight entries; its table's white ground once listed.
      await menuPlus(8, 372);
      await attendreImage(PAPIER_VIF, 100000, 60000, zone(100, 180, 860, 190));
      // Narrowed to 760 px while open, then the keyboard alone: past the
      // title, the bell, the sync state, the path, "Ouvrir sur QuorvaneWeb",
      // the two buttons and the filter, the first row; the arrows to
      // "notes.txt", its actions, the menu's second entry "Renommer", the name
      // typed on, Enter. Each step starts where the last one left the focus.
      await retrecir(760);
      await dormir(1000);
      await touches(['Tab', 8], 'Down', 'Down', 'Tab', 'Return', 'Down', 'Return', 'End', 'texte:-vu', 'Return');
      const noms = async () => (await dav('fichiers')).split('\n').filter((l) => l.includes('\t')).map((l) => l.split('\t')[0]);
      await attendreQue(async () => (await noms()).includes('notes.txt-vu'), 'le fichier renommé au clavier, sur Apache', DEPART);
      const n = await attendreImage(PAPIER_VIF, 50000, 60000, zone(0, 180, 760, 190));
      console.log(`ok - à 760 px et au clavier seul : les lignes, les flèches, le menu et le renommage (${n} pixels du tableau) : ${sortie}`);
    } else if (ecran === 'grief') {
      // "Griefs" in the rail; then the bell, "Connecter les documents",
      // "+ Nouveau grief", the five tabs, the search and the row's "Ouvrir →".
      await touches(['Tab', 5], 'Return', ['Tab', 10], 'Return');
      await attendreImage(OK, 2 * 50);
      // The wheel under the pointer brings the pieces up below the steps.
      execFileSync('xdotool', ['click', '--repeat', '3', '--delay', '150', '5']);
      // The completed steps' marks, in the success colour, still shown.
      const n = await attendreImage(OK, 2 * 50);
      console.log(`ok - le dossier du grief montre ses étapes (${n} pixels des étapes faites) et ses pièces : ${sortie}`);
    } else if (ecran === 'semaine') {
      // "À venir", the first view once signed in, with the meeting in "Ma
      // journée" (its coloured bar, some 3 × 40 px): a picture of its own.
      await attendreImage(MARQUE, 3 * 30);
      const avenir = sortie.replace(/\.png$/, '-avenir.png');
      execFileSync(capture, [avenir, cadre]);
      console.log(`ok - la fenêtre montre « À venir » : ${avenir}`);
      // Title, the bell, "Connecter les documents", "Mois", "Semaine".
      await touches(['Tab', 4], 'Return', ['Tab', 4], 'Return');
      // The meeting's coloured edge: 3 px along its three hours of 44 px.
      const n = await attendreImage(MARQUE, 3 * 44 * 3 * 0.9);
      console.log(`ok - la semaine montre la séance de 9 h à 12 h (${n} pixels de sa teinte)`);
      // Its day's column (seven of some 118 px from x 153), then a right click
      // on the meeting opens its menu there: a white panel at the pointer.
      const colonnes = [0, 1, 2, 3, 4, 5, 6].map((j) => compter(MARQUE, zone(153 + j * 118.5, 230, 118, 140)));
      const jour = colonnes.indexOf(Math.max(...colonnes));
      const [x, y] = [Math.round(153 + jour * 118.5 + 60), 300];
      const autour = zone(x - 260, y - 20, 520, 300);
      const avant = compter(PAPIER_VIF, autour);
      const { X, Y } = geometrie();
      execFileSync('xdotool', ['mousemove', String(X + x), String(Y + y), 'click', '3']);
      const menu = await attendreImage(PAPIER_VIF, avant + 150 * 80, 60000, autour);
      console.log(`ok - un clic droit sur la séance ouvre son menu (${menu - avant} pixels de plus du fond du menu) : ${sortie}`);
    } else if (ecran === 'seance') {
      // The convocation on "À venir", after the rail, the initials, the bell,
      // "Connecter les documents" and "Actualiser"; in the meeting, its
      // "Tenir le procès-verbal" after the back links, the two tabs, the three answers.
      // The console, its first control "← Fiche de la séance": "Ouvrir le procès-verbal";
      // then "Saisie générale" and the three points before the quick note.
      await touches(['Tab', 11], 'Return', 1500, ['Tab', 10], 'Return', 1500, ['Tab', 2], 'Return', 1500);
      await touches(['Tab', 5], 'texte:Quorum constaté', 'Return');
      // The note reaches the fake's minutes.
      const note = async () => (await faux.dire('journal', /^fin\n/m)).split('\n').filter((l) => l === 'requete POST /api/v1/app/seances/s1/pv').length;
      await attendreQue(async () => (await note()) >= 2, 'la note au procès-verbal');
      // The agenda's current point, in the accent's soft colour.
      const n = await attendreImage(ACCENT_DOUX, 200 * 22);
      console.log(`ok - la console du procès-verbal montre l'ordre du jour et la note (${n} pixels du point courant) : ${sortie}`);
    } else if (ecran === 'appel') {
      // Bob's conversation, then its first control, "Appel".
      await ouvrirLaSalle();
      await touches(1000, 'Tab', 'Return');
      // The call opens in the web office, in the desktop's browser.
      await attendreQue(
        () => readFileSync(adresses, 'utf8').includes('/messages/?ouvrir=dbob&appel=1'),
        "l'appel ouvert dans le bureau web",
      );
      await dormir(1000);
      const avant = await attendreImage(ACCENT, 0);
      const vifAvant = compter(PAPIER_VIF);
      // Bob calls: the banner's "Répondre" in the accent colour, once the alerts are read again.
      await ordreTalk(`notifications ${JSON.stringify([{
        notification_id: 50, app: 'spreed', object_type: 'call', object_id: 'dbob', subject: 'Bob Gagnon vous appelle', message: '',
        subjectRichParameters: { call: { type: 'call', id: 'dbob', name: 'Bob Gagnon', 'call-type': 'one2one' }, user: { type: 'user', id: 'bob', name: 'Bob Gagnon' } },
      }])}`);
      const n = await attendreImage(ACCENT, avant + 40 * 20, 30000);
      // The banner whole below the window's frame: its ground (some 13,000
      // pixels; under the frame, its top third hidden, some 7,500).
      const fond = compter(PAPIER_VIF) - vifAvant;
      if (fond < 11000) throw new Error(`le bandeau d'appel est caché sous le cadre (${fond} pixels de son fond)`);
      console.log(`ok - « Appel » ouvre le bureau web, et le bandeau d'appel entrant s'affiche sous le cadre (${n - avant} pixels de « Répondre », ${fond} de son fond) : ${sortie}`);
    } else {
      // Title, the bell, the sync state, two tabs, "+", the search, four filters, the room.
      await ouvrirLaSalle();
      // The image's preview, drawn from the picture the chat service gave.
      await attendreImage(MARQUE, 160 * 120 * 0.9);
      // The composer's field, at the foot of the conversation, takes a click.
      const { X, Y, HEIGHT } = geometrie();
      // Sent while the chat service is down: it waits in the outbox.
      await ordreTalk('tomber');
      execFileSync('xdotool', ['mousemove', String(X + 860), String(Y + HEIGHT - 28), 'click', '1']);
      await touches('texte:Envoyé hors ligne', 'Return');
      // The entry is held in the program's outbox, on disk, until the service is back.
      const envoi = () =>
        readdirSync(env.XDG_DATA_HOME, { recursive: true })
          .filter((f) => String(f).endsWith('envoi.json'))
          .some((f) => readFileSync(join(env.XDG_DATA_HOME, String(f)), 'utf8').includes('Envoyé hors ligne'));
      // A sanitised program on a loaded machine takes its time over the keys: the start-up's bound.
      await attendreQue(envoi, "l'envoi dans la boîte d'envoi", DEPART);
      await dormir(1000);
      const n = await attendreImage(MARQUE, 160 * 120 * 0.9);
      console.log(`ok - la conversation montre le texte riche, l'aperçu (${n} pixels) et l'envoi en attente : ${sortie}`);
      // The service back, the entry delivered: the keyboard alone, from the
      // field, on the newest message (the composer's "Joindre" between):
      // its actions, Escape, again, a reaction, again, "Répondre" after the
      // reaction's chip and the six reactions, a reply. Each step starts
      // where the last one left the focus.
      await ordreTalk('revenir');
      const messagesBureau = async () =>
        (await ordreTalk('messages bureau', /^fin\n/m)).split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
      const envoye = async () => (await messagesBureau()).find((m) => m.message === 'Envoyé hors ligne');
      await attendreQue(async () => (await envoye()) !== undefined, "l'envoi en attente livré au retour du service", DEPART);
      await dormir(1500);
      await touches('shift+Tab', 'shift+Tab', 'Return', 'Escape', 'Return', 'Tab', 'Return', 1000, 'Return', ['Tab', 8], 'Return');
      await touches('texte:Vu au clavier', 'Return');
      let reponse;
      await attendreQue(async () => {
        reponse = (await messagesBureau()).find((m) => m.message === 'Vu au clavier');
        return reponse !== undefined;
      }, 'la réponse écrite au clavier', DEPART);
      const reactions = (await envoye())?.reactions ?? {};
      if (reponse.parent?.message !== 'Envoyé hors ligne' || reactions['👍'] !== 1)
        throw new Error(`au clavier : la réponse cite ${JSON.stringify(reponse.parent?.message)}, réactions ${JSON.stringify(reactions)}`);
      console.log('ok - au clavier seul : les actions du message, Échap, une réaction et une réponse, le focus rendu chaque fois à leur bouton');
      // Narrowed to 760 px while open: the newest message, the reply (on the
      // accent's soft colour), stays whole above the composer. The strip just
      // above the composer's edge is the list's ground, not the bubble.
      await dormir(1000);
      await retrecir(760);
      const etroite = sortie.replace(/\.png$/, '-760.png');
      images = imagesFenetre(capture, etroite, enfant);
      const bulle = await attendreImage(ACCENT_DOUX, 3000, 30000, zone(380, HEIGHT - 200, 380, 120));
      const coupee = compter(ACCENT_DOUX, zone(380, HEIGHT - 127, 380, 6));
      if (coupee > 200) throw new Error(`760 px : le dernier message passe sous le composeur (${coupee} pixels de sa bulle au bord)`);
      console.log(`ok - à 760 px, le dernier message reste entier au-dessus du composeur (${bulle} pixels de sa bulle) : ${etroite}`);
    }
    code = 0;
  }
} catch (e) {
  console.log(`ÉCHEC - ${e.message}`);
  // The display as the failure left it, for a person to look at.
  try {
    execFileSync(capture, [sortie, '000000']);
  } catch {}
} finally {
  await finirFenetre(enfant, dossier, enfants);
}
process.exit(code);
