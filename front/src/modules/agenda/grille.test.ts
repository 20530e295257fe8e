import { describe, expect, it } from 'vitest';
import {
  apercu,
  balayage,
  boite,
  cellulesMois,
  cleJour,
  couloirs,
  defilementInitial,
  gesteDe,
  intervalle,
  resultat,
  type OccurrenceAgenda,
} from './grille';

const occ = (id: string, debut: string, fin?: string, champs: Partial<OccurrenceAgenda> = {}): OccurrenceAgenda => ({
  id,
  nature: 'seance',
  identifiant: id,
  titre: id,
  debut,
  fin,
  ...champs,
});

describe('grille de la semaine', () => {
  it('9:00–10:00, 9:30–10:30 et 10:00–11:00 prennent les couloirs 0, 1, 0 ; deux couloirs pour les trois', () => {
    const places = couloirs([
      occ('c', '2026-03-02T10:00', '2026-03-02T11:00'),
      occ('a', '2026-03-02T09:00', '2026-03-02T10:00'),
      occ('b', '2026-03-02T09:30', '2026-03-02T10:30'),
    ]);
    expect(places.map((p) => [p.occurrence.id, p.couloir, p.couloirs])).toEqual([
      ['a', 0, 2],
      ['b', 1, 2],
      ['c', 0, 2],
    ]);
    expect(boite(places[1])).toEqual({ haut: 9.5 * 44, hauteur: 42, gauche: 'calc(50% + 1px)', largeur: 'calc(50% - 3px)' });
  });

  it('les couloirs suivent la règle du premier couloir libre, sur 300 éléments tirés au hasard', () => {
    let graine = 7;
    const hasard = () => ((graine = (graine * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
    const deux = (n: number) => String(n).padStart(2, '0');
    const items = Array.from({ length: 300 }, (_, i) => {
      const d = Math.floor(hasard() * 88);
      const f = d + 1 + Math.floor(hasard() * 12);
      const h = (q: number) => `2026-03-02T${deux(Math.floor(q / 4))}:${deux((q % 4) * 15)}`;
      return occ(`i${i}`, h(d), f >= 96 ? undefined : h(f));
    });
    // The rule as written: a list of lane ends, scanned from the first.
    const fins: number[] = [];
    const attendu = new Map<string, number>();
    for (const o of [...items].sort((a, b) => (a.debut < b.debut ? -1 : a.debut > b.debut ? 1 : 0))) {
      const i = intervalle(o)!;
      let c = fins.findIndex((f) => f <= i.debut);
      if (c < 0) c = fins.push(0) - 1;
      fins[c] = i.fin;
      attendu.set(o.id, c);
    }
    const places = couloirs(items);
    expect(places.every((p) => p.couloir === attendu.get(p.occurrence.id) && p.couloirs === fins.length)).toBe(true);
  });

  it.each<[string, OccurrenceAgenda, [number, number], number]>([
    ['sans fin : une heure', occ('x', '2026-03-02T14:00'), [14, 15], 42],
    ['10 minutes : une demi-heure', occ('x', '2026-03-02T14:00', '2026-03-02T14:10'), [14, 14.5], 20],
    ['jusqu’au lendemain : jusqu’en bas', occ('x', '2026-03-02T22:00', '2026-03-03T02:00'), [22, 24], 86],
    ['23 h 45 sans fin : tenue à 24 h', occ('x', '2026-03-02T23:45'), [23.75, 24], 20],
    ['23 h 50 de 5 minutes : tenue à 24 h', occ('x', '2026-03-02T23:50', '2026-03-02T23:55'), [23 + 50 / 60, 24], 20],
  ])('intervalle %s', (_cas, o, [d, f], hauteur) => {
    const i = intervalle(o)!;
    expect([i.debut, i.fin]).toEqual([d, f]);
    expect(boite({ ...i, couloir: 0, couloirs: 1 }).hauteur).toBe(hauteur);
  });

  it('jour d’une occurrence : la date de début seulement, dans le fuseau du syndicat', () => {
    expect(cleJour(occ('x', '2026-03-02T23:30', '2026-03-03T01:00'))).toBe('2026-03-02');
    expect(cleJour(occ('x', '2026-03-03T03:30:00Z'))).toBe('2026-03-02');
    expect(cleJour(occ('x', '2026-03-05', undefined, { toute_la_journee: true }))).toBe('2026-03-05');
    expect(cleJour({ debut: 'hier' })).toBeNull();
    expect(cleJour({ debut: 12 })).toBeNull();
  });

  it('défilement initial : une heure avant le plus tôt, entre 0 et 8 h', () => {
    expect([defilementInitial([]), defilementInitial([9.5, 13]), defilementInitial([0.5]), defilementInitial([15])]).toEqual([
      8 * 44 - 10,
      8 * 44 - 10,
      0,
      8 * 44 - 10,
    ]);
    expect(defilementInitial([6.25])).toBe(5 * 44 - 10);
  });

  it.each<[string, ReturnType<typeof gesteDe>, number, number, number, { debut: number; fin: number } | null]>([
    ['4 px : rien (un choix)', 'bloc', 9, 10, 4, null],
    ['le bord haut d’un 9:00–9:30 vers le bas s’arrête à 9:15', 'debut', 9, 9.5, 200, { debut: 9.25, fin: 9.5 }],
    ['le bord bas vers le haut s’arrête à début + 0,25', 'fin', 9, 9.5, -200, { debut: 9, fin: 9.25 }],
    ['le bord bas ne passe pas 24 h', 'fin', 22, 23, 400, { debut: 22, fin: 24 }],
    ['le bloc accroché au quart d’heure', 'bloc', 9, 10, 30, { debut: 9.75, fin: 10.75 }],
    ['le bloc qui passerait minuit est tenu à 24 h', 'bloc', 22, 23.5, 300, { debut: 22.5, fin: 24 }],
    ['le bloc ne passe pas 0 h', 'bloc', 1, 2, -300, { debut: 0, fin: 1 }],
  ])('glisser : %s', (_cas, geste, debut, fin, dy, attendu) => {
    expect(apercu(geste, debut, fin, dy)).toEqual(attendu);
  });

  it('le geste dépend de la hauteur du pointeur dans le bloc (bords de 7 px)', () => {
    expect([gesteDe(6, 44), gesteDe(7, 44), gesteDe(37, 44), gesteDe(38, 44)]).toEqual(['debut', 'bloc', 'bloc', 'fin']);
  });

  it('déplacer tout le bloc d’un rendez-vous qui finit le lendemain garde sa vraie durée', () => {
    const nuit = occ('n', '2026-03-02T22:00', '2026-03-03T02:00');
    // Drawn 22–24 on Monday, dragged one hour earlier onto Tuesday.
    expect(resultat(nuit, 'bloc', { jour: '2026-03-02', debut: 22, fin: 24 }, { jour: '2026-03-03', debut: 21, fin: 23 })).toEqual({
      debut: '2026-03-03T21:00',
      fin: '2026-03-04T01:00',
    });
    // The start edge keeps the real end.
    expect(resultat(nuit, 'debut', { jour: '2026-03-02', debut: 22, fin: 24 }, { jour: '2026-03-02', debut: 21.5, fin: 24 })).toEqual({
      debut: '2026-03-02T21:30',
      fin: '2026-03-03T02:00',
    });
    const simple = occ('s', '2026-03-02T09:00', '2026-03-02T10:00');
    expect(resultat(simple, 'fin', { jour: '2026-03-02', debut: 9, fin: 10 }, { jour: '2026-03-02', debut: 9, fin: 24 })).toEqual({
      debut: '2026-03-02T09:00',
      fin: '2026-03-03T00:00',
    });
    expect(resultat(simple, 'bloc', { jour: '2026-03-02', debut: 9, fin: 10 }, { jour: '2026-03-02', debut: 9, fin: 10 })).toBeNull();
  });
});

describe('mois du téléphone', () => {
  it.each([
    ['février 2027 : le 1er un lundi, 28 jours', '2027-02-01', 35, '2027-02-01'],
    ['mars 2026 : le 1er un dimanche, six semaines', '2026-03-01', 42, '2026-02-23'],
    ['avril 2026', '2026-04-01', 35, '2026-03-30'],
  ])('%s', (_cas, mois, n, premier) => {
    const cellules = cellulesMois(mois);
    expect([cellules.length, cellules[0]]).toEqual([n, premier]);
  });

  it.each<[number, number, number]>([
    [-70, 20, 1],
    [-70, 50, 0],
    [70, 10, -1],
    [60, 0, 0],
  ])('balayage de %i px et %i px vertical : %i', (dx, dy, attendu) => {
    expect(balayage(dx, dy)).toBe(attendu);
  });
});
