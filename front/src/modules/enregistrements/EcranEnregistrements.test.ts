// The computer's zone is far from the union's: the dates shown stay Montreal's.
process.env.TZ = 'Asia/Tokyo';

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { compteConnecte, erreurDorsale, laisserFiler, lecture, pont } from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { navigation } = await import('../../noyau/navigation.svelte');
const { default: EcranEnregistrements } = await import('./EcranEnregistrements.svelte');

const REFUS = erreurDorsale('commande_refus') as { message: string };

const union = (id: string) => ({ id, nom: `Syndicat ${id}`, nom_court: id.toUpperCase(), capacites: {}, roles: ['conseiller'] });
const enregistrement = (id: string, date: string, champs: Record<string, unknown> = {}) => ({
  id,
  titre: `Rencontre ${id}`,
  type: 'grief',
  date,
  duree_secondes: 3720,
  statut: 'done',
  ...champs,
});
const locale = (client_id: string, champs: Record<string, unknown> = {}) => ({
  client_id,
  type: 'rencontre_patronale',
  membre_nom: 'Alex Côté',
  enregistre_le: '2026-01-15T10:30:00-05:00',
  duree_s: 125,
  photos: 2,
  etat: 'en_attente',
  erreur: null,
  recuperee: false,
  envoye: 30,
  total: 100,
  ...champs,
});

function droitsDe(ids: string[]) {
  droits.vider();
  droits.liste = ids.map(union) as any;
  droits.chargee = true;
}

/** The union lists by union id: rows, or an error thrown; `copies` as the cache holds them. */
function brancher(fraiches: Record<string, unknown[] | unknown>, copies: Record<string, unknown[]> = {}) {
  const union = (chemin: string) => decodeURIComponent(chemin.split('accreditation=')[1] ?? '');
  pont.repondre('syndicat_lire', ({ chemin }: { chemin: string }) => {
    if (chemin.startsWith('enregistrements/?')) {
      const r = fraiches[union(chemin)];
      if (!Array.isArray(r)) throw r;
      return lecture({ data: r });
    }
    return lecture({
      data: {
        transcription: [
          { locuteur: 'Alex', debut: 4, texte: 'La prime de soir' },
          { locuteur: 'Sam', debut: 3847, texte: 'Le congé férié' },
        ],
        texte: '',
      },
    });
  });
  pont.repondre('syndicat_relire', ({ chemin }: { chemin: string }) =>
    chemin.startsWith('enregistrements/?') && copies[union(chemin)] ? lecture({ data: copies[union(chemin)] }) : null,
  );
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) =>
    lecture({ cible: chemin.startsWith('captations/') ? { type: 'grief', id: 12, libelle: 'Grief 2026-004' } : null }),
  );
  pont.repondre('app_fichier', '/donnees/cache/son.aac');
  pont.repondre('captations_locales', []);
  pont.repondre('captation_oublier', null);
  pont.repondre('captations_envoyer', null);
}

const titres = () => screen.queryAllByRole('button', { name: /^Rencontre / }).map((b) => b.querySelector('.titre')?.textContent);

beforeEach(() => {
  pont.reinitialiser();
  localStorage.clear();
  appli.compte = compteConnecte() as any;
  appli.message = null;
  navigation.aller('enregistrements');
  droitsDe(['a1', 'a2']);
});

