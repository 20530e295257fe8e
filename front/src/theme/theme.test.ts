// The theme's motion rules name what the components use: every keyframe of
// the style sheet runs somewhere, and the reduced-motion rule names classes
// that components carry. The chat room, the documents and the notebook with
// its editor read only colour and font tokens the theme defines (an undefined
// one falls back to a single colour for both themes).
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const RACINE = join(__dirname, '..');
const theme = readFileSync(join(__dirname, 'theme.css'), 'utf8');

function fichiers(dossier: string): string[] {
  return readdirSync(dossier).flatMap((nom) => {
    const chemin = join(dossier, nom);
    if (statSync(chemin).isDirectory()) return fichiers(chemin);
    return nom.endsWith('.svelte') ? [chemin] : [];
  });
}
const composants = fichiers(RACINE).map((f) => readFileSync(f, 'utf8'));

describe('theme : le mouvement', () => {
  it('chaque_animation_du_theme_sert_a_un_composant', () => {
    const noms = [...theme.matchAll(/@keyframes\s+([\w-]+)/g)].map((m) => m[1]);
    expect(noms.length).toBeGreaterThan(0);
    const sansUsage = noms.filter(
      (n) => ![theme, ...composants].some((t) => new RegExp(`animation(-name)?:\\s*${n}(?![\\w-])`).test(t)),
    );
    expect(sansUsage).toEqual([]);
  });

  it('le_mouvement_reduit_vise_des_classes_que_des_composants_portent', () => {
    const regle = theme.match(/prefers-reduced-motion:\s*reduce\)\s*\{\s*([^{]+)\{/)?.[1] ?? '';
    const classes = [...regle.matchAll(/\.([\w-]+)/g)].map((m) => m[1]);
    expect(classes.length).toBeGreaterThan(0);
    const absentes = classes.filter(
      (c) => !composants.some((t) => new RegExp(`class="[^"]*(?<![\\w-])${c}(?![\\w-])`).test(t)),
    );
    expect(absentes).toEqual([]);
  });
});

describe('theme : les jetons', () => {
  const definis = new Set([...theme.matchAll(/(--[\w-]+)\s*:/g)].map((m) => m[1]));
  it.each(['modules/messages', 'modules/documents', 'modules/foliens'])('%s ne lit que des jetons que le thème définit', (dossier) => {
    const lus = fichiers(join(RACINE, dossier)).flatMap((f) => {
      const texte = readFileSync(f, 'utf8');
      const locaux = new Set([...texte.matchAll(/(--[\w-]+)\s*:/g)].map((m) => m[1]));
      return [...texte.matchAll(/var\((--[\w-]+)/g)].map((m) => m[1]).filter((n) => !locaux.has(n)).map((n) => `${n} (${f.slice(RACINE.length + 1)})`);
    });
    expect(lus.filter((l) => !definis.has(l.split(' ')[0]))).toEqual([]);
  });
});
