// Browser test of the meetings against the real program: Chromium loads the
// page from `PROGRAMME --servir 0`, signed in to the fake union server. A
// convocation from "À venir" opens the meeting: answered while the network
// cuts the request (kept in the pending sends), then answered anew on line
// (the kept answer abandoned: the fake holds only the newer one, and a replay
// sends nothing). The secretary takes the minutes: a note, one refused by the
// network and put back, then sent with the same key; a motion with its
// tally; the deposit. A manager creates a meeting with an outside guest and a
// room of the app.
//   node essais/seances.mjs PROGRAMME FAUX_SYNDICAT

import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { attendreQue, boutonsNus, bureauFactice, commande, debutEssai, lancerFauxSyndicat, LIMITE, ouvrirProgramme, seConnecter, terminer } from './programme.mjs';

const { args, echecs, verifier } = debutEssai('seances.mjs', 'PROGRAMME FAUX_SYNDICAT', 2);
const [programme, fauxSyndicat] = args;

const dossier = mkdtempSync(join(tmpdir(), 'foliens-seances-'));
const enfants = [];

const bientot = new Date(Date.now() + 2 * 86_400_000).toISOString().slice(0, 10);
const MOI = {
  accreditations: [
    { id: 'a1', nom: 'Syndicat des cols bleus', nom_court: 'Cols bleus', capacites: { manage_events: true }, roles: ['conseiller'] },
  ],
  personne: { id: 42, nom: 'Camille Roy', courriel: 'camille@exemple.ca' },
  modules: [],
};
const SEANCE = {
  id: 's1',
  titre: 'Assemblée générale',
  type: 'assemblee_generale',
  debut: `${bientot}T19:00`,
  fin: `${bientot}T21:00`,
  statut: 'planifie',
  visibilite: 'syndicat',
  accreditation: 'a1',
  peut_gerer: true,
  peut_tenir_pv: true,
  ma_reponse: { reponse: 'attendue', dans_mon_agenda: false },
  ordre_du_jour: [
    { id: 'p1', titre: 'Ouverture' },
    { id: 'p2', titre: 'Griefs' },
  ],
};
const DONNEES = {
  'a-venir': {
    donnees: {
      a_repondre: [{ id: 's1', sorte: 'convocation', titre: SEANCE.titre, de: 'Ana', debut: `${bientot}T23:00:00Z`, lieu: 'Salle B' }],
      prochaine_seance: null,
    },
  },
};

