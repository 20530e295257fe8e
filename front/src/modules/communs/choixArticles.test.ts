// The picker's search: ranks, the accented extract, the query rule, the value.
import { describe, expect, it } from 'vitest';
import { ajouterNumero, chercherArticles, extrait, indexerArticles } from './choixArticles';
import { normaliser, positionOriginale } from '../convention/normalisation';

const ARTICLES = indexerArticles({
  articles: [
    { numero: '12', titre: 'Vêtements de travail', texte: '', clauses: [
      { numero: '12.01', texte: "L'employeur fournit les Bottes de sécurité à la salariée." },
      { numero: '12.02', texte: 'Le remboursement des uniformes.' },
    ] },
    { numero: '9', titre: 'Ancienneté', texte: "L'ancienneté se calcule en jours.", clauses: [{ numero: '9.07', texte: 'Les listes.' }] },
    { numero: '14', titre: 'Règlement des griefs', texte: 'Un grief sur les bottes se règle ici.', clauses: [] },
    { numero: '1', titre: 'Définitions', texte: '', clauses: [{ numero: '1.01', texte: 'Salariée : toute personne.' }] },
  ],
});
const numeros = (q: string) => chercherArticles(ARTICLES, q).map((l) => l.numero);

describe('la recherche du sélecteur', () => {
  it.each([
    ['1', ['12', '12.01', '12.02', '14', '1', '1.01']],
    ['b', []],
    [' ', []],
    ['ANCIENNETE', ['9']],
    ['bottes', ['12.01', '14']],
    ['salariee', ['12.01', '1.01']],
  ])('« %s »', (q, attendu) => {
    expect(numeros(q)).toEqual(attendu);
  });

  it('un_numero_par_prefixe_avant_le_titre_et_le_texte_une_seule_fois', () => {
    const lignes = chercherArticles(
      indexerArticles({
        articles: [
          { numero: '20', titre: 'Congés 3', texte: 'trois', clauses: [{ numero: '3.01', texte: 'x' }] },
          { numero: '3', titre: 'Durée', texte: 'congés 3', clauses: [{ numero: '3.01', texte: 'doublon' }] },
        ],
      }),
      '3',
    );
    expect(lignes.map((l) => l.numero)).toEqual(['3.01', '3', '20']);
  });

  it('au_plus_huit_lignes', () => {
    const clauses = Array.from({ length: 12 }, (_, i) => ({ numero: `5.${i + 1}`, texte: 'bottes' }));
    expect(chercherArticles(indexerArticles({ articles: [{ numero: '5', titre: 'T', clauses }] }), 'bottes')).toHaveLength(8);
  });

  it('une_clause_trouvee_montre_le_titre_un_tiret_et_l_extrait', () => {
    expect(chercherArticles(ARTICLES, 'bottes')[0].titre).toBe(
      "Vêtements de travail — …ployeur fournit les Bottes de sécurité à la salariée.",
    );
  });
});

describe('les marques de gras', () => {
  it('ne_se_montrent_pas_et_ne_coupent_pas_la_recherche', () => {
    const articles = indexerArticles({
      articles: [{ numero: '9', titre: 'Congés', texte: 'Le **congé parental** dure', clauses: [{ numero: '9.01', texte: 'La salariée a droit à des **bottes** neuves.' }] }],
    });
    expect(chercherArticles(articles, 'bottes')).toEqual([{ numero: '9.01', titre: 'Congés — …ariée a droit à des bottes neuves.' }]);
    expect(chercherArticles(articles, 'congé parental').map((l) => l.numero)).toEqual(['9']);
  });
});

describe("l'extrait", () => {
  // Accented letters, precomposed or decomposed, before the word found: the
  // extract starts 20 characters before it in the text as written.
  const AVANT = 'Été, où naïveté ç’était : désormais le salarié reçoit ';
  const DECOMPOSE = 'E\u0301te\u0301, ou\u0300 nai\u0308ve : de\u0301sormais le salarie\u0301 rec\u0327oit ';
  it.each([
    ['précomposé', AVANT],
    ['décomposé', DECOMPOSE],
  ])('%s', (_nom, avant) => {
    const texte = `${avant}des bottes neuves chaque année pour tout le monde, sans exception aucune.`;
    const e = extrait(texte, 'bottes');
    const p = texte.indexOf('bottes');
    expect(e).toBe(`…${texte.slice(p - 20, p + 40).trim()}…`);
    expect(e.slice(1)).toContain(' des bottes');
  });

  it.each([
    ['au début', 'bottes  de\n sécurité', 'bottes de sécurité'],
    ['absent', 'Texte court.', 'Texte court.'],
    ['dans les 20 premiers', `Les bottes ${'x'.repeat(70)}`, `Les bottes ${'x'.repeat(49)}…`],
  ])('%s', (_nom, texte, attendu) => {
    expect(extrait(texte, 'bottes')).toBe(attendu);
  });

  it('la_position_revient_au_texte_d_origine', () => {
    const t = 'ÉéE\u0301x';
    expect(normaliser(t)).toBe('eeex');
    expect([0, 1, 2, 3, 4].map((p) => positionOriginale(t, p))).toEqual([0, 1, 2, 4, 5]);
  });
});

describe('les numéros du champ', () => {
  it.each([
    ['', '12.01', '12.01'],
    ['12.01', '12.01', '12.01'],
    ['12.01; 14.03', '9.07', '12.01, 14.03, 9.07'],
    [' 12.01 ,\n\n14.03 ; ', '14.03', '12.01, 14.03'],
  ])('« %s » + %s', (valeur, numero, attendu) => {
    expect(ajouterNumero(valeur, numero)).toBe(attendu);
  });
});
