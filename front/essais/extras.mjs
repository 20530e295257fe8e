// Browser test of the chat's channels as a user, against the real program:
// Chromium loads the page from `PROGRAMME --servir 0`, whose union server
// (channels, advisor posts, grievances) and cloud (the chat service with its
// WebDAV tree) are the fakes of essais/ run as programs. In a channel: a reply
// in a thread, a poll created, voted and closed, the shared files paged back,
// a message filed as a grievance note and a file filed through the generic
// piece road; then the channel panels: browse, join, ask to join, create a
// channel with first members, edit its settings, accept a request, remove a
// member, archive it, and open an advisor post to every channel, then to
// chosen channels.
//   node essais/extras.mjs PROGRAMME FAUX_SYNDICAT FAUX_TALK

import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { attendreQue, bureauFactice, debutEssai, lancerFauxSyndicat, lancerFauxTalk, LIMITE, ouvrirProgramme, suivreConnexion, terminer } from './programme.mjs';

const { args, echecs, verifier } = debutEssai('extras.mjs', 'PROGRAMME FAUX_SYNDICAT FAUX_TALK', 3);
const [programme, fauxSyndicat, fauxTalk] = args;

const LOGIN = 'camille';
const MOT_DE_PASSE = 'mdp-app-essai';
const dossier = mkdtempSync(join(tmpdir(), 'foliens-canaux-'));
const enfants = [];

const CAPACITES = {
  capabilities: {
    spreed: {
      version: '21.0.0',
      features: ['chat-v2', 'reactions', 'chat-replies', 'threads', 'talk-polls', 'rich-object-list-media', 'chat-read-marker'],
      config: { attachments: { folder: '/Talk' }, chat: { 'max-length': 32000 } },
    },
  },
};
const MOI = {
  accreditations: [{ id: 'a1', nom: 'Syndicat des cols bleus', nom_court: 'Cols bleus', couleur: '#1f6f8b', roles: ['executif'] }],
  personne: { id: 42, nom: 'Camille Roy', courriel: 'camille@exemple.ca' },
  modules: [],
};
const CANAUX = [
  { id: 'general', nom: 'Général', accreditation: 'a1', sorte: 'ouvert', membre: true, etat: 'membre', jeton_talk: 'general', instance: { type: 'executif' } },
  { id: 'sst', nom: 'Comité SST', accreditation: 'a1', sorte: 'ouvert', visibilite: 'publique', membre: false, etat: 'a_rejoindre', instance: { type: 'cree' } },
  { id: 'fetes', nom: 'Fêtes', accreditation: 'a1', sorte: 'restreint', visibilite: 'sur_demande', membre: false, etat: 'a_demander', instance: { type: 'cree' } },
  {
    id: 'comite', nom: 'Comité de mobilisation', accreditation: 'a1', sorte: 'ouvert', visibilite: 'sur_demande', qui_ecrit: 'tous',
    membre: true, etat: 'membre', jeton_talk: null, instance: { type: 'cree' }, puis_gerer: true, puis_quitter: true, archive: false,
    demandes_en_attente: 1, demandes: [{ id: 'p2', nom: 'Eve Gagnon', le: '2026-12-01' }], membres: [{ id: 'p1', nom: 'Dan Roy' }],
  },
  { id: 'delegues', nom: 'Délégués', accreditation: 'a1', sorte: 'ouvert', visibilite: 'publique', membre: true, etat: 'membre',
    jeton_talk: null, instance: { type: 'cree' }, puis_gerer: true, archive: false, demandes: [], membres: [] },
];
const CONSEILLERS = [
  { id: 'k1', titre: 'Conseillère syndicale', accreditation: 'a1', personnes: [{ nom: 'Iris Lapointe' }], source: 'federation',
    federation: { nom_court: 'FTQ' }, acces: { defaut: true } },
];
const GRIEF = { id: 'g7', numero: 'G-2026-007', objet: 'Heures supplémentaires', accreditation: 'a1', statut: 'ouvert', membre: { nom: 'Léa Côté' } };
const salle = (token, type, nom, plus = {}) => ({
  token, type, name: nom, displayName: nom, participantType: 3, readOnly: 0, notificationLevel: 2, unreadMessages: 0,
  unreadMention: false, lastReadMessage: 0, lastActivity: 1796000000, canLeaveConversation: true, permissions: 254, ...plus,
});
const deBea = (texte, plus = {}) => ({
  actorId: 'bea', actorDisplayName: 'Béa Tremblay', message: texte, messageType: 'comment', isReplyable: true, markdown: true,
  timestamp: 1797000000, ...plus,
});
const fichierPartage = (id, nom) => ({
  id, actorDisplayName: 'Béa Tremblay', timestamp: 1797000000, message: '{file}',
  messageParameters: { file: { type: 'file', id: String(900 + id), name: nom, path: `Talk/${nom}`, size: 2048 } },
});

