// The member commands' wire keys and the member failure text.
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

import { erreurDorsale, erreurMembre, pont } from '../../essais/pontFactice';
import { ApiMembre, attenteDeconnexion } from '../../noyau/api/membre';
import { aLeGenre as estGenre, texteRejet } from '../../noyau/erreurs';

beforeEach(() => pont.reinitialiser());

describe('ApiMembre', () => {
  it.each([
    ['code par courriel', () => ApiMembre.code({ courriel: 'a@b.ca' }), 'membre_code', { courriel: 'a@b.ca' }],
    ['code par texto', () => ApiMembre.code({ telephone: '514 555-0123' }), 'membre_code', { telephone: '514 555-0123' }],
    ['connexion', () => ApiMembre.connexion({ telephone: '5145550123' }, '123456'), 'membre_connexion', { telephone: '5145550123', code: '123456' }],
    ['invitation', () => ApiMembre.invitation('quorvane:/invitation?jeton=x'), 'membre_invitation', { lien: 'quorvane:/invitation?jeton=x' }],
    ['invitation reçue', () => ApiMembre.invitationRecue(), 'membre_invitation_recue', {}],
    ['ouvrir', () => ApiMembre.voteOuvrir('e-1'), 'vote_ouvrir', { electeur: 'e-1' }],
    ['code du vote', () => ApiMembre.voteCode(), 'vote_code', {}],
    ['vérifier', () => ApiMembre.voteVerifier('654321'), 'vote_verifier', { code: '654321' }],
    ['déposer', () => ApiMembre.voteDeposer({ q1: 'oui', q2: ['a'] }), 'vote_deposer', { reponses: { q1: 'oui', q2: ['a'] } }],
    ['fermer', () => ApiMembre.voteFermer(), 'vote_fermer', {}],
  ])('%s envoie la commande et ses clés', async (_cas, appel, nom, args) => {
    pont.repondre(nom, null);
    await appel();
    expect(pont.appels).toEqual([{ nom, args }]);
  });

  it('une_attente_illisible_ou_en_echec_compte_pour_zero', async () => {
    pont.repondre('attente_deconnexion', 3);
    expect(await attenteDeconnexion()).toBe(3);
    pont.repondre('attente_deconnexion', 'trois');
    expect(await attenteDeconnexion()).toBe(0);
    pont.echouer('attente_deconnexion', 'base verrouillée');
    expect(await attenteDeconnexion()).toBe(0);
  });
});

describe('texteErreurMembre', () => {
  it.each([
    ['hors ligne', erreurMembre('hors_ligne', 'Le serveur de vote est injoignable : délai dépassé'), 'QuorvaneWeb ne répond pas. Vérifiez votre connexion à Internet.'],
    ['hors ligne du programme', erreurDorsale('membre_hors_ligne'), 'QuorvaneWeb ne répond pas. Vérifiez votre connexion à Internet.'],
    ['serveur de vote injoignable', erreurDorsale('vote_injoignable'), 'QuorvaneWeb ne répond pas. Vérifiez votre connexion à Internet.'],
    ['code refusé', erreurDorsale('membre_code_invalide'), 'Code invalide.'],
    ['révoqué', erreurMembre('revoque', 'x'), 'Cet appareil a été retiré de votre compte : ses données ont été effacées.'],
    ['périmée', erreurMembre('perimee', 'x'), "Cette version de l'app n'est plus acceptée : mettez-la à jour."],
    ['code final retiré', erreurMembre('serveur', "Les textos ne sont pas offerts (TEXTO_INDISPONIBLE, 422)", 'TEXTO_INDISPONIBLE'), 'Les textos ne sont pas offerts'],
    ['refus du programme', erreurDorsale('membre_refus'), 'Dossier refusé'],
    ['code au milieu gardé', erreurMembre('vote', 'Refus (CODE, 4) puis suite'), 'Refus (CODE, 4) puis suite'],
    ['code sans capitales gardé', erreurMembre('vote', 'Refus (, 500)'), 'Refus (, 500)'],
    ['dépôt refusé', erreurMembre('vote', "Votre bulletin n'a pas été déposé : ronde passée. Avisez votre syndicat."), "Votre bulletin n'a pas été déposé : ronde passée. Avisez votre syndicat."],
    ['exception', new TypeError('undefined is not a function'), 'Une erreur est survenue. Réessayez.'],
    ['rien', null, 'Une erreur est survenue. Réessayez.'],
  ])('%s', (_cas, erreur, attendu) => {
    expect(texteRejet(erreur, 'membre')).toBe(attendu);
  });

  it('estGenre_ne_regarde_que_les_objets', () => {
    expect(estGenre(erreurMembre('connexion', 'x'), 'connexion')).toBe(true);
    expect(estGenre(erreurMembre('serveur', 'x'), 'connexion')).toBe(false);
    expect(estGenre('connexion', 'connexion')).toBe(false);
    expect(estGenre(null, 'connexion')).toBe(false);
  });
});
