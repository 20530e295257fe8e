process.env.TZ = 'Asia/Tokyo';

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { COMPTE_DECONNECTE, bilan, compteConnecte, laisserFiler, pont, rulvaConnecte } from '../essais/pontFactice';

vi.mock('../lib/pont', async () => (await import('../essais/pontFactice')).modulePont);

const { Appli, TEXTE_NOUVELLE_AUTORISATION, TEXTE_REVOQUE } = await import('./appli.svelte');

beforeEach(() => {
  pont.reinitialiser();
  localStorage.clear();
});

describe('texteRulva et etatRulva', () => {
  // 14:05 in Montreal.
  const QUAND = Date.parse('2024-06-03T18:05:00Z');
  it.each<[string, any, any, number, any, string, string]>([
    ['non connecté', { connecte: false }, null, 0, null, '', 'aucun'],
    ['connecté sans passe', rulvaConnecte(), { en_attente: 2, bloquees: [] }, 1, null, 'Documents connectés · 3 en attente', 'ok'],
    ['passe sans total', rulvaConnecte({ en_cours: true }), null, 0, { fait: 0, total: 0 }, 'Synchronisation…', 'en-cours'],
    ['passe avec total', rulvaConnecte({ en_cours: true }), null, 0, { fait: 3, total: 10 }, 'Synchronisation 3 / 10…', 'en-cours'],
    ['erreur passagère', rulvaConnecte({ derniere: { quand_ms: QUAND, bilan: bilan(), erreur: 'réseau', passagere: true, suppression_massive: false } }), null, 0, null, 'Hors ligne', 'hors-ligne'],
    ['erreur', rulvaConnecte({ derniere: { quand_ms: QUAND, bilan: bilan(), erreur: 'disque plein', passagere: false, suppression_massive: false } }), null, 0, null, 'Documents : disque plein', 'erreur'],
    ['à jour', rulvaConnecte({ derniere: { quand_ms: QUAND, bilan: bilan(), erreur: null, passagere: false, suppression_massive: false } }), null, 0, null, 'À jour · 14 h 05', 'ok'],
  ])('%s', (_nom, rulva, annonces, envois, progres, texte, etat) => {
    const a = new Appli();
    a.rulva = rulva;
    a.annonces = annonces;
    a.envoisEnAttente = envois;
    if (progres) a.progres = progres;
    expect(a.texteRulva).toBe(texte);
    expect(a.etatRulva).toBe(etat);
  });
});

describe('chargerCompte', () => {
  it('s_arrete_au_premier_echec_quand_rulva_etat_echoue', async () => {
    const a = new Appli();
    a.rulva = rulvaConnecte() as any;
    pont.echouer('rulva_etat', 'Command rulva_etat not found');
    pont.repondre('compte', compteConnecte());
    pont.repondre('foliens_serveur', [{ id: 'f1', nom: 'Notes' }]);
    await a.chargerCompte();
    expect(a.message).toBe('Command rulva_etat not found');
    expect(a.compte).toBeNull();
    expect(a.rulva?.connecte).toBe(true);
    // The announcements are read beside the cloud status; nothing after it is asked or kept.
    expect(pont.noms()).toEqual(['rulva_etat', 'annonces_etat']);
    expect(a.annonces).toBeNull();
  });

  it('garde_le_statut_precedent_quand_la_verification_d_identite_echoue_et_continue', async () => {
    const a = new Appli();
    let n = 0;
    pont.repondre('rulva_etat', () => {
      if (++n > 1) throw 'Command rulva_etat not found';
      return rulvaConnecte();
    });
    pont.repondre('compte', compteConnecte());
    pont.repondre('foliens_serveur', [{ id: 'f1', nom: 'Notes' }]);
    await a.chargerCompte();
    expect(a.connecte).toBe(true);
    expect(a.rulva?.connecte).toBe(true);
    expect(a.foliensServeur).toHaveLength(1);
    expect(a.message).toBeNull();
    // The server's notebooks are asked beside the cloud check that follows the account.
    expect(pont.noms()).toEqual(['rulva_etat', 'annonces_etat', 'compte', 'foliens_serveur', 'rulva_etat']);
  });

  it('un_compte_en_echec_va_au_bandeau', async () => {
    const a = new Appli();
    pont.echouer('compte', 'Command compte not found');
    await a.chargerCompte();
    expect(a.message).toBe('Command compte not found');
    expect(a.compte).toBeNull();
  });

  it('revoque_et_perimee_donnent_leur_message', async () => {
    const a = new Appli();
    pont.repondre('compte', { ...COMPTE_DECONNECTE, revoque: true });
    await a.chargerCompte();
    expect(a.message).toBe(TEXTE_REVOQUE);
  });

  it('un_acces_nuagique_retire_donne_son_message', async () => {
    const a = new Appli();
    pont.repondre('rulva_etat', rulvaConnecte({ uid: 'autre' }));
    pont.repondre('compte', { ...COMPTE_DECONNECTE, rulva_retire: 'Les documents de l’autre compte ont été retirés.' });
    await a.chargerCompte();
    expect(a.message).toBe('Les documents de l’autre compte ont été retirés.');
    expect(pont.noms()).not.toContain('demarrer');
  });
});

