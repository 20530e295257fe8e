import { describe, expect, it, vi } from 'vitest';
import { erreurDorsale, type CasErreur } from '../essais/pontFactice';
import erreursDorsales from '../essais/erreursDorsales.json';
import textesRejets from '../essais/textesRejets.json';
import {
  erreursRecentes,
  noterErreur,
  resultatsObtenus,
  texteRejet,
  viderJournal,
  type RegleErreur,
} from './erreurs';

const GENERIQUE = 'Une erreur est survenue. Réessayez.';
const RESEAU = 'QuorvaneWeb ne répond pas : vérifiez votre connexion à Internet.';

describe('texteRejet, règle générale', () => {
  it.each<[string, unknown, string]>([
    ['un texte vide', '', GENERIQUE],
    ['un texte blanc', '   ', GENERIQUE],
    ['« failed to fetch » en capitales', 'TypeError: FAILED TO FETCH', RESEAU],
    ['« Load failed »', 'Load failed', RESEAU],
    ['« NetworkError when attempting »', 'NetworkError when attempting to fetch resource.', RESEAU],
    ['le genre hors_ligne', { genre: 'hors_ligne', message: 'x' }, RESEAU],
    ['une exception du navigateur par son nom', { name: 'NotAllowedError', message: 'Permission denied' }, "L'appareil a refusé l'accès. Vérifiez les autorisations de l'app, puis réessayez."],
    ['un nom d’exception en tête du texte', 'QuotaExceededError: the quota has been exceeded', "L'appareil n'a plus assez d'espace libre."],
    ['un nom d’exception inconnu', 'FooError: boom', 'FooError: boom'],
    ['un anglais technique', "Cannot read properties of undefined (reading 'x')", GENERIQUE],
    ['« [object Object] »', 'Erreur [object Object]', GENERIQUE],
    ['un français avec accents et « with »', 'Impossible de lire le fichier « with » : accès refusé.', 'Impossible de lire le fichier « with » : accès refusé.'],
    ['un français avec l’apostrophe typographique', 'L’envoi to the serveur', 'L’envoi to the serveur'],
    ['un français sans mot anglais', 'Connexion annulée.', 'Connexion annulée.'],
    ['le suffixe code et statut retiré', { genre: 'serveur', message: 'Le grief a changé (MODIFIE_AILLEURS, 409)' }, 'Le grief a changé'],
    ['le suffixe sans code retiré', { message: 'Refusé par QuorvaneWeb (, 500)' }, 'Refusé par QuorvaneWeb'],
    ['le statut seul retiré', { message: 'Refusé par QuorvaneWeb (500)' }, 'Refusé par QuorvaneWeb'],
    ['un message vide', { message: '  ' }, GENERIQUE],
    ['null', null, GENERIQUE],
    ['un nombre', 42, GENERIQUE],
    ['undefined', undefined, GENERIQUE],
    ['un objet sans message', { code: 'X' }, GENERIQUE],
    ['une réponse qui n’est pas du JSON', new SyntaxError('Unexpected token < in JSON at position 0'), GENERIQUE],
  ])('%s', (_nom, erreur, attendu) => {
    expect(texteRejet(erreur)).toBe(attendu);
  });
});

describe('texteRejet, règle des données', () => {
  it.each<[string, unknown, string]>([
    ['hors_ligne', { genre: 'hors_ligne', message: 'x' }, 'QuorvaneWeb ne répond pas : vous êtes hors ligne.'],
    ['connexion', { genre: 'connexion', message: 'x' }, "Reconnectez-vous à QuorvaneWeb pour autoriser l'accès aux dossiers."],
    ['revoque', { genre: 'revoque', message: 'x' }, 'Cet appareil a été retiré de votre compte : ses données ont été effacées.'],
    ['perimee', { genre: 'perimee', message: 'x' }, "Cette version de l'app n'est plus acceptée : mettez-la à jour."],
    ['serveur avec suffixe', { genre: 'serveur', code: 'MODIFIE_AILLEURS', message: 'Modifié ailleurs (MODIFIE_AILLEURS, 409)' }, 'Modifié ailleurs'],
    ['serveur en anglais, montré tel quel', { genre: 'serveur', message: 'Invalid value for the field' }, 'Invalid value for the field'],
    ['suffixe sans code retiré aussi', { genre: 'serveur', message: 'Refus (, 500)' }, 'Refus'],
    ['le refus du programme sans code', erreurDorsale('commande_page_html'), 'Le serveur a refusé la demande (erreur 404). Réessayer.'],
    ['des crochets ne sont pas un suffixe', { genre: 'serveur', message: 'Refus [REFUSE, 403]' }, 'Refus [REFUSE, 403]'],
    ['un texte passe par la règle générale', 'failed to fetch', RESEAU],
    ['null', null, GENERIQUE],
  ])('%s', (_nom, erreur, attendu) => {
    expect(texteRejet(erreur, 'donnees')).toBe(attendu);
  });
});

