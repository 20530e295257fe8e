import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { compteConnecte, laisserFiler, lecture, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { default: EcranAgenda } = await import('./EcranAgenda.svelte');
const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { appareil } = await import('../../noyau/appareil.svelte');
const { navigation } = await import('../../noyau/navigation.svelte');
const { dateDuJour, ajouterJours } = await import('../../noyau/dates');

const AUJ = dateDuJour();
const DEMAIN = ajouterJours(AUJ, 1);
const occ = (id: string, nature: string, debut: string, champs: Record<string, unknown> = {}) => ({
  id,
  nature,
  identifiant: `r-${id.normalize('NFD').replace(/[^A-Za-z0-9]/g, '').toLowerCase()}`,
  titre: id,
  debut,
  accreditation: 'a1',
  ...champs,
});

let occurrences: unknown[] = [];
const lus: Record<string, unknown> = {};

function serveur() {
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
    if (chemin.startsWith('agenda?')) return lecture({ occurrences });
    if (chemin in lus) return lecture(lus[chemin]);
    return lecture({});
  });
  pont.repondre('app_ecrire', {});
}

async function monter() {
  render(EcranAgenda);
  await laisserFiler(60);
}

const agendas = () => pont.appelsDe('app_lire').filter((a) => String(a.args.chemin).startsWith('agenda?du='));

