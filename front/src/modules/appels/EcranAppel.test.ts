import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { laisserFiler, messageTalk, pont, salleTalk, talkConnecte } from '../../essais/pontFactice';
import { FausseConnexion, FauxFlux, FaussePiste, installerMedias } from '../../essais/faussesMedias';
import { boutonsSansStyle } from '../../essais/boutons';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { appelCourant: a, initialesAppel } = await import('./appelCourant.svelte');
const { veilleAlertes } = await import('../../noyau/alertes.svelte');
const { navigation } = await import('../../noyau/navigation.svelte');
const { appli } = await import('../../noyau/appli.svelte');
const { magasinTalk } = await import('../messages/magasinTalk.svelte');
const { default: EcranAppel } = await import('./EcranAppel.svelte');
const { default: BandeauAppelEntrant } = await import('./BandeauAppelEntrant.svelte');

/** The store put in a state by hand, as a start would leave it. */
function etat(champs: Record<string, unknown>) {
  Object.assign(a, { token: 't1', titre: 'Bob', aDeux: true, autreVenu: false, etat: 'appel', ...champs });
  flushSync();
}
const boutons = () => screen.getAllByRole('button').map((b) => b.getAttribute('aria-label') ?? b.textContent!.trim());

beforeEach(() => {
  pont.reinitialiser();
  pont.repondre('appel_raccrocher', null);
  pont.repondre('talk_appel', null);
  pont.repondre('talk_salle', salleTalk('t1'));
  navigation.aller('aujourdhui');
  appli.message = null;
});

afterEach(() => {
  a.fermer();
  a.nettoyer();
  veilleAlertes.entrant = null;
  vi.unstubAllGlobals();
});

