import { describe, expect, it } from 'vitest';
import { readFileSync, readdirSync } from 'node:fs';
import { join, relative, sep } from 'node:path';

// noyau/api/ is the only code that calls the bridge: every other source file
// calls its typed functions, never `invoquer`, `invoquerCorps` or `ecouter`,
// and spells no command name.

const SRC = join(__dirname, '..', '..');
const FONCTIONS_DU_PONT = new Set(['invoquer', 'invoquerCorps', 'ecouter']);
const APPELANTS = /\b(?:c|invoquer|invoquerCorps|avecRevocation|ouNull)\s*(?:<[^'()]*?>)?\(\s*'([^']+)'/g;

function sources(dossier: string): string[] {
  const fichiers: string[] = [];
  for (const e of readdirSync(dossier, { withFileTypes: true })) {
    const chemin = join(dossier, e.name);
    if (e.isDirectory()) fichiers.push(...sources(chemin));
    else if (/\.(ts|svelte)$/.test(e.name)) fichiers.push(relative(SRC, chemin).split(sep).join('/'));
  }
  return fichiers;
}

const dansLaFrontiere = (f: string) =>
  f.startsWith('noyau/api/') || f === 'lib/pont.ts' || f.startsWith('essais/') || f.endsWith('.test.ts');

/** The command names the boundary sends, as written in its calls. */
function nomsDesCommandes(): Set<string> {
  const noms = new Set<string>();
  for (const f of sources(join(SRC, 'noyau', 'api')).filter((f) => !f.endsWith('.test.ts')))
    for (const [, nom] of readFileSync(join(SRC, f), 'utf8').matchAll(APPELANTS)) noms.add(nom);
  return noms;
}

/** The text without its comments (a comment may name a command). */
const sansCommentaires = (texte: string) =>
  texte.replace(/\/\*[\s\S]*?\*\/|<!--[\s\S]*?-->/g, '').replace(/(^|[^:'"`\\])\/\/.*$/gm, '$1');

/** What a file outside the boundary does that only the boundary may do. */
export function fautes(source: string, commandes: Set<string>): string[] {
  const texte = sansCommentaires(source);
  const trouvees: string[] = [];
  for (const [, noms] of texte.matchAll(/import\s*\{([^}]*)\}\s*from\s*['"][^'"]*lib\/pont['"]/g))
    for (const nom of noms.split(',').map((n) => n.trim().replace(/^type\s+/, '').split(/\s+as\s+/)[0]))
      if (FONCTIONS_DU_PONT.has(nom)) trouvees.push(`importe ${nom}`);
  if (/import\s*\(\s*['"][^'"]*lib\/pont['"]\s*\)/.test(texte)) trouvees.push('importe le pont');
  for (const [, litteral] of texte.matchAll(/['"`]([^'"`\n]+)['"`]/g)) {
    // Single-word commands (`demarrer`, `compte`, …) are also ordinary words: only
    // the names that cannot be anything else are refused.
    if (litteral.startsWith('plugin:')) trouvees.push(`écrit ${litteral}`);
    else if (commandes.has(litteral) && /[_|]/.test(litteral)) trouvees.push(`écrit ${litteral}`);
  }
  return trouvees;
}

describe('la frontière vers le programme', () => {
  const commandes = nomsDesCommandes();

  it('lit_les_commandes_de_la_frontiere', () => {
    for (const nom of ['syndicat_lire', 'app_ecrire', 'documents_lister', 'fichier_depose', 'plugin:app|version', 'vote_ouvrir'])
      expect(commandes, nom).toContain(nom);
    expect(commandes.size).toBeGreaterThan(100);
  });

  it.each([
    ["import { invoquer } from '../../lib/pont';\ninvoquer('x');", ['importe invoquer']],
    ["import { adresseFichier, ecouter as e } from '../lib/pont';", ['importe ecouter']],
    ["import {\n  invoquerCorps,\n} from \"../lib/pont\";", ['importe invoquerCorps']],
    ["const p = await import('../../lib/pont');", ['importe le pont']],
    ["x.then(() => appel('plugin:app|version'));", ['écrit plugin:app|version']],
    ['donnees(`syndicat_lire`, { chemin });', ['écrit syndicat_lire']],
    ["import { adresseFichier, fenetre } from '../../lib/pont';\nnavigation.aller('foliens');", []],
    ["// The tree as `lire_folien` answers it.\n/** After `talk_envoyer`. */\nconst u = 'https://x.ca';", []],
    ["const u = 'https://x.ca'; // après `lire_folien`\nlire('lire_folien');", ['écrit lire_folien']],
  ])('%s', (texte, attendues) => {
    expect(fautes(texte, commandes)).toEqual(attendues);
  });

  it('aucun_autre_fichier_n_appelle_le_pont_ni_n_ecrit_une_commande', () => {
    const fichiers = sources(SRC).filter((f) => !dansLaFrontiere(f));
    expect(fichiers.length).toBeGreaterThan(100);
    const fautifs = fichiers.flatMap((f) => fautes(readFileSync(join(SRC, f), 'utf8'), commandes).map((t) => `${f} : ${t}`));
    expect(fautifs).toEqual([]);
  });
});
