// The meetings screens on the fake bridge, timed in the browser: `window.__seances`.
//   console(n, fois)   the minutes console of n entries mounted until its first
//                      frame, and one quick note posted and its answer (n + 1
//                      entries) drawn; floors: the same entries as plain DOM
//                      rows, then the same answer asked through the same bridge
//                      and its one new entry added to those rows
//   liste(n, fois)     the meetings screen over n meetings spread over 730 days
//                      (the two list reads merged, the tabs cut, the upcoming
//                      cards drawn, then the archive tab drawn); floor: the same
//                      merge and sort in plain code and the same rows as plain DOM
// Screen and floor in turns, the first switched every round; medians of
// each and of the rounds' ratios.
import { flushSync, mount, unmount } from 'svelte';
import { enAlternance, image, jusqua } from '../mesurePage';
import { compteConnecte, lecture, pont } from '../../front/src/essais/pontFactice';
import { appli } from '../../front/src/noyau/appli.svelte';
import { droits } from '../../front/src/noyau/droits.svelte';
import { navigation } from '../../front/src/noyau/navigation.svelte';
import ConsoleProcesVerbal from '../../front/src/modules/seances/ConsoleProcesVerbal.svelte';
import EcranSeances from '../../front/src/modules/seances/EcranSeances.svelte';

const banc = document.getElementById('banc')!;
type Objet = Record<string, any>;

// Plain DOM rows: a list of items, each built by `ligne` with createElement.
function plancherLignes<T>(valeurs: T[], ligne: (v: T) => HTMLElement, classe = 'plancher') {
  const liste = document.createElement('ul');
  liste.className = classe;
  for (const v of valeurs) {
    const li = document.createElement('li');
    li.append(ligne(v));
    liste.append(li);
  }
  banc.append(liste);
  return liste;
}

function el(nom: string, classe: string | null, ...enfants: (Node | string)[]) {
  const e = document.createElement(nom);
  if (classe) e.className = classe;
  e.append(...enfants);
  return e;
}

// --- the minutes console ---

const TEXTES = ['Quorum constaté', 'La présidence ouvre la séance', 'Dépôt du rapport financier', 'Question de la salle'];

function pv(n: number, revision: number): Objet {
  return {
    ouvert: true,
    meeting: { title: 'Assemblée générale', revision },
    current_session_id: 'sess',
    agenda: [{ id: 'p1', label: '1', title: 'Affaires courantes', progress: 'active' }],
    entries: Array.from({ length: n }, (_, i) =>
      i % 10 === 3
        ? {
            id: `e${i}`,
            type: 'motion',
            agenda_item_id: 'p1',
            captured_at: '2025-06-10T19:05:00-04:00',
            motion: { id: `m${i}`, text: `Proposition ${i}`, disposition: 'pending', tallies: [{ id: `t${i}`, method: 'show', for: 12, against: 3, abstentions: 1 }] },
          }
        : { id: `e${i}`, type: 'note', agenda_item_id: 'p1', captured_at: '2025-06-10T19:05:00-04:00', body: `${TEXTES[i % 4]} ${i}` },
    ),
  };
}

const ISSUES_BANC = ['Adoptée', "À l'unanimité", 'Rejetée', 'Retirée', 'Mise sur table'];

// An entry as the console draws it: its line, its text, for a motion its chip,
// tally and outcome buttons, and the strike button.
function ligneEntree(e: Objet): HTMLElement {
  const div = el('div', null, el('span', 'aide', `${e.type === 'note' ? 'Note' : 'Proposition'} · 19:05 `));
  if (e.type === 'note') div.append(el('span', null, e.body));
  else {
    const m = e.motion;
    div.append(el('span', null, m.text), el('span', 'puce warning', 'En débat'));
    for (const t of m.tallies) div.append(el('span', 'aide', `Main levée · pour ${t.for}, contre ${t.against}, abst. ${t.abstentions}`));
    const boutons = el('div', 'boutons');
    for (const b of [...ISSUES_BANC, 'Inscrire le vote']) boutons.append(el('button', null, b));
    div.append(boutons);
  }
  div.append(el('div', 'boutons', el('button', 'lien', 'Annuler cette saisie')));
  return div;
}

