process.env.TZ = 'Asia/Tokyo';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { compteConnecte, erreurDorsale, lecture, pont } from '../../essais/pontFactice';

import { boutonsSansStyle } from '../../essais/boutons';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { default: ConsoleProcesVerbal } = await import('./ConsoleProcesVerbal.svelte');

import type { Objet } from '../../noyau/lecteurs';
const HORS_LIGNE = erreurDorsale('commande_hors_ligne');

const pv = (revision: number, champs: Objet = {}) => ({
  ouvert: true,
  meeting: { title: 'CE de juin', revision },
  current_session_id: 'sess1',
  agenda: [
    { id: 'p1', label: '1', title: 'Ouverture' },
    { id: 'p2', label: '2', title: 'Griefs', progress: 'active', decisions: { adoptees: 1 } },
    { id: 'p21', label: '1', title: 'G-7', parent_id: 'p2' },
  ],
  entries: [],
  ...champs,
});

const note = (id: string, body: string, point = 'p2') => ({
  id,
  type: 'note',
  agenda_item_id: point,
  captured_at: '2025-06-10T19:05:00-04:00',
  body,
});

const ecritures = () => pont.appelsDe('app_ecrire').map((a) => a.args);
const lecturesChangements = () =>
  pont.appelsDe('app_lire').filter((a) => String(a.args.chemin).includes('/changements?'));

async function monter(premiere: Objet = pv(3)) {
  pont.repondre('app_lire', lecture(premiere));
  render(ConsoleProcesVerbal, { evenement: 's 1', titre: 'Séance', peutGerer: true, onretour: () => {} });
  await vi.advanceTimersByTimeAsync(0);
  await screen.findByText('CE de juin');
}

beforeEach(() => {
  vi.useFakeTimers();
  pont.reinitialiser();
  appli.compte = compteConnecte() as any;
  appli.message = null;
  pont.repondre('app_relire', null);
});

afterEach(() => vi.useRealTimers());

