import { afterEach, describe, expect, it, vi } from 'vitest';
import { adresseCommande, adresseFichier, invoquer, invoquerCorps } from './pont';

function reponse(statut: number, corps: string): Response {
  return new Response(corps, { status: statut, headers: { 'content-type': 'application/json' } });
}

afterEach(() => vi.unstubAllGlobals());

describe('pont hors de la fenêtre', () => {
  it('encode_le_nom_des_commandes_de_module', () => {
    expect(adresseCommande('plugin:terrain|numeriser')).toBe('/ipc/plugin%3Aterrain%7Cnumeriser');
  });

  it('rend_la_valeur_et_rejette_avec_la_valeur_intacte', async () => {
    const appels: Array<[string, RequestInit]> = [];
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      appels.push([url, init]);
      if (url.endsWith('version_app')) return reponse(200, '"0.1.0"');
      return reponse(422, '{"code":null,"genre":"serveur","message":"non"}');
    });
    await expect(invoquer('version_app')).resolves.toBe('0.1.0');
    await expect(invoquer('synchro_lire', { genre: 'x' })).rejects.toEqual({ code: null, genre: 'serveur', message: 'non' });
    expect(appels[1][1].body).toBe('{"genre":"x"}');
  });

  it('envoie_un_corps_brut_avec_ses_entetes', async () => {
    let recu: RequestInit | null = null;
    vi.stubGlobal('fetch', async (_url: string, init: RequestInit) => {
      recu = init;
      return reponse(200, '"/tmp/deposes/a b.txt"');
    });
    await invoquerCorps('fichier_depose', new Uint8Array([1, 2, 3]), { 'x-nom': 'a%20b.txt' });
    expect((recu!.headers as Record<string, string>)['x-nom']).toBe('a%20b.txt');
    expect((recu!.headers as Record<string, string>)['content-type']).toBe('application/octet-stream');
  });
});

describe('adresse des fichiers locaux', () => {
  it.each([
    ['/home/u/Foliens/image 1.png', true, 'foliens-fichier://localhost/home/u/Foliens/image%201.png'],
    ['/home/u/é#?.png', false, '/fichier/home/u/%C3%A9%23%3F.png'],
  ])('%s', (chemin, fenetre, attendu) => {
    expect(adresseFichier(chemin, fenetre)).toBe(attendu);
  });
});
