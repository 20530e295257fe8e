import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  ecrireBrouillon,
  effacerBrouillons,
  estVide,
  lireBrouillon,
  lireModePage,
  lireReglageVerrou,
} from './stockage';

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('valeur vide', () => {
  it.each<[string, unknown, boolean]>([
    ['un texte blanc', ' \n\t', true],
    ['un texte', 'a', false],
    ['la liste vide', [], true],
    ['une liste de textes blancs', ['', '  '], true],
    ['une liste avec un texte', ['', 'x'], false],
    ['un objet aux deux textes blancs', { titre: '', corps: ' ' }, true],
    ['un objet avec un texte blanc et un nombre', { titre: '', n: 3 }, true],
    ['un objet avec une liste non vide mais des textes blancs', { t: '', l: ['x'] }, true],
    ['un objet avec un texte', { titre: 'Grief' }, false],
    ["l'objet sans champ", {}, true],
    ['un nombre', 0, false],
    ['un booléen', false, false],
    ['null', null, true],
  ])('%s', (_nom, valeur, vide) => {
    expect(estVide(valeur)).toBe(vide);
  });
});

describe('brouillons', () => {
  it('retire_la_cle_pour_une_valeur_vide_et_garde_le_reste', () => {
    ecrireBrouillon('grief:nouveau', { titre: 'Heures' });
    expect(lireBrouillon('grief:nouveau')).toEqual({ titre: 'Heures' });
    ecrireBrouillon('grief:nouveau', { titre: ' ', n: 2 });
    expect(localStorage.getItem('quorvane.brouillon.grief:nouveau')).toBeNull();
    ecrireBrouillon('message:abc', ['', ' ']);
    expect(localStorage.getItem('quorvane.brouillon.message:abc')).toBeNull();
  });

  it('lit_null_pour_un_json_illisible', () => {
    localStorage.setItem('quorvane.brouillon.x', '{pas du json');
    expect(lireBrouillon('x')).toBeNull();
  });

  it('efface_seulement_les_brouillons', () => {
    localStorage.setItem('quorvane.brouillon.a', '"1"');
    localStorage.setItem('quorvane.brouillon.b', '"2"');
    localStorage.setItem('quorvane.verrou', '{}');
    effacerBrouillons();
    expect(localStorage.length).toBe(1);
    expect(localStorage.getItem('quorvane.verrou')).toBe('{}');
  });

  it('un_stockage_qui_refuse_ne_change_rien_de_visible', () => {
    const refus = () => {
      throw new DOMException('plein', 'QuotaExceededError');
    };
    vi.stubGlobal('localStorage', { getItem: refus, setItem: refus, removeItem: refus, key: refus, length: 1 });
    expect(() => ecrireBrouillon('a', 'texte')).not.toThrow();
    expect(lireBrouillon('a')).toBeNull();
    expect(lireReglageVerrou()).toEqual({ actif: true, minutes: 15 });
    expect(() => effacerBrouillons()).not.toThrow();
  });
});

describe('valeurs lues par défaut', () => {
  it.each<[string | null, { actif: boolean; minutes: number }]>([
    [null, { actif: true, minutes: 15 }],
    ['{"actif":"true","minutes":5}', { actif: true, minutes: 15 }],
    ['{"actif":false}', { actif: true, minutes: 15 }],
    ['pas du json', { actif: true, minutes: 15 }],
    ['{"actif":false,"minutes":5}', { actif: false, minutes: 5 }],
  ])('verrou %s', (texte, attendu) => {
    if (texte !== null) localStorage.setItem('quorvane.verrou', texte);
    expect(lireReglageVerrou()).toEqual(attendu);
  });

  it.each([
    ['source', 'source'],
    ['Source', 'page'],
    [null, 'page'],
  ])('mode de page %s', (texte, attendu) => {
    if (texte !== null) localStorage.setItem('foliens.mode', texte);
    expect(lireModePage()).toBe(attendu);
  });
});
