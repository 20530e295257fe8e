// Typing into a text field as the tests do it: the text, the caret at its
// end, and one input event, drawn at once.

import { fireEvent } from '@testing-library/svelte';
import { flushSync } from 'svelte';

export function taperDans(champ: HTMLTextAreaElement | HTMLInputElement, texte: string): void {
  champ.value = texte;
  champ.setSelectionRange(texte.length, texte.length);
  fireEvent.input(champ);
  flushSync();
}
