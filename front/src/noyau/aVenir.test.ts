import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { compteConnecte, laisserFiler, lecture, pont } from '../essais/pontFactice';

vi.mock('../lib/pont', async () => (await import('../essais/pontFactice')).modulePont);

const { AVenir: MagasinAVenir, aVenir, occurrencesDuJour } = await import('./aVenir.svelte');
const { default: PageAVenir } = await import('./AVenir.svelte');
const { reponsesGardees, itemsARepondre, tachesDeCote } = await import('./aVenirPage');
const { appli } = await import('./appli.svelte');
const { droits } = await import('./droits.svelte');
const { navigation } = await import('./navigation.svelte');
const { dateDuJour } = await import('./dates');
const { apresLePremierDessin } = await import('./premierDessin');

// The day the fixtures name, and the instant it was read: a test that fakes
// the clock starts from that instant, so that a run across midnight in
// Montreal still reads the same day.
const INSTANT = Date.now();
const AUJOURDHUI = dateDuJour();
const HORS_LIGNE = { genre: 'hors_ligne', message: 'hors ligne' };

/** Answers of the union server by path prefix; a path with no answer fails off line. */
function serveur(reponses: Record<string, unknown>) {
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
    const cle = Object.keys(reponses).find((k) => chemin.startsWith(k));
    if (cle === undefined) throw HORS_LIGNE;
    const r = reponses[cle];
    if (r instanceof Error || (typeof r === 'object' && r !== null && 'genre' in r)) throw r;
    return lecture(r);
  });
}

const SERVEUR = {
  echeances: { echeances: [{ id: 'e1', grief: 'g1', grief_numero: '2026-01', grief_objet: 'Heures', etape: 'Grief', echeance: '2026-04-01', a_fixer: false }] },
  taches: { taches: [{ id: 't1', titre: 'Appeler Ana', echeance: '2000-01-01', peut_cocher: true }], compte: { miennes: 1 } },
  charge: { charge: [{ accreditations: ['a1'], syndicat: { nom: 'SdS', couleur: '#123456' }, compteurs: { griefs: { affichage: '3', libelle: 'griefs', urgent: 1 } } }] },
  agenda: {
    occurrences: [
      { id: 'o1', nature: 'seance', identifiant: 's1', titre: 'CA', debut: `${AUJOURDHUI}T18:00:00Z`, fin: `${AUJOURDHUI}T19:00:00Z` },
      { id: 'o2', nature: 'seance', titre: 'sans fin', debut: `${AUJOURDHUI}T18:00:00Z` },
      { id: 'o3', nature: 'seance', titre: 'illisible', debut: 'hier', fin: 'x' },
      { id: 'o4', nature: 'tache', titre: 'demain', debut: '2999-01-01', fin: '2999-01-01', toute_la_journee: true },
    ],
  },
  'a-venir': { a_repondre: [], prochaine_seance: null },
};

