import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { bilan, compteConnecte, pont, rulvaConnecte } from '../essais/pontFactice';

vi.mock('../lib/pont', async () => (await import('../essais/pontFactice')).modulePont);

const { default: BarreModule } = await import('./BarreModule.svelte');
const { appli } = await import('./appli.svelte');
const { droits } = await import('./droits.svelte');

const derniere = (champs: object) => ({ quand_ms: 1, bilan: bilan(), erreur: null, passagere: false, suppression_massive: false, ...champs });

beforeEach(() => {
  pont.reinitialiser();
  appli.compte = compteConnecte() as any;
  appli.rulva = null;
  appli.annonces = null;
  appli.rulvaConnexion = false;
  droits.liste = [];
});
afterEach(() => cleanup());

describe('barre du module', () => {
  it('une_suppression_massive_seule_donne_le_badge_1_et_la_confirmation', async () => {
    appli.rulva = rulvaConnecte({ derniere: derniere({ suppression_massive: true }) }) as any;
    render(BarreModule, { titre: 'Griefs' });
    const etat = screen.getByRole('button', { name: /À jour/ });
    expect(etat.querySelector('.pastille')?.textContent).toBe('1');
    await fireEvent.click(etat);
    expect(screen.getByRole('region', { name: 'Synchronisation' })).toBeTruthy();
    pont.repondre('synchroniser', rulvaConnecte());
    await fireEvent.click(screen.getByRole('button', { name: 'Confirmer les suppressions' }));
    expect(pont.appelsDe('synchroniser')[0].args).toEqual({ autoriserSuppressions: true });
  });

  it('le_detail_se_ferme_sur_echap_en_rendant_le_focus_et_sur_un_appui_dehors_mais_pas_dedans', async () => {
    appli.rulva = rulvaConnecte() as any;
    render(BarreModule, { titre: 'Foliens' });
    const etat = screen.getByRole('button', { name: /Documents connectés/ });
    const detail = () => screen.queryByRole('region', { name: 'Synchronisation' });
    await fireEvent.click(etat);
    const bouton = screen.getByRole('button', { name: 'Synchroniser maintenant' });
    bouton.focus();
    await fireEvent.keyDown(bouton, { key: 'Escape' });
    expect(detail()).toBeNull();
    expect(document.activeElement).toBe(etat);
    await fireEvent.click(etat);
    await fireEvent.pointerDown(detail()!);
    expect(detail()).toBeTruthy();
    // A press on the toggle itself is its toggle: one press, closed.
    await fireEvent.pointerDown(etat);
    await fireEvent.click(etat);
    expect(detail()).toBeNull();
    await fireEvent.click(etat);
    await fireEvent.pointerDown(screen.getByRole('heading', { name: 'Foliens' }));
    expect(detail()).toBeNull();
  });

  it('un_changement_refuse_se_dit_sans_le_code_du_programme', async () => {
    appli.rulva = rulvaConnecte() as any;
    // The refusal as the program writes it, its status at the end.
    appli.annonces = { en_attente: 1, bloquees: [['Syndicat', 'Le serveur a refusé la demande (erreur 404). Réessayer. (404)']] };
    render(BarreModule, { titre: 'Foliens' });
    await fireEvent.click(screen.getByRole('button', { name: /Documents connectés/ }));
    expect(screen.getByRole('listitem').textContent).toBe('Syndicat : Le serveur a refusé la demande (erreur 404). Réessayer.');
  });

  it('six_changements_refuses_en_montrent_cinq', async () => {
    appli.rulva = rulvaConnecte() as any;
    appli.annonces = { en_attente: 0, bloquees: Array.from({ length: 6 }, (_, i) => [`Notes/p${i}.md`, 'refusé'] as [string, string]) };
    render(BarreModule, { titre: 'Foliens' });
    await fireEvent.click(screen.getByRole('button', { name: /Documents connectés/ }));
    expect(screen.getByText('6 changement(s) refusé(s) par QuorvaneWeb')).toBeTruthy();
    expect(screen.getAllByRole('listitem')).toHaveLength(5);
    pont.repondre('annonces_envoyer', { en_attente: 0, bloquees: [] });
    await fireEvent.click(screen.getByRole('button', { name: 'Réessayer' }));
    expect(pont.appelsDe('annonces_envoyer')[0].args).toEqual({ relancer: true });
  });

  it.each([
    [1, false],
    [2, true],
  ])('avec %i syndicat(s) le choix de portée est montré : %s', (n, montre) => {
    droits.liste = Array.from({ length: n }, (_, i) => ({ id: `a${i}`, nom: `Syndicat ${i}` }));
    render(BarreModule, { titre: 'Griefs', portee: true });
    expect(screen.queryByRole('combobox', { name: 'Syndicat' }) !== null).toBe(montre);
  });

  it.each<[string, () => void, string]>([
    ['connexion en cours', () => (appli.rulvaConnexion = true), 'Connexion à vos documents… (si une page de QuorvaneWeb s\'ouvre, autorisez l\'application)'],
    ['refusé', () => (appli.rulva = rulvaConnecte({ refuse: true }) as any), 'Reconnecter les documents'],
    ['connecté au serveur sans nuage', () => {}, 'Connecter les documents'],
  ])('zone de synchronisation : %s', (_nom, preparer, texte) => {
    preparer();
    render(BarreModule, { titre: 'Agenda' });
    expect(screen.getByText(texte)).toBeTruthy();
  });
});
