// The scan-and-file dialog against the fake bridge. On the desktop the
// scanner refuses, so the dialog never shows; the other cases put a scanned
// document in the launcher as a phone would.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { boutonsSansStyle } from '../../essais/boutons';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { compteConnecte, erreurDorsale, laisserFiler, lecture, pont } from '../../essais/pontFactice';
import { appli } from '../../noyau/appli.svelte';
import { numerisation } from '../../noyau/appareil.svelte';
import { droits } from '../../noyau/droits.svelte';
import { navigation } from '../../noyau/navigation.svelte';
import DialogueVerser from './DialogueVerser.svelte';

const SCAN = { chemin: '/data/numerisations/scan-1.pdf', pages: 1, taille: 20_000 };
const union = (id: string, depot = true) => ({ id, nom: `Syndicat ${id}`, nom_court: id.toUpperCase(), capacites: { create_items: depot } });
const bouton = (nom: string) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;

function brancher(unions: unknown[] = [union('a1')]) {
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
    if (chemin === 'moi') return lecture({ accreditations: unions });
    if (chemin.startsWith('depenses/formulaire?')) return lecture({ formulaire: { natures: [{ cle: 'repas', libelle: 'Repas' }] } });
    if (chemin === 'griefs?statut=ouverts')
      return lecture({ griefs: [{ id: 'g1', numero: 'G-2025-014', objet: 'Heures', membre: { nom: 'Éloïse' } }] });
    if (chemin === 'mesures?etat=actives') return lecture({ mesures: 'pas une liste' });
    throw { genre: 'serveur', code: 'NOT_FOUND', message: 'Introuvable (NOT_FOUND, 404)' };
  });
  pont.repondre('app_televerser', 'tv-1');
  pont.repondre('app_ecrire', null);
  pont.repondre('numerisation_effacer', null);
}

async function ouvrir(cible: { type: string; id: string; libelle: string } | null = null, rappel?: () => void) {
  pont.repondre('plugin:terrain|numeriser', SCAN);
  render(DialogueVerser);
  await numerisation.lancer(cible, rappel);
  await screen.findByText('Verser le document');
  await laisserFiler();
}

beforeEach(() => {
  vi.useRealTimers();
  pont.reinitialiser();
  droits.vider();
  numerisation.fermer(false);
  pont.reinitialiser();
  appli.compte = compteConnecte() as never;
  appli.message = null;
  brancher();
});
afterEach(() => {
  cleanup();
  numerisation.fermer(false);
  vi.useRealTimers();
});

