import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import {
  debutPourLigne,
  corpsCalcul,
  corpsJour,
  corpsLiberation,
  corpsRecu,
  estImage,
  estRecu,
  fichierDe,
  heureCarte,
  heureLigne,
  jourAjoute,
  journeeVide,
  ongletEffectif,
  ongletsOfferts,
  partieSalaire,
  type Journee,
  type SaisieLiberation,
} from './regles';
import { libelleRappel } from '../agenda/titres';

const jour = (date: string, champs: Partial<Journee> = {}): Journee => ({ ...journeeVide(0, date), ...champs });

describe('journée ajoutée à un rapport', () => {
  it.each([
    ['seule carte aujourd’hui : la veille', ['2025-03-10'], '2025-03-10', '2025-03-09'],
    ['puis encore la veille', ['2025-03-10', '2025-03-09'], '2025-03-10', '2025-03-08'],
    ['le 3 et le 5 d’un mois passé : le 6', ['2025-02-03', '2025-02-05'], '2025-03-10', '2025-02-06'],
    ['aucune date : aujourd’hui', [''], '2025-03-10', '2025-03-10'],
    // Calendar days, not 24 hours: the spring-forward night is one day.
    ['par-dessus le changement d’heure', ['2025-03-08'], '2025-03-12', '2025-03-09'],
    ['le lendemain pris : un jour libre avant', ['2025-03-05', '2025-03-06', '2025-03-04'], '2025-03-06', '2025-03-03'],
  ])('%s', (_nom, dates, aujourdhui, attendu) => {
    expect(jourAjoute(dates, aujourdhui)).toBe(attendu);
  });
});

describe('corps envoyés', () => {
  it('une journée part champ par champ, les textes tels que tapés', () => {
    const j = jour('2025-03-03', {
      repas: { diner: true, souper: false, dejeuner: true },
      coucher: true,
      km: ' 12,5 ',
      garde_enfants: '2',
      garde_periodes: ['soir'],
      divers: '4,25',
      divers_note: ' stationnement ',
      heures: '7,5',
    });
    const corps = corpsJour(j);
    expect(Object.keys(corps)).toEqual(['date', 'diner', 'dejeuner', 'coucher', 'km', 'garde_enfants', 'garde_periodes', 'divers', 'divers_note', 'heures']);
    expect(corps).toMatchObject({ km: '12,5', garde_enfants: 2, divers: '4,25', divers_note: 'stationnement', heures: '7,5' });
  });

  it.each([
    ['aucune heure valide : rien', [jour('2025-03-03', { heures: '1e3' })], { option: 'perdu', taux_horaire: '30', primes: '', avantages: '' }, true, {}],
    ['perdu sans taux : rien au calcul', [jour('2025-03-03', { heures: '7' })], { option: 'perdu', taux_horaire: ' ', primes: '', avantages: '' }, true, {}],
    [
      'perdu avec taux et primes',
      [jour('2025-03-03', { heures: '7' })],
      { option: 'perdu', taux_horaire: ' 31,50 ', primes: '2', avantages: '' },
      true,
      { salaire: 'perdu', taux_horaire: '31,50', primes: '2' },
    ],
    ['autre option : seule', [jour('2025-03-03', { heures: '7' })], { option: 'maintenu', taux_horaire: '9', primes: '', avantages: '' }, false, { salaire: 'maintenu' }],
  ])('la part du salaire : %s', (_nom, jours, salaire, pourCalcul, attendu) => {
    expect(partieSalaire(jours, salaire, pourCalcul)).toEqual(attendu);
  });

  it('deux cartes à la même date ou sans union : pas de calcul', () => {
    const s = { option: '', taux_horaire: '', primes: '', avantages: '' };
    expect(corpsCalcul('a1', [jour('2025-03-03'), jour('2025-03-03')], s)).toBeNull();
    expect(corpsCalcul('', [jour('2025-03-03')], s)).toBeNull();
    expect(corpsCalcul('a1', [jour('2099-01-01')], s)).not.toBeNull();
  });

  it('un reçu : les clés dans l’ordre, le montant tel que tapé, les vides absents', () => {
    const c = corpsRecu({ accreditation: 'a1', montant: ' 1 234,50 ', date: '2025-03-03', nature: '', paye_par: 'moi', note: ' ' }, 't-9');
    expect(Object.entries(c)).toEqual([
      ['accreditation', 'a1'],
      ['televersement', 't-9'],
      ['montant', '1 234,50'],
      ['date', '2025-03-03'],
      ['paye_par', 'moi'],
    ]);
  });

  const saisie = (champs: Partial<SaisieLiberation>): SaisieLiberation => ({
    accreditation: 'a1',
    date: '2025-03-03',
    mode: 'syndicat',
    motif: ' CRT ',
    lieu: '',
    dossier: ' G-1 ',
    rappel: 60,
    genre: 'plage',
    debut: '09:00',
    fin: '12:00',
    heures: '',
    ...champs,
  });

  it.each([
    ['une plage', saisie({}), false, [['debut', '09:00'], ['fin', '12:00']]],
    ['des heures nouvelles', saisie({ genre: 'heures', heures: '7,5' }), false, [['heures', '7.50']]],
    ['des heures existantes', saisie({ genre: 'heures', heures: '1,005', rappel: null }), true, [['heures', '1.01'], ['debut', null], ['fin', null]]],
  ])('une libération, les clés dans l’ordre : %s', (_nom, s, existante, fin) => {
    const c = corpsLiberation(s, existante);
    expect(Object.entries(c)).toEqual([
      ['accreditation', 'a1'],
      ['date', '2025-03-03'],
      ['mode', 'syndicat'],
      ['motif', 'CRT'],
      ['lieu', ''],
      ['dossier', 'G-1'],
      ['rappel_minutes', s.rappel],
      ...fin,
    ]);
  });
});

