// The chat screens on the fake bridge, timed in the browser: `window.__messages`.
//   salle(n)      a room of n loaded messages mounted until its first frame,
//                 beside the same read through the same bridge and the same
//                 rows drawn as plain DOM (the floor)
//   copie(n)      the fake bridge's copy of those n messages alone, which
//                 the room's first frame holds
//   fusion(n)     one "talk-messages" of one message merged into that room
//                 and drawn, each run on a fresh room of n messages
//   preparerRecherche(n), finirRecherche()  the messages screen over n rooms,
//                 each key pressed in its search field timed from its keydown
//                 to the end of its frame
import { mount, unmount } from 'svelte';
import { enAlternance, image, jusqua, mediane } from '../mesurePage';
import {
  compteConnecte,
  lecture,
  messageTalk,
  pont,
  reponseSalles,
  salleTalk,
  talkConnecte,
} from '../../front/src/essais/pontFactice';
import { appli } from '../../front/src/noyau/appli.svelte';
import { navigation } from '../../front/src/noyau/navigation.svelte';
import { magasinTalk } from '../../front/src/modules/messages/magasinTalk.svelte';
import Conversation from '../../front/src/modules/messages/Conversation.svelte';
import EcranMessages from '../../front/src/modules/messages/EcranMessages.svelte';

const banc = document.getElementById('banc')!;
const PERSONNES = ['Ana Tremblay', 'Benoît Roy', 'Camille Roy', 'Dalila Nguyen', 'Étienne Gagnon', 'Fatou Diallo'];
const UIDS = ['ana', 'ben', 'camille', 'dalila', 'etienne', 'fatou'];
const MODELES = [
  (i: number) => `Bonjour {mention-user1}, voici le **plan** du grief ${i} et https://syndicat.exemple.ca/griefs/${i}.`,
  (i: number) => `- point ${i}\n- *à relire* avant jeudi\n- [procès-verbal](https://exemple.ca/pv/${i})`,
  (i: number) => `> citation de la lettre ${i}\n\nRéponse : ~~non~~ oui, \`article ${i}\`.`,
  (i: number) => `Message simple numéro ${i} sans rien de spécial, assez long pour ressembler à une vraie phrase.`,
  (i: number) => `D'accord, on se voit à la réunion ${i} 👍`,
];
const PARAMETRES = { 'mention-user1': { type: 'user', id: 'ana', name: 'Ana Tremblay' } };

function messages(n: number, depuis = 1) {
  return Array.from({ length: n }, (_, k) => {
    const i = depuis + k;
    return messageTalk(i, {
      token: 'banc',
      actorId: UIDS[i % UIDS.length],
      actorDisplayName: PERSONNES[i % PERSONNES.length],
      timestamp: 1_760_000_000 + i * 900,
      message: MODELES[i % MODELES.length](i),
      messageParameters: i % MODELES.length === 0 ? PARAMETRES : {},
      reactions: i % 7 === 0 ? { '👍': 2 } : {},
    });
  });
}

// A room's two reads on opening: the copy kept on the device (none here: a
// room opened for the first time), then the service's answer.
function repondreSalle(recus: unknown[]) {
  pont.repondre('talk_messages_gardes', { messages: [], dernier_lu_commun: null, hors_ligne: false, en_attente: [] });
  pont.repondre('talk_messages', { messages: recus, dernier_lu_commun: null, hors_ligne: false, en_attente: [] });
}

function brancher(salles: unknown[], recus: unknown[]) {
  pont.reinitialiser();
  appli.compte = compteConnecte() as never;
  pont.repondre('talk_etat', talkConnecte());
  pont.repondre('talk_salles', reponseSalles(salles));
  repondreSalle(recus);
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
    if (chemin === 'messagerie/annuaire') return lecture({ moi: { rulva_uid: 'camille' }, groupes: [] });
    if (chemin === 'messagerie/salles') return lecture({ salles: [] });
    if (chemin === 'messagerie/canaux') return lecture({ canaux: [] });
    if (chemin === 'accreditations') return lecture({ accreditations: [] });
    throw { genre: 'serveur', code: 'INTROUVABLE', message: 'introuvable' };
  });
}

const dessinee = (id: number) => banc.querySelector(`[data-id="${id}"]`) !== null;

async function monterSalle(n: number) {
  const recus = messages(n);
  brancher([salleTalk('banc', { displayName: 'Banc' })], recus);
  await magasinTalk.rafraichir();
  await image();
  const t0 = performance.now();
  const composant = mount(Conversation, { target: banc, props: { salle: salleTalk('banc', { displayName: 'Banc' }) as never } });
  await jusqua(() => dessinee(n));
  await image();
  const temps = performance.now() - t0;
  return { composant, temps, lignes: banc.querySelectorAll('[data-id]').length };
}

