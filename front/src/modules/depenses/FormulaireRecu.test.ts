// The computer's zone is far from the union's: "today" stays Montreal's.
process.env.TZ = 'Asia/Tokyo';

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { compteConnecte, erreurDorsale, lecture, pont } from '../../essais/pontFactice';

import { boutonsSansStyle } from '../../essais/boutons';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { formulairesDepenses } = await import('../../noyau/api/depenses');
const { default: FormulaireRecu } = await import('./FormulaireRecu.svelte');

const FORMULAIRE_RECU = {
  natures: [
    { cle: 'repas', libelle: 'Repas' },
    { cle: 'rapport', libelle: 'Rapport' },
  ],
  paye_par: [
    { cle: 'moi', libelle: 'Moi' },
    { cle: 'syndicat', libelle: 'Le syndicat' },
  ],
  politique: { seuil_approbation: '100.00' },
};

function brancher() {
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
    if (chemin.startsWith('depenses/formulaire?')) return lecture({ formulaire: FORMULAIRE_RECU });
    throw { genre: 'serveur', code: 'INTROUVABLE', message: 'introuvable' };
  });
  pont.repondre('plugin:dialog|open', '/home/camille/Reçus/souper.jpg');
  pont.repondre('app_televerser', 'tv-1');
  pont.repondre('app_ecrire', { depense: { id: 'd1', etat: { libelle: 'Déposée', ton: 'acc' } } });
}

const bouton = (nom: string) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;

function ouvrir(props: Record<string, unknown> = {}) {
  const onfini = vi.fn();
  const onannuler = vi.fn();
  const { component } = render(FormulaireRecu, { props: { onfini, onannuler, ...props } });
  return { onfini, onannuler, component: component as any };
}

beforeEach(() => {
  pont.reinitialiser();
  formulairesDepenses.vider();
  appli.compte = compteConnecte({ portee_depenses: true }) as any;
  droits.vider();
  droits.liste = [{ id: 'a1', nom: 'Syndicat A', nom_court: 'SA', livre: { deposer: true } }] as any;
  droits.chargee = true;
  brancher();
});

