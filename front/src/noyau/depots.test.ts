import { describe, expect, it } from 'vitest';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { bloquerDepotsNavigateur } from './depots';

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
});
