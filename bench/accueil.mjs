// The first screen after sign-in, drawn in Chromium against `foliens
// --servir 0` signed in to the fake union server: from the start of the
// navigation until the "À venir" heading and its first data (the answer
// asked of the user) are in the page and drawn (next animation frame),
// beside an empty page served by a plain Node server on loopback, drawn the
// same way (the floor: a navigation, a document and a frame). Each round
// loads both in fresh browser contexts (nothing cached), the order switched
// every round; the figure is the median of the rounds' ratios, after one
// warm-up round. Chromium's own interface work (extensions, component
// apps, translation, the spare renderer) is off.
//   scripts/trousseau-prive.sh node bench/accueil.mjs PROGRAMME[,PROGRAMME…] FAUX_SYNDICAT [N]
// Several programs (before and after a change) are loaded in the same
// rounds, each beside that round's floor.
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from '../front/node_modules/playwright-core/index.mjs';
import { ARGUMENTS_CHROMIUM, bureauFactice, lancerFauxSyndicat, lancer, seConnecter } from '../front/essais/programme.mjs';
import { ARGUMENTS_SANS_INTERFACE } from './chromiumBanc.mjs';

const [liste, fauxSyndicat, n = '15'] = process.argv.slice(2);
if (!liste || !fauxSyndicat) {
  console.error('usage : scripts/trousseau-prive.sh node bench/accueil.mjs PROGRAMME[,PROGRAMME…] FAUX_SYNDICAT [N]');
  process.exit(2);
}
// Several programs (before and after a change): each its own folders and
// fake server, every one loaded in each round beside the same floor.
const programmes = liste.split(',');
const iterations = Number(n);
const dossier = mkdtempSync(join(tmpdir(), 'foliens-banc-accueil-'));
const enfants = [];
const mediane = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const MOI = {
  accreditations: [{ id: 'a1', nom: 'Syndicat des cols bleus', nom_court: 'Cols bleus', capacites: { create_items: true }, roles: ['conseiller'] }],
  personne: { id: 42, nom: 'Camille Roy', courriel: 'camille@exemple.ca' },
  modules: [],
};
const DONNEE = 'Assemblée du banc';

// The floor's page: an empty document with its heading.
const vide = createServer((_, reponse) => {
  reponse.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
  reponse.end('<!doctype html><html lang="fr-CA"><head><meta charset="UTF-8"><title>vide</title></head><body><h2>vide</h2></body></html>');
});
await new Promise((r) => vide.listen(0, '127.0.0.1', r));
const origineVide = `http://127.0.0.1:${vide.address().port}/`;

