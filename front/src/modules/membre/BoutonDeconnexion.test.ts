// The sign-out control against the fake bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { compteConnecte, pont } from '../../essais/pontFactice';
import { appli } from '../../noyau/appli.svelte';
import BoutonDeconnexion from './BoutonDeconnexion.svelte';

const bouton = (nom: string) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;

beforeEach(() => {
  pont.reinitialiser();
  appli.message = null;
});
afterEach(() => cleanup());

describe('se déconnecter', () => {
  it.each([
    [0, true, 'Se déconnecter de QuorvaneWeb sur cet appareil ?', ['Se déconnecter'], 'Les copies gardées sur cet appareil seront effacées.'],
    [1, true, '1 envoi attend encore le réseau. Gardé, il partira quand vous vous reconnecterez sur cet appareil.', ['Se déconnecter et le garder', "Se déconnecter et l'abandonner"], 'Les copies gardées sur cet appareil seront effacées.'],
    [3, false, '3 envois attendent encore le réseau. Gardés, ils partiront quand vous vous reconnecterez sur cet appareil.', ['Se déconnecter et les garder', 'Se déconnecter et les abandonner'], 'Les copies gardées sur cet appareil seront effacées. Vous devrez retaper votre mot de passe.'],
  ])('%i en attente, membre %s', async (n, membre, question, boutons, note) => {
    pont.repondre('attente_deconnexion', n);
    pont.repondre('compte', compteConnecte({ membre }));
    pont.repondre('deconnecter', null);
    await appli.chargerCompte();
    const apres = vi.fn();
    render(BoutonDeconnexion, { large: true, apres });
    await fireEvent.click(bouton('Se déconnecter'));
    expect(await screen.findByText(note)).toBeTruthy();
    expect(screen.getByText((_, e) => e?.tagName === 'P' && e.textContent?.replace(/\s+/g, ' ').trim() === question)).toBeTruthy();
    for (const b of [...boutons, 'Annuler']) expect(bouton(b)).toBeTruthy();
    await fireEvent.click(bouton(boutons[boutons.length - 1]));
    await waitFor(() => expect(apres).toHaveBeenCalledTimes(1));
    expect(pont.appelsDe('deconnecter').map((a) => a.args)).toEqual([{ abandonnerEnvois: n > 0 }]);
    expect(bouton('Se déconnecter')).toBeTruthy();
  });

  it('un_echec_de_l_attente_compte_pour_zero_et_annuler_ferme', async () => {
    pont.echouer('attente_deconnexion', 'base verrouillée');
    render(BoutonDeconnexion);
    await fireEvent.click(bouton('Se déconnecter'));
    expect(await screen.findByText('Se déconnecter de QuorvaneWeb sur cet appareil ?')).toBeTruthy();
    await fireEvent.click(bouton('Annuler'));
    expect(screen.queryByText('Se déconnecter de QuorvaneWeb sur cet appareil ?')).toBeNull();
    expect(pont.noms()).not.toContain('deconnecter');
  });

  it('la_question_prend_le_focus_sur_annuler_et_echap_ou_annuler_le_rendent_au_bouton', async () => {
    pont.repondre('attente_deconnexion', 0);
    render(BoutonDeconnexion);
    for (const fermer of ['Escape', 'Annuler']) {
      bouton('Se déconnecter').focus();
      await fireEvent.click(bouton('Se déconnecter'));
      await waitFor(() => expect(document.activeElement).toBe(bouton('Annuler')));
      if (fermer === 'Escape') await fireEvent.keyDown(bouton('Annuler'), { key: 'Escape' });
      else await fireEvent.click(bouton('Annuler'));
      await waitFor(() => expect(screen.queryByText('Se déconnecter de QuorvaneWeb sur cet appareil ?')).toBeNull());
      await waitFor(() => expect(document.activeElement).toBe(bouton('Se déconnecter')));
    }
    expect(pont.noms()).not.toContain('deconnecter');
  });
});
