// Browser test of the recordings against the real program: Chromium loads the
// page from `PROGRAMME --servir 0`, signed in to the fake union server. The
// recorder refuses on a computer; a recording left on the device as a phone leaves it (its record and audio in
// the data folder) is completed and sent, and reaches the fake once; "À
// classer" renames a speaker and files a recording, each write carrying the
// revision it read (If-Match); a union recording's audio seeks, its file
// answered by byte ranges (206).
//   node essais/enregistrements.mjs PROGRAMME FAUX_SYNDICAT

import { mkdirSync, mkdtempSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { attendreQue, boutonsNus, bureauFactice, debutEssai, lancerFauxSyndicat, LIMITE, ouvrirProgramme, seConnecter, terminer } from './programme.mjs';

const { args, echecs, verifier } = debutEssai('enregistrements.mjs', 'PROGRAMME FAUX_SYNDICAT', 2);
const [programme, fauxSyndicat] = args;

const dossier = mkdtempSync(join(tmpdir(), 'foliens-enregistrements-'));
const enfants = [];

const MOI = {
  accreditations: [{ id: 'a1', nom: 'Syndicat des cols bleus', nom_court: 'Cols bleus', capacites: { create_items: true }, roles: ['conseiller'] }],
  personne: { id: 42, nom: 'Camille Roy', courriel: 'camille@exemple.ca' },
  modules: [],
};
const CLIENT = '0f4c2a9e-5b1d-4c3e-8f7a-6b5c4d3e2f1a';
const A_CLASSER = {
  id: 'k1',
  accreditation: 'a1',
  titre: 'Rencontre du 15 janvier',
  type: 'rencontre_patronale',
  etat: 'transcrit',
  enregistre_le: '2026-01-15T10:30:00-05:00',
  duree_s: 65,
  confidentiel: true,
  note: '',
  signets: [],
  photos: [],
  voix: ['Voix 1', 'Voix 2'],
  segments: [{ i: 0, debut: 4, voix: 'Voix 1', texte: 'Bonjour' }],
  peut_gerer: true,
};
const DU_SYNDICAT = {
  id: 'e1',
  accreditation: 'a1',
  titre: 'Assemblée de janvier',
  type: 'assemblee',
  date: '2026-01-20',
  duree_secondes: 10,
  statut: 'done',
  transcription: [{ locuteur: 'Ana', debut: 7, texte: 'La prime de soir' }],
  texte: '',
};

// Ten seconds of silent 16-bit mono PCM at 8 kHz.
function sonWav() {
  const donnees = 8000 * 2 * 10;
  const b = Buffer.alloc(44 + donnees);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + donnees, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(8000, 24);
  b.writeUInt32LE(16000, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36);
  b.writeUInt32LE(donnees, 40);
  return b;
}

let navigateur;
try {
  const { env, adresses } = bureauFactice(dossier);
  const son = join(dossier, 'son.wav');
  writeFileSync(son, sonWav());
  const { adresse: adresseSyndicat, dire } = await lancerFauxSyndicat(enfants, fauxSyndicat, ['--moi', JSON.stringify(MOI)], env);
  await dire(`dossier captations ${JSON.stringify(A_CLASSER)}`, /déposé\n/);
  await dire(`dossier enregistrements ${JSON.stringify(DU_SYNDICAT)}`, /déposé\n/);
  await dire(`fichier captations/e1/audio ${son}`, /déposé\n/);
  const depots = async () =>
    (await dire('captations', /fin\n/)).split('\n').filter((l) => l.startsWith('captation ')).map((l) => JSON.parse(l.slice(10)));

  let origine, page, erreursPage, ecritures;
  ({ origine, navigateur, page, erreursPage, ecritures } = await ouvrirProgramme(enfants, programme, env, adresseSyndicat, dossier));
  const plages = [];
  page.on('response', (r) => {
    if (new URL(r.url()).pathname.startsWith('/fichier/'))
      plages.push({ statut: r.status(), plage: r.request().headers().range ?? null, contenu: r.headers()['content-range'] ?? null });
  });
  const bouton = (nom) => page.getByRole('button', { name: nom, exact: true });
  const rail = page.getByRole('navigation', { name: 'Modules' });

  await page.goto(`${origine}/`);
  verifier((await seConnecter(page, adresses)) === 200, 'connecté au faux syndicat');
  await rail.waitFor({ timeout: LIMITE });

  // 0. On a computer the recorder refuses: the banner says so, the panel
  // stays ready and closes.
  await rail.getByRole('button', { name: 'Nouveau' }).click();
  await page.getByRole('menuitem', { name: 'Enregistrer une rencontre' }).click();
  await bouton("Démarrer l'enregistrement").click();
  await page.locator('.message-bandeau').getByText("Offert sur le téléphone seulement pour l'instant.").waitFor({ timeout: LIMITE });
  verifier(await page.getByText('Prêt', { exact: true }).isVisible(), 'refusé sur un ordinateur, le panneau reste « Prêt »');
  const panneau = page.getByRole('dialog', { name: 'Enregistrer une rencontre' });
  // "Prêt" below the page-drawn frame; the start button's text inside its circle.
  const capture = await panneau.evaluate((p) => {
    const pret = [...p.querySelectorAll('span')].find((s) => s.textContent === 'Prêt').getBoundingClientRect();
    const b = p.querySelector('.demarrer');
    const r = b.getBoundingClientRect();
    const plage = document.createRange();
    plage.selectNodeContents(b);
    const t = plage.getBoundingClientRect();
    const rayon = r.width / 2;
    const coins = [[t.left, t.top], [t.right, t.top], [t.left, t.bottom], [t.right, t.bottom]];
    const dedans = coins.every(([x, y]) => Math.hypot(x - (r.left + rayon), y - (r.top + rayon)) <= rayon);
    return { pret: pret.top, cadre: document.querySelector('.barre[data-region-glisser]')?.getBoundingClientRect().bottom ?? 0, dedans };
  });
  verifier(capture.cadre === 32 && capture.pret >= capture.cadre && capture.dedans, `« Prêt » sous le cadre, le texte dans le cercle : ${JSON.stringify(capture)}`);
  await panneau.getByRole('button', { name: 'Fermer' }).click();
  await panneau.waitFor({ state: 'detached', timeout: LIMITE });

  // The recording a phone leaves after a stop: its record in the data
  // folder's "captations", its audio in the recorder's folder.
  const donnees = join(env.XDG_DATA_HOME, readdirSync(env.XDG_DATA_HOME).find((n) => n !== 'applications'));
  const enregistreur = join(donnees, 'files', 'enregistrements');
  mkdirSync(enregistreur, { recursive: true });
  mkdirSync(join(donnees, 'captations'), { recursive: true });
  writeFileSync(join(enregistreur, `${CLIENT}.aac`), Buffer.alloc(4096, 7));
  writeFileSync(
    join(donnees, 'captations', `${CLIENT}.json`),
    JSON.stringify({
      client_id: CLIENT,
      confidentiel: true,
      transcrire: true,
      enregistre_le: '2026-01-15T10:30:00-05:00',
      duree_s: 65,
      signets: [{ t: 12, texte: '' }],
      audio: { chemin: join(enregistreur, `${CLIENT}.aac`), type_mime: 'audio/aac' },
      photos: [],
      etat: 'a_completer',
    }),
  );

  await rail.getByRole('button', { name: 'Plus' }).click();
  await page.getByRole('group', { name: 'Vie quorvane' }).getByRole('button', { name: 'Enregistrements', exact: true }).click();

  // 1. Completed on the computer, sent once, at the fake.
  await page.getByText("À compléter avant l'envoi").waitFor({ timeout: LIMITE });
  await bouton('Compléter et envoyer').click();
  await page.getByRole('heading', { name: 'Enregistrement à compléter' }).waitFor({ timeout: LIMITE });
  await page.getByLabel('Type de rencontre').selectOption('grief');
  await page.getByLabel('Personne rencontrée').fill('  Alex Côté ');
  await bouton('Envoyer au syndicat').dblclick();
  await panneau.waitFor({ state: 'detached', timeout: LIMITE });
  await attendreQue(async () => (await depots()).length > 0, "le dépôt de l'enregistrement au faux syndicat", 60000);
  await page.getByText('Reçu par le syndicat').waitFor({ timeout: LIMITE });
  const recus = await depots();
  verifier(
    recus.length === 1 &&
      recus[0].client_id === CLIENT &&
      recus[0].type === 'grief' &&
      recus[0].accreditation === 'a1' &&
      recus[0].note.includes('Personne rencontrée : Alex Côté') &&
      JSON.stringify(recus[0].signets) === '[{"t":12,"texte":"Signet"}]',
    `un seul dépôt, complété : ${JSON.stringify(recus)}`,
  );

  // 2. "À classer": a speaker renamed, then the recording filed as a new
  // grievance; each write carries the revision of what was read.
  await page.getByRole('button', { name: /^À classer 1$/ }).click();
  // The sound comes after the record (held back here): nothing below the
  // player moves when it does, so a click aimed at a speaker lands on it.
  let lacherSon;
  let sonDemande = false;
  const sonRetenu = new Promise((r) => (lacherSon = r));
  await page.route('**/ipc/app_fichier', async (route) => {
    sonDemande = true;
    await sonRetenu;
    await route.continue();
  });
  await page.getByRole('button', { name: /Rencontre du 15 janvier/ }).click();
  // The sound is asked for once the record is read: the page then stands as the user sees it.
  await attendreQue(() => sonDemande, "la demande du son de l'enregistrement");
  await page.locator('button:not([disabled])', { hasText: /^Voix 1$/ }).waitFor({ timeout: LIMITE });
  const avantSon = (await bouton('Voix 1').boundingBox())?.y;
  lacherSon();
  await page.locator('audio').waitFor({ timeout: LIMITE });
  const apresSon = (await bouton('Voix 1').boundingBox())?.y;
  await page.unroute('**/ipc/app_fichier');
  verifier(avantSon !== undefined && avantSon === apresSon, `le lecteur arrivé ne déplace pas les voix : ${avantSon} puis ${apresSon}`);
  await bouton('Voix 1').click();
  await page.getByLabel('Nom de la voix').fill('Alex');
  await page.getByLabel('Nom de la voix').press('Enter');
  await bouton('Alex').waitFor({ timeout: LIMITE });
  await page.getByLabel('Ouvrir un grief').check();
  await page.getByLabel('Objet du grief *').fill('Horaires imposés');
  await bouton('Classer et ouvrir le grief').dblclick();
  await page.getByText('Grief ouvert en brouillon').waitFor({ timeout: LIMITE });
  verifier(await page.getByText('à fixer', { exact: true }).isVisible(), 'le grief ouvert sans délai montre « à fixer »');
  const fiche = JSON.parse((await dire('dossiers captations', /dossiers (.*)\n/)).match(/dossiers (.*)\n/)[1])[0];
  verifier(
    JSON.stringify(ecritures.map((e) => [e.methode, e.chemin, e.revision])) ===
      JSON.stringify([['PATCH', 'captations/k1/voix', '1'], ['POST', 'captations/k1/classer', '2']]),
    `renommage puis classement, chacun à sa révision : ${JSON.stringify(ecritures)}`,
  );
  verifier(fiche.voix[0] === 'Alex' && fiche.classement?.grief?.objet === 'Horaires imposés', `au faux syndicat : ${JSON.stringify(fiche)}`);

  // The detail's buttons ("← À classer", the speakers, bookmarks and times) are the theme's, in both themes.
  for (const theme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: theme });
    const nus = await boutonsNus(page.locator('section.a-classer'));
    verifier(nus.length === 0, `« À classer » (${theme}) : aucun bouton du navigateur : ${nus.join(' | ')}`);
  }
  await page.emulateMedia({ colorScheme: 'light' });

  // 3. A union recording: its audio seeks, served by byte ranges.
  await bouton('← À classer').click();
  await bouton('← Enregistrements').click();
  await page.getByRole('button', { name: /Assemblée de janvier/ }).click();
  const audio = page.locator('audio');
  await audio.waitFor({ timeout: LIMITE });
  const position = await audio.evaluate(
    (a) =>
      new Promise((resoudre) => {
        const fin = setTimeout(() => resoudre(`délai : ${a.error?.code ?? ''} ${a.readyState}`), 20000);
        const chercher = () => {
          a.addEventListener('seeked', () => {
            clearTimeout(fin);
            resoudre(Math.round(a.currentTime));
          }, { once: true });
          a.currentTime = 7;
        };
        if (a.readyState >= 1) chercher();
        else a.addEventListener('loadedmetadata', chercher, { once: true });
      }),
  );
  verifier(position === 7, `le son se place à 7 s : ${position}`);
  verifier(
    plages.some((p) => p.statut === 206 && p.plage && /^bytes \d+-\d+\/\d+$/.test(p.contenu ?? '')),
    `le fichier du son servi par plages : ${JSON.stringify(plages)}`,
  );
  await page.getByText('La prime de soir').waitFor({ timeout: LIMITE });

  verifier(erreursPage.length === 0, `aucune erreur de la page : ${erreursPage.join(' | ')}`);
} catch (e) {
  echecs.push(String(e));
  console.error(e);
} finally {
  await terminer({ navigateur, enfants, dossier, echecs });
}