let navigateur;
try {
  navigateur = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    // FOLIENS_BANC_CHROMIUM: more of Chromium's arguments, space-separated
    // (`--log-net-log=path` keeps the network stack's log of every load).
    args: [...ARGUMENTS_CHROMIUM, ...ARGUMENTS_SANS_INTERFACE, ...(process.env.FOLIENS_BANC_CHROMIUM?.split(' ') ?? [])],
  });
  const origines = [];
  for (const [i, programme] of programmes.entries()) {
    const sien = join(dossier, String(i));
    mkdirSync(sien);
    const { env, adresses } = bureauFactice(sien);
    const { adresse: syndicat, deposer } = await lancerFauxSyndicat(enfants, fauxSyndicat, ['--moi', JSON.stringify(MOI)], env);
    await deposer('a-venir', {
      a_repondre: [{ id: 'c1', sorte: 'convocation', titre: DONNEE, debut: '2030-01-15T10:00:00-05:00', lieu: 'Local 2' }],
      prochaine_seance: null,
    });
    const foliens = lancer(enfants, programme, ['--servir', '0'], { ...env, FOLIENS_SERVEUR: syndicat }, /Foliens sert http:\/\/127\.0\.0\.1:(\d+)\//);
    const [, port] = await foliens.premier;
    const origine = `http://127.0.0.1:${port}/`;
    // Signed in once: the program keeps the account for every later page.
    const contexte = await navigateur.newContext();
    const page = await contexte.newPage();
    await page.goto(origine);
    if ((await seConnecter(page, adresses)) !== 200) throw new Error(`connexion au faux syndicat refusée (${programme})`);
    await page.getByText(DONNEE).first().waitFor({ timeout: 60000 });
    await contexte.close();
    origines.push(origine);
  }

  // Navigation start to the frame that draws a heading `titre` and, when
  // given, the text `texte` (the page's policy admits no code from strings).
  // The time comes back as a console message: waiting on it injects no
  // script of the driver into the page while it loads (a wait on a function
  // does, and its evaluation fell on the measured page's main thread only).
  const mesurer = async (adresse, titre, texte) => {
    const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await contexte.newPage();
    let minuterie;
    const fini = new Promise((resoudre, rejeter) => {
      page.on('console', (m) => {
        const [mot, t] = m.text().split(' ');
        if (mot === 'banc-fini') resoudre(Number(t));
      });
      minuterie = setTimeout(() => rejeter(new Error(`« ${titre} » non dessiné en 60 s`)), 60000);
    });
    const trace = Boolean(process.env.FOLIENS_BANC_TRACE && texte);
    await page.addInitScript(([titre, texte, trace]) => {
      const voir = () => {
        if (![...document.querySelectorAll('h2')].some((h) => h.textContent === titre)) return false;
        if (texte && !document.body.textContent.includes(texte)) return false;
        requestAnimationFrame(() => {
          if (trace) performance.mark('banc-fini');
          console.debug(`banc-fini ${performance.now()}`);
        });
        return true;
      };
      new MutationObserver((_, obs) => voir() && obs.disconnect()).observe(document, { childList: true, subtree: true, characterData: true });
    }, [titre, texte, trace]);
    // FOLIENS_BANC_INTL=1: each locale-data use of the page before its frame
    // (an Intl object, a locale comparison or conversion), with its stack.
    if (process.env.FOLIENS_BANC_INTL && texte) {
      page.on('console', (m) => m.text().startsWith('banc-intl ') && console.log(m.text()));
      await page.addInitScript(() => {
        let dessine = false;
        const noter = (nom) => !dessine && console.debug(`banc-intl ${nom} à ${performance.now().toFixed(0)} ms\n${new Error().stack.split('\n').slice(2, 7).join('\n')}`);
        new MutationObserver((_, obs) => {
          if ([...document.querySelectorAll('h2')].some((h) => h.textContent === 'À venir')) {
            requestAnimationFrame(() => (dessine = true));
            obs.disconnect();
          }
        }).observe(document, { childList: true, subtree: true });
        for (const nom of ['DateTimeFormat', 'NumberFormat', 'Collator', 'PluralRules', 'RelativeTimeFormat', 'ListFormat', 'Segmenter', 'DisplayNames']) {
          const vrai = Intl[nom];
          if (vrai) Intl[nom] = new Proxy(vrai, { construct: (c, a) => (noter(`Intl.${nom}`), Reflect.construct(c, a)), apply: (c, t, a) => (noter(`Intl.${nom}`), Reflect.apply(c, t, a)) });
        }
        for (const [proto, noms] of [
          [Date.prototype, ['toLocaleString', 'toLocaleDateString', 'toLocaleTimeString']],
          [Number.prototype, ['toLocaleString']],
          [String.prototype, ['localeCompare', 'toLocaleLowerCase', 'toLocaleUpperCase']],
        ])
          for (const nom of noms) {
            const vrai = proto[nom];
            proto[nom] = function (...a) {
              noter(nom);
              return vrai.apply(this, a);
            };
          }
      });
    }
    const profil = process.env.FOLIENS_BANC_PROFIL && texte ? await contexte.newCDPSession(page) : null;
    if (profil) {
      await profil.send('Profiler.enable');
      await profil.send('Profiler.setSamplingInterval', { interval: 100 });
      await profil.send('Profiler.start');
    }
    if (trace) await navigateur.startTracing(page, { categories: CATEGORIES_TRACE });
    await page.goto(adresse);
    const t = await fini.finally(() => clearTimeout(minuterie));
    if (trace) {
      const texteTrace = String(await navigateur.stopTracing());
      // FOLIENS_BANC_TRACE_FICHIER: the last load's whole trace, for Chromium's own viewer.
      if (process.env.FOLIENS_BANC_TRACE_FICHIER) writeFileSync(process.env.FOLIENS_BANC_TRACE_FICHIER, texteTrace);
      resumerTrace(JSON.parse(texteTrace));
    }
    if (profil) resumerProfil((await profil.send('Profiler.stop')).profile);
    if (process.env.FOLIENS_BANC_DETAIL)
      console.log(await page.evaluate(() => performance.getEntriesByType('resource').map((e) => `${e.startTime.toFixed(0)}–${e.responseEnd.toFixed(0)} ${e.name.replace(location.origin, '')}`).join('\n')));
    if (process.env.FOLIENS_BANC_DETAIL) console.log(`dessiné à ${t.toFixed(0)} ms`);
    await contexte.close();
    return t;
  };
  // FOLIENS_BANC_PROFIL=1: each load of the screen is profiled (main thread,
  // 0.1 ms samples); printed: the self time of each script and of its
  // heaviest functions, the rest (garbage collection, idle) apart.
  const resumerProfil = (profil) => {
    const noeuds = new Map(profil.nodes.map((n) => [n.id, n]));
    const soi = new Map();
    for (let i = 0; i < profil.samples.length; i++) {
      const n = noeuds.get(profil.samples[i]);
      soi.set(n, (soi.get(n) ?? 0) + profil.timeDeltas[i] / 1000);
    }
    const parScript = new Map();
    const parFonction = new Map();
    for (const [n, ms] of soi) {
      const { url, functionName } = n.callFrame;
      const script = url ? url.replace(/^.*\//, '') : `(${functionName})`;
      parScript.set(script, (parScript.get(script) ?? 0) + ms);
      if (url) {
        const f = `${script} ${functionName || '(anonyme)'}:${n.callFrame.lineNumber}:${n.callFrame.columnNumber}`;
        parFonction.set(f, (parFonction.get(f) ?? 0) + ms);
      }
    }
    // The time under each function (itself and what it calls), each counted once per sample.
    const parent = new Map();
    for (const n of profil.nodes) for (const e of n.children ?? []) parent.set(e, n);
    const sous = new Map();
    for (let i = 0; i < profil.samples.length; i++) {
      const vus = new Set();
      for (let n = noeuds.get(profil.samples[i]); n; n = parent.get(n.id)) {
        const { url, functionName, lineNumber, columnNumber } = n.callFrame;
        if (!url) continue;
        const f = `${url.replace(/^.*\//, '')} ${functionName || '(anonyme)'}:${lineNumber}:${columnNumber}`;
        if (!vus.has(f)) sous.set(f, (sous.get(f) ?? 0) + profil.timeDeltas[i] / 1000);
        vus.add(f);
      }
    }
    const tri = (m, k) => [...m].sort((a, b) => b[1] - a[1]).slice(0, k).map(([c, ms]) => `  ${ms.toFixed(1)} ms ${c}`);
    console.log(
      ['temps propre par script :', ...tri(parScript, 12), 'fonctions :', ...tri(parFonction, 15), 'temps sous chaque fonction :', ...tri(sous, 40)].join('\n'),
    );
  };
  // FOLIENS_BANC_TRACE=1: each load of the screen is traced by Chromium;
  // printed: the self time of each kind of event of the page's main thread
  // until the measured frame (script, style, layout, paint…), then the
  // longest tasks, the functions called from the browser, and the scripts
  // compiled or evaluated.
  // FOLIENS_BANC_TRACE_CATEGORIES: these categories instead, comma-separated.
  // The compile category's event for every function parsed slows V8's parse
  // (about 1.6× on the background thread): `devtools.timeline,blink.user_timing`
  // times the parse without it.
  const CATEGORIES_TRACE = process.env.FOLIENS_BANC_TRACE_CATEGORIES?.split(',') ?? ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute', 'blink.user_timing', 'loading', 'v8', 'disabled-by-default-v8.cpu_profiler', 'disabled-by-default-v8.compile'];
  const seuilTache = Number(process.env.FOLIENS_BANC_TRACE_MS ?? 4) * 1000;
  const resumerTrace = ({ traceEvents: ev }) => {
    const marque = ev.find((e) => e.name === 'banc-fini' && (e.ph === 'R' || e.ph === 'I' || e.ph === 'b' || e.ph === 'n'));
    if (!marque) return console.log('trace : marque « banc-fini » introuvable');
    const fil = marque.tid;
    const debut = ev.filter((e) => e.pid === marque.pid && e.tid === fil && e.ph === 'X').sort((a, b) => a.ts - b.ts || b.dur - a.dur);
    const soi = new Map();
    const taches = [];
    const appels = [];
    const pile = [];
    for (const e of debut) {
      if (e.ts > marque.ts) break;
      while (pile.length && pile.at(-1).ts + pile.at(-1).dur <= e.ts) pile.pop();
      if (pile.length) {
        pile.at(-1).enfants = (pile.at(-1).enfants ?? 0) + (e.dur ?? 0);
        // What each task holds: its heaviest events below it, whatever their depth.
        if (e.dur > 1500 && e.name !== 'RunMicrotasks' && e.name !== 'V8.RunMicrotasks') (pile[0].dedans ??= []).push(e);
      } else taches.push(e);
      if (e.name === 'FunctionCall' || e.name === 'EvaluateScript' || e.name === 'v8.compile' || e.name === 'TimerFire' || e.name === 'EventDispatch' || e.name === 'FireAnimationFrame')
        appels.push(e);
      pile.push(e);
    }
    for (const e of debut) {
      if (e.ts > marque.ts) break;
      soi.set(e.name, (soi.get(e.name) ?? 0) + ((e.dur ?? 0) - (e.enfants ?? 0)) / 1000);
    }
    // The sampled functions of that thread until the frame (self time).
    const noeuds = new Map();
    const parFonction = new Map();
    const echantillons = [];
    const profil = ev.find((e) => e.name === 'Profile' && e.pid === marque.pid && e.tid === fil);
    let quand = profil?.args?.data?.startTime ?? 0;
    for (const e of ev.filter((e) => e.name === 'ProfileChunk' && profil && e.id === profil.id)) {
      const cpu = e.args.data.cpuProfile ?? {};
      for (const n of cpu.nodes ?? []) noeuds.set(n.id, n);
      (cpu.samples ?? []).forEach((id, i) => {
        quand += e.args.data.timeDeltas[i];
        if (quand > marque.ts) return;
        const f = noeuds.get(id)?.callFrame;
        const cle = f ? `${f.functionName || '(anonyme)'} ${String(f.url).replace(/^.*\//, '')}:${f.lineNumber}` : '?';
        parFonction.set(cle, (parFonction.get(cle) ?? 0) + (e.args.data.timeDeltas[i] ?? 0) / 1000);
        echantillons.push([quand, cle, (e.args.data.timeDeltas[i] ?? 0) / 1000]);
      });
    }
    // Each long task's heaviest sampled functions.
    const longues = taches.filter((e) => e.dur > seuilTache);
    for (const [t, cle, ms] of echantillons) {
      const tache = longues.find((e) => e.ts <= t && t <= e.ts + e.dur);
      if (tache) (tache.fonctions ??= new Map()).set(cle, (tache.fonctions.get(cle) ?? 0) + ms);
    }
    const origine = taches[0]?.ts ?? marque.ts;
    const ms = (us) => (us / 1000).toFixed(1);
    const quoi = (e) => {
      const d = e.args?.data ?? e.args?.beginData ?? {};
      const u = d.url ?? d.fileName ?? d.stackTrace?.[0]?.url ?? '';
      return `${e.name}${d.functionName ? ` ${d.functionName}` : ''}${d.type ? ` ${d.type}` : ''}${u ? ` ${String(u).replace(/^.*\//, '')}:${d.lineNumber ?? ''}` : ''}`;
    };
    console.log(
      [
        `trace : fil principal jusqu'au cadre (${ms(marque.ts - origine)} ms après la première tâche), temps propre par sorte :`,
        ...[...soi].sort((a, b) => b[1] - a[1]).slice(0, 16).map(([n, v]) => `  ${v.toFixed(1)} ms ${n}`),
        `tâches de plus de ${seuilTache / 1000} ms :`,
        ...taches
          .filter((e) => e.dur > seuilTache)
          .map(
            (e) =>
              `  à ${ms(e.ts - origine)} ms, ${ms(e.dur)} ms ${quoi(e)}${(e.dedans ?? []).map((d) => `\n      ${ms(d.dur)} ms ${quoi(d)}`).join('')}` +
              [...(e.fonctions ?? [])]
                .sort((a, b) => b[1] - a[1])
                .slice(0, 6)
                .map(([n, v]) => `\n      · ${v.toFixed(1)} ms ${n}`)
                .join(''),
          ),
        'scripts analysés en arrière-plan (début, durée, temps de processeur du fil) :',
        ...ev
          .filter((e) => e.pid === marque.pid && e.name === 'v8.parseOnBackground' && e.ts <= marque.ts)
          .map((e) => `  à ${ms(e.ts - origine)} ms, ${ms(e.dur ?? 0)} ms (CPU ${ms(e.tdur ?? 0)} ms) ${String(e.args?.data?.url ?? '').replace(/^.*\//, '')}`),
        'fonctions échantillonnées (temps propre) :',
        ...[...parFonction].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([n, v]) => `  ${v.toFixed(1)} ms ${n}`),
        'appels et scripts de plus de 2 ms :',
        ...appels.filter((e) => e.dur > 2000).map((e) => `  à ${ms(e.ts - origine)} ms, ${ms(e.dur)} ms ${quoi(e)}`),
      ].join('\n'),
    );
  };
  const ecran = (i) => () => mesurer(origines[i], 'À venir', DONNEE);
  const plancher = () => mesurer(origineVide, 'vide', null);

  // Each round: the floor and every program, the order turned every round.
  const charges = [plancher, ...programmes.map((_, i) => ecran(i))];
  for (const c of charges) await c();
  const temps = charges.map(() => []);
  for (let r = 0; r < iterations; r++) {
    const ordre = charges.map((_, k) => (k + r) % charges.length);
    if (r % 2 === 1) ordre.reverse();
    const t = [];
    for (const k of ordre) t[k] = await charges[k]();
    t.forEach((v, k) => temps[k].push(v));
  }
  console.log(`page vide dessinée (plancher) : ${mediane(temps[0]).toFixed(1)} ms (médiane de ${iterations})`);
  programmes.forEach((programme, i) => {
    const ecrans = temps[i + 1];
    const rapports = ecrans.map((e, r) => e / temps[0][r]);
    if (programmes.length > 1) console.log(programme);
    console.log(`« À venir » et sa première donnée dessinés : ${mediane(ecrans).toFixed(1)} ms (médiane de ${iterations})`);
    console.log(`rapport (médiane des rapports) : ${mediane(rapports).toFixed(2)} × (but ≤ 3 ×)`);
  });
} finally {
  await navigateur?.close().catch(() => {});
  for (const e of enfants) e.kill('SIGTERM');
  vide.close();
  rmSync(dossier, { recursive: true, force: true });
}