describe('the call overlay', () => {
  it('rings, then shows the tiles with their flags, and the controls in order', async () => {
    installerMedias();
    render(EcranAppel);
    etat({ local: new FauxFlux([new FaussePiste('audio'), new FaussePiste('video')]), camera: true, micro: true });
    expect(screen.getAllByText('Ça sonne chez Bob…')).toHaveLength(2);
    a.dansLAppel.set('b', { sessionId: 'b', inCall: 5 });
    a.noms.set('b', 'Bob [Local 12] Tremblay');
    a.mains.add('b');
    a.fluxDe.set('b', new FauxFlux([new FaussePiste('video')]) as any);
    a.majVignettes();
    etat({ autreVenu: true, debut: Date.now() });
    expect(screen.getByText('0:00')).toBeTruthy();
    const tuile = document.querySelector('[data-session="b"]')!;
    expect(tuile.textContent).toContain('✋');
    expect(tuile.textContent).toContain('· micro coupé');
    expect(tuile.querySelector('.avatar')).toBeNull();
    expect(boutons()).toEqual([
      'Couper le micro',
      'Couper la caméra',
      "Partager l'écran",
      'Lever la main',
      'Réagir',
      'Clavardage',
      'Raccrocher',
    ]);
    await fireEvent.click(screen.getByText('Réagir'));
    expect(screen.getAllByRole('menuitem').map((b) => b.getAttribute('aria-label'))).toHaveLength(8);
    expect(boutonsSansStyle()).toEqual([]);
    // Back closes the menu, never hangs up.
    expect(navigation.retour()).toBe(true);
    flushSync();
    expect(screen.queryByRole('menu')).toBeNull();
    expect(a.etat).toBe('appel');
  });

  it('draws peer names as text and counts unread messages on the chat button', async () => {
    render(EcranAppel);
    a.dansLAppel.set('b', { sessionId: 'b', inCall: 1 });
    a.noms.set('b', '<img src=x onerror=alert(1)>');
    a.majVignettes();
    etat({ aDeux: false, debut: Date.now(), nonLus: 12 });
    a.salle = salleTalk('t1') as any;
    flushSync();
    expect(document.querySelector('img')).toBeNull();
    expect(document.querySelector('[data-session="b"] figcaption')!.textContent).toContain('<img src=x onerror=alert(1)>');
    expect(screen.getByLabelText('Clavardage, 12 nouveaux messages').textContent).toContain('9+');
  });

  it('the chat panel shows the room, without call controls; opening it resets the count; its close and back shut it', async () => {
    magasinTalk.vue = talkConnecte({ capacites: { version: '21', fonctions: ['chat-replies', 'edit-messages'], dossier_pieces: '/Talk' } }) as any;
    const maintenant = Math.floor(Date.now() / 1000);
    const du = (id: number, actorId: string, message: string) => messageTalk(id, { token: 't1', actorId, message, timestamp: maintenant });
    pont.repondre('talk_messages_gardes', { messages: [], dernier_lu_commun: null, hors_ligne: false, en_attente: [] });
    pont.repondre('talk_messages', { messages: [du(1, 'camille', 'on commence ?')], dernier_lu_commun: null, hors_ligne: false, en_attente: [] });
    render(EcranAppel);
    etat({ aDeux: false, debut: Date.now() });
    a.salle = salleTalk('t1', { displayName: 'Comité' }) as any;
    pont.recevoirMessages('t1', [du(2, 'bob', 'me voici')]);
    await laisserFiler();
    flushSync();
    expect(screen.queryByRole('complementary', { name: "Clavardage de l'appel" })).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Clavardage, 1 nouveau message' }));
    const panneau = await screen.findByRole('complementary', { name: "Clavardage de l'appel" });
    await waitFor(() => expect(panneau.textContent).toContain('on commence ?'));
    expect(panneau.querySelector('h2')!.textContent).toBe('Comité');
    expect(a.nonLus).toBe(0);
    // A message read in the open panel counts for nothing.
    pont.recevoirMessages('t1', [du(3, 'bob', 'tu me vois ?')]);
    await waitFor(() => expect(panneau.textContent).toContain('tu me vois ?'));
    expect(screen.getByRole('button', { name: 'Clavardage' })).toBeTruthy();
    const dans = within(panneau);
    expect(dans.queryByRole('button', { name: 'Appel' })).toBeNull();
    expect(dans.queryByRole('button', { name: 'Options de la conversation' })).toBeNull();
    // The own message's actions: neither copying nor editing inside a call.
    await fireEvent.click(dans.getByText('on commence ?'));
    expect(dans.getByRole('button', { name: 'Répondre' })).toBeTruthy();
    expect(dans.queryByRole('button', { name: 'Copier' })).toBeNull();
    expect(dans.queryByRole('button', { name: 'Modifier' })).toBeNull();
    await fireEvent.click(dans.getByRole('button', { name: 'Fermer le clavardage' }));
    expect(screen.queryByRole('complementary', { name: "Clavardage de l'appel" })).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Clavardage' }));
    await screen.findByRole('complementary', { name: "Clavardage de l'appel" });
    expect(navigation.retour()).toBe(true);
    flushSync();
    expect(screen.queryByRole('complementary', { name: "Clavardage de l'appel" })).toBeNull();
    expect(a.etat).toBe('appel');
  });

  it('a remote screen with video gets its large tile until unshared; the own share shows its note, whose "Arrêter" stops it', async () => {
    const appareils = installerMedias();
    const envois: Record<string, any>[] = [];
    a.sig = { session: 'moi', envoyer: (_a: unknown, d: Record<string, any>) => envois.push(d), fermer() {} } as any;
    render(EcranAppel);
    etat({ aDeux: false, debut: Date.now() });
    a.participants([{ sessionId: 'b', displayName: 'Bob', inCall: 7 }]);
    await a.message('b', { type: 'offer', roomType: 'screen', sid: 'e1', payload: { type: 'offer', sdp: 'sdp-b' } });
    const ecranDeBob = FausseConnexion.toutes.at(-1)!;
    ecranDeBob.piste(new FaussePiste('audio'));
    flushSync();
    expect(screen.queryByText(/^Écran de/)).toBeNull();
    ecranDeBob.piste(new FaussePiste('video'));
    flushSync();
    expect(screen.getByText('Écran de Bob').closest('figure')!.querySelector('video')).toBeTruthy();
    await a.message('b', { type: 'unshareScreen', roomType: 'screen' });
    flushSync();
    expect(screen.queryByText(/^Écran de/)).toBeNull();

    await fireEvent.click(screen.getByRole('button', { name: "Partager l'écran" }));
    await waitFor(() => expect(screen.getByText(/Vous partagez votre écran\./)).toBeTruthy());
    expect(screen.getByRole('button', { name: "Arrêter le partage d'écran" }).textContent).toBe('Arrêter');
    expect(screen.queryByText(/^Écran de/)).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Arrêter' }));
    expect(screen.queryByText(/Vous partagez votre écran/)).toBeNull();
    expect(screen.getByRole('button', { name: "Partager l'écran" }).textContent).toBe('Écran');
    expect(envois.filter((e) => e.roomType === 'screen').map((e) => e.type)).toEqual(['answer', 'offer', 'unshareScreen']);
    expect(appareils.toutesArretees()).toBe(true);
  });

  it('the error screen: "Fermer" dismisses; "Appeler depuis QuorvaneWeb" opens the web office, its failure in the banner', async () => {
    render(EcranAppel);
    etat({ etat: 'erreur', erreur: "Le serveur d'appels ne répond pas." });
    expect(screen.getByText('Appel interrompu')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe("Le serveur d'appels ne répond pas.");
    expect(boutonsSansStyle()).toEqual([]);
    pont.echouer('talk_appel', { genre: 'autre', message: "Le navigateur n'a pas pu s'ouvrir." });
    await fireEvent.click(screen.getByText('Appeler depuis QuorvaneWeb'));
    expect(pont.appels).toEqual([{ nom: 'talk_appel', args: { token: 't1' } }]);
    await waitFor(() => expect(appli.message).toBe("Le navigateur n'a pas pu s'ouvrir."));
    expect(a.etat).toBe('inactif');
    etat({ etat: 'erreur', erreur: 'x' });
    expect(navigation.retour()).toBe(true);
    expect(a.etat).toBe('inactif');
    expect(pont.appelsDe('appel_raccrocher')).toEqual([]);
  });

  it('Escape closes the reaction menu, then the error screen; the overlay holds the focus', async () => {
    installerMedias();
    render(EcranAppel);
    etat({ local: new FauxFlux([new FaussePiste('audio')]), micro: true });
    const ecran = screen.getByRole('dialog');
    expect(ecran.contains(document.activeElement)).toBe(true);
    await fireEvent.click(screen.getByText('Réagir'));
    await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(a.etat).toBe('appel');
    etat({ etat: 'erreur', erreur: 'x' });
    await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(a.etat).toBe('inactif');
  });

  it('the reaction menu from the keyboard: its first entry takes the focus, the arrows move it, Escape and a reaction give it back to "Réagir", a press outside closes it', async () => {
    installerMedias();
    render(EcranAppel);
    etat({ local: new FauxFlux([new FaussePiste('audio')]), micro: true });
    const reagir = screen.getByRole('button', { name: 'Réagir' });
    const ouvrir = async () => {
      reagir.focus();
      await fireEvent.click(reagir, { detail: 0 });
      await laisserFiler();
      return screen.getAllByRole('menuitem');
    };
    const entrees = await ouvrir();
    expect(document.activeElement).toBe(entrees[0]);
    await fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(entrees[1]);
    await fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
    await fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
    expect(document.activeElement).toBe(entrees.at(-1));
    await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(reagir);
    expect(a.etat).toBe('appel');

    await ouvrir();
    await fireEvent.pointerDown(screen.getByRole('heading', { name: 'Bob' }));
    flushSync();
    expect(screen.queryByRole('menu')).toBeNull();

    const [pouce] = await ouvrir();
    await fireEvent.click(pouce);
    flushSync();
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(reagir);
  });

  it('after a one-to-one hang-up the conversation opens; after a group one the view stays', () => {
    render(EcranAppel);
    etat({ aDeux: false });
    a.raccrocher();
    flushSync();
    expect(navigation.vue).toBe('aujourdhui');
    etat({ aDeux: true });
    a.raccrocher();
    flushSync();
    expect([navigation.vue, navigation.cible, a.fini]).toEqual(['messages', 'ouvrir:t1', null]);
  });
});

describe('the incoming-call banner', () => {
  const entrant = { id: 3, token: 't9', titre: 'Comité', de: 'Ana', groupe: true };

  it.each([
    [true, 'inactif', ["Refuser l'appel", 'Répondre sans vidéo', 'Répondre']],
    [true, 'appel', ["Refuser l'appel", 'Raccrocher et répondre sans vidéo', 'Raccrocher et répondre']],
    [false, 'inactif', ["Refuser l'appel", 'Répondre']],
  ])('with peer connections %s, a call %s: %j', (pairs, etatAppel, attendus) => {
    if (pairs) installerMedias();
    else vi.stubGlobal('RTCPeerConnection', undefined);
    etat({ etat: etatAppel });
    render(BandeauAppelEntrant);
    veilleAlertes.entrant = entrant;
    flushSync();
    expect(screen.getByText('Appel de groupe · Ana')).toBeTruthy();
    expect(boutons()).toEqual(attendus);
    expect(boutonsSansStyle()).toEqual([]);
  });

  it('"Refuser" sends nothing; back forgets the call', async () => {
    render(BandeauAppelEntrant);
    veilleAlertes.entrant = { ...entrant, groupe: false, titre: 'Ana', de: 'Ana' };
    flushSync();
    expect(screen.getByText('Appel entrant')).toBeTruthy();
    await fireEvent.click(screen.getByText('Refuser'));
    expect(veilleAlertes.entrant).toBeNull();
    expect(pont.appels).toEqual([]);
    veilleAlertes.entrant = entrant;
    expect(navigation.retour()).toBe(true);
    expect(veilleAlertes.entrant).toBeNull();
  });

  it.each([
    ['Ana (elle) Tremblay', 'AT'],
    ['[Local 3]', '?'],
    ['  émile  ', 'É'],
  ])('initials of %s: %s', (nom, attendu) => expect(initialesAppel(nom)).toBe(attendu));
});
