// The start-up's first commands, sent before the shell mounts, then taken once by its first loads.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { compteConnecte, laisserFiler, lecture, partie, pont, reponseDepart, rulvaConnecte } from '../../essais/pontFactice';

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
    pont.repondre('depart', reponseDepart({ rulva_etat: partie(rulvaConnecte()), compte: partie(compteConnecte()) }));
    pont.repondre('rulva_etat', rulvaConnecte());
    pont.repondre('compte', compteConnecte());
    envoyerDepart();
    const a = new Appli();
    let connu = 0;
    await Promise.all([a.demarrer(), a.chargerCompte(() => connu++)]);
    expect(a.connecte).toBe(true);
    expect(connu).toBe(1);
    expect(pont.noms()[0]).toBe('depart');
    expect(pont.noms()).not.toContain('compte');
    pont.appels = [];
    await a.chargerCompte();
    await a.demarrer();
    expect(pont.noms()).toEqual(['rulva_etat', 'annonces_etat', 'compte', 'foliens_serveur', 'rulva_etat', 'demarrer']);
  });

  it('un_statut_en_echec_sans_compte_arrete_le_chargement_et_le_suivant_redemande', async () => {
    const { envoyerDepart, Appli } = await modules();
    pont.repondre('depart', reponseDepart({ rulva_etat: partie('Command rulva_etat not found', false), compte: null }));
    envoyerDepart();
    const a = new Appli();
    let connu = 0;
    await a.chargerCompte(() => connu++);
    expect(a.message).toBe('Command rulva_etat not found');
    expect(connu).toBe(1);
    expect(pont.noms()).toEqual(['depart']);
    pont.repondre('rulva_etat', rulvaConnecte());
    pont.repondre('compte', compteConnecte());
    await a.chargerCompte();
    expect(a.connecte).toBe(true);
    expect(pont.noms().slice(1, 4)).toEqual(['rulva_etat', 'annonces_etat', 'compte']);
  });

  it.each([
    ['les_droits_et_la_page', ['moi', 'a-venir']],
    ['les_droits_seuls', ['moi']],
    ['aucune', []],
  ])('chaque_copie_relue_envoie_sa_lecture_au_serveur_%s', async (_cas, chemins) => {
    const { envoyerDepart } = await modules();
    const relire = Object.fromEntries(chemins.map((c) => [c, partie(lecture({ copie: c }))]));
    pont.repondre('depart', reponseDepart({ compte: partie(compteConnecte()), relire }));
    pont.lirePar({ moi: { accreditations: [] }, 'a-venir': { a_repondre: [] } });
    await envoyerDepart();
    expect(pont.appelsDe('app_lire').map((a) => a.args)).toEqual(chemins.map((chemin) => ({ chemin, garder: true })));
  });

  it('les_droits_et_la_page_prennent_leurs_lectures_envoyees_une_seule_fois', async () => {
    const { envoyerDepart } = await modules();
    pont.repondre(
      'depart',
      reponseDepart({ compte: partie(compteConnecte()), relire: { moi: partie(null), 'a-venir': partie(null) } }),
    );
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
    expect(pont.noms()).not.toContain('app_relire');
    // Taken: every later read asks afresh.
    expect(depart.lecture('moi')).toBeNull();
    await droits.charger(true);
    expect(pont.appelsDe('app_lire').map((a) => a.args.chemin)).toEqual(['moi', 'a-venir', 'moi']);
  });
});