describe('changement de compte', () => {
  it.each<[string, any[], number]>([
    ['premier chargement', [compteConnecte()], 0],
    ['même usager', [compteConnecte(), compteConnecte()], 0],
    ['déconnexion', [compteConnecte(), COMPTE_DECONNECTE], 1],
    ['connexion depuis déconnecté', [COMPTE_DECONNECTE, compteConnecte()], 1],
    ['autre usager', [compteConnecte(), compteConnecte({ moi: { usager: { id: 7, nom: 'Autre' } } })], 1],
    ['connecté sans moi : indécis', [compteConnecte(), compteConnecte({ moi: null }), compteConnecte()], 0],
    ['deux changements', [COMPTE_DECONNECTE, compteConnecte(), COMPTE_DECONNECTE], 2],
  ])('%s', async (_nom, comptes, appels) => {
    const a = new Appli();
    const crochet = vi.fn();
    a.surChangementDeCompte(crochet);
    for (const c of comptes) {
      pont.repondre('compte', c);
      await a.chargerCompte();
    }
    expect(crochet).toHaveBeenCalledTimes(appels);
  });

  it('efface_les_brouillons_au_changement_d_usager', async () => {
    const a = new Appli();
    pont.repondre('compte', compteConnecte());
    await a.chargerCompte();
    localStorage.setItem('quorvane.brouillon.grief:nouveau', '{"titre":"x"}');
    pont.repondre('compte', compteConnecte({ moi: { usager: { id: 9 } } }));
    await a.chargerCompte();
    expect(localStorage.getItem('quorvane.brouillon.grief:nouveau')).toBeNull();
  });
});

describe('connexion', () => {
  it('sans_la_portee_du_nuage_une_seule_connexion_et_le_message_une_fois', async () => {
    const a = new Appli();
    pont.repondre('connecter', compteConnecte({ portee_rulva: false }));
    await a.seConnecter();
    expect(pont.appelsDe('connecter')).toHaveLength(1);
    expect(pont.noms()).not.toContain('rulva_connecter');
    expect(a.message).toBe(TEXTE_NOUVELLE_AUTORISATION);
    expect(a.connexionEnCours).toBe(false);
    // The user's own "Connecter les documents" still asks for a sign-in.
    await a.connecterRulva();
    expect(pont.appelsDe('connecter')).toHaveLength(2);
  });

  it('avec_la_portee_enchaine_la_connexion_du_nuage', async () => {
    const a = new Appli();
    pont.repondre('connecter', compteConnecte());
    pont.repondre('rulva_connecter', rulvaConnecte());
    pont.repondre('demarrer', { racine: '/home/c/Foliens', detectee: null, rulva: true });
    const surSynchro = vi.fn();
    a.surSynchro = surSynchro;
    await a.seConnecter();
    expect(pont.noms()).toEqual(['connecter', 'rulva_etat', 'foliens_serveur', 'rulva_connecter', 'demarrer']);
    expect(a.rulva?.connecte).toBe(true);
    expect(surSynchro).toHaveBeenCalledTimes(1);
    expect(a.rulvaConnexion).toBe(false);
  });

  it('une_connexion_annulee_reste_silencieuse', async () => {
    const a = new Appli();
    pont.echouer('connecter', 'Connexion annulée.');
    await a.seConnecter();
    expect(a.message).toBeNull();
    pont.echouer('connecter', "La demande de connexion a expiré : la page ouverte dans le navigateur ne sert plus. Recommencez.");
    await a.seConnecter();
    expect(a.message).toMatch(/^La demande de connexion a expiré/);
  });

  it('en_cours_pendant_connecter', async () => {
    const a = new Appli();
    const liberer = pont.suspendre('connecter', COMPTE_DECONNECTE);
    const p = a.seConnecter();
    expect(a.connexionEnCours).toBe(true);
    liberer();
    await p;
    expect(a.connexionEnCours).toBe(false);
  });
});

describe('déconnexion', () => {
  it('retire_les_brouillons_et_montre_le_texte', async () => {
    const a = new Appli();
    localStorage.setItem('quorvane.brouillon.note:1', '"x"');
    localStorage.setItem('quorvane.verrou', '{}');
    pont.repondre('deconnecter', '1 message écrit sans réseau n’a pas pu partir : effacé avec les conversations gardées sur l’appareil.');
    await a.seDeconnecter(true);
    expect(pont.appelsDe('deconnecter')[0].args).toEqual({ abandonnerEnvois: true });
    expect(localStorage.getItem('quorvane.brouillon.note:1')).toBeNull();
    expect(localStorage.getItem('quorvane.verrou')).toBe('{}');
    expect(a.message).toMatch(/^1 message écrit/);
    expect(pont.noms().slice(-1)).toEqual(['demarrer']);
  });

  it('un_echec_garde_les_brouillons_mais_relit_le_compte', async () => {
    const a = new Appli();
    localStorage.setItem('quorvane.brouillon.note:1', '"x"');
    pont.echouer('deconnecter', 'boîte verrouillée');
    await a.seDeconnecter();
    expect(localStorage.getItem('quorvane.brouillon.note:1')).toBe('"x"');
    expect(a.message).toBe('boîte verrouillée');
    expect(pont.noms()).toContain('compte');
    expect(pont.noms().slice(-1)).toEqual(['demarrer']);
  });

  it('refusee_par_l_ecran_des_foliens', async () => {
    const a = new Appli();
    a.avantDeQuitter = () => false;
    await a.seDeconnecter();
    expect(pont.appels).toEqual([]);
  });
});

