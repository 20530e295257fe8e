import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import {
  classeTon,
  estNul,
  estValide,
  formatHeures,
  formatMontant,
  formatTaux,
  heuresDeuxDecimales,
  heuresValides,
} from './formats';

// Intl writes French groups and the currency with no-break spaces.
const espaces = (t: string) => t.replace(/[\u00a0\u202f]/g, ' ');

describe('montants', () => {
  it.each([
    ['un nombre', 12.5, '12,50 $'],
    ['un texte à point', '12.50', '12,50 $'],
    ['un texte à virgule', '12,50', '12,50 $'],
    ['des groupes espacés et une virgule', '1 234,50', '1 234,50 $'],
    ['des groupes à espace insécable', '1\u00a0234,5', '1 234,50 $'],
    ['un grand total exact', '12345678901234567.89', '12 345 678 901 234 567,89 $'],
    ['absent', null, '0,00 $'],
    ['zéro en texte', '0.00', '0,00 $'],
    ['un texte illisible : celui du serveur', 'à venir', 'à venir'],
    ['une notation exponentielle : illisible', '1e3', '1e3'],
    ['un hexadécimal : illisible', '0x10', '0x10'],
  ])('%s', (_nom, valeur, attendu) => {
    expect(espaces(formatMontant(valeur))).toBe(attendu);
  });

  it('une valeur qui n’est ni nombre ni texte n’est pas un montant : « — », jamais son écriture d’objet', () => {
    const autre = fc.anything().filter((v) => v != null && typeof v !== 'number' && typeof v !== 'string');
    fc.assert(fc.property(autre, (v) => formatMontant(v) === '—'));
  });

  it('un nombre entier de 22 chiffres et plus garde tous ses chiffres, sans exposant', () => {
    fc.assert(
      fc.property(fc.bigInt({ min: 10n ** 21n, max: 10n ** 30n }), (n) => {
        const v = Number(n);
        expect(formatMontant(v).replace(/\D/g, '')).toBe(`${BigInt(v)}00`);
      }),
    );
  });

  it.each([
    ['12,50', true],
    [' 1 234,50 ', true],
    ['0,01', true],
    ['0', false],
    ['0,00', false],
    ['-5', false],
    ['1e3', false],
    ['0x10', false],
    ['douze', false],
    ['1.2.3', false],
    ['', false],
    [',', false],
  ])('« %s » est un montant valide : %s', (texte, attendu) => {
    expect(estValide(texte)).toBe(attendu);
  });

  it.each([
    [null, true],
    ['0.00', true],
    [0, true],
    ['0,01', false],
    ['illisible', false],
  ])('%s est une catégorie nulle : %s', (v, attendu) => {
    expect(estNul(v)).toBe(attendu);
  });
});

describe('heures et taux', () => {
  it.each([
    ['1,005', '1.01'],
    ['7,5', '7.50'],
    ['7.25', '7.25'],
    ['2,994', '2.99'],
    ['2,995', '3.00'],
    [' 8 ', '8.00'],
    ['0,004', '0.00'],
    ['1e3', null],
    ['0x10', null],
    ['sept', null],
  ])('« %s » part comme %s', (texte, attendu) => {
    expect(heuresDeuxDecimales(texte)).toBe(attendu);
  });

  it.each([
    ['7,5', true],
    ['24', true],
    ['24,01', false],
    ['25', false],
    ['0', false],
    ['1e1', false],
  ])('« %s » heures d’une libération valides : %s', (texte, attendu) => {
    expect(heuresValides(texte)).toBe(attendu);
  });

  it.each([
    [7.5, 3, '7,5 h'],
    ['7.50', 2, '7,5 h'],
    ['1,2345', 2, '1,23 h'],
    [12, 3, '12 h'],
  ])('%s heures s’écrivent %s décimales au plus', (v, decimales, attendu) => {
    expect(espaces(formatHeures(v, decimales))).toBe(attendu);
  });

  it.each([
    [0.585, '0,585'],
    ['0.61', '0,61'],
    [0.5, '0,5'],
  ])('le taux %s s’écrit %s', (v, attendu) => {
    expect(formatTaux(v)).toBe(attendu);
  });
});

it.each([
  ['ok', 'ok'],
  ['acc', 'info'],
  ['warn', 'warning'],
  ['late', 'danger'],
  ['autre', ''],
  [undefined, ''],
])('le ton %s donne la classe « %s »', (ton, classe) => {
  expect(classeTon(ton)).toBe(classe);
});
