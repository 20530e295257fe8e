// The scan dialog's pure rules, as tables.
import { describe, expect, it } from 'vitest';
import { fusionnerMembres, griefsVisibles, ligneNumerisation, mesuresVisibles, nomDepot, valide, type EtatVersement } from './verser';

describe('les règles du versement', () => {
  it.each([
    [1, 20_000, '1 page · PDF · 20 Ko'],
    [2, 300, '2 pages · PDF · 1 Ko'],
    [3, 1_048_575, '3 pages · PDF · 1024 Ko'],
    [4, 1_572_864, '4 pages · PDF · 1,5 Mo'],
  ])('%d page(s), %d octets', (pages, taille, texte) => expect(ligneNumerisation(pages, taille)).toBe(texte));

  it.each([
    ['Lettre', 'Lettre.pdf'],
    ['  Lettre  ', 'Lettre.pdf'],
    ['Lettre.PDF', 'Lettre.PDF'],
    ['Lettre.pdf.txt', 'Lettre.pdf.txt.pdf'],
  ])('nom %j → %j', (titre, nom) => expect(nomDepot(titre)).toBe(nom));

  const base: EtatVersement = { document: true, titre: 'Lettre', prereglee: false, onglet: 'grief', syndicat: 'a1', cible: null };
  const cible = { type: 'grief', id: 'g1', libelle: 'G-1' };
  it.each([
    [{}, false],
    [{ cible }, true],
    [{ cible, titre: '   ' }, false],
    [{ cible, document: false }, false],
    [{ prereglee: true }, true],
    [{ onglet: 'boite' }, true],
    [{ onglet: 'boite', syndicat: null }, false],
    [{ onglet: 'membre', cible }, true],
    [{ onglet: 'depense', syndicat: 'a1' }, false],
  ] as [Partial<EtatVersement>, boolean][])('valide %j → %s', (champs, attendu) => expect(valide({ ...base, ...champs })).toBe(attendu));

  it('griefs et mesures filtrés sans accents ni casse, 50 au plus', () => {
    const griefs = [
      { id: 1, numero: 'G-2025-01', objet: 'Heures supplémentaires', membre: { nom: 'Éloïse Tremblay' } },
      { id: 2, numero: null, objet: 'Congé', membre: { nom: 'Marc' } },
    ];
    expect(griefsVisibles(griefs, ' eloise ').map((g) => g.id)).toEqual([1]);
    expect(griefsVisibles(griefs, 'SUPPLEMENT').map((g) => g.id)).toEqual([1]);
    expect(griefsVisibles(griefs, '').map((g) => g.id)).toEqual([1, 2]);
    const beaucoup = Array.from({ length: 60 }, (_, i) => ({ id: i, titre: 'Avis', motif: 'Retard', membre: { nom: 'Zoé' } }));
    expect(mesuresVisibles(beaucoup, 'zoe')).toHaveLength(50);
    expect(mesuresVisibles(beaucoup, 'retard')).toHaveLength(50);
  });

  it('les membres fusionnés par identifiant, la réponse plus tardive gagne', () => {
    expect(fusionnerMembres([[{ id: 1, nom: 'Ana' }, { id: 2, nom: 'Bo' }], [{ id: 1, nom: 'Ana R.' }]])).toEqual([
      { id: 1, nom: 'Ana R.' },
      { id: 2, nom: 'Bo' },
    ]);
  });
});
