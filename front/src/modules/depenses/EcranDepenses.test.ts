process.env.TZ = 'Asia/Tokyo';

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { compteConnecte, erreurDorsale, lecture, pont } from '../../essais/pontFactice';
import type { Objet } from '../../noyau/lecteurs';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

// The window's drop stream, driven by the tests.
type RappelDepot = (e: { type: string; paths: string[]; position: { x: number; y: number } }) => void;
const depots = vi.hoisted(() => ({ rappel: null as null | ((e: any) => void) }));
vi.mock('../../noyau/depots', () => ({
  ecouterDepots: async (r: RappelDepot) => {
    depots.rappel = r;
    return () => (depots.rappel = null);
  },
}));

const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { navigation } = await import('../../noyau/navigation.svelte');
const { formulairesDepenses } = await import('../../noyau/api/depenses');
const { default: EcranDepenses } = await import('./EcranDepenses.svelte');

const depense = (id: string, champs: Objet = {}) => ({
  id,
  accreditation: 'a1',
  montant: '12.50',
  date: '2025-03-03',
  nom: `${id}.pdf`,
  depose_par: `Personne ${id}`,
  approbation: 'en_attente',
  etat: { libelle: 'En attente', ton: 'warn' },
  ...champs,
});

interface Donnees {
  miennes?: Objet[];
  aApprouver?: Record<string, Objet[] | Error>;
  /** An expense's own read answers once it settles. */
  detail?: Promise<unknown> | null;
}

function brancher({ miennes = [], aApprouver = {}, detail = null }: Donnees = {}) {
  pont.repondre('app_lire', async ({ chemin }: { chemin: string }) => {
    const url = new URL(chemin, 'http://x/');
    const union = url.searchParams.get('accreditation') ?? '';
    if (url.pathname === '/depenses/formulaire') return lecture({ formulaire: { natures: [{ cle: 'repas', libelle: 'Repas' }] } });
    if (url.pathname === '/depenses') return lecture({ depenses: miennes });
    if (url.pathname === '/depenses/a-approuver') {
      const r = aApprouver[union];
      if (r instanceof Error) throw erreurDorsale('commande_page_html');
      return lecture({ depenses: r ?? [] });
    }
    if (url.pathname.startsWith('/depenses/')) {
      await detail;
      const id = decodeURIComponent(url.pathname.slice('/depenses/'.length));
      const d = [...miennes, ...Object.values(aApprouver).flatMap((l) => (Array.isArray(l) ? l : []))].find((x) => x.id === id);
      if (d) return lecture({ depense: d });
    }
    if (url.pathname === '/liberations') return lecture({ liberations: [] });
    throw { genre: 'serveur', code: 'INTROUVABLE', message: 'Introuvable (INTROUVABLE, 404)' };
  });
  pont.repondre('app_ecrire', ({ chemin, corps }: { chemin: string; corps: Objet }) => ({
    depense: { id: chemin.split('/')[1], etat: { libelle: corps.decision === 'refuser' ? 'Refusée' : 'Approuvée', ton: 'ok' } },
  }));
}

function droitsDe(unions: Objet[]) {
  droits.vider();
  droits.liste = unions as any;
  droits.chargee = true;
}

const union = (id: string, livre: Objet) => ({ id, nom: `Syndicat ${id}`, nom_court: id.toUpperCase(), livre });
const bouton = (nom: string) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;
const espacesLigne = () => [...document.querySelectorAll('.rangee .ligne')].map((l) => (l.textContent ?? '').replace(/\s+/g, ' ').trim());
const onglets = () => screen.queryAllByRole('tab').map((t) => [t.textContent?.replace(/\s+/g, ' ').trim(), t.getAttribute('aria-selected')]);

beforeEach(() => {
  pont.reinitialiser();
  formulairesDepenses.vider();
  appli.compte = compteConnecte({ portee_depenses: true }) as any;
  appli.message = null;
  appli.avantDeQuitter = null;
  navigation.aller('depenses');
  navigation.cible = null;
  droitsDe([union('a1', { deposer: true, approuver: true })]);
});

