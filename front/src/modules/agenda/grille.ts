// Wall-clock times, day keys and the week grid's geometry: intervals of
// timed items, lanes of overlapping items, block boxes, the initial scroll,
// and the preview and result of a drag. Pure functions.

import { ajouterJours, heureLocale, lundiDe } from '../../noyau/dates';
import type { OccurrenceAgenda } from './fiches';

export const PX_HEURE = 44;
export const BORD_PX = 7;
export const SEUIL_PX = 5;
export const QUART = 0.25;
export const PLANCHER_PX = 20;

/** A wall-clock instant of the union's time zone: the day and the hour as a decimal number. */
export interface Mur {
  jour: string;
  heures: number;
}

const DATE = /^\d{4}-\d{2}-\d{2}$/;
const SANS_FUSEAU = /^(\d{4}-\d{2}-\d{2})T(\d{2}):(\d{2})(?::\d{2}(?:\.\d+)?)?$/;

/** A bare date, a date-time with its zone (shown in Montreal), or a wall-clock date-time. */
export function lireMur(texte: unknown): Mur | null {
  if (typeof texte !== 'string') return null;
  if (DATE.test(texte)) return { jour: texte, heures: 0 };
  const m = SANS_FUSEAU.exec(texte);
  if (m) return { jour: m[1], heures: Number(m[2]) + Number(m[3]) / 60 };
  const d = heureLocale(texte);
  if (Number.isNaN(d.getTime())) return null;
  const deux = (n: number) => String(n).padStart(2, '0');
  return { jour: `${d.getFullYear()}-${deux(d.getMonth() + 1)}-${deux(d.getDate())}`, heures: d.getHours() + d.getMinutes() / 60 };
}

const enMinutes = (h: number) => Math.round(h * 60);

/** Shifted by a number of hours, across days. */
export function decaler(m: Mur, heures: number): Mur {
  const total = enMinutes(m.heures + heures);
  const jours = Math.floor(total / 1440);
  return { jour: ajouterJours(m.jour, jours), heures: (total - jours * 1440) / 60 };
}

/** YYYY-MM-DDTHH:MM; 24 h is midnight of the next day. */
export function ecrireMur(m: Mur): string {
  const n = decaler(m, 0);
  const minutes = enMinutes(n.heures);
  const deux = (x: number) => String(x).padStart(2, '0');
  return `${n.jour}T${deux(Math.floor(minutes / 60))}:${deux(minutes % 60)}`;
}

export function joursEntre(de: string, a: string): number {
  const [y1, m1, j1] = de.split('-').map(Number);
  const [y2, m2, j2] = a.split('-').map(Number);
  return Math.round((Date.UTC(y2, m2 - 1, j2) - Date.UTC(y1, m1 - 1, j1)) / 86_400_000);
}

export type { OccurrenceAgenda };

/** The day an occurrence is listed under; null when its start cannot be read. */
export function cleJour(o: { debut?: unknown; toute_la_journee?: boolean }): string | null {
  const d = lireMur(o.debut);
  if (!d) return null;
  return o.toute_la_journee && DATE.test(String(o.debut).slice(0, 10)) ? String(o.debut).slice(0, 10) : d.jour;
}

/** Start and end in hours of the start day: one hour without end, 24 past midnight, at least half an hour; never past 24. */
export function intervalle(o: OccurrenceAgenda): { debut: number; fin: number } | null {
  const d = lireMur(o.debut);
  if (!d) return null;
  const f = lireMur(o.fin);
  let fin = !f ? d.heures + 1 : f.jour !== d.jour ? 24 : f.heures;
  fin = Math.min(24, Math.max(fin, d.heures + 0.5));
  return { debut: d.heures, fin };
}

export interface Place {
  occurrence: OccurrenceAgenda;
  debut: number;
  fin: number;
  couloir: number;
  couloirs: number;
}

/** A binary min-heap on a key. */
class Tas<T> {
  #t: T[] = [];
  constructor(private readonly cle: (x: T) => number) {}
  get taille() {
    return this.#t.length;
  }
  sommet(): T | undefined {
    return this.#t[0];
  }
  ajouter(x: T): void {
    const t = this.#t;
    t.push(x);
    for (let i = t.length - 1; i > 0; ) {
      const p = (i - 1) >> 1;
      if (this.cle(t[p]) <= this.cle(t[i])) break;
      [t[p], t[i]] = [t[i], t[p]];
      i = p;
    }
  }
  retirer(): T | undefined {
    const t = this.#t;
    const haut = t[0];
    const dernier = t.pop();
    if (t.length > 0 && dernier !== undefined) {
      t[0] = dernier;
      for (let i = 0; ; ) {
        const g = 2 * i + 1;
        const d = g + 1;
        let m = i;
        if (g < t.length && this.cle(t[g]) < this.cle(t[m])) m = g;
        if (d < t.length && this.cle(t[d]) < this.cle(t[m])) m = d;
        if (m === i) break;
        [t[m], t[i]] = [t[i], t[m]];
        i = m;
      }
    }
    return haut;
  }
}

/**
 * Lanes of one day's timed items, sorted by start: each takes the first lane
 * whose end is not after its start, else a new one. The lanes freed by the
 * time an item starts wait in a heap by number, the busy ones in a heap by
 * end: n log n for any overlap.
 */
