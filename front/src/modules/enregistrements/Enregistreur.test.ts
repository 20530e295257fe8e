import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { compteConnecte, laisserFiler, pont } from '../../essais/pontFactice';

import { boutonsSansStyle } from '../../essais/boutons';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { navigation } = await import('../../noyau/navigation.svelte');
const { default: Enregistreur } = await import('./Enregistreur.svelte');

const BUREAU = "Offert sur le téléphone seulement pour l'instant.";
const union = (id: string, deposer = true) => ({
  id,
  nom: `Syndicat ${id}`,
  nom_court: id.toUpperCase(),
  capacites: { create_items: deposer },
  roles: ['conseiller'],
});

function droitsDe(liste: unknown[]) {
  droits.vider();
  droits.liste = liste as any;
  droits.chargee = true;
}

const bouton = (nom: string) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;
const args = <A extends object = Record<string, unknown>>(nom: string) => pont.appelsDe<A>(nom).map((a) => a.args);

beforeEach(() => {
  pont.reinitialiser();
  appli.compte = compteConnecte() as any;
  appli.message = null;
  droitsDe([union('a1'), union('a2', false)]);
  pont.repondre('app_lire', { donnees: {}, hors_ligne: false, quand_ms: 0 });
  pont.repondre('captation_brouillon', null);
  pont.repondre('captation_signets', null);
  pont.repondre('captation_completer', null);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('enregistreur', () => {
  it('sur_un_ordinateur_le_refus_va_au_bandeau_et_l_etape_reste_pret', async () => {
    pont.echouer('plugin:terrain|enregistrement_demarrer', BUREAU);
    const onfin = vi.fn();
    render(Enregistreur, { onfin });
    await fireEvent.click(bouton("Démarrer l'enregistrement"));
    await waitFor(() => expect(appli.message).toBe(BUREAU));
    expect(screen.getByText('Prêt')).toBeTruthy();
    expect(bouton("Démarrer l'enregistrement")).toBeTruthy();
    expect(args('plugin:terrain|enregistrement_demarrer')[0].nom).toMatch(/^[0-9a-f-]{36}\.aac$/);
    // At "pret" the back action closes the panel.
    expect(navigation.retour()).toBe(true);
    expect(onfin).toHaveBeenCalledOnce();
  });

  it('le_panneau_prend_le_focus_et_echap_le_ferme_quand_il_est_pret', async () => {
    const onfin = vi.fn();
    render(Enregistreur, { onfin });
    const panneau = screen.getByRole('dialog', { name: 'Enregistrer une rencontre' });
    expect(panneau.contains(document.activeElement)).toBe(true);
    await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(onfin).toHaveBeenCalledOnce();
  });

  it('sur_un_telephone_sondage_signets_arret_en_echec_brouillon_et_envoi', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    let duree = 0;
    pont.repondre('plugin:terrain|enregistrement_demarrer', { chemin: '/donnees/captations/x/audio.aac' });
    pont.repondre('plugin:terrain|enregistrement_etat', () => ({
      actif: true,
      enPause: false,
      chemin: null,
      dureeMs: duree,
      erreur: duree > 3_000_000 ? 'Micro occupé.' : null,
    }));
    pont.repondre('plugin:terrain|enregistrement_pause', { actif: true, enPause: true, dureeMs: 61_900 });
    pont.echouer('plugin:terrain|enregistrement_arreter', 'Arrêt impossible.');
    const onfin = vi.fn();
    render(Enregistreur, { onfin });
    await fireEvent.click(bouton("Démarrer l'enregistrement"));
    await laisserFiler();
    duree = 61_900;
    vi.advanceTimersByTime(500);
    await laisserFiler();
    expect(await screen.findByText('01:01')).toBeTruthy();
    expect(bouton('Fermer').disabled).toBe(true);
    // While recording the back action is consumed and does nothing.
    expect(navigation.retour()).toBe(true);
    expect(onfin).not.toHaveBeenCalled();

    expect(boutonsSansStyle()).toEqual([]);
    await fireEvent.click(bouton('Signet'));
    expect(args('captation_signets').at(-1)?.signets).toEqual([{ t: 61, texte: '' }]);
    await fireEvent.click(bouton('Pause'));
    expect(await screen.findByText('En pause')).toBeTruthy();
    duree = 3_725_000;
    vi.advanceTimersByTime(500);
    await laisserFiler();
    expect(await screen.findByText('1:02:05')).toBeTruthy();
    expect(appli.message).toBe('Micro occupé.');

    await fireEvent.click(bouton('Arrêter'));
    await screen.findByText('Enregistrement terminé');
    expect(appli.message).toBe('Arrêt impossible.');
    const polls = pont.appelsDe('plugin:terrain|enregistrement_etat').length;
    vi.advanceTimersByTime(2000);
    expect(pont.appelsDe('plugin:terrain|enregistrement_etat')).toHaveLength(polls);
    await waitFor(() => expect(screen.getByText('Gardé sur le téléphone')).toBeTruthy());
    const brouillon = args('captation_brouillon')[0].brouillon as Record<string, unknown>;
    expect(brouillon).toMatchObject({ audio: '/donnees/captations/x/audio.aac', duree_s: 3725, signets: [{ t: 61, texte: '' }] });
    expect(brouillon.enregistre_le).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$/);

    // One union offered: no list box, that union is sent; a blank bookmark
    // text leaves as "Signet"; a double click sends once.
    expect(screen.queryByLabelText('Syndicat')).toBeNull();
    await fireEvent.input(screen.getByLabelText('Signet à 1:01'), { target: { value: '   ' } });
    await fireEvent.input(screen.getByLabelText('Personne rencontrée'), { target: { value: '  Alex Côté ' } });
    await fireEvent.click(bouton('Envoyer au syndicat'));
    await fireEvent.click(bouton('Envoyer au syndicat'));
    await waitFor(() => expect(onfin).toHaveBeenCalledOnce());
    expect(args('captation_completer')).toEqual([
      {
        completee: {
          client_id: brouillon.client_id,
          accreditation: 'a1',
          type: 'disciplinaire',
          membre_nom: 'Alex Côté',
          note: '',
          confidentiel: true,
          transcrire: true,
          signets: [{ t: 61, texte: 'Signet' }],
        },
      },
    ]);
    expect(args('captation_brouillon')).toHaveLength(1);
  });
});