describe('liste du syndicat', () => {
  it('la_copie_puis_la_fraiche_une_union_en_echec_sautee_sans_bandeau', async () => {
    brancher(
      { a1: [enregistrement('1', '2026-01-02'), enregistrement('3', '2026-03-01')], a2: REFUS },
      { a1: [enregistrement('9', '2025-01-01')] },
    );
    render(EcranEnregistrements);
    await waitFor(() => expect(titres()).toEqual(['Rencontre 3', 'Rencontre 1']));
    expect(appli.message).toBeNull();
    const ligne = screen.getByRole('button', { name: /Rencontre 1/ });
    expect(ligne.textContent).toContain('Grief · ven. 2 janv. 2026 · 1 h 02');
    expect(ligne.textContent).toContain('Transcrit');
  });

  it('toutes_en_echec_le_bandeau_dit_la_premiere', async () => {
    brancher({ a1: REFUS, a2: erreurDorsale('commande_hors_ligne') });
    render(EcranEnregistrements);
    await waitFor(() => expect(appli.message).toBe(REFUS.message.replace(/ \(.*\)$/, '')));
    expect(screen.getByText('Aucun enregistrement.')).toBeTruthy();
  });

  it('un_changement_de_portee_pendant_la_lecture_laisse_tomber_la_reponse', async () => {
    brancher({ a2: [enregistrement('2', '2026-02-01')] });
    let liberer: () => void = () => {};
    const attente = new Promise<void>((r) => (liberer = r));
    pont.repondre('syndicat_lire', async ({ chemin }: { chemin: string }) => {
      if (chemin.includes('a1')) {
        await attente;
        return lecture({ data: [enregistrement('1', '2026-01-01')] });
      }
      return lecture({ data: [enregistrement('2', '2026-02-01')] });
    });
    droits.portee = 'a1';
    render(EcranEnregistrements);
    await laisserFiler();
    droits.portee = 'a2';
    await waitFor(() => expect(titres()).toEqual(['Rencontre 2']));
    liberer();
    await laisserFiler(40);
    expect(titres()).toEqual(['Rencontre 2']);
  });
});

describe('à classer', () => {
  it('le_bouton_compte_ceux_que_l_on_peut_gerer_et_le_retour_quitte_la_page', async () => {
    brancher({ a1: [], a2: [] });
    const aClasser = [
      { id: 'k1', peut_gerer: true, accreditation: 'a1', type: 'grief' },
      { id: 'k2', peut_gerer: false, accreditation: 'a1', type: 'grief' },
      { id: 'k3', peut_gerer: true, accreditation: 'a2', type: 'grief' },
    ];
    pont.repondre('app_lire', ({ chemin }: { chemin: string }) =>
      chemin.startsWith('captations?etat=a_classer') ? lecture({ data: aClasser }) : lecture({}),
    );
    render(EcranEnregistrements);
    await fireEvent.click(await screen.findByRole('button', { name: 'À classer 2' }));
    expect(await screen.findByRole('heading', { name: 'À classer' })).toBeTruthy();
    expect(navigation.retour()).toBe(true);
    expect(await screen.findByRole('button', { name: 'À classer 2' })).toBeTruthy();
  });

  it('le_compte_relu_au_retour_de_la_page_tient_malgre_la_reponse_d_avant_du_premier_compte', async () => {
    brancher({ a1: [], a2: [] });
    const k1 = { id: 'k1', peut_gerer: true, accreditation: 'a1', type: 'grief' };
    const k3 = { ...k1, id: 'k3', accreditation: 'a2' };
    let repondre = () => {};
    const retenue = new Promise<void>((r) => (repondre = r));
    let lectures = 0;
    pont.repondre('app_relire', ({ chemin }: { chemin: string }) =>
      chemin.startsWith('captations?etat=a_classer') ? lecture({ data: [k1, k3] }) : null,
    );
    pont.repondre('app_lire', async ({ chemin }: { chemin: string }) => {
      if (!chemin.startsWith('captations?etat=a_classer')) return lecture({});
      // The first count is held back; k1 is filed on the page meanwhile.
      if (++lectures === 1) {
        await retenue;
        return lecture({ data: [k1, k3] });
      }
      return lecture({ data: [k3] });
    });
    render(EcranEnregistrements);
    await fireEvent.click(await screen.findByRole('button', { name: 'À classer 2' }));
    await screen.findByRole('heading', { name: 'À classer' });
    navigation.retour();
    await screen.findByRole('button', { name: 'À classer 1' });
    repondre();
    // Every step of the answer's way runs in microtasks, before this timer.
    await new Promise((r) => setTimeout(r, 0));
    expect(screen.queryByRole('button', { name: 'À classer 1' })).not.toBeNull();
  });

  it('un_echec_du_compte_cache_le_bouton', async () => {
    brancher({ a1: [], a2: [] });
    pont.echouer('app_lire', REFUS);
    render(EcranEnregistrements);
    await screen.findByText('Aucun enregistrement.');
    await laisserFiler();
    expect(screen.queryByRole('button', { name: /À classer/ })).toBeNull();
  });
});