describe('la console du procès-verbal', () => {
  it('le point en cours est choisi ; son titre porte le numéro ; un sous-point porte celui du parent', async () => {
    await monter();
    expect(screen.getByRole('heading', { level: 3, name: 'Point 2 · Griefs' })).toBeTruthy();
    expect(screen.getByRole('button', { name: /^2\.1\. G-7/ })).toBeTruthy();
    expect(screen.getByRole('button', { name: /^2\. Griefs 1 ✓/ })).toBeTruthy();
  });

  it('un point ou une entrée répétés n’ont qu’une ligne ; la console reste utilisable', async () => {
    const base = pv(3);
    await monter(pv(3, { agenda: [...base.agenda, base.agenda[1]], entries: [note('e1', 'une'), note('e1', 'une'), note('e2', 'deux')] }));
    expect(screen.getAllByRole('button', { name: /^2\. Griefs/ })).toHaveLength(1);
    expect([...document.querySelectorAll('[data-entree]')].map((e) => e.getAttribute('data-entree'))).toEqual(['e1', 'e2']);
  });

  it('une lecture à la fois : une lecture lente ne se double pas ; une réponse plus ancienne est écartée', async () => {
    await monter(pv(3, { entries: [note('e1', 'récente')] }));
    let liberer: (v: unknown) => void = () => {};
    pont.repondre('app_lire', () => new Promise((r) => (liberer = r)));
    await vi.advanceTimersByTimeAsync(5000);
    await vi.advanceTimersByTimeAsync(5000);
    await vi.advanceTimersByTimeAsync(5000);
    expect(lecturesChangements().map((a) => a.args)).toEqual([
      { chemin: 'seances/s%201/pv/changements?depuis=3', garder: false },
    ]);
    liberer(lecture(pv(2, { entries: [note('e0', 'vieille')] })));
    await vi.advanceTimersByTimeAsync(0);
    expect(screen.getByText('récente')).toBeTruthy();
    expect(screen.queryByText('vieille')).toBeNull();
    pont.repondre('app_lire', lecture({ inchange: true }));
    await vi.advanceTimersByTimeAsync(5000);
    expect(lecturesChangements().length).toBe(2);
    expect(screen.getByText('récente')).toBeTruthy();
    pont.repondre('app_lire', lecture(pv(4, { entries: [note('e2', 'nouvelle')] })));
    await vi.advanceTimersByTimeAsync(5000);
    expect(screen.getByText('nouvelle')).toBeTruthy();
  });

  it('une note refusée par le réseau revient, suivie de ce qui a été tapé depuis ; renvoyée, elle garde son client_uid', async () => {
    await monter();
    let echouer: (e: unknown) => void = () => {};
    pont.repondre('app_ecrire', () => new Promise((_, r) => (echouer = r)));
    const champ = screen.getByLabelText('Note rapide') as HTMLInputElement;
    await fireEvent.input(champ, { target: { value: '  Quorum atteint ' } });
    await fireEvent.keyDown(champ, { key: 'Enter' });
    expect(champ.value).toBe('');
    expect(screen.getByText('Envoi…')).toBeTruthy();
    await fireEvent.input(champ, { target: { value: 'à 19 h ' } });
    echouer(HORS_LIGNE);
    await vi.advanceTimersByTimeAsync(0);
    expect(champ.value).toBe('Quorum atteint à 19 h');
    expect(screen.getByText('Connexion interrompue')).toBeTruthy();
    expect(appli.message).toBe("Hors ligne : cette saisie n'est pas partie. Gardez-la de côté et réessayez au retour du réseau.");
    pont.repondre('app_ecrire', pv(4, { entries: [note('e9', 'Quorum atteint')] }));
    await fireEvent.input(champ, { target: { value: 'Quorum atteint' } });
    await fireEvent.keyDown(champ, { key: 'Enter' });
    await vi.advanceTimersByTimeAsync(0);
    expect(screen.getByText('Toutes les entrées sont synchronisées')).toBeTruthy();
    const [a, b] = ecritures();
    expect(a.corps).toEqual({
      action: 'note_create',
      session_id: 'sess1',
      agenda_item_id: 'p2',
      body: 'Quorum atteint',
      client_uid: a.cle,
    });
    expect((b.corps as Objet).client_uid).toBe(a.cle);
    expect(b.cle).toBe(a.cle);
  });

  it('une note de blancs ne part pas', async () => {
    await monter();
    const champ = screen.getByLabelText('Note rapide');
    await fireEvent.input(champ, { target: { value: '   ' } });
    await fireEvent.keyDown(champ, { key: 'Enter' });
    expect(ecritures()).toEqual([]);
  });

  it('une proposition et son vote : « Contre » vide part à null ; mise sur table sans ton, « Remettre en débat » offert', async () => {
    const motion = {
      id: 'e5',
      type: 'motion',
      agenda_item_id: 'p2',
      captured_at: '2025-06-10T19:10:00-04:00',
      motion: { id: 'mo1', text: 'Appuyer le grief', disposition: 'tabled', tallies: [{ id: 't', method: 'show', for: 12, against: null, abstentions: 1 }] },
    };
    await monter(pv(3, { entries: [motion] }));
    const puce = screen.getByText('Mise sur table', { selector: '.puce' });
    expect(['ok', 'warning', 'danger'].some((ton) => puce.classList.contains(ton))).toBe(false);
    expect(screen.getByText('Main levée · pour 12, contre —, abst. 1')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Remettre en débat' })).toBeTruthy();
    pont.repondre('app_ecrire', pv(4, { entries: [motion] }));
    await fireEvent.click(screen.getByRole('button', { name: 'Inscrire le vote' }));
    await fireEvent.input(screen.getByLabelText('Pour'), { target: { value: '14' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Inscrire' }));
    await vi.advanceTimersByTimeAsync(0);
    expect(ecritures()[0].corps).toMatchObject({
      action: 'motion_tally',
      motion_id: 'mo1',
      round: 1,
      method: 'show',
      votes_for: 14,
      votes_against: null,
      abstentions: null,
    });
    expect(screen.queryByRole('button', { name: 'Inscrire' })).toBeNull();
  });

  it('un procès-verbal fermé s’ouvre par « state » ; une saisie s’annule pour une raison ; le dépôt confirmé recharge tout', async () => {
    await monter(pv(3, { ouvert: false, meeting: { title: 'CE de juin', revision: 3 } }));
    expect(screen.getByText("L'ordre du jour et les personnes convoquées seront repris de la séance.")).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Déposer le procès-verbal' })).toBeNull();
    pont.repondre('app_ecrire', pv(4, { entries: [note('e1', 'Quorum')] }));
    await fireEvent.click(screen.getByRole('button', { name: 'Ouvrir le procès-verbal' }));
    await vi.advanceTimersByTimeAsync(0);
    expect(ecritures()[0].corps).toEqual({ action: 'state', session_id: 'sess1', agenda_item_id: 'p2', client_uid: ecritures()[0].cle });
    pont.repondre('app_ecrire', pv(5, { entries: [{ ...note('e1', 'Quorum'), struck: true }] }));
    await fireEvent.click(screen.getByRole('button', { name: 'Annuler cette saisie' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Saisie en double' }));
    await vi.advanceTimersByTimeAsync(0);
    expect(ecritures()[1].corps).toMatchObject({ action: 'entry_strike', entry_id: 'e1', reason: 'Saisie en double' });
    expect(ecritures()[1].cle).not.toBe(ecritures()[0].cle);
    expect(screen.getByRole('button', { name: 'Rétablir' })).toBeTruthy();
    expect(boutonsSansStyle(document.querySelector('.entrees')!)).toEqual([]);
    pont.repondre('app_ecrire', {});
    const lectures = pont.appelsDe('app_lire').length;
    await fireEvent.click(screen.getByRole('button', { name: 'Déposer le procès-verbal' }));
    expect(screen.getByText('Déposer une version immuable du procès-verbal ?')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Confirmer le dépôt' }));
    await vi.advanceTimersByTimeAsync(0);
    expect(ecritures()[2]).toMatchObject({ chemin: 'seances/s%201/pv/deposer', corps: { confirmer: true } });
    expect(appli.message).toBe('Procès-verbal déposé.');
    expect(pont.appelsDe('app_lire').slice(lectures).map((a) => a.args.chemin)).toEqual(['seances/s%201/pv']);
  });
});
