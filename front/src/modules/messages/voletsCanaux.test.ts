// In the union's own zone, a date alone read as UTC midnight would fall on the day before.
process.env.TZ = 'America/Montreal';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { SvelteSet } from 'svelte/reactivity';
import { compteConnecte, erreurDorsale, laisserFiler, lecture, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { magasinTalk } = await import('./magasinTalk.svelte');
const { default: ParcourirCanaux } = await import('./ParcourirCanaux.svelte');
const { default: TousLesCanaux } = await import('./TousLesCanaux.svelte');
const { default: NouveauCanal } = await import('./NouveauCanal.svelte');
const { default: ChoixPersonnes } = await import('./ChoixPersonnes.svelte');
const { default: ReglagesCanal } = await import('./ReglagesCanal.svelte');
const { default: AccesConseillers } = await import('./AccesConseillers.svelte');
const { changementsCanal } = await import('./reglagesCanal');
const { corpsAcces, posteChange } = await import('./conseillers');

const canal = (id: string, champs: Record<string, unknown> = {}) => ({ id, nom: `Canal ${id}`, accreditation: 'A', ...champs });
let lectures: Record<string, unknown>;
let ecritures: Array<{ chemin: string; methode: string; corps: unknown }>;
let refus: Map<string, unknown>;

const bouton = (nom: string | RegExp) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;

beforeEach(() => {
  pont.reinitialiser();
  appli.compte = compteConnecte() as any;
  appli.message = null;
  droits.liste = [
    { id: 'A', nom: 'Syndicat A', roles: ['executif'] },
    { id: 'B', nom: 'Syndicat B', roles: [] },
  ] as any;
  droits.chargee = true;
  magasinTalk.canaux = [canal('deja', { membre: true })] as any;
  lectures = {};
  ecritures = [];
  refus = new Map();
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
    if (!(chemin in lectures)) throw erreurDorsale('commande_page_html');
    return lecture(lectures[chemin]);
  });
  pont.repondre('app_ecrire', ({ chemin, methode, corps }: { chemin: string; methode: string; corps: unknown }) => {
    ecritures.push({ chemin, methode, corps });
    const e = refus.get(chemin);
    if (e) throw e;
    return { canal: (corps as any)?.reponse ?? canal('x'), synchronise: true };
  });
});
afterEach(() => cleanup());

describe('parcourir les canaux', () => {
  it('tait les canaux déjà miens ; demander garde la rangée avec « Annuler la demande » ; rejoindre quitte le volet', async () => {
    lectures['messagerie/canaux?decouvrir=1'] = {
      canaux: [canal('deja'), canal('ouvert', { etat: 'a_rejoindre' }), canal('demande', { etat: 'a_demander', visibilite: 'sur_demande' })],
    };
    const rejoint = vi.fn();
    render(ParcourirCanaux, { onrejoint: rejoint });
    await waitFor(() => expect(screen.getByText('Canal ouvert')).toBeTruthy());
    expect(screen.queryByText('Canal deja')).toBeNull();
    expect(screen.getByText('Sur demande')).toBeTruthy();
    pont.repondre('app_ecrire', ({ chemin }: { chemin: string }) => {
      ecritures.push({ chemin, methode: 'POST', corps: {} });
      return chemin.includes('demande')
        ? { canal: canal('demande', { etat: 'demande_envoyee', membre: false }), synchronise: true }
        : { canal: canal('ouvert', { membre: true, jeton_talk: 'tok' }), synchronise: true };
    });
    await fireEvent.click(bouton('Demander à rejoindre'));
    await waitFor(() => expect(screen.getByText('Demande envoyée')).toBeTruthy());
    expect(bouton('Annuler la demande')).toBeTruthy();
    expect(rejoint).not.toHaveBeenCalled();
    await fireEvent.click(bouton('Rejoindre'));
    await waitFor(() => expect(rejoint).toHaveBeenCalledWith(expect.objectContaining({ id: 'ouvert', jeton_talk: 'tok' })));
    expect(ecritures.map((e) => e.chemin)).toEqual(['messagerie/canaux/demande/rejoindre', 'messagerie/canaux/ouvert/rejoindre']);
  });

  it('les canaux de mandat n’ont pas de « Réglages » dans l’administration', async () => {
    lectures['messagerie/canaux?gerer=1'] = {
      canaux: [
        canal('mandat', { instance: { type: 'executif' }, puis_gerer: true }),
        canal('cree', { instance: { type: 'cree' }, puis_gerer: true, visibilite: 'privee', demandes_en_attente: 2 }),
      ],
    };
    render(TousLesCanaux, { onnouveau: vi.fn(), onregler: vi.fn() });
    await waitFor(() => expect(screen.getByText('Canal cree')).toBeTruthy());
    expect(screen.getAllByRole('button', { name: 'Réglages' })).toHaveLength(1);
    expect(screen.getByText('Exécutif')).toBeTruthy();
    expect(screen.getByText('Privé')).toBeTruthy();
    expect(screen.getByTitle('Demandes en attente').textContent).toBe('2');
  });
});

