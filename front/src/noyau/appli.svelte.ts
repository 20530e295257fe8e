// The application store: start-up result, account, cloud status and its
// synchronisation, notebook changes waiting, pending sends, and the banner
// message through which every screen speaks to the user.

import {
  boiteEnvois,
  commandes,
  coquille,
  ecouterEvenement,
  lireEnvois,
  type Compte,
  type Demarrage,
  type EtatAnnonces,
  type EtatRulva,
  type FolienServeur,
} from './api';
import { heureMinutes } from './dates';
import { depart } from './api/depart';
import { texteBrut, texteRejet, type RegleErreur } from './erreurs';
import { effacerBrouillons } from './stockage';
import { estObjet } from './lecteurs';

export const TEXTE_REVOQUE = 'Cet appareil a été retiré de votre compte QuorvaneWeb : ses données ont été effacées.';
export const TEXTE_PERIMEE = "Cette version de l'app n'est plus acceptée par QuorvaneWeb : mettez-la à jour.";
export const TEXTE_NOUVELLE_AUTORISATION =
  'Une nouvelle autorisation de QuorvaneWeb est demandée une fois : elle donne aussi accès à vos documents et à vos messages.';
const CONNEXION_ANNULEE = 'Connexion annulée.';

const estNombre = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function estEtatRulva(v: unknown): v is EtatRulva {
  return estObjet(v) && typeof v.connecte === 'boolean' && (v.derniere === null || v.derniere === undefined || estObjet(v.derniere));
}

function estEtatAnnonces(v: unknown): v is EtatAnnonces {
  return estObjet(v) && estNombre(v.en_attente) && Array.isArray(v.bloquees);
}

/** How many pending sends of a list have not failed. */
function sansErreur(liste: unknown): number {
  return lireEnvois(liste).filter((e) => !e.erreur).length;
}

export class Appli {
  demarrage = $state<Demarrage | null>(null);
  compte = $state<Compte | null>(null);
  connexionEnCours = $state(false);
  foliensServeur = $state<FolienServeur[]>([]);
  rulva = $state<EtatRulva | null>(null);
  rulvaConnexion = $state(false);
  progres = $state<{ fait: number; total: number } | null>(null);
  annonces = $state<EtatAnnonces | null>(null);
  envoisEnAttente = $state(0);
  message = $state<string | null>(null);

  // Hooks of the notebook screen while it is mounted.
  surSynchro: (() => void) | null = null;
  pendantSynchro: (() => void) | null = null;
  surOrdre: (() => void) | null = null;
  // The guard may wait for a save in flight before it answers.
  avantDeQuitter: (() => boolean | Promise<boolean>) | null = null;

  #crochets: Array<() => void> = [];
  #cleUsager: string | null | undefined = undefined;
  #debutSynchro = 0;
  #dernierBilan = 0;
  #minuterie: ReturnType<typeof setTimeout> | null = null;
  #deconnexion = false;

  connecte = $derived(this.compte?.connecte === true);
  membre = $derived(this.compte?.connecte === true && this.compte?.membre === true);

  texteRulva = $derived.by(() => {
    const r = this.rulva;
    if (!r?.connecte) return '';
    let texte: string;
    const d = r.derniere;
    if (r.en_cours) {
      const p = this.progres;
      texte = p && p.total > 0 ? `Synchronisation ${p.fait} / ${p.total}…` : 'Synchronisation…';
    } else if (d?.erreur) texte = d.passagere ? 'Hors ligne' : `Documents : ${d.erreur}`;
    else if (d) texte = `À jour · ${heureMinutes(d.quand_ms)}`;
    else texte = 'Documents connectés';
    const attente = (this.annonces?.en_attente ?? 0) + this.envoisEnAttente;
    if (attente > 0) texte += ` · ${attente} en attente`;
    return texte;
  });

  etatRulva = $derived.by(() => {
    const r = this.rulva;
    if (!r?.connecte) return 'aucun';
    if (r.en_cours) return 'en-cours';
    if (r.derniere?.erreur) return r.derniere.passagere ? 'hors-ligne' : 'erreur';
    return 'ok';
  });

  /** The one place a rejection is shown: its sentence, worded by `regle`, becomes the app's message. */
  erreur(e: unknown, regle: RegleErreur = 'generale'): void {
    this.message = texteRejet(e, regle);
  }

  surChangementDeCompte(fonction: () => void): () => void {
    this.#crochets.push(fonction);
    return () => {
      this.#crochets = this.#crochets.filter((f) => f !== fonction);
    };
  }