let navigateur;
try {
  const { env, adresses } = bureauFactice(dossier);

  // 1. The fakes, each answering one line per order on its standard input.
  const { nuage, ordre } = await lancerFauxTalk(enfants, fauxTalk, [LOGIN, MOT_DE_PASSE], env);
  const messagesDe = async (token) =>
    (await ordre(`messages ${token}`, /^fin\n/m)).split('\n').filter((l) => l && l !== 'fin').map((l) => JSON.parse(l));
  await ordre(`capacites ${JSON.stringify(CAPACITES)}`);
  await ordre(`salle ${JSON.stringify(salle('general', 2, 'Général'))}`);
  await ordre(`salle ${JSON.stringify(salle('dan', 1, 'Dan Roy'))}`);
  await ordre(`participants general ${JSON.stringify([{ actorType: 'users', actorId: LOGIN, displayName: 'Camille Roy', participantType: 3 }])}`);
  const racine = Number((await ordre(`poster general ${JSON.stringify(deBea('Horaire des quarts cet été', { isThread: true, threadTitle: 'Horaire d’été' }))}`)).match(/ok poster (\d+)/)[1]);
  await ordre(`poster general ${JSON.stringify(deBea('La réunion est confirmée pour mardi.'))}`);
  await ordre('ecrire Talk/preuve.pdf %PDF-1.4 preuve');
  await ordre(`poster general ${JSON.stringify(deBea('{file}', { messageParameters: { file: { type: 'file', id: '777', name: 'preuve.pdf', path: 'Talk/preuve.pdf', mimetype: 'application/pdf' } } }))}`);
  // The overview gives the 20 newest files: the two oldest only come with "Plus".
  const PHOTOS = Array.from({ length: 18 }, (_, i) => [40 + i, `photo-${i + 1}.jpg`]);
  const ANCIENS = [[5, 'statuts-2019.pdf'], [3, 'proces-verbal-2018.pdf']];
  for (const [id, nom] of [[30, 'ordre-du-jour.pdf'], [20, 'budget.ods'], ...PHOTOS, ...ANCIENS]) await ordre(`partager general file ${JSON.stringify(fichierPartage(id, nom))}`);

  const { adresse: adresseSyndicat, dire } = await lancerFauxSyndicat(enfants, fauxSyndicat, ['--moi', JSON.stringify(MOI), '--rulva', nuage, LOGIN, MOT_DE_PASSE], env);
  const lu = async (ligne, mot) => JSON.parse((await dire(ligne, new RegExp(`${mot} (.*)\\n`))).match(new RegExp(`${mot} (.*)\\n`))[1]);
  await dire('deposer messagerie/moi {"pont_uid":""}', /déposé\n/);
  await dire(`deposer messagerie/annuaire ${JSON.stringify({
    moi: { rulva_uid: LOGIN },
    groupes: [{ groupe: { titre: 'Exécutif', accreditation: 'a1' }, personnes: [
      { id: 'p1', nom: 'Dan Roy', role: 'Trésorier', rulva_uid: 'dan' },
      { id: 'p2', nom: 'Eve Gagnon', role: 'Secrétaire', rulva_uid: 'eve' },
      { id: 'p4', nom: 'Hugo Paré', role: 'Délégué', rulva_uid: 'hugo' },
    ] }],
  })}`, /déposé\n/);
  await dire(`canaux ${JSON.stringify(CANAUX)}`, /déposé\n/);
  await dire(`conseillers ${JSON.stringify(CONSEILLERS)}`, /déposé\n/);
  await dire(`dossier griefs ${JSON.stringify(GRIEF)}`, /déposé\n/);

  let origine, page, erreursPage;
  ({ origine, navigateur, page, erreursPage } = await ouvrirProgramme(enfants, programme, { ...env, FOLIENS_RULVA: nuage }, adresseSyndicat, dossier));
  const bouton = (nom, dans = page) => dans.getByRole('button', { name: nom, exact: true });
  const bandeau = page.locator('.message-bandeau');

  // 2. Sign-in; the channels tab and the channel "Général".
  await page.goto(`${origine}/`);
  await bouton('Se connecter à QuorvaneWeb').click();
  const retour = await suivreConnexion(adresses);
  verifier(retour.ok, `retour de connexion reçu (${retour.status})`);
  const rail = page.getByRole('navigation', { name: 'Modules' });
  await rail.waitFor({ timeout: LIMITE });
  await rail.getByRole('button', { name: /Messages/ }).click();
  await page.getByRole('tab', { name: /Canaux/ }).click();
  const liste = page.locator('aside.liste');
  await liste.locator('button.salle').filter({ hasText: 'Général' }).click();
  const conversation = page.locator('section.conversation');
  await conversation.getByText('La réunion est confirmée pour mardi.').waitFor({ timeout: LIMITE });

  // 2b. At 760 px, a discussion left open behind "Canaux": "Retour aux canaux" gives the list back.
  await page.getByRole('tab', { name: /Discussions/ }).click();
  await liste.locator('button.salle').filter({ hasText: 'Dan Roy' }).click();
  await page.locator('section.conversation[aria-label="Dan Roy"]').waitFor({ timeout: LIMITE });
  await page.getByRole('tab', { name: /Canaux/ }).click();
  await liste.locator('button.salle').filter({ hasText: 'Général' }).click();
  await conversation.getByText('La réunion est confirmée pour mardi.').waitFor({ timeout: LIMITE });
  await page.setViewportSize({ width: 760, height: 800 });
  await bouton('Retour aux canaux', conversation).click();
  await liste.locator('button.salle').filter({ hasText: 'Général' }).waitFor({ timeout: LIMITE });
  verifier(await liste.isVisible(), '760 px : la liste des canaux revient');
  await page.getByRole('tab', { name: /Discussions/ }).click();
  await page.locator('section.conversation[aria-label="Dan Roy"]').waitFor({ timeout: LIMITE });
  verifier(true, '760 px : la discussion laissée ouverte se retrouve sous son onglet');
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.getByRole('tab', { name: /Canaux/ }).click();
  await liste.locator('button.salle').filter({ hasText: 'Général' }).click();
  await conversation.getByText('La réunion est confirmée pour mardi.').waitFor({ timeout: LIMITE });

  // 3. A reply in the thread of a root.
  await conversation.getByText('Horaire des quarts cet été').click();
  await bouton('Répondre dans le fil', conversation).click();
  const fil = page.getByRole('complementary', { name: 'Fil de discussion' });
  await fil.getByRole('heading', { name: 'Horaire d’été' }).waitFor({ timeout: LIMITE });
  await fil.getByRole('textbox', { name: 'Répondre dans le fil' }).fill('Je prends le quart de nuit.');
  await fil.getByRole('textbox', { name: 'Répondre dans le fil' }).press('Enter');
  await fil.getByText('Je prends le quart de nuit.').waitFor({ timeout: LIMITE });
  // The reply shows at once as an outbox entry; the chat service holds it a moment later.
  let reponseFil;
  await attendreQue(async () => {
    reponseFil = (await messagesDe('general')).find((m) => m.message === 'Je prends le quart de nuit.');
    return reponseFil !== undefined;
  }, 'la réponse du fil arrive au service');
  verifier(reponseFil?.threadId === racine, `la réponse part dans le fil (${reponseFil?.threadId} / ${racine})`);
  verifier(!(await conversation.locator(':scope > .liste').getByText('Je prends le quart de nuit.').count()), 'la réponse du fil reste hors de la liste');
  // The room under the open panel is out of the tab order: Shift+Tab from the panel's first control leaves the room.
  await bouton('Fermer le fil', fil).focus();
  await page.keyboard.press('Shift+Tab');
  const avantLeFil = await page.evaluate(() => {
    const e = document.activeElement;
    return e?.closest('.conversation') && !e.closest('.fil') ? (e.getAttribute('aria-label') ?? e.textContent.trim()) : null;
  });
  verifier(avantLeFil === null, `rien de la conversation sous le fil ne prend le focus (${avantLeFil})`);
  // At 760 px the floating "Nouveau" button leaves the thread's field and its send button uncovered.
  await page.setViewportSize({ width: 760, height: 800 });
  await page.locator('nav.onglets').waitFor({ timeout: LIMITE });
  const champFil = fil.getByRole('textbox', { name: 'Répondre dans le fil' });
  await champFil.fill('Brouillon du fil');
  const boite = (l) => l.evaluate((e) => {
    const r = e.getBoundingClientRect();
    return { g: r.left, d: r.right, h: r.top, b: r.bottom };
  });
  const flottant = await boite(page.getByRole('button', { name: 'Nouveau', exact: true }));
  const couverts = [];
  for (const [nom, l] of [['le champ', champFil], ['Envoyer', bouton('Envoyer', fil)]]) {
    const r = await boite(l);
    if (r.g < flottant.d && flottant.g < r.d && r.h < flottant.b && flottant.h < r.b) couverts.push(nom);
  }
  verifier(couverts.length === 0, `760 px : rien du fil sous « Nouveau » (${couverts.join(', ')})`);
  await champFil.fill('');
  await page.setViewportSize({ width: 1280, height: 800 });
  await bouton('Fermer le fil', fil).click();

  // 4. A poll: created from the composer, voted, closed.
  await bouton('Joindre', conversation).click();
  await page.getByRole('menuitem', { name: 'Sondage' }).click();
  const dialogue = page.getByRole('dialog', { name: 'Nouveau sondage' });
  await dialogue.getByRole('textbox', { name: 'Question' }).fill('Quel soir pour l’assemblée ?');
  await dialogue.getByRole('textbox', { name: 'Réponse 1' }).fill('Mardi');
  await dialogue.getByRole('textbox', { name: 'Réponse 2' }).fill('Jeudi');
  await bouton('Publier', dialogue).click();
  const carte = conversation.locator('.sondage').filter({ hasText: 'Quel soir pour l’assemblée ?' });
  await carte.getByRole('radio').nth(1).waitFor({ timeout: LIMITE });
  await carte.getByRole('radio').nth(1).check();
  await bouton('Voter', carte).click();
  await carte.getByText('✓ Jeudi').waitFor({ timeout: LIMITE });
  await bouton('Fermer le sondage', carte).click();
  await carte.getByText(/^Fermé · 1 vote/).waitFor({ timeout: LIMITE });
  verifier(true, 'sondage créé, voté et fermé');

  // 5. Shared files, paged back.
  await page.getByRole('tab', { name: 'Fichiers' }).click();
  await conversation.getByText('ordre-du-jour.pdf').waitFor({ timeout: LIMITE });
  verifier(await conversation.getByText('budget.ods').count() === 1, 'les fichiers partagés sont listés');
  verifier(await conversation.getByText(ANCIENS[0][1]).count() === 0, 'les fichiers plus anciens attendent « Plus »');
  await bouton('Plus', conversation).click();
  for (const [, nom] of ANCIENS) await conversation.getByText(nom).waitFor({ timeout: LIMITE });
  verifier((await ordre('journal', /^fin\n/m)).includes('objectType=file&limit=50&lastKnownMessageId=20'), 'la page suivante part du plus ancien fichier montré');
  verifier(await conversation.getByText('ordre-du-jour.pdf').count() === 1, 'la page suivante s’ajoute aux fichiers montrés');
  // Past the oldest file the answer is empty: "Plus" goes away.
  await bouton('Plus', conversation).click();
  await bouton('Plus', conversation).waitFor({ state: 'detached', timeout: LIMITE });
  verifier((await ordre('journal', /^fin\n/m)).includes('lastKnownMessageId=3'), 'la dernière page part du plus ancien fichier');
  await page.getByRole('tab', { name: 'Messages' }).click();

  // 6. Filing: a message as a grievance note, then the file through the piece road.
  await conversation.getByText('La réunion est confirmée pour mardi.').click();
  await bouton('Verser au dossier', conversation).click();
  const verser = page.getByRole('dialog', { name: 'Verser au dossier' });
  await verser.getByRole('option', { name: /G-2026-007/ }).click();
  await bouton('Verser', verser).click();
  await bandeau.getByText('Versé au dossier : G-2026-007.').waitFor({ timeout: LIMITE });
  const note = JSON.parse((await dire('corps /api/v1/app/notes', /fin\n/)).match(/corps (.*)\n/)[1]);
  verifier(note.cible?.id === 'g7' && note.titre === 'Message de Béa Tremblay' && /^La réunion est confirmée pour mardi\.\n\n— Béa Tremblay, .+, depuis Messages$/.test(note.corps),
    `la note citée arrive au grief (${JSON.stringify(note).slice(0, 160)})`);
  await dire('refuser POST /api/v1/app/messagerie/verser-fichier 404 NOT_FOUND Route inconnue.', /refus prêt\n/);
  // The file's bubble holds its open button: its actions come by the row's own button.
  await conversation.locator('.ligne-message').filter({ hasText: 'preuve.pdf' }).getByRole('button', { name: 'Actions du message' }).click();
  await bouton('Verser au dossier', conversation).click();
  await verser.getByRole('option', { name: /G-2026-007/ }).click();
  await bouton('Verser', verser).click();
  await bandeau.getByText('Versé au dossier : G-2026-007.').waitFor({ timeout: LIMITE });
  await attendreQue(async () => (await lu('dossiers pieces', 'dossiers')).length > 0, 'la pièce arrive au faux syndicat');
  const pieces = await lu('dossiers pieces', 'dossiers');
  verifier(pieces.length === 1 && pieces[0].titre === 'preuve.pdf' && pieces[0].televersement, `la pièce passe par le téléversement (${JSON.stringify(pieces).slice(0, 160)})`);

  // 7. Browse: join an open channel, ask to join one on request.
  await page.getByRole('tab', { name: /Canaux/ }).click();
  await bouton('Parcourir les canaux', liste).click();
  const parcourir = page.getByRole('region', { name: 'Parcourir les canaux' });
  await bouton('Demander à rejoindre', parcourir).click();
  await parcourir.getByText('Demande envoyée').waitFor({ timeout: LIMITE });
  verifier((await lu('canal fetes', 'canal')).etat === 'demande_envoyee', 'la demande est reçue');
  await bouton('Rejoindre', parcourir).click();
  await attendreQue(async () => (await lu('canal sst', 'canal')).membre === true, 'le canal ouvert est rejoint');

  // 8. A new channel with two first members; it opens on its settings (no room yet).
  await bouton('Nouveau canal', liste).click();
  const nouveau = page.getByRole('region', { name: 'Nouveau canal' });
  await nouveau.getByRole('textbox', { name: 'Nom' }).fill('Comité vert');
  await nouveau.getByRole('checkbox', { name: /Hugo Paré/ }).check();
  await nouveau.getByRole('checkbox', { name: /Eve Gagnon/ }).check();
  await nouveau.getByRole('heading', { name: 'Premiers membres (2)' }).waitFor({ timeout: LIMITE });
  await bouton('Créer le canal', nouveau).click();
  const reglagesVert = page.getByRole('region', { name: 'Comité vert' });
  await reglagesVert.getByRole('textbox', { name: 'Description' }).fill('Environnement au travail');
  await bouton('Enregistrer', reglagesVert).click();
  await attendreQue(async () => (await lu('canal cree-1', 'canal')).description === 'Environnement au travail', 'les réglages du nouveau canal sont enregistrés');
  const cree = await lu('canal cree-1', 'canal');
  const ids = (l) => (l ?? []).map((m) => m?.id ?? m).sort().join(',');
  verifier(ids(cree.membres) === 'p2,p4', `les deux premiers membres sont dans le canal créé (${ids(cree.membres)})`);
  const creation = JSON.parse((await dire('corps POST /api/v1/app/messagerie/canaux', /fin\n/)).match(/corps (.*)\n/)[1]);
  verifier(creation.nom === 'Comité vert' && ids(creation.membres) === 'p2,p4', `la création porte les deux membres (${JSON.stringify(creation)})`);
  const ecritures = (await dire('journal', /fin\n/)).split('\n').filter((l) => /^requete POST \/api\/v1\/app\/messagerie\/canaux(\/cree-1\/membres)?$/.test(l));
  verifier(ecritures.length === 1, `une seule requête crée le canal et ses membres (${ecritures.join(' | ')})`);

  // 9. From the administration list: accept a request, remove a member, archive.
  await bouton('Retour aux canaux', page.getByRole('region', { name: 'Comité vert' })).click();
  await bouton('Tous les canaux', liste).click();
  const tous = page.getByRole('region', { name: 'Tous les canaux' });
  await tous.getByRole('listitem').filter({ hasText: 'Comité de mobilisation' }).getByRole('button', { name: 'Réglages' }).click();
  const reglages = page.getByRole('region', { name: 'Comité de mobilisation' });
  await bouton('Accepter', reglages).click();
  await reglages.getByText('Aucune demande.').waitFor({ timeout: LIMITE });
  await reglages.getByRole('listitem').filter({ hasText: 'Dan Roy' }).getByRole('button', { name: 'Retirer' }).click();
  await reglages.getByText('Retirer Dan Roy ?').waitFor({ timeout: LIMITE });
  await reglages.getByRole('listitem').filter({ hasText: 'Dan Roy' }).getByRole('button', { name: 'Retirer' }).click();
  await attendreQue(async () => !(await lu('canal comite', 'canal')).membres.some((m) => m.id === 'p1'), 'Dan est retiré');
  await bouton('Archiver le canal', reglages).click();
  await bouton('Archiver le canal', reglages).click();
  await attendreQue(async () => (await lu('canal comite', 'canal')).archive === true, 'le canal est archivé');
  const comite = await lu('canal comite', 'canal');
  verifier(comite.membres.some((m) => m.id === 'p2') && comite.demandes.length === 0, 'la demande acceptée fait d’Eve un membre');

  // 10. An advisor post opened to every channel, then to two chosen channels.
  await bouton('Retour aux canaux', reglages).click();
  await bouton('Retour aux canaux', tous).click();
  await bouton('Accès des conseiller·ères', liste).click();
  const acces = page.getByRole('region', { name: 'Conseillère syndicale' });
  await acces.getByRole('radio', { name: /Tous les canaux/ }).check();
  await bouton('Enregistrer', acces).click();
  await acces.getByText('Enregistré.').waitFor({ timeout: LIMITE });
  verifier((await lu('conseiller k1', 'conseiller')).acces?.tous === true, 'le poste de conseillère ouvre tous les canaux');
  await acces.getByRole('radio', { name: /Canaux choisis/ }).check();
  for (const nom of ['Délégués', 'Comité de mobilisation']) await acces.getByRole('checkbox', { name: nom, exact: true }).check();
  verifier(!(await acces.getByRole('checkbox', { name: 'Comité vert', exact: true }).isChecked()), 'Comité vert reste hors du choix');
  await bouton('Enregistrer', acces).click();
  const corpsPoste = async () => JSON.parse((await dire('corps PUT /api/v1/app/messagerie/conseillers/k1', /fin\n/)).match(/corps (.*)\n/)[1]);
  await attendreQue(async () => (await corpsPoste()).tous === false, 'le choix de canaux arrive au serveur');
  await acces.getByText('Enregistré.').waitFor({ timeout: LIMITE });
  const choix = await corpsPoste();
  const trie = (o) => JSON.stringify(Object.entries(o).sort(([a], [b]) => a.localeCompare(b)));
  verifier(trie(choix) === trie({ accreditation: 'a1', tous: false, canaux: ['delegues', 'comite'] }),
    `le poste s’ouvre aux deux canaux choisis, rien de plus (${JSON.stringify(choix)})`);
  const poste = await lu('conseiller k1', 'conseiller');
  verifier(ids(poste.acces?.canaux) === 'comite,delegues' && !poste.acces?.tous, 'le poste tient les canaux choisis');

  verifier(erreursPage.length === 0, `aucune erreur de la page : ${erreursPage.join(' | ')}`);
} catch (e) {
  echecs.push(String(e));
  console.error(e);
}
await terminer({ navigateur, enfants, dossier, echecs });
