process.env.TZ = 'Asia/Tokyo';

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { erreurDorsale, pont } from '../../essais/pontFactice';
import type { Objet } from '../../noyau/lecteurs';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { default: FicheDepense } = await import('./FicheDepense.svelte');
const { default: ApercuRecu } = await import('./ApercuRecu.svelte');
const { default: TotauxRapport } = await import('./TotauxRapport.svelte');

const FORMULAIRE = {
  natures: [{ cle: 'repas', libelle: 'Repas' }],
  paye_par: [{ cle: 'moi', libelle: 'Moi' }],
  politique: { baremes: { source: 'Politique 2025' } },
  rapport: { salaire: [{ cle: 'perdu', libelle: 'Salaire perdu' }] },
};
const depense = (champs: Objet = {}) => ({
  id: 'd/1',
  montant: '1 234,50',
  date: '2025-03-05',
  nature: 'repas',
  paye_par: 'moi',
  depose_par: 'Ana Tremblay',
  nom: 'recu.pdf',
  etat: { libelle: 'Payée', ton: 'ok' },
  ...champs,
});
const espaces = (t: string | null | undefined) => (t ?? '').replace(/\s+/g, ' ').trim();

beforeEach(() => {
  pont.reinitialiser();
  appli.message = null;
  droits.vider();
  droits.liste = [{ id: 'a1', nom: 'Syndicat A' }] as any;
});

describe('la carte', () => {
  it.each([
    [true, 'Moi'],
    [false, 'Ana Tremblay — à rembourser'],
  ])('mienne %s : payée par « %s »', (mienne, attendu) => {
    render(FicheDepense, { depense: depense(), formulaire: FORMULAIRE, mienne });
    expect(screen.getByText(attendu)).toBeTruthy();
    expect(espaces(document.querySelector('.montant')?.textContent)).toBe('1 234,50 $');
    expect(screen.getByText('Payée').className).toContain('ok');
  });

  it('une écriture, un refus et un paiement', () => {
    render(FicheDepense, {
      depense: depense({ motif_refus: 'Sans reçu', ecriture: { numero: 'E-9', no_cheque: '1042', date: '2025-03-10' }, payee_le: '2025-03-11' }),
      formulaire: FORMULAIRE,
    });
    expect(screen.getByText('Motif du refus :')).toBeTruthy();
    expect(screen.getByText('n° E-9 · chèque n° 1042 · lun. 10 mars 2025')).toBeTruthy();
    expect(screen.getByText('mar. 11 mars 2025')).toBeTruthy();
  });
});

describe('le tableau des totaux', () => {
  it('seule la catégorie non nulle a sa ligne ; le salaire avec ses heures ; les totaux du serveur tels quels', () => {
    render(TotauxRapport, {
      jours: [
        { date: '2025-03-03', montants: { repas: '17.25', divers: '0.00' }, heures: '7.5', total: '17.25' },
        { date: '2025-03-04', montants: { repas: '0.00' }, total: '0' },
      ],
      totaux: { repas: '17.25', hebergement: '0.00', deplacement: 0, frais: '17.25', heures: '7.50', salaire: '232.88', total: 'à venir' },
      source: 'Politique 2025',
    });
    const lignes = [...document.querySelectorAll('tr')].map((tr) =>
      [...tr.children].map((c) => espaces(c.textContent)).filter((t) => t !== '').join(' | '),
    );
    expect(lignes).toEqual([
      '3 mars 2025 | Repas 17,25 $ · 7,5 h de libération | 17,25 $',
      '4 mars 2025 | — | 0,00 $',
      'Repas | 17,25 $',
      'Frais | 17,25 $',
      'Salaire (7,5 h) | 232,88 $',
      'Total | à venir',
    ]);
    expect(screen.getByText('Politique 2025')).toBeTruthy();
  });

  it('un jour répété ou sans date garde sa ligne, dans l’ordre reçu', () => {
    render(TotauxRapport, {
      jours: [
        { date: '2025-03-03', total: '1' },
        { date: '2025-03-03', total: '2' },
        { total: '3' },
        { date: null, total: '4' },
      ],
      totaux: { total: '10' },
    });
    const totauxJours = [...document.querySelectorAll('tr.jour .montant')].map((c) => espaces(c.textContent));
    expect(totauxJours).toEqual(['1,00 $', '2,00 $', '3,00 $', '4,00 $']);
  });
});

describe('le reçu', () => {
  it('une image en PNG majuscule vient du chemin local répondu ; heic s’ouvre dans la visionneuse', async () => {
    pont.repondre('app_fichier', '/cache/Reçu d1.png');
    render(ApercuRecu, { depense: depense({ nom: 'Souper.PNG' }) });
    const image = (await screen.findByRole('img', { name: 'Reçu : Souper' })) as HTMLImageElement;
    expect(image.getAttribute('src')).toBe('/fichier/cache/Reçu d1.png');
    expect(pont.appelsDe('app_fichier')[0].args).toEqual({ chemin: 'depenses/d%2F1/fichier', extension: 'png', rafraichir: false, nom: 'Souper' });
    cleanup();

    pont.reinitialiser();
    pont.repondre('app_fichier', '/cache/recu.heic');
    pont.repondre('app_ouvrir_fichier', null);
    render(ApercuRecu, { depense: depense({ nom: 'scan.heic' }) });
    expect(pont.appelsDe('app_fichier')).toHaveLength(0);
    await fireEvent.click(screen.getByRole('button', { name: 'Ouvrir le reçu' }));
    await waitFor(() => expect(pont.appelsDe('app_ouvrir_fichier').map((a) => a.args.chemin)).toEqual(['/cache/recu.heic']));
  });

  it('la réponse tardive d’une autre dépense est écartée ; un échec d’ouverture va au bandeau', async () => {
    const liberer: Record<string, () => void> = {};
    pont.repondre('app_fichier', ({ chemin }: { chemin: string }) => new Promise((r) => (liberer[chemin] = () => r(`/cache/${chemin.split('/')[1]}.jpg`))));
    const { rerender } = render(ApercuRecu, { depense: depense({ id: 'ancienne', nom: 'a.jpg' }) });
    await rerender({ depense: depense({ id: 'nouvelle', nom: 'b.jpg' }) });
    liberer['depenses/nouvelle/fichier']();
    await screen.findByRole('img', { name: 'Reçu : b' });
    liberer['depenses/ancienne/fichier']();
    await new Promise((r) => setTimeout(r, 0));
    expect(screen.getByRole('img').getAttribute('src')).toBe('/fichier/cache/nouvelle.jpg');
    cleanup();

    pont.echouer('app_fichier', erreurDorsale('commande_hors_ligne'));
    render(ApercuRecu, { depense: depense({ rapport: { activite: 'Arbitrage' }, nom: 'rapport.pdf' }) });
    await fireEvent.click(screen.getByRole('button', { name: 'Ouvrir le rapport (PDF)' }));
    await waitFor(() => expect(appli.message).toBe('QuorvaneWeb ne répond pas : vous êtes hors ligne.'));
  });
});
