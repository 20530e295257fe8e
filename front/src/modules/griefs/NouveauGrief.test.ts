// The computer's zone is far from the union's: "today" is Montreal's.
process.env.TZ = 'Asia/Tokyo';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { choisirOption as choisir } from '../../essais/saisie';
import { compteConnecte, erreurDorsale, laisserFiler, lecture, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { navigation } = await import('../../noyau/navigation.svelte');
const { default: TableauGriefs } = await import('./TableauGriefs.svelte');

type Champs = Record<string, any>;
const BROUILLON = 'quorvane.brouillon.grief:nouveau';

const union = (id: string) => ({
  id,
  nom: `Syndicat ${id}`,
  nom_court: id.toUpperCase(),
  capacites: { create_items: true, complete_step: true },
  roles: ['conseiller'],
});

const formulaireDe: Record<string, Champs> = {
  a1: {
    types: [
      { cle: 'heures_sup', libelle: 'Heures sup.', texte: 'Le syndicat conteste…', redressement: 'Payer les heures' },
      { cle: 'autre', libelle: 'Autre', texte: 'Texte autre', redressement: '' },
    ],
    procedures: [{ id: 'p1', libelle: 'Régulière', par_defaut: true }],
    departements: [{ id: 'd1', nom: 'Entrepôt' }],
    prochain_numero: '2026-014',
    membres: Array.from({ length: 30 }, (_, i) => ({ id: `m${i}`, nom: `Tremblay ${i}` })),
  },
  a2: { types: [], procedures: [], departements: [{ id: 'd9', nom: 'Usine' }], prochain_numero: '' },
};

/** The fake bridge: the form data per union, the list, and the new grievance's record. */
function brancher() {
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
    if (chemin.startsWith('griefs?')) return lecture({ griefs: [] });
    if (chemin.startsWith('griefs/formulaire?')) return lecture(formulaireDe[new URLSearchParams(chemin.split('?')[1]).get('accreditation')!]);
    if (chemin.startsWith('membres?')) return lecture({ membres: [{ id: 'srv', nom: 'Serveur' }] });
    if (chemin === 'griefs/n1')
      return lecture({ id: 'n1', accreditation: 'a1', revision: 1, nom: 'Bottes', etapes: [], date_depot: null, depot_par_courriel: false });
    throw erreurDorsale('commande_refus');
  });
  pont.repondre('app_ecrire', ({ chemin }: { chemin: string }) => (chemin === 'griefs' ? { data: { id: 'n1' } } : {}));
}

async function ouvrirFormulaire() {
  navigation.aller('griefs', 'nouveau');
  render(TableauGriefs);
  return screen.findByRole('form', { name: 'Nouveau grief' });
}

const par = (indice: string) => (screen.queryByPlaceholderText(indice) ?? screen.getByLabelText(indice, { exact: false })) as HTMLInputElement;
const saisir = (indice: string, valeur: string) => fireEvent.input(par(indice), { target: { value: valeur } });
const creations = () =>
  pont.appelsDe<{ chemin: string; corps: Champs; cle: unknown }>('app_ecrire').filter((a) => a.args.chemin === 'griefs').map((a) => a.args);
const bouton = (nom: string) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;

