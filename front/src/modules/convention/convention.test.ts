// The reader's rules: search, highlights, bold runs, excerpts, the table of
// contents, pay scales, letters and answered questions.
import { describe, expect, it } from 'vitest';
import {
  articlesDe,
  capacitesDe,
  chercher,
  datesEchelles,
  explicationsDe,
  extraitDe,
  indexer,
  lettresDe,
  libelleSource,
  piecesDe,
  questionsDe,
  rechercheEffective,
  surligner,
  tableDesMatieres,
  texteTaux,
} from './convention';

const marques = (t: string, q: string) =>
  surligner(t, q)
    .map((m) => (m.marque ? `[${m.texte}]` : m.texte))
    .join('');

describe('la recherche', () => {
  it.each([
    ['a', ''],
    [' é ', ''],
    ['  ancienneté ', 'ancienneté'],
  ])('effective « %s »', (tape, attendu) => expect(rechercheEffective(tape)).toBe(attendu));

  const paquet = {
    articles: [
      { id: 7, numero: '12', titre: 'Ancienneté', texte: 'Le calcul.', clauses: [] },
      { numero: '14', titre: 'Vêtements', texte: '', clauses: Array.from({ length: 12 }, (_, i) => ({ numero: `14.${i + 1}`, texte: `Les BOTTES ${i}` })) },
      { numero: '20', titre: 'Congés', texte: 'Sans rapport', clauses: [{ numero: '20.01', texte: 'Rien.' }] },
      { numero: '30', titre: 'Outils', texte: 'Fournis.', clauses: [{ numero: '30.01', texte: 'Les outils.' }, { numero: '30.02', texte: 'Autre.' }] },
      { numero: '31', titre: 'Protection', texte: '', clauses: [] },
    ],
    explications: [
      { article: '20.01', texte: 'Les bottes prêtées.' },
      { article: '30.01', texte: 'Outils en clair.' },
      { article: '31', texte: 'Casques fournis.' },
    ],
  };
  const articles = articlesDe(paquet);
  const index = indexer(articles, explicationsDe(paquet));

  it('sans_accent_ni_majuscule_trouve_le_mot_accentue', () => {
    expect(chercher(articles, index, 'anciennete').map((r) => r.libelle)).toEqual(['12 — Ancienneté']);
  });

  it('douze_clauses_trouvees_six_montrees_et_une_explication_trouvee', () => {
    const [vetements, conges] = chercher(articles, index, 'bottes');
    expect(vetements.clauses).toHaveLength(6);
    expect(vetements.clauses[0]).toEqual({ numero: '14.1', extrait: 'Les BOTTES 0', explication: null });
    expect(conges.clauses).toEqual([{ numero: '20.01', extrait: null, explication: 'Les bottes prêtées.' }]);
    expect(conges.extrait).toBeNull();
  });

  // A clause's own text wins over its explanation; found by its number alone, it shows its text's start.
  it.each([
    ['outils', [{ libelle: '30 — Outils', extrait: null, clauses: [{ numero: '30.01', extrait: 'Les outils.', explication: null }] }]],
    ['en clair', [{ libelle: '30 — Outils', extrait: null, clauses: [{ numero: '30.01', extrait: null, explication: 'Outils en clair.' }] }]],
    ['30.02', [{ libelle: '30 — Outils', extrait: null, clauses: [{ numero: '30.02', extrait: 'Autre.', explication: null }] }]],
    ['casques', [{ libelle: '31 — Protection', extrait: null, clauses: [] }]],
  ])('les résultats de « %s »', (q, attendu) => {
    expect(chercher(articles, index, q).map(({ libelle, extrait, clauses }) => ({ libelle, extrait, clauses }))).toEqual(attendu);
  });
});

describe('le surlignage', () => {
  it.each([
    ['Ancienneté et ANCIENNETE', 'anciennete', '[Ancienneté] et [ANCIENNETE]'],
    ['aaaa', 'aa', '[aa][aa]'],
    ['Él\u00e8ve élève', 'eleve', '[Élève] [élève]'],
    ['rien', 'x', 'rien'],
  ])('%s / %s', (t, q, attendu) => expect(marques(t, q)).toBe(attendu));
});

