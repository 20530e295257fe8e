import { beforeEach, describe, expect, it, vi } from 'vitest';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { erreurDorsale, pont } from '../essais/pontFactice';

vi.mock('../lib/pont', async () => (await import('../essais/pontFactice')).modulePont);

const { ApiTalk, avecRevocation, boiteEnvois, commandes, coquille, donneesApp, lireEnvois } = await import('./api');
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

  it('le_dialogue_de_fichiers_passe_titre_plusieurs_et_filtres', async () => {
    pont.repondre('plugin:dialog|open', null);
    const images = [{ name: 'Images', extensions: ['jpg', 'jpeg', 'png'] }];
    await coquille.choisirFichier('Envoyer un fichier');
    await coquille.choisirFichier('Ajouter des pièces', { multiple: true, filters: images });
    expect(pont.appelsDe('plugin:dialog|open').map((a) => a.args)).toEqual([
      {
        options: {
          multiple: false,
          directory: false,
          title: 'Envoyer un fichier',
          filters: [{ name: 'Tous les fichiers', extensions: ['*'] }],
        },
      },
      { options: { multiple: true, directory: false, title: 'Ajouter des pièces', filters: images } },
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

/** Per chat command of the program's table, the argument keys its handler reads (helpers taking the context included). */
function clesDuProgramme(): Map<string, string[]> {
  const dossier = join(__dirname, '../../../app/src/talk');
  const source = readdirSync(dossier)
    .filter((f) => f.endsWith('.cpp'))
    .map((f) => readFileSync(join(dossier, f), 'utf8'))
    .join('\n');
  const debuts = [...source.matchAll(/(\w+)\(Contexte& ctx[,)][^{;]*\{/g)];
  const lues = new Map<string, { cles: string[]; corps: string }>();
  debuts.forEach((d, i) => {
    const corps = source.slice(d.index!, debuts[i + 1]?.index ?? source.length);
    lues.set(d[1], { cles: [...corps.matchAll(/argument<.*?>\(ctx, "(\w+)"\)/g)].map((m) => m[1]), corps });
  });
  const table = new Map<string, string[]>();
  for (const [, commande, fonction] of source.matchAll(/table\.ajouter\("(\w+)", Mode::\w+, &(\w+)\)/g)) {
    const f = lues.get(fonction)!;
    const aides = [...lues.keys()].filter((n) => n !== fonction && f.corps.includes(`${n}(ctx`));
    table.set(commande, [...f.cles, ...aides.flatMap((n) => lues.get(n)!.cles)].sort());
  }
  return table;
}

describe('commandes des messages', () => {
  it('chaque_methode_envoie_les_cles_que_le_programme_lit', async () => {
    pont.reinitialiser();
    const programme = clesDuProgramme();
    for (const nom of Object.keys(ApiTalk) as Array<keyof typeof ApiTalk>) {
      const avant = pont.appels.length;
      // Arguments of the right kinds, whatever the method.
      await (ApiTalk[nom] as (...a: unknown[]) => Promise<unknown>)('t', 'u', 'v', 'w', 'x').catch(() => {});
      const appel = pont.appels[avant];
      expect(programme.has(appel.nom), appel.nom).toBe(true);
      expect([appel.nom, Object.keys(appel.args).sort()]).toEqual([appel.nom, programme.get(appel.nom)]);
    }
    expect(pont.appels).toHaveLength(Object.keys(ApiTalk).length);
  });

  it('les_arguments_absents_partent_a_null', async () => {
    pont.reinitialiser();
    await ApiTalk.envoyer('t', 'bonjour', null).catch(() => {});
    await ApiTalk.fil('t', 5).catch(() => {});
    await ApiTalk.suivre(null).catch(() => {});
    await ApiTalk.etat().catch(() => {});
    expect(pont.appels.map((a) => [a.nom, a.args])).toEqual([
      ['talk_envoyer', { token: 't', message: 'bonjour', reponseA: null, fil: null, titreFil: null }],
      ['talk_fil', { token: 't', fil: 5, avant: null }],
      ['talk_suivre', { token: null }],
      ['talk_etat', { rafraichir: false }],
    ]);
  });
});

describe('lecture des envois en attente', () => {
  it('lireEnvois_ecarte_ce_qui_n_est_pas_une_fiche_et_lit_un_champ_mal_type_comme_absent', () => {
    expect(lireEnvois([null, 'e', { id: 'e1', chemin: 'griefs', corps: { a: 1 }, cle: 5, libelle: 'Grief', cree_ms: 10, erreur: 404, compte: 'ana' }])).toEqual([
      { id: 'e1', chemin: 'griefs', corps: { a: 1 }, cle: null, libelle: 'Grief', cree_ms: 10, erreur: null, compte: 'ana' },
    ]);
    expect(lireEnvois({ id: 'e1' })).toEqual([]);
  });
});
