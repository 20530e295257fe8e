// The computer's zone is far from the union's: the new measure's date stays Montreal's.
process.env.TZ = 'Asia/Tokyo';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { compteConnecte, erreurDorsale, lecture, pont } from '../../essais/pontFactice';
import { taperDans } from '../../essais/saisie';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { navigation } = await import('../../noyau/navigation.svelte');
const { dateDuJour } = await import('../../noyau/dates');
const { appareil } = await import('../../noyau/appareil.svelte');
const { default: EcranMesures } = await import('./EcranMesures.svelte');

type Champs = Record<string, unknown>;
const LEA = { id: 'u7', nom: 'Léa Tremblay', departement: 'Entrepôt' };
const mesureDe = (id: string, champs: Champs = {}) => ({
  id,
  titre: `Mesure ${id}`,
  membre: LEA,
  type: 'suspension',
  type_libelle: 'Suspension',
  libelle: '',
  date: '2026-03-03',
  motif: '',
  statut: 'non_contestee',
  statut_libelle: 'Non contestée',
  caduque: false,
  caducite: null,
  grief: null,
  pieces: [],
  notes: [],
  puis_modifier: true,
  puis_verser: false,
  ...champs,
});
const union = (id: string, gere = true) => ({ id, nom: `Syndicat ${id}`, nom_court: id.toUpperCase(), capacites: { manage_members: gere } });

interface Branchement {
  mesures?: unknown[];
  fiches?: Record<string, unknown>;
  membres?: Record<string, unknown>;
}

/** The fake bridge answering the list, the records, the member search per union and the grievances. */
function brancher({ mesures = [], fiches = {}, membres = {} }: Branchement = {}) {
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
    if (chemin.startsWith('mesures?')) return lecture({ mesures, comptes: { actives: 2, contestee: 1, toutes: 5 } });
    if (chemin.startsWith('mesures/')) {
      const f = fiches[decodeURIComponent(chemin.slice(8))];
      if (f) return lecture(f);
    }
    if (chemin.startsWith('membres?')) {
      const r = membres[new URLSearchParams(chemin.slice(8)).get('accreditation')!];
      if (r instanceof Error || (typeof r === 'object' && r !== null && 'genre' in r)) throw r;
      return lecture(r ?? { membres: [] });
    }
    if (chemin.startsWith('griefs?')) return lecture({ griefs: [{ id: 'g4', numero: '2026-004', objet: 'Suspension', membre: { id: 'u7' } }] });
    throw { genre: 'serveur', code: 'INTROUVABLE', message: 'Introuvable (INTROUVABLE, 404)' };
  });
  pont.repondre('app_ecrire', { id: 'm9' });
}

const lectures = (debut: string) =>
  pont
    .appelsDe('app_lire')
    .map((a) => a.args.chemin as string)
    .filter((c) => c.startsWith(debut));
const ecritures = () => pont.appelsDe('app_ecrire').map((a) => a.args);
const bouton = (nom: string | RegExp) => screen.getByRole('button', { name: nom }) as HTMLButtonElement;
const champ = (nom: string) => screen.getByLabelText(nom) as HTMLInputElement;

beforeEach(() => {
  pont.reinitialiser();
  appli.compte = compteConnecte() as any;
  appli.message = null;
  navigation.aller('mesures');
  droits.vider();
  droits.liste = [union('a1'), union('b2'), union('c3', false)] as any;
  droits.chargee = true;
});

afterEach(() => {
  vi.useRealTimers();
  appareil.etroit = false;
});