describe('nouveau canal et annuaire', () => {
  const annuaire = {
    groupes: [
      { groupe: { titre: 'Exécutif', accreditation: 'A' }, personnes: [{ id: 'p1', nom: 'Ana', role: 'présidente' }, { id: 'p2', nom: 'Bo' }] },
      { groupe: { titre: 'Délégué·es', accreditation: 'A' }, personnes: [{ id: 'p1', nom: 'Ana' }, { id: 'p3', nom: 'Côté' }] },
      { groupe: { titre: 'Autre syndicat', accreditation: 'B' }, personnes: [{ id: 'p9', nom: 'Zed' }] },
    ],
  };

  it('une personne de deux groupes n’est offerte qu’une fois, les exclus et l’autre syndicat sont tus', async () => {
    magasinTalk.annuaire = annuaire as any;
    render(ChoixPersonnes, { accreditation: 'A', exclus: new Set(['p2']), choisis: new SvelteSet<string>() });
    expect(screen.getAllByRole('checkbox').map((c) => c.closest('label')!.textContent!.trim())).toEqual(['Ana présidente', 'Côté']);
  });

  it('exécutif d’un seul syndicat : pas de choix, un nom d’espaces ne crée rien, le corps tait ce qui est vide', async () => {
    magasinTalk.annuaire = annuaire as any;
    const cree = vi.fn();
    render(NouveauCanal, { oncree: cree, onretour: vi.fn() });
    expect(screen.queryByRole('combobox', { name: 'Syndicat' })).toBeNull();
    await fireEvent.input(screen.getByRole('textbox', { name: 'Nom' }), { target: { value: '   ' } });
    expect(bouton('Créer le canal').disabled).toBe(true);
    await fireEvent.input(screen.getByRole('textbox', { name: 'Nom' }), { target: { value: ' Comité SST ' } });
    await fireEvent.click(screen.getByRole('checkbox', { name: /Côté/ }));
    expect(screen.getByText('Premiers membres (1)')).toBeTruthy();
    await fireEvent.click(bouton('Créer le canal'));
    await waitFor(() => expect(cree).toHaveBeenCalled());
    expect(ecritures[0]).toEqual({
      chemin: 'messagerie/canaux',
      methode: 'POST',
      corps: { accreditation: 'A', nom: 'Comité SST', visibilite: 'publique', qui_ecrit: 'tous', membres: ['p3'] },
    });
  });
});

