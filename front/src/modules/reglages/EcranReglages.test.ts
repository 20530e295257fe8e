// The settings screen against the fake bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { COMPTE_DECONNECTE, compteConnecte, laisserFiler, pont, rulvaConnecte } from '../../essais/pontFactice';
import { appli } from '../../noyau/appli.svelte';
import { appareil, verrouDossiers } from '../../noyau/appareil.svelte';
import { droits } from '../../noyau/droits.svelte';
import { miseAJour } from '../../noyau/miseAJour.svelte';
import { CLE_VERROU } from '../../noyau/stockage';
import EcranReglages from './EcranReglages.svelte';

const bouton = (nom: string) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;
const valeurDe = (terme: string) => screen.getByText(terme).nextElementSibling?.textContent;
const mobile = (oui: boolean) => Object.defineProperty(appareil, 'appareilMobile', { value: oui, configurable: true });
const majPossible = (oui: boolean) => Object.defineProperty(miseAJour, 'possible', { value: oui, configurable: true });

beforeEach(() => {
  pont.reinitialiser();
  localStorage.clear();
  mobile(false);
  majPossible(true);
  droits.vider();
  appli.compte = COMPTE_DECONNECTE as never;
  appli.rulva = null;
  appli.demarrage = null;
  appli.message = null;
  miseAJour.version = null;
  miseAJour.offre = null;
  miseAJour.etat = 'repos';
  miseAJour.erreur = null;
  miseAJour.verifiee = null;
});
afterEach(() => cleanup());

describe('l’écran des réglages', () => {
  it('déconnecté : se connecter, rien pour le nuage, pas de verrou sur le poste', () => {
    render(EcranReglages);
    expect(bouton('Se connecter à QuorvaneWeb')).toBeTruthy();
    expect(screen.getByText("Connectez-vous d'abord à QuorvaneWeb.")).toBeTruthy();
    expect(screen.queryByText('Verrou des dossiers')).toBeNull();
  });

  it('connecté hors ligne sur le poste : « État » « Hors ligne », le courriel des droits d’abord, la déconnexion', async () => {
    appli.compte = compteConnecte({ hors_ligne: true }) as never;
    droits.personne = { courriel: 'camille.roy@syndicat.ca' };
    render(EcranReglages);
    expect(valeurDe('Nom')).toBe('Camille Roy');
    expect(valeurDe('Courriel')).toBe('camille.roy@syndicat.ca');
    expect(valeurDe('État')).toBe('Hors ligne');
    expect(bouton('Connecter les documents et les messages')).toBeTruthy();
    pont.repondre('deconnecter', null);
    await fireEvent.click(screen.getAllByRole('button', { name: 'Se déconnecter' })[0]);
    await fireEvent.click(await screen.findByRole('button', { name: 'Se déconnecter' }));
    await waitFor(() => expect(pont.noms()).toContain('deconnecter'));
    cleanup();
    droits.personne = null;
    appli.compte = compteConnecte({ moi: { usager: { id: 1, nom: 'Ana' } } }) as never;
    render(EcranReglages);
    expect(valeurDe('Courriel')).toBe('Aucun courriel au dossier');
    expect(screen.queryByText('État')).toBeNull();
    cleanup();
    appli.compte = compteConnecte({ moi: null }) as never;
    render(EcranReglages);
    expect(screen.getByText('Connecté · hors ligne')).toBeTruthy();
  });

  it('le nuage connecté : état, synchroniser, et la copie du poste ouverte (son échec au bandeau), fenêtre étroite comprise', async () => {
    appareil.etroit = true;
    appli.compte = compteConnecte() as never;
    appli.rulva = rulvaConnecte({ en_cours: true }) as never;
    appli.demarrage = { racine: '/home/camille/Foliens', detectee: null, rulva: true };
    render(EcranReglages);
    expect(valeurDe('État')).toBe('Synchronisation…');
    expect(bouton('Synchroniser maintenant').disabled).toBe(true);
    pont.echouer('ouvrir_copie', 'Dossier introuvable.');
    await fireEvent.click(bouton('Ouvrir le dossier'));
    await waitFor(() => expect(appli.message).toBe('Dossier introuvable.'));
    expect(screen.getByText('Une copie de vos documents est gardée sur ce poste.')).toBeTruthy();
    cleanup();
    appli.rulva = null;
    appli.rulvaConnexion = true;
    render(EcranReglages);
    expect(screen.getByText("Autorisez l'application dans la page de QuorvaneWeb qui s'est ouverte…")).toBeTruthy();
    expect(screen.queryByText('Ouvrir le dossier')).toBeNull();
    appli.rulvaConnexion = false;
    appareil.etroit = false;
  });

  it('sur un téléphone : le verrou se règle, « 1 heure » garde 60 minutes ; sans verrou, le conseil', async () => {
    mobile(true);
    verrouDossiers.disponible = true;
    render(EcranReglages);
    await fireEvent.change(screen.getByRole('combobox'), { target: { value: '60' } });
    expect(verrouDossiers.reglage.minutes).toBe(60);
    expect(JSON.parse(localStorage.getItem(CLE_VERROU)!)).toEqual({ actif: true, minutes: 60 });
    await fireEvent.click(screen.getByRole('checkbox'));
    expect(verrouDossiers.reglage.actif).toBe(false);
    cleanup();
    verrouDossiers.disponible = false;
    render(EcranReglages);
    expect(screen.getByText(/^Ce téléphone n'a ni empreinte/)).toBeTruthy();
  });

  it('la version, la vérification en cours puis « Quorvane est à jour. », et une offre', async () => {
    render(EcranReglages);
    await waitFor(() => expect(valeurDe('Version')).toBe('0.1.16'));
    const liberer = pont.suspendre('chercher_mise_a_jour', null);
    await fireEvent.click(bouton('Vérifier les mises à jour'));
    expect(bouton('Vérification…').disabled).toBe(true);
    expect(screen.queryByText('Quorvane est à jour.')).toBeNull();
    liberer();
    expect(await screen.findByText('Quorvane est à jour.')).toBeTruthy();
    expect(valeurDe('Vérifiée')).toMatch(/^\d{4}-\d{2}-\d{2} \d{1,2} h \d{2}$/);
    miseAJour.offre = { version: '0.2.0', notes: '' };
    await laisserFiler();
    expect(await screen.findByText('La version 0.2.0 est prête.')).toBeTruthy();
    const liberer2 = pont.suspendre('installer_mise_a_jour', null);
    await fireEvent.click(bouton('Installer et relancer'));
    expect(bouton('Installation…').disabled).toBe(true);
    liberer2();
    cleanup();
    majPossible(false);
    miseAJour.version = '9.9.9';
    render(EcranReglages);
    await waitFor(() => expect(valeurDe('Version')).toBe('0.1.16'));
    expect(screen.queryByRole('button', { name: 'Vérifier les mises à jour' })).toBeNull();
  });
});
