// The digest of the "À venir" page: grievance deadlines, the user's open
// tasks, the workload per union and today's agenda, read four at once for the
// union scope, kept three minutes, and working off line from the cached
// answers and the background-synchronised kinds.

import { cheminEcheances, cheminTaches, donneesApp } from './api';
import type { LectureEnvoyee } from './api/depart';
import { appli } from './appli.svelte';
import { dateDans, dateDuJour } from './dates';
import { droits } from './droits.svelte';
import { avecSynchro, groupeTache, jourOccurrence, type Lecture } from './lectures';
import { CHEMIN_A_VENIR } from './aVenirPage';
import { couchesParDefaut } from './prechargement';
import { echeancesSynchro, lireAgenda, tachesSynchro } from './synchro';
import { estObjet, objets, type Objet } from './lecteurs';

export const DUREE_A_VENIR_MS = 180_000;
export const SECTIONS = ['echeances', 'taches', 'charge', 'agenda'] as const;
export type Section = (typeof SECTIONS)[number];

/** The list of a section, as the server or the synchronised kinds give it. */
function listeDe(donnees: unknown, cle: string): Objet[] {
  return Array.isArray(donnees) ? objets(donnees) : objets(estObjet(donnees) ? donnees[cle] : null);
}

/** An occurrence of the agenda: its record, with its start read. */
export type OccurrenceDuJour = Objet & { debut: string };

/** Today's occurrences that can be read: a `debut`, a `fin` and a known day. */
export function occurrencesDuJour(donnees: unknown, aujourdhui: string): OccurrenceDuJour[] {
  return listeDe(donnees, 'occurrences').filter((o): o is OccurrenceDuJour => {
    if (typeof o.debut !== 'string' || (typeof o.fin !== 'string' && !o.toute_la_journee)) return false;
    try {
      return jourOccurrence({ debut: o.debut }) === aujourdhui;
    } catch {
      return false;
    }
  });
}

/** A read of the items to answer started before the page opens, with the copies it has given so far. */
interface LectureAvancee {
  debut: number;
  promesse: Promise<Lecture>;
  copies: Lecture[];
  rappel: ((l: Lecture) => void) | null;
}

export class AVenir {
  echeances = $state<Objet[]>([]);
  mesTaches = $state<Objet[]>([]);
  compte = $state<Objet | null>(null);
  charge = $state<Objet[]>([]);
  chargeVue = $state(false);
  journee = $state<OccurrenceDuJour[]>([]);
  chargement = $state(false);
  horsLigne = $state<number | null>(null);
  horsLigneSynchro = $state(false);
  lu = $state(0);
  illisibles = $state<Set<Section>>(new Set());

  #avancee: LectureAvancee | null = null;
  #portee: string | null = null;
  #enCours: Promise<void> | null = null;
  #generation = 0;

