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

/**
 * For an effect: `demarrer` runs once the first frame is drawn, and the
 * answer stops what it started, or keeps it from starting if it comes first.
 */
export function demarrerApresLePremierDessin(demarrer: () => () => void): () => void {
  let arret: (() => void) | null = null;
  let fini = false;
  void apresLePremierDessin().then(() => {
    if (!fini) arret = demarrer();
  });
  return () => {
    fini = true;
    arret?.();
  };
}