let navigateur;
try {
  const { env, adresses } = bureauFactice(dossier);
  const fichierDonnees = join(dossier, 'donnees.json');
  writeFileSync(fichierDonnees, JSON.stringify(DONNEES));
  const { adresse: adresseSyndicat, dire, dossiers, journal } = await lancerFauxSyndicat(
    enfants,
    fauxSyndicat,
    ['--moi', JSON.stringify(MOI), '--donnees', fichierDonnees],
    env,
  );
  await dire(`dossier seances ${JSON.stringify(SEANCE)}`, /déposé\n/);
  const seances = () => dossiers('seances');
  const corps = async (chemin) => {
    const texte = (await dire(`corps ${chemin}`, /corps (.*)\nfin\n/)).match(/corps (.*)\nfin\n/)[1];
    return texte === '' ? null : JSON.parse(texte);
  };

  let origine, page, erreursPage, ecritures;
  ({ origine, navigateur, page, erreursPage, ecritures } = await ouvrirProgramme(enfants, programme, env, adresseSyndicat, dossier));
  const bouton = (nom) => page.getByRole('button', { name: nom, exact: true });
  const bandeau = page.locator('.message-bandeau');

  await page.goto(`${origine}/`);
  verifier((await seConnecter(page, adresses)) === 200, 'connecté au faux syndicat');
  await page.getByRole('region', { name: 'À répondre' }).getByRole('button', { name: /Assemblée générale/ }).click();
  await page.getByText('Participerez-vous ?').waitFor({ timeout: LIMITE });

  // 5. An answer cut by the network waits in the pending sends; the newer
  // answer made on line abandons it.
  const cheminReponse = '/api/v1/app/seances/s1/reponse';
  await dire(`couper POST ${cheminReponse}`, /coupure prête\n/);
  await bouton('Absent·e').click();
  await page.getByText('En attente · partira au retour du réseau').waitFor({ timeout: LIMITE });
  await dire('retablir', /rétabli\n/);
  const coupees = (await journal()).filter((l) => l === `requete POST ${cheminReponse}`).length;
  const gardees = await commande(origine, 'envois_liste');
  verifier(gardees.length === 1 && gardees[0].chemin === 'seances/s1/reponse' && gardees[0].corps.reponse === 'non', `réponse gardée : ${JSON.stringify(gardees)}`);
  await bouton('Présent·e').click();
  await page.getByText('Vous avez répondu : Présent·e').waitFor({ timeout: LIMITE });
  await attendreQue(async () => (await commande(origine, 'envois_liste')).length === 0, 'la réponse gardée abandonnée');
  await commande(origine, 'envois_rejouer');
  const postsReponse = (await journal()).filter((l) => l === `requete POST ${cheminReponse}`);
  verifier(coupees >= 1 && postsReponse.length === coupees + 1, `après la coupure, la nouvelle seule, rien de rejoué : ${coupees} puis ${postsReponse.length}`);
  verifier((await corps(cheminReponse))?.reponse === 'oui', 'le faux a reçu la nouvelle réponse en dernier');
  verifier((await seances()).find((s) => s.id === 's1')?.ma_reponse?.reponse === 'oui', 'le faux tient « oui »');
  verifier((await page.getByText('En attente · partira au retour du réseau').count()) === 0, 'plus de puce « En attente »');

  // 5b. A point with a planned duration goes to the agenda with its minutes as a number; its field shows its whole example.
  const exemple = await page.getByLabel('Ajouter un point').evaluate((e) => {
    const s = getComputedStyle(e);
    const c = document.createElement('canvas').getContext('2d');
    c.font = `${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
    return { texte: Math.ceil(c.measureText(e.placeholder).width), place: e.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight) };
  });
  verifier(exemple.texte <= exemple.place, `le champ « Ajouter un point » montre son exemple en entier : ${JSON.stringify(exemple)}`);
  await page.getByLabel('Ajouter un point').fill('Grief 2026-014 — suspension');
  await page.getByLabel('Durée prévue (min)').fill('20');
  await bouton('Inscrire le point').click();
  await attendreQue(
    async () => (await seances()).find((s) => s.id === 's1')?.ordre_du_jour?.some((p) => p.titre === 'Grief 2026-014 — suspension' && p.duree === 20),
    'le point inscrit avec sa durée',
  );
  await page.getByText('20 min', { exact: true }).waitFor({ timeout: LIMITE });
  verifier((await page.getByLabel('Durée prévue (min)').inputValue()) === '', 'la durée vidée après l’envoi');

  // 6. The minutes: a note, a note cut by the network and put back, a motion
  // with a tally, the deposit.
  await bouton('Tenir le procès-verbal').click();
  await bouton('Ouvrir le procès-verbal').click();
  await page.getByRole('heading', { level: 3, name: 'Point 1 · Ouverture' }).waitFor({ timeout: LIMITE });
  const note = page.getByLabel('Note rapide');
  await note.fill('Quorum constaté');
  await note.press('Enter');
  await page.getByText('Quorum constaté', { exact: true }).waitFor({ timeout: LIMITE });
  const cheminPv = '/api/v1/app/seances/s1/pv';
  await dire(`couper POST ${cheminPv}`, /coupure prête\n/);
  await note.fill('Ordre du jour adopté');
  await note.press('Enter');
  await page.getByText('Connexion interrompue').waitFor({ timeout: LIMITE });
  await attendreQue(async () => (await note.inputValue()) === 'Ordre du jour adopté', 'la note remise dans son champ');
  await dire('retablir', /rétabli\n/);
  await note.press('Enter');
  await page.getByText('Ordre du jour adopté', { exact: true }).waitFor({ timeout: LIMITE });
  const notes = ecritures.filter((e) => e.chemin === 'seances/s1/pv' && e.corps.body === 'Ordre du jour adopté');
  verifier(
    notes.length === 2 && notes[0].cle === notes[1].cle && notes[0].corps.client_uid === notes[0].cle,
    `la note renvoyée avec la même clé : ${JSON.stringify(notes.map((e) => e.cle))}`,
  );
  verifier((await page.getByText('Ordre du jour adopté', { exact: true }).count()) === 1, 'la note consignée une fois');
  await bouton('Proposition').click();
  await page.getByLabel('Texte de la proposition').fill('Que le grief soit porté en arbitrage');
  await page.getByLabel('Proposé par').fill('Ana');
  await bouton('Consigner la proposition').click();
  await page.getByText('Que le grief soit porté en arbitrage').waitFor({ timeout: LIMITE });
  await bouton('Inscrire le vote').click();
  await page.getByLabel('Pour').fill('12');
  await page.getByLabel('Contre').fill('3');
  await bouton('Inscrire').click();
  await page.getByText('Main levée · pour 12, contre 3, abst. —').waitFor({ timeout: LIMITE });
  await bouton('Adoptée').click();
  await page.locator('.puce', { hasText: 'Adoptée' }).waitFor({ timeout: LIMITE });
  // The decisions and the entry buttons are the theme's, in both themes.
  for (const theme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: theme });
    const nus = await boutonsNus(page.locator('.entrees'));
    verifier(nus.length === 0, `console du procès-verbal (${theme}) : aucun bouton du navigateur : ${nus.join(' | ')}`);
  }
  await page.emulateMedia({ colorScheme: 'light' });
  await bouton('Déposer le procès-verbal').click();
  await bouton('Confirmer le dépôt').click();
  await bandeau.getByText('Procès-verbal déposé.').waitFor({ timeout: LIMITE });
  const entrees = (await seances()).find((s) => s.id === 's1');
  verifier(entrees?.proces_verbal?.document === 'piece-pv', `le dépôt reçu : ${JSON.stringify(entrees?.proces_verbal)}`);
  await bandeau.getByRole('button', { name: 'Fermer' }).click();
  await bouton('← Fiche de la séance').click();

  // 7. A manager creates a meeting with an outside guest and a room.
  await bouton('Toutes les séances').click();
  await bouton('+ Nouvelle séance').click();
  await page.getByLabel('Titre').fill('Comité de négociation');
  await bouton('▸ Inviter').click();
  await page.getByLabel('Nom', { exact: true }).fill('Zoé Roy');
  await page.getByLabel('Courriel', { exact: true }).fill('zoe@exemple');
  await bouton('Ajouter').click();
  await page.getByText("Courriel invalide : il faut un point après l'arobase.").waitFor({ timeout: LIMITE });
  await page.getByLabel('Courriel', { exact: true }).fill('zoe@exemple.ca');
  await bouton('Ajouter').click();
  await page.getByText('Zoé Roy · zoe@exemple.ca').waitFor({ timeout: LIMITE });
  await page.getByLabel('Salle Quorvane').check();
  await bouton('Créer la séance').click();
  await page.getByRole('heading', { level: 2, name: 'Comité de négociation' }).waitFor({ timeout: LIMITE });
  const creee = (await seances()).find((s) => s.titre === 'Comité de négociation');
  verifier(
    creee?.invites?.externes?.length === 1 &&
      creee.invites.externes[0].nom === 'Zoé Roy' &&
      creee.invites.externes[0].courriel === 'zoe@exemple.ca',
    `l'invitée de l'extérieur reçue : ${JSON.stringify(creee?.invites)}`,
  );
  verifier(creee?.salle_mode === 'reunion' && typeof creee?.client_uid === 'string', `la salle prévue : ${JSON.stringify(creee)}`);
  const creations = ecritures.filter((e) => e.chemin === 'seances');
  const salle = ecritures.filter((e) => e.chemin === `seances/${creee?.id}`);
  verifier(creations.length === 1 && typeof creations[0].cle === 'string', 'une création, avec sa clé');
  verifier(salle.length === 1 && salle[0].revision === '1', `le geste de salle avec la révision lue : ${JSON.stringify(salle)}`);

  verifier(erreursPage.length === 0, `aucune erreur de la page : ${erreursPage.join(' | ')}`);
} catch (e) {
  echecs.push(String(e));
  console.error(e);
} finally {
  await terminer({ navigateur, enfants, dossier, echecs });
}