// The page's sections are read from its first frame on: that frame is
// drawn here once, so that every mount below reads them at once.
beforeAll(() => apresLePremierDessin());
beforeEach(() => {
  pont.reinitialiser();
  appli.compte = compteConnecte() as any;
  appli.message = null;
  droits.liste = [{ id: 'a1', nom: 'SdS' }, { id: 'a2', nom: 'SEE' }] as any;
  droits.portee = 'tous';
  droits.personne = { id: 7 };
  droits.modules = [];
  aVenir.changementDeCompte();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('le magasin « À venir »', () => {
  it('quatre lectures à la fois ; rien de nouveau dans les 180 s pour la même portée ; une autre portée relit', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(INSTANT);
    serveur(SERVEUR);
    const m = new MagasinAVenir();
    await m.charger();
    const chemins = pont.appelsDe('app_lire').map((a) => a.args.chemin);
    expect(chemins).toEqual([
      'echeances',
      'taches?quand=ouvertes&qui=moi',
      'charge',
      `agenda?du=${AUJOURDHUI}&au=${AUJOURDHUI}&couches=seance,audience&taches=moi`,
    ]);
    expect([m.echeances.length, m.mesTaches[0].groupe, m.charge.length, m.chargeVue]).toEqual([1, 'retard', 1, true]);
    expect(m.journee.map((o) => o.id)).toEqual(['o1']);
    expect([m.horsLigne, m.illisibles.size, m.chargement]).toEqual([null, 0, false]);
    vi.advanceTimersByTime(179_000);
    await m.charger();
    expect(pont.appelsDe('app_lire')).toHaveLength(4);
    droits.portee = 'a1';
    await m.charger();
    expect(pont.appelsDe('app_lire').slice(4).map((a) => a.args.chemin)).toEqual([
      'echeances?accreditation=a1',
      'taches?quand=ouvertes&qui=moi&accreditation=a1',
      'charge',
      `agenda?du=${AUJOURDHUI}&au=${AUJOURDHUI}&couches=seance,audience&taches=moi&accreditation=a1`,
    ]);
    vi.advanceTimersByTime(181_000);
    await m.charger();
    expect(pont.appelsDe('app_lire')).toHaveLength(12);
  });

  it('hors ligne avec les seules sortes synchronisées : échéances et tâches « à jour », la charge « — » seulement si vue avant', async () => {
    serveur(SERVEUR);
    const m = new MagasinAVenir();
    await m.charger();
    serveur({});
    pont.repondre('synchro_lire', ({ genre }: { genre: string }) => ({
      objets:
        genre === 'echeances'
          ? [{ id: 'e2', grief: 'g2', statut: 'active', echeance: '2026-05-01' }]
          : genre === 'griefs'
            ? [{ id: 'g2', numero: '2026-02', objet: 'Congés' }]
            : [{ id: 't9', titre: 'Relancer', porteur: { id: 7 } }],
      quand_ms: 1_760_000_000_000,
    }));
    await m.charger(true);
    expect([m.horsLigne, m.horsLigneSynchro]).toEqual([1_760_000_000_000, true]);
    expect(m.echeances.map((e) => [e.id, e.grief_numero])).toEqual([['e2', '2026-02']]);
    expect(m.mesTaches.map((t) => t.id)).toEqual(['t9']);
    expect([...m.illisibles]).toEqual(['charge', 'agenda']);
    expect([m.charge.length, m.chargeVue]).toEqual([1, true]);
    // All four failing: the load fails with the deadlines' error.
    pont.echouer('synchro_lire', HORS_LIGNE);
    await expect(m.charger(true)).rejects.toMatchObject({ genre: 'hors_ligne' });
    m.changementDeCompte();
    expect([m.echeances, m.charge, m.chargeVue, m.lu]).toEqual([[], [], false, 0]);
  });

  it('règles pures : journée lisible, envois gardés, tâches de côté', () => {
    expect(occurrencesDuJour({ occurrences: 'pas une liste' }, AUJOURDHUI)).toEqual([]);
    expect(
      reponsesGardees([
        { chemin: 'seances/s1/reponse', corps: { reponse: 'oui' } },
        { chemin: 'seances/s2/reponse', corps: { reponse: 'bof' } },
        { chemin: 'taches/t1', corps: { faite: true } },
      ]),
    ).toEqual({ s1: 'oui' });
    expect(itemsARepondre([{ id: 'a' }, { id: 'b' }, { id: 'c' }], { a: 'oui', b: 'attente' }, { b: 'non' }).map((i) => i.id)).toEqual(['b', 'c']);
    const t = (id: string, groupe: string) => ({ id, groupe });
    expect(tachesDeCote([t('1', 'semaine'), t('2', 'plus-tard'), t('3', 'retard')]).map((x) => x.id)).toEqual(['3', '1']);
  });
});

describe('la page « À venir »', () => {
  const convocation = { id: 's7', sorte: 'convocation', titre: 'Assemblée', de: 'Ana', debut: `${AUJOURDHUI}T23:00:00Z`, lieu: 'Salle B', visio: true };
  const confiee = { id: 't5', sorte: 'tache', titre: 'Préparer', de: 'Ben', echeance: '2026-05-04', grief: { id: 'g1', numero: '2026-01', titre: 'Heures' } };

  async function monter(aRepondre: unknown[] = [convocation, confiee], envois: unknown[] = []) {
    serveur({ ...SERVEUR, 'a-venir': { a_repondre: aRepondre, prochaine_seance: null } });
    pont.repondre('envois_liste', envois);
    render(PageAVenir);
    await laisserFiler(60);
  }

  it('répond « Présent·e » une fois par double clic ; hors ligne la réponse attend en envoi gardé', async () => {
    await monter();
    expect(screen.getByText(/Salle B · à distance possible$/)).toBeTruthy();
    expect(screen.getByText('Pour le lun. 4 mai 2026 · Grief 2026-01 — Heures')).toBeTruthy();
    expect(screen.getByText('Tâche confiée par Ben')).toBeTruthy();
    pont.repondre('app_ecrire', null);
    const groupe = screen.getByRole('group', { name: 'Votre réponse à Assemblée' });
    const present = groupe.querySelector('button')!;
    await fireEvent.click(present);
    await fireEvent.click(present);
    await laisserFiler();
    expect(pont.appelsDe('app_ecrire').map((a) => [a.args.chemin, a.args.methode, a.args.corps])).toEqual([
      ['seances/s7/reponse', 'POST', { reponse: 'oui' }],
    ]);
    expect(appli.message).toBe('Présent·e : votre réponse à « Assemblée » est enregistrée.');
    expect(screen.queryByRole('group', { name: 'Votre réponse à Assemblée' })).toBeNull();

    cleanup();
    pont.reinitialiser();
    await monter([{ ...convocation, id: 's8', titre: 'Conseil' }]);
    pont.echouer('app_ecrire', HORS_LIGNE);
    pont.repondre('envoi_garder', 'b3e1c2d4-5f60-4a7b-8c9d-0e1f2a3b4c5d');
    await fireEvent.click(screen.getByRole('button', { name: 'Absent·e' }));
    await laisserFiler();
    expect(screen.getByText('Absent·e · en attente, partira au retour du réseau')).toBeTruthy();
    expect(pont.appelsDe('envoi_garder')[0].args).toEqual({
      chemin: 'seances/s8/reponse',
      corps: { reponse: 'non' },
      libelle: 'Réponse à « Conseil » : Absent·e',
      cle: null,
    });
  });

  it('le second clic d’un double clic ne répond pas à la convocation venue sous le pointeur', async () => {
    await monter([convocation, { ...convocation, id: 's9', titre: 'Conseil' }]);
    pont.repondre('app_ecrire', null);
    const bouton = (titre: string) => screen.getByRole('group', { name: `Votre réponse à ${titre}` }).querySelector('button')!;
    await fireEvent.click(bouton('Assemblée'), { detail: 1 });
    flushSync();
    // The answered row has left: the same place now holds the next one's button.
    await fireEvent.click(bouton('Conseil'), { detail: 2 });
    await laisserFiler();
    expect(pont.appelsDe('app_ecrire').map((a) => a.args.chemin)).toEqual(['seances/s7/reponse']);
    expect(screen.getByRole('group', { name: 'Votre réponse à Conseil' })).toBeTruthy();
  });

  it('une réponse gardée dans les envois en attente se montre après un rechargement', async () => {
    await monter([convocation], [{ id: 'x', chemin: 'seances/s7/reponse', corps: { reponse: 'peut_etre' }, libelle: '', cle: null, cree_ms: 1, erreur: null, compte: null }]);
    expect(screen.getByText('Peut-être · en attente, partira au retour du réseau')).toBeTruthy();
  });

  it.each([
    ['refusée par le serveur', { genre: 'serveur', message: 'Séance close. (CLOSE, 409)' }, null, 'Séance close.'],
    [
      'hors ligne, que la boîte des envois ne peut garder',
      HORS_LIGNE,
      { genre: 'serveur', message: 'liste des envois en attente illisible et impossible à mettre de côté : Permission non accordée' },
      'liste des envois en attente illisible et impossible à mettre de côté : Permission non accordée',
    ],
  ])('une réponse %s revient avec le texte d’erreur', async (_cas, erreur, erreurGarde, texte) => {
    await monter([convocation]);
    pont.echouer('app_ecrire', erreur);
    if (erreurGarde) pont.echouer('envoi_garder', erreurGarde);
    await fireEvent.click(screen.getByRole('button', { name: 'Présent·e' }));
    await laisserFiler();
    expect(appli.message).toBe(texte);
    expect(screen.getByRole('group', { name: 'Votre réponse à Assemblée' })).toBeTruthy();
    expect(screen.queryByText(/en attente, partira au retour du réseau/)).toBeNull();
  });

  // A keyboard user answers a row that leaves: the focus goes to the row in its place, not to the page.
  it.each([
    ['la suivante garde la même réponse', [convocation, { ...convocation, id: 's9', titre: 'Conseil' }], 'Assemblée', 'Absent·e', 'Conseil', 'Absent·e'],
    ['la dernière partie, la précédente', [confiee, convocation], 'Assemblée', 'Peut-être', null, 'Fait'],
    ['une tâche confiée cède sa place à une convocation', [confiee, convocation], 'Préparer', 'Fait', 'Assemblée', 'Présent·e'],
    ['la seule partie, le titre de la section qui suit', [convocation], 'Assemblée', 'Présent·e', null, 'Ma journée'],
  ])('une réponse au clavier : %s', async (_cas, aRepondre, titre, reponse, suivante, attendu) => {
    await monter(aRepondre);
    pont.repondre('app_ecrire', null);
    const groupe = screen.queryByRole('group', { name: `Votre réponse à ${titre}` }) ?? screen.getByRole('button', { name: 'Fait' }).parentElement!;
    const bouton = [...groupe.querySelectorAll('button')].find((b) => b.textContent === reponse)!;
    bouton.focus();
    await fireEvent.click(bouton, { detail: 0 });
    await laisserFiler();
    const ici = document.activeElement as HTMLElement;
    expect(ici.textContent?.trim().startsWith(attendu)).toBe(true);
    if (suivante) expect(ici.closest('[role="group"]')?.getAttribute('aria-label')).toBe(`Votre réponse à ${suivante}`);
  });

  it('une tâche cochée au clavier donne le focus à la case suivante, puis au titre « Mes tâches »', async () => {
    serveur({
      ...SERVEUR,
      taches: { taches: ['Appeler Ana', 'Écrire à Ben'].map((titre, i) => ({ id: `t${i}`, titre, echeance: '2000-01-01', groupe: 'retard', peut_cocher: true })) },
    });
    pont.repondre('envois_liste', []);
    pont.repondre('app_ecrire', null);
    render(PageAVenir);
    await laisserFiler(60);
    for (const [titre, attendu] of [
      ['Appeler Ana', 'Marquer « Écrire à Ben » comme faite'],
      ['Écrire à Ben', null],
    ]) {
      const case_ = screen.getByRole('checkbox', { name: `Marquer « ${titre} » comme faite` });
      case_.focus();
      await fireEvent.click(case_);
      await laisserFiler();
      if (attendu) expect(document.activeElement).toBe(screen.getByRole('checkbox', { name: attendu }));
      else expect(document.activeElement).toBe(screen.getByRole('heading', { name: /^Mes tâches/ }));
    }
  });

  it('coche une tâche puis « Annuler » dans les 8 s : deux requêtes dans l’ordre, la tâche revient', async () => {
    await monter([]);
    pont.repondre('app_ecrire', null);
    const case_ = screen.getByRole('checkbox', { name: 'Marquer « Appeler Ana » comme faite' });
    await fireEvent.click(case_);
    await fireEvent.click(case_);
    await laisserFiler();
    expect(screen.getByRole('status').textContent).toMatch(/« Appeler Ana » est faite\./);
    expect(screen.queryByRole('checkbox', { name: 'Marquer « Appeler Ana » comme faite' })).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Annuler' }));
    await laisserFiler(60);
    expect(pont.appelsDe('app_ecrire').map((a) => [a.args.chemin, a.args.methode, a.args.corps])).toEqual([
      ['taches/t1', 'PATCH', { faite: true }],
      ['taches/t1', 'PATCH', { faite: false }],
    ]);
    expect(screen.getByRole('checkbox', { name: 'Marquer « Appeler Ana » comme faite' })).toBeTruthy();
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('la ligne « faite » disparaît après 8 s ; ouvrir une tâche confiée la dit vue', async () => {
    vi.useFakeTimers();
    await monter([confiee]);
    pont.repondre('app_ecrire', null);
    await fireEvent.click(screen.getByRole('button', { name: 'Fait' }));
    await laisserFiler();
    expect(screen.getByRole('status')).toBeTruthy();
    vi.advanceTimersByTime(8000);
    await laisserFiler();
    expect(screen.queryByRole('status')).toBeNull();
    vi.useRealTimers();
    cleanup();
    await monter([confiee]);
    pont.repondre('app_ecrire', null);
    await fireEvent.click(screen.getByText('Préparer'));
    await laisserFiler();
    expect(pont.appelsDe('app_ecrire').at(-1)!.args).toMatchObject({ chemin: 'taches/t5', methode: 'POST', corps: { vue: true } });
    expect([navigation.vue, navigation.cible]).toEqual(['taches', 't5']);
  });

  it('montre la journée, les échéances, la charge, et les dépenses à approuver', async () => {
    droits.modules = ['depenses'];
    droits.liste = [{ id: 'a1', nom: 'SdS', livre: { approuver: true, deposer: true } }, { id: 'a2', nom: 'SEE' }] as any;
    serveur({ ...SERVEUR, 'depenses/a-approuver': { depenses: [{}, {}] } });
    pont.repondre('envois_liste', []);
    render(PageAVenir);
    await laisserFiler(60);
    expect(screen.getByText('2 dépenses à approuver')).toBeTruthy();
    expect(screen.getByText('CA')).toBeTruthy();
    expect(screen.queryByText('sans fin')).toBeNull();
    expect(screen.getByText('Heures')).toBeTruthy();
    expect(screen.getByText('3 griefs').classList.contains('danger')).toBe(true);
    expect(screen.getByText('1 en retard').classList.contains('danger')).toBe(true);
    await fireEvent.click(screen.getByRole('button', { name: '+ Reçu' }));
    expect([navigation.vue, navigation.cible]).toEqual(['depenses', 'nouveau:recu']);
  });
});

describe('la lecture avancée des éléments à répondre', () => {
  it('la_page_recoit_la_copie_deja_venue_puis_la_reponse_et_la_suivante_redemande', async () => {
    const m = new MagasinAVenir();
    pont.repondre('app_relire', ({ chemin }: { chemin: string }) => lecture({ chemin, copie: true }));
    const liberer = pont.suspendre('app_lire', lecture({ fraiche: true }));
    m.avancerARepondre();
    await laisserFiler();
    const vues: unknown[] = [];
    const lue = m.lireARepondre((l) => vues.push(l.donnees));
    expect(vues).toEqual([{ chemin: 'a-venir', copie: true }]);
    liberer();
    await lue;
    expect(vues).toEqual([{ chemin: 'a-venir', copie: true }, { fraiche: true }]);
    expect(pont.appelsDe('app_lire')).toHaveLength(1);
    await m.lireARepondre(() => {});
    expect(pont.appelsDe('app_lire')).toHaveLength(2);
  });
});