describe('réglages du canal', () => {
  it.each([
    ['un nom vidé ne s’envoie pas', { nom: 'X', description: 'd', visibilite: 'publique' }, { nom: '  ', description: 'neuve', visibilite: 'publique', qui_ecrit: 'tous' }, { description: 'neuve' }],
    ['sans visibilité lue, aucune n’est envoyée', { nom: 'X' }, { nom: 'X', description: '', visibilite: 'privee', qui_ecrit: 'moderateurs' }, { qui_ecrit: 'moderateurs' }],
    ['rien de changé', { nom: 'X', visibilite: 'privee', qui_ecrit: 'tous' }, { nom: 'X ', description: ' ', visibilite: 'privee', qui_ecrit: 'tous' }, {}],
  ])('%s', (_nom, fiche, champs, attendu) => {
    expect(changementsCanal(fiche as any, champs)).toEqual(attendu);
  });

  const fiche = canal('c9', {
    instance: { type: 'cree' },
    puis_gerer: true,
    puis_quitter: true,
    visibilite: 'publique',
    membres: [{ id: 'm1', nom: 'Ana' }],
  });

  it('ajouter trois personnes dont la deuxième échoue : la première entre, les deux autres restent choisies, l’erreur se dit', async () => {
    lectures['messagerie/canaux/c9'] = { canal: fiche };
    magasinTalk.annuaire = {
      groupes: [{ groupe: { titre: 'Exécutif', accreditation: 'A' }, personnes: ['p1', 'p2', 'p3'].map((id) => ({ id, nom: id.toUpperCase() })) }],
    } as any;
    let n = 0;
    pont.repondre('app_ecrire', ({ chemin, corps }: { chemin: string; corps: unknown }) => {
      ecritures.push({ chemin, methode: 'POST', corps });
      if (++n === 2) throw erreurDorsale('commande_refus');
      return { canal: fiche, synchronise: true };
    });
    render(ReglagesCanal, { canal: { id: 'c9', nom: 'Canal c9' } as any, onquitte: vi.fn() });
    await waitFor(() => expect(bouton('Ajouter des membres')).toBeTruthy());
    await fireEvent.click(bouton('Ajouter des membres'));
    for (const nom of ['P1', 'P2', 'P3']) await fireEvent.click(screen.getByRole('checkbox', { name: nom }));
    await fireEvent.click(bouton('Ajouter (3)'));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Dossier refusé'));
    expect(ecritures.map((e) => (e.corps as any).personne)).toEqual(['p1', 'p2']);
    expect((screen.getByRole('checkbox', { name: 'P1' }) as HTMLInputElement).checked).toBe(false);
    expect((screen.getByRole('checkbox', { name: 'P2' }) as HTMLInputElement).checked).toBe(true);
    expect((screen.getByRole('checkbox', { name: 'P3' }) as HTMLInputElement).checked).toBe(true);
  });

  it('archiver puis « Non » n’envoie rien ; enregistrer n’envoie que les clés changées', async () => {
    lectures['messagerie/canaux/c9'] = { canal: fiche };
    render(ReglagesCanal, { canal: { id: 'c9', nom: 'Canal c9' } as any, onquitte: vi.fn() });
    await waitFor(() => expect(bouton('Archiver le canal')).toBeTruthy());
    await fireEvent.click(bouton('Archiver le canal'));
    expect(screen.getByText('Archiver « Canal c9 »')).toBeTruthy();
    await fireEvent.click(bouton('Non'));
    expect(ecritures).toHaveLength(0);
    expect(bouton('Enregistrer').disabled).toBe(true);
    await fireEvent.click(screen.getByRole('radio', { name: /Privé/ }));
    await fireEvent.click(bouton('Enregistrer'));
    await waitFor(() => expect(ecritures).toHaveLength(1));
    expect(ecritures[0]).toEqual({ chemin: 'messagerie/canaux/c9', methode: 'PATCH', corps: { visibilite: 'privee' } });
  });

  it('un nom vidé n’empêche pas d’enregistrer le reste ; une demande datée d’un jour garde ce jour', async () => {
    lectures['messagerie/canaux/c9'] = {
      canal: { ...fiche, visibilite: 'sur_demande', demandes: [{ id: 'd1', nom: 'Ana', le: '2026-12-10' }] },
    };
    render(ReglagesCanal, { canal: { id: 'c9', nom: 'Canal c9' } as any, onquitte: vi.fn() });
    await waitFor(() => expect(screen.getByText('Ana · 10 décembre')).toBeTruthy());
    await fireEvent.input(screen.getByRole('textbox', { name: 'Nom' }), { target: { value: '' } });
    await fireEvent.input(screen.getByRole('textbox', { name: 'Description' }), { target: { value: 'Neuve' } });
    await fireEvent.click(bouton('Enregistrer'));
    await waitFor(() => expect(ecritures).toHaveLength(1));
    expect(ecritures[0]).toEqual({ chemin: 'messagerie/canaux/c9', methode: 'PATCH', corps: { description: 'Neuve' } });
  });

  it.each(['bientôt', 'le 3 mai'])('une demande datée « %s », illisible, se montre sans date', async (le) => {
    lectures['messagerie/canaux/c9'] = {
      canal: { ...fiche, visibilite: 'sur_demande', demandes: [{ id: 'd1', nom: 'Zoé', le }, { id: 'd2', nom: 'Béa', le: '2026-12-10' }] },
    };
    render(ReglagesCanal, { canal: { id: 'c9', nom: 'Canal c9' } as any, onquitte: vi.fn() });
    await waitFor(() => expect(screen.getByText('Béa · 10 décembre')).toBeTruthy());
    expect(screen.getByText('Zoé')).toBeTruthy();
    expect(screen.getAllByRole('button', { name: 'Accepter' })).toHaveLength(2);
  });

  it('un canal de mandat ne montre aucun formulaire, même à l’exécutif', async () => {
    lectures['messagerie/canaux/m'] = { canal: canal('m', { instance: { type: 'executif' }, puis_gerer: true }) };
    render(ReglagesCanal, { canal: { id: 'm', nom: 'M' } as any, onquitte: vi.fn() });
    await waitFor(() => expect(screen.getByText('Ce canal suit les mandats du syndicat : QuorvaneWeb en tient la liste des membres.')).toBeTruthy());
    expect(screen.queryByRole('button', { name: 'Enregistrer' })).toBeNull();
  });
});

