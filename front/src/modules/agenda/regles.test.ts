import { describe, expect, it } from 'vitest';
import {
  correspond,
  creneau,
  deplacable,
  ecritureDeplacement,
  menuJour,
  menuOccurrence,
  parJour,
  positionDe,
  puces,
  type GestesMenu,
} from './regles';
import { heureChip, heureGhost, jourLong, texteDeplace, texteDuree, texteSemaine, titreAffiche } from './titres';
import type { OccurrenceAgenda } from './grille';

const occ = (id: string, nature: string, debut: string, champs: Partial<OccurrenceAgenda> = {}): OccurrenceAgenda => ({
  id,
  nature,
  identifiant: `r-${id}`,
  titre: id,
  debut,
  accreditation: 'a1',
  ...champs,
});

const TOUTES = new Set(['seance', 'echeance', 'tache', 'audience', 'liberation']);

describe('titres et textes', () => {
  it.each([
    ['Échéance — Grief 2026-01', 'Grief 2026-01'],
    ['tâche - Appeler Ana', 'Appeler Ana'],
    ['Libération quorvane – Congrès', 'Congrès'],
    ['Séance du CA', 'Séance du CA'],
    ['Audience—Arbitrage', 'Arbitrage'],
  ])('titre affiché de « %s »', (titre, attendu) => {
    expect(titreAffiche(titre)).toBe(attendu);
  });

  it('heures, semaines, durées et avis', () => {
    expect([heureChip(14, 0), heureChip(9, 5), heureGhost(9.25), heureGhost(24)]).toEqual(['14 h', '9 h 05', '09:15', '24:00']);
    expect(texteSemaine('2025-03-03', '2025-03-09')).toBe('3 au 9 mars 2025');
    expect(texteSemaine('2025-02-28', '2025-03-06')).toBe('28 février au 6 mars 2025');
    expect(texteSemaine('2025-12-29', '2026-01-04')).toBe('29 décembre 2025 au 4 janvier 2026');
    expect(jourLong('2025-03-03')).toBe('Lundi 3 mars 2025');
    expect([texteDuree(45), texteDuree(120), texteDuree(90)]).toEqual(['45 min', '2 h', '1 h 30']);
    expect(texteDeplace('seance', '2025-03-03T14:30', true)).toBe('Séance déplacée : lundi 3 mars, 14 h 30');
    expect(texteDeplace('liberation', '2025-03-03T09:00', true)).toBe('Libération déplacée : lundi 3 mars, 9 h');
    expect(texteDeplace('tache', '2025-03-03', false)).toBe('Échéance : lundi 3 mars');
  });
});

describe('éléments par jour', () => {
  it('sous le jour de début seulement, la journée d’abord ; couches, natures inconnues et débuts illisibles écartés', () => {
    const jours = parJour(
      [
        [
          occ('b', 'seance', '2026-03-02T23:00', { fin: '2026-03-03T01:00' }),
          occ('a', 'tache', '2026-03-02', { toute_la_journee: true }),
          occ('c', 'seance', '2026-03-02T09:00'),
          occ('x', 'inconnue', '2026-03-02T09:00'),
          occ('y', 'seance', 'demain'),
          occ('z', 'audience', '2026-03-02T10:00'),
          'pas un objet' as any,
        ],
        [occ('c', 'seance', '2026-03-02T09:00')],
      ],
      new Set(['seance', 'tache']),
    );
    expect([...jours.keys()]).toEqual(['2026-03-02']);
    expect(jours.get('2026-03-02')!.map((o) => o.id)).toEqual(['a', 'c', 'b']);
  });

  it('un nouveau bloc : les jours inchangés gardent leur liste, un jour fait de deux blocs est trié et sans double', () => {
    const couches = new Set(['seance', 'tache']);
    const lundi = [occ('m1', 'seance', '2026-03-02T09:00'), occ('m2', 'seance', '2026-03-02T08:00')];
    const b1 = [...lundi, occ('d1', 'seance', '2026-03-08T15:00')];
    const b2 = [occ('d1', 'seance', '2026-03-08T15:00'), occ('d2', 'tache', '2026-03-08', { toute_la_journee: true })];
    const b3 = [occ('s1', 'seance', '2026-03-09T10:00')];
    const avant = parJour([b1, b2], couches);
    expect(avant.get('2026-03-08')!.map((o) => o.id)).toEqual(['d2', 'd1']);
    const apres = parJour([b1, b2, b3], couches, avant);
    expect(apres.get('2026-03-02')).toBe(avant.get('2026-03-02'));
    expect(apres.get('2026-03-08')).toBe(avant.get('2026-03-08'));
    expect(apres.get('2026-03-09')!.map((o) => o.id)).toEqual(['s1']);
    expect(apres.get('2026-03-02')!.map((o) => o.id)).toEqual(['m2', 'm1']);
    // A block read again with a moved item: its day changes, the others stay.
    const b1bis = [...lundi, occ('d1', 'seance', '2026-03-08T16:00')];
    const relu = parJour([b1bis, b2, b3], couches, apres);
    expect(relu.get('2026-03-02')).toBe(apres.get('2026-03-02'));
    expect(relu.get('2026-03-08')).not.toBe(apres.get('2026-03-08'));
    expect(relu.get('2026-03-08')!.map((o) => [o.id, o.debut])).toEqual([
      ['d2', '2026-03-08'],
      ['d1', '2026-03-08T16:00'],
    ]);
    expect(parJour([b1, b2, b3], new Set(['tache'])).get('2026-03-08')!.map((o) => o.id)).toEqual(['d2']);
  });

  it.each([
    [4, null],
    [5, '+ 1 autre'],
    [6, '+ 2 autres'],
  ])('%i éléments : 4 puces et %s', (n, autres) => {
    const p = puces(Array.from({ length: n }, (_, i) => i));
    expect([p.montrees.length, p.autres]).toEqual([Math.min(4, n), autres]);
  });

  it('la recherche lit titre, lieu, syndicat et grief, sans la casse', () => {
    const o = occ('Conseil', 'seance', '2026-03-02T09:00', { lieu: 'Salle B', organisation: 'SdS', grief: '2026-01' });
    expect([correspond(o, ' salle b '), correspond(o, 'sds'), correspond(o, '2026-01'), correspond(o, 'absent'), correspond(o, '  ')]).toEqual([
      true,
      true,
      true,
      false,
      true,
    ]);
  });
});