// The floor reads what the room reads on opening, through the same bridge
// (the copy kept on the device, then the service's answer of n messages:
// the real bridge decodes that answer as the fake one copies it), and draws
// as many rows as the room drew, its newest messages, as plain DOM.
async function plancher(n: number, lignes: number) {
  repondreSalle(messages(n));
  await image();
  const t0 = performance.now();
  await pont.invoquer('talk_messages_gardes', { token: 'banc' });
  const r = await pont.invoquer<{ messages: Array<{ actorDisplayName: string; message: string }> }>('talk_messages', {
    token: 'banc',
  });
  const liste = document.createElement('div');
  liste.className = 'plancher';
  for (const m of r.messages.slice(-lignes)) {
    const ligne = document.createElement('div');
    ligne.className = 'ligne';
    const qui = document.createElement('strong');
    qui.textContent = m.actorDisplayName;
    const texte = document.createElement('p');
    texte.textContent = m.message;
    ligne.append(qui, texte);
    liste.append(ligne);
  }
  banc.append(liste);
  await image();
  const temps = performance.now() - t0;
  liste.remove();
  return temps;
}

// Room and floor in turns, the first of the two switched every round; the
// ratio is the median of the rounds' ratios.
async function salle(n: number, fois: number) {
  let lignes = 0;
  const r = await enAlternance(
    fois,
    async () => {
      const monte = await monterSalle(n);
      lignes = monte.lignes;
      await unmount(monte.composant);
      return { temps: monte.temps };
    },
    async () => ({ temps: await plancher(n, lignes) }),
  );
  return { salle: r.temps.travail, plancher: r.temps.plancher, rapport: r.temps.rapport, lignes };
}

// What the room's first frame holds of the bridge alone: the fake program's
// copy of the answer of n messages (the real bridge decodes it instead).
async function copie(n: number, fois: number) {
  brancher([salleTalk('banc', { displayName: 'Banc' })], messages(n));
  const temps: number[] = [];
  for (let i = 0; i <= fois; i++) {
    await image();
    const t0 = performance.now();
    await pont.invoquer('talk_messages', { token: 'banc' });
    if (i > 0) temps.push(performance.now() - t0);
  }
  return mediane(temps);
}

async function fusion(n: number, fois: number) {
  const temps: number[] = [];
  const { composant } = await monterSalle(n);
  for (let i = 0; i <= fois; i++) {
    const id = n + 1 + i;
    await image();
    // Not aligned on a frame, as a message arrives.
    await new Promise((r) => setTimeout(r, 5 + ((i * 7) % 11)));
    const t0 = performance.now();
    pont.recevoirMessages('banc', messages(1, id));
    await image();
    const t = performance.now() - t0;
    if (!dessinee(id)) throw new Error(`message ${id} absent`);
    if (i > 0) temps.push(t);
  }
  await unmount(composant);
  return { fusion: mediane(temps), lignes: n + fois + 1 };
}

function salles(n: number) {
  return Array.from({ length: n }, (_, i) =>
    salleTalk(`s${i}`, {
      type: i % 3 === 0 ? 1 : 2,
      displayName: i % 3 === 0 ? PERSONNES[i % PERSONNES.length] : `Comité ${i} — ${PERSONNES[i % PERSONNES.length]}`,
      lastActivity: 1_760_000_000 - i * 60,
      unreadMessages: i % 5,
      lastMessage: messageTalk(10_000 + i, {
        token: `s${i}`,
        actorDisplayName: PERSONNES[(i + 1) % PERSONNES.length],
        timestamp: 1_760_000_000 - i * 60,
        message: MODELES[i % MODELES.length](i),
      }),
    }),
  );
}

// The messages screen over n rooms, its search field focused; each key
// pressed is timed from its keydown to the end of its frame.
let ecran: ReturnType<typeof mount> | null = null;
const frappes: Array<{ temps: number; restantes: number }> = [];

async function preparerRecherche(n: number) {
  brancher(salles(n), []);
  navigation.aller('messages');
  ecran = mount(EcranMessages, { target: banc });
  await jusqua(() => banc.querySelectorAll("ul.salles > li").length >= Math.min(n, 50));
  await image();
  banc.querySelector<HTMLInputElement>('input[placeholder="Rechercher"]')!.focus();
  frappes.length = 0;
  ecouterFrappes();
}

let ecoute = false;
function ecouterFrappes() {
  if (ecoute) return;
  ecoute = true;
  document.addEventListener(
    'keydown',
    () => {
      const debut = performance.now();
      requestAnimationFrame(() =>
        setTimeout(() => frappes.push({ temps: performance.now() - debut, restantes: banc.querySelectorAll('ul.salles > li').length }), 0),
      );
    },
    { capture: true },
  );
}

// The floor of a key: the same field alone on the page, nothing listening.
function preparerChampSeul() {
  const champ = document.createElement('input');
  champ.type = 'search';
  banc.append(champ);
  champ.focus();
  frappes.length = 0;
  ecouterFrappes();
}

async function finirRecherche() {
  if (ecran) await unmount(ecran);
  ecran = null;
  banc.replaceChildren();
  return [...frappes];
}

(window as unknown as { __messages: unknown }).__messages = { salle, copie, fusion, preparerRecherche, preparerChampSeul, finirRecherche };