beforeEach(() => {
  pont.reinitialiser();
  appli.compte = compteConnecte({ portee_depenses: true }) as any;
  appli.message = null;
  appareil.etroit = false;
  droits.portee = 'tous';
  droits.liste = [{ id: 'a1', nom: 'SdS', capacites: { manage_events: true, create_items: true }, livre: { deposer: true } }] as any;
  droits.modules = [];
  occurrences = [
    occ('Conseil', 'seance', `${AUJ}T14:00`, { fin: `${AUJ}T15:00`, lieu: 'Salle B' }),
    occ('Appeler Ana', 'tache', DEMAIN, { toute_la_journee: true }),
    occ('Congrès', 'liberation', `${DEMAIN}T09:00`, { fin: `${DEMAIN}T16:00` }),
    occ('Inconnu', 'autre', `${AUJ}T09:00`),
  ];
  for (const k of Object.keys(lus)) delete lus[k];
  serveur();
  navigation.aller('agenda');
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('écran de l’agenda', () => {
  it('la liste d’abord, par jour, et la recherche', async () => {
    await monter();
    const couches = String(agendas()[0].args.chemin);
    expect(couches).toContain('&couches=seance,echeance,tache,audience,liberation&taches=moi');
    expect(screen.getByText('Conseil')).toBeTruthy();
    expect(screen.queryByText('Inconnu')).toBeNull();
    await fireEvent.input(screen.getByRole('searchbox', { name: 'Chercher un rendez-vous' }), { target: { value: 'salle b' } });
    expect(screen.queryByText('Appeler Ana')).toBeNull();
    await fireEvent.input(screen.getByRole('searchbox', { name: 'Chercher un rendez-vous' }), { target: { value: '  rien  ' } });
    expect(screen.getByText('Aucun rendez-vous ne correspond à « rien ».')).toBeTruthy();
  });

  it('« Tâches de tout le syndicat » relit tout ; une couche éteinte ne relit rien', async () => {
    await monter();
    const avant = agendas().length;
    await fireEvent.click(screen.getAllByRole('checkbox', { name: 'Séances' })[0]);
    await laisserFiler();
    expect(agendas().length).toBe(avant);
    expect(screen.queryByText('Conseil')).toBeNull();
    await fireEvent.click(screen.getAllByRole('checkbox', { name: 'Tâches de tout le syndicat' })[0]);
    await laisserFiler(60);
    expect(agendas().slice(avant).every((a) => String(a.args.chemin).includes('&taches=syndicat'))).toBe(true);
    expect(agendas().length).toBeGreaterThan(avant);
    expect(screen.getAllByText('Tâches').length).toBeGreaterThan(0);
  });

  it('sans libérations visibles, ni couche ni demande', async () => {
    appli.compte = compteConnecte({ portee_depenses: false }) as any;
    await monter();
    expect(agendas().every((a) => !String(a.args.chemin).includes('liberation'))).toBe(true);
    expect(screen.queryByRole('checkbox', { name: 'Mes libérations' })).toBeNull();
  });

  it('clic droit sur une tâche, « Changer l’échéance… », puis « Annuler » : deux écritures et l’avis', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await monter();
    await fireEvent.contextMenu(screen.getByText('Appeler Ana'), { clientX: 10, clientY: 10 });
    await fireEvent.click(screen.getByRole('menuitem', { name: "Changer l'échéance…" }));
    const date = screen.getByLabelText('Échéance') as HTMLInputElement;
    await fireEvent.input(date, { target: { value: '2030-03-04' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await laisserFiler(60);
    const avis = screen.getByRole('status');
    expect(avis.textContent).toContain('Échéance : lundi 4 mars');
    await fireEvent.click(within(avis).getByRole('button', { name: 'Annuler' }));
    await laisserFiler(60);
    expect(pont.appelsDe('app_ecrire').map((a) => [a.args.methode, a.args.chemin, a.args.corps])).toEqual([
      ['PATCH', 'taches/r-appelerana', { echeance: '2030-03-04' }],
      ['PATCH', 'taches/r-appelerana', { echeance: DEMAIN }],
    ]);
    expect(screen.getByRole('status').textContent).toContain('Déplacement annulé.');
    vi.advanceTimersByTime(10_000);
    await laisserFiler();
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('une séance se déplace avec la révision lue ; une libération reprise par un rapport est refusée', async () => {
    lus['seances/r-conseil'] = { seance: { id: 'r-conseil', revision: '7' } };
    lus['liberations/r-congres'] = { liberation: { id: 'r-congres', modifiable: false } };
    await monter();
    await fireEvent.contextMenu(screen.getByText('Conseil'), { clientX: 10, clientY: 10 });
    await fireEvent.click(screen.getByRole('menuitem', { name: "Modifier l'heure…" }));
    await fireEvent.input(screen.getByLabelText('Début'), { target: { value: '16:00' } });
    await fireEvent.input(screen.getByLabelText('Fin'), { target: { value: '17:30' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await laisserFiler(60);
    // The read before the write and the revision it carries: the store's tests.
    expect(pont.appelsDe('app_ecrire')[0].args).toMatchObject({
      methode: 'POST',
      chemin: 'seances/r-conseil',
      corps: { geste: 'modifier', debut: `${AUJ}T16:00`, fin: `${AUJ}T17:30` },
      revision: '7',
    });
    await fireEvent.contextMenu(screen.getByText('Congrès'), { clientX: 10, clientY: 10 });
    await fireEvent.click(screen.getByRole('menuitem', { name: /^Déplacer…/ }));
    await fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await laisserFiler(60);
    expect(screen.getByRole('status').textContent).toContain('Un rapport de dépenses a repris cette libération : elle ne se déplace plus.');
    expect(pont.appelsDe('app_ecrire')).toHaveLength(1);
  });

  /** The release "Congrès" opened, then its editor through "Modifier". */
  async function editerLiberation() {
    lus['liberations/r-congres'] = {
      liberation: { id: 'r-congres', accreditation: 'a1', date: DEMAIN, debut: '09:00', fin: '16:00', mode: 'syndicat', modifiable: true },
    };
    lus['depenses/formulaire?accreditation=a1'] = { formulaire: { liberation: { modes: [{ cle: 'syndicat', libelle: 'Le syndicat' }], rappels: [60] } } };
    await monter();
    await fireEvent.click(screen.getByText('Congrès'));
    await laisserFiler(60);
    await fireEvent.click(screen.getByRole('button', { name: 'Modifier' }));
    await laisserFiler(60);
  }

  it('« Modifier » une libération ouvre son éditeur ; l’enregistrer la modifie et recharge', async () => {
    await editerLiberation();
    const avant = agendas().length;
    await fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await laisserFiler(60);
    expect(pont.appelsDe('app_ecrire')[0].args).toMatchObject({
      methode: 'PATCH',
      chemin: 'liberations/r-congres',
      corps: { date: DEMAIN, debut: '09:00', fin: '16:00', mode: 'syndicat' },
    });
    expect(screen.getByRole('status').textContent).toContain('Libération enregistrée.');
    expect(agendas().length).toBeGreaterThan(avant);
  });

  it('l’abandon de l’éditeur d’une libération revient à son panneau', async () => {
    await editerLiberation();
    // The editor's own cancel ("Fermer" for a recorded release), not the panel's "✕".
    await fireEvent.click(screen.getAllByRole('button', { name: 'Fermer' }).find((b) => b.textContent === 'Fermer')!);
    await laisserFiler(60);
    expect(screen.getByRole('region', { name: 'Lecture' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Modifier' })).toBeTruthy();
    expect(pont.appelsDe('app_ecrire')).toHaveLength(0);
  });

  it('une fenêtre rétrécie puis élargie pendant qu’il est ouvert change sa mise en page aussitôt', async () => {
    await monter();
    await fireEvent.click(screen.getByRole('tab', { name: 'Mois' }));
    await laisserFiler(60);
    expect(screen.queryByRole('button', { name: 'Mois précédent' })).toBeNull();
    expect(screen.getByRole('button', { name: '+ Nouveau' })).toBeTruthy();
    appareil.etroit = true;
    await laisserFiler(60);
    expect(screen.getByRole('button', { name: 'Mois précédent' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: '+ Nouveau' })).toBeNull();
    expect(document.querySelector('.agenda')!.classList.contains('telephone')).toBe(true);
    appareil.etroit = false;
    await laisserFiler(60);
    expect(screen.queryByRole('button', { name: 'Mois précédent' })).toBeNull();
    expect(screen.getByRole('button', { name: '+ Nouveau' })).toBeTruthy();
  });

  it('le mois : 4 puces et « + 1 autre » ; la semaine au jour choisi', async () => {
    occurrences = Array.from({ length: 5 }, (_, i) => occ(`R${i}`, 'seance', `${AUJ}T0${i + 1}:00`));
    await monter();
    await fireEvent.click(screen.getByRole('tab', { name: 'Mois' }));
    await laisserFiler(60);
    const cellule = document.querySelector<HTMLElement>(`[data-jour="${AUJ}"]`)!;
    const colonnes = [...document.querySelectorAll('.flux-mois .jours-semaine span')].map((s) => s.textContent);
    expect(colonnes).toEqual(['lun', 'mar', 'mer', 'jeu', 'ven', 'sam', 'dim']);
    expect(cellule.querySelectorAll('.puce-mois')).toHaveLength(4);
    expect(within(cellule).getByRole('button', { name: '+ 1 autre' })).toBeTruthy();
    await fireEvent.click(within(cellule).getByRole('button', { name: '+ 1 autre' }));
    expect(screen.getByText('5 rendez-vous ce jour-là.')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Voir la semaine' }));
    expect(document.querySelector('.grille-semaine')).toBeTruthy();
    await fireEvent.keyDown(window, { key: 'Escape' });
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(document.querySelector('.grille-semaine')).toBeNull();
  });
});
