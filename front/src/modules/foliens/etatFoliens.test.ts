// The notebook screen's state against the stand-in bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { compteConnecte, laisserFiler, pont, sectionArbre } from '../../essais/pontFactice';
import type { Groupe, Section } from './arbre';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { EtatFoliens, ligneServeur } = await import('./etatFoliens.svelte');
const { appli } = await import('../../noyau/appli.svelte');

const page = (chemin: string, position: number, sous_pages: any[] = [], id = 'u-' + chemin) => ({
  chemin,
  id,
  titre: chemin.slice(chemin.lastIndexOf('/') + 1, -3),
  position,
  sous_pages,
});

function arbre(nom = 'Syndicat') {
  return {
    nom,
    chemin: nom,
    enfants: [
      sectionArbre(`${nom}/Notes`, {
        pages: [
          page(`${nom}/Notes/Assemblée.md`, 0, [page(`${nom}/Notes/Assemblée/Procès-verbal.md`, 4)]),
          page(`${nom}/Notes/Budget.md`, 2, [], ''),
        ],
      }),
      {
        genre: 'groupe',
        nom: 'Comités',
        chemin: `${nom}/Comités`,
        enfants: [sectionArbre(`${nom}/Comités/Santé`, { pages: [page(`${nom}/Comités/Santé/Visite.md`, 7)] })],
      },
      sectionArbre(`${nom}/Vide`),
    ],
  };
}

const lecture = (chemin: string) => ({ chemin, id: 'x', titre: 'T', corps: `corps de ${chemin}\n`, version: 'v0' });

function preparer(noms = ['Syndicat', 'Bureau']) {
  appli.demarrage = { racine: '/home/camille/Foliens', detectee: null, rulva: false };
  pont.repondre('foliens', noms);
  pont.repondre('lire_folien', ({ nom }: any) => arbre(nom));
  pont.repondre('lire_note', ({ chemin }: any) => lecture(chemin));
  pont.repondre('actualiser_index', false);
}

async function demarre() {
  preparer();
  const e = new EtatFoliens();
  await e.demarrer();
  await laisserFiler();
  return e;
}

beforeEach(() => {
  pont.reinitialiser();
  localStorage.clear();
  appli.message = null;
});
afterEach(() => vi.useRealTimers());

describe('ouverture', () => {
  it('le_depart_ouvre_le_premier_folien_sa_premiere_section_et_sa_premiere_page', async () => {
    preparer();
    pont.repondre('actualiser_index', true);
    const e = new EtatFoliens();
    await e.demarrer();
    await laisserFiler();
    expect([e.folien?.nom, e.sectionChoisie, e.page.note?.chemin]).toEqual([
      'Syndicat',
      'Syndicat/Notes',
      'Syndicat/Notes/Assemblée.md',
    ]);
    // The index changed: the tree is read again.
    expect(pont.appelsDe('lire_folien').length).toBe(2);
    expect(pont.appelsDe('actualiser_index')[0].args).toEqual({ folien: 'Syndicat' });
  });

  it('une_reponse_arrivee_apres_une_navigation_plus_recente_est_ignoree', async () => {
    const e = await demarre();
    const liberer = pont.suspendre('lire_folien', arbre('Bureau'));
    const lente = e.ouvrirFolien('Bureau');
    await laisserFiler();
    await e.choisirSection('Syndicat/Vide');
    liberer();
    await lente;
    expect([e.folien?.nom, e.sectionChoisie]).toEqual(['Syndicat', 'Syndicat/Vide']);
  });

  it('un_refus_de_la_garde_laisse_tout_en_place', async () => {
    const e = await demarre();
    pont.echouer('enregistrer_note', "modifié ailleurs depuis l'ouverture : Syndicat/Notes/Assemblée.md");
    e.page.modifier('texte à moi\n');
    await e.page.enregistrer();
    for (const aller of [() => e.ouvrirFolien('Bureau'), () => e.choisirSection('Syndicat/Vide'), () => e.ouvrirPage('Syndicat/Notes/Budget.md')])
      await aller();
    expect([e.folien?.nom, e.sectionChoisie, e.page.note?.chemin, e.page.texte]).toEqual([
      'Syndicat',
      'Syndicat/Notes',
      'Syndicat/Notes/Assemblée.md',
      'texte à moi\n',
    ]);
  });
});