function brancherConsole(n: number) {
  pont.reinitialiser();
  appli.compte = compteConnecte() as never;
  pont.repondre('app_relire', null);
  pont.repondre('app_lire', lecture(pv(n, 1)));
  pont.repondre('app_ecrire', () => {
    const d = pv(n, 2);
    d.entries.push({ id: 'nouvelle', type: 'note', agenda_item_id: 'p1', captured_at: '2025-06-10T20:00:00-04:00', body: 'Note postée' });
    return d;
  });
}

async function consoleEcran(n: number) {
  brancherConsole(n);
  await image();
  const t0 = performance.now();
  const c = mount(ConsoleProcesVerbal, { target: banc, props: { evenement: 's1', titre: 'AG', peutGerer: true, onretour: () => {} } });
  await jusqua(() => banc.querySelector(`[data-entree="e${n - 1}"]`) !== null);
  await image();
  const t1 = performance.now();
  const champ = banc.querySelector<HTMLInputElement>('input[aria-label="Note rapide"]')!;
  champ.value = 'Note postée';
  champ.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
  const t2 = performance.now();
  champ.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  await jusqua(() => banc.querySelector('[data-entree="nouvelle"]') !== null);
  await image();
  const t3 = performance.now();
  await unmount(c);
  banc.replaceChildren();
  return { premiere: t1 - t0, note: t3 - t2 };
}

// The rows drawn, then the note's answer asked through the bridge and the
// entries it holds that are not drawn yet added at the end, as the console
// adds the one new entry of its answer.
async function consolePlancher(n: number) {
  brancherConsole(n);
  await image();
  const p0 = performance.now();
  const avant = pv(n, 1).entries;
  const dessinees = new Set<string>();
  const liste = plancherLignes(avant, (e) => {
    dessinees.add(e.id);
    return ligneEntree(e);
  });
  await image();
  const p1 = performance.now();
  const reponse = (await pont.invoquer('app_ecrire', { methode: 'POST', chemin: 'pv', corps: { body: 'Note postée' } })) as Objet;
  for (const e of reponse.entries as Objet[])
    if (!dessinees.has(e.id)) {
      dessinees.add(e.id);
      liste.append(el('li', null, ligneEntree(e)));
    }
  await image();
  const p2 = performance.now();
  liste.remove();
  return { premiere: p1 - p0, note: p2 - p1 };
}

async function console_(n: number, fois: number) {
  return enAlternance(fois, () => consoleEcran(n), () => consolePlancher(n));
}

// --- the meetings screen ---

const JOUR = 86_400_000;
const TYPES = ['assemblee_generale', 'executif', 'comite', 'negociation', 'formation'];

function seances(n: number) {
  const maintenant = Date.now();
  return Array.from({ length: n }, (_, i) => {
    const jour = new Date(maintenant + Math.round((i * 730) / n - 365) * JOUR).toISOString().slice(0, 10);
    return {
      id: `s${i}`,
      titre: `Séance ${i} — ${['Exécutif', 'Comité de griefs', 'Négociation', 'AG'][i % 4]}`,
      type: TYPES[i % TYPES.length],
      debut: `${jour}T19:00`,
      fin: `${jour}T21:00`,
      statut: i % 17 === 0 ? 'annule' : 'planifie',
      visibilite: i % 5 === 0 ? 'executif' : 'invites',
      lieu: i % 3 === 0 ? 'Salle B' : '',
      accreditation: 'a1',
    };
  });
}