describe("compléter un enregistrement resté sur l'appareil", () => {
  const fiche = (champs: Record<string, unknown> = {}) => ({
    client_id: 'c1',
    accreditation: '',
    type: '',
    membre_nom: 'Alex',
    note: 'Rencontre tendue',
    confidentiel: false,
    transcrire: true,
    enregistre_le: '2026-07-15T10:30:05-04:00',
    duree_s: 65,
    signets: [{ t: 12, texte: 'Début' }],
    photos: 2,
    etat: 'a_completer',
    recuperee: false,
    ...champs,
  });

  it('la_fiche_remplit_le_formulaire_genre_et_syndicat_inconnus_gardent_les_defauts', async () => {
    droitsDe([union('a1'), union('a2')]);
    droits.portee = 'a2';
    pont.repondre('captation_fiche', fiche());
    const onfin = vi.fn();
    render(Enregistreur, { reprise: 'c1', onfin });
    expect(await screen.findByText('Enregistrement à compléter')).toBeTruthy();
    await waitFor(() => expect(screen.getByText('1 signet(s) · 2 photo(s)')).toBeTruthy());
    expect(screen.getByText('01:05')).toBeTruthy();
    expect(screen.getByText(/mer\. 15 juill\. 2026 · 10 h 30/)).toBeTruthy();
    expect((screen.getByLabelText('Type de rencontre') as HTMLSelectElement).value).toBe('disciplinaire');
    expect((screen.getByLabelText('Syndicat') as HTMLSelectElement).value).toBe('a2');
    expect((screen.getByLabelText('Confidentiel') as HTMLInputElement).checked).toBe(false);
    expect(screen.getByText('Gardé sur le téléphone')).toBeTruthy();

    await fireEvent.click(bouton('Compléter plus tard'));
    expect(screen.getByText("L'enregistrement reste sur le téléphone, à compléter.")).toBeTruthy();
    await fireEvent.click(bouton('Rester'));
    expect(screen.queryByText('Quitter sans envoyer ?')).toBeNull();
    await fireEvent.click(bouton('Envoyer au syndicat'));
    await waitFor(() => expect(onfin).toHaveBeenCalledOnce());
    expect(args('captation_brouillon')).toEqual([]);
    expect(args('captation_completer')[0].completee).toMatchObject({
      client_id: 'c1',
      accreditation: 'a2',
      type: 'disciplinaire',
      note: 'Rencontre tendue',
      confidentiel: false,
      signets: [{ t: 12, texte: 'Début' }],
    });
  });

  it('avant_la_reponse_de_la_fiche_rien_ne_se_saisit_ni_ne_part', async () => {
    const liberer = pont.suspendre('captation_fiche', fiche({ accreditation: 'a1', type: 'grief' }));
    render(Enregistreur, { reprise: 'c1', onfin: vi.fn() });
    expect(await screen.findByText('Enregistrement à compléter')).toBeTruthy();
    const champs = ['Type de rencontre', 'Personne rencontrée', "Ce qui s'est passé", 'Confidentiel'];
    expect(champs.map((c) => (screen.getByLabelText(c) as HTMLInputElement).disabled)).toEqual([true, true, true, true]);
    expect(bouton('Envoyer au syndicat').disabled).toBe(true);
    await fireEvent.submit(bouton('Envoyer au syndicat').closest('form')!);
    expect(args('captation_completer')).toEqual([]);
    liberer();
    await waitFor(() => expect(bouton('Envoyer au syndicat').disabled).toBe(false));
    expect(champs.map((c) => (screen.getByLabelText(c) as HTMLInputElement).disabled)).toEqual([false, false, false, false]);
    await fireEvent.click(bouton('Envoyer au syndicat'));
    await waitFor(() => expect(args('captation_completer')).toHaveLength(1));
    expect(args<{ completee: { signets: unknown } }>('captation_completer')[0].completee.signets).toEqual([{ t: 12, texte: 'Début' }]);
  });

  it('un_refus_de_completion_garde_le_formulaire_une_fiche_illisible_ferme', async () => {
    pont.repondre('captation_fiche', fiche({ accreditation: 'a1', type: 'grief' }));
    pont.echouer('captation_completer', 'Choisissez le type de rencontre.');
    const onfin = vi.fn();
    const { unmount } = render(Enregistreur, { reprise: 'c1', onfin });
    await waitFor(() => expect((screen.getByLabelText('Type de rencontre') as HTMLSelectElement).value).toBe('grief'));
    await fireEvent.click(bouton('Envoyer au syndicat'));
    await waitFor(() => expect(appli.message).toBe('Choisissez le type de rencontre.'));
    expect(onfin).not.toHaveBeenCalled();
    expect(bouton('Envoyer au syndicat').disabled).toBe(false);
    unmount();

    pont.echouer('captation_fiche', 'Enregistrement introuvable.');
    render(Enregistreur, { reprise: 'c9', onfin });
    await waitFor(() => expect(onfin).toHaveBeenCalledOnce());
    expect(appli.message).toBe('Enregistrement introuvable.');
  });
});
