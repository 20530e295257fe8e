// The computer's zone is far from the union's: meeting times stay Montreal's.
process.env.TZ = 'Asia/Tokyo';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { boutonsSansStyle } from '../../essais/boutons';
import { compteConnecte, erreurDorsale, laisserFiler, lecture, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { navigation } = await import('../../noyau/navigation.svelte');
const { default: EcranSeances } = await import('./EcranSeances.svelte');

const HORS_LIGNE = erreurDorsale('commande_hors_ligne');
import type { Objet } from '../../noyau/lecteurs';

const seance = (id: string, champs: Objet = {}) => ({
  id,
  titre: `Séance ${id}`,
  type: 'executif',
  debut: '2025-06-20T19:00',
  fin: '2025-06-20T21:00',
  statut: 'planifie',
  visibilite: 'invites',
  accreditation: 'a1',
  ...champs,
});

const fiche = (id: string, champs: Objet = {}) => ({
  ...seance(id),
  revision: 'r1',
  peut_gerer: true,
  ma_reponse: { reponse: 'attendue', dans_mon_agenda: false },
  ordre_du_jour: [],
  suivis: [],
  pieces: [],
  participation: { convoques: 2, reponses: { oui: 1 } },
  presences: [
    { invitation: 'i1', nom: 'Ana', present: false },
    { invitation: 'i2', nom: 'Bo', present: true },
  ],
  invitations: [
    { id: 'i1', nom: 'Ana', reponse: 'oui' },
    { id: 'i2', nom: 'Bo', reponse: 'attendue' },
  ],
  ...champs,
});

interface Branchement {
  aVenir?: Objet[];
  archives?: Objet[];
  details?: Record<string, Objet>;
}

function brancher({ aVenir = [], archives = [], details = {} }: Branchement = {}) {
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
    if (chemin.startsWith('seances?') && chemin.includes('au=')) return lecture({ seances: archives });
    if (chemin.startsWith('seances?')) return lecture({ seances: aVenir });
    const m = /^seances\/([^/?]+)$/.exec(chemin);
    if (m && details[decodeURIComponent(m[1])]) return lecture(details[decodeURIComponent(m[1])]);
    throw { genre: 'serveur', code: 'INTROUVABLE', message: 'introuvable' };
  });
  pont.repondre('app_ecrire', {});
}

const ecritures = () => pont.appelsDe('app_ecrire').map((a) => a.args);
const lecturesDe = (prefixe: string) =>
  pont.appelsDe('app_lire').filter((a) => String(a.args.chemin).startsWith(prefixe)).length;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2025-06-10T12:00:00-04:00'));
  pont.reinitialiser();
  localStorage.clear();
  appli.compte = compteConnecte() as any;
  appli.message = null;
  navigation.aller('evenements');
  navigation.depuis = null;
  droits.vider();
  droits.liste = [{ id: 'a1', nom: 'Syndicat A', nom_court: 'A', capacites: { manage_events: true }, roles: ['conseiller'] }];
  droits.chargee = true;
});

afterEach(() => {
  vi.useRealTimers();
});

async function ouvrirFiche(id: string) {
  await fireEvent.click(await screen.findByText(`Séance ${id}`));
  await screen.findByRole('region', { name: 'Ordre du jour' });
}

