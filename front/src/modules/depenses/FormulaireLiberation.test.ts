process.env.TZ = 'Asia/Tokyo';

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { compteConnecte, erreurDorsale, lecture, pont } from '../../essais/pontFactice';
import type { Objet } from '../../noyau/lecteurs';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { formulairesDepenses } = await import('../../noyau/api/depenses');
const { default: FormulaireLiberation } = await import('./FormulaireLiberation.svelte');

let reglages: Objet;

beforeEach(() => {
  pont.reinitialiser();
  formulairesDepenses.vider();
  appli.compte = compteConnecte({ portee_depenses: true }) as any;
  droits.vider();
  droits.liste = [{ id: 'a1', nom: 'Syndicat A', livre: { deposer: true } }] as any;
  droits.chargee = true;
  reglages = {
    modes: [
      { cle: 'syndicat', libelle: 'Le syndicat' },
      { cle: 'employeur', libelle: "L'employeur" },
    ],
    mode_habituel: 'syndicat',
    rappels: [30, 1440],
  };
  pont.repondre('app_lire', () => lecture({ formulaire: { liberation: reglages } }));
  pont.repondre('app_ecrire', ({ corps }: { corps: Objet }) => ({ liberation: { id: 'l9', ...corps } }));
});

const bouton = (nom: string) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;

function ouvrir(props: Objet = {}) {
  const onfini = vi.fn();
  const onannuler = vi.fn();
  render(FormulaireLiberation, { props: { onfini, onannuler, ...props } });
  return { onfini, onannuler };
}

const liberation = (champs: Objet = {}) => ({
  id: 'l1',
  accreditation: 'a1',
  date: '2025-03-12',
  debut: null,
  fin: null,
  heures: 7.5,
  motif: 'CRT',
  mode: 'employeur',
  mode_libelle: "L'employeur",
  rappel_minutes: 1440,
  modifiable: true,
  ...champs,
});

describe('nouvelle libération', () => {
  it('« 7,5 » heures partent en 7.50, avec une clé ; le rappel de 60 devient 30 chez ce syndicat', async () => {
    const { onfini } = ouvrir({ jour: '2025-03-12' });
    await screen.findByLabelText('Le syndicat');
    const rappel = screen.getByLabelText('Rappel') as HTMLSelectElement;
    expect([...rappel.options].map((o) => o.textContent)).toEqual(['Aucun rappel', '30 min avant', 'La veille']);
    expect(rappel.value).toBe('30');
    await fireEvent.click(screen.getByLabelText("Un nombre d'heures"));
    await fireEvent.input(screen.getByLabelText('Heures'), { target: { value: '7,5' } });
    await fireEvent.input(screen.getByLabelText('Motif'), { target: { value: '  Comité  ' } });
    await fireEvent.click(bouton('Prévoir la libération'));
    await waitFor(() => expect(onfini).toHaveBeenCalled());
    const [appel] = pont.appelsDe('app_ecrire');
    expect(appel.args).toMatchObject({ methode: 'POST', chemin: 'liberations' });
    expect(appel.args.cle).toMatch(/^[0-9a-f-]{36}$/);
    expect(appel.args.corps).toEqual({
      accreditation: 'a1',
      date: '2025-03-12',
      mode: 'syndicat',
      motif: 'Comité',
      lieu: '',
      dossier: '',
      rappel_minutes: 30,
      heures: '7.50',
    });
  });

  it('un essai après une réponse perdue garde sa clé', async () => {
    pont.echouer('app_ecrire', erreurDorsale('commande_page_html'));
    ouvrir({ jour: '2025-03-12' });
    await screen.findByLabelText('Le syndicat');
    await fireEvent.click(bouton('Prévoir la libération'));
    await screen.findByRole('alert');
    await fireEvent.click(bouton('Prévoir la libération'));
    await waitFor(() => expect(pont.appelsDe('app_ecrire')).toHaveLength(2));
    const [a, b] = pont.appelsDe('app_ecrire');
    expect(a.args.cle).toBe(b.args.cle);
  });

  it.each([
    ['0', true],
    ['25', true],
    ['1e1', true],
    ['24', false],
    ['0,5', false],
  ])('« %s » heures : enregistrement bloqué %s', async (heures, bloque) => {
    ouvrir();
    await screen.findByLabelText('Le syndicat');
    await fireEvent.click(screen.getByLabelText("Un nombre d'heures"));
    await fireEvent.input(screen.getByLabelText('Heures'), { target: { value: heures } });
    expect(bouton('Prévoir la libération').disabled).toBe(bloque);
  });

  it('une fin avant le début est refusée sur place', async () => {
    ouvrir();
    await screen.findByLabelText('Le syndicat');
    await fireEvent.input(screen.getByLabelText('Fin'), { target: { value: '08:00' } });
    expect(screen.getByText('La fin doit venir après le début.')).toBeTruthy();
    expect(bouton('Prévoir la libération').disabled).toBe(true);
  });

  it('hors ligne, rien n’attend : le geste le dit', async () => {
    pont.echouer('app_ecrire', erreurDorsale('commande_hors_ligne'));
    ouvrir();
    await screen.findByLabelText('Le syndicat');
    await fireEvent.click(bouton('Prévoir la libération'));
    expect((await screen.findByRole('alert')).textContent).toBe('Hors ligne : ce geste sera possible au retour du réseau.');
    expect(pont.noms()).not.toContain('envoi_garder');
  });
});

describe('libération existante', () => {
  it('en heures, enregistrée en heures : debut et fin null, par PATCH', async () => {
    const { onfini } = ouvrir({ liberation: liberation() });
    await screen.findByLabelText('Le syndicat');
    expect((screen.getByLabelText('Heures') as HTMLInputElement).value).toBe('7,5');
    await fireEvent.click(bouton('Enregistrer'));
    await waitFor(() => expect(onfini).toHaveBeenCalled());
    const [appel] = pont.appelsDe('app_ecrire');
    expect(appel.args).toMatchObject({ methode: 'PATCH', chemin: 'liberations/l1' });
    expect(Object.entries(appel.args.corps as Objet).slice(-3)).toEqual([
      ['heures', '7.50'],
      ['debut', null],
      ['fin', null],
    ]);
  });

  it('l’annulation confirmée envoie DELETE et rend null', async () => {
    const { onfini } = ouvrir({ liberation: liberation({ id: 'l/2' }) });
    await fireEvent.click(bouton('Annuler la libération'));
    await fireEvent.click(bouton("Oui, l'annuler"));
    await waitFor(() => expect(onfini).toHaveBeenCalledWith(null));
    expect(pont.appelsDe('app_ecrire')[0].args).toMatchObject({ methode: 'DELETE', chemin: 'liberations/l%2F2', corps: {} });
  });

  it('reprise par un rapport : la carte seule, sans formulaire', async () => {
    ouvrir({ liberation: liberation({ modifiable: false, debut: '09:00', fin: '16:30', heures: '7.5', mode_libelle: 'Le syndicat' }) });
    expect(screen.getByText('Un rapport de dépenses a repris cette libération : elle ne se modifie plus.')).toBeTruthy();
    expect(screen.getByText('09 h → 16 h 30')).toBeTruthy();
    expect(screen.getByText('Mercredi 12 mars 2025')).toBeTruthy();
    expect(screen.getByText(/^7,5\sh$/)).toBeTruthy();
    expect(screen.queryByRole('form')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Enregistrer' })).toBeNull();
    expect(pont.appelsDe('app_lire')).toHaveLength(0);
  });
});
