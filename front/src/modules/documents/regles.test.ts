// The documents screen's display rules, as tables. The computer's zone is far
// from the union's: dates and hours stay Montreal's.
process.env.TZ = 'Asia/Tokyo';

import { describe, expect, it } from 'vitest';
import {
  badge,
  classementsDe,
  indexerClassements,
  libelleCible,
  libelleOuvert,
  lireGroupesCibles,
  lireListeClassements,
  lienWeb,
  miettes,
  positionMenu,
  texteAjoutes,
  texteDate,
  texteTaille,
  type Document,
} from './regles';

describe('les règles des documents', () => {
  it.each([
    [0, '0 o'],
    [1023, '1023 o'],
    [1024, '1 Ko'],
    [1536, '2 Ko'],
    [1_048_575, '1024 Ko'],
    [1_048_576, '1,0 Mo'],
    [1_572_864, '1,5 Mo'],
    [1_073_741_824, '1,0 Go'],
    [5_905_580_032, '5,5 Go'],
    [-4, '0 o'],
    [Number.NaN, '0 o'],
  ])('taille %d → %s', (taille, texte) => expect(texteTaille(taille)).toBe(texte));

  it.each([
    ['2025-03-04T12:00:00Z', '2025-03-04'],
    ['Tue, 04 Mar 2025 12:00:00 GMT', '2025-03-04'],
    ['Tue, 04 Mar 2025 03:00:00 GMT', '2025-03-03'],
    ['2025-03-04', '2025-03-04'],
    ['', ''],
    ['pas une date', ''],
    [null, ''],
  ])('date %j → %j', (texte, attendu) => expect(texteDate(texte)).toBe(attendu));

  it.each([
    ['Lettre.DOCX', 'W', '#2B5797'],
    ['a.odt', 'W', '#2B5797'],
    ['b.csv', 'X', '#1F7A47'],
    ['c.odp', 'P', '#C2410C'],
    ['d.pdf', 'PDF', '#B42318'],
    ['e.md', 'MD', '#4A5160'],
    ['f.txt', 'TXT', '#4A5160'],
    ['g.heic', 'IMG', '#7A35A6'],
    ['h.webm', 'SON', '#0B7A75'],
    ['i.zip', '', '#5E6573'],
    ['sans-extension', '', '#5E6573'],
    ['.pdf', '', '#5E6573'],
  ])('pastille de %s', (nom, lettres, couleur) => expect(badge(nom)).toEqual({ lettres, couleur }));

  // 14:05 UTC is 9 h 05 in Montreal in winter, whatever the computer's zone.
  const neufCinq = Date.parse('2025-03-04T14:05:00Z');
  it.each([
    ['envoi', 0, 'Ouvert · Envoi…'],
    ['envoye', neufCinq, 'Ouvert · Envoyé à 9 h 05'],
    ['envoye', 0, 'Ouvert · Envoyé'],
    ['a_envoyer', 0, 'Ouvert · Changement à envoyer'],
    ['conflit', 0, 'Ouvert · Votre version est à côté'],
    ['erreur', 0, 'Ouvert · Pas enregistré'],
    ['ouvert', 0, "Ouvert · Rien n'a changé"],
    ['inconnu', 0, "Ouvert · Rien n'a changé"],
  ])('état %s', (etat, quand_ms, libelle) => expect(libelleOuvert({ etat, quand_ms })).toBe(libelle));

  const groupes = [{ groupe: 'Griefs', cibles: [{ valeur: 'dossier:7', libelle: 'Grief 2025-014' }] }];
  it.each([
    [null, 'Espace personnel'],
    [{ type: 'legalcase', id: 7 }, 'Grief 2025-014'],
    [{ type: 'legalcase', id: 8 }, 'Dossier / grief'],
    [{ type: 'accreditation', id: 1 }, 'Accréditation'],
    [{ type: 'issue', id: 1 }, 'Enjeu'],
    [{ type: 'memberprofile', id: 1 }, "Dossier d'employé"],
    [{ type: 'unionquestion', id: 1 }, 'Question'],
    [{ type: 'autre', id: 1 }, 'autre'],
  ])('cible %j', (cible, libelle) => expect(libelleCible(cible, groupes)).toBe(libelle));

  it('classements par identifiant ou par chemin sans barre de tête', () => {
    const doc: Document = { nom: 'a.pdf', chemin: 'Grief/a.pdf', dossier: false, taille: 1, modifie: '', file_id: '12' };
    const c = indexerClassements([
      { id: 1, file_id: '12', chemin: 'ailleurs.pdf' },
      { id: 2, file_id: '99', chemin: '//Grief/a.pdf' },
      { id: 3, file_id: '99', chemin: 'Grief/b.pdf' },
      { id: 5, file_id: 12, chemin: 'Grief/a.pdf' },
      null as never,
    ]);
    expect(classementsDe(doc, c).map((x) => x.id)).toEqual([1, 5, 2]);
    expect(classementsDe({ ...doc, file_id: '' }, indexerClassements([{ id: 4, file_id: '' }])).map((x) => x.id)).toEqual([]);
  });

  it.each([
    [['a'], 'Ajouté à Documents : « a ».'],
    [['a', 'c'], 'Ajouté à Documents : « a » et « c ».'],
    [['a', 'b', 'c'], 'Ajouté à Documents : « a », « b » et « c ».'],
  ])('avis d’ajout %j', (noms, texte) => expect(texteAjoutes(noms)).toBe(texte));

  it.each([
    ['', 'https://q.ca/documents/'],
    ['/Talk/', 'https://q.ca/documents/?chemin=Talk'],
    ['Grief 1/été & co', 'https://q.ca/documents/?chemin=Grief%201%2F%C3%A9t%C3%A9%20%26%20co'],
  ])('lien web de %j', (dossier, url) => expect(lienWeb('https://q.ca/', dossier)).toBe(url));

  it('le fil d’Ariane nomme « Talk » en haut seulement', () => {
    expect(miettes('Talk/Talk')).toEqual([
      { nom: 'Pièces des messages', chemin: 'Talk' },
      { nom: 'Talk', chemin: 'Talk/Talk' },
    ]);
  });

  it.each([
    [{ top: 100, bottom: 124, right: 600 }, 800, { top: 128, right: 200 }],
    [{ top: 600, bottom: 624, right: 600 }, 800, { top: 380, right: 200 }],
    [{ top: 100, bottom: 124, right: 600 }, 300, { top: 8, right: 200 }],
  ])('menu sous ou au-dessus du bouton', (bouton, hauteur, attendu) =>
    expect(positionMenu(bouton, hauteur, 800)).toEqual(attendu),
  );
});

describe('lecture des classements et des cibles', () => {
  it.each([
    ['bien formé', { classes: [{ id: 1, file_id: 42, chemin: '/a.pdf', cible: { type: 'grief', id: 7 } }] }, [{ id: 1, file_id: 42, chemin: '/a.pdf', cible: { type: 'grief', id: 7 } }]],
    ['élément qui n’est pas une fiche écarté, cible mal typée sans cible', { classes: [null, 'x', { file_id: '9', cible: 'grief' }] }, [{ id: undefined, file_id: '9', chemin: undefined, cible: null }]],
    ['pas de liste', { classes: {} }, []],
  ])('lireListeClassements : %s', (_, donnees, attendu) => expect(lireListeClassements(donnees)).toEqual(attendu));

  it('lireGroupesCibles_ecarte_ce_qui_n_est_pas_une_fiche', () => {
    expect(lireGroupesCibles({ groupes: [null, { groupe: 'Griefs', cibles: [3, { valeur: 'grief:7', libelle: 'G-7' }] }, { groupe: 2, cibles: 'x' }] })).toEqual([
      { groupe: 'Griefs', cibles: [{ valeur: 'grief:7', libelle: 'G-7' }] },
      { groupe: '2', cibles: [] },
    ]);
  });
});
