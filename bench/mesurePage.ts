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
