// The article picker against the fake bridge: loading per union, the
// unavailable agreement, choosing a result.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { erreurDorsale, lecture, pont } from '../../essais/pontFactice';
import ChoixArticles from './ChoixArticles.svelte';

const paquets: Record<string, unknown> = {
  a1: { etag: 'x', articles: [{ numero: '12', titre: 'Bottes', clauses: [{ numero: '12.01', texte: 'Les bottes.' }] }] },
  a2: { etag: 'y', articles: [{ numero: '30', titre: 'Bottines', clauses: [] }] },
};
const union = (chemin: unknown) => decodeURIComponent(String(chemin).split('accreditation=')[1]);

beforeEach(() => {
  pont.reinitialiser();
  pont.repondre('app_lire', ({ chemin }: Record<string, unknown>) => lecture(paquets[union(chemin)]));
});
afterEach(() => cleanup());

const recherche = () => screen.getByRole('searchbox', { name: 'Chercher un article dans la convention' }) as HTMLInputElement;
const champ = () => screen.getByLabelText('Articles de la convention') as HTMLInputElement;
const options = () => screen.queryAllByRole('option').map((o) => o.textContent?.trim());

describe("le sélecteur d'articles", () => {
  it('charge_au_focus_puis_choisit_sans_doublon', async () => {
    render(ChoixArticles, { accreditation: 'a1', value: '9.07' });
    expect(pont.appelsDe('app_lire')).toHaveLength(0);
    await fireEvent.focus(recherche());
    await fireEvent.input(recherche(), { target: { value: 'bot' } });
    await waitFor(() => expect(options()).toEqual(['12 Bottes', '12.01 Bottes — Les bottes.']));
    await fireEvent.pointerDown(screen.getByText('12.01'));
    expect(champ().value).toBe('9.07, 12.01');
    expect(recherche().value).toBe('');
    await fireEvent.input(recherche(), { target: { value: '12.0' } });
    await fireEvent.click(await screen.findByText('12.01'));
    expect(champ().value).toBe('9.07, 12.01');
    await fireEvent.input(recherche(), { target: { value: 'zz' } });
    expect(await screen.findByText('Aucun article ne correspond.')).toBeTruthy();
    await fireEvent.focus(recherche());
    expect(pont.appelsDe('app_lire').filter((a) => String(a.args.chemin).startsWith('convention/paquet'))).toHaveLength(1);
  });

  it('un_autre_syndicat_lit_sa_propre_convention', async () => {
    const { rerender } = render(ChoixArticles, { accreditation: 'a1' });
    await fireEvent.focus(recherche());
    await fireEvent.input(recherche(), { target: { value: 'bot' } });
    await waitFor(() => expect(options()).toHaveLength(2));
    await rerender({ accreditation: 'a2' });
    await waitFor(() => expect(options()).toEqual(['30 Bottines']));
    await rerender({ accreditation: 'a1' });
    await waitFor(() => expect(options()).toHaveLength(2));
    expect(pont.appelsDe('app_lire').filter((a) => String(a.args.chemin).startsWith('convention/paquet')).map((a) => union(a.args.chemin))).toEqual(['a1', 'a2']);
  });

  it('une_convention_indisponible_laisse_le_champ_des_numeros', async () => {
    pont.echouer('app_lire', erreurDorsale('commande_hors_ligne'));
    render(ChoixArticles, { accreditation: 'a1', value: '4.01' });
    await fireEvent.focus(recherche());
    expect(await screen.findByText("La convention n'est pas disponible : écrivez les numéros.")).toBeTruthy();
    expect(screen.queryByRole('searchbox')).toBeNull();
    await fireEvent.input(champ(), { target: { value: '4.01, 5' } });
    expect(champ().value).toBe('4.01, 5');
  });

  it('sans_syndicat_rien_n_est_lu', async () => {
    render(ChoixArticles, {});
    await fireEvent.focus(recherche());
    await fireEvent.input(recherche(), { target: { value: '12' } });
    expect(pont.appelsDe('app_lire')).toHaveLength(0);
    expect(screen.queryByText('Aucun article ne correspond.')).toBeNull();
  });
});
