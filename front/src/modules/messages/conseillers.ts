// Advisor posts and the channels they may open: the post's mode, whether the
// form changed it, and the body saved.

import { booleenOpt, chaineOpt, chaineOuNul, estObjet, objets, sansAbsents, texte, type Objet } from '../../noyau/lecteurs';

export interface PosteConseiller {
  id: string;
  titre?: string;
  accreditation?: string | null;
  personnes?: Array<{ nom?: string }>;
  source?: string;
  federation?: unknown;
  acces?: { tous?: boolean; defaut?: boolean; canaux?: string[] };
}

/** An advisor post as the server sends it: a wrong-typed field reads as absent (and is left out, so that the post spread over a former one keeps its value); null when it is no record. */
export function lirePoste(v: unknown): PosteConseiller | null {
  return estObjet(v) ? posteDe(v) : null;
}

/** The advisor posts of a list; an item that is no record is left out. */
export function lirePostes(v: unknown): PosteConseiller[] {
  return objets(v).map(posteDe);
}

function posteDe(p: Objet): PosteConseiller {
  const a = p.acces;
  return sansAbsents({
    id: texte(p.id),
    titre: chaineOpt(p.titre),
    accreditation: chaineOuNul(p.accreditation),
    personnes: Array.isArray(p.personnes) ? objets(p.personnes).map((x) => sansAbsents({ nom: chaineOpt(x.nom) })) : undefined,
    source: chaineOpt(p.source),
    federation: p.federation,
    acces: estObjet(a)
      ? sansAbsents({
          tous: booleenOpt(a.tous),
          defaut: booleenOpt(a.defaut),
          canaux: Array.isArray(a.canaux) ? a.canaux.filter((c) => typeof c === 'string' || typeof c === 'number').map(String) : undefined,
        })
      : undefined,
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