export function couloirs(items: OccurrenceAgenda[]): Place[] {
  const tries = [...items].sort((a, b) => (a.debut < b.debut ? -1 : a.debut > b.debut ? 1 : 0));
  const occupes = new Tas<{ couloir: number; fin: number }>((x) => x.fin);
  const libres = new Tas<number>((x) => x);
  let nombre = 0;
  const places: Place[] = [];
  for (const o of tries) {
    const i = intervalle(o);
    if (!i) continue;
    while (occupes.taille > 0 && occupes.sommet()!.fin <= i.debut) libres.ajouter(occupes.retirer()!.couloir);
    const couloir = libres.taille > 0 ? libres.retirer()! : nombre++;
    occupes.ajouter({ couloir, fin: i.fin });
    places.push({ occurrence: o, debut: i.debut, fin: i.fin, couloir, couloirs: 0 });
  }
  const n = Math.max(1, nombre);
  for (const p of places) p.couloirs = n;
  return places;
}

/** The block's box: top and height in px, left and width as CSS lengths within the column. */
export function boite(p: { debut: number; fin: number; couloir: number; couloirs: number }) {
  return {
    haut: p.debut * PX_HEURE,
    hauteur: Math.max(PLANCHER_PX, (p.fin - p.debut) * PX_HEURE - 2),
    gauche: `calc(${(p.couloir / p.couloirs) * 100}% + 1px)`,
    largeur: `calc(${100 / p.couloirs}% - 3px)`,
  };
}

/** The first scroll: an hour before the earliest start, between 0 and 8 h. */
export function defilementInitial(debuts: number[]): number {
  const h = debuts.length === 0 ? 8 : Math.min(8, Math.max(0, Math.floor(Math.min(...debuts)) - 1));
  return Math.max(0, h * PX_HEURE - 10);
}

export const accrocher = (h: number) => Math.round(h / QUART) * QUART;

export type Geste = 'debut' | 'fin' | 'bloc';

/** The gesture a press chooses by its height inside a block. */
export function gesteDe(y: number, hauteur: number): Geste {
  if (y < BORD_PX) return 'debut';
  if (y > hauteur - BORD_PX) return 'fin';
  return 'bloc';
}

/** The preview of a drag of `dy` px; null below the 5 px threshold. */
export function apercu(geste: Geste, debut: number, fin: number, dy: number): { debut: number; fin: number } | null {
  if (Math.abs(dy) < SEUIL_PX) return null;
  const decalage = accrocher(dy / PX_HEURE);
  if (geste === 'debut') return { debut: Math.max(0, Math.min(fin - QUART, accrocher(debut + decalage))), fin };
  if (geste === 'fin') return { debut, fin: Math.min(24, Math.max(debut + QUART, accrocher(fin + decalage))) };
  const duree = fin - debut;
  const nouveau = Math.max(0, Math.min(24 - duree, accrocher(debut + decalage)));
  return { debut: nouveau, fin: nouveau + duree };
}

/**
 * The new start and end of a drag. A whole-block move shifts the real start
 * and end by one offset (an item drawn to midnight keeps its true length); an
 * edge changes only its own end of the item.
 */
export function resultat(
  o: OccurrenceAgenda,
  geste: Geste,
  depart: { jour: string; debut: number; fin: number },
  cible: { jour: string; debut: number; fin: number },
): { debut: string; fin: string | null } | null {
  const d = lireMur(o.debut);
  if (!d) return null;
  const f = lireMur(o.fin);
  if (geste === 'bloc') {
    const decalage = joursEntre(depart.jour, cible.jour) * 24 + (cible.debut - depart.debut);
    if (decalage === 0) return null;
    return { debut: ecrireMur(decaler(d, decalage)), fin: f ? ecrireMur(decaler(f, decalage)) : null };
  }
  if (geste === 'debut') {
    if (cible.debut === depart.debut) return null;
    return { debut: ecrireMur({ jour: d.jour, heures: cible.debut }), fin: f ? ecrireMur(f) : null };
  }
  if (cible.fin === depart.fin) return null;
  return { debut: ecrireMur(d), fin: ecrireMur({ jour: d.jour, heures: cible.fin }) };
}

// --- the phone month ----------------------------------------------------------------

/** From the Monday of the 1st's week, whole weeks up to the month's last day, at least 35 cells. */
export function cellulesMois(mois: string): string[] {
  const [a, m] = mois.split('-').map(Number);
  const premier = `${a}-${String(m).padStart(2, '0')}-01`;
  const jourSemaine = (new Date(Date.UTC(a, m - 1, 1)).getUTCDay() + 6) % 7;
  const debut = ajouterJours(premier, -jourSemaine);
  const longueur = new Date(Date.UTC(a, m, 0)).getUTCDate();
  const n = Math.max(35, Math.ceil((jourSemaine + longueur) / 7) * 7);
  return Array.from({ length: n }, (_, i) => ajouterJours(debut, i));
}

/** A swipe: +1 (to the left) or −1 (to the right) past 60 px and 1.5 times the vertical move; 0 otherwise. */
export function balayage(dx: number, dy: number): 1 | -1 | 0 {
  if (Math.abs(dx) > 60 && Math.abs(dx) > 1.5 * Math.abs(dy)) return dx < 0 ? 1 : -1;
  return 0;
}

/** The Mondays of the 16 weeks around a day, 4 of them before its own (the month stream's first rows). */
export function semainesAutour(jour: string): string[] {
  const lundi = lundiDe(jour);
  return Array.from({ length: 16 }, (_, i) => ajouterJours(lundi, 7 * (i - 4)));
}