describe("détail d'un enregistrement", () => {
  it('le_son_le_classement_et_la_recherche_dans_la_transcription', async () => {
    brancher({ a1: [enregistrement('1', '2026-01-02')], a2: [] });
    render(EcranEnregistrements);
    await fireEvent.click(await screen.findByRole('button', { name: /Rencontre 1/ }));
    const audio = await waitFor(() => {
      const a = document.querySelector('audio');
      expect(a).toBeTruthy();
      return a!;
    });
    expect(audio.getAttribute('src')).toBe('/fichier/donnees/cache/son.aac');
    expect(pont.appelsDe('app_fichier')[0].args).toMatchObject({ chemin: 'captations/1/audio', extension: 'aac' });
    expect(screen.getByRole('link', { name: 'Grief 2026-004' })).toBeTruthy();
    expect(screen.getByText('1:04:07')).toBeTruthy();
    const alex = screen.getAllByText('Alex')[0] as HTMLElement;
    expect(alex.style.color.toLowerCase()).toBe('#0b6460');
    await fireEvent.input(screen.getByPlaceholderText('Chercher dans la transcription…'), { target: { value: ' FERIE ' } });
    expect(screen.getByText('Aucun passage ne contient « FERIE ».')).toBeTruthy();
    await fireEvent.input(screen.getByPlaceholderText('Chercher dans la transcription…'), { target: { value: 'PRIME' } });
    expect(screen.getByText('La prime de soir')).toBeTruthy();
    expect(screen.queryByText('Le congé férié')).toBeNull();
    // The back action closes the detail first.
    expect(navigation.retour()).toBe(true);
    expect(await screen.findByText('Choisissez un enregistrement pour lire sa transcription.')).toBeTruthy();
  });
});

describe('enregistrements sur cet appareil', () => {
  it('la_liste_puis_chaque_evenement_avec_badges_et_questions', async () => {
    brancher({ a1: [], a2: [] });
    pont.repondre('captations_locales', [locale('c1')]);
    const ouvertes: (string | null)[] = [];
    render(EcranEnregistrements, { onenregistrer: (r: string | null) => ouvertes.push(r) });
    const bloc = (await screen.findByText("En attente d'envoi · 30 %")).closest('li') as HTMLElement;
    expect(bloc.textContent).toContain('Rencontre patronale · Alex Côté');
    expect(bloc.textContent).toContain('jeu. 15 janv. 2026 · 2 min · 2 photo(s)');
    await fireEvent.click(within(bloc).getByRole('button', { name: 'Réessayer' }));
    expect(pont.noms()).toContain('captations_envoyer');

    pont.emettre('captations', [
      locale('c1', { etat: 'envoi', envoye: 5, total: 0 }),
      locale('c2', { etat: 'a_completer', recuperee: true, erreur: 'En attente du réseau.' }),
    ]);
    await screen.findByText('Envoi 0 %');
    const brouillon = screen.getByText("À compléter avant l'envoi").closest('li') as HTMLElement;
    expect(within(brouillon).getByText("Retrouvé sur le téléphone après un arrêt de l'app.")).toBeTruthy();
    expect(within(brouillon).getByText('En attente du réseau.')).toBeTruthy();
    await fireEvent.click(within(brouillon).getByRole('button', { name: 'Compléter et envoyer' }));
    expect(ouvertes).toEqual(['c2']);

    await fireEvent.click(within(brouillon).getByRole('button', { name: 'Supprimer' }));
    expect(
      screen.getByText('Supprimer cet enregistrement ? Le son sera effacé du téléphone sans avoir été envoyé au syndicat.'),
    ).toBeTruthy();
    // One question at a time: asking on the other block replaces it.
    const autre = screen.getByText('Envoi 0 %').closest('li') as HTMLElement;
    await fireEvent.click(within(autre).getByRole('button', { name: 'Effacer' }));
    expect(screen.getAllByRole('alertdialog')).toHaveLength(1);
    expect(screen.getByText("Effacer sans l'envoyer ?")).toBeTruthy();
    await fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Garder' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    await fireEvent.click(within(brouillon).getByRole('button', { name: 'Supprimer' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Supprimer le son' }));
    expect(pont.appelsDe('captation_oublier').map((a) => a.args)).toEqual([{ clientId: 'c2' }]);
  });
});