describe('la liste des séances', () => {
  it('une séance d’un jour entier reste à venir tout son jour ; une séance des deux lectures fait une carte', async () => {
    brancher({
      aVenir: [
        seance('jour', { debut: '2025-06-10', fin: '2025-06-10', toute_la_journee: true }),
        seance('double', { titre: 'copie à venir' }),
      ],
      archives: [
        seance('double', { debut: '2025-06-09T19:00', fin: '2025-06-09T21:00', titre: 'Séance double' }),
        seance('matin', { debut: '2025-06-10T08:00', fin: '2025-06-10T09:00' }),
      ],
    });
    render(EcranSeances);
    await screen.findByText('Séance jour');
    expect(screen.getByRole('tab', { name: 'À venir 1' })).toBeTruthy();
    expect(screen.getByText('Toute la journée')).toBeTruthy();
    await fireEvent.click(screen.getByRole('tab', { name: 'Archives 2' }));
    expect([...document.querySelectorAll('.carte .titre')].map((t) => t.textContent)).toEqual([
      'Séance matin',
      'Séance double',
    ]);
  });

  it('la portée passe encodée ; hors ligne, la copie synchronisée tient lieu de liste', async () => {
    droits.portee = 'a1';
    pont.echouer('app_lire', HORS_LIGNE);
    pont.repondre('synchro_lire', { objets: [seance('s1', { debut: '2025-06-12T19:00', fin: null })], quand_ms: 1_760_000_000_000 });
    render(EcranSeances);
    await screen.findByText('Séance s1');
    expect(screen.getByText(/^Hors ligne · à jour à /)).toBeTruthy();
    const chemins = pont.appelsDe('app_lire').map((a) => a.args.chemin);
    expect(chemins).toContain('seances?du=2025-06-09&accreditation=a1');
    expect(chemins).toContain('seances?du=2023-06-11&au=2025-06-10&accreditation=a1');
  });
});

