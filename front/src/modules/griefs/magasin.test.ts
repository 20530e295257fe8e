import { beforeEach, describe, expect, it, vi } from 'vitest';
import { compteConnecte, laisserFiler, lecture, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { magasinGriefs: m } = await import('./magasin.svelte');

const ID = 'g 1';
const CHEMIN = 'griefs/g%201';
const fiche = (champs: Record<string, unknown> = {}) => ({ id: ID, nom: 'Bottes refusées', revision: 'r1', date_depot: '2026-01-05', etapes: [], ...champs });
const lecturesFiche = () => pont.appelsDe('app_lire').filter((a) => a.args.chemin === CHEMIN).length;

/** The store attached, the list read (empty) and the file `ID` open with its first read done. */
async function ouvrir(repli = '') {
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => lecture(chemin.startsWith('griefs?') ? { griefs: [] } : fiche()));
  const detacher = m.attacher();
  await m.charger();
  m.ouvrir(ID, repli);
  await laisserFiler();
  return detacher;
}

beforeEach(() => {
  pont.reinitialiser();
  appli.compte = compteConnecte() as never;
  appli.message = null;
  droits.vider();
});

describe('le magasin des griefs', () => {
  it('une_lecture_ancienne_n_ecrase_pas_la_fiche_ouverte_ensuite', async () => {
    const detacher = await ouvrir();
    const liberer = pont.suspendre('app_lire', lecture(fiche({ nom: 'Vieux' })));
    pont.emettre('envois', []);
    await laisserFiler();
    pont.repondre('app_lire', lecture(fiche({ nom: 'Neuf' })));
    pont.emettre('synchro-app', { types: ['griefs'] });
    await vi.waitFor(() => expect(m.fiche?.nom).toBe('Neuf'));
    liberer();
    await laisserFiler();
    expect(m.fiche?.nom).toBe('Neuf');
    detacher();
  });

  it('un_dialogue_ouvert_ou_apres_une_passe_un_geste_en_cours_retient_la_relecture', async () => {
    const detacher = await ouvrir();
    const avant = lecturesFiche();
    m.ouvrirDialogue('regler');
    pont.emettre('envois', []);
    await laisserFiler();
    expect(lecturesFiche()).toBe(avant);
    m.fermerDialogue();
    const liberer = pont.suspendre('app_ecrire', {});
    const geste = m.geste(`${CHEMIN}/geste`, { geste: 'rouvrir' });
    pont.emettre('synchro-app', { types: ['echeances'] });
    await laisserFiler();
    expect(lecturesFiche()).toBe(avant);
    pont.emettre('envois', []);
    await laisserFiler();
    expect(lecturesFiche()).toBe(avant + 1);
    liberer();
    expect(await geste).toBe(true);
    detacher();
    await laisserFiler();
    // Detached, the events call for nothing.
    const apres = lecturesFiche();
    pont.emettre('envois', []);
    await laisserFiler();
    expect(lecturesFiche()).toBe(apres);
  });

  it('un_geste_fait_pendant_que_la_liste_se_lit_y_reste_malgre_sa_reponse_d_avant_le_geste', async () => {
    let repondre = () => {};
    const retenue = new Promise<void>((r) => (repondre = r));
    const liste = (statut: string) => lecture({ griefs: [{ id: ID, numero: '2026-001', statut }] });
    let listes = 0;
    pont.repondre('app_lire', async ({ chemin }: { chemin: string }) => {
      if (!chemin.startsWith('griefs?')) return lecture(fiche());
      // The board's read is held back; the one after the gesture answers at once.
      if (++listes === 1) {
        await retenue;
        return liste('open');
      }
      return liste('closed');
    });
    pont.repondre('app_ecrire', {});
    const detacher = m.attacher();
    const premiere = m.charger();
    m.ouvrir(ID);
    await laisserFiler();
    expect(await m.geste(`${CHEMIN}/geste`, { geste: 'regler', date: '2026-02-01' })).toBe(true);
    await vi.waitFor(() => expect(m.liste.map((g) => g.statut)).toEqual(['closed']));
    repondre();
    await premiere;
    expect(m.liste.map((g) => g.statut)).toEqual(['closed']);
    detacher();
  });

  it('une_fiche_hors_de_la_liste_est_gardee_a_part_et_la_rouvrir_ne_la_relit_pas', async () => {
    const detacher = await ouvrir('a9');
    expect(m.liste).toEqual([]);
    expect([m.item?.id, m.item?.accreditation, m.fiche?.nom]).toEqual([ID, 'a9', 'Bottes refusées']);
    const avant = lecturesFiche();
    m.ouvrir(ID);
    await laisserFiler();
    expect(lecturesFiche()).toBe(avant);
    m.menu = true;
    expect([m.retour(), m.menu, m.retour(), m.choisi, m.retour()]).toEqual([true, false, true, null, false]);
    detacher();
    // Attached again, the board starts afresh.
    m.ouvrir(ID);
    m.attacher()();
    expect([m.choisi, m.apart, m.liste]).toEqual([null, null, []]);
  });
});
