process.env.TZ = 'Asia/Tokyo';

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { compteConnecte, pont, salleTalk, talkConnecte, TALK_ABSENT } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { magasinTalk } = await import('../messages/magasinTalk.svelte');
const { default: CarteSalle } = await import('./CarteSalle.svelte');
const { salleProvisoire } = await import('./seances');

import type { Objet } from '../../noyau/lecteurs';
const base = { jeton: null, terminee: false, url: '/seances/12', notes: [] as Objet[], visio: null };

beforeEach(() => {
  pont.reinitialiser();
  appli.compte = compteConnecte() as any;
  appli.message = null;
  magasinTalk.vue = null;
  pont.repondre('talk_etat', talkConnecte());
});

describe('la carte de la salle', () => {
  it('hors ligne avec un jeton, la conversation s’ouvre sur la salle provisoire', async () => {
    pont.echouer('talk_salle', { genre: 'hors_ligne', message: 'La messagerie est injoignable.' });
    render(CarteSalle, { ...base, jeton: 'tok1', titre: 'AG' });
    await waitFor(() => expect(document.querySelector('.conversation')).not.toBeNull());
    // Every member of a room from the back end, but those of a live room (its rights and pins).
    const { permissions, lastPinnedId, hiddenPinnedId, ...attendue } = salleTalk('tok1', {
      name: 'AG', displayName: 'AG', notificationLevel: 1, canLeaveConversation: false,
    });
    expect(salleProvisoire('tok1', 'AG')).toEqual(attendue);
    expect(screen.queryByText('La messagerie ne répond pas pour l\'instant.')).toBeNull();
  });

  it('une salle que le service dit disparue est close ; ses notes sont du texte, jamais du balisage', async () => {
    pont.echouer('talk_salle', { genre: 'introuvable', message: 'Cette conversation n’existe plus.' });
    render(CarteSalle, {
      ...base,
      jeton: 'tok1',
      notes: [
        { id: 'n1', titre: 'Salle de visioconférence — AG', corps: '**Vote** <img src=x onerror="alert(1)">', cree_le: '2025-06-10', confidentielle: true },
      ],
    });
    await screen.findByText('Séance close');
    expect(screen.getByText('Le clavardage a été versé aux notes de la séance, puis la salle a été retirée de la messagerie.')).toBeTruthy();
    expect(screen.getByText('Salle de visioconférence — AG · mar. 10 juin 2025 · Exécutif')).toBeTruthy();
    expect(document.querySelector('.carte-salle img')).toBeNull();
    expect(document.querySelector('.carte-salle strong')?.textContent).toBe('Vote');
  });

  it('une note versée deux fois n’a qu’une ligne', async () => {
    const n = { id: 'n1', titre: 'Salle de visioconférence — AG', corps: 'Vote', cree_le: '2025-06-10' };
    pont.echouer('talk_salle', { genre: 'introuvable', message: 'Cette conversation n’existe plus.' });
    render(CarteSalle, { ...base, jeton: 'tok1', notes: [n, n, { ...n, id: 'n2', titre: 'Salle de visioconférence — CE' }] });
    await screen.findByText('Séance close');
    expect(screen.getAllByText(/^Salle de visioconférence — (AG|CE) · /)).toHaveLength(2);
  });

  it('une séance annulée sans salle est close avant sa date ; sans notes, la page s’ouvre par ouvrir_lien', async () => {
    pont.repondre('ouvrir_lien', null);
    render(CarteSalle, { ...base, terminee: true });
    await screen.findByText('Séance close');
    expect(screen.getByText("À la clôture, le clavardage d'une séance est versé aux notes de la séance.")).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Voir les notes sur QuorvaneWeb' }));
    expect(pont.appelsDe('ouvrir_lien').map((a) => a.args.url)).toEqual(['https://quorvane.ca/seances/12']);
  });

  it.each([
    ['aucune salle prévue', {}, "Aucune salle n'est prévue pour cette séance. Une salle s'ouvre la veille, avec le clavardage et l'appel.", true],
    ['une ouverture prévue', { ouvreLe: '2025-06-19T19:00:00-04:00' }, "La salle s'ouvrira le 19 juin 2025 à 19 h 00.", false],
    ['une ouverture en cours', { ouvertureEnCours: true }, 'Ouverture de la salle en cours.', false],
  ])('un gestionnaire, %s', async (_nom, champs, texte, prevoir) => {
    const visio = vi.fn(async () => {});
    render(CarteSalle, { ...base, ...champs, visio });
    await screen.findByText(texte);
    expect(screen.queryByRole('button', { name: 'Prévoir une salle' }) !== null).toBe(prevoir);
    if (prevoir) {
      const select = screen.getByLabelText('Type de salle') as HTMLSelectElement;
      for (const o of select.options) o.selected = o.value === 'assemblee';
      await fireEvent.change(select);
      await fireEvent.click(screen.getByRole('button', { name: 'Prévoir une salle' }));
      expect(visio).toHaveBeenCalledWith('ouvrir', 'assemblee');
    }
  });

  it('une messagerie non connectée propose de la connecter', async () => {
    pont.repondre('talk_etat', TALK_ABSENT);
    render(CarteSalle, { ...base, jeton: 'tok1' });
    await screen.findByRole('button', { name: 'Connecter les messages' });
    expect(pont.appelsDe('talk_salle')).toEqual([]);
  });

  it('une salle ouverte montre la conversation et, pour un gestionnaire, la fermeture confirmée', async () => {
    pont.repondre('talk_salle', salleTalk('tok1'));
    const visio = vi.fn(async () => {});
    render(CarteSalle, { ...base, jeton: 'tok1', visio });
    await fireEvent.click(await screen.findByRole('button', { name: 'Fermer la salle…' }));
    expect(screen.getByText('Le clavardage sera versé aux notes de la séance, puis la salle sera retirée de la messagerie.')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Fermer la salle' }));
    expect(visio).toHaveBeenCalledWith('fermer', undefined);
  });
});