describe('les passages en gras', () => {
  const rendu = (t: string, numero: string, q = '') =>
    piecesDe(t, numero, q)
      .map((p) => {
        const s = p.morceaux.map((m) => (m.marque ? `[${m.texte}]` : m.texte)).join('');
        return p.gras ? `<b>${s}</b>` : s;
      })
      .join('');
  it.each([
    ['  **12.01** Le **salarié**\nou la **sala\nriée**', '12.01', '', 'Le <b>salarié</b>\nou la <b>sala\nriée</b>'],
    ['**12.01** suite', '12.02', '', '<b>12.01</b> suite'],
    ['**a** et **b**', '', 'b', '<b>a</b> et <b>[b]</b>'],
    ['pas de gras **', '1', '', 'pas de gras **'],
  ])('%j', (t, numero, q, attendu) => expect(rendu(t, numero, q)).toBe(attendu));
});

describe("l'extrait", () => {
  it.each([
    ['absent : les 160 premiers', 'x'.repeat(200), 'zz', 'x'.repeat(160)],
    ['au début', 'Les bottes **neuves**', 'bottes', 'Les bottes neuves'],
    ['au début d’un long texte', `Les bottes ${'x'.repeat(200)}`, 'bottes', `Les bottes ${'x'.repeat(149)}…`],
    ['à la fin, après des lettres que la forme normale raccourcit', `${'E\u0301'.repeat(200)} les bottes`, 'bottes', `…${'E\u0301'.repeat(24)} les bottes`],
  ])('%s', (_nom, t, q, attendu) => expect(extraitDe(t, q)).toBe(attendu));

  it('les_lettres_accentuees_avant_le_mot_ne_decalent_pas_l_extrait', () => {
    const avant = 'é'.repeat(30) + 'E\u0301'.repeat(30);
    const t = `${avant}les bottes${' fin'.repeat(60)}`;
    const p = t.indexOf('bottes');
    const e = extraitDe(t, 'bottes');
    expect(e).toBe(`…${t.slice(p - 53, p - 53 + 160).trim()}…`);
  });
});

describe('la table des matières', () => {
  const articles = articlesDe({ articles: [{ id: 'a', numero: '1', titre: 'Un' }, { id: 'b', numero: '2', titre: '' }] });
  it('ses_entrees_trouvent_leur_article_par_id_puis_par_numero', () => {
    const propres = { table_des_matieres: [{ id: 'b', numero: '9', titre: 'Deux', type: 'article' }, { id: 'z', numero: '1', titre: 'Un', type: 'article' }, { id: 'y', numero: 'A', titre: 'Annexe A', type: 'annexe' }] };
    expect(tableDesMatieres(propres, articles).map((e) => e.article)).toEqual([1, 0, null]);
    expect(tableDesMatieres({ table_des_matieres: [] }, articles).map((e) => [e.numero, e.type, e.article])).toEqual([['1', 'article', 0], ['2', 'article', 1]]);
  });
});

describe('échelles, lettres, questions, capacités', () => {
  it('les_dates_triees_et_les_taux_a_deux_decimales', () => {
    expect(datesEchelles([{ en_vigueur_le: '2026-04-01' }, {}, { en_vigueur_le: '2025-04-01' }, { en_vigueur_le: '2026-04-01' }].map((e) => ({ classification: '', echelon: '', taux_horaire: null, cnp: '', projete: false, en_vigueur_le: (e as any).en_vigueur_le ?? '' })))).toEqual(['', '2025-04-01', '2026-04-01']);
    expect([texteTaux(27.5), texteTaux(1234.567), texteTaux(null)].map((t) => t.replace(/\s/g, ' '))).toEqual(['27,50 $', '1 234,57 $', '']);
  });

  it.each([
    ['une liste', [{ titre: 'L1' }]],
    ['un objet', { lettres: [{ titre: 'L1' }] }],
    ['un texte', 'rien'],
  ])('lettres données comme %s', (_nom, lettres) => {
    expect(lettresDe({ lettres }).map((l) => l.titre)).toEqual(typeof lettres === 'string' ? [] : ['L1']);
  });

  it.each([
    ['Art. 12', 'Art. 12'],
    [12, '12'],
    [{ titre: ' ', libelle: 'Lettre 3', article: '9' }, 'Lettre 3'],
    [{ reference: 'R-1' }, 'R-1'],
    [{ autre: 'x' }, ''],
  ])('source %j', (s, attendu) => expect(libelleSource(s)).toBe(attendu));

  it('les_questions_gardent_les_sources_qui_ont_un_libelle', () => {
    expect(questionsDe({ questions_repondues: [{ sujet: 'S', reponse: 'R', sources: [{}, 'A', { numero: 3 }] }] })[0].sources).toEqual(['A', '3']);
  });

  it.each([
    [['validate_answers', 3], ['validate_answers']],
    [{ manage_config: true, validate_answers: 'true' }, ['manage_config']],
    [null, []],
  ])('capacités %j', (v, attendu) => expect(capacitesDe(v)).toEqual(attendu));
});
