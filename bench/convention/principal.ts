// A page that holds only the agreement searches: the reader's search and the
// article picker's, each beside its floor, a bare `includes` over the same
// texts already in normal form; and the picker itself on the fake bridge,
// each key pressed in its search field timed from its keydown to the end of
// its frame. `window.__convention` builds an agreement and times them.
import { mount, unmount } from 'svelte';
import { enAlternance } from '../mesurePage';
import { lecture, pont } from '../../front/src/essais/pontFactice';
import ChoixArticles from '../../front/src/modules/communs/ChoixArticles.svelte';
import { chercher, indexer, articlesDe, explicationsDe } from '../../front/src/modules/convention/convention';
import { normaliser } from '../../front/src/modules/convention/normalisation';
import { chercherArticles, indexerArticles } from '../../front/src/modules/communs/choixArticles';

const MOTS = [
  'salariée', 'employeur', 'ancienneté', 'congé', 'délai', 'grief', 'arbitrage', 'période', 'probation', 'rémunération',
  'horaire', 'prime', 'vacances', 'mutation', 'poste', 'affichage', 'comité', 'relations', 'travail', 'sécurité',
  'bottes', 'uniforme', 'à', 'la', 'de', 'le', 'les', 'et', 'dans', 'pour', 'être', 'après', 'lorsque', 'où',
];

/** An agreement of `articles` × `clauses` clauses of about `longueur` characters each. */
function agreement(articles: number, clauses: number, longueur: number) {
  let graine = 7;
  const mot = () => MOTS[(graine = (graine * 1103515245 + 12345) % 2147483648) % MOTS.length];
  const phrase = (n: number) => {
    let t = '';
    while (t.length < n) t += `${mot()} `;
    return t.trim();
  };
  return {
    etag: 'v1',
    articles: Array.from({ length: articles }, (_, a) => ({
      id: `a${a}`,
      numero: String(a + 1),
      titre: `Article ${phrase(24)}`,
      texte: phrase(longueur),
      clauses: Array.from({ length: clauses }, (_, c) => ({ numero: `${a + 1}.${String(c + 1).padStart(2, '0')}`, texte: phrase(longueur) })),
    })),
    explications: Array.from({ length: articles }, (_, a) => ({ article: `${a + 1}.01`, texte: phrase(120) })),
  };
}

// The page's clock counts in tenths of a millisecond: each sample is ten calls.
const REPRISES = 10;

/**
 * Median times (ms a call) of `n` samples of `travail` and `plancher` taken
 * in turns, the first switched every sample, after one warm-up; and the
 * median of the samples' ratios.
 */
async function chronometrer(n: number, travail: () => unknown, plancher: () => unknown) {
  const echantillon = (f: () => unknown) => async () => {
    const a = performance.now();
    for (let k = 0; k < REPRISES; k++) f();
    return { temps: (performance.now() - a) / REPRISES };
  };
  return (await enAlternance(n, echantillon(travail), echantillon(plancher))).temps;
}

async function lecteur(requetes: string[], n: number) {
  const paquet = agreement(300, 10, 640);
  const taille = JSON.stringify(paquet).length;
  const articles = articlesDe(paquet);
  const explications = explicationsDe(paquet);
  const index = indexer(articles, explications);
  const debutIndex = performance.now();
  indexer(articles, explications);
  const dureeIndex = performance.now() - debutIndex;
  const mesures = [];
  for (const r of requetes) {
    const q = normaliser(r);
    let trouves = 0;
    const m = await chronometrer(
      n,
      () => (trouves = chercher(articles, index, r).length),
      () => {
        let k = 0;
        for (let i = 0; i < index.articles.length; i++) {
          const a = index.articles[i];
          let oui = a.titre.includes(q) || a.numero.includes(q) || a.texte.normal.includes(q);
          for (const c of a.clauses) if (c.texte.normal.includes(q) || c.numero.includes(q)) oui = true;
          if (oui) k++;
        }
        return k;
      },
    );
    mesures.push({ requete: r, trouves, ...m });
  }
  return { taille, clauses: articles.reduce((s, a) => s + a.clauses.length, 0), index_ms: dureeIndex, mesures };
}

async function selecteur(requetes: string[], n: number) {
  const paquet = agreement(150, 10, 640);
  const taille = JSON.stringify(paquet).length;
  const articles = indexerArticles(paquet);
  const mesures = [];
  for (const r of requetes) {
    const q = normaliser(r.trim());
    let lignes = 0;
    const m = await chronometrer(
      n,
      () => (lignes = chercherArticles(articles, r).length),
      () => {
        let k = 0;
        for (const a of articles) {
          if (a.n.numero.startsWith(q) || a.n.titre.includes(q) || a.n.texte.includes(q)) k++;
          for (const c of a.clauses) if (c.n.numero.startsWith(q) || c.n.texte.includes(q)) k++;
        }
        return k;
      },
    );
    mesures.push({ requete: r, lignes, ...m });
  }
  return { taille, mesures };
}

const image = () => new Promise<void>((r) => requestAnimationFrame(() => setTimeout(r, 0)));
let composant: ReturnType<typeof mount> | null = null;
const frappes: { temps: number; lignes: number }[] = [];

/** The picker mounted on the same 1 MB agreement, read, its search field focused with `debut` typed. */
async function preparerChoix(debut: string) {
  const banc = document.getElementById('banc')!;
  pont.reinitialiser();
  pont.repondre('app_lire', lecture(agreement(150, 10, 640)));
  composant = mount(ChoixArticles, { target: banc, props: { accreditation: 'a1' } });
  await image();
  const champ = banc.querySelector<HTMLInputElement>('input[type="search"]')!;
  champ.focus();
  const limite = performance.now() + 30000;
  while (pont.appelsDe('app_lire').length < 2) {
    if (performance.now() > limite) throw new Error('convention non lue');
    await new Promise((r) => setTimeout(r, 10));
  }
  await image();
  champ.value = debut;
  champ.dispatchEvent(new Event('input', { bubbles: true }));
  await image();
  ecouterFrappes(champ);
}

/** The floor of a keystroke: a search field alone on the page, `debut` typed. */
function preparerChampSeul(debut: string) {
  const champ = document.createElement('input');
  champ.type = 'search';
  champ.value = debut;
  document.getElementById('banc')!.append(champ);
  champ.focus();
  ecouterFrappes(champ);
}

function ecouterFrappes(champ: HTMLInputElement) {
  const banc = document.getElementById('banc')!;
  frappes.length = 0;
  champ.addEventListener(
    'keydown',
    () => {
      const t0 = performance.now();
      requestAnimationFrame(() => setTimeout(() => frappes.push({ temps: performance.now() - t0, lignes: banc.querySelectorAll('[role="option"]').length }), 0));
    },
    { capture: true },
  );
}

async function finirChoix() {
  if (composant) await unmount(composant);
  composant = null;
  document.getElementById('banc')!.replaceChildren();
  return [...frappes];
}

(window as any).__convention = { lecteur, selecteur, preparerChoix, preparerChampSeul, finirChoix };
