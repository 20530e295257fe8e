// The notebook screen mounted against the stand-in bridge, queried by role and text.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { sectionArbre } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

/** Fresh modules (fresh stores); the editors are tested on their own, a plain field stands for them here. */
function modulesNeufs() {
  vi.resetModules();
  vi.doMock('./EditeurPage.svelte', async () => await import('../../essais/EditeurFactice.svelte'));
  vi.doMock('./EditeurSource.svelte', async () => await import('../../essais/EditeurFactice.svelte'));
}

let nettoyer: (() => void) | null = null;


const ARBRE = {
  nom: 'Syndicat',
  chemin: 'Syndicat',
  enfants: [
    sectionArbre('Syndicat/Notes', {
      pages: [
        { chemin: 'Syndicat/Notes/Assemblée.md', id: 'a', titre: 'Assemblée', position: 0, sous_pages: [] },
        { chemin: 'Syndicat/Notes/Brouillon.md', id: '', titre: 'Brouillon', position: 1, sous_pages: [] },
      ],
      documents: [{ nom: 'convention.pdf', chemin: 'Syndicat/Notes/convention.pdf' }],
      conflits: [{ chemin: 'Syndicat/Notes/Assemblée (conflit poste-2).md', original: 'Syndicat/Notes/Assemblée.md', note: '' }],
    }),
    sectionArbre('Syndicat/Archives'),
    // Pages kept directly in the notebook folder.
    { ...sectionArbre('Syndicat'), nom: 'Syndicat' },
  ],
};

async function monter(noms: string[] = ['Syndicat']) {
  modulesNeufs();
  const { pont, compteConnecte } = await import('../../essais/pontFactice');
  pont.reinitialiser();
  pont.repondre('foliens', noms);
  pont.repondre('lire_folien', ARBRE);
  pont.repondre('actualiser_index', false);
  pont.repondre('lire_note', ({ chemin }: any) => ({ chemin, id: 'a', titre: 'Assemblée', corps: 'Bonjour\n', version: 'v0' }));
  pont.repondre('ouvrir_document', null);
  pont.repondre('supprimer_dossier', null);
  const tl = await import('@testing-library/svelte');
  const { appli } = await import('../../noyau/appli.svelte');
  const { ecrans } = await import('../../noyau/ecrans.svelte');
  appli.demarrage = { racine: '/home/camille/Foliens', detectee: { racine: '', dossier: { fichiers_virtuels: true } }, rulva: false };
  appli.compte = compteConnecte({
    moi: {
      usager: { id: 42, nom: 'Camille Roy' },
      rulva: { dossier_personnel: '/Camille', dossier_foliens: '/Foliens' },
      alertes: { partages_rulva: [{ chemin: '/Camille/Foliens/Syndicat' }, { chemin: '/Camille/Foliens/Bureau' }] },
    },
  }) as any;
  appli.foliensServeur = [{ id: 'f', nom: 'Syndicat', rulva_chemin: '/Camille//Foliens/Syndicat', peut_modifier: true, syndicat: null }];
  const { default: EcranFoliens } = await import('./EcranFoliens.svelte');
  const rendu = tl.render(EcranFoliens);
  nettoyer = tl.cleanup;
  return { ...tl, rendu, pont, appli, ecrans };
}

afterEach(() => {
  nettoyer?.();
  nettoyer = null;
  localStorage.clear();
});

