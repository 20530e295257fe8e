// The documents screen against the fake bridge, in the back end's shapes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

import userEvent from '@testing-library/user-event';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { compteConnecte, laisserFiler, lecture, pont, rulvaConnecte } from '../../essais/pontFactice';
import { appli } from '../../noyau/appli.svelte';
import { appareil } from '../../noyau/appareil.svelte';
import { CLE_DOCUMENTS } from '../../noyau/stockage';
import EcranDocuments from './EcranDocuments.svelte';

const fichier = (chemin: string, champs: Record<string, unknown> = {}) => ({
  nom: chemin.slice(chemin.lastIndexOf('/') + 1),
  chemin,
  dossier: false,
  taille: 1536,
  modifie: 'Tue, 04 Mar 2025 12:00:00 GMT',
  file_id: '',
  ...champs,
});
const dossier = (chemin: string) => ({ ...fichier(chemin), dossier: true, taille: 0 });

/** The cloud answering one listing per folder; an unknown folder is refused as the program does. */
function nuage(dossiers: Record<string, unknown[]>) {
  pont.repondre('documents_lister', ({ dossier: d }: { dossier: string }) => {
    if (!(d in dossiers)) throw `Dossier introuvable : ${d}`;
    return dossiers[d];
  });
  pont.repondre('documents_ouverts', []);
  pont.repondre('documents_ouvrir', null);
}

const bouton = (nom: string) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;

beforeEach(() => {
  pont.reinitialiser();
  localStorage.clear();
  appli.rulva = rulvaConnecte() as never;
  appli.compte = compteConnecte({ syndicat: false }) as never;
  appli.message = null;
});
afterEach(() => cleanup());

