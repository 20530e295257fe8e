// Advisor posts and the channels they may open: the post's mode, whether the
// form changed it, and the body saved.

import { booleenOpt, chaineOpt, chaineOuNul, estObjet, objets, texte } from '../../noyau/lecteurs';

export interface PosteConseiller {
  id: string;
  titre?: string;
  accreditation?: string | null;
  personnes?: Array<{ nom?: string }>;
  source?: string;
  federation?: unknown;
  acces?: { tous?: boolean; defaut?: boolean; canaux?: string[] };
}

/** The advisor posts of an answer; an item that is no record is left out, a wrong-typed field reads as absent. */
export function lirePostes(v: unknown): PosteConseiller[] {
  return objets(v).map((p) => {
    const a = p.acces;
    return {
      id: texte(p.id),
      titre: chaineOpt(p.titre),
      accreditation: chaineOuNul(p.accreditation),
      personnes: Array.isArray(p.personnes) ? objets(p.personnes).map((x) => ({ nom: chaineOpt(x.nom) })) : undefined,
      source: chaineOpt(p.source),
      federation: p.federation,
      acces: estObjet(a)
        ? {
            tous: booleenOpt(a.tous),
            defaut: booleenOpt(a.defaut),
            canaux: Array.isArray(a.canaux) ? a.canaux.filter((c) => typeof c === 'string' || typeof c === 'number').map(String) : undefined,
          }
        : undefined,
    };
  });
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
