// Self-check of the bridge run by the placeholder page: each result goes back
// to the program through `essai_retour` {id, ok, valeur}, which the program's
// tests read. The program itself answers these reports with null.
//   1 version_app's answer            2 payload of the event "synchro"
//   3 content-security policy active  4 raw-body command answer
//   5 a local image of the event's `fichier` (allowed folder)
//   6 a local image of the event's `interdit` (must be refused)
//   7 rejection value of an unknown command
//   8 add-on commands: [is the window maximised, the deep links of the start]
//   9 raw-body command with an empty body
//  10 in the window only: what the composer needs to offer "Message vocal",
//     the microphone API and a recorder type, with the note's extension
//  11 in a browser only: bytes 1 to 3 of the event's `fichier` asked as a
//     range, "STATUS CONTENT-RANGE LENGTH"

import { adresseFichier, dansFenetre, ecouter, invoquer, invoquerCorps } from '../../src/lib/pont';
import { extensionVocale } from '../../src/modules/messages/conversation';

async function rapporter(id: number, valeur: string): Promise<void> {
  await invoquer('essai_retour', { id, ok: true, valeur }).catch(() => {});
}

function texteErreur(e: unknown): string {
  return typeof e === 'string' ? e : JSON.stringify(e);
}

// Loads a local file as an image, the way the interface shows local files.
function lireImage(chemin: string): Promise<string> {
  return new Promise((resoudre) => {
    const image = new Image();
    image.onload = () => resoudre(`image ${image.naturalWidth}x${image.naturalHeight}`);
    image.onerror = () => resoudre('refusé');
    image.src = adresseFichier(chemin);
  });
}

// Asks bytes 1 to 3 of a local file.
async function lirePlage(chemin: string): Promise<string> {
  try {
    const r = await fetch(adresseFichier(chemin), { headers: { Range: 'bytes=1-3' } });
    const octets = await r.arrayBuffer();
    return `${r.status} ${r.headers.get('Content-Range')} ${octets.byteLength}`;
  } catch (e) {
    return `rejet ${e instanceof Error ? e.message : texteErreur(e)}`;
  }
}

export interface Etat {
  version: string | null;
  evenement: string | null;
  erreur: string | null;
}

export async function verifierPont(etat: Etat): Promise<() => void> {
  const arreter = await ecouter<{ fichier?: string; interdit?: string }>('synchro', async (e) => {
    etat.evenement = JSON.stringify(e.payload);
    await rapporter(2, etat.evenement);
    if (e.payload?.fichier) await rapporter(5, await lireImage(e.payload.fichier));
    if (e.payload?.interdit) await rapporter(6, await lireImage(e.payload.interdit));
    if (e.payload?.fichier && !dansFenetre()) await rapporter(11, await lirePlage(e.payload.fichier));
  });
  try {
    etat.version = await invoquer<string>('version_app');
    await rapporter(1, etat.version);
  } catch (e) {
    etat.erreur = texteErreur(e);
  }
  let politique = 'absente';
  try {
    new Function('return 1')();
  } catch {
    politique = 'active';
  }
  await rapporter(3, politique);
  try {
    const chemin = await invoquerCorps<string>('fichier_depose', new Uint8Array([1, 2, 3, 4]), {
      'x-nom': encodeURIComponent('dépôt 1+1.txt'),
    });
    await rapporter(4, chemin);
  } catch (e) {
    await rapporter(4, `rejet ${texteErreur(e)}`);
  }
  try {
    await rapporter(9, await invoquerCorps<string>('fichier_depose', new Uint8Array(0), { 'x-nom': 'vide.txt' }));
  } catch (e) {
    await rapporter(9, `rejet ${texteErreur(e)}`);
  }
  try {
    await invoquer('commande_inconnue_essai');
    await rapporter(7, 'acceptée');
  } catch (e) {
    await rapporter(7, texteErreur(e));
  }
  try {
    const agrandie = await invoquer<boolean>('plugin:window|is_maximized', { label: 'main' });
    const liens = await invoquer<string[] | null>('plugin:deep-link|get_current');
    await rapporter(8, JSON.stringify([agrandie, liens]));
  } catch (e) {
    await rapporter(8, `rejet ${texteErreur(e)}`);
  }
  if (dansFenetre()) {
    const capture = typeof navigator.mediaDevices?.getUserMedia === 'function' ? 'getUserMedia' : 'sans getUserMedia';
    const type = typeof MediaRecorder !== 'undefined' && MediaRecorder.isTypeSupported('audio/mp4') ? 'audio/mp4' : '';
    await rapporter(10, `${capture} ${type ? extensionVocale(type) : 'sans audio/mp4'}`);
  }
  return arreter;
}