describe('formulaires', () => {
  it.each<[string, string, string | null, string, Record<string, unknown>]>([
    ['nouveau folien', 'folien', null, 'creer_folien', { nom: 'Conseil' }],
    ['nouveau groupe', 'groupe', 'Syndicat', 'creer_groupe', { conteneur: 'Syndicat', nom: 'Conseil' }],
    ['section dans un groupe', 'section', 'Syndicat/Comités', 'creer_section', { conteneur: 'Syndicat/Comités', nom: 'Conseil' }],
  ])('%s_choisit_la_section_de_la_reponse', async (_nom, genre, conteneur, commande, args) => {
    const e = await demarre();
    pont.repondre(commande, { chemin: 'x', section: 'Syndicat/Vide' });
    pont.repondre('creer_folien', { chemin: 'Syndicat', section: 'Syndicat/Vide' });
    e.ouvrirFormulaire(genre as any, conteneur);
    e.texteFormulaire = '  Conseil ';
    await e.soumettreFormulaire();
    expect(pont.appelsDe(commande).map((a) => a.args)).toEqual([args]);
    expect([e.formulaire, e.sectionChoisie, e.page.note]).toEqual([null, 'Syndicat/Vide', null]);
  });

  it('renommer_le_folien_ouvre_le_folien_au_chemin_rendu', async () => {
    const e = await demarre();
    pont.repondre('renommer_dossier', { chemin: 'Section locale', deplacements: [] });
    e.ouvrirFormulaire('renommer-folien');
    expect(e.texteFormulaire).toBe('Syndicat');
    e.texteFormulaire = 'Section locale';
    await e.soumettreFormulaire();
    expect(pont.appelsDe('renommer_dossier')[0].args).toEqual({ chemin: 'Syndicat', nom: 'Section locale', genre: 'folien' });
    expect(e.folien?.nom).toBe('Section locale');
  });

  it('renommer_un_groupe_garde_la_page_ouverte_sous_son_nouveau_chemin', async () => {
    const e = await demarre();
    await e.choisirSection('Syndicat/Comités/Santé');
    expect(e.page.note?.chemin).toBe('Syndicat/Comités/Santé/Visite.md');
    pont.repondre('renommer_dossier', { chemin: 'Syndicat/Comité SST', deplacements: [] });
    await e.renommerDossier('Syndicat/Comités', 'Comités', 'Comité SST', 'groupe');
    expect([e.sectionChoisie, e.page.note?.chemin]).toEqual(['Syndicat/Comité SST/Santé', 'Syndicat/Comité SST/Santé/Visite.md']);
  });

  it.each([['', 'vide'], ['Comités', 'inchangé']])('renommer_un_groupe_%s_ne_fait_rien (%s)', async (nom) => {
    const e = await demarre();
    await e.renommerDossier('Syndicat/Comités', 'Comités', nom, 'groupe');
    await e.renommerDossier('Syndicat', 'Syndicat', 'Autre', 'section');
    expect(pont.appelsDe('renommer_dossier')).toEqual([]);
  });

  it.each<[string, string | null, number, string]>([
    ['page de la section', null, 3, 'Titre de la page'],
    ['sous-page', 'Syndicat/Notes/Assemblée.md', 5, 'Sous-page de « Assemblée »'],
    ['sous-page sans frères', 'Syndicat/Notes/Budget.md', 0, 'Sous-page de « Budget »'],
  ])('creer_une_%s', async (_nom, mere, position, placeholder) => {
    const e = await demarre();
    e.basculerFormulairePage(mere);
    expect(e.placeholderPage()).toBe(placeholder);
    e.titrePage = ' Ordre du jour ';
    pont.repondre('creer_note', { chemin: 'Syndicat/Notes/Ordre du jour.md', id: 'n' });
    await e.creerPage();
    expect(pont.appelsDe('creer_note')[0].args).toEqual({ section: 'Syndicat/Notes', mere, titre: 'Ordre du jour', position });
    expect([e.formulairePage, e.page.note?.chemin]).toEqual([null, 'Syndicat/Notes/Ordre du jour.md']);
  });
});