  async demarrer(): Promise<void> {
    try {
      this.demarrage = await (depart.demarrer() ?? commandes.demarrer());
    } catch (e) {
      this.erreur(e);
    }
  }

  /**
   * `surCompte` is called once, when the account is applied (before the checks that follow) or the load has failed;
   * `avant`, when given, holds those checks (the cloud's, the server's notebooks) until it settles.
   */
  async chargerCompte(surCompte: () => void = () => {}, avant: Promise<void> | null = null): Promise<void> {
    let dit = false;
    const dire = () => {
      if (!dit) surCompte();
      dit = true;
    };
    try {
      // The load stops at its first failure, the cloud status first. The
      // reads that do not wait for one another go together: the cloud status
      // with the announcements, the account after that status, then the
      // cloud checks with the server's notebooks. The first load takes what
      // the start-up already sent (the account there also waits for the status).
      const rulvaDepart = depart.rulvaEtat();
      const compteDepart = depart.compte();
      const annoncesDepart = depart.annoncesEtat();
      const rulva = rulvaDepart ?? commandes.rulvaEtat();
      const annonces = (annoncesDepart ?? commandes.annoncesEtat()).catch(() => null);
      this.#appliquerRulva(await rulva);
      const compte = await (compteDepart ?? commandes.compte());
      this.annonces = await annonces;
      this.compte = compte;
      this.#verifierChangement();
      dire();
      if (avant) await avant;
      const serveur =
        compte.connecte && !compte.hors_ligne && !compte.membre ? commandes.foliensServeur() : Promise.resolve([]);
      // Held until the checks are done, as when it was asked after them.
      serveur.catch(() => {});
      await this.#verifierRulvaRetire();
      await this.#verifierIdentiteRulva();
      if (compte.revoque) this.message = TEXTE_REVOQUE;
      else if (compte.perimee) this.message = TEXTE_PERIMEE;
      this.foliensServeur = await serveur;
    } catch (e) {
      this.erreur(e);
    } finally {
      dire();
    }
  }

  async seConnecter(): Promise<void> {
    this.connexionEnCours = true;
    try {
      this.compte = await commandes.connecter();
      this.#verifierChangement();
      await this.#verifierRulvaRetire();
      await this.#verifierIdentiteRulva();
      this.foliensServeur = await commandes.foliensServeur();
      if (!this.rulva?.connecte) {
        this.connexionEnCours = false;
        await this.connecterRulva(true);
      }
    } catch (e) {
      if (texteBrut(e) !== CONNEXION_ANNULEE) this.erreur(e);
    } finally {
      this.connexionEnCours = false;
    }
  }

  async rouvrirConnexion(): Promise<void> {
    try {
      if ((await commandes.rouvrirConnexion()) === false) this.connexionEnCours = false;
    } catch (e) {
      this.erreur(e);
    }
  }

  async annulerConnexion(): Promise<void> {
    await commandes.annulerConnexion().catch(() => {});
  }

  async seDeconnecter(abandonnerEnvois = false): Promise<void> {
    if (this.#deconnexion) return;
    if (this.avantDeQuitter && !(await this.avantDeQuitter())) return;
    this.#deconnexion = true;
    try {
      const texte = await commandes.deconnecter(abandonnerEnvois);
      effacerBrouillons();
      if (typeof texte === 'string' && texte !== '') this.message = texte;
    } catch (e) {
      this.erreur(e);
    } finally {
      this.#deconnexion = false;
    }
    await this.chargerCompte();
    await this.demarrer();
  }

  /**
   * Connects the cloud. Without the cloud scope a new sign-in is asked, but
   * only when the user asked: right after a sign-in that still lacks the
   * scope, the message is shown and no second sign-in starts.
   */
  async connecterRulva(apresConnexion = false): Promise<void> {
    const c = this.compte;
    if (c?.connecte && !c.membre && c.portee_rulva === false) {
      this.message = TEXTE_NOUVELLE_AUTORISATION;
      if (!apresConnexion && !this.connexionEnCours) await this.seConnecter();
      return;
    }
    this.rulvaConnexion = true;
    try {
      this.#appliquerRulva(await commandes.rulvaConnecter());
      await this.demarrer();
      this.surSynchro?.();
    } catch (e) {
      this.erreur(e);
    } finally {
      this.rulvaConnexion = false;
    }
  }

  async synchroniser(autoriserSuppressions = false): Promise<void> {
    if (!this.rulva?.connecte) return;
    this.#debutSynchro = Date.now();
    try {
      this.#appliquerRulva(await commandes.synchroniser(autoriserSuppressions));
    } catch (e) {
      this.erreur(e);
    }
  }

  planifierSynchro(): void {
    if (this.#minuterie) clearTimeout(this.#minuterie);
    this.#minuterie = setTimeout(() => {
      this.#minuterie = null;
      void this.synchroniser();
    }, 3000);
  }

