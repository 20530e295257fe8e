// Browser test of the member's news, questions and agreement, and of the
// staff agreement view, against the real program (`PROGRAMME --servir 0`) and
// the fake union server run with --membre. A member signs in: a hostile news
// body shows no script and its one real link opens outside; a question asked
// with a double click reaches the fake once; the agreement package is read
// once while its `etag` holds, and again when it changes. Then, signed out,
// an officer of two unions reads the staff view: the union list, an
// accent-free search, and an explanation written and read back from the fake.
//   node essais/convention.mjs PROGRAMME FAUX_SYNDICAT

import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { attendreQue, bureauFactice, debutEssai, lancerFauxSyndicat, LIMITE, ouvrirProgramme, seConnecter, terminer } from './programme.mjs';

const { args, echecs, verifier } = debutEssai('convention.mjs', 'PROGRAMME FAUX_SYNDICAT', 2);
const [programme, fauxSyndicat] = args;
const dossier = mkdtempSync(join(tmpdir(), 'foliens-convention-'));
const enfants = [];

const SOINS = { id: 'a1', nom: 'Syndicat des soins', convention: true };
const HOSTILE =
  '<p>Avant<script>window.piege = 1</script><img src="x" onerror="window.piege = 2">' +
  '<a href="JaVaScRiPt:window.piege = 3">faux lien</a> <svg><script>window.piege = 4</script><style>p{color:red}</style></svg>' +
  '<noscript><img src="y" onerror="window.piege = 5"></noscript><b onmouseover="window.piege = 6">gras</b> ' +
  '<a href="https://quorvane.ca/nouvelles/1">vrai lien</a> après</p>';
const paquet = (etag, titre, articles) => ({ etag, titre, date_signature: '2024-05-02', articles });
const ARTICLES = [
  { id: 'x1', numero: '12', titre: 'Vêtements de travail', texte: "L'employeur fournit les vêtements.", clauses: [{ numero: '12.01', texte: 'Les bottes de sécurité sont remboursées.' }] },
  { id: 'x2', numero: '14', titre: 'Ancienneté', texte: "L'ancienneté s'accumule.", clauses: [] },
];
const MOI = {
  accreditations: [
    { id: 'a1', nom: 'Syndicat des soins', nom_court: 'Soins', convention: true, capacites: { validate_answers: true }, roles: ['conseiller'] },
    { id: 'a2', nom: 'Syndicat des cols', nom_court: 'Cols', convention: true, capacites: {}, roles: ['conseiller'] },
  ],
  personne: { id: 42, nom: 'Camille Roy', courriel: 'camille@exemple.ca' },
  modules: [],
};

