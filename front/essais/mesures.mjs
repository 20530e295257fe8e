// Browser test of the disciplinary measures against the real program:
// Chromium loads the page from `PROGRAMME --servir 0`, signed in to the fake
// union server (two unions where the user manages members). A measure is
// recorded with 18 months of expiry, its member found in both unions and
// listed once; then a document is joined to it through the file dialog, its
// bytes uploaded and the piece recorded once.
//   node essais/mesures.mjs PROGRAMME FAUX_SYNDICAT

import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { attendreQue, bureauFactice, debutEssai, lancerFauxSyndicat, LIMITE, ouvrirProgramme, seConnecter, terminer } from './programme.mjs';

const { args, echecs, verifier } = debutEssai('mesures.mjs', 'PROGRAMME FAUX_SYNDICAT', 2);
const [programme, fauxSyndicat] = args;

const dossier = mkdtempSync(join(tmpdir(), 'foliens-mesures-'));
const enfants = [];

const MOI = {
  accreditations: [
    { id: 'a1', nom: 'Syndicat des cols bleus', nom_court: 'Cols bleus', capacites: { manage_members: true }, roles: ['conseiller'] },
    { id: 'b2', nom: 'Syndicat du soutien', nom_court: 'Soutien', capacites: { manage_members: true }, roles: ['conseiller'] },
  ],
  personne: { id: 42, nom: 'Camille Roy', courriel: 'camille@exemple.ca' },
  modules: [],
};
// One member in both unions, another in the first only.
const MEMBRES = [
  { id: 'u7', nom: 'Léa Tremblay', departement: 'Entrepôt', accreditation: 'a1' },
  { id: 'u7', nom: 'Léa Tremblay', departement: 'Entrepôt', accreditation: 'b2' },
  { id: 'u8', nom: 'Léon Roy', accreditation: 'a1' },
];
const LETTRE = '%PDF-1.4\n% lettre de suspension, essai\n%%EOF\n';

