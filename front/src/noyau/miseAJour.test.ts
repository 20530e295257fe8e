import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { laisserFiler, pont } from '../essais/pontFactice';

vi.mock('../lib/pont', async () => (await import('../essais/pontFactice')).modulePont);

const { MiseAJour } = await import('./miseAJour.svelte');

beforeEach(() => {
  pont.reinitialiser();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('vérification des mises à jour', () => {
  it('a_quinze_secondes_puis_toutes_les_six_heures', async () => {
    const m = new MiseAJour(true);
    const arreter = m.demarrer();
    await laisserFiler();
    expect(m.version).toBe('0.1.16');
    await vi.advanceTimersByTimeAsync(14_999);
    expect(pont.appelsDe('chercher_mise_a_jour')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(pont.appelsDe('chercher_mise_a_jour')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(21_600_000 - 15_000);
    expect(pont.appelsDe('chercher_mise_a_jour')).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(21_600_000);
    expect(pont.appelsDe('chercher_mise_a_jour')).toHaveLength(3);
    arreter();
    await vi.advanceTimersByTimeAsync(21_600_000);
    expect(pont.appelsDe('chercher_mise_a_jour')).toHaveLength(3);
  });

  it('une_verification_automatique_en_echec_reste_muette_et_garde_l_offre', async () => {
    const m = new MiseAJour(true);
    pont.repondre('chercher_mise_a_jour', { version: '0.2.0', notes: '' });
    await m.chercher(true);
    pont.echouer('chercher_mise_a_jour', 'Vérification des mises à jour impossible : hors ligne');
    await m.chercher(true);
    expect([m.etat, m.erreur, m.offre?.version]).toEqual(['repos', null, '0.2.0']);
    await m.chercher();
    expect([m.etat, m.erreur]).toEqual(['erreur', 'Vérification des mises à jour impossible : hors ligne']);
  });

  it('rien_sur_un_appareil_mobile', async () => {
    const m = new MiseAJour(false);
    m.demarrer();
    await m.chercher();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(pont.appels).toEqual([]);
  });

  it('deux_clics_sur_installer_une_installation', async () => {
    const m = new MiseAJour(true);
    pont.repondre('chercher_mise_a_jour', { version: '0.2.0', notes: '' });
    await m.chercher();
    const liberer = pont.suspendre('installer_mise_a_jour', null);
    const p1 = m.installer();
    const p2 = m.installer();
    liberer();
    await Promise.all([p1, p2]);
    expect(pont.appelsDe('installer_mise_a_jour')).toHaveLength(1);
  });

  it('une_installation_en_echec_offre_de_reessayer', async () => {
    const m = new MiseAJour(true);
    pont.repondre('chercher_mise_a_jour', { version: '0.2.0', notes: '' });
    await m.chercher();
    pont.echouer('installer_mise_a_jour', 'Aucune mise à jour à installer.');
    await m.installer();
    expect([m.etat, m.erreur]).toEqual(['erreur', 'Aucune mise à jour à installer.']);
    pont.repondre('installer_mise_a_jour', null);
    await m.installer();
    expect(m.etat).toBe('installe');
  });
});
