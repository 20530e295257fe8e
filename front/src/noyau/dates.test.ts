// The computer is set to another zone than the union's: every date below
// must still be Montreal's.
process.env.TZ = 'Asia/Tokyo';

import fc from 'fast-check';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  ajouterJours,
  aujourdhuiEnToutesLettres,
  champsMontreal,
  couleurRang,
  dateCourte,
  dateDans,
  dateDuJour,
  dateLongue,
  heure,
  heureLocale,
  instantMontreal,
  joursDepuis,
  lundiDe,
  texteAge,
} from './dates';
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

  // A date of the calendar as text, and whether that day exists.
  const deux = (n: number, l = 2) => String(n).padStart(l, '0');
  const champsDate = fc.record({ a: fc.integer({ min: 1, max: 9999 }), mo: fc.integer({ min: 0, max: 13 }), j: fc.integer({ min: 0, max: 32 }) });
  const existe = ({ a, mo, j }: { a: number; mo: number; j: number }) => {
    const d = new Date(Date.UTC(2000, mo - 1, j));
    d.setUTCFullYear(a, mo - 1, j);
    return mo >= 1 && mo <= 12 && d.getUTCDate() === j;
  };

  it('une_date_du_calendrier_garde_ses_champs_et_un_jour_qui_manque_est_illisible', () => {
    fc.assert(
      fc.property(champsDate, fc.boolean(), (c, avecHeure) => {
        const texte = `${deux(c.a, 4)}-${deux(c.mo)}-${deux(c.j)}${avecHeure ? 'T10:30:00-05:00' : ''}`;
        const d = heureLocale(texte);
        if (!existe(c)) expect(d.getTime()).toBeNaN();
        else expect([d.getFullYear(), d.getMonth() + 1, d.getDate()]).toEqual([c.a, c.mo, c.j]);
      }),
      { numRuns: 3000 },
    );
  });

  it('un_texte_hors_des_formes_iso_est_illisible', () => {
    const iso = /^\d{4}-\d{2}-\d{2}([T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?)?$/i;
    const morceaux = fc.constantFrom('1', '42', '2026', '-', ' ', 'x', 'T', ':', 'mai', 'Dec', '/', ',', 'Z', '+05', 'GMT');
    fc.assert(
      fc.property(fc.oneof(fc.string(), fc.array(morceaux, { maxLength: 8 }).map((m) => m.join(''))), (texte) => {
        fc.pre(!iso.test(texte));
        expect(heureLocale(texte).getTime()).toBeNaN();
      }),
      { numRuns: 3000 },
    );
  });

  it.each([
    ['2026-12-01 14:00:00+00:00', '1 déc. 2026', '9 h 00'],
    ['2026-12-01T14:00:00.123456+0200', '1 déc. 2026', '7 h 00'],
    ['2026-12-01t14:00z', '1 déc. 2026', '9 h 00'],
    ['2026-12-01T24:00', '2 déc. 2026', '0 h 00'],
  ])('les formes iso admises : %s', (texte, courte, h) => {
    expect(dateCourte(texte)).toBe(courte);
    expect(heure(texte)).toBe(h);
  });

  it('un_texte_illisible_n_a_pas_d_age', () => {
    fc.assert(
      fc.property(fc.string({ minLength: 1 }), (texte) => {
        fc.pre(Number.isNaN(heureLocale(texte).getTime()));
        expect(texteAge(texte, new Date('2026-06-01T12:00:00Z'))).toBe('');
      }),
    );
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
});

/** The computer set to `zone` for the enclosing block, back to Tokyo after it. */
function posteRegleSur(zone: string) {
  beforeAll(() => {
    process.env.TZ = zone;
  });
  afterAll(() => {
    process.env.TZ = 'Asia/Tokyo';
  });
}

// A start without offset is already Montreal's wall clock: its own date on a
// computer set to any zone (early morning is the evening before in UTC seen
// from Tokyo, late evening the next day seen from Vancouver).
describe.each(['Asia/Tokyo', 'America/Vancouver'])('jour d’une occurrence sur un poste réglé sur %s', (zone) => {
  posteRegleSur(zone);

  it.each([
    [{ debut: '2024-03-01T02:30:00Z' }, '2024-02-29'],
    [{ debut: '2024-03-01T02:30:00Z', toute_la_journee: true }, '2024-03-01'],
    [{ debut: '2024-03-01' }, '2024-03-01'],
    [{ debut: '2026-12-17T08:30' }, '2026-12-17'],
    [{ debut: '2026-12-31T23:30' }, '2026-12-31'],
    [{ debut: '2027-01-01T00:15:00' }, '2027-01-01'],
    [{ debut: '2026-11-01T01:30' }, '2026-11-01'],
    [{ debut: '2028-02-29T22:00' }, '2028-02-29'],
  ])('%j', (o, jour) => {
    expect(jourOccurrence(o)).toBe(jour);
  });
});

// West of UTC a calendar day drawn at UTC midnight is the evening before in
// the computer's zone: day arithmetic must read it back in UTC.
describe.each(['America/Montreal', 'America/Vancouver'])('jours du calendrier sur un poste réglé sur %s', (zone) => {
  posteRegleSur(zone);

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

// Between 2008 and 2037 Montreal's wall clock comes from its daylight-time
// rule, not from Intl: it must be Intl's, hour by hour, and minute by minute
// around each change of time.
describe('l_heure_de_montreal_sans_intl', () => {
  const reference = new Intl.DateTimeFormat('en-CA', {
    timeZone: 'America/Montreal',
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
    hourCycle: 'h23',
  });
  const attendus = (ms: number) => {
    const p = Object.fromEntries(reference.formatToParts(new Date(ms)).map((x) => [x.type, Number(x.value)]));
    return { annee: p.year, mois: p.month, jour: p.day, heure: p.hour % 24, minute: p.minute, seconde: p.second };
  };
  const toutesLettres = new Intl.DateTimeFormat('fr-CA', {
    timeZone: 'America/Montreal',
    weekday: 'long',
    day: 'numeric',
    month: 'long',
    year: 'numeric',
  });
  const HEURE = 3_600_000;
  // A little on each side of the range, where Intl takes over.
  const DEBUT = Date.UTC(2007, 11, 31);
  const FIN = Date.UTC(2038, 0, 2);
  const differents = (de: number, a: number, pas: number) => {
    const vus: number[] = [];
    for (let ms = de; ms < a; ms += pas) {
      const c = champsMontreal(new Date(ms));
      const e = attendus(ms);
      if (c.annee !== e.annee || c.mois !== e.mois || c.jour !== e.jour || c.heure !== e.heure || c.minute !== e.minute || c.seconde !== e.seconde)
        vus.push(ms);
    }
    return vus;
  };

  // Five years a test: the thirty at once hold the test worker's thread past
  // the runner's own time-outs on a loaded machine.
  const LUSTRES = [2008, 2013, 2018, 2023, 2028, 2033].map((a) => [a, a + 4]);
  it.each(LUSTRES)('chaque_heure_de_%i_a_%i', (premiere, derniere) => {
    const de = premiere === 2008 ? DEBUT : Date.UTC(premiere, 0, 1);
    const a = derniere === 2037 ? FIN : Date.UTC(derniere + 1, 0, 1);
    expect(differents(de, a, HEURE).map((ms) => new Date(ms).toISOString())).toEqual([]);
  });

  it('chaque_minute_autour_des_changements_d_heure', () => {
    const vus: number[] = [];
    for (let annee = 2008; annee <= 2037; annee++)
      for (const mois of [2, 10]) {
        const debut = Date.UTC(annee, mois, 1);
        // Each Sunday of the first half of the month, from 4:00 to 9:00 UTC.
        for (let jour = 0; jour < 15; jour++) {
          const ms = debut + jour * 24 * HEURE;
          if (new Date(ms).getUTCDay() === 0) vus.push(...differents(ms + 4 * HEURE, ms + 9 * HEURE, 60_000));
        }
      }
    expect(vus.map((ms) => new Date(ms).toISOString())).toEqual([]);
  });

  it('tout_instant_et_son_heure_murale', () => {
    fc.assert(
      fc.property(fc.integer({ min: Date.UTC(1990, 0, 1), max: Date.UTC(2060, 0, 1) }), (ms) => {
        expect(champsMontreal(new Date(ms))).toEqual(attendus(ms));
        const c = champsMontreal(new Date(ms));
        // The wall time maps back to its instant except in the hour a change of time repeats.
        const retour = instantMontreal(c.annee, c.mois, c.jour, c.heure, c.minute, c.seconde);
        expect([0, HEURE]).toContain(Math.floor(ms / 1000) * 1000 - retour);
      }),
      { numRuns: 2000 },
    );
  });

  it('chaque_jour_en_toutes_lettres', () => {
    const vus: string[] = [];
    // 4:30 UTC is the evening before in Montreal, 17:00 the same day.
    for (let jour = DEBUT; jour < FIN; jour += 24 * HEURE)
      for (const ms of [jour + 4.5 * HEURE, jour + 17 * HEURE]) {
        const t = toutesLettres.format(new Date(ms));
        const attendu = t.charAt(0).toUpperCase() + t.slice(1);
        if (aujourdhuiEnToutesLettres(new Date(ms)) !== attendu) vus.push(`${new Date(ms).toISOString()} ${attendu}`);
      }
    expect(vus).toEqual([]);
    expect(aujourdhuiEnToutesLettres(new Date('2026-03-03T15:00:00Z'))).toBe('Mardi 3 mars 2026');
  });
});
