import { describe, expect, it } from 'vitest';
import { ficheDe, seancesDe } from './fiches';

describe('les fiches des séances', () => {
  it('une rangée de la liste : chaque champ typé, un champ absent ou bizarre vide, une séance sans id écartée', () => {
    const lues = seancesDe({
      seances: [
        { id: 12, titre: 'AG', type: 'comite', statut: 'confirme', debut: '2025-06-10T19:00', accreditation: 7, toute_la_journee: 1 },
        { id: 'b', titre: ['pas un texte'], debut: 20250610, fin: null, lieu: 'Salle 2', type_libelle: 3 },
        { titre: 'sans id' },
        'pas un objet',
      ],
    });
    expect(lues).toEqual([
      {
        id: '12',
        titre: 'AG',
        type: 'comite',
        type_libelle: '',
        statut: 'confirme',
        debut: '2025-06-10T19:00',
        fin: '',
        toute_la_journee: true,
        lieu: '',
        accreditation: '7',
        visibilite: '',
      },
      {
        id: 'b',
        titre: '',
        type: '',
        type_libelle: '',
        statut: '',
        debut: '',
        fin: '',
        toute_la_journee: false,
        lieu: 'Salle 2',
        accreditation: '',
        visibilite: '',
      },
    ]);
    expect(seancesDe([{ id: 'x' }]).map((s) => s.id)).toEqual(['x']);
    expect(seancesDe({ seances: 'non' })).toEqual([]);
  });

  it('la fiche d’une réponse : sous « seance » ou la réponse même', () => {
    expect(ficheDe({ seance: { id: 's' } })).toEqual({ id: 's' });
    expect(ficheDe({ id: 's', seance: 'non' })).toEqual({ id: 's', seance: 'non' });
    expect(ficheDe([{ id: 's' }])).toBeNull();
  });
});