describe('the list', () => {
  it('typing sends one read 300 ms after the last letter with q; clearing reads at once', async () => {
    vi.useFakeTimers();
    brancher();
    render(EcranMesures);
    await vi.advanceTimersByTimeAsync(0);
    expect(lectures('mesures?')).toEqual(['mesures?etat=actives']);
    const recherche = champ('Rechercher');
    for (const t of ['A', 'A ', 'A &', 'A & B']) {
      taperDans(recherche, t);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(lectures('mesures?')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(lectures('mesures?')).toEqual(['mesures?etat=actives', 'mesures?etat=actives&q=A+%26+B']);
    taperDans(recherche, '');
    await vi.advanceTimersByTimeAsync(0);
    expect(lectures('mesures?')).toHaveLength(3);
    await fireEvent.click(screen.getByRole('tab', { name: /Contestées/ }));
    await vi.advanceTimersByTimeAsync(0);
    expect(lectures('mesures?').at(-1)).toBe('mesures?etat=contestee');
  });

  it('rows, counts, the lapsed state, and an older answer never replaces a newer one', async () => {
    let liberer = () => {};
    const attente = new Promise<void>((r) => (liberer = r));
    brancher();
    const base = pont;
    let n = 0;
    base.repondre('app_lire', async ({ chemin }: { chemin: string }) => {
      if (!chemin.startsWith('mesures?')) throw { genre: 'serveur', message: 'non' };
      if (++n === 1) {
        await attente;
        return lecture({ mesures: [mesureDe('vieille')] });
      }
      return lecture({
        mesures: [
          mesureDe('m1', { caduque: true, statut: 'contestee', statut_libelle: 'Contestée par grief', libelle: '3 jours' }),
          mesureDe('m2', { type: 'autre', type_libelle: 'Autre', statut: 'contestee', statut_libelle: 'Contestée par grief' }),
        ],
        comptes: { actives: 2, caduques: 1 },
      });
    });
    render(EcranMesures);
    await fireEvent.click(screen.getByRole('tab', { name: /Toutes/ }));
    await waitFor(() => expect(screen.getAllByRole('listitem')).toHaveLength(2));
    liberer();
    await new Promise((r) => setTimeout(r, 10));
    const rangees = screen.getAllByRole('listitem').map((li) => li.textContent?.replace(/\s+/g, ' ').trim());
    expect(rangees).toEqual([
      'Léa Tremblay mar. 3 mars 2026 Suspension — 3 jours Caduque',
      'Léa Tremblay mar. 3 mars 2026 Autre Contestée par grief',
    ]);
    expect(screen.getByRole('tab', { name: /^Actives\s*2$/ })).toBeTruthy();
    expect(screen.getByRole('tab', { name: /^Caduques\s*1$/ })).toBeTruthy();
    expect(screen.getByRole('tab', { name: 'Contestées' })).toBeTruthy();
  });

  it('off line: the kept list with its notice; a failure reaches the banner and the rows stay', async () => {
    brancher({ mesures: [mesureDe('m1')] });
    render(EcranMesures);
    await waitFor(() => expect(screen.getAllByRole('listitem')).toHaveLength(1));
    pont.repondre('app_lire', () => lecture({ mesures: [mesureDe('m1')] }, { hors_ligne: true }));
    await fireEvent.click(screen.getByRole('tab', { name: /Toutes/ }));
    await waitFor(() => expect(screen.getByText('Hors ligne — dernière liste gardée')).toBeTruthy());
    pont.echouer('app_lire', { genre: 'serveur', code: 'REFUSE', message: 'Accès refusé (REFUSE, 403)' });
    await fireEvent.click(screen.getByRole('tab', { name: /Caduques/ }));
    await waitFor(() => expect(appli.message).toBe('Accès refusé'));
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
  });
});

describe('one measure', () => {
  it.each([
    ['masked grievance', { grief: { masque: true } }, 'Grief hors de votre portée', false],
    ['no grievance', { grief: null }, '—', false],
    ['a grievance', { grief: { id: 'g 4', titre: 'Grief 2026-004' } }, 'Grief 2026-004', true],
  ])('%s', async (_cas, champs, texte, lien) => {
    brancher({ mesures: [mesureDe('m1')], fiches: { m1: mesureDe('m1', champs) } });
    render(EcranMesures);
    await fireEvent.click(await screen.findByRole('button', { name: /Léa Tremblay/ }));
    const fiche = await screen.findByRole('article');
    const dd = [...fiche.querySelectorAll('dt')].find((d) => d.textContent === 'Grief')!.nextElementSibling!;
    expect(dd.textContent?.trim()).toBe(texte);
    expect(within(dd as HTMLElement).queryByRole('button') !== null).toBe(lien);
    if (lien) {
      await fireEvent.click(within(dd as HTMLElement).getByRole('button'));
      expect([navigation.vue, navigation.cible]).toEqual(['griefs', 'g 4']);
    }
  });

  it('shows member, expiry and server texts as text; a navigation target opens it; back closes it', async () => {
    const fiche = mesureDe('m 1', {
      titre: '<b>Suspension</b>',
      caduque: true,
      caducite: { mois: 18, article: '9.07', saisie: true },
      motif: '<img src=x onerror=alert(1)>',
      notes: [{ id: 'n1', titre: 'Rencontre', auteur: 'Camille', cree_le: '2026-03-04', corps: '<i>non</i>' }],
    });
    brancher({ fiches: { 'm 1': fiche } });
    render(EcranMesures);
    navigation.aller('mesures', 'm 1');
    const article = await screen.findByRole('article');
    expect(lectures('mesures/')).toEqual(['mesures/m%201']);
    expect(within(article).getByRole('heading', { level: 2 }).textContent).toBe('<b>Suspension</b>');
    expect(article.querySelector('b, img, i')).toBeNull();
    expect(article.textContent).toContain('Léa Tremblay · Entrepôt');
    expect(article.textContent).toContain('après 18 mois (art. 9.07)');
    expect(article.textContent).toContain('Caduque');
    expect(article.textContent).toContain('Aucune pièce.');
    expect(navigation.retour()).toBe(true);
    flushSync();
    expect(screen.getByText('Choisissez une mesure.')).toBeTruthy();
  });
});

describe('on a phone', () => {
  it('one pane at a time: the list, then the measure with its back link, then the editor with its own', async () => {
    appareil.etroit = true;
    brancher({ mesures: [mesureDe('m1')], fiches: { m1: mesureDe('m1') } });
    render(EcranMesures);
    expect(screen.queryByText('Choisissez une mesure.')).toBeNull();
    await fireEvent.click(await screen.findByRole('button', { name: /Léa Tremblay/ }));
    await screen.findByRole('article');
    expect(screen.queryByRole('region', { name: 'Liste des mesures' })).toBeNull();
    await fireEvent.click(bouton('Modifier'));
    await fireEvent.click(bouton('← La mesure'));
    await fireEvent.click(await screen.findByRole('button', { name: '← Mesures' }));
    expect(screen.getByRole('region', { name: 'Liste des mesures' })).toBeTruthy();
    expect(screen.queryByRole('article')).toBeNull();
  });

  it('on a computer the back links do not show', async () => {
    brancher({ mesures: [mesureDe('m1')], fiches: { m1: mesureDe('m1') } });
    render(EcranMesures);
    await fireEvent.click(await screen.findByRole('button', { name: /Léa Tremblay/ }));
    await screen.findByRole('article');
    expect(screen.getByRole('region', { name: 'Liste des mesures' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: '← Mesures' })).toBeNull();
  });
});

describe('the editor', () => {
  async function nouvelle(membres: Record<string, unknown>) {
    brancher({ membres, fiches: { m9: mesureDe('m9', { titre: 'Nouvelle' }) } });
    render(EcranMesures);
    await fireEvent.click(bouton('+ Nouvelle mesure'));
    expect(bouton('Ajouter').disabled).toBe(true);
    taperDans(champ('Membre'), 'Lé');
  }

  it('searches every union where the user manages members, lists a member found in two once, ignores a failing one', async () => {
    await nouvelle({
      a1: { membres: [LEA] },
      b2: { membres: [{ ...LEA, nom: 'Léa Tremblay (B)' }, { id: 'u8', nom: 'Léo Roy' }] },
    });
    const resultats = await screen.findByRole('list', { name: 'Membres trouvés' }, { timeout: 2000 });
    await waitFor(() => expect(within(resultats).getAllByRole('button')).toHaveLength(2));
    expect(within(resultats).getAllByRole('button').map((b) => b.textContent)).toEqual(['Léa Tremblay · Entrepôt', 'Léo Roy']);
    expect(lectures('membres?').sort()).toEqual(['membres?accreditation=a1&q=L%C3%A9', 'membres?accreditation=b2&q=L%C3%A9']);
    expect(pont.appelsDe('app_lire').filter((a) => String(a.args.chemin).startsWith('membres?')).every((a) => a.args.garder === false)).toBe(true);
  });

  it.each([
    ['one union fails: the other\'s members show', { a1: { genre: 'serveur', message: 'Panne A' }, b2: { membres: [LEA] } }, 1, null],
    ['every union fails: the first error in the banner', { a1: { genre: 'serveur', message: 'Panne A' }, b2: { genre: 'serveur', message: 'Panne B' } }, 0, 'Panne A'],
  ])('%s', async (_cas, membres, trouves, message) => {
    await nouvelle(membres);
    await waitFor(() => expect(lectures('membres?')).toHaveLength(2), { timeout: 2000 });
    await waitFor(() => expect(screen.queryAllByRole('button', { name: /Léa Tremblay/ }).length).toBe(trouves));
    await waitFor(() => expect(appli.message).toBe(message));
  });

  it('records 18 months as a number, once per double click, with a key kept across a failed attempt and renewed after', async () => {
    await nouvelle({ a1: { membres: [LEA] } });
    await fireEvent.click(await screen.findByRole('button', { name: /Léa Tremblay/ }, { timeout: 2000 }));
    expect(screen.getByText(/Membre : Léa Tremblay/)).toBeTruthy();
    expect(champ('Date').value).toBe(dateDuJour());
    taperDans(champ('Libellé'), ' Suspension de 3 jours ');
    const mois = champ('Après (mois)');
    mois.value = '18';
    await fireEvent.input(mois);
    let n = 0;
    pont.repondre('app_ecrire', () => {
      if (++n === 1) throw erreurDorsale('commande_hors_ligne');
      return { id: 'm9' };
    });
    await fireEvent.click(bouton('Ajouter'));
    await waitFor(() => expect(appli.message).toBe('Hors ligne : ce geste sera possible au retour du réseau.'));
    expect(champ('Libellé').value).toBe(' Suspension de 3 jours ');
    const ajouter = bouton('Ajouter');
    ajouter.click();
    ajouter.click();
    await waitFor(() => expect(appli.message).toBe('Mesure ajoutée.'));
    expect(ecritures()).toHaveLength(2);
    const [premier, second] = ecritures();
    expect(second.chemin).toBe('mesures');
    expect(second.methode).toBe('POST');
    expect(second.corps).toStrictEqual({
      membre: 'u7',
      type: 'avis_ecrit',
      libelle: 'Suspension de 3 jours',
      date: dateDuJour(),
      motif: '',
      statut: 'non_contestee',
      grief: null,
      caducite_mois: 18,
    });
    expect(typeof premier.cle).toBe('string');
    expect(second.cle).toBe(premier.cle);
    // The new measure opens; a second new measure gets a new key.
    await screen.findByRole('heading', { name: 'Nouvelle' });
    await fireEvent.click(bouton('+ Nouvelle mesure'));
    taperDans(champ('Membre'), 'Lé');
    await fireEvent.click(await screen.findByRole('button', { name: /Léa Tremblay/ }, { timeout: 2000 }));
    await fireEvent.click(bouton('Ajouter'));
    await waitFor(() => expect(ecritures()).toHaveLength(3));
    expect(ecritures()[2].cle).not.toBe(premier.cle);
  });

  it('edits a measure: its entered expiry shown, the grievance dropped when no longer contested, PATCH without member', async () => {
    const fiche = mesureDe('m1', {
      statut: 'contestee',
      statut_libelle: 'Contestée par grief',
      grief: { id: 'g4', titre: 'Grief 4' },
      caducite: { mois: 18, saisie: true },
    });
    brancher({ mesures: [fiche], fiches: { m1: fiche } });
    render(EcranMesures);
    await fireEvent.click(await screen.findByRole('button', { name: /Léa Tremblay/ }));
    await fireEvent.click(await screen.findByRole('button', { name: 'Modifier' }));
    expect(screen.getByRole('heading', { name: 'Modifier la mesure' })).toBeTruthy();
    expect(champ('Après (mois)').value).toBe('18');
    expect(screen.queryByRole('button', { name: 'changer' })).toBeNull();
    await waitFor(() => expect((champ('Grief') as unknown as HTMLSelectElement).value).toBe('g4'));
    const etat = screen.getByRole('combobox', { name: 'État' }) as HTMLSelectElement;
    etat.value = 'non_contestee';
    await fireEvent.change(etat);
    expect(screen.queryByLabelText('Grief')).toBeNull();
    const avant = lectures('mesures/').length;
    await fireEvent.click(bouton('Enregistrer'));
    await waitFor(() => expect(appli.message).toBe('Mesure modifiée.'));
    expect(ecritures()).toEqual([
      {
        methode: 'PATCH',
        chemin: 'mesures/m1',
        corps: { type: 'suspension', libelle: '', date: '2026-03-03', motif: '', statut: 'non_contestee', grief: null, caducite_mois: 18 },
        revision: null,
        cle: null,
      },
    ]);
    await waitFor(() => expect(lectures('mesures/').length).toBe(avant + 1));
  });

  it("a measure whose expiry comes from the union's rule shows empty expiry fields", async () => {
    const fiche = mesureDe('m1', { caducite: { mois: 12, date: '2027-03-03', article: '9.07', saisie: false } });
    brancher({ mesures: [fiche], fiches: { m1: fiche } });
    render(EcranMesures);
    await fireEvent.click(await screen.findByRole('button', { name: /Léa Tremblay/ }));
    await fireEvent.click(await screen.findByRole('button', { name: 'Modifier' }));
    expect([champ('Après (mois)').value, champ('Ou le').value, champ('Article de la convention').value]).toEqual(['', '', '9.07']);
  });

  it('asks before a row, "Annuler" or another view drops what was typed; "Continuer la saisie" keeps it', async () => {
    brancher({ mesures: [mesureDe('m1')], fiches: { m1: mesureDe('m1') } });
    render(EcranMesures);
    const rangee = await screen.findByRole('button', { name: /Léa Tremblay/ });
    await fireEvent.click(bouton('+ Nouvelle mesure'));
    await fireEvent.input(champ('Libellé'), { target: { value: 'Suspension de 3 jours' } });
    const demande = () => screen.queryByRole('alertdialog', { name: 'Abandonner la saisie' });
    for (const geste of [() => fireEvent.click(rangee), () => fireEvent.click(bouton('Annuler')), () => navigation.aller('taches')]) {
      await geste();
      await waitFor(() => expect(demande()?.textContent).toContain('Abandonner cette mesure ? Ce que vous avez saisi sera perdu.'));
      await fireEvent.click(bouton('Continuer la saisie'));
      expect(demande()).toBeNull();
      expect(navigation.vue).toBe('mesures');
      expect(champ('Libellé').value).toBe('Suspension de 3 jours');
    }
    await fireEvent.click(rangee);
    await fireEvent.click(await screen.findByRole('button', { name: 'Abandonner' }));
    await screen.findByRole('article');
    expect(screen.queryByLabelText('Libellé')).toBeNull();
  });

  it('"+ Nouvelle mesure" only for a user who manages members somewhere', async () => {
    droits.liste = [union('a1', false)] as any;
    brancher();
    render(EcranMesures);
    await waitFor(() => expect(screen.getByText('Aucune mesure ici.')).toBeTruthy());
    expect(screen.queryByRole('button', { name: '+ Nouvelle mesure' })).toBeNull();
  });
});
