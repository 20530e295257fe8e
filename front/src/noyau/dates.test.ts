// The computer is set to another zone than the union's: every date below
// must still be Montreal's.
process.env.TZ = 'Asia/Tokyo';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ajouterJours, couleurRang, dateCourte, dateDans, dateDuJour, dateLongue, heure, heureLocale, joursDepuis, lundiDe, texteAge } from './dates';
import { blocDe, bornesBloc, cheminAgenda, jourOccurrence } from './lectures';

describe('dates de Montréal sur un poste réglé sur Tokyo', () => {
  it('le_fuseau_du_poste_est_bien_tokyo', () => {
    expect(new Date('2024-01-01T00:00:00Z').getTimezoneOffset()).toBe(-540);
  });

  it.each([
    ['2024-03-01T02:30:00Z', '29 févr. 2024', 'jeu. 29 févr. 2024', '21 h 30'],
    ['2025-03-01T02:30:00Z', '28 févr. 2025', 'ven. 28 févr. 2025', '21 h 30'],
    ['2025-02-05', '5 févr. 2025', 'mer. 5 févr. 2025', '0 h 00'],
    ['2025-07-01T13:05:00-04:00', '1 juill. 2025', 'mar. 1 juill. 2025', '13 h 05'],
    ['2024-12-31T23:59:00-05:00', '31 déc. 2024', 'mar. 31 déc. 2024', '23 h 59'],
    // Without offset, a time is already the union's.
    ['2025-12-18T19:00', '18 déc. 2025', 'jeu. 18 déc. 2025', '19 h 00'],
    ['2025-03-09T23:30:00', '9 mars 2025', 'dim. 9 mars 2025', '23 h 30'],
  ])('%s', (texte, courte, longue, h) => {
    expect(dateCourte(texte)).toBe(courte);
    expect(dateLongue(texte)).toBe(longue);
    expect(heure(texte)).toBe(h);
  });

  it('les_valeurs_vides_et_illisibles', () => {
    expect(dateCourte('')).toBe('');
    expect(dateLongue(null)).toBe('');
    expect(heure(undefined)).toBe('');
    expect(Number.isNaN(heureLocale('pas une date').getTime())).toBe(true);
  });

  it('la_date_du_jour_est_celle_de_montreal', () => {
    // 03:00 UTC on 10 March is still 9 March in Montreal (and 10 March in Tokyo).
    const instant = new Date('2025-03-10T03:00:00Z');
    expect(dateDuJour(instant)).toBe('2025-03-09');
    expect(dateDans(7, instant)).toBe('2025-03-16');
  });

  it.each([
    [59, '59 j'],
    [60, '2 mois'],
    [400, '1 an'],
    [730, '2 ans'],
  ])('texteAge de %i jours', (jours, attendu) => {
    const reference = new Date('2025-06-15T16:00:00Z');
    const date = new Date(Date.UTC(2025, 5, 15 - jours)).toISOString().slice(0, 10);
    expect(joursDepuis(date, reference)).toBe(-jours);
    expect(texteAge(date, reference)).toBe(attendu);
  });

  it('les_couleurs_tournent_sur_huit', () => {
    expect(couleurRang(0)).toBe('#3340B8');
    expect(couleurRang(9)).toBe('#0B7A75');
  });
});

describe('blocs de huit semaines', () => {
  it.each([
    ['2024-01-01', 0],
    ['2024-01-07', 0],
    ['2024-02-25', 0],
    ['2024-02-26', 1],
    ['2024-03-10', 1], // daylight saving starts in Montreal
    ['2024-11-03', 5], // and ends
    ['2023-12-31', -1],
  ])('%s est dans le bloc %i', (date, bloc) => {
    expect(blocDe(date)).toBe(bloc);
  });

  it('bornes_du_bloc', () => {
    expect(bornesBloc(0)).toEqual({ du: '2024-01-01', au: '2024-02-25' });
    expect(bornesBloc(1)).toEqual({ du: '2024-02-26', au: '2024-04-21' });
    expect(bornesBloc(5)).toEqual({ du: '2024-10-07', au: '2024-12-01' });
  });

  it('chemin_de_l_agenda_avec_la_portee_encodee', () => {
    expect(cheminAgenda('2024-01-01', '2024-02-25', ['seance', 'tache'], 'moi', 'a b&c')).toBe(
      'agenda?du=2024-01-01&au=2024-02-25&couches=seance,tache&taches=moi&accreditation=a%20b%26c',
    );
  });

  it('jour_d_une_occurrence', () => {
    expect(jourOccurrence({ debut: '2024-03-01T02:30:00Z' })).toBe('2024-02-29');
    expect(jourOccurrence({ debut: '2024-03-01T02:30:00Z', toute_la_journee: true })).toBe('2024-03-01');
    expect(jourOccurrence({ debut: '2024-03-01' })).toBe('2024-03-01');
  });
});

// West of UTC a calendar day drawn at UTC midnight is the evening before in
// the computer's zone: day arithmetic must read it back in UTC.
describe.each(['America/Montreal', 'America/Vancouver'])('jours du calendrier sur un poste réglé sur %s', (zone) => {
  beforeAll(() => {
    process.env.TZ = zone;
  });
  afterAll(() => {
    process.env.TZ = 'Asia/Tokyo';
  });

  it.each([
    ['2025-03-10', -1, '2025-03-09'],
    ['2025-03-08', 1, '2025-03-09'],
    ['2024-02-28', 1, '2024-02-29'],
    ['2025-01-01', -1, '2024-12-31'],
    ['2025-11-02', 7, '2025-11-09'],
  ])('%s %i jour(s) : %s', (date, n, attendu) => {
    expect(ajouterJours(date, n)).toBe(attendu);
  });

  it('le_lundi_et_le_lendemain_de_23_h_30_la_nuit_du_changement_d_heure', () => {
    expect(lundiDe('2025-03-12')).toBe('2025-03-10');
    expect(lundiDe('2025-03-10')).toBe('2025-03-10');
    expect(dateDans(1, new Date('2025-03-08T23:30:00-05:00'))).toBe('2025-03-09');
  });
});
