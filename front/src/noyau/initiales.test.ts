import { describe, expect, it } from 'vitest';
import { initiales } from './initiales';

describe('initiales', () => {
  it.each([
    ['Camille Roy (ESSAI)', 'CR'],
    ['Camille Roy [ESSAI]', 'CR'],
    ['camille', 'C'],
    ['', ''],
    [undefined, ''],
    ['Élodie de la Rive', 'ÉD'],
    ['123 Agent Nord', 'AN'],
    ['  Jean   Paul  Sartre ', 'JP'],
  ])('%s', (nom, attendu) => {
    expect(initiales(nom)).toBe(attendu);
  });
});