let navigateur;
try {
  const { env, adresses } = bureauFactice(dossier);
  const { adresse: adresseSyndicat, dire, dossiers, journal } = await lancerFauxSyndicat(enfants, fauxSyndicat, ['--moi', JSON.stringify(MOI)], env);
  for (const m of MEMBRES) await dire(`dossier membres ${JSON.stringify(m)}`, /déposé\n/);
  const corps = async (chemin) => (await dire(`corps ${chemin}`, /\nfin\n/)).match(/^corps ([\s\S]*)\nfin\n/m)?.[1];

  let origine, page, erreursPage, ecritures;
  ({ origine, navigateur, page, erreursPage, ecritures } = await ouvrirProgramme(enfants, programme, env, adresseSyndicat, dossier));
  const bouton = (nom) => page.getByRole('button', { name: nom, exact: true });
  const bandeau = page.locator('.message-bandeau');
  const rail = page.getByRole('navigation', { name: 'Modules' });

  await page.goto(`${origine}/`);
  verifier((await seConnecter(page, adresses)) === 200, 'connecté au faux syndicat');
  await rail.waitFor({ timeout: LIMITE });
  await rail.getByRole('button', { name: 'Plus' }).click();
  await page.getByRole('group', { name: 'Défense' }).getByRole('button', { name: 'Mesures disciplinaires', exact: true }).click();
  await page.getByText('Aucune mesure ici.').waitFor({ timeout: LIMITE });

  // 7. The member searched in both unions, listed once; the measure recorded with 18 months.
  await bouton('+ Nouvelle mesure').click();
  const editeur = page.getByRole('region', { name: 'Nouvelle mesure' });
  await editeur.getByLabel('Membre', { exact: true }).fill('léa');
  const trouves = editeur.getByRole('list', { name: 'Membres trouvés' }).getByRole('button');
  await trouves.first().waitFor({ timeout: LIMITE });
  await attendreQue(
    async () => (await journal()).filter((l) => l.startsWith('requete GET /api/v1/app/membres')).length === 2,
    'la recherche dans les deux syndicats',
  );
  const noms = await trouves.allInnerTexts();
  verifier(noms.length === 1 && noms[0].startsWith('Léa Tremblay'), `le membre des deux syndicats une fois : ${JSON.stringify(noms)}`);
  await trouves.first().click();
  await editeur.getByText('Membre : Léa Tremblay').waitFor({ timeout: LIMITE });
  await editeur.getByRole('combobox', { name: /^Type/ }).selectOption('suspension');
  await editeur.getByLabel('Libellé', { exact: true }).fill('Suspension de 3 jours');
  await editeur.getByLabel('Motif', { exact: true }).fill('Retards répétés');
  await editeur.getByLabel('Après (mois)', { exact: true }).fill('18');
  await editeur.getByRole('button', { name: 'Ajouter', exact: true }).dblclick();
  await bandeau.getByText('Mesure ajoutée.').waitFor({ timeout: LIMITE });
  const mesures = await dossiers('mesures');
  const creations = ecritures.filter((e) => e.methode === 'POST' && e.chemin === 'mesures');
  verifier(
    mesures.length === 1 && creations.length === 1 && typeof creations[0].cle === 'string',
    `une création avec sa clé, une mesure au faux syndicat : ${JSON.stringify(mesures)}`,
  );
  const tenue = mesures[0] ?? {};
  verifier(
    tenue.membre?.id === 'u7' && tenue.caducite_mois === 18 && !('caducite_date' in tenue) && tenue.grief === null,
    `18 mois comme nombre, sans date, sans grief : ${JSON.stringify(tenue)}`,
  );
  const fiche = page.getByRole('article');
  await fiche.getByText('après 18 mois').waitFor({ timeout: LIMITE });
  await page.locator('.rangee', { hasText: 'Léa Tremblay' }).waitFor({ timeout: LIMITE });
  verifier(true, 'la mesure ouverte montre sa caducité, la liste la tient');

  // A document joined through the file dialog: its bytes uploaded, the piece recorded once.
  const fichier = join(dossier, 'Lettre de suspension.pdf');
  writeFileSync(fichier, LETTRE);
  await page.route('**/ipc/plugin%3Adialog%7Copen', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(fichier) }),
  );
  await fiche.getByRole('button', { name: 'Document', exact: true }).click();
  await fiche.getByRole('button', { name: 'Choisir un fichier…', exact: true }).click();
  await fiche.getByText('Lettre de suspension.pdf').waitFor({ timeout: LIMITE });
  await fiche.getByLabel('Type', { exact: true }).fill('correspondance');
  await fiche.getByRole('button', { name: 'Joindre', exact: true }).dblclick();
  await fiche.getByRole('button', { name: /Lettre de suspension\.pdf .* · correspondance/ }).waitFor({ timeout: LIMITE });
  const pieces = await dossiers('pieces');
  verifier(
    pieces.length === 1 && pieces[0].cible?.type === 'mesure' && pieces[0].cible?.id === mesures[0].id && pieces[0].type === 'correspondance',
    `une pièce pour la mesure : ${JSON.stringify(pieces)}`,
  );
  const octets = await corps(`/api/v1/app/televersements/${pieces[0]?.televersement}`);
  verifier(octets === LETTRE, 'les octets du fichier ont atteint le faux syndicat');
  const requetes = await journal();
  const postes = requetes.filter((l) => l === 'requete POST /api/v1/app/pieces');
  const envois = requetes.filter((l) => l === 'requete POST /api/v1/app/televersements');
  verifier(postes.length === 1 && envois.length === 1, `un téléversement, un POST pieces au faux syndicat : ${envois.length}, ${postes.length}`);

  verifier(erreursPage.length === 0, `aucune erreur de la page : ${erreursPage.join(' | ')}`);
} catch (e) {
  echecs.push(String(e));
  console.error(e);
} finally {
  await terminer({ navigateur, enfants, dossier, echecs });
}
