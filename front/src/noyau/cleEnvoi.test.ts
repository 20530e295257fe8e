import { describe, expect, it } from 'vitest';
import { CleEnvoi, uuidV4 } from './cleEnvoi';

const FORME_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe("clé d'envoi", () => {
  it('les_cles_sont_des_uuid_v4_distincts', () => {
    const cles = new Set(Array.from({ length: 200 }, () => uuidV4()));
    expect(cles.size).toBe(200);
    for (const c of cles) expect(c).toMatch(FORME_V4);
  });

  it.each([
    ['le même corps garde sa clé', [{ a: 1 }, { a: 1 }], [0, 0]],
    ['un corps changé en tire une autre', [{ a: 1 }, { a: 2 }], [0, 1]],
    ['revenir au premier corps en tire encore une', [{ a: 1 }, { a: 2 }, { a: 1 }], [0, 1, 2]],
    ['« A & B » et « A &amp; B » diffèrent', ['A & B', 'A &amp; B'], [0, 1]],
  ])('%s', (_nom, corps, rangs) => {
    const cle = new CleEnvoi();
    const vues: string[] = [];
    const obtenues = corps.map((c) => cle.pour(c));
    for (const c of obtenues) if (!vues.includes(c)) vues.push(c);
    expect(obtenues.map((c) => vues.indexOf(c))).toEqual(rangs);
  });

  it('neuf_renouvelle_la_cle_et_oublie_le_corps', () => {
    const cle = new CleEnvoi();
    const premiere = cle.pour({ titre: 'Grief' });
    const nouvelle = cle.neuf();
    expect(nouvelle).not.toBe(premiere);
    // After a success the same content is a new creation: the new key, kept.
    expect(cle.pour({ titre: 'Grief' })).toBe(nouvelle);
    expect(cle.pour({ titre: 'Grief' })).toBe(nouvelle);
  });

  it('deux_formulaires_ont_des_cles_distinctes', () => {
    expect(new CleEnvoi().pour({})).not.toBe(new CleEnvoi().pour({}));
  });
});
