// What the shell's later chunk (apresPremierEcran.ts, fetched once the first
// frame is drawn) loads, for the first screen's pieces that show it once it
// is in: the chat's store (the unread counts). Null until then.
import type { magasinTalk } from '../modules/messages/magasinTalk.svelte';

class Differe {
  talk = $state.raw<typeof magasinTalk | null>(null);
}

export const differe = new Differe();
