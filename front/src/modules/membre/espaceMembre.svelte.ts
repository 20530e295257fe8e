// What the union server knows of the signed-in member, the current tab, and
// the failure rule that every member tab shares.

import { donneesApp, coquille } from '../../noyau/api';
import type { Lecture } from '../../noyau/lectures';
import { appli } from '../../noyau/appli.svelte';
import { aLeGenre, texteRejet } from '../../noyau/erreurs';
import { estObjet, texte, type Objet } from '../../noyau/lecteurs';

export interface AccreditationMembre {
  id: string;
  nom?: string;
  convention?: unknown;
}

export interface FicheMembre {
  id: string | number;
  nom?: string;
  courriel?: string | null;
  telephone?: string | null;
  accreditation?: AccreditationMembre | null;
}

export interface MoiMembre {
  membre: FicheMembre[];
  [cle: string]: unknown;
}

export const ONGLETS_MEMBRE = [
  { id: 'accueil', nom: 'Accueil' },
  { id: 'votes', nom: 'Votes' },
  { id: 'nouvelles', nom: 'Nouvelles' },
  { id: 'questions', nom: 'Questions' },
  { id: 'convention', nom: 'Convention' },
] as const;

export type OngletMembre = (typeof ONGLETS_MEMBRE)[number]['id'];

export const TEXTE_SESSION_FINIE = 'Votre session a pris fin. Entrez de nouveau avec un code.';


/** The answer as the screens read it: `membre` always a list of records. */
export function lireMoi(donnees: unknown): MoiMembre {
  const objet = estObjet(donnees) ? donnees : {};
  const liste = Array.isArray(objet.membre) ? objet.membre.filter(estObjet) : [];
  return { ...objet, membre: liste.map(lireFiche) };
}

const texteOuNul = (v: unknown) => (typeof v === 'string' ? v : null);

/** A member record as the screens show it: the record kept, its shown fields each of its type. */
function lireFiche(f: Objet): FicheMembre {
  const a = f.accreditation;
  return {
    ...f,
    id: typeof f.id === 'number' ? f.id : texte(f.id),
    nom: typeof f.nom === 'string' ? f.nom : undefined,
    courriel: texteOuNul(f.courriel),
    telephone: texteOuNul(f.telephone),
    accreditation: estObjet(a) && a.id != null ? lireAccreditation(a) : null,
  };
}

const lireAccreditation = (a: Objet): AccreditationMembre => ({
  ...a,
  id: String(a.id),
  nom: typeof a.nom === 'string' ? a.nom : undefined,
});

/** The first name: the name without a leading bracketed tag, cut at the first run of spaces. */
export function prenomDe(nom: string): string {
  return nom.replace(/^\[[^\]]*\]\s*/, '').split(/\s+/)[0] ?? '';
}

export class EspaceMembre {
  moi = $state<MoiMembre | null>(null);
  horsLigne = $state(false);
  erreur = $state<string | null>(null);
  vue = $state<OngletMembre>('accueil');
  accreditation = $state<string | null>(null);
  #charge = 0;

  syndicats = $derived.by(() => {
    const vus = new Set<string>();
    const liste: AccreditationMembre[] = [];
    for (const f of this.moi?.membre ?? []) {
      const a = f.accreditation;
      if (!a) continue;
      if (vus.has(a.id)) continue;
      vus.add(a.id);
      liste.push(a);
    }
    return liste;
  });

  nom = $derived(typeof this.moi?.membre[0]?.nom === 'string' ? this.moi.membre[0].nom : '');

  async charger(): Promise<void> {
    const n = this.#charge;
    try {
      const lu = await donneesApp.lireVite('membre/moi', (l) => {
        if (n !== this.#charge) return;
        this.moi = lireMoi(l.donnees);
        const ids = this.syndicats.map((s) => String(s.id));
        if (this.accreditation === null || !ids.includes(this.accreditation)) this.accreditation = ids[0] ?? null;
      });
      if (n !== this.#charge) return;
      this.horsLigne = lu.hors_ligne === true;
      this.erreur = null;
    } catch (e) {
      if (n !== this.#charge) return;
      await this.echec(e);
    }
  }

  /** A tab's read, cached then fresh: each answer to `surCopie`; success clears `erreur`, a failure goes to `echec` (null then). */
  async lire(chemin: string, surCopie: (l: Lecture) => void): Promise<Lecture | null> {
    try {
      const lu = await donneesApp.lireVite(chemin, surCopie);
      this.erreur = null;
      return lu;
    } catch (e) {
      await this.echec(e);
      return null;
    }
  }

  async echec(e: unknown): Promise<void> {
    if (aLeGenre(e, 'revoque')) {
      await coquille.appareilEffacer().catch(() => {});
      return;
    }
    if (aLeGenre(e, 'connexion')) {
      appli.message = TEXTE_SESSION_FINIE;
      await appli.chargerCompte();
      return;
    }
    this.erreur = texteRejet(e, 'membre');
  }

  aller(vue: OngletMembre): void {
    this.vue = vue;
  }

  oublier(): void {
    this.#charge++;
    this.moi = null;
    this.erreur = null;
    this.vue = 'accueil';
    this.accreditation = null;
  }
}

export const espaceMembre = new EspaceMembre();
