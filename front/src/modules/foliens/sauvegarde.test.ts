// The open page's saving against the stand-in bridge, with fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { laisserFiler, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { PageNonEnregistrable, PanneauPage, TEXTE_CONFLIT, TEXTE_NON_ENREGISTREE } = await import('./sauvegarde.svelte');
const { DEBUT_REFUS, analyser_page, lireMarkdown, schema_page, texte_verifie } = await import('./modelePage');

const CHEMIN = 'Syndicat/Notes/Assemblée.md';
const note = (champs: Record<string, unknown> = {}) => ({
  chemin: CHEMIN,
  id: 'a1',
  titre: 'Assemblée',
  corps: 'Ordre du jour\n',
  version: 'v0',
  ...champs,
});

function hote() {
  const h = {
    compteur: { valeur: 0 },
    messages: [] as (string | null)[],
    erreurs: [] as unknown[],
    synchros: 0,
    relectures: 0,
    message: (t: string | null) => h.messages.push(t),
    erreur: (e: unknown) => h.erreurs.push(e),
    planifierSynchro: () => h.synchros++,
    relireArbre: async () => {
      h.relectures++;
    },
    suivre: <T,>(requete: Promise<T>) => requete,
  };
  return h;
}

/** A save answer held until released, so the test acts while it is in flight. */
function enregistrementSuspendu() {
  const attentes: Array<{ args: any; liberer: (v: unknown) => void; echouer: (e: unknown) => void }> = [];
  pont.repondre('enregistrer_note', (args: any) => new Promise((liberer, echouer) => attentes.push({ args, liberer, echouer })));
  return attentes;
}

async function ouvert(h = hote()) {
  pont.repondre('lire_note', note());
  const p = new PanneauPage(h);
  await p.ouvrir(CHEMIN);
  return { p, h };
}