describe('déplacements', () => {
  const capacites = (caps: string[], liberationsVisibles = true) => ({
    peut: (_a: string, c: string) => caps.includes(c),
    liberationsVisibles,
    livres: new Set(['a1']),
  });

  it.each<[string, OccurrenceAgenda, string[], boolean, boolean]>([
    ['séance avec manage_events', occ('s', 'seance', '2026-03-02T09:00'), ['manage_events'], true, true],
    ['séance sans', occ('s', 'seance', '2026-03-02T09:00'), ['create_items'], true, false],
    ['séance annulée', occ('s', 'seance', '2026-03-02T09:00', { statut: 'annulee' }), ['manage_events'], true, false],
    ['tâche avec create_items', occ('t', 'tache', '2026-03-02'), ['create_items'], true, true],
    ['libération de mon livre', occ('l', 'liberation', '2026-03-02'), [], true, true],
    ['libération sans les libérations visibles', occ('l', 'liberation', '2026-03-02'), [], false, false],
    ['libération d’un autre livre', occ('l', 'liberation', '2026-03-02', { accreditation: 'a2' }), [], true, false],
    ['échéance', occ('e', 'echeance', '2026-03-02'), ['manage_events', 'create_items'], true, false],
    ['audience', occ('h', 'audience', '2026-03-02T09:00'), ['manage_events'], true, false],
  ])('%s', (_cas, o, caps, visibles, attendu) => {
    expect(deplacable(o, capacites(caps, visibles))).toBe(attendu);
  });

  it.each<[string, OccurrenceAgenda, string, string | null, unknown]>([
    ['une tâche ne garde que la date', occ('t', 'tache', '2026-03-02'), '2026-03-05T14:00', null, { methode: 'PATCH', chemin: 'taches/r-t', corps: { echeance: '2026-03-05' }, lireAvant: false }],
    ['une séance avec sa fin', occ('s', 'seance', '2026-03-02T09:00'), '2026-03-03T10:00', '2026-03-03T11:00', { methode: 'POST', chemin: 'seances/r-s', corps: { geste: 'modifier', debut: '2026-03-03T10:00', fin: '2026-03-03T11:00' }, lireAvant: true }],
    ['une séance sans fin', occ('s', 'seance', '2026-03-02T09:00'), '2026-03-03T10:00', null, { methode: 'POST', chemin: 'seances/r-s', corps: { geste: 'modifier', debut: '2026-03-03T10:00' }, lireAvant: true }],
    ['une libération d’une journée', occ('l', 'liberation', '2026-03-02', { toute_la_journee: true }), '2026-03-04', null, { methode: 'PATCH', chemin: 'liberations/r-l', corps: { date: '2026-03-04' }, lireAvant: true }],
    ['une libération à l’heure', occ('l', 'liberation', '2026-03-02T09:00'), '2026-03-04T13:00', '2026-03-04T17:30', { methode: 'PATCH', chemin: 'liberations/r-l', corps: { date: '2026-03-04', debut: '13:00', fin: '17:30' }, lireAvant: true }],
    ['une libération qui finirait le lendemain : 23:59', occ('l', 'liberation', '2026-03-02T20:00'), '2026-03-04T22:00', '2026-03-05T01:00', { methode: 'PATCH', chemin: 'liberations/r-l', corps: { date: '2026-03-04', debut: '22:00', fin: '23:59' }, lireAvant: true }],
  ])('écriture : %s', (_cas, o, debut, fin, attendue) => {
    expect(ecritureDeplacement(o, debut, fin)).toEqual(attendue);
  });

  it('la position présente, pour annuler', () => {
    expect(positionDe(occ('s', 'seance', '2026-03-02T09:30', { fin: '2026-03-02T10:00' }))).toEqual({ debut: '2026-03-02T09:30', fin: '2026-03-02T10:00' });
    expect(positionDe(occ('t', 'tache', '2026-03-02'))).toEqual({ debut: '2026-03-02', fin: null });
  });

  it('un créneau à 23 h finit à 23:59', () => {
    expect(creneau('2026-03-02', 23)).toEqual({ debut: '2026-03-02T23:00', fin: '2026-03-02T23:59' });
    expect(creneau('2026-03-02', 9)).toEqual({ debut: '2026-03-02T09:00', fin: '2026-03-02T10:00' });
  });
});