describe('fichiers', () => {
  it.each([
    ['recu.PNG', true, true],
    ['scan.heic', true, false],
    ['facture.pdf', true, false],
    ['photo.jpeg', true, true],
    ['lettre.docx', false, false],
    ['sans-extension', false, false],
    ['image.gif', false, true],
  ])('%s : reçu %s, image %s', (nom, recu, image) => {
    expect(estRecu(`/tmp/x/${nom}`)).toBe(recu);
    expect(estImage(nom)).toBe(image);
  });

  it.each([
    ['Reçu.JPG', { extension: 'jpg', nom: 'Reçu' }],
    ['.png', { extension: 'png', nom: 'recu' }],
    [undefined, { extension: 'pdf', nom: 'recu' }],
  ])('le fichier demandé pour %s', (nom, attendu) => {
    expect(fichierDe(nom)).toEqual(attendu);
  });
});

describe('onglets', () => {
  it.each([
    [true, true, 'approuver', ['miennes', 'approuver', 'liberations'], 'approuver'],
    [true, false, 'approuver', ['miennes', 'liberations'], 'miennes'],
    [false, true, 'miennes', ['approuver'], 'approuver'],
    [false, false, 'miennes', [], 'miennes'],
  ] as const)('dépose %s, approuve %s, choisi %s', (depose, approuve, choisi, offerts, effectif) => {
    expect(ongletsOfferts(depose, approuve)).toEqual(offerts);
    expect(ongletEffectif(choisi, depose, approuve)).toBe(effectif);
  });
});

it.each([
  [0, 'Au début'],
  [1440, 'La veille'],
  [30, '30 min avant'],
  [60, '1 h avant'],
  [90, '1.5 h avant'],
  [120, '2 h avant'],
])('le rappel de %s minutes se lit « %s »', (minutes, attendu) => {
  expect(libelleRappel(minutes)).toBe(attendu);
});

it.each([
  ['09:00', '9 h 00', '09 h'],
  ['13:30', '13 h 30', '13 h 30'],
])('l’heure %s : %s dans la liste, %s sur la carte', (t, ligne, carte) => {
  expect(heureLigne(t)).toBe(ligne);
  expect(heureCarte(t)).toBe(carte);
});

describe('le début d’un texte dans une rangée', () => {
  it('un texte court reste entier ; un long garde son début, sans moitié de caractère, et finit par « … »', () => {
    fc.assert(
      fc.property(fc.string({ unit: 'grapheme', maxLength: 600 }), (t) => {
        const d = debutPourLigne(t);
        if (t.length <= 400) return d === t;
        const debut = d.slice(0, -1);
        return d.endsWith('…') && t.startsWith(debut) && debut.length >= 399 && !/[\ud800-\udbff]$/.test(debut);
      }),
    );
  });
});