describe('accès des conseiller·ères', () => {
  const poste = (acces: Record<string, unknown>) => ({ id: 'k', titre: 'Conseillère', accreditation: 'A', acces });

  it.each([
    ['tous', { mode: 'tous', choisis: ['c1'] }, { accreditation: 'A', tous: true, canaux: [] }],
    ['défaut', { mode: 'defaut', choisis: [] }, { accreditation: 'A', defaut: true }],
    ['choisis sans doublons', { mode: 'choisis', choisis: ['c1', 'c2', 'c1'] }, { accreditation: 'A', tous: false, canaux: ['c1', 'c2'] }],
  ])('le corps « %s »', (_nom, formulaire, attendu) => {
    expect(corpsAcces(poste({ tous: true }), formulaire as any)).toEqual(attendu);
  });

  it('cocher puis décocher revient à l’inchangé', () => {
    const p = poste({ canaux: ['c2', 'c1'] });
    expect(posteChange(p, { mode: 'choisis', choisis: ['c1', 'c2'] })).toBe(false);
    expect(posteChange(p, { mode: 'choisis', choisis: ['c1'] })).toBe(true);
  });

  it('« Canaux choisis » sans rien de coché garde « Enregistrer » fermé ; un enregistrement à la fois', async () => {
    lectures['messagerie/conseillers'] = {
      conseillers: [poste({ tous: true }), { ...poste({ defaut: true }), id: 'k2', titre: 'Conseiller FTQ' }],
    };
    lectures['messagerie/canaux?gerer=1'] = { canaux: [canal('c1', { nom: 'Zêta' }), canal('c2', { nom: 'Alpha' })] };
    render(AccesConseillers);
    const region = await screen.findByRole('region', { name: 'Conseillère' });
    const dans = (nom: RegExp) => [...region.querySelectorAll('input')].find((i) => nom.test(i.closest('label')?.textContent ?? ''))!;
    await fireEvent.click(dans(/Canaux choisis/));
    const enregistrer = () => screen.getAllByRole('button', { name: 'Enregistrer' }) as HTMLButtonElement[];
    const leSien = () => region.querySelector('button.principal') as HTMLButtonElement;
    expect(leSien().disabled).toBe(true);
    expect([...region.querySelectorAll('input[type=checkbox]')].map((i) => i.closest('label')!.textContent!.trim())).toEqual(['Alpha', 'Zêta']);
    await fireEvent.click(dans(/Alpha/));
    expect(leSien().disabled).toBe(false);
    const liberer = pont.suspendre('app_ecrire', { conseiller: null, synchronise: false });
    const autre = await screen.findByRole('region', { name: 'Conseiller FTQ' });
    await fireEvent.click([...autre.querySelectorAll('input')].find((i) => /Tous les canaux/.test(i.closest('label')!.textContent!))!);
    await fireEvent.click(leSien());
    await laisserFiler();
    expect(enregistrer().every((b) => b.disabled)).toBe(true);
    liberer();
    await waitFor(() => expect(screen.getByText('La messagerie ne répond pas : ce sera appliqué dès que possible.')).toBeTruthy());
    expect(pont.appelsDe('app_ecrire')[0].args).toMatchObject({ chemin: 'messagerie/conseillers/k', methode: 'PUT', corps: { accreditation: 'A', tous: false, canaux: ['c2'] } });
  });
});
