import { beforeEach, describe, expect, it, vi } from 'vitest';
import { erreurDorsale, pont } from '../essais/pontFactice';

vi.mock('../lib/pont', async () => (await import('../essais/pontFactice')).modulePont);

const { avecRevocation, boiteEnvois, commandes, donneesApp } = await import('./api');
const { numerisation } = await import('./appareil.svelte');
const { appli } = await import('./appli.svelte');

beforeEach(() => {
  pont.reinitialiser();
  appli.message = null;
});

describe('pont des commandes', () => {
  it('revoque_efface_l_appareil_une_fois_puis_rejette', async () => {
    const revoque = erreurDorsale('commande_revoque');
    pont.echouer('app_lire', revoque);
    await expect(donneesApp.lire('moi')).rejects.toEqual(revoque);
    expect(pont.noms()).toEqual(['app_lire', 'appareil_effacer']);
    // Its own failure is ignored: the caller still sees the revocation.
    pont.echouer('envois_liste', revoque);
    pont.echouer('appareil_effacer', 'Command appareil_effacer not found');
    await expect(avecRevocation('envois_liste')).rejects.toEqual(revoque);
  });

  it('les_autres_echecs_n_effacent_rien', async () => {
    pont.echouer('envois_liste', erreurDorsale('commande_hors_ligne'));
    await expect(boiteEnvois.liste()).rejects.toBeTruthy();
    expect(pont.noms()).toEqual(['envois_liste']);
  });

  it('les_cles_des_arguments', async () => {
    pont.repondre('app_ecrire', {});
    pont.repondre('app_fichier', '/tmp/x');
    pont.repondre('app_televerser', 'u1');
    pont.repondre('envoi_garder', null);
    pont.repondre('deconnecter', null);
    pont.repondre('synchroniser', {});
    pont.repondre('annonces_envoyer', {});
    await donneesApp.ecrire('taches', { titre: 'x' });
    await donneesApp.fichier('pieces/1/fichier', 'pdf');
    await donneesApp.televerser('/tmp/a.pdf', { tailleMax: 10 });
    await boiteEnvois.garder('griefs', { a: 1 }, 'Nouveau grief');
    await commandes.deconnecter();
    await commandes.synchroniser(true);
    await commandes.annoncesEnvoyer();
    expect(pont.appels.map((a) => [a.nom, a.args])).toEqual([
      ['app_ecrire', { methode: 'POST', chemin: 'taches', corps: { titre: 'x' }, revision: null, cle: null }],
      ['app_fichier', { chemin: 'pieces/1/fichier', extension: 'pdf', rafraichir: false, nom: null }],
      ['app_televerser', { chemin: '/tmp/a.pdf', tailleMax: 10 }],
      ['envoi_garder', { chemin: 'griefs', corps: { a: 1 }, libelle: 'Nouveau grief', cle: null }],
      ['deconnecter', { abandonnerEnvois: false }],
      ['synchroniser', { autoriserSuppressions: true }],
      ['annonces_envoyer', { relancer: false }],
    ]);
  });

  it('relire_rend_null_sur_echec', async () => {
    pont.echouer('app_relire', 'Command app_relire not found');
    expect(await donneesApp.relire('moi')).toBeNull();
  });
});

describe('numérisation sur le poste', () => {
  it.each([
    ['Offert sur le téléphone seulement pour l\'instant.', "Offert sur le téléphone seulement pour l'instant."],
    [{ message: 'ANNULE par la personne' }, null],
  ])('%s', async (erreur, message) => {
    pont.echouer('plugin:terrain|numeriser', erreur);
    await numerisation.lancer();
    expect(appli.message).toBe(message);
    expect(numerisation.document).toBeNull();
  });
});
