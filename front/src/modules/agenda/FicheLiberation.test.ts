import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { laisserFiler, lecture, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { default: FicheLiberation } = await import('./FicheLiberation.svelte');
const { droits } = await import('../../noyau/droits.svelte');

const o = { id: 'o1', nature: 'liberation', identifiant: 'l1', titre: 'Libération quorvane — Congrès', debut: '2026-03-02T09:00' };
const liberation = (champs: Record<string, unknown> = {}) => ({
  liberation: { id: 'l1', modifiable: true, date: '2026-03-02', debut: '09:00', fin: '16:30', heures: 7.5, lieu: 'Québec', mode_libelle: 'Employeur', rappel_minutes: 1440, accreditation: 'a1', ...champs },
});

async function monter(champs: Record<string, unknown> = {}) {
  const onannulee = vi.fn();
  render(FicheLiberation, { o, teinte: '#0f766e', onannulee, ...champs });
  await laisserFiler();
  return onannulee;
}

beforeEach(() => {
  pont.reinitialiser();
  droits.liste = [{ id: 'a1', nom: 'SdS', livre: { deposer: true } }] as any;
  droits.modules = [];
});
afterEach(() => cleanup());

describe('fiche d’une libération', () => {
  it('montre la libération et l’annule après confirmation, une fois', async () => {
    pont.repondre('app_lire', lecture(liberation()));
    const onannulee = await monter();
    expect(screen.getByRole('heading').textContent).toBe('Congrès');
    expect(screen.getByText('Lundi 2 mars 2026, 9 h → 16 h 30')).toBeTruthy();
    expect(screen.getByText('7,5 h')).toBeTruthy();
    expect(screen.getByText('La veille')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Annuler la libération' }));
    pont.repondre('app_ecrire', {});
    const oui = screen.getByRole('button', { name: "Oui, l'annuler" });
    await fireEvent.click(oui);
    await fireEvent.click(oui);
    await laisserFiler();
    expect(pont.appelsDe('app_ecrire').map((a) => [a.args.methode, a.args.chemin])).toEqual([['DELETE', 'liberations/l1']]);
    expect(onannulee).toHaveBeenCalledTimes(1);
  });

  it('reprise par un rapport : ni « Modifier », ni rappel, ni annulation', async () => {
    pont.repondre('app_lire', lecture(liberation({ modifiable: false })));
    await monter({ onmodifier: vi.fn() });
    expect(screen.getByText('Un rapport de dépenses a repris cette libération : elle ne se modifie plus.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Modifier' })).toBeNull();
    expect(screen.queryByText('Rappel')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Annuler la libération' })).toBeNull();
  });

  it('un échec de l’annulation montre son texte et ferme la confirmation', async () => {
    pont.repondre('app_lire', lecture(liberation()));
    await monter({ confirmerInitial: true });
    pont.echouer('app_ecrire', { genre: 'serveur', message: 'Déjà remboursée. (VERROUILLE, 409)' });
    await fireEvent.click(screen.getByRole('button', { name: "Oui, l'annuler" }));
    await laisserFiler();
    expect(screen.getByRole('alert').textContent).toBe('Déjà remboursée.');
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});
