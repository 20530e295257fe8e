// The grievance board and the tasks list on the fake bridge, timed in the
// browser: `window.__griefs`.
//   tableau(n, fois)   the board of n grievances mounted until its first
//                      frame, beside the same rows drawn as plain DOM
//   recherche(n, fois) one keystroke in the board's search, from the input to
//                      the end of its frame, beside the same filter over
//                      plain DOM rows
//   taches(n, fois)    the tasks list of n tasks mounted until its first
//                      frame, beside the same rows drawn as plain DOM (their
//                      group headings, union, kind, origin, carrier and date
//                      as the screen shows them)
// Screen and floor in turns, the first switched every round; medians of
// each and of the rounds' ratios.
import { mount, unmount } from 'svelte';
import { enAlternance, image, jusqua } from '../mesurePage';
import { compteConnecte, lecture, pont } from '../../front/src/essais/pontFactice';
import { dateLongue } from '../../front/src/noyau/dates';
import { appli } from '../../front/src/noyau/appli.svelte';
import { droits } from '../../front/src/noyau/droits.svelte';
import { navigation } from '../../front/src/noyau/navigation.svelte';
import TableauGriefs from '../../front/src/modules/griefs/TableauGriefs.svelte';
import EcranTaches from '../../front/src/modules/taches/EcranTaches.svelte';

const banc = document.getElementById('banc')!;
const PERSONNES = ['Ana Tremblay', 'Benoît Roy', 'Camille Roy', 'Dalila Nguyen', 'Étienne Gagnon', 'Fatou Diallo'];
const deux = (n: number) => String(n).padStart(2, '0');
const jour = (i: number) => `2026-${deux((i % 12) + 1)}-${deux((i % 28) + 1)}`;

const griefs = (n: number) =>
  Array.from({ length: n }, (_, i) => ({
    id: `g${i}`,
    accreditation: i % 2 ? 'a1' : 'a2',
    numero: `2026-${String(i).padStart(4, '0')}`,
    objet: `Heures supplémentaires refusées au quai ${i}`,
    statut: 'open',
    stade: '',
    membre: { id: `m${i}`, nom: PERSONNES[i % PERSONNES.length] },
    responsable: { id: 1, nom: PERSONNES[(i + 2) % PERSONNES.length] },
    etape_active: { etape: 'Première étape', echeance: jour(i), urgence: ['ok', 'warning', 'danger'][i % 3] },
    depose_le: jour(i + 5),
  }));

const taches = (n: number) =>
  Array.from({ length: n }, (_, i) => ({
    id: `t${i}`,
    titre: `Appeler le témoin ${i}`,
    faite: false,
    genre: 'suivi',
    groupe: ['retard', 'semaine', 'plus-tard', 'sans-date'][i % 4],
    echeance: jour(i),
    porteur: { id: i % 5, nom: PERSONNES[i % PERSONNES.length] },
    origine: { type: 'grief', id: `g${i}`, libelle: `Grief 2026-${i}` },
    accreditation: i % 2 ? 'a1' : 'a2',
    peut_cocher: true,
    gerable: true,
  }));

function brancher(liste: { griefs?: unknown[]; taches?: unknown[] }) {
  pont.reinitialiser();
  appli.compte = compteConnecte() as never;
  droits.vider();
  droits.liste = [
    { id: 'a1', nom: 'Cols bleus', capacites: { create_items: true } },
    { id: 'a2', nom: 'Soutien', capacites: { create_items: true } },
  ];
  droits.personne = { id: 0, nom: 'Ana Tremblay' };
  droits.chargee = true;
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
    if (chemin.startsWith('griefs?statut=tous')) return lecture({ griefs: liste.griefs ?? [] });
    if (chemin.startsWith('griefs?')) return lecture({ griefs: [] });
    if (chemin.startsWith('taches?')) return lecture({ taches: liste.taches ?? [], compte: { miennes: 1, retard: 1, ouvertes: 1, sans_porteur: 0 } });
    throw { genre: 'serveur', code: 'INTROUVABLE', message: 'introuvable' };
  });
}


const cellule = (ligne: HTMLElement, texte: string) => {
  const td = document.createElement('td');
  td.textContent = texte;
  ligne.append(td);
  return td;
};

async function monterTableau(n: number) {
  brancher({ griefs: griefs(n) });
  navigation.aller('griefs');
  await image();
  const t0 = performance.now();
  const composant = mount(TableauGriefs, { target: banc });
  await jusqua(() => banc.querySelectorAll('.ligne').length === n);
  await image();
  return { composant, temps: performance.now() - t0 };
}

/** The same rows, their data read through the same bridge, drawn as plain DOM. */
async function plancherTableau(n: number) {
  brancher({ griefs: griefs(n) });
  await image();
  const t0 = performance.now();
  const l = (await pont.invoquer('app_lire', { chemin: 'griefs?statut=tous', garder: true })) as { donnees: { griefs: any[] } };
  const table = document.createElement('table');
  table.className = 'plancher';
  const corps = document.createElement('tbody');
  for (const g of l.donnees.griefs) {
    const ligne = document.createElement('tr');
    ligne.className = 'ligne-plancher';
    cellule(ligne, '●');
    cellule(ligne, g.numero);
    const objet = cellule(ligne, '');
    const fort = document.createElement('strong');
    fort.textContent = g.objet;
    const membre = document.createElement('div');
    membre.textContent = g.membre.nom;
    objet.append(fort, membre);
    cellule(ligne, g.responsable.nom);
    cellule(ligne, g.etape_active.etape);
    const badge = document.createElement('span');
    badge.className = `puce ${g.etape_active.urgence}`;
    badge.textContent = g.etape_active.echeance;
    cellule(ligne, '').append(badge);
    cellule(ligne, `${(g.depose_le as string).slice(5)} j`);
    const lien = document.createElement('a');
    lien.href = '#';
    lien.textContent = 'Ouvrir →';
    cellule(ligne, '').append(lien);
    corps.append(ligne);
  }
  table.append(corps);
  banc.append(table);
  await image();
  return { table, temps: performance.now() - t0 };
}

