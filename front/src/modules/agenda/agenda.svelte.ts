// The agenda's state: the layers and task scope asked for, the 8-week blocks
// read (each answer dropped when the load key changed, or a later read of its
// block began, while it travelled), the year's counts, the open panel, the
// notice, and the agenda's writes on the records' protocol: a move with its
// revision and its undo, a release cancelled, a task created. One instance,
// opened afresh with its screen.

import { appareil } from '../../noyau/appareil.svelte';
import { appli } from '../../noyau/appli.svelte';
import { donneesApp } from '../../noyau/api';
import { ApiDepenses } from '../../noyau/api/depenses';
import { aVenir } from '../../noyau/aVenir.svelte';
import { dateDuJour } from '../../noyau/dates';
import { droits } from '../../noyau/droits.svelte';
import { texteRejet } from '../../noyau/erreurs';
import type { Lecture } from '../../noyau/lectures';
import { ecouterRelectures, GardeLecture, Protocole, type Issue } from '../../noyau/protocole.svelte';
import { lireAgenda, lireBloc } from '../../noyau/synchro';
import { avantDeplacementDe, liberationDe, occurrencesDe, type Liberation, type OccurrenceAgenda } from './fiches';
import { deplacable, ecritureDeplacement, parJour, positionDe } from './regles';
import { NATURES, texteDeplace } from './titres';

export type GenreNouveau = 'seance' | 'tache' | 'liberation';

/** What the reading panel shows; `depuis` is the day panel an occurrence was opened from. */
export type Panneau =
  | { sorte: 'occurrence'; o: OccurrenceAgenda; depuis: string | null }
  | { sorte: 'liberation'; o: OccurrenceAgenda; depuis: string | null; confirmer: boolean }
  | { sorte: 'jour'; jour: string }
  | { sorte: 'nouveau'; jour: string; heure: number | null; genre: GenreNouveau | null }
  | { sorte: 'heure'; o: OccurrenceAgenda }
  | { sorte: 'modifierLiberation'; liberation: Liberation; o: OccurrenceAgenda; depuis: string | null };

export interface Avis {
  texte: string;
  annuler: (() => void) | null;
}

export const DUREE_AVIS_MS = 10_000;
const TEXTE_REPRISE = 'Un rapport de dépenses a repris cette libération : elle ne se déplace plus.';

/** The background kinds the agenda's layers are made of. */
const GENRES_AGENDA = ['seances', 'taches', 'echeances', 'griefs'];

export class Agenda {
  couches = $state<Set<string>>(new Set(NATURES));
  tachesSyndicat = $state(false);
  /** Raw: the answers are replaced whole, never changed in place; a deep proxy would track every item read. */
  blocs = $state.raw<Record<number, OccurrenceAgenda[]>>({});
  /** The time of the latest block answer read from an offline copy. */
  horsLigne = $state<number | null>(null);
  erreur = $state<string | null>(null);
  annee = $state(Number(dateDuJour().slice(0, 4)));
  /** Items per month of `annee`, or null while not read. */
  comptes = $state<number[] | null>(null);
  // Raw: replaced whole; an item keeps its identity from the blocks.
  panneau = $state.raw<Panneau | null>(null);
  avis = $state.raw<Avis | null>(null);

