import { beforeEach, describe, expect, it, vi } from 'vitest';
import { erreurDorsale, pont } from '../essais/pontFactice';

vi.mock('../lib/pont', async () => (await import('../essais/pontFactice')).modulePont);

const { lireAgenda, surSynchroApp, griefsSynchro } = await import('./synchro');
const HORS_LIGNE = erreurDorsale('commande_hors_ligne');

beforeEach(() => pont.reinitialiser());

describe('agenda hors ligne', () => {
  it('retombe_sur_la_copie_sans_les_liberations', async () => {
    pont.echouer('app_lire', HORS_LIGNE);
    pont.repondre('app_relire', ({ chemin }: any) =>
      chemin.includes('liberation') ? null : { donnees: { occurrences: [1] }, hors_ligne: false, quand_ms: 5 },
    );
    const r = await lireAgenda('2024-01-01', '2024-02-25', 'a1', ['seance', 'liberation'], 'moi');
    expect(r).toEqual({ donnees: { occurrences: [1] }, hors_ligne: true, quand_ms: 5 });
    expect(pont.appelsDe('app_relire').map((a) => a.args.chemin)).toEqual([
      'agenda?du=2024-01-01&au=2024-02-25&couches=seance&taches=moi&accreditation=a1',
    ]);
  });

  it('sans_copie_ou_pour_un_autre_echec_rejette', async () => {
    pont.echouer('app_lire', HORS_LIGNE);
    await expect(lireAgenda('2024-01-01', '2024-02-25', 'tous', ['seance', 'liberation'])).rejects.toEqual(HORS_LIGNE);
    await expect(lireAgenda('2024-01-01', '2024-02-25', 'tous', ['seance'])).rejects.toEqual(HORS_LIGNE);
    expect(pont.appelsDe('app_relire')).toHaveLength(1);
  });
});

describe('passes de fond', () => {
  it('surSynchroApp_ne_reagit_qu_aux_genres_demandes', async () => {
    const f = vi.fn();
    surSynchroApp(['griefs'], f);
    await Promise.resolve();
    pont.emettre('synchro-app', { types: ['taches'] });
    pont.emettre('synchro-app', { types: 'griefs' });
    pont.emettre('synchro-app', { types: ['seances', 'griefs'] });
    expect(f.mock.calls).toEqual([[['seances', 'griefs']]]);
  });

  it('griefs_du_genre_synchronise', async () => {
    pont.repondre('synchro_lire', { objets: [{ id: 'b' }, { id: 'a', etape_active: { echeance: '2025-01-01' } }], quand_ms: 9 });
    expect(await griefsSynchro('a1')).toEqual({
      donnees: { griefs: [{ id: 'a', etape_active: { echeance: '2025-01-01' } }, { id: 'b' }] },
      quand_ms: 9,
    });
    expect(pont.appels[0].args).toEqual({ genre: 'griefs', accreditation: 'a1' });
  });
});
