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
  // The tokens of each theme, references resolved: the dark block overrides the light one.
  const debutSombre = theme.indexOf('@media (prefers-color-scheme: dark)');
  const lire = (bloc: string) => [...bloc.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()] as const);
  const clair = new Map(lire(theme.slice(0, debutSombre)));
  const themes = { clair, sombre: new Map([...clair, ...lire(theme.slice(debutSombre))]) };
  const valeur = (jetons: Map<string, string>, nom: string): string => {
    const v = jetons.get(nom) ?? '';
    const ref = v.match(/^var\((--[\w-]+)\)$/);
    return ref ? valeur(jetons, ref[1]) : v;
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

  it('la ligne choisie de la liste des discussions et la mention choisie gardent leurs textes à 4,5:1 dans les deux thèmes', () => {
    const ecran = readFileSync(join(RACINE, 'modules/messages/EcranMessages.svelte'), 'utf8');
    const champ = readFileSync(join(RACINE, 'modules/messages/ChampMessage.svelte'), 'utf8');
    // Each text's colour on the selected row: the row's own rule when it gives one, else the list's.
    const couleur = (motif: RegExp, texte = ecran) => texte.match(motif)?.[1];
    const textes = {
      nom: '--encre',
      apercu:
        couleur(/\.salle\.active :is\([^)]*\.apercu[^)]*\)\s*\{\s*color:\s*var\((--[\w-]+)\)/) ??
        couleur(/\.apercu,[^{]*\{\s*color:\s*var\((--[\w-]+)\)/),
      nonLu:
        couleur(/\.salle\.active \.quand\.non-lu\s*\{\s*color:\s*var\((--[\w-]+)\)/) ??
        couleur(/\.quand\.non-lu\s*\{\s*color:\s*var\((--[\w-]+)\)/),
      // The chosen mention's hint, in the message field's suggestions.
      indiceMention:
        couleur(/li\.choisie \.indice\s*\{\s*color:\s*var\((--[\w-]+)\)/, champ) ??
        couleur(/\.indice\s*\{[^}]*color:\s*var\((--[\w-]+)\)/, champ),
    };
    const faibles = Object.entries(themes).flatMap(([nom, jetons]) => {
      const fond = sur(rgba(valeur(jetons, '--selection')), rgba(valeur(jetons, '--papier')));
      return Object.entries(textes)
        .map(([quoi, jeton]) => [nom, quoi, Math.round(rapport(sur(rgba(valeur(jetons, jeton!)), fond), fond) * 100) / 100] as const)
        .filter(([, , r]) => r < 4.5);
    });
    expect(Object.values(textes)).not.toContain(undefined);
    expect(faibles).toEqual([]);
  });
});