describe('événements', () => {
  it('un_bilan_repete_appelle_surSynchro_une_fois_et_les_deplacements_seuls_jamais', async () => {
    const a = new Appli();
    a.ecouter();
    const surSynchro = vi.fn();
    a.surSynchro = surSynchro;
    const etat = (quand_ms: number, b: Record<string, unknown>) =>
      rulvaConnecte({ derniere: { quand_ms, bilan: bilan(b), erreur: null, passagere: false, suppression_massive: false } });
    pont.emettre('synchro', etat(10, { telecharges: 2 }));
    pont.emettre('synchro', etat(10, { telecharges: 2 }));
    expect(surSynchro).toHaveBeenCalledTimes(1);
    pont.emettre('synchro', etat(20, { deplaces: 5 }));
    pont.emettre('synchro', etat(30, { erreurs: ['x'] }));
    expect(surSynchro).toHaveBeenCalledTimes(1);
    pont.emettre('synchro', etat(40, { conflits: [{}] }));
    expect(surSynchro).toHaveBeenCalledTimes(2);
  });

  it('ignore_les_charges_mal_formees', async () => {
    const a = new Appli();
    a.ecouter();
    await laisserFiler();
    for (const [nom, charge] of [
      ['synchro', 'x'],
      ['synchro', null],
      ['synchro-progres', { fait: 'a' }],
      ['envois', { n: 1 }],
      ['envois-illisibles', 3],
      ['annonces', { en_attente: 1 }],
      ['annonces', [null, true]],
    ] as const)
      pont.emettre(nom, charge);
    expect(a.rulva).toBeNull();
    expect(a.progres).toBeNull();
    expect(a.annonces).toBeNull();
    expect(a.message).toBeNull();
  });

  it('compte_les_envois_sans_erreur_et_suit_les_annonces', async () => {
    const a = new Appli();
    const surOrdre = vi.fn();
    a.surOrdre = surOrdre;
    a.ecouter();
    pont.emettre('envois', [{ erreur: null }, { erreur: 'refusé' }, { erreur: '' }]);
    expect(a.envoisEnAttente).toBe(2);
    pont.emettre('annonces', [{ en_attente: 3, bloquees: [] }, true]);
    expect(a.annonces?.en_attente).toBe(3);
    expect(surOrdre).toHaveBeenCalledTimes(1);
  });

  it('appareil_revoque_efface_les_brouillons_et_relit', async () => {
    const a = new Appli();
    a.ecouter();
    localStorage.setItem('quorvane.brouillon.message:x', '"bonjour"');
    pont.appels = [];
    pont.emettre('appareil-revoque', null);
    await laisserFiler(50);
    expect(localStorage.getItem('quorvane.brouillon.message:x')).toBeNull();
    expect(a.message).toBe(TEXTE_REVOQUE);
    expect(pont.noms()).toContain('compte');
    expect(pont.noms().slice(-1)).toEqual(['demarrer']);
  });
});

describe('synchronisations', () => {
  it('planifierSynchro_fait_une_passe_trois_secondes_apres_la_derniere_modification', async () => {
    vi.useFakeTimers();
    try {
      const a = new Appli();
      a.rulva = rulvaConnecte() as any;
      pont.repondre('synchroniser', rulvaConnecte());
      a.planifierSynchro();
      vi.advanceTimersByTime(2000);
      a.planifierSynchro();
      vi.advanceTimersByTime(2999);
      expect(pont.appelsDe('synchroniser')).toHaveLength(0);
      vi.advanceTimersByTime(1);
      expect(pont.appelsDe('synchroniser')).toEqual([{ nom: 'synchroniser', args: { autoriserSuppressions: false } }]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('auRetour_ne_synchronise_pas_deux_fois_en_quinze_secondes', async () => {
    vi.useFakeTimers();
    try {
      const a = new Appli();
      a.rulva = rulvaConnecte() as any;
      a.compte = compteConnecte() as any;
      pont.repondre('synchroniser', rulvaConnecte());
      await a.auRetour();
      await a.auRetour();
      expect(pont.appelsDe('synchroniser')).toHaveLength(1);
      expect(pont.appelsDe('synchro_maintenant')).toHaveLength(2);
      vi.advanceTimersByTime(15_001);
      await a.auRetour();
      expect(pont.appelsDe('synchroniser')).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
