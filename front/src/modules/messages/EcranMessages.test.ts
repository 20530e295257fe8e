import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import {
  compteConnecte,
  laisserFiler,
  lecture,
  messageTalk,
  pont,
  reponseSalles,
  salleTalk,
  talkConnecte,
} from '../../essais/pontFactice';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appli } = await import('../../noyau/appli.svelte');
const { navigation } = await import('../../noyau/navigation.svelte');
const { magasinTalk } = await import('./magasinTalk.svelte');
const { droits } = await import('../../noyau/droits.svelte');
const { appareil } = await import('../../noyau/appareil.svelte');
const { default: EcranMessages } = await import('./EcranMessages.svelte');

const ajoute = (id: number) => messageTalk(id, { systemMessage: 'user_added', actorId: 'camille' });

function brancher(salles: unknown[], annuaire: unknown = { moi: { rulva_uid: 'camille' }, groupes: [] }) {
  pont.repondre('talk_etat', talkConnecte());
  pont.repondre('talk_salles', reponseSalles(salles));
  pont.repondre('talk_messages_gardes', { messages: [], dernier_lu_commun: null, hors_ligne: false, en_attente: [] });
  pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
    if (chemin === 'messagerie/annuaire') return lecture(annuaire);
    if (chemin === 'messagerie/salles') return lecture({ salles: [] });
    if (chemin === 'messagerie/canaux') return lecture({ canaux: [] });
    if (chemin === 'accreditations') return lecture({ accreditations: [] });
    throw { genre: 'serveur', code: 'INTROUVABLE', message: 'introuvable' };
  });
}

beforeEach(() => {
  pont.reinitialiser();
  localStorage.clear();
  appli.compte = compteConnecte() as any;
  appli.message = null;
  magasinTalk.oublier();
  navigation.aller('messages');
});

