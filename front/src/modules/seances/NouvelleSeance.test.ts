// The computer's zone is far from the union's: "tomorrow" stays Montreal's.
process.env.TZ = 'Asia/Tokyo';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { compteConnecte, erreurDorsale, lecture, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { magasinTalk } = await import('../messages/magasinTalk.svelte');
const { default: NouvelleSeance } = await import('./NouvelleSeance.svelte');

import type { Objet } from '../../noyau/lecteurs';
const HORS_LIGNE = erreurDorsale('commande_hors_ligne');

const union = (id: string) => ({ id, nom: `Syndicat ${id}`, nom_court: id.toUpperCase(), capacites: { manage_events: true }, roles: ['conseiller'] });

function brancher(types: Objet | null = null) {
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
    if (chemin === 'seances/types') {
      if (!types) throw { genre: 'serveur', code: '', message: 'non (, 404)' };
      return lecture(types);
    }
    if (chemin.startsWith('membres?')) return lecture({ membres: [{ id: 'm1', nom: 'Ana Lévesque' }] });
    if (chemin.startsWith('seances/')) return lecture({ id: 'n1', revision: 'r7' });
    throw { genre: 'serveur', code: '', message: 'introuvable (, 404)' };
  });
  pont.repondre('app_ecrire', { data: { id: 'n1' } });
  pont.repondre('app_relire', null);
}

const ecritures = () => pont.appelsDe('app_ecrire').map((a) => a.args);
const champ = (nom: string) => screen.getByLabelText(nom) as HTMLInputElement;

beforeEach(() => {
  pont.reinitialiser();
  appli.compte = compteConnecte() as any;
  appli.message = null;
  droits.vider();
  droits.liste = [union('a1'), union('a2')] as any;
  droits.chargee = true;
  magasinTalk.annuaire = null;
  magasinTalk.annuaireErreur = null;
});

afterEach(() => vi.useRealTimers());

