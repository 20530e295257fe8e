import { beforeEach, describe, expect, it, vi } from 'vitest';
import { pont } from '../essais/pontFactice';

vi.mock('../lib/pont', async () => (await import('../essais/pontFactice')).modulePont);

const { Navigation } = await import('./navigation.svelte');
const { appli } = await import('./appli.svelte');

beforeEach(() => {
  pont.reinitialiser();
  appli.avantDeQuitter = null;
});

describe('navigation', () => {
  it('aller_avec_une_cible_puis_retour', () => {
    const n = new Navigation();
    n.aller('griefs', 'g-12');
    expect([n.vue, n.cible, n.depuis]).toEqual(['griefs', 'g-12', 'aujourdhui']);
    expect(n.retour()).toBe(true);
    expect([n.vue, n.cible, n.depuis]).toEqual(['aujourdhui', null, null]);
  });

  it('aller_sans_cible_efface_depuis_et_retour_va_a_aujourdhui', () => {
    const n = new Navigation();
    n.aller('griefs', 'g-1');
    n.aller('agenda');
    expect(n.depuis).toBeNull();
    expect(n.retour()).toBe(true);
    expect(n.vue).toBe('aujourdhui');
    expect(n.retour()).toBe(false);
  });

  it('le_carnet_peut_refuser_qu_on_le_quitte', () => {
    const n = new Navigation();
    n.aller('foliens');
    appli.avantDeQuitter = () => false;
    n.aller('agenda');
    expect(n.vue).toBe('foliens');
    n.aller('foliens', 'page');
    expect([n.vue, n.cible]).toEqual(['foliens', 'page']);
    appli.avantDeQuitter = () => true;
    n.aller('agenda');
    expect(n.vue).toBe('agenda');
  });

  it('le_carnet_peut_attendre_son_enregistrement_avant_de_laisser_partir', async () => {
    const n = new Navigation();
    n.aller('foliens');
    let permettre: (oui: boolean) => void = () => {};
    appli.avantDeQuitter = () => new Promise<boolean>((r) => (permettre = r));
    n.aller('agenda');
    await Promise.resolve();
    expect(n.vue).toBe('foliens');
    permettre(false);
    await new Promise((r) => setTimeout(r, 0));
    expect(n.vue).toBe('foliens');
    n.aller('agenda', 'jour');
    permettre(true);
    await new Promise((r) => setTimeout(r, 0));
    expect([n.vue, n.cible]).toEqual(['agenda', 'jour']);
  });

  it('retour_essaie_le_gestionnaire_le_plus_recent_d_abord', () => {
    const n = new Navigation();
    n.aller('agenda');
    const ordre: string[] = [];
    n.surRetour(() => (ordre.push('ancien'), true));
    const retirer = n.surRetour(() => (ordre.push('récent'), true));
    expect(n.retour()).toBe(true);
    expect(ordre).toEqual(['récent']);
    retirer();
    n.retour();
    expect(ordre).toEqual(['récent', 'ancien']);
    expect(n.vue).toBe('agenda');
  });

  it('prendre_rend_la_cible_une_fois', () => {
    const n = new Navigation();
    n.aller('messages', 'nouveau');
    expect(n.prendre()).toBe('nouveau');
    expect(n.prendre()).toBeNull();
  });
});
