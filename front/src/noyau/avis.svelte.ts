// The notification hub: the union server's notifications (convocations, tasks
// assigned, approvals, reminders), read one at a time, grouped and
// de-duplicated for the bell, counted and marked read.

import { cheminTache, donneesApp } from './api';
import { appli } from './appli.svelte';
import type { Lecture } from './lectures';
import type { NotificationHub } from './cibles';
import { texteRejet } from './erreurs';
import { estObjet } from './lecteurs';

export const CHEMIN_AVIS = 'notifications';
export const PERIODE_AVIS_MS = 120_000;

export const GROUPES_AVIS = [
  { groupe: 'a_repondre', titre: 'À répondre' },
  { groupe: 'en_retard', titre: 'En retard' },
  { groupe: 'information', titre: 'Pour information' },
] as const;

export interface GroupeAvis {
  groupe: string;
  titre: string;
  liste: NotificationHub[];
}


export function groupeDe(n: NotificationHub): string {
  return n.groupe === 'a_repondre' || n.groupe === 'en_retard' ? n.groupe : 'information';
}

export function cleAvis(n: NotificationHub): string {
  const c = n.cible;
  if (estObjet(c) && c.id !== undefined && c.id !== null && c.id !== '') return `${n.genre ?? ''}|${c.sorte ?? ''}:${c.id}`;
  return String(n.id);
}

const nonLue = (n: NotificationHub) => !n.lue_le;

/** For each key the entry with the latest `cree_le` (the first on a tie), in received order. */
export function dedoublonner(liste: NotificationHub[]): NotificationHub[] {
  const meilleures = new Map<string, NotificationHub>();
  for (const n of liste) {
    const cle = cleAvis(n);
    const deja = meilleures.get(cle);
    if (!deja || String(n.cree_le ?? '') > String(deja.cree_le ?? '')) meilleures.set(cle, n);
  }
  const gardees = new Set(meilleures.values());
  return liste.filter((n) => gardees.has(n));
}

export function grouper(liste: NotificationHub[]): GroupeAvis[] {
  const uniques = dedoublonner(liste);
  return GROUPES_AVIS.map((g) => ({ ...g, liste: uniques.filter((n) => groupeDe(n) === g.groupe) })).filter(
    (g) => g.liste.length > 0,
  );
}

/** Entries that carry an id; anything else in the answer is left out. */
function lireListe(v: unknown): NotificationHub[] {
  if (!Array.isArray(v)) return [];
  return v.filter((n) => estObjet(n) && (typeof n.id === 'string' || typeof n.id === 'number')).map((n) => ({ ...n, id: String(n.id) }));
}

const nombreOu = <T>(v: unknown, defaut: T) => (typeof v === 'number' && Number.isFinite(v) ? v : defaut);

export class Avis {
  liste = $state<NotificationHub[]>([]);
  nonLues = $state(0);
  aTraiter = $state<number | null>(null);
  erreur = $state<string | null>(null);
  indisponible = $state(false);

  groupes = $derived(grouper(this.liste));
  pastille = $derived.by(() => {
    if (this.aTraiter === null) return this.nonLues;
    const urgentes = dedoublonner(this.liste).filter((n) => nonLue(n) && groupeDe(n) !== 'information').length;
    return Math.min(this.aTraiter, urgentes);
  });

  #auditeurs = new Set<(liste: NotificationHub[]) => void>();
  #lecture: Promise<void> | null = null;
  #marquees = new Set<string>();
  #suivies = new Set<string>();
  #toutes: Promise<void> | null = null;
  #generation = 0;
  // A read that overlaps a mark may carry the counts from before it: its
  // answer is dropped, and the hub read again once no mark is in flight.
  #marquesEnVol = 0;
  #marquesFaites = 0;
  #relire = false;

  ecouter(fonction: (liste: NotificationHub[]) => void): () => void {
    this.#auditeurs.add(fonction);
    return () => this.#auditeurs.delete(fonction);
  }