describe('l’écran des documents', () => {
  it('sans nuage, seulement l’invitation à connecter', async () => {
    appli.rulva = null;
    pont.repondre('rulva_connecter', rulvaConnecte());
    render(EcranDocuments);
    expect(screen.getByText('Vos documents ne sont pas connectés')).toBeTruthy();
    await laisserFiler();
    expect(pont.appelsDe('documents_lister')).toHaveLength(0);
    nuage({ '': [] });
    await fireEvent.click(bouton('Connecter les documents'));
    expect(await screen.findByText('Ce dossier est vide')).toBeTruthy();
    expect(pont.noms()).toContain('rulva_connecter');
  });

  it('un dossier gardé puis supprimé ailleurs ramène en haut, et « Talk » se nomme en français', async () => {
    localStorage.setItem(CLE_DOCUMENTS, 'Vieux');
    nuage({ '': [dossier('Talk'), fichier('a.pdf')], Talk: [fichier('Talk/photo.jpg')] });
    render(EcranDocuments);
    expect(await screen.findByText('a.pdf')).toBeTruthy();
    expect(pont.appelsDe('documents_lister').map((a) => a.args.dossier)).toEqual(['Vieux', '']);
    expect(localStorage.getItem(CLE_DOCUMENTS)).toBe('');
    expect(screen.getByText('2 Ko')).toBeTruthy();
    expect(screen.getAllByText('2025-03-04')).toHaveLength(2);
    await fireEvent.click(screen.getByText('Pièces des messages'));
    expect(await screen.findByText('photo.jpg')).toBeTruthy();
    expect(bouton('Pièces des messages')).toBeTruthy();
    expect(localStorage.getItem(CLE_DOCUMENTS)).toBe('Talk');
  });

  it('une autre erreur de liste se montre à la place de la liste', async () => {
    pont.echouer('documents_lister', 'QuorvaneWeb ne répond pas.');
    render(EcranDocuments);
    expect(await screen.findByText('QuorvaneWeb ne répond pas.')).toBeTruthy();
    expect(pont.appelsDe('documents_lister')).toHaveLength(1);
  });

  it('le filtre garde les noms qui contiennent le texte, sans casse', async () => {
    nuage({ '': [fichier('Budget.xlsx'), fichier('lettre.docx')] });
    render(EcranDocuments);
    await screen.findByText('Budget.xlsx');
    await fireEvent.input(screen.getByPlaceholderText('Filtrer…'), { target: { value: '  BUD ' } });
    expect(screen.queryByText('lettre.docx')).toBeNull();
    expect(screen.getByText('Budget.xlsx')).toBeTruthy();
  });

  it('trois fichiers dont le deuxième échoue : l’erreur puis « a » et « c », une seule fois par double clic', async () => {
    nuage({ '': [] });
    pont.repondre('plugin:dialog|open', ['/tmp/a', '/tmp/b', '/tmp/c']);
    pont.repondre('documents_televerser', ({ source }: { source: string }) => {
      if (source === '/tmp/b') throw 'Ce fichier dépasse 100 Mo.';
      return `Dossier/${source.slice(5)}`;
    });
    render(EcranDocuments);
    await waitFor(() => expect(pont.appelsDe('documents_lister')).toHaveLength(1));
    bouton('Téléverser').click();
    bouton('Téléverser').click();
    expect(await screen.findByText('Ajouté à Documents : « a » et « c ».')).toBeTruthy();
    expect(pont.appelsDe('plugin:dialog|open')).toHaveLength(1);
    expect(pont.appelsDe('plugin:dialog|open')[0].args.options).toEqual({
      multiple: true,
      directory: false,
      title: 'Téléverser dans Documents',
      filters: [{ name: 'Tous les fichiers', extensions: ['*'] }],
    });
    expect(pont.appelsDe('documents_televerser').map((a) => a.args)).toEqual(
      ['/tmp/a', '/tmp/b', '/tmp/c'].map((source) => ({ dossier: '', source })),
    );
    expect(appli.message).toBe('Ce fichier dépasse 100 Mo.');
    await waitFor(() => expect(pont.appelsDe('documents_lister')).toHaveLength(2));
  });

  it('ouvrir, un conflit puis un envoi réussi, et une réouverture après une erreur', async () => {
    nuage({ '': [fichier('Grief/a.docx'.slice(6))] });
    render(EcranDocuments);
    const ligne = (await screen.findByText('a.docx')).closest('tr')!;
    await fireEvent.dblClick(ligne);
    await waitFor(() => expect(pont.appelsDe('documents_ouvrir')[0]?.args).toEqual({ chemin: 'a.docx' }));
    expect(
      await screen.findByText(
        '« a.docx » est ouvert sur ce poste. Ce que vous y enregistrez repartira seul vers QuorvaneWeb.',
        { exact: false },
      ),
    ).toBeTruthy();
    expect(screen.getByText("Ouvert · Rien n'a changé")).toBeTruthy();
    // The details' button clicked twice opens once.
    await fireEvent.click(ligne);
    const ouvrirIci = bouton('Ouvrir sur ce poste');
    ouvrirIci.click();
    ouvrirIci.click();
    await waitFor(() => expect(pont.appelsDe('documents_ouvrir')).toHaveLength(2));
    const conflit = '« a.docx » a été modifié ailleurs pendant que vous travaillez. Votre version est enregistrée à côté : « a (copie du poste 2025-03-04 14 h 05 UTC).docx ».';
    pont.emettre('documents-envoi', { chemin: 'a.docx', etat: 'erreur', message: "« a.docx » n'a pas été enregistré sur QuorvaneWeb : refus", quand_ms: 5 });
    expect(await screen.findByText("« a.docx » n'a pas été enregistré sur QuorvaneWeb : refus", { exact: false })).toBeTruthy();
    pont.emettre('documents-envoi', { chemin: 'a.docx', etat: 'conflit', message: conflit, quand_ms: 6 });
    expect(await screen.findByText('Ouvert · Votre version est à côté')).toBeTruthy();
    expect(screen.getByText(conflit, { exact: false })).toBeTruthy();
    pont.emettre('documents-envoi', { chemin: 'a.docx', etat: 'envoye', message: '« a.docx » est à jour sur QuorvaneWeb.' });
    await waitFor(() => expect(screen.queryByText("« a.docx » n'a pas été enregistré", { exact: false })).toBeNull());
    expect(screen.getByText(/^Ouvert · Envoyé à \d+ h \d\d$/)).toBeTruthy();
    pont.emettre('documents-envoi', { chemin: 'a.docx', etat: 'erreur', message: 'x', quand_ms: 7 });
    expect(await screen.findByText('Ouvert · Pas enregistré')).toBeTruthy();
    await fireEvent.dblClick(ligne);
    expect(await screen.findByText("Ouvert · Rien n'a changé")).toBeTruthy();
  });

  it('nouveau dossier, renommer et supprimer appellent le programme avec ses clés', async () => {
    nuage({ '': [fichier('a.txt')] });
    pont.repondre('documents_creer_dossier', 'Neuf');
    pont.repondre('documents_renommer', 'b.txt');
    pont.repondre('documents_supprimer', null);
    render(EcranDocuments);
    await screen.findByText('a.txt');
    // The button pressed keeps the focus until the field opened beside it takes it.
    bouton('Nouveau dossier').focus();
    await fireEvent.click(bouton('Nouveau dossier'));
    expect(document.activeElement).toBe(screen.getByPlaceholderText('Nom du dossier'));
    await fireEvent.input(screen.getByPlaceholderText('Nom du dossier'), { target: { value: '  ' } });
    await fireEvent.click(bouton('Créer le dossier'));
    expect(pont.appelsDe('documents_creer_dossier')).toHaveLength(0);
    await fireEvent.input(screen.getByPlaceholderText('Nom du dossier'), { target: { value: ' Neuf ' } });
    const creer = bouton('Créer le dossier');
    creer.click();
    creer.click();
    await laisserFiler();
    expect(pont.appelsDe('documents_creer_dossier').map((a) => a.args)).toEqual([{ dossier: '', nom: 'Neuf' }]);
    expect(screen.queryByPlaceholderText('Nom du dossier')).toBeNull();

    await fireEvent.click(bouton('Actions'));
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Renommer' }));
    const champ = screen.getByLabelText('Nouveau nom') as HTMLInputElement;
    await fireEvent.input(champ, { target: { value: ' b.txt ' } });
    await fireEvent.keyDown(champ, { key: 'Enter' });
    await fireEvent.blur(champ);
    expect(pont.appelsDe('documents_renommer').map((a) => a.args)).toEqual([{ chemin: 'a.txt', nom: 'b.txt' }]);

    await laisserFiler();
    await fireEvent.click(bouton('Actions'));
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Supprimer' }));
    expect(screen.getByText('Supprimer ?')).toBeTruthy();
    const confirmer = bouton('Supprimer');
    confirmer.click();
    confirmer.click();
    await laisserFiler();
    expect(pont.appelsDe('documents_supprimer').map((a) => a.args)).toEqual([{ chemin: 'a.txt' }]);
  });

  it('la sélection marque sa seule ligne, aussi quand cette ligne passe au renommage et en revient', async () => {
    nuage({ '': [dossier('Talk'), fichier('a.txt'), fichier('b.txt')] });
    render(EcranDocuments);
    await screen.findByText('a.txt');
    const ligne = (nom: string) => screen.getAllByRole('row').find((r) => r.textContent?.includes(nom))!;
    const marquees = () => [...document.querySelectorAll('tbody tr.choisie')].map((r) => r.querySelector('.texte-nom')?.textContent);
    await fireEvent.click(screen.getByText('a.txt'));
    expect(marquees()).toEqual(['a.txt']);
    await fireEvent.click(within(ligne('a.txt')).getByRole('button', { name: 'Actions' }));
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Renommer' }));
    const champ = screen.getByLabelText('Nouveau nom') as HTMLInputElement;
    expect(champ.closest('tr')!.classList.contains('choisie')).toBe(true);
    expect(document.querySelectorAll('tbody tr.choisie')).toHaveLength(1);
    await fireEvent.keyDown(champ, { key: 'Escape' });
    expect(marquees()).toEqual(['a.txt']);
    await fireEvent.click(screen.getByText('b.txt'));
    expect(marquees()).toEqual(['b.txt']);
  });

  it('un dépôt dans le cadre téléverse les chemins déposés, fenêtre étroite comprise, jamais sur un appareil mobile', async () => {
    appareil.etroit = true;
    nuage({ '': [] });
    pont.repondre('documents_televerser', ({ source }: { source: string }) => source.slice(5));
    pont.repondre('fichier_depose', '/tmp/depose.pdf');
    render(EcranDocuments);
    await waitFor(() => expect(pont.appelsDe('documents_lister')).toHaveLength(1));
    const types = ['Files'];
    const donnees = { types, files: [new File(['x'], 'depose.pdf')], items: [], getData: () => '' };
    const evenement = (type: string) => Object.assign(new Event(type, { bubbles: true, cancelable: true }), { dataTransfer: donnees, pageX: -1, pageY: -1 });
    document.dispatchEvent(evenement('dragenter'));
    expect(await screen.findByText('Déposez pour ajouter à ce dossier')).toBeTruthy();
    document.dispatchEvent(evenement('drop'));
    expect(await screen.findByText('Ajouté à Documents : « depose.pdf ».')).toBeTruthy();
    expect(pont.appelsDe('documents_televerser')[0].args).toEqual({ dossier: '', source: '/tmp/depose.pdf' });
    expect(screen.queryByText('Déposez pour ajouter à ce dossier')).toBeNull();
    cleanup();
    appareil.etroit = false;
    Object.defineProperty(appareil, 'appareilMobile', { value: true, configurable: true });
    try {
      render(EcranDocuments);
      await waitFor(() => expect(pont.appelsDe('documents_lister')).toHaveLength(3));
      document.dispatchEvent(evenement('dragenter'));
      await laisserFiler();
      expect(screen.queryByText('Déposez pour ajouter à ce dossier')).toBeNull();
    } finally {
      Object.defineProperty(appareil, 'appareilMobile', { value: false, configurable: true });
    }
  });

  it('« Classer » sur un syndicat : étiquettes, cibles, un envoi par double clic, relecture', async () => {
    appli.compte = compteConnecte() as never;
    nuage({ '': [fichier('a.pdf', { file_id: '12' }), fichier('b.pdf')] });
    let classes: unknown[] = [{ id: 1, file_id: '12', chemin: 'a.pdf', cible: { type: 'legalcase', id: 7 } }];
    pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
      if (chemin === 'documents/classes?chemin=') return lecture({ classes });
      if (chemin === 'documents/cibles')
        return lecture({ groupes: [{ groupe: 'Griefs', cibles: [{ valeur: 'dossier:7', libelle: 'Grief 2025-014' }, { valeur: 'dossier:8', libelle: 'Grief 2025-015' }] }, { groupe: 'Vide', cibles: [] }] });
      throw { genre: 'serveur', message: 'introuvable (, 404)' };
    });
    pont.repondre('app_ecrire', null);
    render(EcranDocuments);
    expect(await screen.findByText('Classé')).toBeTruthy();
    await fireEvent.click(screen.getByText('a.pdf'));
    expect(await screen.findByText('Grief 2025-014')).toBeTruthy();
    expect(screen.getByText('Emplacement').nextElementSibling?.textContent).toBe('Documents');
    await fireEvent.click(screen.getByRole('button', { name: 'Classer' }));
    expect(screen.getByText('Classé sur : Grief 2025-014')).toBeTruthy();
    const envoyer = screen.getAllByRole('button', { name: 'Classer' }).at(-1) as HTMLButtonElement;
    expect(envoyer.disabled).toBe(true);
    await userEvent.selectOptions(screen.getByRole('combobox'), 'dossier:8');
    expect(envoyer.disabled).toBe(false);
    classes = [...classes, { id: 2, file_id: '12', chemin: 'a.pdf', cible: { type: 'legalcase', id: 8 } }];
    envoyer.click();
    envoyer.click();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(pont.appelsDe('app_ecrire').map((a) => [a.args.chemin, a.args.corps])).toEqual([
      ['documents/classer', { file_id: '12', chemin: 'a.pdf', cible: 'dossier:8' }],
    ]);
    expect(await screen.findByText('Grief 2025-014 · Grief 2025-015')).toBeTruthy();
    // A file without a cloud id is never offered for filing.
    await fireEvent.click(screen.getByText('b.pdf'));
    expect(screen.queryByRole('button', { name: 'Classer' })).toBeNull();
  });

  describe('un geste pendant qu’une lecture est en route : sa réponse, d’avant le geste, ne le défait pas', () => {
    // Every step of an answer's way runs in microtasks, before this timer.
    const apresReponse = () => new Promise((r) => setTimeout(r, 0));
    let repondre = () => {};
    let retenue: Promise<void>;
    beforeEach(() => {
      retenue = new Promise<void>((r) => (repondre = r));
    });

    it('une suppression pendant la relecture qu’un envoi a demandée', async () => {
      let listes = 0;
      pont.repondre('documents_lister', async () => {
        // The re-read the sending called for is held back; the one after the deletion answers at once.
        const n = ++listes;
        if (n === 2) await retenue;
        return n === 3 ? [fichier('a.txt')] : [fichier('a.txt'), fichier('b.txt')];
      });
      pont.repondre('documents_ouverts', []);
      pont.repondre('documents_supprimer', null);
      render(EcranDocuments);
      await screen.findByText('b.txt');
      pont.emettre('documents-envoi', { chemin: 'a.txt', etat: 'envoye', message: '« a.txt » est envoyé.' });
      await fireEvent.click(screen.getAllByRole('button', { name: 'Actions' })[1]);
      await fireEvent.click(screen.getByRole('menuitem', { name: 'Supprimer' }));
      await fireEvent.click(bouton('Supprimer'));
      await waitFor(() => expect(screen.queryByText('b.txt')).toBeNull());
      repondre();
      await apresReponse();
      expect(screen.queryByText('b.txt')).toBeNull();
    });

    it('un classement pendant la lecture des classements du dossier', async () => {
      appli.compte = compteConnecte() as never;
      nuage({ '': [fichier('b.pdf', { file_id: '13' })] });
      let lectures = 0;
      pont.repondre('app_lire', async ({ chemin }: { chemin: string }) => {
        if (chemin === 'documents/cibles') return lecture({ groupes: [{ groupe: 'Griefs', cibles: [{ valeur: 'dossier:8', libelle: 'Grief 2025-015' }] }] });
        if (++lectures === 1) {
          await retenue;
          return lecture({ classes: [] });
        }
        return lecture({ classes: [{ id: 2, file_id: '13', chemin: 'b.pdf', cible: { type: 'legalcase', id: 8 } }] });
      });
      pont.repondre('app_ecrire', null);
      render(EcranDocuments);
      await fireEvent.click(await screen.findByText('b.pdf'));
      await fireEvent.click(screen.getByRole('button', { name: 'Classer' }));
      await screen.findByRole('option', { name: 'Grief 2025-015' });
      await userEvent.selectOptions(screen.getByRole('combobox'), 'dossier:8');
      await fireEvent.click(screen.getAllByRole('button', { name: 'Classer' }).at(-1)!);
      expect(await screen.findByText('Classé')).toBeTruthy();
      repondre();
      await apresReponse();
      expect(screen.queryByText('Classé')).not.toBeNull();
    });
  });

  it('au clavier seul : une ligne dans l’ordre de Tab, les flèches, Entrée, le menu et ses sorties rendent le focus', async () => {
    nuage({ '': [dossier('Rapports'), fichier('a.txt'), fichier('b.txt')], Rapports: [fichier('Rapports/c.txt')] });
    render(EcranDocuments);
    await screen.findByText('b.txt');
    const rangee = (nom: string) =>
      [...document.querySelectorAll<HTMLElement>('tbody tr')].find((tr) => tr.querySelector('.texte-nom')?.textContent === nom)!;
    const touche = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
    expect([...document.querySelectorAll('tbody tr')].map((tr) => (tr as HTMLElement).tabIndex)).toEqual([0, -1, -1]);
    rangee('Rapports').focus();
    await touche('ArrowDown');
    expect(document.activeElement).toBe(rangee('a.txt'));
    const details = screen.getByRole('complementary', { name: 'Détails' });
    await waitFor(() => expect(within(details).getByRole('heading').textContent).toBe('a.txt'));
    expect(rangee('a.txt').tabIndex).toBe(0);
    await touche('Enter');
    await waitFor(() => expect(pont.appelsDe('documents_ouvrir').map((a) => a.args.chemin)).toEqual(['a.txt']));

    const actions = () => within(rangee('b.txt')).getByRole('button', { name: 'Actions' });
    actions().focus();
    await fireEvent.click(actions());
    expect(document.activeElement).toBe(screen.getByRole('menuitem', { name: 'Ouvrir sur ce poste' }));
    await touche('ArrowDown');
    expect(document.activeElement).toBe(screen.getByRole('menuitem', { name: 'Renommer' }));
    await touche('Escape');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(actions());
    await fireEvent.click(actions());
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Supprimer' }));
    await waitFor(() => expect(document.activeElement).toBe(within(rangee('b.txt')).getByRole('button', { name: 'Supprimer' })));
    await fireEvent.click(within(rangee('b.txt')).getByRole('button', { name: 'Annuler' }));
    await waitFor(() => expect(document.activeElement).toBe(rangee('b.txt')));

    rangee('Rapports').focus();
    await touche('Enter');
    await waitFor(() => expect(document.activeElement).toBe(rangee('c.txt')));
  });
});
