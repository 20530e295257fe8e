// The last-message preview of each room in the list. A room whose last
// message is administrative, from the bridge or deleted is previewed by its
// newest real message: one look-up per room and last message id, never two
// at the same time, at most three running at once; the result stays for the
// screen's life.

import { SvelteMap } from 'svelte/reactivity';
import { ApiTalk, type Message, type Salle } from '../../noyau/api';
import { estDeMoi, estDuPont, estTeteATete, resumeAppel } from './regles';
import { texteAplati } from './texteRiche';

export const LOOKUPS_SIMULTANES = 3;

const PREFIXES_ADMINISTRATIFS = [
  'moderator_',
  'guest_moderator_',
  'user_added',
  'user_removed',
  'group_',
  'circle_',
  'read_only',
  'listable',
  'lobby_',
  'permissions_',
  'description_',
  'conversation_renamed',
  'avatar_',
  'breakout_',
  'recording_',
  'thread_',
];

function estAdministratif(m: Partial<Message>): boolean {
  const s = m.systemMessage ?? '';
  if (s === 'message_pinned' || s === 'message_unpinned') return true;
  return s !== '' && PREFIXES_ADMINISTRATIFS.some((p) => s.startsWith(p));
}

const supprime = (m: Partial<Message>) => m.messageType === 'comment_deleted';

/** Rule 4: the flattened text, after "Vous", the author or nothing. */
export function texteApercu(m: Partial<Message>, salle: Salle, uid: string | null): string {
  const texte = texteAplati(m);
  if (m.systemMessage) return texte;
  const qui = estDeMoi(m, uid) ? 'Vous' : estTeteATete(salle) ? '' : (m.actorDisplayName ?? '');
  return qui ? `${qui} : ${texte}` : texte;
}

export class Apercus {
  #cache = new SvelteMap<string, { pour: number; texte: string | null }>();
  #enCours = new Set<string>();
  #attente: Array<{ cle: string; salle: Salle; pour: number; uid: string | null }> = [];
  #actifs = 0;

  texte(salle: Salle, uid: string | null): string {
    const m = salle.lastMessage;
    if (!m) return '';
    const appel = resumeAppel(m, !!salle.hasCall);
    if (appel !== null) return appel;
    if (!(estAdministratif(m) || estDuPont(m) || supprime(m))) return texteApercu(m, salle, uid);
    const garde = this.#cache.get(salle.token);
    if (garde && garde.pour === m.id) return garde.texte ?? 'Aucun message';
    this.#demander(salle, m.id, uid);
    return '';
  }

  #demander(salle: Salle, pour: number, uid: string | null): void {
    const cle = `${salle.token}\n${pour}`;
    if (this.#enCours.has(cle)) return;
    this.#enCours.add(cle);
    this.#attente.push({ cle, salle, pour, uid });
    // Out of the drawing pass: the answers change the cache.
    queueMicrotask(() => this.#suivante());
  }

  #suivante(): void {
    while (this.#actifs < LOOKUPS_SIMULTANES && this.#attente.length > 0) {
      const { salle, pour, uid } = this.#attente.shift()!;
      this.#actifs++;
      ApiTalk.messages(salle.token)
        .then(
          (r) => {
            const liste = Array.isArray(r?.messages) ? r.messages : [];
            let trouve: Message | null = null;
            for (let i = liste.length - 1; i >= 0 && !trouve; i--)
              if (!liste[i]?.systemMessage && !supprime(liste[i])) trouve = liste[i];
            this.#cache.set(salle.token, { pour, texte: trouve ? texteApercu(trouve, salle, uid) : null });
          },
          () => {},
        )
        .finally(() => {
          this.#actifs--;
          this.#suivante();
        });
    }
  }
}
