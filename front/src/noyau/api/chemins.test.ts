import { describe, expect, it } from 'vitest';
import { parametreAccreditation } from './chemins';

describe('chemins du serveur du syndicat', () => {
  it('encode_l_identifiant_du_syndicat', () => {
    expect(parametreAccreditation('tous')).toBe('');
    expect(parametreAccreditation('a&b=c/d')).toBe('&accreditation=a%26b%3Dc%2Fd');
    expect(parametreAccreditation('7', true)).toBe('?accreditation=7');
  });
});
