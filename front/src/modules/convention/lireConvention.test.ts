// The agreement read and its version tag, against the fake bridge.
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

import { erreurDorsale, lecture, pont } from '../../essais/pontFactice';
import { lireConvention } from './lireConvention';

const VERSION = 'convention?accreditation=a%201';
const PAQUET = 'convention/paquet?accreditation=a%201';
const COPIE = { donnees: { etag: 'v1', titre: 'Copie' }, hors_ligne: false, quand_ms: 1000 };

// app_lire answers by path: the small read's tag, or the package.
function serveur(etag: unknown, { horsLigne = false } = {}) {
  pont.repondre('app_lire', ({ chemin }: Record<string, unknown>) =>
    chemin === VERSION ? lecture({ etag }, { hors_ligne: horsLigne, quand_ms: 5000 }) : lecture({ etag, titre: 'Neuve' }, { quand_ms: 6000 }),
  );
}
const chemins = () => pont.appelsDe('app_lire').map((a) => a.args.chemin);

beforeEach(() => pont.reinitialiser());

describe('la lecture de la convention', () => {
  it.each([
    ['même étiquette : la copie, sans relire le paquet', COPIE, 'v1', false, { titre: 'Copie', hors_ligne: false, quand_ms: 5000 }, [VERSION]],
    ['étiquette changée : le paquet relu', COPIE, 'v2', false, { titre: 'Neuve', hors_ligne: false, quand_ms: 6000 }, [VERSION, PAQUET]],
    ['aucune copie : le paquet lu', null, 'v1', false, { titre: 'Neuve', hors_ligne: false, quand_ms: 6000 }, [VERSION, PAQUET]],
    ['copie sans étiquette : le paquet lu', { ...COPIE, donnees: { titre: 'Copie' } }, undefined, false, { titre: 'Neuve', hors_ligne: false, quand_ms: 6000 }, [VERSION, PAQUET]],
    ['hors ligne, même étiquette : l’heure de la copie', COPIE, 'v1', true, { titre: 'Copie', hors_ligne: true, quand_ms: 1000 }, [VERSION]],
  ])('%s', async (_nom, copie, etag, horsLigne, attendu, lus) => {
    pont.repondre('app_relire', copie);
    serveur(etag, { horsLigne });
    const lu = await lireConvention('a 1');
    expect({ titre: lu.paquet.titre, hors_ligne: lu.hors_ligne, quand_ms: lu.quand_ms }).toEqual(attendu);
    expect(chemins()).toEqual(lus);
    expect(pont.appelsDe('app_relire')[0].args).toEqual({ chemin: PAQUET });
  });

  it('hors_ligne_sans_reponse_la_copie_sinon_l_erreur_passe', async () => {
    pont.repondre('app_relire', COPIE);
    pont.echouer('app_lire', erreurDorsale('commande_hors_ligne'));
    expect(await lireConvention('a 1')).toEqual({ paquet: COPIE.donnees, hors_ligne: true, quand_ms: 1000 });
    pont.repondre('app_relire', null);
    await expect(lireConvention('a 1')).rejects.toMatchObject({ genre: 'hors_ligne' });
    pont.repondre('app_relire', COPIE);
    pont.echouer('app_lire', erreurDorsale('commande_refus'));
    await expect(lireConvention('a 1')).rejects.toMatchObject({ code: 'REFUSE' });
  });

  it('le_prechargement_des_droits_passe_par_cette_lecture', async () => {
    await import('../../noyau/prechargement');
    const installe = (await import('../../noyau/droits.svelte')).prechargerConvention;
    expect(installe).not.toBeNull();
    pont.repondre('app_relire', COPIE);
    serveur('v1');
    await installe!('a 1');
    expect(chemins()).toEqual([VERSION]);
  });
});
