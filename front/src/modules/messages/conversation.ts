// The conversation's pure steps: a reaction toggled on a row before the
// service answers, an answered send merged with the outbox, the names and
// sizes of attachments and voice notes.

import { tick } from 'svelte';
import type { EnAttente, Message, ReponseEnvoi } from '../../noyau/api';
import { fermerAuDehors } from '../../noyau/fermeture';
import { flecheMenu } from '../../noyau/menuContextuel';
import { fusionnerRecus } from './regles';

export const REACTIONS_RAPIDES = ['👍', '❤️', '😂', '😮', '😢', '🙏'] as const;

/** The message with the user's reaction added or taken back; whether the user had it. */
export function basculerReaction(message: Message, emoji: string): { message: Message; retirer: boolean } {
  const miennes = message.reactionsSelf ?? [];
  const retirer = miennes.includes(emoji);
  const reactions: Record<string, number> = { ...(message.reactions ?? {}) };
  const n = (reactions[emoji] ?? 0) + (retirer ? -1 : 1);
  if (n <= 0) delete reactions[emoji];
  else reactions[emoji] = n;
  return {
    message: { ...message, reactions, reactionsSelf: retirer ? miennes.filter((e) => e !== emoji) : [...miennes, emoji] },
    retirer,
  };
}

/** The list and the outbox after `talk_envoyer` answered. */
export function apresEnvoi(
  messages: Message[],
  file: EnAttente[],
  reponse: ReponseEnvoi,
): { messages: Message[]; file: EnAttente[] } {
  const entree = reponse?.en_attente;
  if (reponse?.message)
    return {
      messages: fusionnerRecus(messages, [reponse.message]),
      file: entree ? file.filter((e) => e.reference_id !== entree.reference_id) : file,
    };
  if (!entree || file.some((e) => e.reference_id === entree.reference_id)) return { messages, file };
  return { messages, file: [...file, entree] };
}

/** The last part of a path, split at "/" or "\". */
export function nomDuChemin(chemin: string): string {
  const parties = chemin.split(/[/\\]/);
  return parties[parties.length - 1] || chemin;
}

export function estNomDePhoto(nom: string): boolean {
  return /\.(jpe?g|png|heic|webp|gif)$/i.test(nom);
}

/** "1,5 Mo" from 1 000 000 bytes, else whole kilobytes, at least 1. */
export function taillePiece(octets: number): string {
  if (octets >= 1_000_000) return `${(octets / 1_000_000).toFixed(1).replace('.', ',')} Mo`;
  return `${Math.max(1, Math.round(octets / 1000))} ko`;
}

/** "2026-12-16 00-54-42": the UTC time as the attachment names write it. */
export function horodatageNom(quand: Date): string {
  return quand.toISOString().slice(0, 19).replace('T', ' ').replace(/:/g, '-');
}

export function extensionVocale(type: string): string {
  if (/ogg/i.test(type)) return 'ogg';
  if (/mp4/i.test(type)) return 'm4a';
  return 'webm';
}

/** Whether the list is near its bottom (no list yet, or less than 80 px from it). */
export function presDuBas(liste: HTMLElement | null | undefined): boolean {
  if (!liste) return true;
  return liste.scrollHeight - liste.scrollTop - liste.clientHeight < 80;
}

/**
 * Whether a list stays at its foot. Only a scroll at unchanged sizes (the
 * user's) takes it off: a scroll the layout made (the window resized, rows
 * grown, a picture arrived) may be handled before the list is put back at its
 * foot, with the browser's scroll anchoring holding it mid-way, and must not
 * leave the newest rows under the composer.
 */
export class PiedDeListe {
  auBas = true;
  #tailles = '';

  /** On the list's scroll. */
  defiler(liste: HTMLElement): void {
    const tailles = `${liste.scrollHeight} ${liste.clientHeight}`;
    this.auBas = presDuBas(liste) || (this.auBas && tailles !== this.#tailles);
    this.#tailles = tailles;
  }

  /** The list at its foot, if it stays there. */
  garder(liste: HTMLElement): void {
    if (this.auBas) this.descendre(liste);
  }

  descendre(liste: HTMLElement): void {
    liste.scrollTop = liste.scrollHeight;
    this.#tailles = `${liste.scrollHeight} ${liste.clientHeight}`;
  }
}

/**
 * Whether a key in a message field sends the message: Enter does on a desktop;
 * Shift+Enter, the Enter that ends an input method's composition and Enter on
 * a phone or tablet (where it starts a new line) do not.
 */
export function entreeEnvoie(e: KeyboardEvent, mobile: boolean): boolean {
  return e.key === 'Enter' && !e.shiftKey && !e.isComposing && !mobile;
}

/**
 * Escape inside an open menu closes it and gives the focus back to the
 * button that opened it (the first button of the menu's box).
 */
export function fermerSurEchap(e: KeyboardEvent, ouvert: boolean, fermer: () => void): void {
  if (e.key !== 'Escape' || !ouvert) return;
  e.stopPropagation();
  fermer();
  (e.currentTarget as HTMLElement | null)?.querySelector<HTMLElement>('button')?.focus();
}

/** Keys in a menu's box (its button and its entries): Escape closes it, the arrows move among its entries. */
export function toucheMenu(e: KeyboardEvent, ouvert: boolean, fermer: () => void): void {
  fermerSurEchap(e, ouvert, fermer);
  const boite = e.currentTarget as HTMLElement | null;
  if (ouvert && boite) flecheMenu(e, [...boite.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')]);
}

/**
 * A menu's box while the menu is open: a press outside closes it; opened from
 * the keyboard (a click without a pointer), the focus goes to its first entry.
 */
export function suivreMenu(boite: HTMLElement, ouvertAuClavier: boolean, fermer: () => void): () => void {
  if (ouvertAuClavier) void tick().then(() => boite.querySelector<HTMLElement>('[role="menuitem"]')?.focus());
  return fermerAuDehors(() => boite, () => [], fermer);
}
