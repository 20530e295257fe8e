// What the shell holds over every screen but does not draw at its first
// frame, one chunk fetched once that frame is drawn: its watch over the
// calls, the chat and the alerts (with the call screen), the incoming-call
// banner and the message-arrival banner, each mounted where the shell had it.
export { default as Veille } from './Veille.svelte';
export { default as BandeauAppelEntrant } from '../modules/appels/BandeauAppelEntrant.svelte';
export { default as BandeauArrivee } from '../modules/messages/BandeauArrivee.svelte';