function brancherListe(toutes: Objet[]) {
  pont.reinitialiser();
  appli.compte = compteConnecte() as never;
  droits.vider();
  droits.liste = [{ id: 'a1', nom: 'Syndicat A', nom_court: 'A', capacites: { manage_events: true }, roles: ['conseiller'] }];
  droits.chargee = true;
  navigation.aller('evenements');
  const hier = new Date(Date.now() - JOUR).toISOString().slice(0, 10);
  // The upcoming read from yesterday, the archive read up to today: they overlap.
  const aVenir = toutes.filter((s) => s.debut.slice(0, 10) >= hier);
  const archives = toutes.filter((s) => s.debut.slice(0, 10) <= new Date().toISOString().slice(0, 10));
  pont.repondre('app_relire', null);
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => lecture({ seances: chemin.includes('au=') ? archives : aVenir }));
  return { aVenir, archives };
}

function plancherListe(aVenir: Objet[], archives: Objet[]) {
  const parId = new Map<string, Objet>();
  for (const s of [...aVenir, ...archives]) parId.set(s.id, s);
  const maintenant = Date.now();
  const venir: Objet[] = [];
  const passees: Objet[] = [];
  for (const s of parId.values()) (Date.parse(`${s.fin}:00-04:00`) >= maintenant ? venir : passees).push(s);
  venir.sort((a, b) => (a.debut < b.debut ? -1 : 1));
  passees.sort((a, b) => (a.debut < b.debut ? 1 : -1));
  return { venir, passees };
}

const MOIS_BANC = ['janv.', 'févr.', 'mars', 'avr.', 'mai', 'juin', 'juill.', 'août', 'sept.', 'oct.', 'nov.', 'déc.'];

// A meeting card as the screen draws it: date block, chips, title, line, "Ouvrir →".
function carte(s: Objet): HTMLElement {
  const [a, m, j] = s.debut.slice(0, 10).split('-');
  const puces = el('span', 'puces', el('span', 'puce info', s.type));
  if (s.statut === 'annule') puces.append(el('span', 'puce danger', 'Annulée'));
  if (s.visibilite === 'executif') puces.append(el('span', 'puce', 'Huis clos'));
  return el(
    'button',
    'carte',
    el('span', 'bloc-date', el('span', null, MOIS_BANC[Number(m) - 1]), el('strong', null, String(Number(j))), el('span', null, a)),
    el('span', 'corps', puces, el('span', 'titre', s.titre), el('span', 'ligne', `19 h 00 à 21 h 00${s.lieu ? ` · ${s.lieu}` : ''}`)),
    el('span', 'ouvrir', 'Ouvrir →'),
  );
}

async function listeEcran(n: number) {
  const lu = brancherListe(seances(n));
  await image();
  const t0 = performance.now();
  const e = mount(EcranSeances, { target: banc });
  const attendues = plancherListe(lu.aVenir, lu.archives);
  await jusqua(() => banc.querySelectorAll('.cartes > li').length === attendues.venir.length);
  await image();
  const t1 = performance.now();
  const onglet = [...banc.querySelectorAll<HTMLButtonElement>('[role="tab"]')].find((b) => b.textContent?.startsWith('Archives'))!;
  const t2 = performance.now();
  onglet.click();
  await jusqua(() => banc.querySelectorAll('.cartes > li').length === attendues.passees.length);
  await image();
  const t3 = performance.now();
  await unmount(e);
  banc.replaceChildren();
  return { premiere: t1 - t0, archives: t3 - t2 };
}

async function listePlancher(n: number) {
  const lu = brancherListe(seances(n));
  await image();
  const p0 = performance.now();
  const p = plancherListe(lu.aVenir, lu.archives);
  const a = plancherLignes(p.venir, carte, 'cartes');
  await image();
  const p1 = performance.now();
  a.remove();
  await image();
  const p2 = performance.now();
  const b = plancherLignes(p.passees, carte, 'cartes');
  await image();
  const p3 = performance.now();
  b.remove();
  return { premiere: p1 - p0, archives: p3 - p2 };
}

async function liste(n: number, fois: number) {
  const { aVenir, archives } = brancherListe(seances(n));
  const { venir, passees } = plancherListe(aVenir, archives);
  const r = await enAlternance(fois, () => listeEcran(n), () => listePlancher(n));
  return { venir: venir.length, passees: passees.length, ...r };
}

(window as unknown as { __seances: unknown }).__seances = { console: console_, liste };
