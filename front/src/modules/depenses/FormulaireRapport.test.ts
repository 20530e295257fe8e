process.env.TZ = 'Asia/Tokyo';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { compteConnecte, erreurDorsale, laisserFiler, lecture, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { formulairesDepenses } = await import('../../noyau/api/depenses');
const { default: FormulaireRapport } = await import('./FormulaireRapport.svelte');

const FORMULAIRE_RAPPORT = {
  natures: [{ cle: 'rapport', libelle: 'Rapport' }],
  politique: { baremes: { source: 'Politique 2025', dejeuner: 12.5, diner: '17.25', souper: 25, coucher: 120, km: 0.585 } },
  rapport: {
    repas: [{ cle: 'diner', libelle: 'Dîner' }],
    salaire: [
      { cle: 'perdu', libelle: 'Salaire perdu' },
      { cle: 'maintenu', libelle: 'Maintenu par l’employeur' },
    ],
  },
};

const resultat = (total: string) => ({
  jours: [{ date: '', total, montants: { repas: total } }],
  totaux: { repas: total, frais: total, total },
});

type Reponse = (args: Record<string, any>) => unknown;
let surCalcul: Reponse;
let surDepot: Reponse;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(new Date('2025-03-10T15:00:00Z'));
  pont.reinitialiser();
  formulairesDepenses.vider();
  appli.compte = compteConnecte({ portee_depenses: true }) as any;
  droits.vider();
  droits.liste = [{ id: 'a1', nom: 'Syndicat A', livre: { deposer: true } }] as any;
  droits.chargee = true;
  pont.repondre('app_lire', () => lecture({ formulaire: FORMULAIRE_RAPPORT }));
  surCalcul = () => resultat('17.25');
  surDepot = () => ({ depense: { id: 'r1', etat: { libelle: 'En attente', ton: 'warn' } } });
  pont.repondre('app_ecrire', (a: Record<string, any>) => (a.chemin === 'depenses/calculer' ? surCalcul(a) : surDepot(a)));
  pont.repondre('app_televerser', ({ chemin }: { chemin: string }) => `tv:${chemin}`);
  pont.repondre('numerisation_effacer', null);
});

afterEach(() => {
  vi.useRealTimers();
});

/** A report's body as the form posts it, as far as these tests read it. */
interface CorpsRapport {
  client_uid?: string;
  jours: { date?: string; km?: string }[];
  justificatifs?: string[];
}
const ecritures = () => pont.appelsDe<{ chemin: string; corps: CorpsRapport; cle: unknown }>('app_ecrire');
const calculs = () => ecritures().filter((a) => a.args.chemin === 'depenses/calculer');
const depots = () => ecritures().filter((a) => a.args.chemin === 'depenses/rapports');
const bouton = (nom: string) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;
const passer = async (ms: number) => {
  await vi.advanceTimersByTimeAsync(ms);
  await laisserFiler();
};

async function ouvrir() {
  const onfini = vi.fn();
  const onannuler = vi.fn();
  const { component } = render(FormulaireRapport, { props: { onfini, onannuler } });
  await passer(0);
  return { onfini, onannuler, component: component as any };
}

const taper = (libelle: string | RegExp, valeur: string, i = 0) =>
  fireEvent.input(screen.getAllByLabelText(libelle)[i], { target: { value: valeur } });

describe('calcul en direct', () => {
  it('attend 400 ms après la dernière frappe et ne montre pas une réponse dépassée', async () => {
    await ouvrir();
    expect(screen.getByText(/Politique 2025 : déjeuner 12,50\s\$, dîner 17,25\s\$, souper 25,00\s\$, coucher 120,00\s\$, transport 0,585 \$\/km\./)).toBeTruthy();
    await passer(400);
    expect(calculs()).toHaveLength(1);

    // The first answer is held back until a newer one has been shown.
    let liberer: () => void = () => {};
    surCalcul = () => new Promise((r) => (liberer = () => r(resultat('1.00'))));
    await taper('Kilomètres', '1');
    await passer(200);
    await taper('Kilomètres', '12');
    await passer(399);
    expect(calculs()).toHaveLength(1);
    await passer(1);
    expect(calculs()).toHaveLength(2);
    expect(calculs()[1].args.corps.jours[0].km).toBe('12');

    const ancien = liberer;
    surCalcul = () => resultat('99.99');
    await taper('Kilomètres', '120');
    await passer(400);
    ancien();
    await passer(0);
    const total = document.querySelector('.montants .total .montant')?.textContent ?? '';
    expect(total.replace(/\s/g, ' ')).toBe('99,99 $');
  });

  it('hors ligne : le calcul le dit et n’empêche rien', async () => {
    surCalcul = () => {
      throw erreurDorsale('commande_hors_ligne');
    };
    await ouvrir();
    await taper('Activité', 'Arbitrage');
    await passer(400);
    expect(screen.getByText('Hors ligne : les montants se calculent au retour du réseau.')).toBeTruthy();
    expect(bouton('Déposer le rapport').disabled).toBe(false);
  });
});