// Every rejection the back end's writers give (the file a back-end test keeps
// equal to them), through the rule a screen would apply to it.
describe('les rejets écrits par le programme', () => {
  const REFUS = 'Le serveur a refusé la demande';
  const NON_DEPOSE = "Votre bulletin n'a pas été déposé : le verrou reçu s'ouvrirait avant la fermeture du vote. Avisez votre syndicat.";
  const table: Array<[CasErreur, string, string]> = [
    ['commande_refus', 'Dossier refusé', 'Dossier refusé'],
    ['commande_conflit', 'Le grief a changé', 'Le grief a changé'],
    ['commande_sans_code', `${REFUS} (erreur 500). Réessayer.`, `${REFUS} (erreur 500). Réessayer.`],
    ['commande_page_html', `${REFUS} (erreur 404). Réessayer.`, `${REFUS} (erreur 404). Réessayer.`],
    ['commande_hors_ligne', RESEAU, 'QuorvaneWeb ne répond pas : vous êtes hors ligne.'],
    ['commande_non_connecte', 'Connexion à QuorvaneWeb requise.', "Reconnectez-vous à QuorvaneWeb pour autoriser l'accès aux dossiers."],
    ['commande_revoque', 'Cet appareil a été retiré de votre compte QuorvaneWeb.', 'Cet appareil a été retiré de votre compte : ses données ont été effacées.'],
    ['commande_perimee', "Cette version de l'app n'est plus acceptée par QuorvaneWeb : mettez-la à jour.", "Cette version de l'app n'est plus acceptée : mettez-la à jour."],
    ['commande_locale', 'cache introuvable', 'cache introuvable'],
    ['texte_refus', 'Dossier refusé', 'Dossier refusé'],
    ['membre_refus', 'Dossier refusé', 'Dossier refusé'],
    ['membre_conflit', 'Le grief a changé', 'Le grief a changé'],
    ['membre_hors_ligne', RESEAU, 'QuorvaneWeb ne répond pas : vous êtes hors ligne.'],
    ['membre_code_invalide', 'Code invalide.', "Reconnectez-vous à QuorvaneWeb pour autoriser l'accès aux dossiers."],
    ['membre_texto_indisponible', 'Les textos ne sont pas offerts par votre syndicat.', 'Les textos ne sont pas offerts par votre syndicat.'],
    ['vote_injoignable', RESEAU, 'QuorvaneWeb ne répond pas : vous êtes hors ligne.'],
    ['vote_non_depose', NON_DEPOSE, NON_DEPOSE],
    ['talk_refus', 'erreur 403 sur /ocs/v2.php/apps/spreed/api/v4/room', 'erreur 403 sur /ocs/v2.php/apps/spreed/api/v4/room'],
    ['talk_hors_ligne', RESEAU, 'QuorvaneWeb ne répond pas : vous êtes hors ligne.'],
    ['talk_introuvable', "Cette conversation n'existe plus.", "Cette conversation n'existe plus."],
  ];

  it.each(table)('%s', (cas, general, donnees) => {
    expect(texteRejet(erreurDorsale(cas))).toBe(general);
    expect(texteRejet(erreurDorsale(cas), 'donnees')).toBe(donnees);
  });

  it('la_table_couvre_chaque_rejet_ecrit', () => {
    expect(table.map(([cas]) => cas).sort()).toEqual(Object.keys(erreursDorsales).sort());
  });

  it('un_refus_sans_code_n_a_pas_de_partie_vide', () => {
    const messages = Object.values(erreursDorsales).map((e) => String((e as { message?: unknown }).message ?? ''));
    expect(messages.filter((m) => /\(, ?\d+\)/.test(m))).toEqual([]);
  });
});

