// The start-up's first commands, sent before the shell mounts, then taken once by its first loads.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { compteConnecte, pont, rulvaConnecte } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

beforeEach(() => {
  vi.resetModules();
  pont.reinitialiser();
});

async function modules() {
  const { envoyerDepart } = await import('./depart');
  const { Appli } = await import('../appli.svelte');
  return { envoyerDepart, Appli };
}

describe('le départ', () => {
  it('les_premiers_chargements_prennent_ce_qui_est_parti_une_seule_fois', async () => {
    const { envoyerDepart, Appli } = await modules();
    pont.repondre('rulva_etat', rulvaConnecte());
    pont.repondre('compte', compteConnecte());
    envoyerDepart();
    const a = new Appli();
    let connu = 0;
    await Promise.all([a.demarrer(), a.chargerCompte(() => connu++)]);
    expect(a.connecte).toBe(true);
    expect(connu).toBe(1);
    expect(pont.noms().slice(0, 4)).toEqual(['demarrer', 'rulva_etat', 'annonces_etat', 'compte']);
    expect(pont.noms().filter((n) => n === 'compte')).toHaveLength(1);
    pont.appels = [];
    await a.chargerCompte();
    await a.demarrer();
    expect(pont.noms()).toEqual(['rulva_etat', 'annonces_etat', 'compte', 'foliens_serveur', 'rulva_etat', 'demarrer']);
  });

  it('un_statut_en_echec_n_envoie_pas_le_compte_et_le_chargement_suivant_redemande', async () => {
    const { envoyerDepart, Appli } = await modules();
    pont.echouer('rulva_etat', 'Command rulva_etat not found');
    envoyerDepart();
    const a = new Appli();
    let connu = 0;
    await a.chargerCompte(() => connu++);
    expect(a.message).toBe('Command rulva_etat not found');
    expect(connu).toBe(1);
    expect(pont.noms()).toEqual(['demarrer', 'rulva_etat', 'annonces_etat']);
    pont.repondre('rulva_etat', rulvaConnecte());
    pont.repondre('compte', compteConnecte());
    await a.chargerCompte();
    expect(a.connecte).toBe(true);
    expect(pont.noms().slice(3, 6)).toEqual(['rulva_etat', 'annonces_etat', 'compte']);
  });
});
