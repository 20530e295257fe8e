// The interface's first frame: what the first screen does not show starts
// after it, so that its commands and work do not hold the main thread before it.

let premier: Promise<void> | null = null;

/**
 * Settles once the frame after the first call is drawn, or 100 ms at most
 * (a hidden page draws none); every later call settles at once.
 */
export function apresLePremierDessin(): Promise<void> {
  premier ??= new Promise((resoudre) => {
    const minuterie = setTimeout(resoudre, 100);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(minuterie);
        resoudre();
      }, 0),
    );
  });
  return premier;
}