  /** One read at a time: a call during a read answers that read. */
  charger(): Promise<void> {
    if (this.indisponible) return Promise.resolve();
    this.#lecture ??= this.#lire().finally(() => {
      this.#lecture = null;
      this.#relireSiLibre();
    });
    return this.#lecture;
  }

  #relireSiLibre(): void {
    if (!this.#relire || this.#marquesEnVol > 0 || this.#lecture) return;
    this.#relire = false;
    void this.charger();
  }

  /** One mark written to the server, counted for the reads it overlaps. */
  async #ecrireMarque(corps: Record<string, unknown>): Promise<void> {
    this.#marquesEnVol++;
    try {
      await donneesApp.ecrire(CHEMIN_AVIS, corps, 'POST');
    } finally {
      this.#marquesEnVol--;
      this.#marquesFaites++;
      this.#relireSiLibre();
    }
  }

  async #lire(): Promise<void> {
    const generation = this.#generation;
    const seule = this.#marquesEnVol === 0;
    const faites = this.#marquesFaites;
    const appliquer = (l: Lecture) => {
      const d = estObjet(l.donnees) ? l.donnees : {};
      this.liste = lireListe(d.notifications);
      this.nonLues = nombreOu(d.non_lues, 0);
      this.aTraiter = nombreOu(d.a_traiter, null);
    };
    try {
      const reponse = await donneesApp.lireVite(CHEMIN_AVIS, (l) => {
        // The cached copy only fills an empty hub; the fresh answer follows.
        if (generation === this.#generation && this.liste.length === 0) appliquer(l);
      });
      if (generation !== this.#generation) return;
      if (!seule || this.#marquesEnVol > 0 || this.#marquesFaites !== faites) {
        this.#relire = true;
        return;
      }
      appliquer(reponse);
      this.erreur = null;
      if (!reponse.hors_ligne) for (const f of [...this.#auditeurs]) f(this.liste);
    } catch (e) {
      if (generation !== this.#generation) return;
      if (estObjet(e) && e.code === 'AUTH_SCOPE') this.indisponible = true;
      this.erreur = texteRejet(e, 'donnees');
    }
  }

  /** Loads now, on every focus and every 120 s while shown; answers the stop. */
  demarrer(): () => void {
    void this.charger();
    const surFocus = () => void this.charger();
    window.addEventListener('focus', surFocus);
    const minuterie = setInterval(() => {
      if (typeof document === 'undefined' || !document.hidden) void this.charger();
    }, PERIODE_AVIS_MS);
    return () => {
      window.removeEventListener('focus', surFocus);
      clearInterval(minuterie);
    };
  }

  memes(entree: NotificationHub): string[] {
    const cle = cleAvis(entree);
    return this.liste.filter((n) => cleAvis(n) === cle).map((n) => n.id);
  }

  /** Marks read the unread ids of the list; an id already being marked is not sent again. */
  async marquer(ids: string[]): Promise<void> {
    const voulues = new Set(ids);
    const choisies = this.liste.filter((n) => voulues.has(n.id) && nonLue(n) && !this.#marquees.has(n.id)).map((n) => n.id);
    if (choisies.length === 0) return;
    for (const id of choisies) this.#marquees.add(id);
    try {
      await this.#ecrireMarque({ ids: choisies });
      const maintenant = new Date().toISOString();
      const faites = new Set(choisies);
      const touchees = this.liste.filter((n) => faites.has(n.id) && nonLue(n));
      this.liste = this.liste.map((n) => (faites.has(n.id) && nonLue(n) ? { ...n, lue_le: maintenant } : n));
      this.nonLues = Math.max(0, this.nonLues - touchees.length);
      if (this.aTraiter !== null)
        this.aTraiter = Math.max(0, this.aTraiter - touchees.filter((n) => groupeDe(n) !== 'information').length);
    } finally {
      for (const id of choisies) this.#marquees.delete(id);
    }
  }

  /** Followed from the bell or a system notification: marked read, and an assigned task seen. */
  async suivie(entree: NotificationHub): Promise<void> {
    const cle = cleAvis(entree);
    if (this.#suivies.has(cle)) return;
    this.#suivies.add(cle);
    const ecritures: Promise<unknown>[] = [this.marquer(this.memes(entree))];
    const c = entree.cible;
    if (entree.genre === 'tache_confiee' && estObjet(c) && c.sorte === 'tache' && typeof c.id === 'string' && c.id !== '')
      ecritures.push(donneesApp.ecrire(cheminTache(c.id), { vue: true }, 'POST'));
    await Promise.allSettled(ecritures);
    this.#suivies.delete(cle);
  }

  /** Marks everything read; a second call while one runs answers that one. Rejects on failure. */
  toutMarquer(): Promise<void> {
    this.#toutes ??= (async () => {
      try {
        await this.#ecrireMarque({ toutes: true });
        const maintenant = new Date().toISOString();
        this.liste = this.liste.map((n) => (nonLue(n) ? { ...n, lue_le: maintenant } : n));
        this.nonLues = 0;
        if (this.aTraiter !== null) this.aTraiter = 0;
      } finally {
        this.#toutes = null;
      }
    })();
    return this.#toutes;
  }

  changementDeCompte(): void {
    this.#generation++;
    this.#lecture = null;
    this.#relire = false;
    this.liste = [];
    this.nonLues = 0;
    this.aTraiter = null;
    this.erreur = null;
    this.indisponible = false;
    if (appli.connecte && !appli.membre) void this.charger();
  }
}

export const avis = new Avis();
appli.surChangementDeCompte(() => avis.changementDeCompte());