describe('supprimer une section', () => {
  // Offered for a section holding nothing at all: attachments, conflict
  // copies and unknown folders would be deleted with it.
  it.each<[string, Record<string, unknown>, string, boolean]>([
    ['vide', {}, 'Syndicat/Vide', true],
    ['avec des pièces', { pieces: [{ nom: 'a.pdf' }] }, 'Syndicat/Vide', false],
    ['avec une copie de conflit', { conflits: [{ chemin: 'Syndicat/Vide/x (conflit).md', original: '', note: '' }] }, 'Syndicat/Vide', false],
    ['avec un dossier inconnu', { dossiers_inconnus: ['Archives'] }, 'Syndicat/Vide', false],
    ['avec un document', { documents: [{ nom: 'a.pdf', chemin: 'Syndicat/Vide/a.pdf' }] }, 'Syndicat/Vide', false],
    ['le dossier du folien', {}, 'Syndicat', false],
  ])('%s', async (_nom, champs, chemin, offert) => {
    const e = await demarre();
    e.folien = { nom: 'Syndicat', chemin: 'Syndicat', enfants: [sectionArbre(chemin, champs) as any] };
    await e.choisirSection(chemin);
    expect(e.peutSupprimerSection()).toBe(offert);
    pont.repondre('supprimer_dossier', null);
    await e.supprimerSection();
    expect(pont.appelsDe('supprimer_dossier').length).toBe(offert ? 1 : 0);
  });
});

describe('glisser-déposer', () => {
  const sous = (page: string | null, section: string | null = null) => ({ page, section });

  it('moins_de_6_pixels_est_un_clic', async () => {
    const e = await demarre();
    e.presser(100, 100, 'Syndicat/Notes/Budget.md');
    e.deplacer(103, 104.9, sous('Syndicat/Notes/Assemblée.md'));
    expect(e.relacher()).toBe(false);
    expect(pont.appelsDe('deplacer_note').length + pont.appelsDe('reordonner_notes').length).toBe(0);
  });

  it.each([
    ['sur elle-même', 'Syndicat/Notes/Assemblée.md'],
    ['sur sa sous-page', 'Syndicat/Notes/Assemblée/Procès-verbal.md'],
  ])('%s_ne_fait_rien', async (_nom, cible) => {
    const e = await demarre();
    e.presser(0, 0, 'Syndicat/Notes/Assemblée.md');
    e.deplacer(10, 0, sous(cible, 'Syndicat/Notes'));
    expect([e.glisser?.ciblePage, e.glisser?.cibleSection, e.glisser?.etiquette]).toEqual([null, null, { x: 22, y: 8 }]);
    expect(e.relacher()).toBe(true);
    await laisserFiler();
    expect(pont.appelsDe('deplacer_note').length + pont.appelsDe('reordonner_notes').length).toBe(0);
  });

  it('deposer_sur_une_page_d_un_autre_niveau_la_met_juste_avant', async () => {
    const e = await demarre();
    pont.repondre('deplacer_note', { chemin: 'Syndicat/Notes/Procès-verbal.md', deplacements: [] });
    pont.repondre('reordonner_notes', null);
    await e.ouvrirPage('Syndicat/Notes/Assemblée/Procès-verbal.md');
    await e.deposer('Syndicat/Notes/Assemblée/Procès-verbal.md', 'Syndicat/Notes/Budget.md', null);
    expect(pont.appelsDe('deplacer_note')[0].args).toEqual({
      chemin: 'Syndicat/Notes/Assemblée/Procès-verbal.md',
      dossier: 'Syndicat/Notes',
      position: 0,
    });
    expect(pont.appelsDe('reordonner_notes')[0].args).toEqual({
      chemins: ['Syndicat/Notes/Assemblée.md', 'Syndicat/Notes/Procès-verbal.md', 'Syndicat/Notes/Budget.md'],
    });
    expect(e.page.note?.chemin).toBe('Syndicat/Notes/Procès-verbal.md');
  });

  it('deposer_sur_la_meme_liste_reordonne_seulement', async () => {
    const e = await demarre();
    pont.repondre('reordonner_notes', null);
    await e.deposer('Syndicat/Notes/Budget.md', 'Syndicat/Notes/Assemblée.md', null);
    expect(pont.appelsDe('deplacer_note')).toEqual([]);
    expect(pont.appelsDe('reordonner_notes')[0].args).toEqual({ chemins: ['Syndicat/Notes/Budget.md', 'Syndicat/Notes/Assemblée.md'] });
  });

  it('deposer_sur_une_section_la_met_en_dernier_et_la_page_ouverte_suit_avec_ses_sous_pages', async () => {
    const e = await demarre();
    pont.repondre('deplacer_note', { chemin: 'Syndicat/Comités/Santé/Assemblée.md', deplacements: [] });
    await e.ouvrirPage('Syndicat/Notes/Assemblée/Procès-verbal.md');
    e.presser(0, 0, 'Syndicat/Notes/Assemblée.md');
    e.deplacer(0, 6, sous(null, 'Syndicat/Notes'));
    expect(e.glisser?.cibleSection).toBe(null);
    e.deplacer(0, 9, sous(null, 'Syndicat/Comités/Santé'));
    // The tree as the program reads it after the move.
    const apres = arbre();
    const [assemblee] = (apres.enfants[0] as Section).pages.splice(0, 1);
    ((apres.enfants[1] as Groupe).enfants[0] as Section).pages.push(
      page('Syndicat/Comités/Santé/Assemblée.md', 8, [page('Syndicat/Comités/Santé/Assemblée/Procès-verbal.md', 4)]),
    );
    expect(assemblee.chemin).toBe('Syndicat/Notes/Assemblée.md');
    pont.repondre('lire_folien', () => apres);
    expect(e.relacher()).toBe(true);
    await laisserFiler(60);
    expect(pont.appelsDe('deplacer_note')[0].args).toEqual({
      chemin: 'Syndicat/Notes/Assemblée.md',
      dossier: 'Syndicat/Comités/Santé',
      position: 8,
    });
    expect(e.page.note?.chemin).toBe('Syndicat/Comités/Santé/Assemblée/Procès-verbal.md');
    // The pane shows the section that now holds the open page, not the old one.
    expect(e.sectionChoisie).toBe('Syndicat/Comités/Santé');
    expect(e.section?.pages.map((p: any) => p.chemin)).toContain('Syndicat/Comités/Santé/Assemblée.md');
  });

  it('un_refus_du_dos_est_montre', async () => {
    const e = await demarre();
    pont.echouer('deplacer_note', 'une page ne peut aller sous elle-même');
    await e.deposer('Syndicat/Notes/Budget.md', null, 'Syndicat/Vide');
    expect(appli.message).toBe('une page ne peut aller sous elle-même');
  });
});

