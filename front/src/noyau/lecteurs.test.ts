import { describe, expect, it } from 'vitest';
import { booleenOpt, chaine, chaineOpt, chaineOuNul, champ, estObjet, ficheSous, nombre, objet, objets, sansAbsents, texte } from './lecteurs';

describe('lecteurs', () => {
  it.each([
    [{}, true],
    [{ a: 1 }, true],
    [[], false],
    [null, false],
    ['x', false],
  ])('estObjet(%j) = %s', (v, attendu) => expect(estObjet(v)).toBe(attendu));

  it.each([
    ['abc', 'abc'],
    [12, '12'],
    [null, ''],
    [undefined, ''],
    [{}, ''],
    [true, ''],
  ])('texte(%j) = %j', (v, attendu) => expect(texte(v)).toBe(attendu));

  it('chaine keeps only strings', () => {
    expect([chaine('abc'), chaine(12), chaine(null), chaine({})]).toEqual(['abc', '', '', '']);
  });

  it('champ reads a field of a record only', () => {
    expect([champ({ a: 1 }, 'a'), champ(null, 'a'), champ([1], '0'), champ('ab', 'length')]).toEqual([1, undefined, undefined, undefined]);
  });

  it('objet reads anything but a record as an empty one', () => {
    const r = { a: 1 };
    expect([objet(r), objet(null), objet([1]), objet('x')]).toEqual([r, {}, {}, {}]);
    expect(objet(r)).toBe(r);
  });

  it('nombre refuses what is not a finite number', () => {
    expect(nombre(3)).toBe(3);
    expect(nombre(Number.NaN, 7)).toBe(7);
    expect(nombre('3')).toBe(0);
  });

  it('objets keeps only the plain objects of a list', () => {
    expect(objets([{ a: 1 }, null, [1], 'x', { b: 2 }])).toEqual([{ a: 1 }, { b: 2 }]);
    expect(objets({ a: 1 })).toEqual([]);
  });

  it('ficheSous takes the first record under its keys, else the answer itself', () => {
    expect(ficheSous({ seance: { id: 's' } }, 'seance')).toEqual({ id: 's' });
    expect(ficheSous({ seance: 'x', liberation: { id: 'l' } }, 'seance', 'liberation')).toEqual({ id: 'l' });
    expect(ficheSous({ id: 'nu', seance: [1] }, 'seance')).toEqual({ id: 'nu', seance: [1] });
    expect([ficheSous(null, 'seance'), ficheSous([{ id: 's' }], 'seance')]).toEqual([null, null]);
  });
});

describe('lecteurs des champs facultatifs', () => {
  it.each([
    ['abc', 'abc', 'abc', undefined],
    [null, undefined, null, undefined],
    [12, undefined, undefined, undefined],
    [true, undefined, undefined, true],
  ])('%j : chaineOpt, chaineOuNul, booleenOpt', (v, opt, ouNul, booleen) => {
    expect([chaineOpt(v), chaineOuNul(v), booleenOpt(v)]).toStrictEqual([opt, ouNul, booleen]);
  });

  it('sansAbsents_laisse_de_cote_les_champs_absents_pour_qu_un_etalement_garde_les_anciens', () => {
    const lu: { a?: number; b?: number; c?: null } = sansAbsents({ a: undefined, b: 3, c: null });
    const ancien = { a: 1, b: 2 };
    expect({ ...ancien, ...lu }).toStrictEqual({ a: 1, b: 3, c: null });
  });
});
