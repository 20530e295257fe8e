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

describe('theme : les contrastes', () => {
  // The light theme's tokens (the block before the dark one), references resolved.
  const clair = theme.slice(0, theme.indexOf('@media (prefers-color-scheme: dark)'));
  const jetons = new Map([...clair.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
  const valeur = (nom: string): string => {
    const v = jetons.get(nom) ?? '';
    const ref = v.match(/^var\((--[\w-]+)\)$/);
    return ref ? valeur(ref[1]) : v;
  };
  const rgba = (hex: string) => {
    const h = hex.replace('#', '');
    const p = [0, 2, 4, 6].map((i) => parseInt(h.slice(i, i + 2) || 'ff', 16));
    return [p[0], p[1], p[2], p[3] / 255];
  };
  const sur = (haut: number[], bas: number[]) => [0, 1, 2].map((i) => haut[i] * haut[3] + bas[i] * (1 - haut[3]));
  const luminance = (c: number[]) => {
    const [r, g, b] = c.map((v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const rapport = (a: number[], b: number[]) => {
    const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };

  it('la ligne choisie de la liste des discussions garde ses textes à 4,5:1 en clair', () => {
    const ecran = readFileSync(join(RACINE, 'modules/messages/EcranMessages.svelte'), 'utf8');
    // The quieter texts take the selected row's own colour when it gives one, else the list's.
    const choisie = ecran.match(/\.salle\.active :is\([^)]*\.apercu[^)]*\)\s*\{\s*color:\s*var\((--[\w-]+)\)/)?.[1];
    const discrete = ecran.match(/\.apercu,[^{]*\{\s*color:\s*var\((--[\w-]+)\)/)?.[1];
    expect(discrete).toBeDefined();
    const fond = sur(rgba(valeur('--selection')), rgba(valeur('--papier')));
    const textes = { '--encre': '--encre', apercu: choisie ?? discrete!, '--accent': '--accent' };
    const faibles = Object.entries(textes)
      .map(([quoi, jeton]) => [quoi, Math.round(rapport(sur(rgba(valeur(jeton)), fond), fond) * 100) / 100] as const)
      .filter(([, r]) => r < 4.5);
    expect(faibles).toEqual([]);
  });
});