  async auRetour(): Promise<void> {
    if (this.rulva?.connecte && (this.#debutSynchro === 0 || Date.now() - this.#debutSynchro > 15_000))
      await this.synchroniser();
    if (this.connecte && !this.membre) await coquille.synchroMaintenant().catch(() => {});
  }

  async relancerAnnonces(): Promise<void> {
    try {
      this.annonces = await commandes.annoncesEnvoyer(true);
    } catch (e) {
      this.erreur(e);
    }
  }

  async compterEnvois(): Promise<void> {
    try {
      const liste = await boiteEnvois.liste();
      if (Array.isArray(liste)) this.envoisEnAttente = sansErreur(liste);
    } catch {
      // ignored
    }
  }

  /** Subscribes the back end's events; answers the function that removes them. */
  ecouter(): () => void {
    const arrets: Array<Promise<() => void>> = [
      ecouterEvenement('synchro', (e) => {
        if (estEtatRulva(e.payload)) this.#appliquerRulva(e.payload);
      }),
      ecouterEvenement('synchro-progres', (e) => {
        const p: unknown = e.payload;
        if (!estObjet(p) || !estNombre(p.fait) || !estNombre(p.total)) return;
        this.progres = { fait: p.fait, total: p.total };
        this.pendantSynchro?.();
      }),
      ecouterEvenement('appareil-revoque', async () => {
        effacerBrouillons();
        this.message = TEXTE_REVOQUE;
        await this.chargerCompte();
        await this.demarrer();
      }),
      ecouterEvenement('envois', (e) => {
        if (Array.isArray(e.payload)) this.envoisEnAttente = sansErreur(e.payload);
      }),
      ecouterEvenement('envois-illisibles', (e) => {
        if (typeof e.payload === 'string' && e.payload !== '') this.message = e.payload;
      }),
      ecouterEvenement('annonces', (e) => {
        const p = e.payload;
        if (!Array.isArray(p) || !estEtatAnnonces(p[0])) return;
        this.annonces = p[0];
        if (p[1] === true) this.surOrdre?.();
      }),
    ];
    void this.compterEnvois();
    return () => {
      for (const a of arrets) a.then((f) => f()).catch(() => {});
    };
  }

  #appliquerRulva(etat: EtatRulva): void {
    this.rulva = etat;
    if (!etat.en_cours) this.progres = null;
    const d = etat.derniere;
    if (d && estNombre(d.quand_ms) && d.quand_ms > this.#dernierBilan) {
      this.#dernierBilan = d.quand_ms;
      const b = d.bilan;
      const change =
        b &&
        ((b.telecharges ?? 0) + (b.envoyes ?? 0) + (b.supprimes_locaux ?? 0) + (b.supprimes_distants ?? 0) + (b.dossiers_crees ?? 0) > 0 ||
          (Array.isArray(b.conflits) && b.conflits.length > 0));
      if (change) this.surSynchro?.();
    }
  }

  #verifierChangement(): void {
    const c = this.compte;
    let cle: string | null;
    if (!c?.connecte) cle = null;
    else if (c.moi?.usager && c.moi.usager.id !== undefined && c.moi.usager.id !== null) cle = String(c.moi.usager.id);
    else return;
    if (this.#cleUsager !== undefined && this.#cleUsager !== cle) {
      // Another user's typed input never shows to the next one.
      effacerBrouillons();
      for (const f of [...this.#crochets]) {
        try {
          f();
        } catch (e) {
          console.error(e);
        }
      }
    }
    this.#cleUsager = cle;
  }

  async #verifierRulvaRetire(): Promise<void> {
    const retire = this.compte?.rulva_retire;
    if (retire === null || retire === undefined) return;
    try {
      this.#appliquerRulva(await commandes.rulvaEtat());
    } catch {
      // previous status kept
    }
    if (typeof retire === 'string' && retire !== '') this.message = retire;
  }

  async #verifierIdentiteRulva(): Promise<void> {
    const avant = this.rulva?.connecte ? (this.rulva.uid ?? null) : null;
    try {
      this.#appliquerRulva(await commandes.rulvaEtat());
    } catch {
      return;
    }
    const apres = this.rulva?.connecte ? (this.rulva.uid ?? null) : null;
    if (apres !== avant) await this.demarrer();
  }
}

export const appli = new Appli();
