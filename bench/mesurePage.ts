// What the benchmark pages share, in the browser: the end of a frame, a
// bounded wait for a condition, and the median of the runs.

/** The end of the next frame: the task after the frame's callbacks, once it is drawn. */
export const image = () => new Promise<void>((r) => requestAnimationFrame(() => setTimeout(r, 0)));

/** Waits, within `ms`, until `condition` holds. */
export async function jusqua(condition: () => boolean, ms = 30000) {
  const debut = performance.now();
  while (!condition()) {
    if (performance.now() - debut > ms) throw new Error('délai dépassé');
    await new Promise((r) => setTimeout(r, 0));
  }
}

export const mediane = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

type Temps<K extends string> = Record<K, number>;

/**
 * The measured work and its floor in turns, the first of the two switched
 * every round, after one warm-up round; each returns its times by name. For
 * each name: the median time of each side and the median of the rounds'
 * ratios (each ratio taken between two runs that met the same load).
 */
export async function enAlternance<K extends string>(
  fois: number,
  travail: () => Promise<Temps<K>>,
  plancher: () => Promise<Temps<K>>,
) {
  const rondes: [Temps<K>, Temps<K>][] = [];
  for (let i = 0; i <= fois; i++) {
    let t: Temps<K>;
    let p: Temps<K>;
    if (i % 2 === 0) {
      t = await travail();
      p = await plancher();
    } else {
      p = await plancher();
      t = await travail();
    }
    if (i > 0) rondes.push([t, p]);
  }
  const resultat = {} as Record<K, { travail: number; plancher: number; rapport: number }>;
  for (const k of Object.keys(rondes[0][0]) as K[])
    resultat[k] = {
      travail: mediane(rondes.map(([t]) => t[k])),
      plancher: mediane(rondes.map(([, p]) => p[k])),
      rapport: mediane(rondes.map(([t, p]) => t[k] / p[k])),
    };
  return resultat;
}