  /**
   * Nothing within 180 s for the same scope unless forced; the load in flight
   * for the same scope answers. `avant`: the reads leave once it settles
   * (the page's first frame), the page showing its loading state meanwhile.
   */
  charger(force = false, avant: Promise<void> | null = null): Promise<void> {
    const portee = droits.portee;
    if (portee === this.#portee && this.#enCours) return this.#enCours;
    if (!force && portee === this.#portee && this.lu > 0 && Date.now() - this.lu < DUREE_A_VENIR_MS) return Promise.resolve();
    this.#portee = portee;
    const promesse = this.#charger(portee, avant).finally(() => {
      if (this.#enCours === promesse) this.#enCours = null;
    });
    this.#enCours = promesse;
    return promesse;
  }

  dansPortee<T extends Objet>(liste: T[]): T[] {
    const portee = droits.portee;
    return portee === 'tous' ? liste : liste.filter((e) => String(e.accreditation) === portee);
  }

  async #charger(portee: string, avant: Promise<void> | null): Promise<void> {
    const generation = this.#generation;
    const memePortee = () => generation === this.#generation && this.#portee === portee;
    this.chargement = true;
    if (avant) {
      await avant;
      if (!memePortee()) return;
    }
    const aujourdhui = dateDuJour();
    const appliquer: Record<Section, (d: unknown) => void> = {
      echeances: (d) => (this.echeances = listeDe(d, 'echeances')),
      taches: (d) => {
        const dans7 = dateDans(7);
        this.mesTaches = listeDe(d, 'taches').map((t) => ({ ...t, groupe: t.groupe ?? groupeTache(t, aujourdhui, dans7) }));
        this.compte = estObjet(d) && estObjet(d.compte) ? d.compte : null;
      },
      charge: (d) => {
        this.charge = listeDe(d, 'charge');
        if (this.charge.length > 0) this.chargeVue = true;
      },
      agenda: (d) => (this.journee = occurrencesDuJour(d, aujourdhui)),
    };
    // A quick copy or an answer from the server shows at once; offline answers wait for the end.
    const surCopie = (section: Section) => (l: Lecture) => {
      if (!memePortee() || l.hors_ligne) return;
      appliquer[section](l.donnees);
      this.chargement = false;
    };
    const moi = (droits.personne?.id as string | number | undefined) ?? null;
    const couches = couchesParDefaut().filter((c) => c === 'seance' || c === 'audience' || c === 'liberation');
    const lectures: Record<Section, Promise<Lecture>> = {
      echeances: avecSynchro(
        () => donneesApp.lireVite(cheminEcheances(portee), surCopie('echeances')),
        () => echeancesSynchro(portee),
      ),
      taches: avecSynchro(
        () => donneesApp.lireVite(cheminTaches('ouvertes', 'moi', portee), surCopie('taches')),
        () => tachesSynchro(portee, 'ouvertes', 'moi', moi),
      ),
      charge: donneesApp.lireVite('charge', surCopie('charge')),
      agenda: lireAgenda(aujourdhui, aujourdhui, portee, couches, 'moi', surCopie('agenda')),
    };
    const issues = await Promise.allSettled(SECTIONS.map((s) => lectures[s]));
    if (!memePortee()) return;
    const illisibles = new Set<Section>();
    let horsLigne: Lecture | null = null;
    SECTIONS.forEach((s, i) => {
      const issue = issues[i];
      if (issue.status === 'rejected') return void illisibles.add(s);
      appliquer[s](issue.value.donnees);
      if (issue.value.hors_ligne && horsLigne === null) horsLigne = issue.value;
    });
    this.illisibles = illisibles;
    this.horsLigne = horsLigne ? (horsLigne as Lecture).quand_ms : null;
    this.horsLigneSynchro = horsLigne ? (horsLigne as Lecture).synchro === true : false;
    this.chargement = false;
    if (illisibles.size === SECTIONS.length) {
      // Nothing was read: the next opening tries again.
      throw (issues[0] as PromiseRejectedResult).reason;
    }
    this.lu = Date.now();
  }

  /**
   * Starts the page's read of the items to answer ahead of the page (at
   * start-up, beside the rights it waits for), so that its first copy does
   * not wait for the page to mount; `envoyee`, the same read sent by the
   * start-up once the account was known, whose answers it takes.
   */
  avancerARepondre(envoyee: LectureEnvoyee | null = null): void {
    const copies: Lecture[] = [];
    const avancee: LectureAvancee = {
      debut: Date.now(),
      copies,
      rappel: null,
      promesse: donneesApp.lireVite(CHEMIN_A_VENIR, (l) => (avancee.rappel ? avancee.rappel(l) : copies.push(l)), envoyee),
    };
    // Taken by the page, or never: its failure is the page's to show.
    avancee.promesse.catch(() => {});
    this.#avancee = avancee;
  }

  /** The page's read of the items to answer: the one started ahead when it is still within the page's freshness, else a new one. */
  lireARepondre(surCopie: (l: Lecture) => void): Promise<Lecture> {
    const avancee = this.#avancee;
    this.#avancee = null;
    if (!avancee || Date.now() - avancee.debut >= DUREE_A_VENIR_MS)
      return donneesApp.lireVite(CHEMIN_A_VENIR, surCopie);
    avancee.rappel = surCopie;
    for (const l of avancee.copies.splice(0)) surCopie(l);
    return avancee.promesse;
  }

  changementDeCompte(): void {
    this.#avancee = null;
    this.#generation++;
    this.#enCours = null;
    this.#portee = null;
    this.echeances = [];
    this.mesTaches = [];
    this.charge = [];
    this.journee = [];
    this.compte = null;
    this.chargeVue = false;
    this.chargement = false;
    this.lu = 0;
  }
}

export const aVenir = new AVenir();
appli.surChangementDeCompte(() => aVenir.changementDeCompte());
