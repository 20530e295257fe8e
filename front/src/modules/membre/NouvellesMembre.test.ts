// The news tab against the fake bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { erreurDorsale, pont } from '../../essais/pontFactice';
import { navigation } from '../../noyau/navigation.svelte';
import NouvellesMembre from './NouvellesMembre.svelte';
import { espaceMembre } from './espaceMembre.svelte';

const bouton = (nom: string) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;
// Noon UTC: the same day on a computer set to any zone from UTC-11 to UTC+11.
const LISTE = { nouvelles: [{ id: 'n1', objet: 'Assemblée', envoyee_le: '2026-03-04T12:00:00Z' }, { id: 'n 2', objet: 'Grève', envoyee_le: 'jamais' }] };
const HOSTILE = '<p>Avant<script>window.piege = 1</script><img src="x" onerror="window.piege = 2"> <a href="javascript:alert(1)">faux</a> <a href="https://quorvane.ca/a">vrai</a> après</p>';

beforeEach(() => {
  pont.reinitialiser();
  espaceMembre.oublier();
});
afterEach(() => cleanup());


describe('les nouvelles', () => {
  it.each([
    [{ nouvelles: [] }, 'Aucune nouvelle pour le moment. Les nouvelles de votre syndicat arriveront ici.'],
    [{ nouvelles: 'pas une liste' }, 'Aucune nouvelle pour le moment. Les nouvelles de votre syndicat arriveront ici.'],
  ])('liste vide %j', async (donnees, texte) => {
    pont.lirePar({ 'membre/nouvelles': donnees });
    render(NouvellesMembre);
    expect(await screen.findByText(texte)).toBeTruthy();
  });

  it('un_corps_hostile_ne_montre_ni_script_ni_gestionnaire_et_un_lien_s_ouvre_dehors', async () => {
    pont.lirePar({ 'membre/nouvelles': LISTE, 'membre/nouvelles?id=n1': { nouvelles: [{ ...LISTE.nouvelles[0], objet: 'Assemblée générale', html: HOSTILE }] } });
    pont.repondre('ouvrir_lien', null);
    const { container } = render(NouvellesMembre);
    await fireEvent.click(await screen.findByRole('button', { name: /Assemblée/ }));
    expect(await screen.findByRole('heading', { name: 'Assemblée générale' })).toBeTruthy();
    expect(screen.getByText(/4 mars 2026/)).toBeTruthy();
    const corps = container.querySelector('.corps')!;
    expect(corps.textContent).toBe('Avant faux vrai après');
    expect(corps.querySelector('script, [onerror]')).toBeNull();
    expect(corps.querySelector('img')?.hasAttribute('src')).toBe(false);
    expect(screen.getByText('faux').hasAttribute('href')).toBe(false);
    const clic = new MouseEvent('click', { bubbles: true, cancelable: true });
    screen.getByText('vrai').dispatchEvent(clic);
    expect(clic.defaultPrevented).toBe(true);
    await waitFor(() => expect(pont.appelsDe('ouvrir_lien').map((a) => a.args)).toEqual([{ url: 'https://quorvane.ca/a' }]));
    expect((window as { piege?: number }).piege).toBeUndefined();
  });

  it('une_deuxieme_nouvelle_ouverte_avant_la_reponse_montre_seulement_la_sienne', async () => {
    let premiere: (v: unknown) => void = () => {};
    pont.lirePar({
      'membre/nouvelles': LISTE,
      'membre/nouvelles?id=n1': new Promise((r) => (premiere = r)),
      'membre/nouvelles?id=n%202': { nouvelles: [{ id: 'n 2', objet: 'Grève', texte: 'Ligne un\nLigne   deux' }] },
    });
    render(NouvellesMembre);
    await fireEvent.click(await screen.findByRole('button', { name: /Assemblée/ }));
    expect(screen.getByText('Chargement…')).toBeTruthy();
    await fireEvent.click(bouton('← Nouvelles'));
    await fireEvent.click(await screen.findByRole('button', { name: /Grève/ }));
    const texte = await screen.findByText(/Ligne un/);
    expect(texte.textContent).toBe('Ligne un\nLigne   deux');
    premiere({ nouvelles: [{ id: 'n1', objet: 'Assemblée', html: '<p>Mauvais corps</p>' }] });
    await new Promise((r) => setTimeout(r, 10));
    expect(screen.queryByText('Mauvais corps')).toBeNull();
    expect(screen.getByRole('heading', { name: 'Grève' })).toBeTruthy();
  });

  it('un_echec_du_detail_reste_dans_la_nouvelle_et_le_retour_la_ferme', async () => {
    pont.lirePar({ 'membre/nouvelles': LISTE, 'membre/nouvelles?id=n1': new Error('Nouvelle retirée (INTROUVABLE, 404)') });
    render(NouvellesMembre);
    await fireEvent.click(await screen.findByRole('button', { name: /Assemblée/ }));
    expect(await screen.findByText('Nouvelle retirée')).toBeTruthy();
    expect(navigation.retour()).toBe(true);
    expect(await screen.findByRole('button', { name: /Grève/ })).toBeTruthy();
  });

  it('une_liste_en_echec_montre_l_erreur_et_reessayer', async () => {
    pont.echouer('app_lire', erreurDorsale('commande_hors_ligne'));
    render(NouvellesMembre);
    expect(await screen.findByText('QuorvaneWeb ne répond pas. Vérifiez votre connexion à Internet.')).toBeTruthy();
    pont.lirePar({ 'membre/nouvelles': LISTE });
    await fireEvent.click(bouton('Réessayer'));
    expect(await screen.findByRole('button', { name: /Grève/ })).toBeTruthy();
    expect(espaceMembre.erreur).toBeNull();
  });
});
