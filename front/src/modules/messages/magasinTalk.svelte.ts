// The chat store: what the chat screens share (the chat service's state,
// every room, the union's registry of managed rooms and channels, the
// directory, the unread counters of the navigation), refreshed by one timer
// (every 30 s while the messages screen is shown, every 5 min otherwise, and
// on window focus); and the followed-room registry that decides which room
// the back end watches.

import { ApiTalk, donneesApp, type ConnexionTalk, type Salle } from '../../noyau/api';
import { appli } from '../../noyau/appli.svelte';
import { ChangementsPendantLecture, GardeLecture } from '../../noyau/protocole.svelte';
import {
  definirActeurPont,
  estDiscussion,
  estIntrouvable,
  lireCanal,
  lireCanaux,
  remplacerParId,
  type Canal,
} from './regles';
import { lirePostes, type PosteConseiller } from './conseillers';
import { texteRejet } from '../../noyau/erreurs';
import { chaineOpt, chaineOuNul, champ, estObjet, liste, objet, objets, texte } from '../../noyau/lecteurs';

export const TEXTE_PAS_ENCORE_APPLIQUE = 'La messagerie ne répond pas : ce sera appliqué dès que possible.';

export const PERIODE_ECRAN_MS = 30_000;
export const PERIODE_FOND_MS = 300_000;

export interface SalleGeree {
  jeton_talk?: string | null;
  [cle: string]: unknown;
}

export interface PersonneAnnuaire {
  id: string;
  nom: string;
  role?: string;
  rulva_uid: string | null;
}

export interface Annuaire {
  moi?: { rulva_uid?: string | null };
  groupes?: Array<{ groupe: { titre: string; accreditation?: string }; personnes: PersonneAnnuaire[] }>;
}

/** The directory as the server sends it; a group or a person that is no record is left out, a wrong-typed field reads as absent. */
export function lireAnnuaire(v: unknown): Annuaire | null {
  if (!estObjet(v)) return null;
  const moi = v.moi;
  return {
    moi: estObjet(moi) ? { rulva_uid: chaineOuNul(moi.rulva_uid) } : undefined,
    groupes: Array.isArray(v.groupes)
      ? objets(v.groupes).map((g) => {
          const groupe = objet(g.groupe);
          return {
            groupe: { titre: texte(groupe.titre), accreditation: chaineOpt(groupe.accreditation) },
            personnes: objets(g.personnes).map((p) => ({
              id: texte(p.id),
              nom: texte(p.nom),
              role: chaineOpt(p.role),
              rulva_uid: chaineOuNul(p.rulva_uid) ?? null,
            })),
          };
        })
      : undefined,
  };
}

/** The answer of a channel write. */
export interface EcritureCanal {
  canal?: Canal;
  synchronise?: boolean;
  [cle: string]: unknown;
}

const enc = encodeURIComponent;
const nonLue = (s: Salle) => (s.unreadMessages ?? 0) > 0 && s.notificationLevel !== 3;

export class MagasinTalk {
  vue = $state<ConnexionTalk | null>(null);
  toutes = $state<Salle[]>([]);
  horsLigne = $state(false);
  erreur = $state<string | null>(null);
  gerees = $state<SalleGeree[] | null>(null);
  annuaire = $state<Annuaire | null>(null);
  annuaireErreur = $state<string | null>(null);
  canaux = $state<Canal[] | null>(null);
  canauxErreur = $state<string | null>(null);

  jetonsGeres = $derived.by(() => {
    const jetons = new Set<string>();
    for (const g of this.gerees ?? []) if (typeof g?.jeton_talk === 'string') jetons.add(g.jeton_talk);
    for (const c of this.canaux ?? []) if (typeof c?.jeton_talk === 'string') jetons.add(c.jeton_talk);
    return jetons;
  });
  salles = $derived(this.toutes.filter((s) => estDiscussion(s, this.jetonsGeres)));
  nonLusDiscussions = $derived(this.salles.filter(nonLue).length);
  nonLusCanaux = $derived.by(() => {
    const actifs = new Set(
      (this.canaux ?? []).filter((c) => !c.archive && typeof c.jeton_talk === 'string').map((c) => c.jeton_talk),
    );
    return this.toutes.filter((s) => actifs.has(s.token) && nonLue(s)).length;
  });
  nonLus = $derived(this.nonLusDiscussions + this.nonLusCanaux);
  uid = $derived(this.vue?.uid ?? null);

