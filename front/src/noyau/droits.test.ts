import { beforeEach, describe, expect, it, vi } from 'vitest';
import { compteConnecte, laisserFiler, erreurDorsale, pont } from '../essais/pontFactice';

vi.mock('../lib/pont', async () => (await import('../essais/pontFactice')).modulePont);

const { Droits, installerPrechargement } = await import('./droits.svelte');
const { appli } = await import('./appli.svelte');

const MOI = {
  accreditations: [
    { id: 'a1', nom: 'Syndicat des soins', nom_court: 'SdS', capacites: { create_items: true, manage_all: 'true', manage_events: 1 }, roles: ['membre', 'delegue'], convention: true, livre: { deposer: true } },
    { id: 'a2', nom: 'Syndicat des cols', capacites: {}, roles: ['membre'] },
  ],
  modules: ['depenses'],
  personne: { id: 5 },
};
const lecture = (donnees: unknown, hors_ligne = false) => ({ donnees, hors_ligne, quand_ms: 1 });

beforeEach(() => {
  pont.reinitialiser();
  localStorage.clear();
  installerPrechargement(null);
});

describe('droits', () => {
  it('peut_exige_exactement_true', async () => {
    const d = new Droits();
    pont.repondre('app_lire', lecture(MOI));
    await d.charger();
    expect(d.peut('a1', 'create_items')).toBe(true);
    expect(d.peut('a1', 'manage_all')).toBe(false);
    expect(d.peut('a1', 'manage_events')).toBe(false);
    expect(d.peut('inconnu', 'create_items')).toBe(false);
    expect(d.estDeLEquipe('a1')).toBe(true);
    expect(d.estDeLEquipe('a2')).toBe(false);
    expect(d.nomDe('a1')).toBe('SdS');
    expect(d.nomDe('a2')).toBe('Syndicat des cols');
    expect(d.couleurDe('a2')).toBe('#0B7A75');
    expect(d.couleurDe('absent')).toBe('#3340B8');
    expect(d.pourDepenses.map((a) => a.id)).toEqual(['a1']);
    expect(d.module('depenses')).toBe(true);
  });

  it('une_portee_disparue_revient_a_tous', async () => {
    const d = new Droits();
    pont.repondre('app_lire', lecture(MOI));
    await d.charger();
    d.portee = 'a2';
    expect(d.visees.map((a) => a.id)).toEqual(['a2']);
    expect(d.parametre).toBe('&accreditation=a2');
    pont.repondre('app_lire', lecture({ ...MOI, accreditations: [MOI.accreditations[0]] }));
    await d.charger(true);
    expect(d.portee).toBe('tous');
  });

  it('un_seul_chargement_a_la_fois_et_rien_apres_succes', async () => {
    const d = new Droits();
    const liberer = pont.suspendre('app_lire', lecture(MOI));
    const p1 = d.charger();
    const p2 = d.charger(true);
    liberer();
    await Promise.all([p1, p2]);
    await d.charger();
    expect(pont.appelsDe('app_lire')).toEqual([{ nom: 'app_lire', args: { chemin: 'moi', garder: true } }]);
  });

  it('hors_ligne_au_depart_chargee_sans_prechargement', async () => {
    const d = new Droits();
    const lire = vi.fn(async () => {});
    installerPrechargement(lire);
    pont.repondre('app_lire', lecture(MOI, true));
    await d.charger();
    expect([d.chargee, d.horsLigne]).toEqual([true, true]);
    expect(lire).not.toHaveBeenCalled();
  });

  it('prechargement_des_conventions_au_plus_deux_fois_par_jour', async () => {
    const d = new Droits();
    const lire = vi.fn(async () => {});
    installerPrechargement(lire);
    pont.repondre('app_lire', lecture(MOI));
    await d.charger();
    await laisserFiler();
    expect(lire).toHaveBeenCalledWith('a1');
    expect(Number(localStorage.getItem('quorvane.convention.copie.a1'))).toBeGreaterThan(0);
    await d.charger(true);
    await laisserFiler();
    expect(lire).toHaveBeenCalledTimes(1);
  });

  it('un_echec_donne_le_texte_des_donnees_et_garde_les_champs', async () => {
    const d = new Droits();
    pont.repondre('app_lire', lecture(MOI));
    await d.charger();
    pont.echouer('app_lire', erreurDorsale('commande_hors_ligne'));
    await d.charger(true);
    expect(d.erreur).toBe('QuorvaneWeb ne répond pas : vous êtes hors ligne.');
    expect(d.liste).toHaveLength(2);
  });

  it('un_changement_de_compte_vide_tout_et_retire_le_dossier_des_documents', async () => {
    const d = new Droits();
    pont.repondre('app_lire', lecture(MOI));
    await d.charger();
    d.portee = 'a1';
    localStorage.setItem('quorvane.documents', '/Équipe');
    pont.repondre('compte', compteConnecte());
    await appli.chargerCompte();
    pont.repondre('compte', compteConnecte({ moi: { usager: { id: 99 } } }));
    await appli.chargerCompte();
    expect([d.liste, d.chargee, d.portee]).toEqual([[], false, 'tous']);
    expect(localStorage.getItem('quorvane.documents')).toBeNull();
  });
});
