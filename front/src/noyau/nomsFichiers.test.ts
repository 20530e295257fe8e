import { describe, expect, it } from 'vitest';
import { extensionDe } from './nomsFichiers';

describe('noms de fichiers', () => {
  it.each([
    ['rapport.PDF', 'bin', 'pdf'],
    ['archive.tar.gz', 'bin', 'gz'],
    ['sans', 'bin', 'bin'],
    ['trop.longue6', 'x', 'x'],
    ['point.', 'bin', 'bin'],
  ])('extensionDe(%s)', (nom, defaut, attendu) => {
    expect(extensionDe(nom, defaut)).toBe(attendu);
  });
});
