// The call overlay on the fake bridge, timed in the browser: `window.__appels`.
//   mise(n, runs)  one participants update of n people in the call, each with
//                  a live video stream, until the frame that draws their tiles;
//                  beside n plain tiles (a video and a name each) drawn the
//                  same way from nothing (the floor); and the next update of
//                  the same people, their tiles redrawn in place. Tiles and
//                  floor in turns, the first switched every round; medians of
//                  each and of the rounds' ratios.
import { flushSync, mount } from 'svelte';
import { enAlternance, image, mediane } from '../mesurePage';
import { compteConnecte, pont } from '../../front/src/essais/pontFactice';
import { appli } from '../../front/src/noyau/appli.svelte';
import { appelCourant } from '../../front/src/modules/appels/appelCourant.svelte';
import EcranAppel from '../../front/src/modules/appels/EcranAppel.svelte';

const banc = document.getElementById('banc')!;

/** n live video streams, from one drawn canvas. */
function flux(n: number): MediaStream[] {
  const toile = document.createElement('canvas');
  toile.width = 64;
  toile.height = 48;
  const c = toile.getContext('2d')!;
  c.fillStyle = '#468';
  c.fillRect(0, 0, 64, 48);
  const source = toile.captureStream(15).getVideoTracks()[0];
  return Array.from({ length: n }, () => new MediaStream([source.clone()]));
}

async function mise(n: number, runs: number) {
  pont.reinitialiser();
  pont.repondre('talk_salle', null);
  pont.repondre('appel_raccrocher', null);
  appli.compte = compteConnecte() as never;
  const streams = flux(n);
  const gens = streams.map((_, i) => ({ sessionId: `s${i}`, displayName: `Personne ${i}`, userId: `p${i}`, inCall: 7 }));
  const a = appelCourant;
  Object.assign(a, { etat: 'appel', token: 'banc', titre: 'Assemblée', aDeux: false, debut: Date.now() });
  const ecran = mount(EcranAppel, { target: banc });
  flushSync();
  let k = 0;
  const tuiles = async () => {
    k++;
    a.dansLAppel.clear();
    a.fluxDe.clear();
    a.majVignettes();
    flushSync();
    await image();
    streams.forEach((s, i) => a.fluxDe.set(`s${i}`, s));
    const t0 = performance.now();
    a.participants(gens.map((g) => ({ ...g, inCall: k % 2 ? 7 : 5 })));
    flushSync();
    await image();
    const t1 = performance.now();
    if (banc.querySelectorAll('.tuile video').length !== n) throw new Error('tuiles manquantes');
    // The next update of the same people: each tile redrawn in place (audio flag flipped).
    await image();
    const t2 = performance.now();
    a.participants(gens.map((g) => ({ ...g, inCall: k % 2 ? 5 : 7 })));
    flushSync();
    await image();
    return { mise: t1 - t0, suivante: performance.now() - t2 };
  };
  const simples = async () => {
    const plan = document.createElement('div');
    plan.className = 'plancher';
    await image();
    const t1 = performance.now();
    for (let i = 0; i < n; i++) {
      const f = document.createElement('figure');
      const v = document.createElement('video');
      v.autoplay = true;
      v.srcObject = streams[i];
      const l = document.createElement('figcaption');
      l.textContent = gens[i].displayName;
      f.append(v, l);
      plan.append(f);
    }
    document.body.append(plan);
    await image();
    const mise = performance.now() - t1;
    // The floor of the next update: each plain tile's caption rewritten.
    await image();
    const t3 = performance.now();
    plan.querySelectorAll('figcaption').forEach((l, i) => (l.textContent = `${gens[i].displayName}${k % 2 ? '' : ' · micro coupé'}`));
    await image();
    const suivante = performance.now() - t3;
    plan.remove();
    return { mise, suivante };
  };
  const r = await enAlternance(runs, tuiles, simples);
  void ecran;
  return r;
}

/** An empty frame, waited for as the timings wait: the noise under them. */
async function vide(runs: number) {
  const t: number[] = [];
  for (let k = 0; k < runs; k++) {
    await image();
    const t0 = performance.now();
    await image();
    t.push(performance.now() - t0);
  }
  return mediane(t);
}

(window as any).__appels = { mise, vide };
