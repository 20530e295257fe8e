import { describe, expect, it } from 'vitest';
import {
  cheminListe,
  corpsMesure,
  etatMontre,
  formulaireDe,
  formulaireNeuf,
  fusionnerMembres,
  griefsDuMembre,
  lireMesure,
  texteCaducite,
  type FormulaireMesure,
} from './mesures';

const MEMBRE = { id: 'u7', nom: 'Léa Tremblay', departement: 'Entrepôt' };
const form = (champs: Partial<FormulaireMesure> = {}): FormulaireMesure => ({
  ...formulaireNeuf('2026-03-03'),
  membre: MEMBRE,
  ...champs,
});

describe('the measure body', () => {
  it.each([
    [
      '18 months: a number, no date; blank texts trimmed',
      form({ libelle: '  Suspension de 3 jours ', motif: ' Retards ', mois: '18' }),
      true,
      {
        membre: 'u7',
        type: 'avis_ecrit',
        libelle: 'Suspension de 3 jours',
        date: '2026-03-03',
        motif: 'Retards',
        statut: 'non_contestee',
        grief: null,
        caducite_mois: 18,
      },
    ],
    [
      'contested with a grievance chosen: its id; a date and an article of expiry',
      form({ statut: 'contestee', grief: 'g 4', caducDate: '2027-09-03', article: ' 9.07 ' }),
      true,
      {
        membre: 'u7',
        type: 'avis_ecrit',
        libelle: '',
        date: '2026-03-03',
        motif: '',
        statut: 'contestee',
        grief: 'g 4',
        caducite_date: '2027-09-03',
        caducite_article: '9.07',
      },
    ],
    [
      'no longer contested: grief null though one was chosen; no date: null; an edit sends no member',
      form({ statut: 'non_contestee', grief: 'g 4', date: '', type: 'suspension', article: '   ' }),
      false,
      { type: 'suspension', libelle: '', date: null, motif: '', statut: 'non_contestee', grief: null },
    ],
    [
      'contested without a grievance chosen: null',
      form({ statut: 'contestee', grief: '' }),
      false,
      { type: 'avis_ecrit', libelle: '', date: '2026-03-03', motif: '', statut: 'contestee', grief: null },
    ],
  ])('%s', (_cas, f, nouvelle, attendu) => {
    expect(corpsMesure(f, nouvelle)).toStrictEqual(attendu);
  });
});

describe('the editor filled from a measure', () => {
  const mesure = (caducite: unknown, grief: unknown = null) =>
    lireMesure({ id: 'm1', membre: MEMBRE, type: 'suspension', statut: 'contestee', date: '2026-01-05', caducite, grief })!;

  it.each([
    ['entered on the measure: the months shown', { mois: 18, article: '9.07', saisie: true }, '18', '', '9.07'],
    ['entered as a date', { date: '2027-07-05', saisie: true }, '', '2027-07-05', ''],
    ["the union's rule: empty months and date, its article kept", { mois: 12, date: '2027-01-05', article: '9.07', saisie: false }, '', '', '9.07'],
    ['none', null, '', '', ''],
  ])('%s', (_cas, caducite, mois, caducDate, article) => {
    const f = formulaireDe(mesure(caducite, { id: 'g4', titre: 'Grief 4' }));
    expect([f.mois, f.caducDate, f.article, f.grief, f.type, f.membre?.id]).toEqual([mois, caducDate, article, 'g4', 'suspension', 'u7']);
  });

  it('a masked grievance leaves the choice empty', () => {
    expect(formulaireDe(mesure(null, { masque: true })).grief).toBe('');
  });
});

describe('the member search over several unions', () => {
  it.each([
    [
      'the same member in two unions is listed once, the first answer kept',
      [
        { membres: [{ id: 'u7', nom: 'Léa Tremblay', departement: 'Entrepôt' }, { id: 'u8', nom: 'Luc Roy' }] },
        { membres: [{ id: 'u7', nom: 'Léa Tremblay (B)' }, { id: 9, nom: 'Ana Diaz' }] },
      ],
      [
        ['u7', 'Léa Tremblay'],
        ['u8', 'Luc Roy'],
        ['9', 'Ana Diaz'],
      ],
    ],
    [
      'odd answers add nothing',
      [{ membres: 'u7' }, null, { membres: [null, { nom: 'sans id' }, { id: 'u1', nom: 'Un' }] }],
      [['u1', 'Un']],
    ],
  ])('%s', (_cas, reponses, attendus) => {
    const fusion = reponses.reduce((deja, r) => fusionnerMembres(deja, r), [] as ReturnType<typeof fusionnerMembres>);
    expect(fusion.map((m) => [m.id, m.nom])).toEqual(attendus);
  });
});

describe('what a measure shows', () => {
  it.each([
    [{ caduque: true, statut: 'contestee', statut_libelle: 'Contestée par grief' }, 'Caduque', 'caduque'],
    [{ caduque: false, statut: 'contestee', statut_libelle: 'Contestée par grief' }, 'Contestée par grief', 'contestee'],
    [{ caduque: false, statut: 'non_contestee', statut_libelle: 'Non contestée' }, 'Non contestée', ''],
  ])('%j', (m, texte, classe) => {
    expect(etatMontre(m)).toEqual({ texte, classe });
  });

  it.each([
    [{ mois: 18, article: '9.07', note: 'Convention 2024', saisie: true }, 'après 18 mois (art. 9.07) · Convention 2024'],
    [{ date: '2027-03-03' }, 'le [2027-03-03]'],
    [{ article: '9.07' }, null],
    [null, null],
  ])('expiry %j: %s', (c, attendu) => {
    const m = lireMesure({ id: 'm', caducite: c })!;
    expect(texteCaducite(m.caducite, (d) => `[${d}]`)).toBe(attendu);
  });

  it('an odd record shows what it holds', () => {
    const m = lireMesure({ id: 4, membre: 'Léa', type: 'inconnu', grief: 'g1', notes: 'non', caducite: { mois: '6' } })!;
    expect([m.id, m.membre, m.type_libelle, m.grief, m.notes, m.caducite?.mois]).toEqual(['4', null, 'inconnu', null, [], 6]);
  });

  it('queries keep each value whole and encoded', () => {
    expect(cheminListe('actives', 'suspension', 'A & B=1', 'syn 1')).toBe(
      'mesures?etat=actives&type=suspension&q=A+%26+B%3D1&accreditation=syn+1',
    );
    expect(cheminListe('toutes', '', '', 'tous')).toBe('mesures?etat=toutes');
  });

  it("the choice of grievances keeps the member's, numbered or draft", () => {
    const donnees = {
      griefs: [
        { id: 'g1', numero: '2026-004', objet: 'Suspension', membre: { id: 'u7' } },
        { id: 'g2', numero: '', objet: 'Horaire', membre: { id: 'u7' } },
        { id: 'g3', numero: '2026-005', objet: 'Autre', membre: { id: 'u8' } },
        { id: 'g4', objet: 'Sans membre', membre: null },
      ],
    };
    expect(griefsDuMembre(donnees, 'u7')).toEqual([
      { id: 'g1', libelle: '2026-004 · Suspension' },
      { id: 'g2', libelle: 'Brouillon · Horaire' },
    ]);
  });
});