describe('écran des foliens', () => {
  it('montre_les_volets_les_badges_les_copies_et_les_documents', async () => {
    const { screen, pont, fireEvent, waitFor } = await monter();
    expect(await screen.findByRole('button', { name: 'Assemblée' })).toBeTruthy();
    await waitFor(() => expect([...screen.getByText('Enregistré').classList].slice(0, 2)).toEqual(['etat', 'enregistre']));
    // The section row counts its conflict copies; the block names each copy's file.
    expect(screen.getByTitle('Copies de conflit à résoudre').textContent).toBe('1');
    expect(screen.getByText('Copies de conflit')).toBeTruthy();
    expect(screen.getByText('Assemblée (conflit poste-2).md')).toBeTruthy();
    // A page without identity.
    const brouillon = screen.getByTitle('Brouillon — sans identité (pas encore indexée)');
    expect(brouillon.querySelector('[aria-label="sans identité"]')?.textContent).toBe('·');
    expect(screen.getByTitle('Assemblée').querySelector('[aria-label="sans identité"]')).toBe(null);
    // Documents: extension in capitals, opened by a double-click.
    expect(screen.getByText('PDF')).toBeTruthy();
    await fireEvent.dblClick(screen.getByTitle("Double-clic : ouvrir dans l'application du poste"));
    expect(pont.appelsDe('ouvrir_document')[0].args).toEqual({ chemin: 'Syndicat/Notes/convention.pdf' });
    // The notebook's own section row offers no rename; others do.
    expect(screen.getAllByTitle('Double-clic : renommer').length).toBe(2);
    const propre = screen.getByRole('button', { name: 'Syndicat' });
    expect(propre.getAttribute('title')).toBe(null);
    await fireEvent.dblClick(propre);
    expect(screen.queryByLabelText('Nouveau nom')).toBe(null);
    await fireEvent.dblClick(screen.getByRole('button', { name: 'Archives' }));
    expect((screen.getByLabelText('Nouveau nom') as HTMLInputElement).value).toBe('Archives');
    expect(screen.getByText('Fichiers virtuels : rendez « Foliens » disponible hors ligne.')).toBeTruthy();
    const partages = screen.getByText(/dossier\(s\) de foliens partagé/);
    expect(partages.textContent?.trim()).toBe(
      '2 dossier(s) de foliens partagé(s) directement, hors de QuorvaneWeb : ce partage échappe aux droits du Ostrel.',
    );
    expect(partages.getAttribute('title')).toBe('/Camille/Foliens/Syndicat\n/Camille/Foliens/Bureau');
    expect(screen.getByText('Indexé sur QuorvaneWeb')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Changer de dossier' }).getAttribute('title')).toBe('/home/camille/Foliens');
    // Not offered for a section that holds pages.
    expect(screen.queryByRole('button', { name: 'Supprimer cette section (vide)' })).toBe(null);
  });

  it('supprimer_une_section_vide_demande_confirmation', async () => {
    const { screen, pont, fireEvent } = await monter();
    await fireEvent.click(await screen.findByRole('button', { name: 'Archives' }));
    await fireEvent.click(await screen.findByRole('button', { name: 'Supprimer cette section (vide)' }));
    expect(screen.getByText('Supprimer ?')).toBeTruthy();
    // The question takes the button's place: the focus goes into it, then back to the button.
    await vi.waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Annuler' })));
    await fireEvent.click(screen.getByRole('button', { name: 'Annuler' }));
    await vi.waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Supprimer cette section (vide)' })));
    await fireEvent.click(screen.getByRole('button', { name: 'Supprimer cette section (vide)' }));
    await fireEvent.keyDown(await screen.findByRole('button', { name: 'Supprimer' }), { key: 'Escape' });
    expect(screen.queryByText('Supprimer ?')).toBe(null);
    await vi.waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Supprimer cette section (vide)' })));
    expect(pont.appelsDe('supprimer_dossier')).toEqual([]);
    await fireEvent.click(screen.getByRole('button', { name: 'Supprimer cette section (vide)' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Supprimer' }));
    await vi.waitFor(() => expect(pont.appelsDe('supprimer_dossier')[0]?.args).toEqual({ chemin: 'Syndicat/Archives' }));
  });

  it('la_question_de_suppression_de_page_prend_le_focus_et_le_rend_a_la_corbeille', async () => {
    const { screen, fireEvent, pont } = await monter();
    await fireEvent.click(await screen.findByRole('button', { name: 'Assemblée' }));
    const corbeille = await screen.findByRole('button', { name: 'Supprimer la page' });
    await fireEvent.click(corbeille);
    await vi.waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Annuler' })));
    await fireEvent.click(screen.getByRole('button', { name: 'Annuler' }));
    await vi.waitFor(() => expect(document.activeElement).toBe(corbeille));
    await fireEvent.click(corbeille);
    await fireEvent.keyDown(await screen.findByRole('button', { name: 'Supprimer' }), { key: 'Escape' });
    expect(screen.queryByText('Supprimer ?')).toBe(null);
    await vi.waitFor(() => expect(document.activeElement).toBe(corbeille));
    expect(pont.noms()).not.toContain('supprimer_note');
  });

  it('le_formulaire_de_section_rend_le_focus_a_la_section_creee_ou_au_plus', async () => {
    const { screen, fireEvent, pont } = await monter();
    await screen.findByRole('button', { name: 'Assemblée' });
    pont.repondre('creer_section', { chemin: 'Syndicat/Archives', section: 'Syndicat/Archives' });
    const plus = screen.getByRole('button', { name: 'Ajouter ou renommer' });
    await fireEvent.click(plus);
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Nouvelle section' }));
    const champ = await screen.findByRole('textbox', { name: 'Nom de la section' });
    await fireEvent.keyDown(champ, { key: 'Escape' });
    await vi.waitFor(() => expect(document.activeElement).toBe(plus));
    await fireEvent.click(plus);
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Nouvelle section' }));
    await fireEvent.input(await screen.findByRole('textbox', { name: 'Nom de la section' }), { target: { value: 'Archives' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Créer' }));
    await vi.waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Archives' })));
  });

  it('le_formulaire_de_page_prend_le_focus_meme_depuis_son_bouton_qui_reste', async () => {
    const { screen, fireEvent } = await monter();
    const plus = await screen.findByRole('button', { name: 'Nouvelle page' });
    // Pressed from the keyboard or the pointer, the "+" has the focus and stays beside the form.
    plus.focus();
    await fireEvent.click(plus);
    const champ = await screen.findByRole('textbox', { name: 'Titre de la page' });
    await vi.waitFor(() => expect(document.activeElement).toBe(champ));
  });

  it('le_menu_plus_se_mene_au_clavier_et_se_ferme_a_echap_ou_au_dehors', async () => {
    const { screen, fireEvent } = await monter();
    await screen.findByRole('button', { name: 'Assemblée' });
    const plus = screen.getByRole('button', { name: 'Ajouter ou renommer' });
    plus.focus();
    // Enter on a button: a click without a pointer.
    await fireEvent.click(plus, { detail: 0 });
    await vi.waitFor(() => expect(document.activeElement).toBe(screen.getByRole('menuitem', { name: 'Nouvelle section' })));
    await fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
    expect(document.activeElement).toBe(screen.getByRole('menuitem', { name: 'Renommer le folien' }));
    await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBe(null);
    expect(document.activeElement).toBe(plus);
    await fireEvent.click(plus, { detail: 1 });
    expect(screen.getByRole('menu')).toBeTruthy();
    await fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('menu')).toBe(null);
  });

  it('sans_folien_l_etat_vide_ouvre_le_formulaire_et_les_crochets_suivent_l_ecran', async () => {
    const { screen, fireEvent, appli, ecrans, rendu } = await monter([]);
    await fireEvent.click(await screen.findByRole('button', { name: 'Nouveau folien' }));
    const champ = screen.getByPlaceholderText('Nom du folien');
    expect((screen.getByRole('button', { name: 'Créer' }) as HTMLButtonElement).disabled).toBe(true);
    await fireEvent.input(champ, { target: { value: 'Syndicat' } });
    expect((screen.getByRole('button', { name: 'Créer' }) as HTMLButtonElement).disabled).toBe(false);
    expect([typeof appli.surSynchro, typeof appli.pendantSynchro, typeof appli.surOrdre, typeof appli.avantDeQuitter]).toEqual([
      'function',
      'function',
      'function',
      'function',
    ]);
    expect(ecrans.foliens?.etatSauvegarde()).toBe('enregistre');
    rendu.unmount();
    expect([appli.surSynchro, appli.pendantSynchro, appli.surOrdre, appli.avantDeQuitter, ecrans.foliens]).toEqual([null, null, null, null, null]);
  });
});

describe('garde de navigation', () => {
  it('un_conflit_garde_le_message_offre_recharger_la_note_et_retient_la_navigation', async () => {
    const { screen, fireEvent, waitFor, pont, appli, ecrans } = await monter();
    pont.echouer('enregistrer_note', "modifié ailleurs depuis l'ouverture : Syndicat/Notes/Assemblée.md");
    // The screen's guard holds the view it is mounted for, as the shell shows it.
    const { navigation } = await import('../../noyau/navigation.svelte');
    const { TEXTE_CONFLIT, TEXTE_NON_ENREGISTREE } = await import('./sauvegarde.svelte');
    navigation.aller('foliens');
    await waitFor(() => expect(navigation.vue).toBe('foliens'));
    const champ = (await screen.findByLabelText('Éditeur')) as HTMLTextAreaElement;
    await fireEvent.input(champ, { target: { value: 'Bonjour à tous\n' } });
    expect(await screen.findByText('Modifié ailleurs', {}, { timeout: 3000 })).toBeTruthy();
    // The message for the shell's banner, which keeps it and offers the reload while the screen says so (Coquille.test.ts).
    expect(appli.message).toBe(TEXTE_CONFLIT);
    expect(ecrans.foliens?.etatSauvegarde()).toBe('conflit');
    navigation.aller('agenda');
    await waitFor(() => expect(appli.message).toBe(TEXTE_NON_ENREGISTREE));
    expect([navigation.vue, champ.value]).toEqual(['foliens', 'Bonjour à tous\n']);
    ecrans.foliens?.rechargerNote();
    expect(await screen.findByText('Enregistré')).toBeTruthy();
    expect(pont.appelsDe('lire_note').length).toBe(2);
    expect(((await screen.findByLabelText('Éditeur')) as HTMLTextAreaElement).value).toBe('Bonjour\n');
    navigation.aller('agenda');
    await waitFor(() => expect(navigation.vue).toBe('agenda'));
  });
});