  readonly liberationsVisibles = $derived(appli.compte?.portee_depenses === true && droits.pourDepenses.length > 0);
  readonly couchesDemandees = $derived(NATURES.filter((n) => n !== 'liberation' || this.liberationsVisibles));
  readonly taches = $derived(this.tachesSyndicat ? 'syndicat' : 'moi');
  /** A new key drops every block: the scope, the task scope or the release layer changed. */
  readonly cleChargement = $derived(`${droits.portee}|${this.taches}|${this.liberationsVisibles}`);
  readonly visibles = $derived(new Set([...this.couches].filter((c) => c !== 'liberation' || this.liberationsVisibles)));
  // Each block's arrival regroups the items, but a day whose items did not change keeps its list.
  #joursAvant = new Map<string, OccurrenceAgenda[]>();
  readonly jours = $derived.by(() => (this.#joursAvant = parJour(Object.values(this.blocs), this.visibles, this.#joursAvant)));

  #cle: string | null = null;
  /** Bumped whenever the blocks are dropped: an answer read before is not kept. */
  #generation = 0;
  /** The blocks travelling, since the blocks were last dropped. */
  #enCours = new Set<number>();
  readonly #enDeplacement = new Set<string>();
  /** Each block's latest read alone is kept: an earlier one may answer from before a move. */
  readonly #lecturesBloc = new Map<number, GardeLecture>();
  readonly #comptes = new GardeLecture();
  readonly #liberation = new GardeLecture();
  #minuterie: ReturnType<typeof setTimeout> | null = null;
  /** Moves and cancellations: their texts are the notice. */
  readonly #protocole = new Protocole({ montrer: (t) => this.montrerAvis(t) });
  /** Creations from the panel: their texts go to the app's message line. */
  readonly #creations = new Protocole({});

  /** The screen opens: layers, task scope, blocks, panel and notice start afresh. */
  ouvrir(): void {
    this.couches = new Set(NATURES);
    this.tachesSyndicat = false;
    this.annee = Number(dateDuJour().slice(0, 4));
    this.panneau = null;
    this.fermerAvis();
    this.#oublier();
    this.#cle = null;
  }

  #oublier(): void {
    this.#generation++;
    this.blocs = {};
    this.#enCours = new Set();
    this.horsLigne = null;
    this.comptes = null;
  }

  /** On a new load key: every block, the offline time and the counts dropped, the counts read again. */
  suivreCle(): void {
    if (this.#cle === this.cleChargement) return;
    this.#cle = this.cleChargement;
    this.#oublier();
    this.lireComptes();
    void aVenir.charger().catch(() => {});
  }

  /** Reads the blocks not held nor travelling; the cached copy shows first. */
  charger(numeros: Iterable<number>): void {
    this.suivreCle();
    for (const n of numeros) this.#chargerBloc(n);
  }

  /** Holds while the load key and the blocks held are those of now. */
  #encore(): () => boolean {
    const cle = this.cleChargement;
    const generation = this.#generation;
    return () => cle === this.cleChargement && generation === this.#generation;
  }

  /** A read of block `n` starts: it holds while `encore` does and no later read of the block began. */
  #lectureBloc(n: number, encore: () => boolean): () => boolean {
    let garde = this.#lecturesBloc.get(n);
    if (!garde) this.#lecturesBloc.set(n, (garde = new GardeLecture()));
    return garde.commencer(encore);
  }

