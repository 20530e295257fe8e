// The interface's few values in the browser view's local storage. Every
// access is guarded: a failing read gives the default, a failing write is
// ignored.

export const PREFIXE_BROUILLON = 'quorvane.brouillon.';
export const CLE_DOCUMENTS = 'quorvane.documents';
export const CLE_VERROU = 'quorvane.verrou';
export const CLE_MODE_PAGE = 'foliens.mode';
export const PREFIXE_CONVENTION = 'quorvane.convention.copie.';

function stockage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function lireTexte(cle: string): string | null {
  try {
    return stockage()?.getItem(cle) ?? null;
  } catch {
    return null;
  }
}

export function ecrireTexte(cle: string, valeur: string): void {
  try {
    stockage()?.setItem(cle, valeur);
  } catch {
    // storage full or refused: nothing visible changes
  }
}

export function retirer(cle: string): void {
  try {
    stockage()?.removeItem(cle);
  } catch {
    // ignored
  }
}

/** Whether a value is worth keeping as a draft. */
export function estVide(valeur: unknown): boolean {
  if (valeur === null || valeur === undefined) return true;
  if (typeof valeur === 'string') return valeur.trim() === '';
  if (Array.isArray(valeur)) return valeur.every(estVide);
  if (typeof valeur === 'object')
    return Object.values(valeur as object).every((v) => typeof v !== 'string' || v.trim() === '');
  return false;
}

export function lireBrouillon<T = unknown>(cle: string): T | null {
  const texte = lireTexte(PREFIXE_BROUILLON + cle);
  if (texte === null) return null;
  try {
    return JSON.parse(texte) as T;
  } catch {
    return null;
  }
}

export function ecrireBrouillon(cle: string, valeur: unknown): void {
  if (estVide(valeur)) return retirer(PREFIXE_BROUILLON + cle);
  let texte: string;
  try {
    texte = JSON.stringify(valeur);
  } catch {
    return;
  }
  ecrireTexte(PREFIXE_BROUILLON + cle, texte);
}

export function effacerBrouillons(): void {
  try {
    const s = stockage();
    if (!s) return;
    const cles: string[] = [];
    for (let i = 0; i < s.length; i++) {
      const cle = s.key(i);
      if (cle?.startsWith(PREFIXE_BROUILLON)) cles.push(cle);
    }
    for (const cle of cles) s.removeItem(cle);
  } catch {
    // ignored
  }
}

export interface ReglageVerrou {
  actif: boolean;
  minutes: number;
}

export function lireReglageVerrou(): ReglageVerrou {
  const defaut = { actif: true, minutes: 15 };
  const texte = lireTexte(CLE_VERROU);
  if (texte === null) return defaut;
  try {
    const v = JSON.parse(texte);
    if (typeof v?.actif === 'boolean' && typeof v?.minutes === 'number' && Number.isFinite(v.minutes))
      return { actif: v.actif, minutes: v.minutes };
  } catch {
    // unreadable: the default
  }
  return defaut;
}

export function lireModePage(): 'page' | 'source' {
  return lireTexte(CLE_MODE_PAGE) === 'source' ? 'source' : 'page';
}

export function lireNombre(cle: string): number {
  const n = Number(lireTexte(cle) ?? '0');
  return Number.isFinite(n) ? n : 0;
}
