// The start-up's first commands, sent before the shell mounts, then taken once by its first loads.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { compteConnecte, laisserFiler, lecture, pont, rulvaConnecte } from '../../essais/pontFactice';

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

  it.each([
    ['un_conseiller_avec_les_dossiers_du_syndicat', compteConnecte(), ['moi', 'a-venir']],
    ['un_conseiller_sans_les_dossiers_du_syndicat', compteConnecte({ syndicat: false }), ['moi']],
    ['un_membre', compteConnecte({ membre: true }), []],
    ['personne_de_connecte', compteConnecte({ connecte: false }), []],
  ])('le_compte_connu_envoie_les_lectures_de_la_coquille_%s', async (_cas, compte, chemins) => {
    const { envoyerDepart } = await modules();
    pont.repondre('rulva_etat', rulvaConnecte());
    pont.repondre('compte', compte);
    pont.repondre('app_relire', ({ chemin }: Record<string, unknown>) => lecture({ copie: chemin }));
    pont.lirePar({ moi: { accreditations: [] }, 'a-venir': { a_repondre: [] } });
    envoyerDepart();
    await laisserFiler();
    const lectures = pont.appels.filter((a) => a.nom === 'app_relire' || a.nom === 'app_lire');
    expect(lectures.map((a) => `${a.nom} ${a.args.chemin}`)).toEqual(
      chemins.flatMap((c) => [`app_relire ${c}`, `app_lire ${c}`]),
    );
  });

  it('les_droits_et_la_page_prennent_leurs_lectures_envoyees_une_seule_fois', async () => {
    const { envoyerDepart } = await modules();
    pont.repondre('rulva_etat', rulvaConnecte());
    pont.repondre('compte', compteConnecte());
    pont.repondre('app_relire', () => null);
    pont.lirePar({ moi: { accreditations: [{ id: 'a1', nom: 'Cols bleus' }] }, 'a-venir': { a_repondre: [{ id: 'c1' }] } });
    envoyerDepart();
    await laisserFiler();
    const { depart, CHEMIN_A_VENIR } = await import('./depart');
    const { droits } = await import('../droits.svelte');
    const { aVenir } = await import('../aVenir.svelte');
    await droits.charger();
    aVenir.avancerARepondre(depart.lecture(CHEMIN_A_VENIR));
    const copies: unknown[] = [];
    const l = await aVenir.lireARepondre((c) => copies.push(c.donnees));
    expect(droits.liste.map((a) => a.id)).toEqual(['a1']);
    expect(l.donnees).toEqual({ a_repondre: [{ id: 'c1' }] });
    expect(copies).toEqual([{ a_repondre: [{ id: 'c1' }] }]);
    expect(pont.appelsDe('app_lire').map((a) => a.args.chemin)).toEqual(['moi', 'a-venir']);
    // Taken: every later read asks afresh.
    expect(depart.lecture('moi')).toBeNull();
    await droits.charger(true);
    expect(pont.appelsDe('app_lire').map((a) => a.args.chemin)).toEqual(['moi', 'a-venir', 'moi']);
  });
});
