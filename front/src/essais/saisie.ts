// Typing into a text field as the tests do it: the text, the caret at its
// end, and one input event, drawn at once; and a choice in a list.

import { fireEvent } from '@testing-library/svelte';
import { flushSync } from 'svelte';

export function taperDans(champ: HTMLTextAreaElement | HTMLInputElement, texte: string): void {
  champ.value = texte;
  champ.setSelectionRange(texte.length, texte.length);
  fireEvent.input(champ);
  flushSync();
}

/** A choice in a list, as the user makes it: the option selected, then "change". */
export async function choisirOption(liste: HTMLElement, valeur: string): Promise<void> {
  const select = liste as HTMLSelectElement;
  for (const o of select.options) o.selected = o.value === valeur;
  await fireEvent.change(select);
}
