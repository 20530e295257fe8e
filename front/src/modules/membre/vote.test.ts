// The ballot's rules on the device: kinds, limits, ranks, checks and recap texts.
import { describe, expect, it } from 'vitest';
import { bulletinVote, etatVote, questionVote, recuVote } from '../../essais/pontFactice';
import type { Question } from '../../noyau/api/membre';
import { classer, cocher, dateVote, depart, genreDe, lireBulletin, lireEtat, lireRecu, maximum, options, texteLimite, texteReponse, verifier } from './vote';

const ABCD = ['a', 'b', 'c', 'd'];
const q = (type: string, champs: Record<string, unknown> = {}): Question =>
  lireBulletin(bulletinVote([questionVote('q', type, { choix: ABCD, texte: 'Le poste', ...champs })])).questions[0];

describe('genres et limites', () => {
  it.each([
    ['oui_non', {}, 'unique', 4, null],
    ['choix_unique', {}, 'unique', 4, null],
    ['preferentiel', {}, 'classement', 4, null],
    ['poste', { methode_poste: 'preferentiel', sieges: 2 }, 'classement', 2, null],
    ['poste', {}, 'siege', 1, null],
    ['poste', { sieges: 1 }, 'siege', 1, null],
    ['poste', { sieges: 3 }, 'plusieurs', 3, "Cochez jusqu'à 3 noms."],
    ['choix_multiple', { max_choix: 1 }, 'plusieurs', 1, "Cochez jusqu'à 1 option."],
    ['choix_multiple', { max_choix: 0 }, 'plusieurs', 4, "Cochez jusqu'à 4 options."],
    ['choix_multiple', { min_choix: 2, max_choix: 0 }, 'plusieurs', 4, 'Cochez de 2 à 4 options.'],
    ['choix_multiple', { min_choix: 2, max_choix: 3 }, 'plusieurs', 3, 'Cochez de 2 à 3 options.'],
  ])('%s %j', (type, champs, genre, max, limite) => {
    const question = q(type, champs);
    expect(genreDe(question)).toBe(genre);
    expect(maximum(question)).toBe(max);
    if (limite) expect(texteLimite(question)).toBe(limite);
  });

  it('une_case_de_trop_ne_change_rien_et_decocher_retire', () => {
    const poste = q('poste', { sieges: 3 });
    let liste: string[] = [];
    for (const c of ABCD) liste = cocher(poste, liste, c, true);
    expect(liste).toEqual(['a', 'b', 'c']);
    expect(cocher(poste, liste, 'b', false)).toEqual(['a', 'c']);
    expect(cocher(poste, ['a', 'c'], 'd', true)).toEqual(['a', 'c', 'd']);
  });

  it('les_options_d_une_reponse_unique', () => {
    expect(options(q('oui_non', { abstention_permise: true })).map((o) => [o.cle, o.libelle])).toEqual([
      ['oui', 'Oui'],
      ['non', 'Non'],
      ['abstention', "Je m'abstiens"],
    ]);
    expect(options(q('choix_unique', { choix: ['x', 'y'], libelles: { x: 'Xavier' }, descriptions: { y: 'Infirmière' } }))).toEqual([
      { cle: 'x', libelle: 'Xavier', description: '' },
      { cle: 'y', libelle: 'y', description: 'Infirmière' },
    ]);
  });
});

describe('rangs', () => {
  it('le_classement_se_refait_par_rang_et_garde_l_ordre_des_choix_a_egalite', () => {
    const pref = q('preferentiel');
    expect(classer(pref, { a: 2, b: 1, c: null, d: null })).toEqual(['b', 'a']);
    expect(classer(pref, { a: 1, b: null, c: 1, d: 2 })).toEqual(['a', 'c', 'd']);
    expect(classer(pref, { a: null, b: null, c: null, d: null })).toEqual([]);
  });
});

