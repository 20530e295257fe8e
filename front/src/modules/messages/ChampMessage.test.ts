import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { laisserFiler, pont, salleTalk, talkConnecte } from '../../essais/pontFactice';

import { taperDans } from '../../essais/saisie';

vi.mock('../../lib/pont', async () => (await import('../../essais/pontFactice')).modulePont);

const { magasinTalk } = await import('./magasinTalk.svelte');
const { default: ChampMessage } = await import('./ChampMessage.svelte');
const { default: Composeur } = await import('./Composeur.svelte');
const { insererMention, requeteMention } = await import('./mentions');

const champ = () => screen.getByRole('textbox') as HTMLTextAreaElement;

const taper = (texte: string) => taperDans(champ(), texte);

const recherches = () => pont.appelsDe('talk_mentions').map((a) => a.args.recherche);

beforeEach(() => {
  pont.reinitialiser();
  localStorage.clear();
  magasinTalk.vue = talkConnecte({ capacites: { version: '21', fonctions: ['voice-message-sharing'], dossier_pieces: '/T' } }) as any;
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('mentions du champ', () => {
  it.each([
    ['bonjour @an', { requete: 'an', debut: 8 }],
    ['@', { requete: '', debut: 0 }],
    ['camille@an', null],
    ['@an et', null],
    ['@"an', null],
  ])('requête avant le curseur de %j', (avant, attendu) => {
    expect(requeteMention(avant)).toEqual(attendu);
  });

  it.each([
    [{ id: 'ana', label: 'Ana', source: 'users' }, 'salut @an', 'salut @ana '],
    [{ id: 'jean luc', label: 'Jean Luc', source: 'users' }, 'salut @je', 'salut @"jean luc" '],
    [{ id: 'all', label: 'Tout', source: 'calls' }, 'salut @to', 'salut @all '],
    [{ id: 'x', label: 'X', source: 'users', mentionId: "o'neil" }, 'salut @o', "salut @o'neil "],
  ])('insérer %j', (mention, texte, attendu) => {
    expect(insererMention(texte + 'ana suite', 6, texte.length, mention as any).texte).toBe(attendu + 'suite');
  });

  it('cherche_180_ms_apres_la_derniere_frappe_et_garde_la_derniere_reponse', async () => {
    vi.useFakeTimers();
    let n = 0;
    const attentes: Array<() => void> = [];
    pont.repondre('talk_mentions', ({ recherche }: { recherche: string }) => {
      const i = n++;
      return new Promise((r) =>
        attentes.push(() => r([{ id: `${recherche}-${i}`, label: `Réponse ${recherche}`, source: 'users' }])),
      );
    });
    render(ChampMessage, { value: '', token: 'abc' });
    taper('salut camille@an');
    await vi.advanceTimersByTimeAsync(400);
    expect(recherches()).toEqual([]);
    taper('salut @a');
    await vi.advanceTimersByTimeAsync(179);
    taper('salut @an');
    await vi.advanceTimersByTimeAsync(179);
    expect(recherches()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(recherches()).toEqual(['an']);
    taper('salut @ana');
    await vi.advanceTimersByTimeAsync(180);
    expect(recherches()).toEqual(['an', 'ana']);
    attentes[1]();
    attentes[0]();
    await laisserFiler();
    flushSync();
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual([expect.stringContaining('Réponse ana')]);
    await fireEvent.keyDown(champ(), { key: 'Enter' });
    flushSync();
    expect(champ().value).toBe('salut @ana-1 ');
    expect(screen.queryByRole('option')).toBeNull();
  });
});

describe('longueur du champ', () => {
  // The back end says 0 when the service names no limit: a field of length 0 takes no text.
  it.each([
    [32000, '32000'],
    [0, null],
    [-5, null],
    [undefined, null],
  ])('longueur_max %j : maxlength %j', (longueur, attendu) => {
    magasinTalk.vue = talkConnecte({ capacites: { version: '21', fonctions: [], dossier_pieces: '/T', longueur_max: longueur } }) as any;
    render(ChampMessage, { value: '', token: 'abc' });
    expect(champ().getAttribute('maxlength')).toBe(attendu);
  });
});

/** A recorder of the page that gives `donnees` on stop; answers the states in which stop was called. */
function enregistreurFactice(donnees: Blob): string[] {
  const arrets: string[] = [];
  class FauxEnregistreur {
    state = 'inactive';
    mimeType = 'audio/mp4';
    ondataavailable: ((e: { data: Blob }) => void) | null = null;
    onstop: (() => void) | null = null;
    start() {
      this.state = 'recording';
    }
    stop() {
      arrets.push(this.state);
      this.state = 'inactive';
      this.ondataavailable?.({ data: donnees });
      this.onstop?.();
    }
  }
  vi.stubGlobal('MediaRecorder', FauxEnregistreur);
  return arrets;
}

describe('message vocal', () => {
  it('quitter_la_salle_pendant_l_enregistrement_rend_le_micro_et_n_envoie_rien', async () => {
    const piste = { stop: vi.fn() };
    const flux = { getTracks: () => [piste] };
    const arrets = enregistreurFactice(new Blob(['son']));
    const getUserMedia = vi.fn(async () => flux);
    Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: { getUserMedia } });
    const vue = render(Composeur, {
      token: salleTalk('abc').token,
      horsLigne: false,
      statut: null,
      onstatut: () => {},
      onenvoi: () => {},
    });
    expect(getUserMedia).not.toHaveBeenCalled();
    await fireEvent.click(screen.getByRole('button', { name: 'Message vocal' }));
    await laisserFiler();
    flushSync();
    expect(getUserMedia).toHaveBeenCalledWith({ audio: true });
    expect(screen.getByRole('button', { name: 'Arrêter et envoyer' })).toBeTruthy();
    vue.unmount();
    await laisserFiler();
    expect(arrets).toEqual(['recording']);
    expect(piste.stop).toHaveBeenCalled();
    expect(pont.appelsDe('talk_envoyer_octets')).toHaveLength(0);
  });

  it('arreter_envoie_le_vocal_en_m4a_et_rend_le_micro', async () => {
    const piste = { stop: vi.fn() };
    enregistreurFactice(new Blob([new Uint8Array([1, 2, 3])]));
    Object.defineProperty(navigator, 'mediaDevices', {
      configurable: true,
      value: { getUserMedia: async () => ({ getTracks: () => [piste] }) },
    });
    pont.repondre('talk_envoyer_octets', null);
    render(Composeur, { token: 'abc', horsLigne: false, statut: null, onstatut: () => {}, onenvoi: () => {} });
    await fireEvent.click(screen.getByRole('button', { name: 'Message vocal' }));
    await laisserFiler();
    flushSync();
    await fireEvent.click(screen.getByRole('button', { name: 'Arrêter et envoyer' }));
    await laisserFiler(40);
    expect(piste.stop).toHaveBeenCalled();
    const envoi = pont.appelsDe('talk_envoyer_octets')[0].args;
    expect(envoi).toMatchObject({ token: 'abc', octets: [1, 2, 3], vocal: true });
    expect(envoi.nom).toMatch(/^Message vocal \d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}\.m4a$/);
  });
});