describe('le dialogue « Verser le document »', () => {
  it('sur le poste, le scanner refuse : pas de dialogue, le refus au bandeau', async () => {
    pont.echouer('plugin:terrain|numeriser', 'Offert sur le téléphone seulement pour l\'instant.');
    render(DialogueVerser);
    await numerisation.lancer();
    expect(screen.queryByText('Verser le document')).toBeNull();
    expect(appli.message).toBe("Offert sur le téléphone seulement pour l'instant.");
  });

  it('l’arrivée : titre daté, ligne du scan, griefs lus, mesures mal formées vides, validité', async () => {
    await ouvrir();
    expect(screen.getByText('1 page · PDF · 20 Ko')).toBeTruthy();
    const titre = screen.getByLabelText('Titre') as HTMLInputElement;
    expect(titre.value).toMatch(/^Document numérisé — \d{1,2} \S+ \d{4}/);
    expect(bouton('Verser').disabled).toBe(true);
    await fireEvent.click(await screen.findByRole('button', { name: /G-2025-014/ }));
    expect(bouton('Verser').disabled).toBe(false);
    await fireEvent.input(titre, { target: { value: '   ' } });
    expect(bouton('Verser').disabled).toBe(true);
    await fireEvent.click(screen.getByRole('tab', { name: 'Une mesure' }));
    expect(screen.getByText('Aucune mesure active.')).toBeTruthy();
    expect(boutonsSansStyle()).toEqual([]);
  });

  it('au dossier : un téléversement, la même clé et le même identifiant après un refus hors ligne, une fois par double clic', async () => {
    const fini = vi.fn();
    await ouvrir(null, fini);
    await fireEvent.input(screen.getByLabelText('Titre'), { target: { value: ' Lettre ' } });
    await fireEvent.click(await screen.findByRole('button', { name: /G-2025-014/ }));
    await fireEvent.click(screen.getByRole('checkbox', { name: 'Exécutif seulement' }));
    pont.echouer('app_ecrire', erreurDorsale('commande_hors_ligne'));
    bouton('Verser').click();
    bouton('Verser').click();
    expect(
      await screen.findByText('Hors ligne : le document est gardé ici ; réessayez « Verser » au retour du réseau.'),
    ).toBeTruthy();
    expect(pont.appelsDe('numerisation_effacer')).toHaveLength(0);
    pont.repondre('app_ecrire', null);
    await fireEvent.click(bouton('Verser'));
    await waitFor(() => expect(screen.queryByText('Verser le document')).toBeNull());
    expect(pont.appelsDe('app_televerser').map((a) => a.args)).toEqual([{ chemin: SCAN.chemin }]);
    const ecrits = pont.appelsDe('app_ecrire').map((a) => a.args);
    expect(ecrits).toHaveLength(2);
    expect(ecrits[0]).toEqual({
      methode: 'POST',
      chemin: 'pieces',
      corps: { cible: { type: 'grief', id: 'g1' }, televersement: 'tv-1', titre: 'Lettre', confidentiel: true },
      revision: null,
      cle: expect.stringMatching(/^[0-9a-f-]{36}$/),
    });
    expect(ecrits[1]).toEqual(ecrits[0]);
    expect(appli.message).toBe('Versé au dossier : G-2025-014.');
    expect(pont.appelsDe('numerisation_effacer').map((a) => a.args)).toEqual([{ chemin: SCAN.chemin }]);
    expect(fini).toHaveBeenCalledOnce();
  });

  it('à classer : un seul syndicat permis sans liste, le nom en .pdf, la note', async () => {
    brancher([union('a1'), union('a2', false)]);
    await ouvrir();
    await fireEvent.click(screen.getByRole('tab', { name: 'À classer' }));
    expect(screen.queryByRole('combobox')).toBeNull();
    expect(screen.queryByRole('checkbox')).toBeNull();
    await fireEvent.input(screen.getByLabelText('Titre'), { target: { value: 'Lettre' } });
    await fireEvent.input(screen.getByPlaceholderText('Ex. : lettre de suspension de Orvel K., reçue ce matin'), {
      target: { value: ' reçue hier ' },
    });
    await fireEvent.click(bouton('Verser'));
    await waitFor(() => expect(appli.message).toBe('Déposé dans « Documents à classer » : un·e responsable le classera.'));
    expect(pont.appelsDe('app_ecrire')[0].args.corps).toEqual({
      accreditation: 'a1',
      nom: 'Lettre.pdf',
      televersement: 'tv-1',
      note: 'reçue hier',
      source: { type: 'numerisation' },
    });
  });

  it('une cible donnée : « Dans le dossier », pas d’onglets ni de listes lues', async () => {
    await ouvrir({ type: 'grief', id: 'g9', libelle: 'G-9' });
    expect(screen.getByText('Dans le dossier : G-9')).toBeTruthy();
    expect(screen.queryByRole('tablist')).toBeNull();
    expect(pont.appelsDe('app_lire').map((a) => a.args.chemin)).toEqual(['moi']);
    expect(bouton('Verser').disabled).toBe(false);
  });

  it('membres : une lettre ne demande rien, deux lettres une demande par syndicat après 300 ms, une réponse périmée est jetée', async () => {
    brancher([union('a1'), union('a2')]);
    await ouvrir();
    await fireEvent.click(screen.getByRole('tab', { name: 'Un membre' }));
    vi.useFakeTimers();
    const champ = screen.getByPlaceholderText('Nom du membre (2 lettres ou plus)');
    const demandes = () => pont.appelsDe('app_lire').filter((a) => String(a.args.chemin).startsWith('membres?'));
    const enAttente: Array<() => void> = [];
    pont.repondre('app_lire', async ({ chemin }: { chemin: string }) => {
      if (chemin.endsWith('q=an')) {
        await new Promise<void>((r) => enAttente.push(r));
        return lecture({ membres: [{ id: 1, nom: 'Ancienne réponse' }] });
      }
      return lecture({ membres: [{ id: 2, nom: chemin.includes('a2') ? 'Anaïs de a2' : 'Anaïs de a1' }] });
    });
    await fireEvent.input(champ, { target: { value: 'a' } });
    await vi.advanceTimersByTimeAsync(400);
    expect(demandes()).toHaveLength(0);
    await fireEvent.input(champ, { target: { value: 'an' } });
    await vi.advanceTimersByTimeAsync(299);
    expect(demandes()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(demandes().map((a) => [a.args.chemin, a.args.garder])).toEqual([
      ['membres?accreditation=a1&q=an', false],
      ['membres?accreditation=a2&q=an', false],
    ]);
    await fireEvent.input(champ, { target: { value: 'ana' } });
    await vi.advanceTimersByTimeAsync(300);
    vi.useRealTimers();
    expect(await screen.findByText('Anaïs de a2')).toBeTruthy();
    expect(enAttente).toHaveLength(2);
    for (const r of enAttente) r();
    await laisserFiler();
    expect(screen.queryByText('Ancienne réponse')).toBeNull();
    expect(screen.queryByText('Anaïs de a1')).toBeNull();
  });

  it('le retour ferme sans succès et efface le scan ; pendant l’envoi il ne ferme pas', async () => {
    const fini = vi.fn();
    await ouvrir({ type: 'grief', id: 'g9', libelle: 'G-9' }, fini);
    const liberer = pont.suspendre('app_televerser', 'tv-1');
    await fireEvent.click(bouton('Verser'));
    expect(navigation.retour()).toBe(true);
    expect(screen.getByText('Verser le document')).toBeTruthy();
    expect(bouton('Annuler').disabled).toBe(true);
    liberer();
    await waitFor(() => expect(screen.queryByText('Verser le document')).toBeNull());
    expect(fini).toHaveBeenCalledOnce();
    await numerisation.lancer(null, fini);
    await screen.findByText('Verser le document');
    expect(navigation.retour()).toBe(true);
    await waitFor(() => expect(screen.queryByText('Verser le document')).toBeNull());
    expect(fini).toHaveBeenCalledOnce();
    expect(pont.appelsDe('numerisation_effacer')).toHaveLength(2);
  });

  describe('l’onglet « Une dépense »', () => {
    const livre = (id: string, deposer: boolean) => ({ ...union(id), livre: { deposer } });

    it.each([
      ['livre et portée des dépenses', true, true, true],
      ['sans la portée des dépenses', false, true, false],
      ['sans livre de dépenses', true, false, false],
    ])('%s : offert = %s', async (_cas, portee, deposer, offert) => {
      appli.compte = compteConnecte({ portee_depenses: portee }) as never;
      brancher([livre('a1', deposer)]);
      await ouvrir();
      expect(screen.queryByRole('tab', { name: 'Une dépense' }) !== null).toBe(offert);
    });

    it('le reçu compact sur le scan fixé : ni titre, ni case, ni boutons du dialogue ; le dépôt ferme avec succès', async () => {
      appli.compte = compteConnecte({ portee_depenses: true }) as never;
      brancher([livre('a1', true)]);
      pont.repondre('app_ecrire', { depense: { id: 'd1', etat: { libelle: 'Reçue', ton: 'acc' } } });
      const fini = vi.fn();
      await ouvrir(null, fini);
      await fireEvent.click(screen.getByRole('tab', { name: 'Une dépense' }));
      expect(screen.queryByLabelText('Titre')).toBeNull();
      expect(screen.queryByRole('checkbox', { name: 'Exécutif seulement' })).toBeNull();
      expect(screen.queryByRole('button', { name: 'Verser' })).toBeNull();
      expect(screen.queryByRole('button', { name: 'Choisir un fichier…' })).toBeNull();
      expect(screen.queryByText('Nouveau reçu')).toBeNull();
      await fireEvent.input(screen.getByLabelText('Montant'), { target: { value: '12,50' } });
      bouton('Déposer').click();
      bouton('Déposer').click();
      await waitFor(() => expect(screen.queryByText('Verser le document')).toBeNull());
      expect(appli.message).toBe('Reçu déposé : Reçue.');
      expect(pont.appelsDe('app_televerser').map((a) => a.args)).toEqual([{ chemin: SCAN.chemin }]);
      const ecrits = pont.appelsDe<{ chemin: string; corps: Record<string, unknown> }>('app_ecrire').map((a) => a.args);
      expect(ecrits.map((e) => [e.chemin, e.corps.accreditation, e.corps.televersement, e.corps.montant])).toEqual([
        ['depenses/recus', 'a1', 'tv-1', '12,50'],
      ]);
      expect(pont.appelsDe('numerisation_effacer').map((a) => a.args)).toEqual([{ chemin: SCAN.chemin }]);
      expect(fini).toHaveBeenCalledOnce();
    });

    it('son annulation et le retour demandent avant d’abandonner, puis ferment sans succès', async () => {
      appli.compte = compteConnecte({ portee_depenses: true }) as never;
      brancher([livre('a1', true)]);
      const fini = vi.fn();
      await ouvrir(null, fini);
      await fireEvent.click(screen.getByRole('tab', { name: 'Une dépense' }));
      expect(navigation.retour()).toBe(true);
      await fireEvent.click(await screen.findByRole('button', { name: 'Continuer la saisie' }));
      expect(screen.getByText('Verser le document')).toBeTruthy();
      await fireEvent.click(bouton('Annuler'));
      await fireEvent.click(await screen.findByRole('button', { name: 'Abandonner' }));
      await waitFor(() => expect(screen.queryByText('Verser le document')).toBeNull());
      expect(pont.appelsDe('app_ecrire')).toHaveLength(0);
      expect(pont.appelsDe('numerisation_effacer').map((a) => a.args)).toEqual([{ chemin: SCAN.chemin }]);
      expect(fini).not.toHaveBeenCalled();
    });
  });
});