describe('vérification', () => {
  const bulletin = lireBulletin(
    bulletinVote([
      questionVote('q1', 'oui_non', { texte: 'Grève ?' }),
      questionVote('q2', 'choix_multiple', { texte: 'Comités', choix: ABCD, min_choix: 2 }),
      questionVote('q3', 'preferentiel', { texte: 'Présidence', choix: ['a', 'b', 'c'] }),
      questionVote('q4', 'poste', { texte: 'Trésorerie', choix: ['a', 'b'], abstention_permise: true }),
    ]),
  );
  const base = () => depart(bulletin);

  it('depart_donne_des_listes_vides_et_des_rangs_nuls', () => {
    expect(base()).toEqual({ reponses: { q2: [], q3: [], q4: [] }, rangs: { q3: { a: null, b: null, c: null } } });
  });

  it.each([
    ['rien', {}, {}, 'Répondez à : « Grève ? »'],
    ['q2 vide', { q1: 'non' }, {}, 'Répondez à : « Comités »'],
    ['q2 sous le minimum', { q1: 'oui', q2: ['a'] }, {}, 'Cochez au moins 2 options à « Comités ».'],
    ['q3 vide', { q1: 'oui', q2: ['a', 'b'] }, {}, 'Répondez à : « Présidence »'],
    ['rangs répétés', { q1: 'oui', q2: ['a', 'b'], q3: ['a', 'b'] }, { a: 1, b: 1, c: null }, 'Classement de « Présidence » : utilisez 1, 2, 3… sans sauter ni répéter un rang.'],
    ['rang sauté', { q1: 'oui', q2: ['a', 'b'], q3: ['a', 'b'] }, { a: 1, b: 3, c: null }, 'Classement de « Présidence » : utilisez 1, 2, 3… sans sauter ni répéter un rang.'],
    ['abstention permise', { q1: 'oui', q2: ['a', 'b'], q3: ['b', 'a'] }, { a: 2, b: 1, c: null }, null],
  ])('%s', (_cas, reponses, rangsQ3, attendu) => {
    const { reponses: r, rangs } = base();
    expect(verifier(bulletin, { ...r, ...reponses }, { q3: { ...rangs.q3, ...rangsQ3 } })).toBe(attendu);
  });
});

describe('récapitulatif', () => {
  it.each([
    [q('oui_non'), undefined, 'Abstention'],
    [q('oui_non'), 'abstention', 'Abstention'],
    [q('oui_non'), 'oui', 'Oui'],
    [q('oui_non'), 'non', 'Non'],
    [q('choix_unique', { libelles: { b: 'Béatrice' } }), 'b', 'Béatrice'],
    [q('poste', { sieges: 2, libelles: { a: 'Ana', c: 'Cyril' } }), ['c', 'a'], 'Cyril, Ana'],
    [q('poste', { sieges: 2 }), [], 'Abstention'],
    [q('preferentiel', { libelles: { a: 'Ana', b: 'Bo' } }), ['b', 'a'], '1. Bo  2. Ana'],
  ])('%#', (question, reponse, attendu) => {
    expect(texteReponse(question, reponse)).toBe(attendu);
  });
});

describe('lectures', () => {
  it('l_etat_ne_garde_que_les_champs_montres', () => {
    const brut = { ...etatVote(), jeton: 'secret-jeton', laissez_passer: 'secret-lp' };
    (brut.electeur as Record<string, unknown>).jeton = 'secret-2';
    expect(JSON.stringify(lireEtat(brut))).not.toMatch(/secret/);
    expect(lireEtat(brut).electeur.nom).toBe('Camille Roy');
  });

  it.each([null, 'texte', [], { questions: 'non' }, { questions: [null, 3] }])('un_bulletin_mal_forme_est_vide %j', (v) => {
    expect(lireBulletin(v).questions).toEqual([]);
  });

  it('un_recu_mal_forme_ne_concorde_pas', () => {
    expect(lireRecu({ numero: 5 })).toEqual({ numero: '', groupe: '', concorde: false, mode_audit: null });
    expect(lireRecu(recuVote()).concorde).toBe(true);
  });

  it('une_date_illisible_ne_montre_rien', () => {
    expect(dateVote('pas une date')).toBe('');
    expect(dateVote(null)).toBe('');
    expect(dateVote('2026-12-20T22:00:00Z')).toMatch(/2026/);
  });
});