describe('menus', () => {
  const rien = () => {};
  const gestes: GestesMenu = { detail: rien, ouvrir: rien, modifier: rien, placer: rien, changerHeure: rien, annulerLiberation: rien };
  const libelles = (choix: ReturnType<typeof menuOccurrence>) => choix.map((c) => (c === null ? '—' : `${c.libelle}${c.inactif ? ' (inactif)' : ''}${c.aide ? ` [${c.aide}]` : ''}`));

  it.each<[string, OccurrenceAgenda, boolean, boolean, string[]]>([
    ['séance mobile au bureau', occ('s', 'seance', '2026-03-02T09:00'), true, false, ['Voir le détail', 'Ouvrir la séance', '—', "Modifier l'heure…", "Déplacer (inactif) [Glissez-la dans la vue Semaine ; tirez un bord pour l'heure]"]],
    ['séance mobile au téléphone', occ('s', 'seance', '2026-03-02T09:00'), true, true, ['Voir le détail', 'Ouvrir la séance', '—', "Modifier l'heure…", 'Déplacer… [Puis touchez la nouvelle heure]']],
    ['tâche mobile au bureau', occ('t', 'tache', '2026-03-02'), true, false, ['Voir le détail', 'Ouvrir les tâches', '—', "Changer l'échéance…", 'Déplacer (inactif) [Glissez-la sur un autre jour]']],
    ['échéance', occ('e', 'echeance', '2026-03-02'), false, false, ['Voir le détail', 'Ouvrir le grief', '—', 'Échéance calculée par la procédure (inactif) [Elle se change dans le grief]']],
    ['libération d’une journée', occ('l', 'liberation', '2026-03-02', { toute_la_journee: true }), true, false, ['Voir le détail', '—', 'Modifier', 'Déplacer… [Une autre date]', '—', 'Annuler la libération']],
    ['libération à l’heure', occ('l', 'liberation', '2026-03-02T09:00'), true, false, ['Voir le détail', '—', 'Modifier', "Déplacer… [Une autre date ou d'autres heures]", '—', 'Annuler la libération']],
    ['audience', occ('h', 'audience', '2026-03-02T09:00'), false, false, ['Voir le détail']],
  ])('menu d’un élément : %s', (_cas, o, mobile, telephone, attendu) => {
    expect(libelles(menuOccurrence(o, mobile, telephone, gestes))).toEqual(attendu);
  });

  it('sans éditeur de libération, pas de « Modifier »', () => {
    expect(libelles(menuOccurrence(occ('l', 'liberation', '2026-03-02', { toute_la_journee: true }), true, false, { ...gestes, modifier: null }))).toEqual([
      'Voir le détail',
      '—',
      'Déplacer… [Une autre date]',
      '—',
      'Annuler la libération',
    ]);
  });

  it('menu d’un jour ou d’un créneau', () => {
    const tous = { seance: rien, tache: rien, liberation: rien, journee: rien, semaine: rien };
    expect(libelles(menuJour(null, tous))).toEqual(['Nouvelle séance ce jour-là', 'Nouvelle tâche [Échéance ce jour-là]', 'Nouvelle libération', '—', 'Voir la journée', 'Voir la semaine']);
    expect(libelles(menuJour(14, { ...tous, tache: null, semaine: null }))).toEqual(['Nouvelle séance à 14 h', 'Nouvelle libération à 14 h', '—', 'Voir la journée']);
    expect(libelles(menuJour(null, { seance: null, tache: null, liberation: null, journee: rien, semaine: null }))).toEqual(['Voir la journée']);
  });
});
