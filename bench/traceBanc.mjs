// The main thread's time of a benchmark page, taken from a Chromium trace:
// for each user timing measure name (performance.measure in the page), the
// self time of its tasks by kind (script, style, layout, paint, garbage
// collection, the rest) summed over its measures, with the counts of style
// and layout passes and of those forced from script.
//   const trace = await tracer(navigateur, page); ...; resumer(await trace());

const CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink.user_timing', 'v8'];

/** Starts tracing `page`; answers a function that stops it and gives the trace's events. */
export async function tracer(navigateur, page) {
  await navigateur.startTracing(page, { categories: CATEGORIES });
  return async () => JSON.parse((await navigateur.stopTracing()).toString()).traceEvents;
}

const STYLE = new Set(['UpdateLayoutTree', 'RecalculateStyles', 'ParseAuthorStyleSheet']);
const LAYOUT = new Set(['Layout']);
const PEINTURE = new Set(['Paint', 'PrePaint', 'Layerize', 'UpdateLayer', 'CompositeLayers', 'PaintImage', 'RasterTask', 'Commit']);
const SCRIPT = /^(FunctionCall|EvaluateScript|v8\.|V8\.|RunMicrotasks|TimerFire|FireAnimationFrame|EventDispatch|ParseHTML|CompileScript)/;

function genre(nom) {
  if (STYLE.has(nom)) return 'style';
  if (LAYOUT.has(nom)) return 'layout';
  if (PEINTURE.has(nom)) return 'peinture';
  if (/GC|Gc|gc/.test(nom)) return 'ramasse';
  if (SCRIPT.test(nom)) return 'script';
  return 'autre';
}

/**
 * For each measure name: { mesures, ms: { kind: self time }, passes: { style, layout, styleForces, layoutForces } }.
 * A pass is forced when a script task holds it (a size read, not a frame's lifecycle).
 */
export function resumer(evenements) {
  const debuts = evenements.filter((e) => e.cat?.includes('blink.user_timing') && (e.ph === 'b' || e.ph === 'e'));
  const ouverts = new Map();
  const intervalles = [];
  let principal = null;
  for (const e of debuts.sort((a, b) => a.ts - b.ts)) {
    const cle = `${e.name}:${e.id ?? e.id2?.local}`;
    if (e.ph === 'b') {
      ouverts.set(cle, e.ts);
      principal ??= { pid: e.pid, tid: e.tid };
    } else if (ouverts.has(cle)) {
      intervalles.push({ nom: e.name, debut: ouverts.get(cle), fin: e.ts });
      ouverts.delete(cle);
    }
  }
  if (!principal) return {};
  const taches = evenements
    .filter((e) => e.ph === 'X' && e.pid === principal.pid && e.tid === principal.tid && typeof e.dur === 'number')
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  // Self times: each task less the tasks it holds.
  const pile = [];
  const propres = [];
  for (const t of taches) {
    while (pile.length > 0 && pile[pile.length - 1].fin <= t.ts) pile.pop();
    const parent = pile[pile.length - 1];
    const n = { nom: t.name, ts: t.ts, fin: t.ts + t.dur, propre: t.dur, force: false };
    if (parent) {
      parent.propre -= Math.min(t.dur, parent.fin - t.ts);
      n.force = parent.force || genre(parent.nom) === 'script';
    }
    propres.push(n);
    pile.push(n);
  }
  const resultat = {};
  for (const i of intervalles) {
    const r = (resultat[i.nom] ??= { mesures: 0, ms: {}, passes: { style: 0, layout: 0, styleForces: 0, layoutForces: 0 } });
    r.mesures++;
    for (const t of propres) {
      if (t.ts < i.debut || t.ts >= i.fin) continue;
      const g = genre(t.nom);
      r.ms[g] = (r.ms[g] ?? 0) + t.propre / 1000;
      if (g === 'style' || g === 'layout') {
        r.passes[g]++;
        if (t.force) r.passes[`${g}Forces`]++;
      }
    }
  }
  return resultat;
}

/** One line per measure name: the mean per measure of each kind's time and of the passes. */
export function lignesResume(resume) {
  return Object.entries(resume).map(([nom, r]) => {
    const par = (v) => (v / r.mesures).toFixed(1);
    const temps = Object.entries(r.ms)
      .sort(([, a], [, b]) => b - a)
      .map(([g, v]) => `${g} ${par(v)} ms`)
      .join(', ');
    const p = r.passes;
    return (
      `${nom} (${r.mesures} mesures, par mesure) : ${temps} ; passes de style ${par(p.style)} (forcées ${par(p.styleForces)}), ` +
      `de mise en page ${par(p.layout)} (forcées ${par(p.layoutForces)})`
    );
  });
}