describe('qui voit quoi', () => {
  it('sans la portée des dépenses : le panneau d’autorisation seul', () => {
    appli.compte = compteConnecte({ portee_depenses: false }) as any;
    brancher();
    render(EcranDepenses);
    expect(screen.getByText('Une nouvelle autorisation de QuorvaneWeb est demandée une fois pour les dépenses.')).toBeTruthy();
    expect(bouton('Autoriser dans le navigateur')).toBeTruthy();
    expect(pont.appelsDe('app_lire')).toHaveLength(0);
  });

  it('qui approuve sans déposer n’a que « À approuver », actif', async () => {
    droitsDe([union('a1', { approuver: true })]);
    brancher({ aApprouver: { a1: [depense('d1')] } });
    render(EcranDepenses);
    await waitFor(() => expect(onglets()).toEqual([['À approuver 1', 'true']]));
    expect(screen.queryByRole('button', { name: '+ Reçu' })).toBeNull();
  });
});

describe('approbations', () => {
  it('deux syndicats triés du plus récent, le compteur commun ; approuver n’en retire qu’une', async () => {
    droitsDe([union('a1', { deposer: true, approuver: true }), union('a2', { approuver: true })]);
    brancher({
      aApprouver: {
        a1: [depense('d1', { date: '2025-03-01' }), depense('d3', { date: '2025-03-09' })],
        a2: [depense('d2', { accreditation: 'a2', date: '2025-03-05' })],
      },
    });
    render(EcranDepenses);
    await fireEvent.click(await screen.findByRole('tab', { name: /À approuver/ }));
    await waitFor(() => expect(screen.getByRole('tab', { name: /À approuver/ }).textContent).toContain('3'));
    const titres = () => [...document.querySelectorAll('.rangee .titre')].map((t) => t.textContent);
    expect(titres()).toEqual(['Personne d3', 'Personne d2', 'Personne d1']);

    await fireEvent.contextMenu(screen.getByText('Personne d2'));
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Approuver' }));
    await waitFor(() => expect(titres()).toEqual(['Personne d3', 'Personne d1']));
    expect(pont.appelsDe('app_ecrire')[0].args).toMatchObject({ chemin: 'depenses/d2/approbation', corps: { decision: 'approuver' } });
    expect(appli.message).toBe('Dépense approuvée : Approuvée.');
  });

  it('une dépense répétée dans une liste ou dans deux syndicats n’a qu’une ligne ; les autres restent', async () => {
    droitsDe([union('a1', { deposer: true, approuver: true }), union('a2', { approuver: true })]);
    brancher({
      miennes: [depense('m1', { note: 'Taxi' }), depense('m1', { note: 'Taxi bis' }), depense('m2', { note: 'Repas' })],
      aApprouver: { a1: [depense('d1'), depense('d1')], a2: [depense('d1'), depense('d2')] },
    });
    render(EcranDepenses);
    const titres = () => [...document.querySelectorAll('.rangee .titre')].map((t) => t.textContent);
    await waitFor(() => expect(titres()).toEqual(['Taxi', 'Repas']));
    await fireEvent.click(screen.getByRole('tab', { name: /À approuver/ }));
    await waitFor(() => expect(titres()).toEqual(['Personne d1', 'Personne d2']));
    expect(screen.getByRole('tab', { name: /À approuver/ }).textContent).toContain('2');
  });

  it('approuvée pendant que sa fiche se lit : la réponse de cette lecture, d’avant la décision, ne la rouvre pas', async () => {
    let repondre = () => {};
    const d1 = depense('d1');
    brancher({ aApprouver: { a1: [d1] }, detail: new Promise<void>((r) => (repondre = r)) });
    pont.repondre('app_relire', ({ chemin }: { chemin: string }) => (chemin === 'depenses/d1' ? lecture({ depense: d1 }) : null));
    render(EcranDepenses);
    navigation.aller('depenses', 'd1');
    await fireEvent.click(await screen.findByRole('button', { name: 'Approuver' }));
    await waitFor(() => expect(appli.message).toBe('Dépense approuvée : Approuvée.'));
    expect(screen.queryByRole('button', { name: 'Approuver' })).toBeNull();
    repondre();
    // Every step of the answer's way runs in microtasks, before this timer.
    await new Promise((r) => setTimeout(r, 0));
    expect(screen.queryByRole('button', { name: 'Approuver' })).toBeNull();
  });

  it('une lecture d’approbations qui échoue est dite, même quand une autre répond', async () => {
    droitsDe([union('a1', { approuver: true }), union('a2', { approuver: true })]);
    brancher({ aApprouver: { a1: [depense('d1')], a2: new Error() } });
    render(EcranDepenses);
    await waitFor(() => expect(appli.message).toBe('Le serveur a refusé la demande (erreur 404). Réessayer.'));
    expect(screen.getByText('Personne d1')).toBeTruthy();
  });

  it('un motif d’espaces ne s’envoie pas ; le motif est envoyé sans ses blancs', async () => {
    droitsDe([union('a1', { approuver: true })]);
    brancher({ aApprouver: { a1: [depense('d1')] } });
    render(EcranDepenses);
    await fireEvent.contextMenu(await screen.findByText('Personne d1'));
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Refuser…' }));
    const dialogue = screen.getByRole('dialog', { name: 'Refuser la dépense' });
    const refuser = within(dialogue).getByRole('button', { name: 'Refuser' }) as HTMLButtonElement;
    await fireEvent.input(within(dialogue).getByLabelText(/Motif/), { target: { value: '   ' } });
    expect(refuser.disabled).toBe(true);
    await fireEvent.input(within(dialogue).getByLabelText(/Motif/), { target: { value: '  Sans reçu  ' } });
    await fireEvent.click(refuser);
    await waitFor(() => expect(appli.message).toBe('Dépense refusée : Refusée.'));
    expect(pont.appelsDe('app_ecrire')[0].args.corps).toEqual({ decision: 'refuser', motif: 'Sans reçu' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('Échap ferme d’abord le dialogue de refus, le retour ensuite la carte', async () => {
    droitsDe([union('a1', { approuver: true })]);
    brancher({ aApprouver: { a1: [depense('d1')] } });
    render(EcranDepenses);
    await fireEvent.click(await screen.findByText('Personne d1'));
    const carte = screen.getByRole('article', { name: 'Dépense' });
    await fireEvent.click(within(carte).getByRole('button', { name: 'Refuser…' }));
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('article', { name: 'Dépense' })).toBeTruthy();
    expect(navigation.retour()).toBe(true);
    await waitFor(() => expect(screen.getByText('Choisissez une dépense à approuver.')).toBeTruthy());
    expect(navigation.vue).toBe('depenses');
  });

  it('hors ligne, le geste n’attend pas : il le dit', async () => {
    droitsDe([union('a1', { approuver: true })]);
    brancher({ aApprouver: { a1: [depense('d1')] } });
    pont.echouer('app_ecrire', erreurDorsale('commande_hors_ligne'));
    render(EcranDepenses);
    await fireEvent.contextMenu(await screen.findByText('Personne d1'));
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Approuver' }));
    await waitFor(() => expect(appli.message).toBe('Hors ligne : ce geste sera possible au retour du réseau.'));
    expect(screen.getByText('Personne d1')).toBeTruthy();
  });
});

describe('ouvertures et dépôts', () => {
  it('une dépense de ma liste ouverte par la cible passe à « Mes dépenses »', async () => {
    brancher({ miennes: [depense('d1', { note: 'Souper' })], aApprouver: { a1: [depense('d1')] } });
    render(EcranDepenses);
    await fireEvent.click(await screen.findByRole('tab', { name: /À approuver/ }));
    navigation.aller('depenses', 'd1');
    await waitFor(() => expect(onglets().find(([, s]) => s === 'true')?.[0]).toBe('Mes dépenses'));
    expect(screen.getByRole('article', { name: 'Dépense' })).toBeTruthy();
  });

  it.each([
    ['seulement un document de traitement de texte', ['/tmp/lettre.docx'], 'Glissez une photo ou un PDF.', null],
    ['une photo parmi d’autres fichiers', ['/tmp/lettre.docx', '/tmp/recu.PNG'], null, 'recu.PNG'],
  ])('glisser %s', async (_nom, chemins, message, fichier) => {
    brancher();
    render(EcranDepenses);
    await waitFor(() => expect(depots.rappel).not.toBeNull());
    depots.rappel!({ type: 'enter', paths: ['image.png'], position: { x: 1, y: 1 } });
    await screen.findByText('Déposez le reçu');
    depots.rappel!({ type: 'drop', paths: chemins, position: { x: 1, y: 1 } });
    await waitFor(() => expect(screen.queryByText('Déposez le reçu')).toBeNull());
    if (message) {
      await waitFor(() => expect(appli.message).toBe(message));
      expect(screen.queryByRole('form', { name: 'Nouveau reçu' })).toBeNull();
    } else await screen.findByText(fichier!);
  });

  it('le reçu déposé arrive en tête, sélectionné, et la bannière dit son état', async () => {
    brancher({ miennes: [depense('d0', { note: 'Ancien' })] });
    pont.repondre('plugin:dialog|open', '/tmp/taxi.pdf');
    pont.repondre('app_televerser', 'tv-1');
    render(EcranDepenses);
    await screen.findByText('Ancien');
    navigation.aller('depenses', 'nouveau:recu');
    await fireEvent.click(await screen.findByRole('button', { name: 'Choisir un fichier…' }));
    await screen.findByText('taxi.pdf');
    pont.repondre('app_ecrire', { depense: depense('d9', { note: 'Taxi', etat: { libelle: 'Reçue', ton: 'acc' } }) });
    await fireEvent.click(bouton('Déposer'));
    await waitFor(() => expect(appli.message).toBe('Reçu déposé. État : Reçue.'));
    expect([...document.querySelectorAll('.rangee .titre')].map((t) => t.textContent)).toEqual(['Taxi', 'Ancien']);
    expect(document.querySelector('.rangee.actif .titre')?.textContent).toBe('Taxi');
  });
});

describe('la saisie n’est jamais perdue', () => {
  async function recuSaisi() {
    brancher();
    render(EcranDepenses);
    navigation.aller('depenses', 'nouveau:recu');
    await fireEvent.input(await screen.findByLabelText('Montant'), { target: { value: '12,50' } });
  }

  it('un changement d’onglet passe par la confirmation', async () => {
    await recuSaisi();
    await fireEvent.click(screen.getByRole('tab', { name: 'Libérations' }));
    await screen.findByText('Abandonner ce reçu ? Ce que vous avez saisi sera perdu.');
    await fireEvent.click(bouton('Continuer la saisie'));
    await waitFor(() => expect(onglets().find(([, s]) => s === 'true')?.[0]).toBe('Mes dépenses'));
    expect((screen.getByLabelText('Montant') as HTMLInputElement).value).toBe('12,50');
    await fireEvent.click(screen.getByRole('tab', { name: 'Libérations' }));
    await fireEvent.click(await screen.findByRole('button', { name: 'Abandonner' }));
    await waitFor(() => expect(onglets().find(([, s]) => s === 'true')?.[0]).toBe('Libérations'));
  });

  it.each([
    ['une nouvelle cible', () => navigation.aller('depenses', 'nouveau:rapport'), 'depenses'],
    ['une autre vue', () => navigation.aller('agenda'), 'depenses'],
  ])('%s demande d’abord ; « Continuer la saisie » garde le reçu', async (_nom, aller, vue) => {
    await recuSaisi();
    aller();
    await screen.findByText('Abandonner ce reçu ? Ce que vous avez saisi sera perdu.');
    await fireEvent.click(bouton('Continuer la saisie'));
    await new Promise((r) => setTimeout(r, 0));
    expect(navigation.vue).toBe(vue);
    expect(screen.queryByRole('form', { name: 'Rapport de dépenses' })).toBeNull();
    expect((screen.getByLabelText('Montant') as HTMLInputElement).value).toBe('12,50');
  });

  it('quitter la vue après « Abandonner » change de vue', async () => {
    await recuSaisi();
    navigation.aller('agenda');
    await fireEvent.click(await screen.findByRole('button', { name: 'Abandonner' }));
    await waitFor(() => expect(navigation.vue).toBe('agenda'));
  });
});

describe('libérations', () => {
  const liberation = { id: 'l/1', accreditation: 'a1', date: '2025-03-12', debut: '09:00', fin: '12:00', heures: 3, motif: 'CRT', mode: 'syndicat', mode_libelle: 'Le syndicat', modifiable: true, prevue: true };

  // `liste`: the list's answer, held back when a promise.
  function brancherLiberations(liste: Promise<unknown> | null = null) {
    pont.repondre('app_lire', async ({ chemin }: { chemin: string }) => {
      const url = new URL(chemin, 'http://x/');
      if (url.pathname === '/depenses/formulaire')
        return lecture({ formulaire: { liberation: { modes: [{ cle: 'syndicat', libelle: 'Le syndicat' }], rappels: [60] } } });
      if (url.pathname === '/liberations') {
        await liste;
        return lecture({ liberations: [liberation] });
      }
      if (url.pathname === '/liberations/l%2F1') return lecture({ liberation });
      return lecture({ depenses: [] });
    });
    pont.repondre('app_ecrire', ({ methode, corps }: { methode: string; corps: Objet }) =>
      methode === 'DELETE' ? {} : { liberation: { ...liberation, ...corps, motif: 'Comité', mode_libelle: 'Le syndicat' } },
    );
  }

  const gestes = [
    ['enregistrée', 'Enregistrer', 'Libération modifiée.', ['Comité']],
    ['annulée', "Oui, l'annuler", 'Libération annulée.', []],
  ] as const;
  const titres = () => [...document.querySelectorAll('.rangee .titre')].map((t) => t.textContent);

  async function faire(geste: string, message: string) {
    await screen.findByRole('heading', { name: 'Modifier la libération' });
    if (geste !== 'Enregistrer') await fireEvent.click(bouton('Annuler la libération'));
    await fireEvent.input(screen.getByLabelText('Motif'), { target: { value: 'Comité' } });
    await fireEvent.click(bouton(geste));
    await waitFor(() => expect(appli.message).toBe(message));
  }

  it.each(gestes)('ouverte par la cible puis %s : la liste suit et la bannière le dit', async (_nom, geste, message, attendus) => {
    brancherLiberations();
    render(EcranDepenses);
    navigation.aller('depenses', 'liberation:l/1');
    await screen.findByRole('heading', { name: 'Modifier la libération' });
    expect(onglets().find(([, s]) => s === 'true')?.[0]).toBe('Libérations');
    expect(espacesLigne()).toEqual(['9 h 00 – 12 h 00 · 3 h · Le syndicat']);
    await faire(geste, message);
    expect(titres()).toEqual(attendus);
    expect(screen.queryByRole('heading', { name: 'Modifier la libération' })).toBeNull();
  });

  it.each(gestes)('%s pendant que la liste se lit : sa réponse, d’avant le geste, la garde', async (_nom, geste, message, attendus) => {
    let repondre = () => {};
    brancherLiberations(new Promise<void>((r) => (repondre = r)));
    render(EcranDepenses);
    navigation.aller('depenses', 'liberation:l/1');
    await faire(geste, message);
    repondre();
    // Every step of the answer's way runs in microtasks, before this timer.
    await new Promise((r) => setTimeout(r, 0));
    expect(screen.queryByText('Chargement…')).toBeNull();
    expect(titres()).toEqual(attendus);
  });
});
