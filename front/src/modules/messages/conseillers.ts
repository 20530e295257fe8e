// Advisor posts and the channels they may open: the post's mode, whether the
// form changed it, and the body saved.

export interface PosteConseiller {
  id: string;
  titre?: string;
  accreditation?: string | null;
  personnes?: Array<{ nom?: string }>;
  source?: string;
  federation?: unknown;
  acces?: { tous?: boolean; defaut?: boolean; canaux?: string[] };
}

export type ModeAcces = 'defaut' | 'tous' | 'choisis';

export const MODES_CONSEILLERS: ReadonlyArray<{ valeur: ModeAcces; libelle: string; aide: string }> = [
  { valeur: 'defaut', libelle: 'Annonces seulement', aide: 'Le réglage de départ.' },
  { valeur: 'tous', libelle: 'Tous les canaux', aide: 'Y compris les canaux privés et ceux créés plus tard.' },
  { valeur: 'choisis', libelle: 'Canaux choisis', aide: '' },
];

export interface FormulairePoste {
  mode: ModeAcces;
  choisis: string[];
}

export function modeDuPoste(p: PosteConseiller): ModeAcces {
  return p.acces?.tous ? 'tous' : p.acces?.defaut ? 'defaut' : 'choisis';
}

export function formulaireDe(p: PosteConseiller): FormulairePoste {
  return { mode: modeDuPoste(p), choisis: [...(p.acces?.canaux ?? [])].map(String) };
}

const tries = (l: string[]) => [...new Set(l)].sort();

export function posteChange(p: PosteConseiller, f: FormulairePoste): boolean {
  if (f.mode !== modeDuPoste(p)) return true;
  return f.mode === 'choisis' && tries(f.choisis).join('\n') !== tries((p.acces?.canaux ?? []).map(String)).join('\n');
}

export function corpsAcces(p: PosteConseiller, f: FormulairePoste): Record<string, unknown> {
  const accreditation = p.accreditation ?? null;
  if (f.mode === 'tous') return { accreditation, tous: true, canaux: [] };
  if (f.mode === 'defaut') return { accreditation, defaut: true };
  return { accreditation, tous: false, canaux: [...new Set(f.choisis)] };
}