describe('rafraîchissements', () => {
  it('pendant_la_synchro_au_plus_toutes_les_2_5_s_et_jamais_sur_un_texte_non_enregistre', async () => {
    vi.useFakeTimers();
    const e = await demarre();
    await e.surSynchro();
    const lectures = () => pont.appelsDe('foliens').length;
    const avant = lectures();
    e.pendantSynchro();
    await vi.advanceTimersByTimeAsync(2000);
    e.pendantSynchro();
    expect(lectures()).toBe(avant);
    await vi.advanceTimersByTimeAsync(501);
    e.pendantSynchro();
    await laisserFiler();
    expect(lectures()).toBe(avant + 1);
    e.page.modifier('à moi\n');
    await vi.advanceTimersByTimeAsync(1000);
    e.pendantSynchro();
    expect(lectures()).toBe(avant + 1);
  });

  it('sur_synchro_sans_folien_ouvre_le_premier', async () => {
    preparer([]);
    const e = new EtatFoliens();
    await e.demarrer();
    expect([e.demarre, e.folien]).toEqual([true, null]);
    pont.repondre('foliens', ['Syndicat']);
    await e.surSynchro();
    expect(e.folien?.nom).toBe('Syndicat');
  });

  it('le_focus_remplace_une_page_inchangee_par_sa_version_plus_recente', async () => {
    const e = await demarre();
    pont.repondre('lire_note', ({ chemin }: any) => ({ ...lecture(chemin), corps: 'venu du nuage\n', version: 'v5' }));
    await e.surFocus();
    expect(e.page.texte).toBe('venu du nuage\n');
  });

  it('un_rafraichissement_depasse_par_une_navigation_repart_apres_elle_sans_appliquer_sa_reponse_perimee', async () => {
    const e = await demarre();
    const avecSections = (...noms: string[]) => {
      const a = arbre();
      a.enfants.push(...noms.map((n) => sectionArbre(`Syndicat/${n}`)));
      return a;
    };
    const liberer1 = pont.suspendre('lire_folien', avecSections('Périmée'));
    const focus = e.surFocus();
    await laisserFiler();
    // A page opened while the refresh reads the tree: its answer is dropped.
    await e.ouvrirPage('Syndicat/Notes/Budget.md');
    const liberer2 = pont.suspendre('lire_folien', avecSections('Nouvelle'));
    liberer1();
    await laisserFiler();
    const chemins = () => e.sections.map((s) => s.chemin);
    expect(chemins()).not.toContain('Syndicat/Périmée');
    liberer2();
    await focus;
    expect(chemins()).toContain('Syndicat/Nouvelle');
    expect(chemins()).not.toContain('Syndicat/Périmée');
    // Focuses while a refresh runs fold into one more pass after it.
    const liberer3 = pont.suspendre('lire_folien', avecSections('Nouvelle', 'Dernière'));
    const encours = e.surFocus();
    await laisserFiler();
    const lectures = pont.appelsDe('lire_folien').length;
    const autres = [e.surFocus(), e.surFocus(), e.surFocus()];
    liberer3();
    await Promise.all([encours, ...autres]);
    expect(pont.appelsDe('lire_folien').length).toBe(lectures + 1);
    expect(chemins()).toContain('Syndicat/Dernière');
    expect(e.page.note?.chemin).toBe('Syndicat/Notes/Budget.md');
  });

  it('un_renommage_pendant_un_rafraichissement_ne_laisse_pas_revenir_les_anciens_noms', async () => {
    const e = await demarre();
    e.page.fermer();  // no page to reopen after the rename
    const liberer = pont.suspendre('lire_folien', arbre());
    const focus = e.surFocus();
    await laisserFiler();
    const renomme = arbre();
    renomme.enfants[1] = {
      genre: 'groupe',
      nom: 'Comité SST',
      chemin: 'Syndicat/Comité SST',
      enfants: [sectionArbre('Syndicat/Comité SST/Santé')],
    };
    pont.repondre('lire_folien', () => renomme);
    pont.repondre('renommer_dossier', { chemin: 'Syndicat/Comité SST', deplacements: [] });
    await e.renommerDossier('Syndicat/Comités', 'Comités', 'Comité SST', 'groupe');
    liberer();
    await focus;
    const chemins = e.sections.map((s) => s.chemin);
    expect(chemins).toContain('Syndicat/Comité SST/Santé');
    expect(chemins).not.toContain('Syndicat/Comités/Santé');
  });

  it('une_section_supprimee_pendant_un_rafraichissement_ne_revient_pas', async () => {
    const e = await demarre();
    await e.choisirSection('Syndicat/Vide');
    const liberer = pont.suspendre('lire_folien', arbre());
    const focus = e.surFocus();
    await laisserFiler();
    const sans = arbre();
    sans.enfants.pop();
    pont.repondre('lire_folien', () => sans);
    pont.repondre('supprimer_dossier', null);
    await e.supprimerSection();
    liberer();
    await focus;
    expect(e.sections.map((s) => s.chemin)).not.toContain('Syndicat/Vide');
  });

  it('changer_de_dossier_relance_l_ecran_sur_la_nouvelle_racine', async () => {
    const e = await demarre();
    pont.repondre('plugin:dialog|open', '/home/camille/Autre');
    pont.repondre('choisir_racine', null);
    pont.repondre('demarrer', { racine: '/home/camille/Autre', detectee: null, rulva: false });
    pont.repondre('foliens', ['Bureau']);
    await e.changerDossier();
    expect(pont.appelsDe('plugin:dialog|open')[0].args).toEqual({
      options: { directory: true, title: 'Dossier « Foliens » déjà synchronisé sur ce poste' },
    });
    expect(pont.appelsDe('choisir_racine')[0].args).toEqual({ chemin: '/home/camille/Autre' });
    expect([appli.demarrage?.racine, e.folien?.nom]).toEqual(['/home/camille/Autre', 'Bureau']);
  });
});