let navigateur;
try {
  const { env, adresses } = bureauFactice(dossier);
  const { adresse: adresseSyndicat, dire, deposer } = await lancerFauxSyndicat(enfants, fauxSyndicat, ['--membre', '--moi', JSON.stringify(MOI)], env);
  const lectures = async (chemin) => (await dire('journal', /fin\n/)).split('\n').filter((l) => l === `requete GET /api/v1/app/${chemin}`).length;
  const envois = async (chemin) => (await dire('journal', /fin\n/)).split('\n').filter((l) => l === `requete POST /api/v1/app/${chemin}`).length;

  await deposer('membre/moi', { membre: [{ id: 1, nom: 'Camille Roy', courriel: 'camille@exemple.ca', accreditation: SOINS }] });
  await deposer('membre/nouvelles', { nouvelles: [{ id: 'n 1', objet: 'Assemblée générale', envoyee_le: '2026-11-20T15:00:00Z' }] });
  await deposer('membre/nouvelles?id=n%201', { nouvelles: [{ id: 'n 1', objet: 'Assemblée générale', envoyee_le: '2026-11-20T15:00:00Z', html: HOSTILE }] });
  await deposer('questions', { questions: [] });
  for (const [id, titre] of [['a1', 'Convention des soins'], ['a2', 'Convention des cols']]) {
    await deposer(`convention?accreditation=${id}`, { etag: 'v1' });
    await deposer(`convention/paquet?accreditation=${id}`, paquet('v1', titre, ARTICLES));
  }

  let origine, page, erreursPage, ecritures;
  ({ origine, navigateur, page, erreursPage, ecritures } = await ouvrirProgramme(enfants, programme, env, adresseSyndicat, dossier));
  const bouton = (nom) => page.getByRole('button', { name: nom, exact: true });
  const sections = page.getByRole('navigation', { name: 'Sections' });

  // 1. The member enters with a code.
  await page.goto(`${origine}/`);
  await bouton('Je suis membre').click({ timeout: LIMITE });
  await page.getByLabel('Votre courriel').fill('camille@exemple.ca');
  await bouton('Recevoir un code').click();
  await page.getByLabel('Code à 6 chiffres').fill('123456', { timeout: LIMITE });
  await bouton('Entrer').click();
  await page.getByRole('heading', { name: 'Bonjour Camille' }).waitFor({ timeout: LIMITE });

  // 2. A hostile news body: its text, no script run, no handler, one link that opens outside.
  await sections.getByRole('button', { name: 'Nouvelles' }).click();
  await page.getByRole('button', { name: /Assemblée générale/ }).click({ timeout: LIMITE });
  const corps = page.locator('.corps');
  await corps.getByText('vrai lien').waitFor({ timeout: LIMITE });
  const etat = await page.evaluate(() => {
    const c = document.querySelector('.corps');
    return {
      texte: c.textContent,
      dangereux: c.querySelectorAll('script, svg, style, noscript, [onerror], [onmouseover], [src]').length,
      rouge: getComputedStyle(c.querySelector('p')).color === 'rgb(255, 0, 0)',
      liens: [...c.querySelectorAll('a')].map((a) => a.getAttribute('href')),
      piege: window.piege ?? null,
    };
  });
  verifier(etat.texte === 'Avantfaux lien gras vrai lien après', `le texte autour reste : « ${etat.texte} »`);
  verifier(etat.dangereux === 0 && etat.piege === null && !etat.rouge, `ni script, ni style, ni gestionnaire (${etat.dangereux}, ${etat.piege}, ${etat.rouge})`);
  verifier(JSON.stringify(etat.liens) === '[null,"https://quorvane.ca/nouvelles/1"]', `liens : ${JSON.stringify(etat.liens)}`);
  await corps.getByText('gras').hover();
  await corps.getByText('faux lien').click();
  await corps.getByText('vrai lien').click();
  await attendreQue(() => existsSync(adresses) && readFileSync(adresses, 'utf8').includes('https://quorvane.ca/nouvelles/1'), 'le lien ouvert dehors');
  verifier(await page.evaluate(() => (window.piege ?? null) === null && location.pathname === '/'), 'la page reste et rien ne tourne');
  verifier(readFileSync(adresses, 'utf8').trim().split('\n').length === 1, 'un seul lien ouvert dehors');

  // 3. A question asked with a double click reaches the fake once.
  await sections.getByRole('button', { name: 'Questions' }).click();
  await page.getByLabel('Votre question').fill('  Combien de jours de congé ?  ');
  await bouton('Envoyer').dblclick();
  await page.getByText('Question envoyée.').waitFor({ timeout: LIMITE });
  await page.getByText('Combien de jours de congé ?').waitFor({ timeout: LIMITE });
  const demandes = ecritures.filter((e) => e.chemin === 'questions');
  verifier(
    demandes.length === 1 && JSON.stringify(demandes[0].corps) === '{"question":"Combien de jours de congé ?","accreditation":"a1"}' && demandes[0].cle,
    `une demande, avec sa clé : ${JSON.stringify(demandes)}`,
  );
  verifier((await envois('questions')) === 1, 'une question reçue par le faux');
  // The list read again is the fake's own: the question it took, "Nouvelle".
  verifier(await page.getByText('Nouvelle', { exact: true }).isVisible(), 'la question listée par le faux, « Nouvelle »');

  // 4. The agreement: read once while its tag holds, again when it changes.
  const convention = async (titre) => {
    await sections.getByRole('button', { name: 'Accueil' }).click();
    await sections.getByRole('button', { name: 'Convention' }).click();
    await page.getByRole('heading', { name: titre }).waitFor({ timeout: LIMITE });
  };
  await convention('Convention des soins');
  await convention('Convention des soins');
  verifier((await lectures('convention')) === 2 && (await lectures('convention/paquet')) === 1, `paquet lu une fois sous la même étiquette (${await lectures('convention')}, ${await lectures('convention/paquet')})`);
  await deposer('convention?accreditation=a1', { etag: 'v2' });
  await deposer('convention/paquet?accreditation=a1', paquet('v2', 'Convention des soins 2026', ARTICLES));
  await convention('Convention des soins 2026');
  verifier((await lectures('convention/paquet')) === 2, 'une étiquette changée : le paquet relu');

  // 5. Signed out, an officer reads the staff view.
  await sections.getByRole('button', { name: 'Accueil' }).click();
  await bouton('Se déconnecter').click();
  await bouton('Se déconnecter').click({ timeout: LIMITE });
  await page.getByRole('heading', { name: 'quorvane' }).waitFor({ timeout: LIMITE });
  // The stand-in browser's list starts again: the sign-in page is its first address.
  writeFileSync(adresses, '');
  verifier((await seConnecter(page, adresses)) === 200, "connecté comme membre de l'équipe");
  const rail = page.getByRole('navigation', { name: 'Modules' });
  await rail.getByRole('button', { name: 'Plus' }).click({ timeout: LIMITE });
  await page.getByRole('group', { name: 'Documents' }).getByRole('button', { name: 'Convention', exact: true }).click();
  await page.getByRole('heading', { name: 'Convention des soins 2026' }).waitFor({ timeout: LIMITE });
  // The reader's own list, beside the top bar's scope.
  const liste = page.locator('.convention label.syndicat select');
  verifier((await liste.locator('option').allInnerTexts()).join('|') === 'Soins|Cols', 'les deux syndicats à convention');
  await page.getByRole('searchbox', { name: 'Chercher dans la convention' }).fill('SECURITE');
  const trouvee = page.getByRole('button', { name: /^12\.01/ });
  await trouvee.waitFor({ timeout: LIMITE });
  verifier((await page.locator('nav mark').allInnerTexts()).join('|') === 'sécurité', 'le mot accentué surligné');
  await trouvee.click();
  await page.getByRole('heading', { name: 'Article 12 Vêtements de travail' }).waitFor({ timeout: LIMITE });
  await page.locator('#clause-12\\.01').getByRole('button', { name: 'Ajouter une explication' }).click();
  await page.getByLabel('En clair — 12.01').fill('Vos bottes vous sont remboursées.');
  await bouton('Enregistrer').click();
  await page.locator('#clause-12\\.01').getByText('Vos bottes vous sont remboursées.').waitFor({ timeout: LIMITE });
  verifier((await envois('convention/explications')) === 1, 'une explication envoyée');
  await liste.selectOption('a2');
  await page.getByRole('heading', { name: 'Convention des cols' }).waitFor({ timeout: LIMITE });
  verifier(await page.getByText('Choisissez un article dans la table des matières.').isVisible(), 'un autre syndicat repart de la table');
  await page.getByRole('button', { name: /^12\.01/ }).click();
  verifier(!(await page.getByRole('button', { name: 'Ajouter une explication' }).isVisible()), 'sans la capacité, pas d’ajout');
  // Back to the first union: its package comes from the fake again, explanation included.
  await liste.selectOption('a1');
  await page.getByRole('heading', { name: 'Convention des soins 2026' }).waitFor({ timeout: LIMITE });
  await page.getByRole('button', { name: /^12\.01/ }).click();
  await page.locator('#clause-12\\.01').getByText('Vos bottes vous sont remboursées.').waitFor({ timeout: LIMITE });
  verifier(await page.locator('#clause-12\\.01').getByRole('button', { name: "Modifier l'explication" }).isVisible(), "l'explication relue du faux syndicat");
  verifier(erreursPage.length === 0, `aucune erreur de la page : ${erreursPage.join(' | ')}`);
} catch (e) {
  echecs.push(String(e));
  console.error(e);
} finally {
  await terminer({ navigateur, enfants, dossier, echecs });
}
