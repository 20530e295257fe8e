process.env.TZ = 'Asia/Tokyo';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { erreurDorsale, laisserFiler, pont } from '../../essais/pontFactice';
import { taperDans } from '../../essais/saisie';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { appareil, numerisation } = await import('../../noyau/appareil.svelte');
const { default: PiecesDossier } = await import('./PiecesDossier.svelte');

const piece = (id: string, champs: Record<string, unknown> = {}) => ({
  id,
  nom: `piece-${id}.pdf`,
  titre: '',
  type: '',
  depose_le: '2026-03-03',
  confidentiel: false,
  ...champs,
});

const CIBLE = { type: 'mesure', id: 'm 1' };
const bouton = (nom: string) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;
const postes = () => pont.appelsDe('app_ecrire').map((a) => a.args);

function monter(props: Record<string, unknown> = {}) {
  return render(PiecesDossier, { props: { cible: CIBLE, pieces: [], ...props } });
}

beforeEach(() => {
  pont.reinitialiser();
  appli.message = null;
  pont.repondre('app_fichier', '/cache/piece');
  pont.repondre('app_ouvrir_fichier', null);
  pont.repondre('plugin:dialog|open', '/home/camille/Lettre de l’employeur.pdf');
  pont.repondre('app_televerser', 'tv-1');
  pont.repondre('app_ecrire', { id: 'p9' });
});

afterEach(() => {
  appareil.etroit = false;
  vi.restoreAllMocks();
});