  #ecranOuvert = false;
  #minuterie: ReturnType<typeof setTimeout> | null = null;
  #dejaDemarre = false;
  // The latest refresh alone sets the rooms; what this device changed in them
  // since it began stays in its answer, which the service may have made before.
  readonly #lectureSalles = new GardeLecture();
  readonly #changementsSalles = new ChangementsPendantLecture<Salle>();
  // The channels' and the registry's latest reads alone are kept: an earlier one may answer from
  // before a channel write.
  readonly #lectureCanaux = new GardeLecture();
  readonly #lectureRegistre = new GardeLecture();
  #registreCharge = false;
  #jetonsVus = new Set<string>();

  // The service's features as a set: every drawn message asks about a few,
  // and a search through the deep state's array cost a tracked read per item.
  #fonctions = $derived(new Set(this.vue?.capacites?.fonctions ?? []));

  /** Whether the chat service offers that feature. */
  a(fonction: string): boolean {
    return this.#fonctions.has(fonction);
  }

  demarrer(): void {
    if (this.#dejaDemarre) return;
    this.#dejaDemarre = true;
    donneesApp
      .lire('messagerie/moi')
      .then((l) => {
        if (estObjet(l?.donnees)) definirActeurPont(l.donnees.pont_uid);
      })
      .catch(() => {});
    if (typeof window !== 'undefined') window.addEventListener('focus', () => void this.rafraichir());
    void this.rafraichir();
  }

  async ouvrir(oui: boolean): Promise<void> {
    this.#ecranOuvert = oui;
    if (!oui) return this.#armer();
    await Promise.all([this.chargerRegistre(), this.chargerCanaux(), this.etat()]);
    await this.rafraichir();
  }

  async etat(rafraichir = false): Promise<void> {
    try {
      this.vue = await ApiTalk.etat(rafraichir);
    } catch {
      this.vue = null;
    }
  }

  async rafraichir(): Promise<void> {
    // 1.
    const courante = this.#lectureSalles.commencer();
    this.#changementsSalles.commencer();
    void this.#remplirVite();
    try {
      // 2.
      if (!this.vue) await this.etat();
      if (this.vue?.connecte) {
        // 3. A registry read by this very refresh is fresh: step 5 is not needed then.
        const lu = !this.#registreCharge;
        if (lu) await Promise.all([this.chargerRegistre(), this.chargerCanaux()]);
        // 4.
        const reponse = await ApiTalk.salles();
        const recues = liste<Salle>(reponse?.salles).filter((s) => estObjet(s) && typeof s.token === 'string');
        // 5. A new room may be one the union manages: it must leave the discussions.
        if (!lu && this.#registreCharge && reponse?.hors_ligne !== true && recues.some((s) => !this.#jetonsVus.has(s.token)))
          await this.chargerRegistre();
        // 6.–7.
        for (const s of recues) this.#jetonsVus.add(s.token);
        if (courante()) {
          this.toutes = this.#changementsSalles.appliquer(recues);
          this.horsLigne = reponse?.hors_ligne === true;
          this.erreur = null;
        }
      }
    } catch (e) {
      // 8.
      this.erreur = texteRejet(e, 'talk');
    }
    if (courante()) this.#changementsSalles.finir();
    this.#armer();
  }

  #armer(): void {
    if (this.#minuterie !== null) clearTimeout(this.#minuterie);
    this.#minuterie = setTimeout(
      () => {
        this.#minuterie = null;
        void this.rafraichir();
      },
      this.#ecranOuvert ? PERIODE_ECRAN_MS : PERIODE_FOND_MS,
    );
  }

  /** The list at once from the caches, while it is empty. */
  async #remplirVite(): Promise<void> {
    if (this.toutes.length > 0) return;
    try {
      const [gardees, registre, canaux] = await Promise.all([
        ApiTalk.sallesGardees().catch(() => null),
        donneesApp.relire('messagerie/salles'),
        donneesApp.relire('messagerie/canaux'),
      ]);
      const salles = liste<Salle>(gardees?.salles);
      if (this.toutes.length > 0 || salles.length === 0 || !registre) return;
      if (this.gerees === null) this.gerees = liste<SalleGeree>(champ(registre.donnees, 'salles'));
      if (this.canaux === null && canaux) this.canaux = lireCanaux(champ(canaux.donnees, 'canaux'));
      this.toutes = salles;
    } catch {
      // the network answer comes anyway
    }
  }