  #chargerBloc(n: number): void {
    const enCours = this.#enCours;
    if (this.blocs[n] !== undefined || enCours.has(n)) return;
    enCours.add(n);
    const encore = this.#lectureBloc(n, this.#encore());
    const garder = (l: Lecture) => {
      if (encore()) this.blocs = { ...this.blocs, [n]: occurrencesDe(l.donnees) };
    };
    lireBloc(n, droits.portee, this.couchesDemandees, this.taches, garder)
      .then((l) => {
        if (!encore()) return;
        garder(l);
        if (l.hors_ligne) this.horsLigne = l.quand_ms;
        this.erreur = null;
      })
      .catch((e) => {
        if (encore()) this.erreur = texteRejet(e, 'donnees');
      })
      .finally(() => enCours.delete(n));
  }

  /** Every loaded block read again from the server (no cached copy first), then the year counts. */
  async recharger(): Promise<void> {
    const encore = this.#encore();
    await Promise.allSettled(
      Object.keys(this.blocs).map(async (k) => {
        const courante = this.#lectureBloc(Number(k), encore);
        const l = await lireBloc(Number(k), droits.portee, this.couchesDemandees, this.taches);
        if (courante()) this.blocs = { ...this.blocs, [k]: occurrencesDe(l.donnees) };
      }),
    );
    this.lireComptes();
  }

  /** The desktop's items per month of `annee`; a failure leaves the months without count. */
  lireComptes(): void {
    if (appareil.telephone) return;
    const cle = this.cleChargement;
    const pour = this.annee;
    const courante = this.#comptes.commencer(() => cle === this.cleChargement && pour === this.annee);
    const compter = (l: Lecture) => {
      if (!courante()) return;
      const parMois = Array<number>(12).fill(0);
      for (const [jour, items] of parJour([occurrencesDe(l.donnees)], this.visibles))
        if (jour.startsWith(`${pour}-`)) parMois[Number(jour.slice(5, 7)) - 1] += items.length;
      this.comptes = parMois;
    };
    lireAgenda(`${pour}-01-01`, `${pour}-12-31`, droits.portee, this.couchesDemandees, this.taches, compter).then(compter, () => {});
  }

  /** Another year shown: its counts read. */
  changerAnnee(annee: number): void {
    if (annee === this.annee) return;
    this.annee = annee;
    this.comptes = null;
    this.lireComptes();
  }

  /**
   * The reads again the back end's events call for: a background pass that changed a kind of the
   * agenda, or pending sends that left. Skipped while a move runs (it reads again when it ends).
   */
  ecouterRelectures(): () => void {
    const relire = () => {
      if (this.#enDeplacement.size === 0 && Object.keys(this.blocs).length > 0) void this.recharger();
    };
    return ecouterRelectures(GENRES_AGENDA, relire, relire);
  }

  readonly #capacites = $derived({
    peut: (a: string, c: string) => droits.peut(a, c),
    liberationsVisibles: this.liberationsVisibles,
    livres: new Set(droits.pourDepenses.map((a) => String(a.id))),
  });

  deplacable(o: OccurrenceAgenda): boolean {
    return deplacable(o, this.#capacites);
  }

  teinte(o: OccurrenceAgenda): string {
    return o.nature === 'liberation' ? 'var(--liberation)' : o.couleur || droits.couleurDe(String(o.accreditation ?? ''));
  }

  // --- the notice ---

  /** A notice replaces the previous one and goes after 10 s. */
  montrerAvis(texte: string, annuler: (() => void) | null = null): void {
    const avis = { texte, annuler };
    this.avis = avis;
    if (this.#minuterie) clearTimeout(this.#minuterie);
    this.#minuterie = setTimeout(() => {
      if (this.avis === avis) this.avis = null;
    }, DUREE_AVIS_MS);
  }

  fermerAvis(): void {
    if (this.#minuterie) clearTimeout(this.#minuterie);
    this.#minuterie = null;
    this.avis = null;
  }

  // --- writes ---

  /**
   * Moves an occurrence to a new wall-clock start and end: a meeting with the revision just read, a
   * release only while no report took it over. Then every block is read again and the notice offers
   * the undo; on failure too the blocks are read again. Moves of different items are not serialised.
   */
  async deplacer(o: OccurrenceAgenda, debut: string, fin: string | null, annulation = false): Promise<void> {
    const id = String(o.id);
    if (this.#enDeplacement.has(id)) return;
    const avant = positionDe(o);
    const ecriture = ecritureDeplacement(o, debut, fin);
    if (!avant || !ecriture) return;
    this.#enDeplacement.add(id);
    try {
      let revision: string | null = null;
      if (ecriture.lireAvant) {
        const lu = avantDeplacementDe((await donneesApp.lire(ecriture.chemin, false)).donnees);
        if (o.nature === 'liberation' && !lu.modifiable) return this.montrerAvis(TEXTE_REPRISE);
        if (o.nature === 'seance') revision = lu.revision;
      }
      // Any failure (a meeting changed elsewhere, off line included): the blocks are read again
      // and the error's text is the notice.
      const issue = await this.#protocole.ecrire({
        chemin: ecriture.chemin,
        corps: ecriture.corps,
        methode: ecriture.methode,
        revision,
        montrer: false,
        texteEchec: (e) => texteRejet(e, 'donnees'),
      });
      await this.recharger();
      if (issue.sorte === 'echec') return this.montrerAvis(issue.texte);
      if (issue.sorte !== 'fait') return;
      if (annulation) return this.montrerAvis('Déplacement annulé.');
      const avecHeure = o.nature === 'seance' || (o.nature === 'liberation' && !o.toute_la_journee && debut.length > 10);
      const bouge = { ...o, debut, fin: fin ?? undefined };
      this.montrerAvis(texteDeplace(o.nature ?? '', debut, avecHeure), () => {
        this.avis = null;
        void this.deplacer(bouge, avant.debut, avant.fin, true);
      });
      const p = this.panneau;
      if (p && 'o' in p && p.o.id === o.id) this.panneau = null;
    } catch (e) {
      await this.recharger();
      this.montrerAvis(texteRejet(e, 'donnees'));
    } finally {
      this.#enDeplacement.delete(id);
    }
  }

  /** Reads a release for its card; `prendre` gets it while no later read began. */
  lireLiberation(identifiant: string, prendre: (l: Liberation) => void): Promise<void> {
    const courante = this.#liberation.commencer();
    return ApiDepenses.liberation(identifiant, (l) => {
      if (courante()) prendre(liberationDe(l.donnees));
    }).then(
      () => {},
      (e) => {
        if (courante()) throw e;
      },
    );
  }

  /** Cancels a release; its failure's text is answered for the card, not shown as a notice. */
  annulerLiberation(identifiant: string): Promise<Issue> {
    return this.#protocole.ecrire({
      chemin: cheminLiberation(identifiant),
      corps: {},
      methode: 'DELETE',
      montrer: false,
      texteEchec: (e) => texteRejet(e, 'donnees'),
    });
  }

  /** Creates a task from the panel (its id, drawn once per form, makes a retry create it once). */
  creerTache(corps: Record<string, unknown>): Promise<Issue> {
    return this.#creations.ecrire({ chemin: 'taches', corps, methode: 'POST', texteEchec: (e) => texteRejet(e, 'donnees') });
  }
}

const cheminLiberation = (identifiant: string) => `liberations/${encodeURIComponent(identifiant)}`;

export const agenda = new Agenda();
