process.env.TZ = 'Asia/Tokyo';

import { describe, expect, it } from 'vitest';
import { avecSynchro, echeancesDepuis, griefsDepuis, lireVite, listeTaches, texteHorsLigne, type Lecture } from './lectures';

const lecture = (donnees: unknown, quand_ms: number, hors_ligne = false): Lecture => ({ donnees, quand_ms, hors_ligne });
const attendre = (ms: number) => new Promise((r) => setTimeout(r, ms));
const HORS_LIGNE = { genre: 'hors_ligne', message: 'réseau' };
// 10:00 and 10:30, 09:00 in Montreal (UTC-5 in January).
const DIX = Date.parse('2024-01-15T15:00:00Z');
const DIX_TRENTE = Date.parse('2024-01-15T15:30:00Z');
const NEUF = Date.parse('2024-01-15T14:00:00Z');

describe('lireVite', () => {
  it('montre_la_copie_puis_la_reponse_fraiche', async () => {
    const vus: unknown[] = [];
    const r = await lireVite(
      async () => (await attendre(5), lecture('frais', 2)),
      async () => lecture('copie', 1, true),
      (l) => vus.push([l.donnees, l.hors_ligne]),
    );
    expect(r.donnees).toBe('frais');
    expect(vus).toEqual([
      ['copie', false],
      ['frais', false],
    ]);
  });

  it('une_copie_arrivee_apres_la_reponse_n_est_pas_montree', async () => {
    const vus: unknown[] = [];
    let copieFinie = false;
    await lireVite(
      async () => lecture('frais', 2),
      async () => (await attendre(10), (copieFinie = true), lecture('copie', 1)),
      (l) => vus.push(l.donnees),
    );
    expect(copieFinie).toBe(true);
    expect(vus).toEqual(['frais']);
  });

  it('un_echec_rejette_apres_la_copie_qui_reste_montree', async () => {
    const vus: unknown[] = [];
    await expect(
      lireVite(
        async () => {
          throw HORS_LIGNE;
        },
        async () => (await attendre(5), lecture('copie', 1)),
        (l) => vus.push(l.donnees),
      ),
    ).rejects.toBe(HORS_LIGNE);
    expect(vus).toEqual(['copie']);
  });
});

describe('avecSynchro', () => {
  const liste = { donnees: { griefs: ['synchro'] }, quand_ms: DIX_TRENTE };

  it('prefere_la_copie_synchronisee_plus_recente', async () => {
    const r = await avecSynchro(async () => lecture({ griefs: ['cache'] }, DIX, true), async () => liste);
    expect(r).toEqual({ donnees: { griefs: ['synchro'] }, hors_ligne: true, quand_ms: DIX_TRENTE, synchro: true });
    expect(texteHorsLigne(r.quand_ms, r.synchro)).toBe('Hors ligne · à jour à 10 h 30');
  });

  it('garde_la_copie_du_cache_plus_recente', async () => {
    const r = await avecSynchro(async () => lecture({ griefs: ['cache'] }, DIX, true), async () => ({ ...liste, quand_ms: NEUF }));
    expect(r.synchro).toBeUndefined();
    expect(texteHorsLigne(r.quand_ms, r.synchro)).toBe('Hors ligne · lu à 10 h 00');
  });

  it('hors_ligne_sans_copie_lit_la_synchro_ou_rejette', async () => {
    const echoue = async (): Promise<Lecture> => {
      throw HORS_LIGNE;
    };
    expect((await avecSynchro(echoue, async () => liste)).synchro).toBe(true);
    await expect(avecSynchro(echoue, async () => null)).rejects.toBe(HORS_LIGNE);
    await expect(
      avecSynchro(echoue, async () => {
        throw 'cache introuvable';
      }),
    ).rejects.toBe(HORS_LIGNE);
    await expect(
      avecSynchro(async () => {
        throw { genre: 'serveur', message: 'non' };
      }, async () => liste),
    ).rejects.toEqual({ genre: 'serveur', message: 'non' });
  });

  it('une_reponse_en_ligne_ne_lit_pas_la_synchro', async () => {
    let lue = false;
    await avecSynchro(async () => lecture('x', DIX), async () => ((lue = true), liste));
    expect(lue).toBe(false);
  });
});

describe('listes dérivées', () => {
  const taches = [
    { id: 1, echeance: '2025-03-01', porteur: { id: 42 } },
    { id: 2, echeance: '2025-03-12', porteur: null },
    { id: 3, faite: true, completee_le: '2025-03-02' },
    { id: 4, faite: true, completee_le: '2025-03-05' },
    { id: 5, porteur: { id: '7' } },
    { id: 6, echeance: '2025-04-30', porteur: { id: 42 } },
  ];

  it.each<[string, string, number[]]>([
    ['tout', 'tous', [1, 2, 6, 5]],
    ['tout', 'moi', [1, 6]],
    ['tout', 'sans', [2]],
    ['tout', '7', [5]],
    ['retard', 'tous', [1]],
    ['semaine', 'tous', [2]],
    ['faites', 'tous', [4, 3]],
  ])('quand %s qui %s', (quand, qui, ids) => {
    const r = listeTaches(taches, quand, qui, 42, '2025-03-10', '2025-03-17');
    expect(r.taches.map((t) => t.id)).toEqual(ids);
    expect(r.compte).toEqual({ miennes: 2, retard: 1, ouvertes: 4, sans_porteur: 1 });
  });

  it('griefs_par_echeance_active_et_sans_date_en_dernier', () => {
    const g = griefsDepuis([
      { id: 'a', etape_active: { echeance: '2025-05-01' }, a_fixer: true },
      { id: 'b', etape_active: { echeance: '2025-04-01' } },
      { id: 'c' },
      { id: 'd', etape_active: { echeance: '2025-03-01' } },
    ]);
    expect(g.map((x) => x.id)).toEqual(['d', 'b', 'a', 'c']);
  });

  it('echeances_actives_des_griefs_connus', () => {
    const e = echeancesDepuis(
      [
        { id: 1, statut: 'active', grief: 'g1', echeance: '2025-05-01' },
        { id: 2, statut: 'active', grief: 'g1' },
        { id: 3, statut: 'active', grief: 'inconnu', echeance: '2025-01-01' },
        { id: 4, statut: 'faite', grief: 'g1', echeance: '2025-01-01' },
        { id: 5, statut: 'active', grief: 'g1', echeance: '2025-02-01' },
      ],
      [{ id: 'g1', numero: 'G-1', objet: 'Heures' }],
    );
    expect(e.map((x) => [x.id, x.a_fixer, x.grief_numero])).toEqual([
      [5, false, 'G-1'],
      [1, false, 'G-1'],
      [2, true, 'G-1'],
    ]);
  });
});