  oublier(): void {
    this.vue = null;
    this.toutes = [];
    this.horsLigne = false;
    this.gerees = null;
    this.annuaire = null;
    this.annuaireErreur = null;
    this.canaux = null;
    this.canauxErreur = null;
    this.erreur = null;
    this.#registreCharge = false;
    this.#jetonsVus = new Set();
    this.#changementsSalles.finir();
  }

  /** A new user: the store empties and, once started, reads again. */
  changementDeCompte(): void {
    this.oublier();
    if (this.#dejaDemarre) void this.rafraichir();
  }

  #avecSyndicat(): boolean {
    return appli.compte?.connecte === true && appli.compte?.syndicat === true;
  }

  async chargerRegistre(): Promise<void> {
    const courante = this.#lectureRegistre.commencer();
    try {
      if (this.#avecSyndicat()) {
        const gerees = liste<SalleGeree>(champ((await donneesApp.lire('messagerie/salles', true)).donnees, 'salles'));
        if (courante()) this.gerees = gerees;
      }
    } catch {
      // the previous registry stays
    }
    this.#registreCharge = true;
  }

  async chargerCanaux(): Promise<void> {
    if (!this.#avecSyndicat()) return;
    const courante = this.#lectureCanaux.commencer();
    try {
      const canaux = lireCanaux(champ((await donneesApp.lire('messagerie/canaux', true)).donnees, 'canaux'));
      if (canaux.some((c) => c?.puis_gerer === true && !c.demandes_en_attente)) {
        try {
          const geres = lireCanaux(champ((await donneesApp.lire('messagerie/canaux?gerer=1', true)).donnees, 'canaux'));
          const demandes = new Map(geres.map((c) => [c?.id, c?.demandes_en_attente ?? 0]));
          for (const c of canaux) c.demandes_en_attente = demandes.get(c.id) ?? 0;
        } catch {
          // the counts stay as they came
        }
      }
      if (!courante()) return;
      this.canaux = canaux;
      this.canauxErreur = null;
    } catch (e) {
      if (courante()) this.canauxErreur = estIntrouvable(e) ? 'introuvable' : texteRejet(e);
    }
  }

  async chargerAnnuaire(): Promise<void> {
    if (!this.#avecSyndicat()) return;
    try {
      this.annuaire = lireAnnuaire((await donneesApp.lire('messagerie/annuaire', true)).donnees);
      this.annuaireErreur = null;
    } catch (e) {
      this.annuaireErreur = estIntrouvable(e)
        ? 'introuvable'
        : estObjet(e) && e.code === 'RULVA_INDISPONIBLE'
          ? 'rulva'
          : texteRejet(e);
    }
  }

  async canauxADecouvrir(): Promise<Canal[]> {
    return lireCanaux(champ((await donneesApp.lire('messagerie/canaux?decouvrir=1', false)).donnees, 'canaux'));
  }

  async canauxAGerer(): Promise<Canal[]> {
    return lireCanaux(champ((await donneesApp.lire('messagerie/canaux?gerer=1', false)).donnees, 'canaux'));
  }

  async fiche(canal: Pick<Canal, 'id'>): Promise<Canal> {
    const fiche = lireCanal(champ((await donneesApp.lire(`messagerie/canaux/${enc(canal.id)}`, false)).donnees, 'canal'));
    // An answer without its channel fails the read, as the screen's own reading of it did.
    if (!fiche) throw new TypeError('messagerie/canaux: réponse sans canal');
    return fiche;
  }

  // --- channel writes -------------------------------------------------------------

  async #ecrireCanal(chemin: string, corps: unknown, methode = 'POST'): Promise<EcritureCanal> {
    // 1.
    const reponse = await donneesApp.ecrire<EcritureCanal>(chemin, corps, methode);
    // 2.
    if (estObjet(reponse) && reponse.synchronise === false) appli.message = TEXTE_PAS_ENCORE_APPLIQUE;
    // 3.
    const canal = estObjet(reponse) ? reponse.canal : undefined;
    if (this.canaux && estObjet(canal) && canal.id !== undefined)
      this.canaux = canal.membre === true ? remplacerParId(this.canaux, canal) : this.canaux.filter((c) => c.id !== canal.id);
    // 4.
    await Promise.all([this.chargerCanaux(), this.chargerRegistre()]);
    void this.rafraichir();
    return reponse;
  }

  rejoindre(canal: Pick<Canal, 'id'>): Promise<EcritureCanal> {
    return this.#ecrireCanal(`messagerie/canaux/${enc(canal.id)}/rejoindre`, {});
  }

  quitter(canal: Pick<Canal, 'id'>): Promise<EcritureCanal> {
    return this.#ecrireCanal(`messagerie/canaux/${enc(canal.id)}/quitter`, {});
  }

  creerCanal(corps: Record<string, unknown>): Promise<EcritureCanal> {
    return this.#ecrireCanal('messagerie/canaux', corps);
  }

  modifierCanal(canal: Pick<Canal, 'id'>, corps: Record<string, unknown>): Promise<EcritureCanal> {
    return this.#ecrireCanal(`messagerie/canaux/${enc(canal.id)}`, corps, 'PATCH');
  }

  ajouterMembre(canal: Pick<Canal, 'id'>, personne: string): Promise<EcritureCanal> {
    return this.#ecrireCanal(`messagerie/canaux/${enc(canal.id)}/membres`, { personne });
  }

  retirerMembre(canal: Pick<Canal, 'id'>, personne: string): Promise<EcritureCanal> {
    return this.#ecrireCanal(`messagerie/canaux/${enc(canal.id)}/membres/${enc(personne)}`, {}, 'DELETE');
  }

  deciderDemande(canal: Pick<Canal, 'id'>, demande: string, decision: 'accepter' | 'refuser'): Promise<EcritureCanal> {
    return this.#ecrireCanal(`messagerie/canaux/${enc(canal.id)}/demandes/${enc(demande)}`, { decision });
  }

  async conseillers(accreditation?: string): Promise<PosteConseiller[]> {
    const chemin = accreditation ? `messagerie/conseillers?accreditation=${enc(accreditation)}` : 'messagerie/conseillers';
    return lirePostes(champ((await donneesApp.lire(chemin, false)).donnees, 'conseillers'));
  }

  async reglerConseiller(id: string, corps: Record<string, unknown>): Promise<EcritureCanal> {
    const reponse = await donneesApp.ecrire<EcritureCanal>(`messagerie/conseillers/${enc(id)}`, corps, 'PUT');
    if (estObjet(reponse) && reponse.synchronise === false) appli.message = TEXTE_PAS_ENCORE_APPLIQUE;
    return reponse;
  }

  // --- rooms changed locally ------------------------------------------------------------

  /** A room changed here: it takes the place of the one of its token, or comes first. */
  remplacer(salle: Salle): void {
    this.#changer((toutes) => {
      const i = toutes.findIndex((s) => s.token === salle.token);
      if (i < 0) return [salle, ...toutes];
      const copie = [...toutes];
      copie[i] = salle;
      return copie;
    });
  }

  retirer(token: string): void {
    this.#changer((toutes) => toutes.filter((s) => s.token !== token));
  }

  marquerLue(token: string, id: number): void {
    this.#changer((toutes) =>
      toutes.map((s) =>
        s.token === token
          ? { ...s, unreadMessages: 0, unreadMention: false, lastReadMessage: Math.max(s.lastReadMessage ?? 0, id) }
          : s,
      ),
    );
  }

  #changer(changement: (toutes: Salle[]) => Salle[]): void {
    this.toutes = this.#changementsSalles.noter(this.toutes, changement);
  }
}

export const magasinTalk = new MagasinTalk();

// A new user starts from an empty store.
appli.surChangementDeCompte(() => magasinTalk.changementDeCompte());

// --- followed rooms ----------------------------------------------------------------------

// One entry per open view (each open conversation, the running call), the
// most recent last; the back end watches the most recent one's room.
const suivies = new Map<string, string>();

export function suivreSalle(cle: string, token: string): void {
  suivies.delete(cle);
  suivies.set(cle, token);
  ApiTalk.suivre(token).catch(() => {});
}

export function lacherSalle(cle: string): void {
  if (!suivies.delete(cle)) return;
  const restantes = [...suivies.values()];
  ApiTalk.suivre(restantes.length > 0 ? restantes[restantes.length - 1] : null).catch(() => {});
}

export function salleRegardee(token: string): boolean {
  if (typeof document === 'undefined') return false;
  return document.visibilityState === 'visible' && document.hasFocus() && [...suivies.values()].includes(token);
}
