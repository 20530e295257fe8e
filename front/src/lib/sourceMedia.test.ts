import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const fenetre = vi.hoisted(() => ({ oui: false }));
vi.mock('./pont', () => ({
  dansFenetre: () => fenetre.oui,
  adresseFichier: (chemin: string) => (fenetre.oui ? `foliens-fichier://localhost${chemin}` : `/fichier${chemin}`),
}));

import { TAILLE_MAX_MEDIA, lireBlob, sourceMedia } from './sourceMedia';

let crees: string[];
let liberes: string[];

beforeEach(() => {
  crees = [];
  liberes = [];
  let n = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
    const adresse = `blob:foliens://app/${++n}`;
    crees.push(adresse);
    return adresse;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((adresse) => void liberes.push(adresse));
});

afterEach(() => {
  fenetre.oui = false;
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const attendreLectures = () => new Promise((r) => setTimeout(r, 0));

describe('source des lecteurs', () => {
  it('dans_un_navigateur_le_lecteur_lit_l_adresse_du_fichier_servie_par_plages', () => {
    const audio = document.createElement('audio');
    const action = sourceMedia(audio, '/d/a.aac');
    expect(audio.getAttribute('src')).toBe('/fichier/d/a.aac');
    action.update('/d/b.aac');
    expect(audio.getAttribute('src')).toBe('/fichier/d/b.aac');
    action.update(null);
    expect(audio.hasAttribute('src')).toBe(false);
    expect(crees).toEqual([]);
  });

  it('dans_la_fenetre_le_lecteur_lit_un_blob_du_fichier_libere_quand_le_fichier_change_ou_que_le_lecteur_part', async () => {
    fenetre.oui = true;
    // The first read answers only after the second path was given.
    let premiere: (r: Response) => void = () => {};
    const lus: string[] = [];
    vi.stubGlobal('fetch', (adresse: string) => {
      lus.push(adresse);
      if (lus.length === 1) return new Promise<Response>((r) => (premiere = r));
      return Promise.resolve(new Response(new Uint8Array([1, 2, 3])));
    });
    const audio = document.createElement('audio');
    const action = sourceMedia(audio, '/d/a.aac');
    expect(audio.hasAttribute('src')).toBe(false);
    action.update('/d/b.aac');
    await attendreLectures();
    expect(lus).toEqual(['foliens-fichier://localhost/d/a.aac', 'foliens-fichier://localhost/d/b.aac']);
    expect(audio.getAttribute('src')).toBe('blob:foliens://app/1');
    // The late answer for the older path is dropped: no blob made of it.
    premiere(new Response(new Uint8Array([9])));
    await attendreLectures();
    expect(audio.getAttribute('src')).toBe('blob:foliens://app/1');
    expect(crees).toEqual(['blob:foliens://app/1']);
    action.update('/d/c.aac');
    await attendreLectures();
    expect(liberes).toEqual(['blob:foliens://app/1']);
    expect(audio.getAttribute('src')).toBe('blob:foliens://app/2');
    action.destroy();
    expect(liberes).toEqual(['blob:foliens://app/1', 'blob:foliens://app/2']);
  });

  it.each([
    ['un fichier refusé', () => new Response('', { status: 404 })],
    ['un fichier trop grand', () => new Response('x', { headers: { 'Content-Length': String(TAILLE_MAX_MEDIA + 1) } })],
  ])('dans_la_fenetre_%s_n_est_pas_lu_en_memoire_et_le_lecteur_dit_qu_il_ne_peut_le_lire', async (_cas, reponse) => {
    fenetre.oui = true;
    vi.stubGlobal('fetch', () => Promise.resolve(reponse()));
    const audio = document.createElement('audio');
    sourceMedia(audio, '/d/a.aac');
    await attendreLectures();
    expect(crees).toEqual([]);
    expect(audio.getAttribute('src')).toBe('foliens-fichier://localhost/d/a.aac');
  });

  it.each([
    ['sa longueur annoncée', () => new Response('x', { headers: { 'Content-Length': '9' } })],
    ['ses octets lus', () => new Response(new Blob(['0123', '4567', '89']).stream())],
  ])('un_fichier_plus_long_que_la_borne_est_refuse_par_%s', async (_cas, reponse) => {
    vi.stubGlobal('fetch', () => Promise.resolve(reponse()));
    await expect(lireBlob('foliens-fichier://localhost/d/a.aac', 8)).rejects.toThrow('fichier trop grand');
  });

  it('un_fichier_dans_la_borne_est_lu_entier_avec_son_type', async () => {
    vi.stubGlobal('fetch', () => Promise.resolve(new Response('01234567', { headers: { 'Content-Type': 'audio/aac' } })));
    const blob = await lireBlob('foliens-fichier://localhost/d/a.aac', 8);
    expect([blob.size, blob.type, await blob.text()]).toEqual([8, 'audio/aac', '01234567']);
  });
});