describe('opening a piece', () => {
  it.each([
    ['rapport.PDF', 'pdf'],
    ['scan.', 'bin'],
    ['sans-point', 'bin'],
    ['archive.tar.gz', 'gz'],
    ['trop.longue6', 'bin'],
  ])('%s is fetched with the extension %s', async (nom, extension) => {
    monter({ pieces: [piece('p 1', { nom })] });
    await fireEvent.click(screen.getByRole('button', { name: new RegExp(nom.replace('.', '\\.')) }));
    await waitFor(() => expect(pont.appelsDe('app_ouvrir_fichier')).toHaveLength(1));
    expect(pont.appelsDe('app_fichier')[0].args).toEqual({
      chemin: 'pieces/p%201/fichier',
      extension,
      rafraichir: false,
      nom: null,
    });
    expect(pont.appelsDe('app_ouvrir_fichier')[0].args).toEqual({ chemin: '/cache/piece' });
  });

  it('shows the title, the weekday date, the type and "Exécutif"; names the file after the title; a failure reaches the banner', async () => {
    let liberer = () => {};
    const attente = new Promise<void>((r) => (liberer = r));
    pont.repondre('app_fichier', async () => {
      await attente;
      throw { genre: 'serveur', code: 'INTROUVABLE', message: 'Pièce introuvable (INTROUVABLE, 404)' };
    });
    monter({ pieces: [piece('p1', { titre: 'Avis écrit', type: ' preuve ', confidentiel: true })] });
    const rangee = bouton('Avis écrit mar. 3 mars 2026 · preuve · Exécutif');
    await fireEvent.click(rangee);
    expect(screen.getByRole('status').textContent).toBe('Téléchargement…');
    expect(rangee.disabled).toBe(true);
    liberer();
    await waitFor(() => expect(appli.message).toBe('Pièce introuvable'));
    expect(pont.appelsDe('app_fichier')[0].args.nom).toBe('Avis écrit');
    expect(screen.queryByRole('status')).toBeNull();
    expect(rangee.disabled).toBe(false);
    expect(pont.appelsDe('app_ouvrir_fichier')).toHaveLength(0);
  });

  it('lists "Aucune pièce." for an empty or odd list, and only lists without the right to join', () => {
    monter({ pieces: 'rien' });
    expect(screen.getByText('Aucune pièce.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Document' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Numériser' })).toBeNull();
  });
});

describe('joining a document', () => {
  async function remplir(titre: string, type: string, executif = false) {
    await fireEvent.click(bouton('Document'));
    expect(bouton('Joindre').disabled).toBe(true);
    await fireEvent.click(bouton('Choisir un fichier…'));
    await waitFor(() => expect(screen.getByText('Lettre de l’employeur.pdf')).toBeTruthy());
    taperDans(screen.getByLabelText('Titre') as HTMLInputElement, titre);
    taperDans(screen.getByLabelText('Type') as HTMLInputElement, type);
    if (executif) await fireEvent.click(screen.getByLabelText('Exécutif'));
  }

  it.each([
    ['  ', '', false, { confidentiel: false }],
    [' Lettre ', ' correspondance ', true, { titre: 'Lettre', type: 'correspondance', confidentiel: true }],
  ])('title %j and type %j give the body %j', async (titre, type, executif, attendu) => {
    const onchange = vi.fn();
    monter({ peutJoindre: true, onchange });
    await remplir(titre, type, executif);
    await fireEvent.click(bouton('Joindre'));
    await waitFor(() => expect(onchange).toHaveBeenCalledTimes(1));
    expect(pont.appelsDe('plugin:dialog|open')[0].args).toEqual({
      options: {
        multiple: false,
        directory: false,
        title: 'Joindre un document',
        filters: [{ name: 'Tous les fichiers', extensions: ['*'] }],
      },
    });
    expect(pont.appelsDe('app_televerser')[0].args).toEqual({ chemin: '/home/camille/Lettre de l’employeur.pdf' });
    const [poste] = postes();
    expect(poste.methode).toBe('POST');
    expect(poste.chemin).toBe('pieces');
    expect(poste.corps).toEqual({ cible: CIBLE, televersement: 'tv-1', ...attendu });
    // The form closes and forgets its values.
    expect(screen.queryByRole('button', { name: 'Joindre' })).toBeNull();
    await fireEvent.click(bouton('Document'));
    expect((screen.getByLabelText('Titre') as HTMLInputElement).value).toBe('');
    expect(screen.queryByText('Lettre de l’employeur.pdf')).toBeNull();
  });

  it('a retry after a lost answer carries the same key; a new piece after a success gets a new one', async () => {
    let n = 0;
    pont.repondre('app_ecrire', () => {
      if (++n === 1) throw { genre: 'serveur', code: null, message: 'Délai dépassé' };
      return { id: 'p9' };
    });
    monter({ peutJoindre: true });
    await remplir('Lettre', '');
    await fireEvent.click(bouton('Joindre'));
    await waitFor(() => expect(appli.message).toBe('Délai dépassé'));
    expect((screen.getByLabelText('Titre') as HTMLInputElement).value).toBe('Lettre');
    await fireEvent.click(bouton('Joindre'));
    await waitFor(() => expect(postes()).toHaveLength(2));
    await remplir('Lettre', '');
    await fireEvent.click(bouton('Joindre'));
    await waitFor(() => expect(postes()).toHaveLength(3));
    const cles = postes().map((p) => p.cle);
    expect(typeof cles[0]).toBe('string');
    expect(cles[1]).toBe(cles[0]);
    expect(cles[2]).not.toBe(cles[0]);
  });

  it('a double click joins once; off line the form keeps its values with the offline text', async () => {
    pont.echouer('app_ecrire', erreurDorsale('commande_hors_ligne'));
    monter({ peutJoindre: true });
    await remplir('Lettre', 'preuve');
    const joindre = bouton('Joindre');
    joindre.click();
    joindre.click();
    flushSync();
    expect(screen.getByRole('status').textContent).toBe('Téléversement du document…');
    expect(bouton('Annuler').disabled).toBe(true);
    await waitFor(() => expect(appli.message).toBe('Hors ligne : ce geste sera possible au retour du réseau.'));
    expect(pont.appelsDe('app_televerser')).toHaveLength(1);
    expect(postes()).toHaveLength(1);
    expect((screen.getByLabelText('Type') as HTMLInputElement).value).toBe('preuve');
    expect(screen.getByText('Lettre de l’employeur.pdf')).toBeTruthy();
  });

  it('a refused upload shows the command\'s text and posts nothing', async () => {
    pont.echouer('app_televerser', { genre: 'commande', code: null, message: 'Fichier trop volumineux (max. 25 Mo).' });
    monter({ peutJoindre: true });
    await remplir('', '');
    await fireEvent.click(bouton('Joindre'));
    await waitFor(() => expect(appli.message).toBe('Fichier trop volumineux (max. 25 Mo).'));
    expect(postes()).toHaveLength(0);
    await laisserFiler();
  });
});

describe('"Numériser"', () => {
  it.each([
    ['computer, a measure', false, 'mesure', false],
    ['Android, a measure', true, 'mesure', true],
    ['Android, a grievance', true, 'grief', true],
    ['Android, a member', true, 'membre', true],
    ['Android, a meeting', true, 'seance', true],
    ['Android, an expense', true, 'depense', false],
  ])('%s: shown %s', (_cas, android, type, montre) => {
    if (android) {
      vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Linux; Android 14) Mobile');
      appareil.etroit = true;
    }
    monter({ cible: { type, id: 'x1' }, peutJoindre: true });
    expect(screen.queryByRole('button', { name: 'Numériser' }) !== null).toBe(montre);
  });

  it('launches the scan for the record with its label, and the owner hears of the filing', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Linux; Android 14) Mobile');
    appareil.etroit = true;
    pont.repondre('plugin:terrain|numeriser', { chemin: '/tmp/scan.pdf', pages: 1, taille: 10 });
    pont.repondre('numerisation_effacer', null);
    const onchange = vi.fn();
    monter({ libelle: 'Suspension de 3 jours', peutJoindre: true, onchange });
    await fireEvent.click(bouton('Numériser'));
    await waitFor(() => expect(numerisation.cible).toEqual({ type: 'mesure', id: 'm 1', libelle: 'Suspension de 3 jours' }));
    numerisation.fermer(true);
    expect(onchange).toHaveBeenCalledTimes(1);
  });
});