describe('la fiche d’une séance', () => {
  it('répondre hors ligne garde la réponse ; la réponse suivante en ligne abandonne celle gardée', async () => {
    brancher({ aVenir: [seance('s1')], details: { s1: fiche('s1') } });
    pont.repondre('envois_liste', [
      { id: 'g1', chemin: 'seances/s1/reponse', corps: { reponse: 'non' } },
      { id: 'g2', chemin: 'seances/s2/reponse', corps: { reponse: 'oui' } },
    ]);
    pont.repondre('envoi_garder', null);
    pont.repondre('envoi_abandonner', null);
    render(EcranSeances);
    await ouvrirFiche('s1');
    pont.echouer('app_ecrire', HORS_LIGNE);
    await fireEvent.click(screen.getByRole('button', { name: 'Absent·e' }));
    await screen.findByText('En attente · partira au retour du réseau');
    expect(pont.appelsDe('envoi_garder').map((a) => a.args)).toEqual([
      {
        chemin: 'seances/s1/reponse',
        corps: { reponse: 'non', dans_mon_agenda: false },
        libelle: 'Réponse à « Séance s1 » : Absent·e',
        cle: null,
      },
    ]);
    pont.repondre('app_ecrire', {});
    await fireEvent.click(screen.getByRole('button', { name: 'Présent·e' }));
    await waitFor(() => expect(pont.appelsDe('envoi_abandonner').map((a) => a.args.id)).toEqual(['g1']));
    expect(screen.queryByText('En attente · partira au retour du réseau')).toBeNull();
    expect(ecritures().at(-1)).toMatchObject({ chemin: 'seances/s1/reponse', corps: { reponse: 'oui' } });
  });

  it('une réponse gardée hors ligne puis partie au rejeu ne dit plus « En attente »', async () => {
    brancher({ aVenir: [seance('s1')], details: { s1: fiche('s1') } });
    pont.repondre('envoi_garder', null);
    render(EcranSeances);
    await ouvrirFiche('s1');
    pont.echouer('app_ecrire', HORS_LIGNE);
    await fireEvent.click(screen.getByRole('button', { name: 'Absent·e' }));
    await screen.findByText('En attente · partira au retour du réseau');
    // Another send leaves first: this answer still waits.
    pont.emettre('envois', [{ id: 'g1', chemin: 'seances/s1/reponse', corps: { reponse: 'non' }, erreur: null }]);
    await laisserFiler();
    expect(screen.getByText('En attente · partira au retour du réseau')).toBeTruthy();
    const avant = lecturesDe('seances/s1');
    pont.emettre('envois', []);
    await waitFor(() => expect(screen.queryByText('En attente · partira au retour du réseau')).toBeNull());
    await waitFor(() => expect(lecturesDe('seances/s1')).toBeGreaterThan(avant));
  });

  it('les présences cochées survivent à « synchro-app » ; l’enregistrement envoie les cochées', async () => {
    brancher({ aVenir: [seance('s1')], details: { s1: fiche('s1') } });
    render(EcranSeances);
    await ouvrirFiche('s1');
    const ana = screen.getByRole('checkbox', { name: 'Présence de Ana' }) as HTMLInputElement;
    await fireEvent.click(ana);
    const avant = lecturesDe('seances/s1');
    pont.emettre('synchro-app', { types: ['taches'] });
    await new Promise((r) => setTimeout(r, 20));
    expect(lecturesDe('seances/s1')).toBe(avant);
    expect((screen.getByRole('checkbox', { name: 'Présence de Ana' }) as HTMLInputElement).checked).toBe(true);
    await fireEvent.click(screen.getByRole('button', { name: 'Enregistrer les présences' }));
    await screen.findByText('Comité exécutif', { selector: '.puce' });
    await waitFor(() => expect(appli.message).toBe('Présences enregistrées.'));
    expect(ecritures().at(-1)).toMatchObject({ chemin: 'seances/s1/presences', corps: { presents: ['i1', 'i2'] } });
  });

  it('un geste refusé comme modifié ailleurs recharge la fiche et le dit ; il n’est pas refait', async () => {
    brancher({ aVenir: [seance('s 1')], details: { 's 1': fiche('s 1', { ordre_du_jour: [{ id: 'p1', titre: 'Un' }, { id: 'p2', titre: 'Deux' }] }) } });
    render(EcranSeances);
    await ouvrirFiche('s 1');
    pont.echouer('app_ecrire', { ...(erreurDorsale('commande_conflit') as Objet), courant: { id: 's 1', titre: 'Renommée' } });
    const avant = lecturesDe('seances/s%201');
    const descendre = screen.getAllByRole('button', { name: 'Descendre' });
    expect((descendre[1] as HTMLButtonElement).disabled).toBe(true);
    // The points' buttons are drawn by the screen's rules, not by the browser.
    expect(boutonsSansStyle(screen.getByRole('region', { name: 'Ordre du jour' }))).toEqual([]);
    await fireEvent.click(descendre[0]);
    await waitFor(() =>
      expect(appli.message).toBe(
        'Cette séance a été modifiée ailleurs entre-temps. La fiche est rechargée : vérifiez-la, puis refaites le geste au besoin.',
      ),
    );
    expect(lecturesDe('seances/s%201')).toBe(avant + 1);
    expect(ecritures()).toEqual([
      {
        methode: 'POST',
        chemin: 'seances/s%201',
        corps: { geste: 'ordre_du_jour', action: 'reordonner', ordre: ['p2', 'p1'] },
        revision: 'r1',
        cle: null,
      },
    ]);
  });

  it.each([
    ['20', { duree: 20 }],
    ['', {}],
  ])('« Inscrire le point » avec la durée « %s » envoie le point', async (duree, attendu) => {
    brancher({ aVenir: [seance('s 1')], details: { 's 1': fiche('s 1') } });
    render(EcranSeances);
    await ouvrirFiche('s 1');
    await fireEvent.input(screen.getByLabelText('Ajouter un point'), { target: { value: ' Grief 2026-014 ' } });
    await fireEvent.input(screen.getByLabelText('Durée prévue (min)'), { target: { value: duree } });
    await fireEvent.click(screen.getByRole('button', { name: 'Inscrire le point' }));
    await waitFor(() => expect(ecritures()).toHaveLength(1));
    expect(ecritures()[0].corps).toEqual({ geste: 'ordre_du_jour', action: 'ajouter', titre: 'Grief 2026-014', ...attendu });
    await waitFor(() => expect((screen.getByLabelText('Durée prévue (min)') as HTMLInputElement).value).toBe(''));
  });

  it('un point inscrit pendant que la fiche se lit reste : la réponse de cette lecture, d’avant le geste, ne l’efface pas', async () => {
    const avant = fiche('s1');
    const apres = fiche('s1', { revision: 'r2', ordre_du_jour: [{ id: 'p1', titre: 'Grief 2026-014' }] });
    let repondre = () => {};
    const retenue = new Promise<void>((r) => (repondre = r));
    let lectures = 0;
    brancher();
    pont.repondre('app_relire', ({ chemin }: { chemin: string }) => (chemin === 'seances/s1' ? lecture(avant) : null));
    pont.repondre('app_lire', async ({ chemin }: { chemin: string }) => {
      if (chemin.startsWith('seances?')) return lecture({ seances: chemin.includes('au=') ? [] : [seance('s1')] });
      // The opening's own read is held back; the re-read after the gesture answers at once.
      if (++lectures === 1) {
        await retenue;
        return lecture(avant);
      }
      return lecture(apres);
    });
    render(EcranSeances);
    await ouvrirFiche('s1');
    await fireEvent.input(screen.getByLabelText('Ajouter un point'), { target: { value: 'Grief 2026-014' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Inscrire le point' }));
    await screen.findByText('Grief 2026-014', { selector: '.titre-point' });
    repondre();
    // Every step of the answer's way runs in microtasks, before this timer.
    await new Promise((r) => setTimeout(r, 0));
    expect(screen.queryByText('Grief 2026-014', { selector: '.titre-point' })).not.toBeNull();
  });

  it('un suivi réessayé garde son id ; un nouveau suivi en tire un autre', async () => {
    brancher({ aVenir: [seance('s1')], details: { s1: fiche('s1') } });
    render(EcranSeances);
    await ouvrirFiche('s1');
    const champ = screen.getByLabelText('Inscrire un suivi');
    await fireEvent.input(champ, { target: { value: 'Lettre' } });
    pont.echouer('app_ecrire', HORS_LIGNE);
    await fireEvent.click(screen.getByRole('button', { name: 'Inscrire le suivi' }));
    await waitFor(() => expect(appli.message).toBe('Hors ligne : ce geste sera possible au retour du réseau.'));
    pont.repondre('app_ecrire', {});
    await fireEvent.click(screen.getByRole('button', { name: 'Inscrire le suivi' }));
    await waitFor(() => expect((screen.getByLabelText('Inscrire un suivi') as HTMLInputElement).value).toBe(''));
    await fireEvent.input(screen.getByLabelText('Inscrire un suivi'), { target: { value: 'Autre' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Inscrire le suivi' }));
    await waitFor(() => expect(ecritures().length).toBe(3));
    const ids = ecritures().map((e) => (e.corps as Objet).id);
    expect(ids[0]).toBe(ids[1]);
    expect(ids[2]).not.toBe(ids[0]);
    expect(ecritures()[0]).toMatchObject({ chemin: 'seances/s1/suivis', corps: { titre: 'Lettre' } });
    expect(Object.keys(ecritures()[0].corps as Objet)).toEqual(['id', 'titre']);
  });

  it('un point, un suivi, une invitation ou une présence répétés n’ont qu’une ligne ; la fiche reste utilisable', async () => {
    const deux = <T,>(x: T) => [x, x];
    brancher({
      aVenir: [seance('s1')],
      details: {
        s1: fiche('s1', {
          ordre_du_jour: [...deux({ id: 'p1', titre: 'Budget' }), { titre: 'Sans id' }, { id: 'p2', titre: 'Varia' }],
          suivis: [...deux({ id: 'v1', titre: 'Lettre' }), { id: 'v2', titre: 'Salle' }],
          invitations: [...deux({ id: 'i1', nom: 'Ana', reponse: 'oui' }), { id: 'i2', nom: 'Bo', reponse: 'attendue' }],
          presences: [...deux({ invitation: 'i1', nom: 'Ana', present: false }), { invitation: 'i2', nom: 'Bo', present: true }],
        }),
      },
    });
    render(EcranSeances);
    await ouvrirFiche('s1');
    const textes = (selecteur: string) => [...document.querySelectorAll(selecteur)].map((e) => e.textContent?.trim());
    expect(textes('.titre-point')).toEqual(['Budget', 'Varia']);
    expect(document.querySelectorAll('.suivis > li')).toHaveLength(2);
    await fireEvent.input(screen.getByLabelText('Inscrire un suivi'), { target: { value: 'Autre' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Inscrire le suivi' }));
    await waitFor(() => expect(ecritures()).toHaveLength(1));
  });

  it('chaque case de suivi est décrite par le titre de son suivi', async () => {
    const suivis = [
      { id: 'v1', titre: 'Écrire à la direction', faite: false, peut_cocher: true },
      { id: 'v2', titre: 'Réserver la salle', faite: true, peut_cocher: true },
    ];
    brancher({ aVenir: [seance('s1')], details: { s1: fiche('s1', { suivis }) } });
    render(EcranSeances);
    await ouvrirFiche('s1');
    expect(screen.getByRole('checkbox', { name: 'Marquer comme fait', description: 'Écrire à la direction' })).toBeTruthy();
    expect(screen.getByRole('checkbox', { name: 'Rouvrir', description: 'Réserver la salle' })).toBeTruthy();
  });

  it('ouverte depuis l’agenda : « ← Agenda » y revient, « Toutes les séances » ferme sur la liste', async () => {
    brancher({ aVenir: [seance('s1')], details: { s1: fiche('s1') } });
    navigation.aller('agenda');
    navigation.aller('evenements', 's1');
    render(EcranSeances);
    await screen.findByRole('region', { name: 'Ordre du jour' });
    expect(screen.getByRole('button', { name: '← Agenda' })).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Toutes les séances' }));
    await screen.findByRole('tab', { name: 'À venir 1' });
    expect(navigation.vue).toBe('evenements');
    expect(screen.queryByRole('button', { name: 'Toutes les séances' })).toBeNull();
  });

  it.each([
    ['une séance passée sans état : « Tenue », « Y étiez-vous ? », pas de lien à distance', { debut: '2025-06-10T10:00', fin: '2025-06-10T11:00' }, true],
    ['une séance à venir : son statut, « Participerez-vous ? », le lien à distance', {}, false],
  ])('%s', async (_nom, champs, passee) => {
    const s = seance('s1', champs);
    brancher({ aVenir: [s], archives: [s], details: { s1: fiche('s1', { ...champs, visio: { lien: 'https://visio.exemple.ca/r' } }) } });
    render(EcranSeances);
    if (passee) await fireEvent.click(await screen.findByRole('tab', { name: 'Archives 1' }));
    await ouvrirFiche('s1');
    const tete = document.querySelector('.tete') as HTMLElement;
    expect(within(tete).getByText(passee ? 'Tenue' : 'Planifiée')).toBeTruthy();
    expect(screen.getByText(passee ? 'Y étiez-vous ?' : 'Participerez-vous ?')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Rejoindre à distance' }) !== null).toBe(!passee);
  });

  it('les pièces de la séance passent par le panneau des pièces, avec la séance pour cible', async () => {
    brancher({ aVenir: [seance('s1')], details: { s1: fiche('s1', { pieces: [{ id: 'pc 1', nom: 'ordre.pdf', titre: 'Ordre du jour signé' }] }) } });
    pont.repondre('app_fichier', '/cache/ordre.pdf');
    pont.repondre('app_ouvrir_fichier', null);
    render(EcranSeances);
    await ouvrirFiche('s1');
    const pieces = screen.getByRole('region', { name: 'Pièces de la séance' });
    await fireEvent.click(within(pieces).getByRole('button', { name: /Ordre du jour signé/ }));
    await waitFor(() => expect(pont.appelsDe('app_ouvrir_fichier').length).toBe(1));
    expect(pont.appelsDe('app_fichier')[0].args).toMatchObject({ chemin: 'pieces/pc%201/fichier', extension: 'pdf' });
  });
});