describe('salaire', () => {
  it('des heures montrent le salaire ; « perdu » sans taux bloque le dépôt et reste hors du calcul', async () => {
    await ouvrir();
    await taper('Activité', 'Arbitrage');
    expect(screen.queryByText('Salaire pendant les heures de libération')).toBeNull();
    await taper('Heures de libération', '7,5');
    expect(screen.getByText('Salaire pendant les heures de libération')).toBeTruthy();
    expect(bouton('Déposer le rapport').disabled).toBe(true);
    await fireEvent.click(screen.getByLabelText('Salaire perdu'));
    await passer(400);
    expect(calculs().at(-1)!.args.corps).not.toHaveProperty('salaire');
    expect(bouton('Déposer le rapport').disabled).toBe(true);
    await taper('Taux horaire', '31,50');
    await passer(400);
    expect(calculs().at(-1)!.args.corps).toMatchObject({ salaire: 'perdu', taux_horaire: '31,50', jours: [{ heures: '7,5' }] });
    expect(bouton('Déposer le rapport').disabled).toBe(false);
  });
});

describe('justificatifs', () => {
  it('trente au plus, un seul téléversement à la fois, dans l’ordre', async () => {
    let enVol = 0;
    let maximum = 0;
    pont.repondre('app_televerser', async ({ chemin }: { chemin: string }) => {
      maximum = Math.max(maximum, ++enVol);
      await Promise.resolve();
      enVol--;
      return `tv:${chemin}`;
    });
    const { component } = await ouvrir();
    component.joindre(Array.from({ length: 31 }, (_, i) => `/tmp/p${i}.pdf`));
    component.joindre(['/tmp/p0.pdf']);
    await passer(0);
    await laisserFiler(200);
    expect(screen.getByText('Justificatifs (30/30)')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Joindre des fichiers…' })).toBeNull();
    expect(pont.appelsDe('app_televerser').map((a) => a.args)).toEqual(Array.from({ length: 30 }, (_, i) => ({ chemin: `/tmp/p${i}.pdf` })));
    expect(maximum).toBe(1);
  });

  it('un justificatif en erreur bloque le dépôt ; seuls les scans envoyés sont effacés', async () => {
    pont.repondre('app_televerser', ({ chemin }: { chemin: string }) => {
      if (chemin.includes('flou')) throw erreurDorsale('commande_page_html');
      return `tv:${chemin}`;
    });
    const { component, onfini } = await ouvrir();
    await taper('Activité', 'Arbitrage');
    component.joindre(['/tmp/scan-net.jpg', '/tmp/scan-flou.jpg'], true);
    await passer(0);
    expect(screen.getByText('Le serveur a refusé la demande (erreur 404). Réessayer.')).toBeTruthy();
    expect(bouton('Déposer le rapport').disabled).toBe(true);

    await fireEvent.click(bouton('Retirer scan-flou.jpg'));
    expect(pont.appelsDe('numerisation_effacer').map((a) => a.args.chemin)).toEqual(['/tmp/scan-flou.jpg']);
    expect(bouton('Déposer le rapport').disabled).toBe(false);
    await fireEvent.click(bouton('Déposer le rapport'));
    await passer(0);
    expect(onfini).toHaveBeenCalledWith({ id: 'r1', etat: { libelle: 'En attente', ton: 'warn' } });
    expect(depots()[0].args.corps.justificatifs).toEqual(['tv:/tmp/scan-net.jpg']);
    expect(pont.appelsDe('numerisation_effacer').map((a) => a.args.chemin)).toEqual(['/tmp/scan-flou.jpg', '/tmp/scan-net.jpg']);
  });
});

describe('dépôt', () => {
  it('un dépôt réessayé garde la clé et le client_uid ; un contenu changé prend une autre clé', async () => {
    surDepot = () => {
      throw erreurDorsale('commande_hors_ligne');
    };
    await ouvrir();
    await taper('Activité', 'Arbitrage du grief');
    await taper(/^Lieu/, 'Québec');
    await fireEvent.click(bouton('Déposer le rapport'));
    await passer(0);
    expect(screen.getByText('Hors ligne : le rapport reste ici ; réessayez « Déposer » au retour du réseau.')).toBeTruthy();
    await fireEvent.click(bouton('Déposer le rapport'));
    await passer(0);
    await taper(/^Lieu/, 'Montréal');
    await fireEvent.click(bouton('Déposer le rapport'));
    await passer(0);
    const [a, b, c] = depots().map((d) => d.args);
    expect(a.cle).toBe(b.cle);
    expect(a.corps.client_uid).toBe(b.corps.client_uid);
    expect(c.cle).not.toBe(a.cle);
    expect(c.corps.client_uid).toBe(a.corps.client_uid);
    expect(Object.keys(a.corps)).toEqual(['accreditation', 'activite', 'lieu', 'jours', 'justificatifs', 'client_uid']);
    expect(a.corps.jours).toEqual([{ date: '2025-03-10' }]);
  });

  it('deux cartes à la même date ou une carte future bloquent le dépôt', async () => {
    await ouvrir();
    await taper('Activité', 'Arbitrage');
    await fireEvent.click(bouton('+ Ajouter une journée'));
    const dates = screen.getAllByLabelText('Date') as HTMLInputElement[];
    expect(dates.map((d) => d.value)).toEqual(['2025-03-10', '2025-03-09']);
    await fireEvent.input(dates[1], { target: { value: '2025-03-10' } });
    expect(screen.getByText('Deux journées portent la même date.')).toBeTruthy();
    expect(bouton('Déposer le rapport').disabled).toBe(true);
    await fireEvent.input(dates[1], { target: { value: '2025-03-11' } });
    expect(screen.getByText('Une journée est dans le futur.')).toBeTruthy();
    expect(bouton('Déposer le rapport').disabled).toBe(true);
  });
});
