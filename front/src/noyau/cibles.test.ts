import { describe, expect, it } from 'vitest';
import { cibleDepensesDuLien, destinationAvis, destinationLien, hoteDe, lienAbsolu, lireCible } from './cibles';

const U = '0b1e6f4e-4a4e-4c55-9b3c-5a0e8d1f2a3b';
const DOMAINES = ['quorvane.ca', 'passerelle.exemple.org'];

describe('règle des liens', () => {
  it.each<[string, string | undefined, unknown]>([
    [`https://quorvane.ca/app/griefs/${U}`, undefined, { vue: 'griefs', cible: U }],
    [`https://web.quorvane.ca/griefs/${U.toUpperCase()}`, undefined, { vue: 'griefs', cible: U }],
    [`/app/griefs/${U}`, undefined, { vue: 'griefs', cible: U }],
    [`https://quorvane.ca/app/griefs/${U}/pieces`, undefined, null],
    ['https://quorvane.ca/app/griefs', undefined, { vue: 'griefs', cible: null }],
    ['https://quorvane.ca/app/griefs/pas-un-uuid', undefined, null],
    [`https://quorvane.ca/a/b/c/griefs/${U}`, undefined, null],
    [`https://quorvane.ca/a/b/griefs/${U}`, undefined, { vue: 'griefs', cible: U }],
    [`https://quorvane.ca/captations/${U}`, undefined, { vue: 'enregistrements', cible: U }],
    ['https://passerelle.exemple.org/messagerie?ouvrir=abc123', undefined, { vue: 'messages', cible: 'ouvrir:abc123' }],
    [`https://quorvane.ca/app/messages?canal=${U}`, undefined, { vue: 'messages', cible: `reglages:${U}` }],
    ['https://quorvane.ca/app/messages?ouvrir=a', undefined, { vue: 'messages', cible: null }],
    // look-alike hosts: compared on the parsed host, never by substring
    [`https://quorvane.ca.malin.com/griefs/${U}`, undefined, null],
    [`https://faux-quorvane.ca/griefs/${U}`, undefined, null],
    [`https://malin.com/quorvane.ca/griefs/${U}`, undefined, null],
    [`https://quorvane.ca@malin.com/griefs/${U}`, undefined, null],
    [`javascript:alert(1)//griefs/${U}`, undefined, null],
    // expense book
    [`/app/livre/pieces/${U}`, 'livre_depense_approuvee', { vue: 'depenses', cible: U }],
    [`/app/livre?liberation=${U}`, undefined, { vue: 'depenses', cible: `liberation:${U}` }],
    ['/app/livre', 'livre_depense_refusee', { vue: 'depenses', cible: null }],
    [`/app/griefs/pieces/${U}`, undefined, null],
    ['', undefined, null],
  ])('%s (%s)', (lien, genre, attendue) => {
    expect(destinationLien(lien, genre, DOMAINES)).toEqual(attendue);
  });

  it('la cible de dépenses d’un lien', () => {
    expect(cibleDepensesDuLien(`https://x.ca/livre?liberation=${U}`)).toBe(`liberation:${U}`);
    expect(cibleDepensesDuLien(`/app/griefs/pieces/${U}`)).toBeNull();
    expect(cibleDepensesDuLien(`/app/griefs/pieces/${U}`, 'livre_x')).toBe(U);
    expect(cibleDepensesDuLien(`/depenses/pieces/${U}`, 'tache_confiee')).toBeNull();
  });

  it('hôte et sous-domaines', () => {
    expect([hoteDe('quorvane.ca', 'quorvane.ca'), hoteDe('A.Quorvane.CA', 'quorvane.ca'), hoteDe('xquorvane.ca', 'quorvane.ca')]).toEqual([
      true,
      true,
      false,
    ]);
    expect(hoteDe('quorvane.ca', '')).toBe(false);
    expect(lienAbsolu('/app/x')).toBe('https://quorvane.ca/app/x');
    expect(lienAbsolu('mailto:a@b.c')).toBeNull();
  });

  it('la vue d’une notification : sa fiche, sinon son lien', () => {
    expect(destinationAvis({ id: '1', cible: { sorte: 'tache', id: U.toUpperCase() } })).toEqual({ vue: 'taches', cible: U });
    expect(destinationAvis({ id: '1', cible: { sorte: 'liberation', id: 'x' } })).toEqual({ vue: 'depenses', cible: null });
    expect(destinationAvis({ id: '1', cible: { sorte: 'inconnue', id: U }, lien: `/griefs/${U}` })).toEqual({ vue: 'griefs', cible: U });
    expect(destinationAvis({ id: '1', cible: { sorte: 'inconnue', id: U } })).toBeNull();
  });

  it.each<[string, unknown]>([
    [`tache:${U.toUpperCase()}`, { sorte: 'vue', destination: { vue: 'taches', cible: U } }],
    [`liberation:${U}`, { sorte: 'vue', destination: { vue: 'depenses', cible: `liberation:${U}` } }],
    ['hub:n7', { sorte: 'hub', id: 'n7' }],
    ['appel:r1', { sorte: 'appel', token: 'r1' }],
    ['depenses:', { sorte: 'vue', destination: { vue: 'depenses', cible: null } }],
    ['messages', { sorte: 'vue', destination: { vue: 'messages', cible: null } }],
    ['ouvrir:r2', { sorte: 'vue', destination: { vue: 'messages', cible: 'ouvrir:r2' } }],
  ])('la cible %s', (texte, attendue) => {
    expect(lireCible(texte)).toEqual(attendue);
  });
});