beforeEach(() => {
  pont.reinitialiser();
  localStorage.clear();
  appli.compte = compteConnecte() as any;
  appli.message = null;
  navigation.aller('aujourdhui');
  droits.vider();
  droits.liste = [union('a1'), union('a2')] as any;
  droits.chargee = true;
  brancher();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('nouveau grief', () => {
  it('changer_de_syndicat_oublie_le_membre_la_recherche_et_le_departement', async () => {
    await ouvrirFormulaire();
    await saisir('Ex. : Bottes de sécurité refusées — quart de soir', 'Bottes');
    await saisir('Taper un nom pour chercher…', 'tremblay 1');
    await fireEvent.click(await screen.findByRole('button', { name: 'Tremblay 1' }));
    await fireEvent.click(bouton('Plus de champs'));
    await choisir(screen.getByLabelText('Département', { exact: false, selector: 'select' }), 'd1');
    await choisir(screen.getByLabelText('Syndicat', { exact: false, selector: 'select' }), 'a2');
    await waitFor(() => expect(screen.getByRole('option', { name: 'Usine' })).toBeTruthy());
    expect(screen.queryByText('Tremblay 1')).toBeNull();
    expect(par('Taper un nom pour chercher…').value).toBe('');
    await fireEvent.click(bouton('Enregistrer comme brouillon'));
    await waitFor(() => expect(creations()).toHaveLength(1));
    const corps = creations()[0].corps;
    expect(corps.accreditation).toBe('a2');
    expect(corps).not.toHaveProperty('membre');
    expect(corps).not.toHaveProperty('unite_principale');
  });

  it.each([
    ['Le syndicat', '', { portee: 'quorvane' }, ['membre', 'groupe_nom']],
    ['Un groupe', '  ', { portee: 'collectif' }, ['membre', 'groupe_nom']],
    ['Un groupe', ' Nuit ', { portee: 'collectif', groupe_nom: 'Nuit' }, ['membre']],
  ])('pour_%s_groupe_%j', async (pourQui, groupe, attendu, absents) => {
    await ouvrirFormulaire();
    await saisir('Ex. : Bottes de sécurité refusées — quart de soir', '  Bottes ');
    await fireEvent.click(bouton('Une personne'));
    await saisir('Taper un nom pour chercher…', 'tremblay 2');
    await fireEvent.click(await screen.findByRole('button', { name: 'Tremblay 2' }));
    await fireEvent.click(bouton(pourQui));
    if (pourQui === 'Un groupe') await saisir("Ex. : Opérateurs de l'équipe de nuit", groupe);
    await fireEvent.click(bouton('Enregistrer comme brouillon'));
    await waitFor(() => expect(creations()).toHaveLength(1));
    const corps = creations()[0].corps;
    expect(corps).toMatchObject({ accreditation: 'a1', objet: 'Bottes', procedure: 'p1', ...attendu });
    for (const cle of absents) expect(corps).not.toHaveProperty(cle);
  });

  it('la_meme_saisie_garde_sa_cle_une_lettre_de_plus_en_donne_une_autre', async () => {
    await ouvrirFormulaire();
    pont.echouer('app_ecrire', erreurDorsale('commande_refus'));
    await saisir('Ex. : Bottes de sécurité refusées — quart de soir', 'Bottes');
    await fireEvent.click(bouton('Enregistrer comme brouillon'));
    await screen.findByText('Dossier refusé');
    await fireEvent.click(bouton('Enregistrer comme brouillon'));
    await waitFor(() => expect(creations()).toHaveLength(2));
    await saisir('Ex. : Bottes de sécurité refusées — quart de soir', 'Bottesx');
    await fireEvent.click(bouton('Enregistrer comme brouillon'));
    await waitFor(() => expect(creations()).toHaveLength(3));
    const [a, b, c] = creations().map((x) => x.cle);
    expect(typeof a).toBe('string');
    expect(b).toBe(a);
    expect(c).not.toBe(a);
    expect(par('Ex. : Bottes de sécurité refusées — quart de soir').value).toBe('Bottesx');
  });

  it('un_double_clic_ne_cree_qu_un_grief', async () => {
    await ouvrirFormulaire();
    const liberer = pont.suspendre('app_ecrire', { data: { id: 'n1' } });
    await saisir('Ex. : Bottes de sécurité refusées — quart de soir', 'Bottes');
    await fireEvent.click(bouton('Déposer le grief'));
    await fireEvent.click(bouton('Déposer le grief'));
    expect(bouton('Déposer le grief').disabled).toBe(true);
    liberer();
    await screen.findByText('← Tableau des griefs');
    expect(creations()).toHaveLength(1);
  });

  it('hors_ligne_le_grief_attend_avec_la_meme_cle_et_le_brouillon_part', async () => {
    await ouvrirFormulaire();
    pont.echouer('app_ecrire', erreurDorsale('commande_hors_ligne'));
    pont.repondre('envoi_garder', null);
    await saisir('Ex. : Bottes de sécurité refusées — quart de soir', 'Bottes');
    expect(localStorage.getItem(BROUILLON)).not.toBeNull();
    pont.repondre('envois_liste', [{ id: 'e1', chemin: 'griefs', libelle: 'Grief : Bottes', erreur: null }]);
    await fireEvent.click(bouton('Enregistrer comme brouillon'));
    await waitFor(() =>
      expect(appli.message).toBe("Hors ligne : le grief est gardé sur l'appareil. Il sera créé en brouillon au retour du réseau."),
    );
    const garde = pont.appelsDe('envoi_garder')[0].args;
    expect(garde).toMatchObject({ chemin: 'griefs', libelle: 'Grief : Bottes', cle: creations()[0].cle });
    expect(garde.corps).toEqual(creations()[0].corps);
    expect(localStorage.getItem(BROUILLON)).toBeNull();
    expect(await screen.findByText("En attente du réseau, enregistré sur l'appareil")).toBeTruthy();
  });

  it('la_photo_part_apres_la_creation_avec_sa_cle_et_la_fiche_s_ouvre_puis_le_depot', async () => {
    await ouvrirFormulaire();
    pont.repondre('plugin:dialog|open', '/home/u/avis.jpg');
    pont.repondre('app_televerser', 'tv-photo');
    await saisir('Ex. : Bottes de sécurité refusées — quart de soir', 'Bottes');
    await fireEvent.click(bouton('Choisir une photo…'));
    await screen.findByText('avis.jpg');
    await fireEvent.click(bouton('Déposer le grief'));
    await screen.findByRole('heading', { name: 'Bottes', level: 1 });
    expect(pont.appelsDe('plugin:dialog|open')[0].args.options).toMatchObject({
      title: 'Photo du grief',
      multiple: false,
      filters: [{ name: 'Photos', extensions: ['jpg', 'jpeg', 'png', 'heic', 'webp'] }],
    });
    const photo = pont.appelsDe('app_ecrire').find((a) => a.args.chemin === 'pieces')!.args;
    expect(photo.corps).toEqual({ cible: { type: 'grief', id: 'n1' }, televersement: 'tv-photo', titre: 'Photo', type: 'preuve' });
    expect(typeof photo.cle).toBe('string');
    // "Déposer le grief" starts the electronic filing once the file is read.
    await waitFor(() => expect(pont.appelsDe('app_ecrire').some((a) => a.args.chemin === 'griefs/n1/depot-electronique')).toBe(true));
  });

  it('une_photo_refusee_ne_defait_pas_la_creation', async () => {
    await ouvrirFormulaire();
    pont.repondre('plugin:dialog|open', '/home/u/avis.jpg');
    pont.echouer('app_televerser', { genre: 'serveur', code: null, message: 'Type de fichier refusé.' });
    await saisir('Ex. : Bottes de sécurité refusées — quart de soir', 'Bottes');
    await fireEvent.click(bouton('Choisir une photo…'));
    await screen.findByText('avis.jpg');
    await fireEvent.click(bouton('Enregistrer comme brouillon'));
    await screen.findByRole('heading', { name: 'Bottes', level: 1 });
    expect(appli.message).toBe("Le grief est créé, mais la photo n'est pas partie (Type de fichier refusé.). Joignez-la depuis la fiche.");
  });

  it('le_type_remplit_le_texte_sauf_apres_saisie', async () => {
    await ouvrirFormulaire();
    await fireEvent.click(bouton('Plus de champs'));
    await waitFor(() => expect(screen.getByRole('option', { name: 'Heures sup.' })).toBeTruthy());
    await choisir(screen.getByLabelText('Type de grief', { exact: false, selector: 'select' }), 'heures_sup');
    expect(par('Vide : la formule du syndicat pour ce type').value).toBe('Le syndicat conteste…');
    expect(par('Vide : le redressement du syndicat pour ce type').value).toBe('Payer les heures');
    await saisir('Vide : la formule du syndicat pour ce type', 'Mon texte');
    await choisir(screen.getByLabelText('Type de grief', { exact: false, selector: 'select' }), 'autre');
    expect(par('Vide : la formule du syndicat pour ce type').value).toBe('Mon texte');
  });

  it('la_recherche_locale_ne_demande_rien_et_rend_20_noms_au_plus', async () => {
    await ouvrirFormulaire();
    await waitFor(() => expect(pont.appelsDe('app_lire').some((a) => String(a.args.chemin).startsWith('griefs/formulaire'))).toBe(true));
    await laisserFiler();
    await saisir('Taper un nom pour chercher…', 'Tremblay');
    expect(document.querySelectorAll('.resultats li')).toHaveLength(20);
    await saisir('Taper un nom pour chercher…', 'Zzz');
    expect(screen.getByText('Aucun membre ne correspond.')).toBeTruthy();
    expect(pont.appelsDe('app_lire').some((a) => String(a.args.chemin).startsWith('membres'))).toBe(false);
  });

  it('la_recherche_au_serveur_attend_250_ms_et_n_est_pas_gardee', async () => {
    vi.useFakeTimers();
    await ouvrirFormulaire();
    await choisir(screen.getByLabelText('Syndicat', { exact: false, selector: 'select' }), 'a2');
    await laisserFiler();
    await saisir('Taper un nom pour chercher…', 'A & B');
    await vi.advanceTimersByTimeAsync(200);
    expect(pont.appelsDe('app_lire').some((a) => String(a.args.chemin).startsWith('membres'))).toBe(false);
    await vi.advanceTimersByTimeAsync(60);
    const appel = pont.appelsDe('app_lire').find((a) => String(a.args.chemin).startsWith('membres'))!;
    expect(appel.args).toEqual({ chemin: 'membres?accreditation=a2&q=A+%26+B', garder: false });
    vi.useRealTimers();
    expect(await screen.findByRole('button', { name: 'Serveur' })).toBeTruthy();
  });

  it('le_brouillon_suit_la_saisie_et_rouvre_les_champs_en_plus', async () => {
    const { unmount } = render(TableauGriefs);
    unmount();
    localStorage.setItem(BROUILLON, JSON.stringify({ pour: 'a1', objet: 'Repris', dateConnaissance: '2026-02-01' }));
    await ouvrirFormulaire();
    expect(screen.getByText("Votre brouillon est repris tel que vous l'aviez laissé.", { exact: false })).toBeTruthy();
    expect(par('Ex. : Bottes de sécurité refusées — quart de soir').value).toBe('Repris');
    expect(bouton('Moins de champs')).toBeTruthy();
    await saisir('Ex. : Bottes de sécurité refusées — quart de soir', '');
    expect(localStorage.getItem(BROUILLON)).toBeNull();
    await saisir('Ex. : Bottes de sécurité refusées — quart de soir', 'X');
    expect(JSON.parse(localStorage.getItem(BROUILLON)!).objet).toBe('X');
    await fireEvent.click(bouton('Repartir à zéro'));
    expect(localStorage.getItem(BROUILLON)).toBeNull();
    expect(par('Ex. : Bottes de sécurité refusées — quart de soir').value).toBe('');
  });

  it('annuler_une_saisie_demande_confirmation_et_le_retour_la_cache', async () => {
    await ouvrirFormulaire();
    await saisir('Ex. : Bottes de sécurité refusées — quart de soir', 'Bottes');
    await fireEvent.click(bouton('Annuler'));
    const alerte = screen.getByRole('alertdialog');
    expect(alerte.textContent).toContain('Abandonner ce grief ? Ce que vous avez saisi sera perdu.');
    navigation.retour();
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    await fireEvent.click(bouton('Annuler'));
    await fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Abandonner' }));
    await waitFor(() => expect(screen.queryByRole('form', { name: 'Nouveau grief' })).toBeNull());
    expect(localStorage.getItem(BROUILLON)).toBeNull();
  });
});

describe('nouveau grief : le jour', () => {
  it('la_date_des_faits_par_defaut_est_celle_de_montreal', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-06-15T22:00:00-04:00'));
    await ouvrirFormulaire();
    expect(par('Quand').value).toBe('2026-06-15');
  });
});