describe('la nouvelle séance', () => {
  it.each([
    ['23 h 30 le 8 mars 2025 (passage à l’heure d’été)', '2025-03-09T04:30:00Z', '2025-03-09'],
    ['0 h 30 le 2 novembre 2025 (retour à l’heure normale)', '2025-11-02T04:30:00Z', '2025-11-03'],
  ])('par défaut demain est le jour civil suivant : %s', async (_nom, maintenant, attendu) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(maintenant));
    brancher();
    render(NouvelleSeance, { oncree: () => {}, onannuler: () => {} });
    expect(champ('Date').value).toBe(attendu);
    expect(champ('Début').value).toBe('19:00');
    expect(champ('Fin').value).toBe('21:00');
  });

  it('une création réessayée garde sa clé et son client_uid ; sans invité, pas de clé « invites »', async () => {
    brancher();
    const oncree = vi.fn();
    render(NouvelleSeance, { jourInitial: '2025-06-20', oncree, onannuler: () => {} });
    await fireEvent.input(champ('Titre'), { target: { value: ' Exécutif de juin ' } });
    pont.echouer('app_ecrire', HORS_LIGNE);
    await fireEvent.click(screen.getByRole('button', { name: 'Créer la séance' }));
    expect((await screen.findByRole('alert')).textContent).toBe('QuorvaneWeb ne répond pas : vous êtes hors ligne.');
    expect(champ('Titre').value).toBe(' Exécutif de juin ');
    pont.repondre('app_ecrire', { data: { id: 'n1' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Créer la séance' }));
    await waitFor(() => expect(oncree).toHaveBeenCalledWith('n1'));
    const [a, b] = ecritures();
    expect(a.cle).toBe(b.cle);
    expect((a.corps as Objet).client_uid).toBe((b.corps as Objet).client_uid);
    expect(a.corps).toEqual({
      accreditation: 'a1',
      titre: 'Exécutif de juin',
      type: 'executif',
      debut: '2025-06-20T19:00',
      fin: '2025-06-20T21:00',
      visibilite: 'invites',
      client_uid: (a.corps as Objet).client_uid,
    });
  });

  it('une fin avant le début est refusée sur place, rien ne part', async () => {
    brancher();
    render(NouvelleSeance, { jourInitial: '2025-06-20', oncree: () => {}, onannuler: () => {} });
    await fireEvent.input(champ('Titre'), { target: { value: 'CE' } });
    await fireEvent.input(champ('Fin'), { target: { value: '18:00' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Créer la séance' }));
    expect((await screen.findByRole('alert')).textContent).toBe('La fin doit venir après le début.');
    expect(ecritures()).toEqual([]);
  });

  it('avec « Salle Quorvane », la salle est prévue avec la révision lue ; un échec le dit sans défaire la séance', async () => {
    brancher();
    const oncree = vi.fn();
    render(NouvelleSeance, { jourInitial: '2025-06-20', oncree, onannuler: () => {} });
    await fireEvent.input(champ('Titre'), { target: { value: 'AG' } });
    await fireEvent.click(screen.getByLabelText('Salle Quorvane'));
    let n = 0;
    pont.repondre('app_ecrire', () => {
      if (n++ === 0) return { id: 'n1' };
      throw { genre: 'serveur', code: 'REFUS', message: 'Salle refusée (REFUS, 409)' };
    });
    await fireEvent.click(screen.getByRole('button', { name: 'Créer la séance' }));
    await waitFor(() => expect(oncree).toHaveBeenCalledWith('n1'));
    expect(ecritures()[1]).toMatchObject({
      chemin: 'seances/n1',
      corps: { geste: 'visio', action: 'ouvrir', mode: 'reunion' },
      revision: 'r7',
    });
    expect(appli.message).toBe("Séance créée, mais la salle n'a pas pu être prévue : Salle refusée Ouvrez la séance pour réessayer.");
  });
});

describe('le choix des invités', () => {
  async function ouvrirInvites() {
    await fireEvent.click(screen.getByRole('button', { name: '▸ Inviter' }));
  }

  it('un invité de l’extérieur sans point après l’arobase est refusé ; un bon est ajouté et compté', async () => {
    brancher();
    render(NouvelleSeance, { oncree: () => {}, onannuler: () => {} });
    await ouvrirInvites();
    await fireEvent.input(champ('Nom'), { target: { value: 'Zoé' } });
    await fireEvent.input(champ('Courriel'), { target: { value: 'zoe@exemple' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Ajouter' }));
    expect(screen.getByRole('alert').textContent).toBe("Courriel invalide : il faut un point après l'arobase.");
    expect(screen.queryByText('Zoé · zoe@exemple')).toBeNull();
    await fireEvent.input(champ('Courriel'), { target: { value: 'zoe@exemple.ca' } });
    await fireEvent.keyDown(champ('Courriel'), { key: 'Enter' });
    expect(screen.getByText('Zoé · zoe@exemple.ca')).toBeTruthy();
    expect(screen.getByRole('button', { name: '▾ Inviter · 1' })).toBeTruthy();
    expect(champ('Nom').value).toBe('');
    // The same address a second time, in other letters: not added again.
    await fireEvent.input(champ('Nom'), { target: { value: 'Zoé B.' } });
    await fireEvent.input(champ('Courriel'), { target: { value: ' Zoe@Exemple.ca ' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Ajouter' }));
    expect(screen.getByRole('alert').textContent).toBe('Zoe@Exemple.ca est déjà invité·e.');
    expect(screen.queryByText(/Zoé B\./)).toBeNull();
    expect(screen.getByRole('button', { name: '▾ Inviter · 1' })).toBeTruthy();
  });

  it('la recherche de membres attend 300 ms et deux lettres ; changer de syndicat vide les invités', async () => {
    vi.useFakeTimers();
    brancher({ types: { a2: [{ id: 'ce2', nom: 'CE du a2', base: 'executif' }] }, employeur: {} });
    render(NouvelleSeance, { oncree: () => {}, onannuler: () => {} });
    await ouvrirInvites();
    const recherche = screen.getByLabelText('Chercher un membre');
    await fireEvent.input(recherche, { target: { value: 'a' } });
    await vi.advanceTimersByTimeAsync(400);
    await fireEvent.input(recherche, { target: { value: 'an' } });
    await vi.advanceTimersByTimeAsync(299);
    expect(pont.appelsDe('app_lire').filter((a) => String(a.args.chemin).startsWith('membres?'))).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    const membres = pont.appelsDe('app_lire').filter((a) => String(a.args.chemin).startsWith('membres?'));
    expect(membres.map((a) => a.args)).toEqual([{ chemin: 'membres?accreditation=a1&q=an', garder: false }]);
    await fireEvent.click(await screen.findByRole('button', { name: '+ Ana Lévesque' }));
    expect(screen.getByRole('button', { name: '▾ Inviter · 1' })).toBeTruthy();
    const select = screen.getByLabelText('Syndicat') as HTMLSelectElement;
    for (const o of select.options) o.selected = o.value === 'a2';
    await fireEvent.change(select);
    expect(screen.getByRole('button', { name: '▾ Inviter' })).toBeTruthy();
    expect((screen.getByLabelText('Type') as HTMLSelectElement).value).toBe('ce2');
  });
});
