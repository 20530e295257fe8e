// The source of an <audio> or <video> element that plays a local file the
// program allows. Served to a browser, the file's own address (answered by
// byte ranges, so the player seeks). In the window, WebKitGTK's media player
// takes no page-defined scheme: the file's bytes are read through the file
// scheme into a blob, whose address it plays (seeking within memory); the
// blob is released when the element's file changes or the element goes.

import { adresseFichier, dansFenetre } from './pont';

/** Beyond this size a file is not read into memory: the element gets its address and says it cannot play it. */
export const TAILLE_MAX_MEDIA = 512 * 1024 * 1024;

/** A file's bytes as a blob, refused past `limite` bytes: before reading when its length is told, else once read that far. */
export async function lireBlob(adresse: string, limite = TAILLE_MAX_MEDIA): Promise<Blob> {
  const reponse = await fetch(adresse);
  if (!reponse.ok || !reponse.body) throw new Error(`fichier : ${reponse.status}`);
  const lecteur = reponse.body.getReader();
  const refuser = () => {
    void lecteur.cancel();
    return new Error('fichier trop grand');
  };
  if ((Number(reponse.headers.get('Content-Length') ?? '') || 0) > limite) throw refuser();
  const morceaux: Uint8Array<ArrayBuffer>[] = [];
  let lus = 0;
  for (;;) {
    const { done, value } = await lecteur.read();
    if (done) break;
    lus += value.byteLength;
    if (lus > limite) throw refuser();
    morceaux.push(value);
  }
  return new Blob(morceaux, { type: reponse.headers.get('Content-Type') ?? '' });
}

/** Svelte action: `use:sourceMedia={chemin}` (none: no source). */
export function sourceMedia(element: HTMLMediaElement, chemin: string | null | undefined) {
  let blob: string | null = null;
  // Each new path outdates the reads still running for an older one.
  let tour = 0;

  const liberer = () => {
    if (blob !== null) URL.revokeObjectURL(blob);
    blob = null;
  };

  const poser = (c: string | null | undefined) => {
    const n = ++tour;
    liberer();
    if (!c) {
      element.removeAttribute('src');
      return;
    }
    const adresse = adresseFichier(c);
    if (!dansFenetre()) {
      element.src = adresse;
      return;
    }
    lireBlob(adresse).then(
      (b) => {
        if (n !== tour) return;
        blob = URL.createObjectURL(b);
        element.src = blob;
      },
      () => {
        // Unreadable or too large: the element reports it cannot play it.
        if (n === tour) element.src = adresse;
      },
    );
  };

  poser(chemin);
  return {
    update: poser,
    destroy() {
      tour++;
      liberer();
    },
  };
}