beforeEach(() => {
  pont.reinitialiser();
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('dernière garde avant l’enregistrement', () => {
  // A line break in a table cell: a table row holds one line.
  const inexprimable = schema_page.node('doc', null, [
    schema_page.node('table', null, [
      schema_page.node('table_row', null, [schema_page.node('table_header', null, [schema_page.text('a')])]),
      schema_page.node('table_row', null, [
        schema_page.node('table_cell', null, [schema_page.text('b'), schema_page.nodes.hard_break.create(), schema_page.text('c')]),
      ]),
    ]),
  ]);

  it('un document qui ne se relirait pas tel quel n’est pas enregistré, et la bannière le dit', async () => {
    const origine = analyser_page('Ordre du jour\n');
    const verifie = texte_verifie(origine, inexprimable);
    expect(lireMarkdown(verifie.texte).eq(inexprimable)).toBe(false);
    expect(verifie.refus?.startsWith(DEBUT_REFUS)).toBe(true);
    expect(DEBUT_REFUS).toBe("La page n'a pas pu être enregistrée telle quelle : ");

    const { p, h } = await ouvert();
    pont.repondre('enregistrer_note', 'v1');
    p.modifier(() => {
      throw new PageNonEnregistrable(verifie.refus!, verifie.texte);
    });
    await p.enregistrer();
    expect(pont.appelsDe('enregistrer_note')).toEqual([]);
    expect([p.etat, h.messages.at(-1)]).toEqual(['erreur', verifie.refus]);
    // The next change that reads back is saved.
    p.modifier(() => 'Ordre du jour modifié\n');
    await p.enregistrer();
    expect(pont.appelsDe('enregistrer_note').map((a) => a.args.corps)).toEqual(['Ordre du jour modifié\n']);
  });

  it('un texte qui se relit est donné tel quel', () => {
    const origine = analyser_page('# Titre\n\n    code indenté\n');
    const doc = origine.doc.copy(origine.doc.content.addToStart(schema_page.node('paragraph', null, [schema_page.text('Ajout.')])));
    expect(texte_verifie(origine, doc)).toEqual({ texte: 'Ajout.\n\n# Titre\n\n    code indenté\n', refus: null });
  });
});

describe('sauvegarde automatique', () => {
  it('la_frappe_continue_n_enregistre_jamais_puis_une_fois_1200_ms_apres_la_derniere_touche', async () => {
    const { p, h } = await ouvert();
    pont.repondre('enregistrer_note', 'v1');
    for (let i = 0; i < 20; i++) {
      p.modifier(`Ordre du jour ${i}\n`);
      await vi.advanceTimersByTimeAsync(1000);
    }
    expect(pont.appelsDe('enregistrer_note')).toEqual([]);
    expect(p.libelle).toBe('Modifié');
    await vi.advanceTimersByTimeAsync(199);
    expect(pont.appelsDe('enregistrer_note')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await laisserFiler();
    expect(pont.appelsDe('enregistrer_note').map((a) => a.args)).toEqual([
      { chemin: CHEMIN, corps: 'Ordre du jour 19\n', version: 'v0' },
    ]);
    expect([p.etat, p.libelle, p.note?.version, p.note?.corps, h.synchros]).toEqual(['enregistre', 'Enregistré', 'v1', 'Ordre du jour 19\n', 1]);
  });

  it('le_texte_rapporte_par_un_lecteur_n_est_ecrit_qu_a_l_enregistrement_une_fois', async () => {
    const { p } = await ouvert();
    pont.repondre('enregistrer_note', 'v1');
    const lectures: number[] = [];
    for (let i = 0; i < 20; i++) p.modifier(() => (lectures.push(i), `Ordre du jour ${i}\n`));
    expect([lectures, p.etat]).toEqual([[], 'modifie']);
    await vi.advanceTimersByTimeAsync(1200);
    await laisserFiler();
    expect(pont.appelsDe('enregistrer_note').map((a) => a.args.corps)).toEqual(['Ordre du jour 19\n']);
    expect([lectures, p.etat, p.texte]).toEqual([[19], 'enregistre', 'Ordre du jour 19\n']);
  });

  it('une_page_ouverte_et_laissee_n_est_jamais_enregistree', async () => {
    const { p } = await ouvert();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(await p.avantDeQuitter()).toBe(true);
    expect(pont.appelsDe('enregistrer_note')).toEqual([]);
  });

  it('la_frappe_pendant_un_envoi_envoie_un_second_enregistrement_avec_la_version_rendue', async () => {
    const { p } = await ouvert();
    const attentes = enregistrementSuspendu();
    p.modifier('un\n');
    await vi.advanceTimersByTimeAsync(1200);
    expect(p.libelle).toBe('Enregistrement…');
    p.modifier('un deux\n');
    expect(p.etat).toBe('modifie');
    // Due while the first is in flight: it waits for that answer.
    await vi.advanceTimersByTimeAsync(5000);
    expect(attentes.length).toBe(1);
    attentes[0].liberer('v1');
    await vi.advanceTimersByTimeAsync(1200);
    expect(attentes.map((a) => a.args)).toEqual([
      { chemin: CHEMIN, corps: 'un\n', version: 'v0' },
      { chemin: CHEMIN, corps: 'un deux\n', version: 'v1' },
    ]);
    expect(p.etat).toBe('enregistrement');
    attentes[1].liberer('v2');
    await laisserFiler();
    expect([p.etat, p.note?.version]).toEqual(['enregistre', 'v2']);
  });

  it('revenu_au_texte_envoye_pendant_l_envoi_rien_de_plus_n_est_envoye', async () => {
    const { p } = await ouvert();
    const attentes = enregistrementSuspendu();
    p.modifier('un\n');
    await vi.advanceTimersByTimeAsync(1200);
    p.modifier('un deux\n');
    p.modifier('un\n');
    attentes[0].liberer('v1');
    await vi.advanceTimersByTimeAsync(5000);
    expect([attentes.length, p.etat, p.note?.version]).toEqual([1, 'enregistre', 'v1']);
  });

  it('modifie_ailleurs_donne_le_conflit_son_message_plus_aucun_envoi_et_le_refus_de_la_garde', async () => {
    const { p, h } = await ouvert();
    pont.echouer('enregistrer_note', `modifié ailleurs depuis l'ouverture : ${CHEMIN}`);
    p.modifier('mon texte\n');
    await vi.advanceTimersByTimeAsync(1200);
    expect([p.etat, p.libelle, p.texte]).toEqual(['conflit', 'Modifié ailleurs', 'mon texte\n']);
    expect(h.messages).toEqual([TEXTE_CONFLIT]);
    p.modifier('mon texte, suite\n');
    await vi.advanceTimersByTimeAsync(10_000);
    expect([p.etat, p.texte, pont.appelsDe('enregistrer_note').length]).toEqual(['conflit', 'mon texte, suite\n', 1]);
    expect(await p.avantDeQuitter()).toBe(false);
    expect(h.messages.at(-1)).toBe(TEXTE_NON_ENREGISTREE);
    // Opening another page is refused too: the text stays.
    pont.repondre('lire_note', note({ chemin: 'Syndicat/Notes/Autre.md' }));
    await p.ouvrir('Syndicat/Notes/Autre.md');
    expect([p.note?.chemin, p.texte]).toEqual([CHEMIN, 'mon texte, suite\n']);
  });

  it('une_autre_erreur_donne_non_enregistre_et_la_frappe_suivante_reessaie', async () => {
    const { p, h } = await ouvert();
    pont.echouer('enregistrer_note', 'disque plein');
    p.modifier('a\n');
    await vi.advanceTimersByTimeAsync(1200);
    expect([p.etat, p.libelle, h.erreurs]).toEqual(['erreur', 'Non enregistré', ['disque plein']]);
    pont.repondre('enregistrer_note', 'v1');
    p.modifier('ab\n');
    expect(p.etat).toBe('modifie');
    await vi.advanceTimersByTimeAsync(1200);
    expect([p.etat, p.note?.version]).toEqual(['enregistre', 'v1']);
  });
});

describe('garde', () => {
  it('enregistre_un_texte_modifie_et_attend_la_reponse', async () => {
    const { p } = await ouvert();
    const attentes = enregistrementSuspendu();
    p.modifier('x\n');
    let reponse: boolean | null = null;
    void p.avantDeQuitter().then((r) => (reponse = r));
    await laisserFiler();
    expect([attentes.length, reponse]).toEqual([1, null]);
    attentes[0].liberer('v1');
    await laisserFiler();
    expect(reponse).toBe(true);
  });

  // A save in flight held the user back neither from leaving nor from
  // losing its failure: the guard now waits for it and refuses when it failed.
  it.each<[string, unknown, string | null, boolean, string]>([
    ['réussi', 'v1', null, true, 'enregistre'],
    ['modifié ailleurs', `modifié ailleurs depuis l'ouverture : ${CHEMIN}`, TEXTE_NON_ENREGISTREE, false, 'conflit'],
    ['autre échec', 'disque plein', TEXTE_NON_ENREGISTREE, false, 'erreur'],
  ])('attend_l_envoi_en_vol_%s', async (_nom, issue, dernierMessage, permis, etat) => {
    const { p, h } = await ouvert();
    const attentes = enregistrementSuspendu();
    p.modifier('texte tapé\n');
    await vi.advanceTimersByTimeAsync(1200);
    expect(p.etat).toBe('enregistrement');
    let reponse: boolean | null = null;
    void p.avantDeQuitter().then((r) => (reponse = r));
    await laisserFiler();
    expect(reponse).toBe(null);
    if (issue === 'v1') attentes[0].liberer(issue);
    else attentes[0].echouer(issue);
    await laisserFiler();
    expect([reponse, p.etat, p.texte, h.messages.at(-1) ?? null]).toEqual([
      permis,
      etat,
      'texte tapé\n',
      issue === 'v1' ? null : dernierMessage,
    ]);
  });

  it('attend_l_envoi_en_vol_puis_enregistre_ce_qui_a_ete_tape_pendant', async () => {
    const { p } = await ouvert();
    const attentes = enregistrementSuspendu();
    p.modifier('a\n');
    await vi.advanceTimersByTimeAsync(1200);
    p.modifier('ab\n');
    let reponse: boolean | null = null;
    void p.avantDeQuitter().then((r) => (reponse = r));
    attentes[0].liberer('v1');
    await laisserFiler();
    expect([attentes.length, reponse]).toEqual([2, null]);
    expect(attentes[1].args).toEqual({ chemin: CHEMIN, corps: 'ab\n', version: 'v1' });
    attentes[1].liberer('v2');
    await laisserFiler();
    expect([reponse, p.etat, p.note?.version]).toEqual([true, 'enregistre', 'v2']);
  });
});

describe('ouverture, rechargement, rafraîchissement', () => {
  it('une_lecture_echouee_laisse_la_page_precedente', async () => {
    const { p, h } = await ouvert();
    pont.echouer('lire_note', 'note illisible (UTF-8 invalide) : Syndicat/Notes/Cassée.md');
    await p.ouvrir('Syndicat/Notes/Cassée.md');
    expect([p.note?.chemin, h.erreurs]).toEqual([CHEMIN, ['note illisible (UTF-8 invalide) : Syndicat/Notes/Cassée.md']]);
  });

  it('une_reponse_de_lecture_arrivee_apres_une_navigation_plus_recente_est_ignoree', async () => {
    const h = hote();
    const p = new PanneauPage(h);
    const liberer = pont.suspendre('lire_note', note());
    const lecture = p.ouvrir(CHEMIN);
    await laisserFiler();
    h.compteur.valeur++;
    liberer();
    await lecture;
    expect(p.note).toBe(null);
  });

  it('recharger_abandonne_le_texte_et_relit_le_fichier', async () => {
    const { p, h } = await ouvert();
    pont.echouer('enregistrer_note', `modifié ailleurs depuis l'ouverture : ${CHEMIN}`);
    p.modifier('mien\n');
    await vi.advanceTimersByTimeAsync(1200);
    const generation = p.generation;
    pont.repondre('lire_note', note({ corps: 'le leur\n', version: 'v9' }));
    await p.recharger();
    expect([p.etat, p.texte, p.note?.version, h.relectures, h.messages.at(-1)]).toEqual(['enregistre', 'le leur\n', 'v9', 1, null]);
    expect(p.generation).toBe(generation + 1);
    expect(await p.avantDeQuitter()).toBe(true);
  });

  it.each<[string, string, string, string]>([
    ['page inchangée, version plus récente : remplacée', 'enregistre', 'v9', 'le leur\n'],
    ['page inchangée, même version : gardée', 'enregistre', 'v0', 'Ordre du jour\n'],
    ['page modifiée : jamais remplacée', 'modifie', 'v9', 'mien\n'],
  ])('rafraichir_%s', async (_nom, etat, version, attendu) => {
    const { p } = await ouvert();
    if (etat === 'modifie') p.modifier('mien\n');
    const generation = p.generation;
    pont.repondre('lire_note', note({ corps: 'le leur\n', version }));
    await p.rafraichir();
    expect(p.texte).toBe(attendu);
    expect(p.generation).toBe(generation + (attendu === 'le leur\n' ? 1 : 0));
  });

  it('rafraichir_ferme_une_page_supprimee_ailleurs', async () => {
    const { p } = await ouvert();
    pont.echouer('lire_note', `introuvable : ${CHEMIN}`);
    await p.rafraichir();
    expect(p.note).toBe(null);
  });
});

describe('renommer, supprimer, mode', () => {
  it.each([['', 'titre vide'], ['  Assemblée ', 'même titre']])('renommer_%s_ne_fait_rien (%s)', async (titre) => {
    const { p } = await ouvert();
    expect(await p.renommer(titre, 'Assemblée')).toBe(null);
    expect(pont.appelsDe('renommer_note')).toEqual([]);
  });

  it('renommer_enregistre_d_abord_puis_rouvre_au_nouveau_chemin', async () => {
    const { p, h } = await ouvert();
    pont.repondre('enregistrer_note', 'v1');
    pont.repondre('renommer_note', { chemin: 'Syndicat/Notes/AG.md', deplacements: [] });
    p.modifier('dernier mot\n');
    pont.repondre('lire_note', note({ chemin: 'Syndicat/Notes/AG.md', corps: 'dernier mot\n', version: 'v2' }));
    expect(await p.renommer('AG', 'Assemblée')).toBe('Syndicat/Notes/AG.md');
    expect(pont.noms().filter((n) => n !== 'lire_note')).toEqual(['enregistrer_note', 'renommer_note']);
    expect([p.note?.chemin, p.etat, h.relectures, h.synchros]).toEqual(['Syndicat/Notes/AG.md', 'enregistre', 1, 2]);
  });

  it('supprimer_ferme_la_page_et_un_refus_garde_la_page', async () => {
    const { p, h } = await ouvert();
    pont.echouer('supprimer_note', 'Assemblée a des sous-pages : supprimez-les d\'abord');
    expect(await p.supprimer()).toBe(false);
    expect([p.note?.chemin, h.erreurs]).toEqual([CHEMIN, ["Assemblée a des sous-pages : supprimez-les d'abord"]]);
    pont.repondre('supprimer_note', null);
    p.modifier('x');
    expect(await p.supprimer()).toBe(true);
    await vi.advanceTimersByTimeAsync(5000);
    expect([p.note, p.etat, pont.appelsDe('enregistrer_note').length, h.synchros]).toEqual([null, 'enregistre', 0, 1]);
  });

  it.each<[string, string | null, string]>([
    ['source gardée', 'source', 'source'],
    ['page gardée', 'page', 'page'],
    ['valeur inconnue', 'autre', 'page'],
    ['absente', null, 'page'],
  ])('mode_%s', (_nom, stocke, attendu) => {
    if (stocke !== null) localStorage.setItem('foliens.mode', stocke);
    expect(new PanneauPage(hote()).mode).toBe(attendu);
  });

  it('le_mode_choisi_est_garde_et_marche_sans_stockage', () => {
    const p = new PanneauPage(hote());
    p.choisirMode('source');
    expect([p.mode, localStorage.getItem('foliens.mode')]).toEqual(['source', 'source']);
    const ecrire = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError');
    });
    try {
      p.choisirMode('page');
      expect(p.mode).toBe('page');
    } finally {
      ecrire.mockRestore();
    }
  });
});