describe('ligne du serveur', () => {
  const rulva = { dossier_personnel: '/Camille', dossier_foliens: '/Foliens' };
  const compte = compteConnecte({ moi: { usager: { id: 42 }, rulva } }) as any;
  // The cloud path in decomposed form still matches.
  const fiche = (champs: Record<string, unknown>) => ({ id: '1', nom: 'x', rulva_chemin: '/Camille//Foliens/Re\u0301gion', ...champs });
  it.each<[string, any, any[], any, any]>([
    ['hors connexion', { ...compte, connecte: false }, [], null, null],
    ['hors ligne', { ...compte, hors_ligne: true }, [], null, null],
    ['refusé', compte, [], { en_attente: 0, bloquees: [['Région/Notes/a.md', 'refus']] }, { texte: 'Refusé par QuorvaneWeb : détails en haut à droite', alerte: true }],
    ['un autre folien refusé', compte, [], { en_attente: 0, bloquees: [['Régions/a.md', 'refus']] }, { texte: 'Envoi à QuorvaneWeb en cours…', alerte: false }],
    ['indexé', compte, [fiche({ peut_modifier: true, syndicat: { id: 's', nom: 'SCFP 301' } })], null, { texte: 'Indexé sur QuorvaneWeb · SCFP 301', alerte: false }],
    ['lecture seule', compte, [fiche({ peut_modifier: false })], null, { texte: 'Lecture seule sur QuorvaneWeb', alerte: false }],
  ])('%s', (_nom, c, liste, annonces, attendu) => {
    expect(ligneServeur('Région', c, liste, annonces)).toEqual(attendu);
  });
});
