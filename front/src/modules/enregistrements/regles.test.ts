// The computer is set to another zone than the union's: the start time must
// still carry Montreal's offset, winter and summer.
process.env.TZ = 'Asia/Tokyo';

import { describe, expect, it } from 'vitest';
import {
  badgeLocal,
  chercherSegments,
  compteAClasser,
  couleursLocuteurs,
  dureeEnregistreur,
  dureeListe,
  horodatage,
  libelleGenre,
  listeLocale,
  segmentsDe,
  statutServeur,
  tempsSegment,
  trierParDate,
} from './regles';

describe('durées des enregistrements', () => {
  it.each([
    [null, ''],
    [0, '0 s'],
    [59.4, '59 s'],
    [59.6, '60 s'],
    [60, '1 min'],
    [125, '2 min'],
    [3599, '59 min'],
    [3600, '1 h 00'],
    [3720, '1 h 02'],
    [36000 + 59 * 60 + 59, '10 h 59'],
  ])('liste %s → « %s »', (s, texte) => {
    expect(dureeListe(s)).toBe(texte);
  });

  it.each([
    [0, '0:00', '00:00'],
    [247, '4:07', '04:07'],
    [3847, '1:04:07', '1:04:07'],
    [3725, '1:02:05', '1:02:05'],
    [65, '1:05', '01:05'],
    [-3, '0:00', '00:00'],
  ])('segment et enregistreur à %s s', (s, segment, enregistreur) => {
    expect(tempsSegment(s)).toBe(segment);
    expect(dureeEnregistreur(s * 1000 + 999)).toBe(enregistreur);
  });
});

describe("l'heure de début avec son décalage", () => {
  it.each([
    ['2026-01-15T15:30:05.700Z', '2026-01-15T10:30:05-05:00'], // winter
    ['2026-07-15T14:30:05Z', '2026-07-15T10:30:05-04:00'], // summer
    ['2026-01-01T04:59:59Z', '2025-12-31T23:59:59-05:00'], // the day before, in Montreal
    ['2026-03-08T06:59:59Z', '2026-03-08T01:59:59-05:00'], // just before the spring change
    ['2026-03-08T07:00:00Z', '2026-03-08T03:00:00-04:00'], // just after it
    ['2026-11-01T05:30:00Z', '2026-11-01T01:30:00-04:00'], // the first 1:30 of the autumn change
    ['2026-11-01T06:30:00Z', '2026-11-01T01:30:00-05:00'], // the second one
  ])('%s → %s', (instant, texte) => {
    expect(horodatage(new Date(instant))).toBe(texte);
    expect(new Date(texte).getTime()).toBe(Math.floor(new Date(instant).getTime() / 1000) * 1000);
  });
});

describe('libellés, statuts et couleurs', () => {
  it.each([
    ['assemblee', 'Assemblée'],
    ['disciplinaire', 'Rencontre disciplinaire'],
    ['visite', 'visite'],
    [null, 'Enregistrement'],
    ['', 'Enregistrement'],
  ])('genre %s', (type, libelle) => expect(libelleGenre(type)).toBe(libelle));

  it.each([
    ['done', 'Transcrit', 'ok'],
    ['completed', 'Transcrit', 'ok'],
    ['processing', 'En cours', 'info'],
    ['uploaded', 'Reçu', 'neutre'],
    ['failed', 'Erreur', 'danger'],
    ['archive', 'archive', 'neutre'],
  ])('statut %s', (statut, libelle, ton) => expect(statutServeur(statut)).toEqual({ libelle, ton }));

  it('les_couleurs_suivent_l_ordre_d_apparition_et_reprennent_au_septieme', () => {
    const segs = ['B', 'A', 'B', 'C', 'D', 'E', 'F', 'G'].map((locuteur, i) => ({ locuteur, debut: i, texte: '' }));
    const c = couleursLocuteurs(segs);
    expect([...c.entries()]).toEqual([
      ['B', '#0B6460'],
      ['A', '#7A35A6'],
      ['C', '#8F3F08'],
      ['D', '#232D8A'],
      ['E', '#5B6B2E'],
      ['F', '#B0305C'],
      ['G', '#0B6460'],
    ]);
  });

  it('la_recherche_ignore_la_casse_mais_pas_les_accents', () => {
    const segs = segmentsDe({
      transcription: [
        { locuteur: 'A', debut: 3, texte: 'La Prime de soir' },
        { locuteur: 'B', debut: 9, texte: 'le congé férié' },
        'pas un segment',
      ],
    });
    expect(chercherSegments(segs, '  PRIME ').map((s) => s.debut)).toEqual([3]);
    expect(chercherSegments(segs, 'ferie')).toEqual([]);
    expect(chercherSegments(segs, 'férié').map((s) => s.debut)).toEqual([9]);
    expect(chercherSegments(segs, ' ')).toHaveLength(2);
    expect(segmentsDe({ transcription: 'texte' })).toEqual([]);
  });
});

describe('enregistrements locaux et liste du syndicat', () => {
  it.each([
    [{ etat: 'envoi', envoye: 10, total: 0 }, 'Envoi 0 %', 'info'],
    [{ etat: 'envoi', envoye: 999, total: 1000 }, 'Envoi 99 %', 'info'],
    [{ etat: 'en_attente', envoye: 30, total: 100 }, "En attente d'envoi · 30 %", 'neutre'],
    [{ etat: 'en_attente', envoye: 0, total: 100 }, "En attente d'envoi", 'neutre'],
    [{ etat: 'a_completer' }, "À compléter avant l'envoi", 'warning'],
    [{ etat: 'envoyee' }, 'Reçu par le syndicat', 'ok'],
  ])('badge %o', (c, libelle, ton) => {
    expect(badgeLocal({ client_id: 'x', ...c })).toEqual({ libelle, ton });
  });

  it('les_formes_inattendues_se_lisent_vides', () => {
    expect(listeLocale({ data: [] })).toEqual([]);
    expect(listeLocale([{ client_id: 'a' }, null, { client_id: 3 }])).toEqual([{ client_id: 'a' }]);
    expect(compteAClasser([{ peut_gerer: true }, { peut_gerer: 'oui' }, {}])).toBe(1);
    expect(compteAClasser({ captations: [{ peut_gerer: true }, { peut_gerer: true }] })).toBe(2);
    expect(compteAClasser({ data: [{ peut_gerer: true }] })).toBe(1);
    expect(compteAClasser({ data: 'rien' })).toBe(0);
    expect(compteAClasser(null)).toBe(0);
  });

  it('le_plus_recent_d_abord_une_date_absente_en_dernier', () => {
    const lignes = [{ id: 1, date: '2026-01-02' }, { id: 2 }, { id: 3, date: '2026-03-01' }, { id: 4, date: null }];
    expect(trierParDate(lignes).map((l) => l.id)).toEqual([3, 1, 2, 4]);
  });
});