describe('écran des messages', () => {
  it('sans_la_messagerie_connectee_l_invitation_a_la_connecter', async () => {
    appli.compte = compteConnecte({ portee_rulva: false }) as any;
    render(EcranMessages);
    expect(await screen.findByRole('heading', { name: 'Les messages ne sont pas connectés' })).toBeTruthy();
  });

  it('les_apercus_cherchent_une_fois_par_salle_et_dernier_message_trois_a_la_fois', async () => {
    const salles = Array.from({ length: 5 }, (_, i) =>
      salleTalk(`s${i}`, { displayName: `Salle ${i}`, lastMessage: ajoute(100 + i), lastActivity: 10 - i }),
    );
    brancher(salles);
    const liberations: Array<() => void> = [];
    let enVol = 0;
    let pointe = 0;
    pont.repondre('talk_messages', async ({ token }: { token: string }) => {
      enVol++;
      pointe = Math.max(pointe, enVol);
      await new Promise<void>((r) => liberations.push(r));
      enVol--;
      return {
        messages: [messageTalk(1, { actorId: 'camille', message: `réel ${token}` }), ajoute(2)],
        dernier_lu_commun: null,
        hors_ligne: false,
        en_attente: [],
      };
    });
    render(EcranMessages);
    await waitFor(() => expect(liberations.length).toBe(3));
    await laisserFiler();
    expect(liberations.length).toBe(3);
    while (liberations.length > 0) {
      liberations.shift()!();
      await laisserFiler();
    }
    await waitFor(() => expect(screen.getByText('Vous : réel s4')).toBeTruthy());
    expect(pointe).toBe(3);
    await magasinTalk.rafraichir();
    flushSync();
    await laisserFiler();
    expect(pont.appelsDe('talk_messages').map((a) => a.args.token)).toEqual(['s0', 's1', 's2', 's3', 's4']);
    // A new last message: one new look-up, for that room only.
    salles[2] = { ...salles[2], lastMessage: ajoute(300) };
    pont.repondre('talk_salles', reponseSalles(salles));
    pont.repondre('talk_messages', { messages: [], dernier_lu_commun: null, hors_ligne: false, en_attente: [] });
    await magasinTalk.rafraichir();
    await laisserFiler();
    flushSync();
    expect(pont.appelsDe('talk_messages').map((a) => a.args.token).slice(5)).toEqual(['s2']);
    await waitFor(() => expect(screen.getByText('Aucun message')).toBeTruthy());
  });

  it.each([false, true])(
    'une_personne_sans_compte_de_messagerie_ne_se_choisit_pas (groupe : %s)',
    async (groupe) => {
      brancher([], {
        moi: { rulva_uid: 'camille' },
        groupes: [
          {
            groupe: { titre: 'Exécutif' },
            personnes: [
              { id: 'p1', nom: 'Ben Roy', role: 'trésorier', rulva_uid: null },
              { id: 'p2', nom: 'Léa Roy', role: 'présidente', rulva_uid: 'lea' },
            ],
          },
        ],
      });
      render(EcranMessages);
      await fireEvent.click(screen.getByRole('button', { name: 'Nouveau message' }));
      await waitFor(() => expect(screen.getByText('Ben Roy')).toBeTruthy());
      if (groupe) await fireEvent.click(screen.getByRole('button', { name: 'Nouveau groupe' }));
      flushSync();
      const ben = screen.getByText('Ben Roy').closest('li')!;
      const commande = ben.querySelector('button, input') as HTMLButtonElement | HTMLInputElement;
      expect(commande.disabled).toBe(true);
      await fireEvent.click(commande);
      expect(pont.appelsDe('talk_conversation')).toHaveLength(0);
    },
  );

  it('une_longue_liste_dessine_ce_qui_remplit_sa_colonne_et_plus_en_defilant', async () => {
    brancher(Array.from({ length: 250 }, (_, i) => salleTalk(`s${i}`, { displayName: `Salle ${i}`, lastActivity: 1000 - i })));
    const { container } = render(EcranMessages);
    const colonne = container.querySelector('aside.liste') as HTMLElement;
    const lignes = () => container.querySelectorAll('ul.salles > li');
    // A column 500 px high, rows of 48 px.
    Object.defineProperty(colonne, 'clientHeight', { configurable: true, get: () => 500 });
    Object.defineProperty(colonne, 'scrollHeight', { configurable: true, get: () => lignes().length * 48 });
    await waitFor(() => expect(lignes()).toHaveLength(50));
    colonne.scrollTop = 1600;
    await fireEvent.scroll(colonne);
    flushSync();
    expect(lignes()).toHaveLength(100);
    // A search looks through every room, drawn or not.
    await fireEvent.input(screen.getByRole('searchbox'), { target: { value: 'Salle 249' } });
    flushSync();
    expect([...container.querySelectorAll('ul.salles .nom')].map((n) => n.textContent)).toEqual(['Salle 249']);
  });

  it('une_colonne_plus_haute_que_les_lignes_dessinees_en_dessine_plus', async () => {
    brancher(Array.from({ length: 250 }, (_, i) => salleTalk(`s${i}`, { displayName: `Salle ${i}`, lastActivity: 1000 - i })));
    // happy-dom lays nothing out: a column of no height is never filled.
    const { container } = render(EcranMessages);
    await waitFor(() => expect(container.querySelectorAll('ul.salles > li')).toHaveLength(250));
  });

  it('une_cible_ouvrir_attend_que_la_salle_arrive', async () => {
    brancher([salleTalk('a', { displayName: 'Alpha' })]);
    pont.repondre('talk_messages', { messages: [], dernier_lu_commun: null, hors_ligne: false, en_attente: [] });
    render(EcranMessages);
    navigation.aller('messages', 'ouvrir:b');
    await waitFor(() => expect(screen.getByText('Alpha')).toBeTruthy());
    expect(navigation.cible).toBeNull();
    expect(screen.queryByRole('heading', { name: 'Beta' })).toBeNull();
    pont.repondre('talk_salles', reponseSalles([salleTalk('a'), salleTalk('b', { displayName: 'Beta' })]));
    await magasinTalk.rafraichir();
    await waitFor(() => expect(screen.getByRole('heading', { name: 'Beta' })).toBeTruthy());
  });

  it('a_760_px_le_retour_aux_discussions_rend_le_focus_a_la_salle_quittee', async () => {
    brancher([salleTalk('a', { displayName: 'Alpha' }), salleTalk('b', { displayName: 'Beta' })]);
    pont.repondre('talk_messages', { messages: [], dernier_lu_commun: null, hors_ligne: false, en_attente: [] });
    appareil.etroit = true;
    try {
      render(EcranMessages);
      await fireEvent.click(await screen.findByRole('button', { name: /Beta/ }));
      await screen.findByRole('heading', { name: 'Beta' });
      await fireEvent.click(screen.getByRole('button', { name: 'Retour aux discussions' }));
      await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: /Beta/ })));
    } finally {
      appareil.etroit = false;
    }
  });

  it('a_760_px_le_retour_aux_canaux_rend_la_liste_meme_avec_une_discussion_laissee_ouverte', async () => {
    brancher([salleTalk('a', { displayName: 'Alpha' }), salleTalk('c', { displayName: 'SST' })]);
    droits.liste = [{ id: 'A', nom: 'Syndicat A', roles: [] }] as any;
    droits.chargee = true;
    pont.repondre('talk_messages', { messages: [], dernier_lu_commun: null, hors_ligne: false, en_attente: [] });
    pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
      if (chemin === 'messagerie/canaux') return lecture({ canaux: [{ id: 'sst', nom: 'SST', accreditation: 'A', membre: true, jeton_talk: 'c' }] });
      return lecture({});
    });
    appareil.etroit = false;
    try {
      render(EcranMessages);
      await fireEvent.click(await screen.findByRole('button', { name: /Alpha/ }));
      await screen.findByRole('heading', { name: 'Alpha' });
      await fireEvent.click(screen.getByRole('tab', { name: /Canaux/ }));
      await fireEvent.click(await screen.findByRole('button', { name: /SST/ }));
      appareil.etroit = true;
      await fireEvent.click(await screen.findByRole('button', { name: 'Retour aux canaux' }));
      const liste = document.querySelector('.ecran-messages')!;
      expect(liste.classList.contains('detail')).toBe(false);
      expect(screen.getByRole('button', { name: /SST/ })).toBeTruthy();
      // The discussion left open is still there behind its own tab.
      await fireEvent.click(screen.getByRole('tab', { name: /Discussions/ }));
      expect(liste.classList.contains('detail')).toBe(true);
      expect(screen.getByRole('heading', { name: 'Alpha' })).toBeTruthy();
    } finally {
      appareil.etroit = false;
    }
  });

  it('un_canal_rejoint_apres_coup_ne_redessine_pas_le_volet_ouvert_au_dessus', async () => {
    brancher([]);
    droits.liste = [{ id: 'A', nom: 'Syndicat A', roles: ['executif'] }] as any;
    droits.chargee = true;
    pont.repondre('app_lire', ({ chemin }: { chemin: string }) => {
      if (chemin === 'messagerie/canaux?decouvrir=1')
        return lecture({ canaux: [{ id: 'sst', nom: 'SST', accreditation: 'A', etat: 'a_rejoindre' }] });
      if (chemin === 'messagerie/canaux') return lecture({ canaux: [] });
      return lecture({});
    });
    render(EcranMessages);
    await waitFor(() => expect(screen.getByRole('tab', { name: /Canaux/ })).toBeTruthy());
    await fireEvent.click(screen.getByRole('tab', { name: /Canaux/ }));
    await fireEvent.click(screen.getByRole('button', { name: 'Parcourir les canaux' }));
    // The join's answer comes late, its room not ready yet: the browsing panel closes then.
    const liberer = pont.suspendre('app_ecrire', { canal: { id: 'sst', nom: 'SST', accreditation: 'A', membre: true }, synchronise: true });
    await fireEvent.click(await screen.findByRole('button', { name: 'Rejoindre' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Nouveau canal' }));
    const nom = (await screen.findByRole('textbox', { name: 'Nom' })) as HTMLInputElement;
    await fireEvent.input(nom, { target: { value: 'Comité vert' } });
    liberer();
    await waitFor(() => expect(screen.queryByRole('region', { name: 'Parcourir les canaux' })).toBeNull());
    await laisserFiler();
    expect((screen.getByRole('textbox', { name: 'Nom' }) as HTMLInputElement).value).toBe('Comité vert');
    expect((screen.getByRole('button', { name: 'Créer le canal' }) as HTMLButtonElement).disabled).toBe(false);
  });
});
