import { describe, expect, it } from 'vitest';
import { cheminMembres } from '../../noyau/api';
import {
  cheminFormulaire,
  cheminGrief,
  cheminListeGriefs,
  corpsModification,
  itemDepuisDetail,
  lireListeGriefs,
  suggestions,
  valeursModification,
  valeursVides,
  type Personne,
} from './griefs';

const p = (id: string, nom: string, du_grief = false, titre = '', courriel = ''): Personne => ({ id, nom, titre, courriel, du_grief });

describe('règles des griefs', () => {
  it.each([
    ['sans recherche : le département seulement, 8 au plus', Array.from({ length: 12 }, (_, i) => p(`d${i}`, `D${i}`, i % 3 !== 0)), [], '', 8, (r: Personne[]) => r.every((x) => x.du_grief)],
    ['avec recherche sans accents, le département d’abord', [p('1', 'Éric Côté'), p('2', 'Eric Dept', true), p('3', 'Luc', false, 'Éricsson')], [], '  eric ', 3, (r: Personne[]) => r[0].id === '2'],
    ['les choisis sont exclus', [p('1', 'Éric', true), p('2', 'Érica', true)], ['1'], '', 1, (r: Personne[]) => r[0].id === '2'],
    ['par courriel', [p('1', 'A', false, '', 'paie@emp.ca'), p('2', 'B')], [], 'PAIE@', 1, (r: Personne[]) => r[0].id === '1'],
  ])('%s', (_nom, auChoix, choisis, recherche, n, verifier) => {
    const r = suggestions(auChoix, choisis, recherche);
    expect(r).toHaveLength(n);
    expect(verifier(r)).toBe(true);
  });

  it.each([
    [{}, {}],
    [{ articles: '12.01,  14.3' }, { articles: '12.01,  14.3' }],
    [{ numero: '' }, { numero: '' }],
    [{ date_connaissance: '' }, {}],
    [{ date_connaissance: '2026-01-02' }, {}],
    [{ date_connaissance: '2026-01-03' }, { date_connaissance: '2026-01-03' }],
    [{ faits: ' Les faits ' }, {}],
  ])('modifier %o envoie %o', (change, envoi) => {
    const d = { numero_grief: '7', articles_violes: ['12.01', '14.3'], redressement_demande: 'R', description: 'Les faits', date_connaissance: '2026-01-02T05:00:00Z' };
    const ouverture = valeursModification(d, valeursVides('2026-06-01'));
    const corps = corpsModification({ ...ouverture, ...change }, ouverture);
    expect(corps).toEqual(Object.keys(envoi).length ? { geste: 'modifier', ...envoi } : null);
  });

  it('les_chemins_encodent_ids_et_valeurs', () => {
    expect(cheminGrief('a/b?c')).toBe('griefs/a%2Fb%3Fc');
    expect(cheminListeGriefs('tous')).toBe('griefs?statut=tous');
    expect(cheminFormulaire('a&b')).toBe('griefs/formulaire?accreditation=a%26b');
    expect(cheminMembres('a1', 'A & B=c')).toBe('membres?accreditation=a1&q=A+%26+B%3Dc');
  });

  it('l_item_construit_depuis_une_fiche_prend_son_syndicat_par_ordre', () => {
    const etapes = [{ statut: 'done', accreditation: 'e1' }, { statut: 'active', etape: 'Deux', echeance: null }];
    const cas: [Record<string, unknown>, string, string[], string, string][] = [
      [{ accreditation: 'x' }, 'r', ['u'], 'p', 'x'],
      [{ etapes }, 'r', ['u'], 'p', 'e1'],
      [{}, 'r', ['u'], 'p', 'r'],
      [{}, '', ['u'], 'p', 'u'],
      [{}, '', ['u', 'v'], 'p', 'p'],
      [{}, '', ['u', 'v'], 'tous', ''],
    ];
    for (const [d, repli, unions, portee, attendu] of cas)
      expect(itemDepuisDetail({ id: 'g', ...d }, repli, unions, portee).accreditation).toBe(attendu);
    const g = itemDepuisDetail({ id: 'g', numero_dossier: 'D-1', nom: 'N', etapes }, '', [], 'tous');
    expect([g.numero, g.objet, g.a_fixer, g.etape_active?.etape]).toEqual(['D-1', 'N', true, 'Deux']);
  });

  it('une_liste_bizarre_garde_ce_qu_elle_tient_et_les_details', () => {
    const anciens = lireListeGriefs({ griefs: [{ id: 1 }] }, []).map((g) => ({ ...g, detail: { id: '1' } }));
    const l = lireListeGriefs({ griefs: [{ id: 1, membre: 'x', etape_active: 'y', responsable: { nom: 3 } }, 'z', { objet: 'sans id' }] }, anciens);
    expect(l).toHaveLength(1);
    expect([l[0].membre, l[0].etape_active, l[0].responsable, l[0].detail]).toEqual([null, null, { nom: '3' }, { id: '1' }]);
    expect(lireListeGriefs({ griefs: 'non' }, anciens)).toEqual([]);
  });
});