describe('journal des erreurs', () => {
  it('garde_trente_entrees_coupees_a_cinq_cents_et_ignore_le_blanc', () => {
    viderJournal();
    noterErreur('   ');
    expect(erreursRecentes()).toEqual([]);
    for (let i = 1; i <= 31; i++) noterErreur(`erreur ${i}`);
    const j = erreursRecentes();
    expect(j).toHaveLength(30);
    expect(j[0].message).toBe('erreur 2');
    expect(j[29].message).toBe('erreur 31');
    expect(Number.isNaN(Date.parse(j[0].quand))).toBe(false);
    noterErreur(`  ${'é'.repeat(600)}  `);
    expect(erreursRecentes()[29].message).toBe('é'.repeat(500));
  });

  it('rend_une_copie', () => {
    viderJournal();
    noterErreur('a');
    erreursRecentes()[0].message = 'b';
    expect(erreursRecentes()[0].message).toBe('a');
  });
});

describe('petites fonctions', () => {
  it('resultatsObtenus_garde_les_succes_et_rejette_seulement_sans_aucun', async () => {
    expect(await resultatsObtenus([Promise.resolve(1), Promise.reject('x'), Promise.resolve(3)])).toEqual([1, 3]);
    await expect(resultatsObtenus([Promise.reject('premier'), Promise.reject('second')])).rejects.toBe('premier');
  });
});

describe('ecouterErreurs', () => {
  it('note_les_erreurs_non_attrapees_une_seule_fois', async () => {
    viderJournal();
    const { ecouterErreurs } = await import('./erreurs');
    const cible = new EventTarget() as unknown as Window;
    const ajout = vi.spyOn(cible, 'addEventListener');
    ecouterErreurs(cible);
    ecouterErreurs(cible);
    expect(ajout).toHaveBeenCalledTimes(2);
    const rejet = new Event('unhandledrejection') as any;
    rejet.reason = { message: 'boîte verrouillée' };
    cible.dispatchEvent(rejet);
    expect(erreursRecentes().map((e) => e.message)).toEqual(['boîte verrouillée']);
  });
});

// The rejections the funnel words: the back end's real ones, and the values a
// command, the browser or a screen's own code may throw. The sentences each
// rule gave them are recorded in essais/textesRejets.json.
const AUTRES_REJETS: Record<string, () => unknown> = {
  'un texte en français': () => 'Le dossier est fermé.',
  'un texte vide': () => '',
  'un texte réseau': () => 'TypeError: Failed to fetch',
  'un texte avec son code': () => 'Refus du serveur (REFUSE, 403)',
  'un anglais technique': () => "Cannot read properties of undefined (reading 'x')",
  'une Error lisible avec son code': () => new Error('Texto indisponible (TEXTO_INDISPONIBLE, 422)'),
  'une Error technique': () => new TypeError('x is not a function'),
  'une exception du navigateur': () => ({ name: 'NotAllowedError', message: 'Permission denied' }),
  'une DOMException': () => new DOMException('The operation was aborted.', 'AbortError'),
  'un refus de la messagerie': () => ({ genre: 'talk', message: 'Ce salon est fermé.' }),
  'un refus de la messagerie avec son code': () => ({ genre: 'talk', message: 'Salon plein (PLEIN, 409)', code: 'PLEIN' }),
  'un refus sans genre': () => ({ message: 'Refus (, 500)' }),
  'un message vide': () => ({ message: '' }),
  'un message qui n’est pas un texte': () => ({ message: 42 }),
  'hors ligne sans message': () => ({ genre: 'hors_ligne' }),
  'un genre inconnu': () => ({ genre: 'autre', message: 'Quelque chose (X, 400)' }),
  null: () => null,
  undefined: () => undefined,
  'un nombre': () => 42,
  'un tableau': () => ['a'],
};

describe('texteRejet', () => {
  const rejet = (nom: string): unknown =>
    nom in erreursDorsales ? erreurDorsale(nom as CasErreur) : AUTRES_REJETS[nom]();
  const cas = Object.entries(textesRejets as Record<string, Record<RegleErreur, string>>).flatMap(([nom, textes]) =>
    Object.entries(textes).map(([regle, attendu]) => [nom, regle as RegleErreur, attendu] as const),
  );

  it('couvre_chaque_rejet_et_chaque_regle', () => {
    expect(Object.keys(textesRejets).sort()).toEqual([...Object.keys(erreursDorsales), ...Object.keys(AUTRES_REJETS)].sort());
    expect(cas).toHaveLength(Object.keys(textesRejets).length * 6);
  });

  it.each(cas)('%s, règle %s', (nom, regle, attendu) => expect(texteRejet(rejet(nom), regle)).toBe(attendu));
});
