import { describe, expect, it, vi } from 'vitest';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { laisserFiler, pont } from '../essais/pontFactice';
import { bloquerDepotsNavigateur, cheminsDesAdresses, ecouterDepots, nomProvisoire, type EvenementDepot } from './depots';

vi.mock('../lib/pont', async () => (await import('../essais/pontFactice')).modulePont);

function glisser(type: string, types: string[]): Event {
  const e = new Event(type, { cancelable: true });
  Object.defineProperty(e, 'dataTransfer', { value: { types } });
  return e;
}

describe('fichiers déposés hors des zones de dépôt', () => {
  it('ne_remplacent_jamais_la_page', () => {
    bloquerDepotsNavigateur(window);
    bloquerDepotsNavigateur(window);
    for (const type of ['dragover', 'drop']) {
      const fichier = glisser(type, ['Files']);
      window.dispatchEvent(fichier);
      expect(fichier.defaultPrevented).toBe(true);
      const texte = glisser(type, ['text/plain']);
      window.dispatchEvent(texte);
      expect(texte.defaultPrevented).toBe(false);
    }
  });
});

describe('textes du programme', () => {
  it('aucun_composant_n_insere_de_balisage_brut', () => {
    const fichiers: string[] = [];
    const parcourir = (d: string) => {
      for (const e of readdirSync(d, { withFileTypes: true }))
        if (e.isDirectory()) parcourir(join(d, e.name));
        else if (e.name.endsWith('.svelte')) fichiers.push(join(d, e.name));
    };
    parcourir(join(__dirname, '..'));
    expect(fichiers.length).toBeGreaterThan(10);
    expect(fichiers.filter((f) => readFileSync(f, 'utf8').includes('{@html'))).toEqual([]);
  });

  it('les_messages_ne_deviennent_jamais_du_balisage_ni_une_navigation', () => {
    const dossier = join(__dirname, '..', 'modules', 'messages');
    const fautifs = readdirSync(dossier)
      .filter((f) => /\.(svelte|ts)$/.test(f) && !f.endsWith('.test.ts'))
      .filter((f) => /\{@html|innerHTML|outerHTML|insertAdjacentHTML|\shref=|location\.(href|assign)/.test(readFileSync(join(dossier, f), 'utf8')));
    expect(fautifs).toEqual([]);
  });
});

interface Glisse {
  types?: string[];
  fichiers?: File[];
  liste?: string;
  x?: number;
}

function glisse(type: string, { types = ['Files'], fichiers = [], liste = '', x = 10 }: Glisse = {}): Event {
  const e = new Event(type, { cancelable: true, bubbles: true });
  Object.defineProperty(e, 'dataTransfer', {
    value: {
      types,
      files: fichiers,
      items: fichiers.map((f) => ({ kind: 'file', type: f.type })),
      getData: (t: string) => (t === 'text/uri-list' ? liste : ''),
      dropEffect: 'none',
    },
  });
  Object.defineProperty(e, 'pageX', { value: x });
  Object.defineProperty(e, 'pageY', { value: 20 });
  return e;
}

async function ecouter() {
  const recus: EvenementDepot[] = [];
  const arret = await ecouterDepots((e) => recus.push(e));
  return { recus, arret };
}

describe('fichiers déposés sur la fenêtre', () => {
  it('glisser_sur_les_enfants_ne_fait_pas_clignoter', async () => {
    const { recus, arret } = await ecouter();
    const enfant = document.createElement('div');
    document.body.append(enfant);
    const fichiers = [new File(['a'], 'a.pdf', { type: 'application/pdf' }), new File(['b'], 'b.jpeg', { type: 'image/jpeg' })];
    document.dispatchEvent(glisse('dragenter', { fichiers }));
    enfant.dispatchEvent(glisse('dragenter', { fichiers }));
    document.dispatchEvent(glisse('dragleave'));
    const survol = glisse('dragover', { x: 30 });
    enfant.dispatchEvent(survol);
    expect(survol.defaultPrevented).toBe(true);
    document.dispatchEvent(glisse('dragleave'));
    // A drag of plain text is not ours.
    document.dispatchEvent(glisse('dragenter', { types: ['text/plain'] }));
    expect(recus).toEqual([
      { type: 'enter', paths: ['fichier.pdf', 'image.jpg'], position: { x: 10, y: 20 } },
      { type: 'over', paths: [], position: { x: 30, y: 20 } },
      { type: 'leave', paths: [], position: { x: 10, y: 20 } },
    ]);
    arret();
    enfant.remove();
  });

  it('trois_fichiers_partent_l_un_apres_l_autre_un_refus_reste_dehors', async () => {
    const { recus, arret } = await ecouter();
    const enCours: string[] = [];
    pont.repondre('fichier_depose', async ({ entetes }: any) => {
      enCours.push(entetes['x-nom']);
      expect(enCours).toHaveLength(pont.appelsDe('fichier_depose').length);
      await laisserFiler(3);
      if (entetes['x-nom'] === 'refus%C3%A9.txt') throw { genre: 'serveur', message: 'Fichier déposé illisible.' };
      return `/donnees/deposes/u/${decodeURIComponent(entetes['x-nom'])}`;
    });
    const fichiers = ['a.txt', 'refusé.txt', 'c d.txt'].map((n) => new File([n], n));
    const depot = glisse('drop', { fichiers });
    document.dispatchEvent(depot);
    expect(depot.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(recus).toHaveLength(1));
    expect(recus[0]).toEqual({
      type: 'drop',
      paths: ['/donnees/deposes/u/a.txt', '/donnees/deposes/u/c d.txt'],
      position: { x: 10, y: 20 },
    });
    expect(pont.appelsDe('fichier_depose').map((a) => (a.args.entetes as any)['x-nom'])).toEqual([
      'a.txt',
      'refus%C3%A9.txt',
      'c%20d.txt',
    ]);
    arret();
    // Unsubscribed: nothing reaches it any more.
    document.dispatchEvent(glisse('dragenter'));
    expect(recus).toHaveLength(1);
  });

  it('un_lien_d_une_autre_app_donne_un_depot_vide', async () => {
    const { recus, arret } = await ecouter();
    document.dispatchEvent(glisse('drop', { types: ['text/uri-list'], liste: 'https://exemple.ca/x\r\n' }));
    document.dispatchEvent(
      glisse('drop', { types: ['text/uri-list'], liste: '# commentaire\nFILE:///home/ana/Proc%C3%A8s%20verbal.pdf\n\nfile:///C:/x.txt' }),
    );
    await laisserFiler();
    expect(recus.map((e) => e.paths)).toEqual([[], ['/home/ana/Procès verbal.pdf', 'C:/x.txt']]);
    arret();
  });

  it.each([
    ['application/pdf', 'fichier.pdf'],
    ['image/jpeg', 'image.jpg'],
    ['image/png', 'image.png'],
    ['text/plain', 'fichier'],
    ['', 'fichier'],
  ])('nomProvisoire(%s) = %s', (type, nom) => expect(nomProvisoire(type)).toBe(nom));

  it('une_adresse_illisible_est_laissee_dehors', () => {
    expect(cheminsDesAdresses('file:///a%ZZ\nfile:///b')).toEqual(['/b']);
  });
});