describe('dépôt d’un reçu', () => {
  it('un dépôt refusé se réessaie sans second téléversement, avec la même clé', async () => {
    const { onfini } = ouvrir();
    await fireEvent.click(bouton('Choisir un fichier…'));
    await screen.findByText('souper.jpg');
    await fireEvent.input(screen.getByLabelText('Montant'), { target: { value: '12,50' } });
    pont.echouer('app_ecrire', erreurDorsale('commande_hors_ligne'));
    await fireEvent.click(bouton('Déposer'));
    await screen.findByText('Hors ligne : le reçu reste ici ; réessayez « Déposer » au retour du réseau.');
    expect((screen.getByLabelText('Montant') as HTMLInputElement).value).toBe('12,50');

    pont.repondre('app_ecrire', { depense: { id: 'd1', etat: { libelle: 'Déposée', ton: 'acc' } } });
    await fireEvent.click(bouton('Déposer'));
    await waitFor(() => expect(onfini).toHaveBeenCalledWith({ id: 'd1', etat: { libelle: 'Déposée', ton: 'acc' } }));
    expect(pont.appelsDe('app_televerser').map((a) => a.args)).toEqual([{ chemin: '/home/camille/Reçus/souper.jpg' }]);
    const ecritures = pont.appelsDe('app_ecrire').map((a) => a.args);
    expect(ecritures).toHaveLength(2);
    expect(ecritures[0].cle).toBe(ecritures[1].cle);
    expect(ecritures[0].cle).toMatch(/^[0-9a-f-]{36}$/);
    expect(ecritures[1]).toMatchObject({
      methode: 'POST',
      chemin: 'depenses/recus',
      corps: { accreditation: 'a1', televersement: 'tv-1', montant: '12,50', paye_par: 'moi' },
    });
    expect(pont.appelsDe('plugin:dialog|open')[0].args).toEqual({
      options: {
        multiple: false,
        directory: false,
        title: 'Le reçu (photo ou PDF)',
        filters: [{ name: 'Reçu', extensions: ['pdf', 'jpg', 'jpeg', 'png', 'heic', 'webp'] }],
      },
    });
  });

  it('un nouveau fichier se téléverse de nouveau', async () => {
    ouvrir();
    await fireEvent.click(bouton('Choisir un fichier…'));
    await screen.findByText('souper.jpg');
    pont.echouer('app_ecrire', erreurDorsale('commande_page_html'));
    await fireEvent.click(bouton('Déposer'));
    await screen.findByRole('alert');
    expect(boutonsSansStyle()).toEqual([]);
    await fireEvent.click(bouton('changer'));
    pont.repondre('plugin:dialog|open', '/home/camille/Reçus/taxi.pdf');
    await fireEvent.click(bouton('Choisir un fichier…'));
    await screen.findByText('taxi.pdf');
    await fireEvent.click(bouton('Déposer'));
    await waitFor(() => expect(pont.appelsDe('app_televerser')).toHaveLength(2));
  });

  it.each([
    ['1 234,50', true, true],
    ['100', true, false],
    ['0', false, false],
    ['douze', false, false],
    ['1e3', false, false],
    ['', true, false],
  ])('le montant « %s » : dépôt possible %s, seuil en alerte %s', async (montant, possible, alerte) => {
    ouvrir({ fichier: '/tmp/recu.png' });
    await waitFor(() => expect(document.querySelector('.aide')?.textContent).toContain('Au-delà de'));
    await fireEvent.input(screen.getByLabelText('Montant'), { target: { value: montant } });
    expect(bouton('Déposer').disabled).toBe(!possible);
    const aide = [...document.querySelectorAll('p.aide')].find((p) => p.textContent?.includes('Au-delà'))!;
    expect(aide.classList.contains('alerte')).toBe(alerte);
  });

  it('les natures sans celle des rapports ; le payeur reste « moi » sans choix', async () => {
    ouvrir({ fichier: '/tmp/recu.pdf' });
    await screen.findByRole('option', { name: 'Repas' });
    expect(screen.queryByRole('option', { name: 'Rapport' })).toBeNull();
    await fireEvent.click(bouton('Déposer'));
    await waitFor(() => expect(pont.appelsDe('app_ecrire')).toHaveLength(1));
    expect(pont.appelsDe('app_ecrire')[0].args.corps).toMatchObject({ paye_par: 'moi' });
  });

  it.each([
    [false, '/tmp/depose.png'],
    [true, '/tmp/fixe.pdf'],
  ])('fichier fixe %s : le fichier glissé ensuite, le reçu envoyé est %s', async (fixe, envoye) => {
    const { component } = ouvrir({ fichier: '/tmp/fixe.pdf', fixe });
    expect(screen.queryByRole('button', { name: 'Choisir un fichier…' })).toBeNull();
    component.prendre('/tmp/depose.png');
    await fireEvent.click(bouton('Déposer'));
    await waitFor(() => expect(pont.appelsDe('app_televerser').map((a) => a.args.chemin)).toEqual([envoye]));
  });
});

describe('abandon', () => {
  it('un formulaire vide se ferme sans question ; une nature choisie demande confirmation', async () => {
    const vide = ouvrir();
    await fireEvent.click(bouton('Annuler'));
    await waitFor(() => expect(vide.onannuler).toHaveBeenCalledTimes(1));
    document.body.innerHTML = '';

    const { onannuler } = ouvrir();
    const nature = (await screen.findByRole('option', { name: 'Repas' })).parentElement as HTMLSelectElement;
    nature.value = 'repas';
    await fireEvent.change(nature);
    await fireEvent.click(bouton('Annuler'));
    await screen.findByText('Abandonner ce reçu ? Ce que vous avez saisi sera perdu.');
    await fireEvent.click(bouton('Continuer la saisie'));
    expect(onannuler).not.toHaveBeenCalled();
    await fireEvent.click(bouton('Annuler'));
    await fireEvent.click(await screen.findByRole('button', { name: 'Abandonner' }));
    await waitFor(() => expect(onannuler).toHaveBeenCalledTimes(1));
  });
});