async function tableau(n: number, fois: number) {
  const r = await enAlternance(
    fois,
    async () => {
      const { composant, temps } = await monterTableau(n);
      await unmount(composant);
      return { temps };
    },
    async () => {
      const { table, temps } = await plancherTableau(n);
      table.remove();
      return { temps };
    },
  );
  return r.temps;
}

/** One keystroke: from the input event to the end of its frame. */
async function frappe(champ: HTMLInputElement, valeur: string) {
  await image();
  const t0 = performance.now();
  champ.value = valeur;
  champ.dispatchEvent(new Event('input', { bubbles: true }));
  await image();
  return performance.now() - t0;
}

async function recherche(n: number, fois: number) {
  const { composant } = await monterTableau(n);
  const champ = banc.querySelector<HTMLInputElement>('input[type="search"]')!;
  const p = await plancherTableau(n);
  const lignes = [...p.table.querySelectorAll<HTMLElement>('tr')].map((tr) => ({ tr, texte: tr.textContent!.toLowerCase() }));
  const filtrer = async (q: string) => {
    await image();
    const t0 = performance.now();
    for (const l of lignes) l.tr.hidden = q !== '' && !l.texte.includes(q);
    await image();
    return performance.now() - t0;
  };
  p.table.hidden = true;
  let restantes = 0;
  // "9" keeps about a third of the rows; then the field is emptied again.
  const r = await enAlternance(
    fois,
    async () => {
      const temps = await frappe(champ, '9');
      restantes = banc.querySelectorAll('.ligne').length;
      await frappe(champ, '');
      return { temps };
    },
    async () => {
      p.table.hidden = false;
      const temps = await filtrer('9');
      await filtrer('');
      p.table.hidden = true;
      return { temps };
    },
  );
  p.table.remove();
  await unmount(composant);
  return { ...r.temps, restantes };
}

async function monterTaches(n: number) {
  brancher({ taches: taches(n) });
  navigation.aller('taches');
  await image();
  const t0 = performance.now();
  const composant = mount(EcranTaches, { target: banc });
  await jusqua(() => banc.querySelectorAll('[data-tache]').length === n);
  await image();
  return { composant, temps: performance.now() - t0 };
}

const TITRES_GROUPES: Record<string, string> = { retard: 'En retard', semaine: 'Cette semaine', 'plus-tard': 'Plus tard', 'sans-date': 'Sans échéance' };
const UNIONS: Record<string, [string, string]> = { a1: ['Cols bleus', '#3340B8'], a2: ['Soutien', '#0B7A75'] };

async function plancherTaches(n: number) {
  brancher({ taches: taches(n) });
  await image();
  const t0 = performance.now();
  const l = (await pont.invoquer('app_lire', { chemin: 'taches?quand=ouvertes&qui=moi', garder: true })) as { donnees: { taches: any[] } };
  const groupes = new Map<string, HTMLElement>();
  const liste = document.createElement('div');
  liste.className = 'plancher';
  for (const t of l.donnees.taches) {
    let ul = groupes.get(t.groupe);
    if (!ul) {
      const titreGroupe = document.createElement('h2');
      titreGroupe.textContent = TITRES_GROUPES[t.groupe];
      ul = document.createElement('ul');
      groupes.set(t.groupe, ul);
      liste.append(titreGroupe, ul);
    }
    const li = document.createElement('li');
    const boite = document.createElement('input');
    boite.type = 'checkbox';
    const corps = document.createElement('div');
    const titre = document.createElement('button');
    titre.textContent = t.titre;
    const meta = document.createElement('div');
    const union = document.createElement('span');
    const point = document.createElement('span');
    const [nom, couleur] = UNIONS[t.accreditation];
    point.style.background = couleur;
    union.append(point, nom);
    const genre = document.createElement('span');
    genre.textContent = 'Suivi';
    const origine = document.createElement('a');
    origine.href = '#grief';
    origine.textContent = t.origine.libelle;
    meta.append(union, genre, origine);
    for (const texte of [t.porteur.nom, dateLongue(t.echeance)]) {
      const s = document.createElement('span');
      s.textContent = texte;
      meta.append(s);
    }
    corps.append(titre, meta);
    li.append(boite, corps);
    ul.append(li);
  }
  banc.append(liste);
  await image();
  const temps = performance.now() - t0;
  liste.remove();
  return temps;
}

async function listeTaches(n: number, fois: number) {
  const r = await enAlternance(
    fois,
    async () => {
      const { composant, temps } = await monterTaches(n);
      await unmount(composant);
      return { temps };
    },
    async () => ({ temps: await plancherTaches(n) }),
  );
  return r.temps;
}

(window as unknown as { __griefs: unknown }).__griefs = { tableau, recherche, taches: listeTaches };
