import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { compteConnecte, laisserFiler, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { default: NouveauRendezVous } = await import('./NouveauRendezVous.svelte');
const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');

function monter(champs: Record<string, unknown> = {}) {
  const oncree = vi.fn();
  render(NouveauRendezVous, { jour: '2026-03-02', heure: null, liberationsVisibles: false, oncree, onannuler: vi.fn(), ...champs });
  return oncree;
}

beforeEach(() => {
  pont.reinitialiser();
  appli.compte = compteConnecte() as any;
  appli.message = null;
  droits.personne = { id: 7 };
  droits.portee = 'tous';
  droits.liste = [
    { id: 'a1', nom: 'Syndicat du soutien', nom_court: 'SdS', capacites: { create_items: true }, roles: ['membre'] },
    { id: 'a2', nom: 'SEE', capacites: { create_items: true }, roles: ['delegue'] },
  ] as any;
});
afterEach(() => cleanup());

describe('création dans l’agenda', () => {
  it('seulement create_items : pas d’onglets, le formulaire de tâche ; un nouvel essai garde l’id ; « membre » seulement : pas de porteur', async () => {
    const oncree = monter({ heure: 14 });
    expect(screen.getByRole('heading').textContent).toBe('Nouveau · Lundi 2 mars, 14 h 00');
    expect(screen.queryByRole('tablist')).toBeNull();
    await fireEvent.input(screen.getByRole('textbox', { name: 'Titre' }), { target: { value: '  Appeler Ana  ' } });
    pont.echouer('app_ecrire', { genre: 'serveur', message: 'Refusé. (REFUS, 400)' });
    await fireEvent.click(screen.getByRole('button', { name: 'Créer la tâche' }));
    await laisserFiler();
    expect(appli.message).toBe('Refusé.');
    pont.repondre('app_ecrire', {});
    const creer = screen.getByRole('button', { name: 'Créer la tâche' });
    await fireEvent.click(creer);
    await fireEvent.click(creer);
    await laisserFiler();
    const envois = pont.appelsDe('app_ecrire').map((a) => a.args.corps as any);
    expect(envois).toHaveLength(2);
    expect(envois[0]).toEqual({ id: envois[0].id, accreditation: 'a1', titre: 'Appeler Ana', genre: 'suivi', echeance: '2026-03-02' });
    expect(envois[1].id).toBe(envois[0].id);
    expect(oncree).toHaveBeenCalledWith('tache', envois[0].id);
    expect(appli.message).toBe('Tâche créée.');
    cleanup();
    monter({ jour: '2026-03-03' });
    await fireEvent.input(screen.getByRole('textbox', { name: 'Titre' }), { target: { value: 'Autre' } });
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Syndicat' }), 'a2');
    await fireEvent.click(screen.getByRole('button', { name: 'Créer la tâche' }));
    await laisserFiler();
    const dernier = pont.appelsDe('app_ecrire').at(-1)!.args.corps as any;
    expect([dernier.id === envois[0].id, dernier.porteur, dernier.accreditation]).toEqual([false, 7, 'a2']);
  });

  it('les genres offerts par les droits ; rien d’offert ; la note des audiences', () => {
    droits.liste = [{ id: 'a1', nom: 'SdS', capacites: { manage_events: true, create_items: true } }] as any;
    monter({ liberationsVisibles: true, genreInitial: 'liberation' });
    expect(screen.getAllByRole('tab').map((t) => [t.textContent, t.getAttribute('aria-selected')])).toEqual([
      ['Séance', 'false'],
      ['Tâche', 'false'],
      ['Libération', 'true'],
    ]);
    expect(screen.getByText('Une audience se crée dans Tarnelle, sur le web.')).toBeTruthy();
    cleanup();
    droits.liste = [] as any;
    monter();
    expect(screen.getByText("Vous ne pouvez rien créer dans l'agenda de vos syndicats.")).toBeTruthy();
  });

  it('un créneau à 23 h donne 23:00 → 23:59', () => {
    monter({ heure: 23 });
    const panneau = screen.getByRole('region', { name: 'Nouveau rendez-vous' });
    expect([panneau.dataset.debut, panneau.dataset.fin]).toEqual(['2026-03-02T23:00', '2026-03-02T23:59']);
  });

  it('une libération se prévoit depuis le créneau, avec ses heures et les réglages du syndicat', async () => {
    droits.liste = [{ id: 'a1', nom: 'SdS', livre: { deposer: true } }] as any;
    pont.repondre('app_lire', () => ({
      donnees: { formulaire: { liberation: { modes: [{ cle: 'syndicat', libelle: 'Le syndicat' }], mode_habituel: 'syndicat', rappels: [60] } } },
      hors_ligne: false,
      quand_ms: 0,
    }));
    pont.repondre('app_ecrire', ({ corps }: { corps: Record<string, unknown> }) => ({ liberation: { id: 'l7', ...corps } }));
    const oncree = monter({ heure: 14, liberationsVisibles: true, genreInitial: 'liberation' });
    await screen.findByLabelText('Le syndicat');
    expect([(screen.getByLabelText('Début') as HTMLInputElement).value, (screen.getByLabelText('Fin') as HTMLInputElement).value]).toEqual(['14:00', '15:00']);
    await fireEvent.click(screen.getByRole('button', { name: 'Prévoir la libération' }));
    await laisserFiler();
    expect(pont.appelsDe('app_ecrire')[0].args).toMatchObject({
      chemin: 'liberations',
      corps: { accreditation: 'a1', date: '2026-03-02', mode: 'syndicat', rappel_minutes: 60, debut: '14:00', fin: '15:00' },
    });
    expect(oncree).toHaveBeenCalledWith('liberation', 'l7');
    expect(appli.message).toBe('Libération prévue.');
  });

  it('une séance : le formulaire de séance reçoit le jour et le créneau, et sa création remonte à l’agenda', async () => {
    droits.liste = [{ id: 'a1', nom: 'Syndicat du soutien', capacites: { manage_events: true }, roles: ['conseiller'] }] as any;
    pont.repondre('app_lire', { donnees: {}, hors_ligne: false, quand_ms: 0 });
    pont.repondre('app_ecrire', { id: 'n1' });
    const oncree = monter({ heure: 14 });
    expect((screen.getByLabelText('Date') as HTMLInputElement).value).toBe('2026-03-02');
    expect((screen.getByLabelText('Début') as HTMLInputElement).value).toBe('14:00');
    expect((screen.getByLabelText('Fin') as HTMLInputElement).value).toBe('15:00');
    await fireEvent.input(screen.getByRole('textbox', { name: 'Titre' }), { target: { value: 'Exécutif' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Créer la séance' }));
    await laisserFiler();
    expect(pont.appelsDe('app_ecrire')[0].args).toMatchObject({ chemin: 'seances', corps: { debut: '2026-03-02T14:00', fin: '2026-03-02T15:00' } });
    expect(oncree).toHaveBeenCalledWith('seance', 'n1');
  });
});
