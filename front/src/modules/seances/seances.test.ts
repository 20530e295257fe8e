// The computer's zone is far from the union's: meeting times stay Montreal's.
process.env.TZ = 'Asia/Tokyo';

import { describe, expect, it } from 'vitest';
import {
  adresseSeance,
  cheminsListes,
  corpsNouvelleSeance,
  courrielValide,
  demain,
  estAVenir,
  fusionner,
  instantDe,
  invitesVides,
  onglets,
  typeRetenu,
} from './seances';

const montreal = (texte: string) => new Date(texte).getTime();

describe('la fin d’une séance à Montréal', () => {
  it.each([
    // [fin, maintenant, à venir]
    ['2025-06-10', '2025-06-10T23:59:00-04:00', true],
    ['2025-06-10', '2025-06-11T00:00:30-04:00', false],
    ['2025-06-10T19:00', '2025-06-10T18:59:00-04:00', true],
    ['2025-06-10T19:00', '2025-06-10T19:01:00-04:00', false],
    ['2025-01-10T19:00', '2025-01-10T18:59:00-05:00', true],
    ['2025-06-10T19:00:00Z', '2025-06-10T15:30:00-04:00', false],
  ])('fin %s, à %s : à venir %s', (fin, maintenant, attendu) => {
    expect(estAVenir({ id: '1', debut: '2025-01-01', fin }, montreal(maintenant))).toBe(attendu);
  });

  it('sans fin le début compte, sans date la séance est passée', () => {
    expect(estAVenir({ debut: '2025-06-10T19:00' }, montreal('2025-06-10T18:00:00-04:00'))).toBe(true);
    expect(estAVenir({}, montreal('2025-06-10T18:00:00-04:00'))).toBe(false);
  });

  it('une heure sans décalage au passage à l’heure d’été', () => {
    expect(instantDe('2025-03-09T03:30')).toBe(montreal('2025-03-09T03:30:00-04:00'));
    expect(instantDe('2025-03-08T23:30')).toBe(montreal('2025-03-08T23:30:00-05:00'));
  });
});

describe('les listes', () => {
  it('une séance des deux lectures ne fait qu’une carte, celle des archives', () => {
    const l = fusionner(
      [{ id: 'a', titre: 'à venir' }, { id: 'b', titre: 'vieille copie' }],
      [{ id: 'b', titre: 'archives' }, { id: 'c' }],
    );
    expect(l.map((s) => [s.id, s.titre])).toEqual([['a', 'à venir'], ['b', 'archives'], ['c', undefined]]);
  });

  it('les onglets : à venir par début croissant, archives décroissant', () => {
    const maintenant = montreal('2025-06-10T12:00:00-04:00');
    const { aVenir, archives } = onglets(
      [
        { id: '1', debut: '2025-06-12T19:00' },
        { id: '2', debut: '2025-06-10', fin: '2025-06-10', toute_la_journee: true },
        { id: '3', debut: '2025-06-01T19:00' },
        { id: '4', debut: '2025-06-10T10:00', fin: '2025-06-10T11:00' },
        { id: '5', debut: '2025-05-01T19:00' },
      ],
      maintenant,
    );
    expect(aVenir.map((s) => s.id)).toEqual(['2', '1']);
    expect(archives.map((s) => s.id)).toEqual(['4', '3', '5']);
  });

  it('les chemins : paramètres encodés, portée ajoutée hors « tous »', () => {
    const c = cheminsListes('a&b=1', '2025-03-01');
    expect(c.aVenir.chemin).toBe('seances?du=2025-02-28&accreditation=a%26b%3D1');
    expect(c.archives.chemin).toBe('seances?du=2023-03-02&au=2025-03-01&accreditation=a%26b%3D1');
    expect(cheminsListes('tous', '2025-03-01').aVenir.chemin).toBe('seances?du=2025-02-28');
  });
});

describe('la nouvelle séance', () => {
  it.each([
    ['23 h 30 la veille du passage à l’heure d’été', '2025-03-08T23:30:00-05:00', '2025-03-09'],
    ['0 h 30 le jour du retour à l’heure normale', '2025-11-02T00:30:00-04:00', '2025-11-03'],
    ['23 h 30 la veille du retour à l’heure normale', '2025-11-01T23:30:00-04:00', '2025-11-02'],
    ['un jour ordinaire', '2025-06-10T08:00:00-04:00', '2025-06-11'],
  ])('demain, %s', (_nom, maintenant, attendu) => {
    expect(demain(new Date(maintenant))).toBe(attendu);
  });

  it.each([
    ['ana@exemple.ca', true],
    [' ana@exemple.ca ', true],
    ['ana@exemple', false],
    ['ana@.', false],
    ['ana exemple.ca', false],
    ['@exemple.ca', false],
    ['ana@ex emple.ca', false],
  ])('courriel %j valide : %s', (courriel, attendu) => {
    expect(courrielValide(courriel)).toBe(attendu);
  });

  const champs = {
    accreditation: 'a1',
    titre: '  Exécutif  ',
    type: 'executif',
    date: '2025-03-09',
    debut: '19:00',
    fin: '',
    lieu: ' ',
    visibilite: 'invites',
    video: 'lien',
    lien: '  ',
    invites: invitesVides(),
  };

  it('le corps : clés dans l’ordre, les vides absentes, un lien blanc sans visio', () => {
    const corps = corpsNouvelleSeance(champs);
    expect(Object.keys(corps)).toEqual(['accreditation', 'titre', 'type', 'debut', 'visibilite']);
    expect(corps.titre).toBe('Exécutif');
    expect(corps.debut).toBe('2025-03-09T19:00');
    const plein = corpsNouvelleSeance({
      ...champs,
      fin: '21:00',
      lieu: 'Salle B',
      lien: ' https://visio.exemple.ca/x ',
      invites: { ...invitesVides(), membres: [{ id: 'm1', nom: 'Ana' }], externes: [{ nom: 'Zoé', courriel: 'z@x.ca' }] },
    });
    expect(plein).toEqual({
      accreditation: 'a1',
      titre: 'Exécutif',
      type: 'executif',
      debut: '2025-03-09T19:00',
      fin: '2025-03-09T21:00',
      lieu: 'Salle B',
      visibilite: 'invites',
      visio: 'https://visio.exemple.ca/x',
      invites: { personnes: [], membres: ['m1'], externes: [{ nom: 'Zoé', courriel: 'z@x.ca' }], employeur: [] },
    });
  });

  it.each([
    ['gardé quand connu', 'comite', [{ id: 'comite' }, { id: 'x', base: 'executif' }], 'comite'],
    ['remplacé par celui de base « executif »', 'executif', [{ id: 'ca' }, { id: 'x', base: 'executif' }], 'x'],
    ['sinon le premier', 'executif', [{ id: 'ca' }, { id: 'cb' }], 'ca'],
    ['sans liste, inchangé', 'executif', null, 'executif'],
  ])('le type %s', (_nom, type, liste, attendu) => {
    expect(typeRetenu(type, liste)).toBe(attendu);
  });
});

describe('l’adresse de la page d’une séance', () => {
  it.each([
    ['/seances/12', 'https://quorvane.ca/seances/12'],
    ['//ailleurs.exemple/x', 'https://quorvane.ca//ailleurs.exemple/x'],
    ['https://visio.exemple.ca/r', 'https://visio.exemple.ca/r'],
    ['javascript:alert(1)', null],
    ['seances/12', null],
    ['', null],
    [42, null],
  ])('%j → %j', (url, attendu) => {
    expect(adresseSeance(url, 'https://quorvane.ca')).toBe(attendu);
  });
});
