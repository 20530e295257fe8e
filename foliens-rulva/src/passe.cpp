// One synchronisation pass: the steps around the plan, and how each action is
// carried out on the cloud and beneath the local folder.

#include <foliens/rulva/passe.hpp>

#include <cerrno>
#include <functional>
#include <map>
#include <set>
#include <span>

#include <foliens/commun/chemin_relatif.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/commun/hex.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/rulva/scans.hpp>

namespace foliens::rulva {


namespace {

namespace fs = std::filesystem;
using G = Action::Genre;

constexpr std::string_view texte_jumeaux =
    "deux noms sur QuorvaneWeb ne diffèrent que par la forme de leurs accents ; un seul est synchronisé, "
    "renommez l'autre";


ResultatRulva<commun::DossierConfine> ouvrir(const fs::path& dossier) {
    auto racine = commun::ouvrir_racine(dossier);
    if (!racine) return std::unexpected(erreur_locale(dossier, racine.error()));
    return std::move(*racine);
}

commun::OptionsEcriture options_fichier() {
    commun::OptionsEcriture options;
    options.mode = 0644;
    options.suffixe_temporaire = ".foliens-tmp";
    return options;
}

ResultatRulva<void> creer_parents(const fs::path& dossier, const commun::DossierConfine& racine, const fs::path& relatif) {
    if (relatif.has_parent_path())
        if (auto cree = commun::creer_dossiers(racine, relatif.parent_path()); !cree)
            return std::unexpected(erreur_locale(dossier / relatif.parent_path(), cree.error()));
    return {};
}

// What a download brought: the cloud's tag and the bytes' fingerprint, and the
// written file's metadata (none when the local file was kept as it was).
struct Descente {
    std::string etag;
    std::string empreinte;
    std::optional<commun::Metadonnees> meta;
};

// Brings the cloud file `p` (spelled as the server spells it) down piece by
// piece into a hidden temporary sibling of the local file `nom`, taking its
// fingerprint on the way: never whole in memory, at most
// `taille_max_telechargement` bytes. Once the whole body is there, `avant`
// (given its tag and fingerprint) decides: true puts it in place over `nom`
// (flushed, then renamed), false keeps the local file as it is.
// NB: an answer without a tag of its own is known only by the listing's
// (`listee`): a body of another length than listed is not that version (a
// server serving a file changed on its disk from a stale view of it: old
// bytes, or new ones cut at the old length). It is `ModifieAilleurs`, nothing
// written: the record stays, and the next pass fetches the file again.
ResultatRulva<Descente> descendre(const ContexteSynchro& contexte, const commun::DossierConfine& racine,
                                  std::string_view p, const std::string& nom, const EntreeDistante* listee,
                                  const std::function<ResultatRulva<bool>(const Descente&)>& avant) {
    const auto relatif = relatif_local(nom);
    ESSAYER(creer_parents(contexte.dossier, racine, relatif));
    Descente descente;
    std::optional<ErreurRulva> echec;
    bool garde_local = false;
    auto ecrit = commun::ecrire_atomiquement(
        racine, relatif,
        [&](commun::Remplissage& fichier) {
            commun::Sha256Progressif hache;
            std::uint64_t recus = 0;
            auto etag = telecharger_vers(*contexte.client, p, [&](std::string_view morceau) {
                hache.ajouter(morceau);
                recus += morceau.size();
                return fichier.ecrire(morceau);
            });
            if (etag && etag->empty() && listee && recus != listee->taille)
                etag = std::unexpected(ErreurRulva::modifie_ailleurs(std::string(p)));
            if (!etag) {
                echec = std::move(etag).error();
                return false;
            }
            descente.etag = std::move(*etag);
            descente.empreinte = commun::hex_minuscules(hache.terminer());
            auto poser = avant(descente);
            if (!poser) echec = std::move(poser).error();
            else garde_local = !*poser;
            return poser && *poser;
        },
        options_fichier());
    if (garde_local) return descente;
    // A local failure (the disk, the folder) comes first: it is what stopped the transfer.
    if (!ecrit && (ecrit.error().numero != ECANCELED || !echec))
        return std::unexpected(erreur_locale(contexte.dossier / relatif, ecrit.error()));
    if (echec) return std::unexpected(std::move(*echec));
    auto meta = commun::metadonnees(racine, relatif);
    if (!meta) return std::unexpected(erreur_locale(contexte.dossier / relatif, meta.error()));
    descente.meta = *meta;
    return descente;
}


// Renames the local entry `nom` (a file or a folder) to a conflict copy
// beside it and names the copy in the report. NB: two copies of one name
// within one second would share a name: the next free number follows the time.
ResultatRulva<void> mettre_de_cote(const fs::path& dossier, const commun::DossierConfine& racine, const std::string& nom,
                                   Bilan& bilan) {
    const std::string quand = horodatage();
    constexpr int essais_max = 100;
    for (int n = 1;; ++n) {
        const std::string copie = nom_copie_conflit(nom, n == 1 ? quand : quand + " " + std::to_string(n));
        auto renomme = commun::renommer(racine, relatif_local(nom), relatif_local(copie), commun::Ecrasement::Refuse);
        if (renomme) {
            bilan.conflits.push_back(copie);
            return {};
        }
        if (renomme.error().numero != EEXIST || n == essais_max)
            return std::unexpected(erreur_locale(chemin_local(dossier, copie), renomme.error()));
    }
}

bool arrete_la_passe(const ErreurRulva& e) {
    return e.genre == ErreurRulva::Genre::Injoignable || e.genre == ErreurRulva::Genre::Refuse;
}

// Carries the actions of one pass out, with the working data they share.
struct Execution {
    const ContexteSynchro& contexte;
    const commun::DossierConfine& racine;
    Etat& etat;
    Distants& distants;
    const Locaux& locaux;
    Bilan& bilan;
    std::set<std::string> connus;  // cloud folders known to exist
    bool perime = false;           // a record may no longer match the cloud
    // Uploads answered without a tag: recorded once their tag is read.
    struct SansEtiquette {
        std::string chemin;
        Base base;
    };
    std::vector<SansEtiquette> sans_etiquette;

    const ClientWebdav& client() const { return *contexte.client; }
    // The server's own spelling of a path, for requests.
    std::string distant(const std::string& p) const { return orthographe_distante(distants, p); }
    // The listing's entry of `p`, if any.
    const EntreeDistante* listee(const std::string& p) const {
        auto d = distants.find(p);
        return d == distants.end() ? nullptr : &d->second;
    }
    fs::path plein(std::string_view chemin) const { return chemin_local(contexte.dossier, chemin); }
    std::string nom_local(const std::string& p) const { return orthographe_locale(locaux, p); }

    // The record of `p` and its ancestors' folder tags no longer hold: the next
    // pass walks the cloud again down to `p` (folder tags need not change with
    // their content, so nothing else would show the change).
    void revoir(const std::string& p) {
        perime = true;
        for (std::string a(commun::parent_chemin(p)); !a.empty(); a = std::string(commun::parent_chemin(a)))
            if (auto b = etat.entrees.find(a); b != etat.entrees.end() && b->second.dossier) b->second.etag.clear();
    }

    ResultatRulva<void> telecharger_(const std::string& p) {
        // 1.
        std::optional<std::string> notee;
        if (auto b = etat.entrees.find(p); b != etat.entrees.end()) notee = b->second.empreinte;
        // 2–5. The body streamed beside the local file; once it is all there, a
        // local file that differs from the record becomes a conflict copy
        // first. Only an absent file is simply written; any other read failure
        // (a link, a folder, no rights) leaves it untouched.
        const std::string nom = nom_local(p);
        // A folder still standing at the file's place (it could not be
        // removed, or came since the scan) is set aside first.
        if (auto nature = commun::nature(racine, relatif_local(nom)); nature && *nature == commun::Nature::Dossier)
            ESSAYER(garder_copie(nom));
        const auto& d = distants.at(p);
        auto descente = ESSAYER(descendre(contexte, racine, distant(p), nom, &d, [&](const Descente&) -> ResultatRulva<bool> {
            auto lu = commun::lire_sans_lien(racine, relatif_local(nom), taille_max_fichier_synchro);
            if (lu) {
                if (!notee || empreinte(lu->first) != *notee) ESSAYER(garder_copie(nom));
            } else if (!lu.error().introuvable()) {
                return std::unexpected(erreur_locale(plein(nom), lu.error()));
            }
            return true;
        }));
        // 6.
        const auto& meta = *descente.meta;
        // NB: a download's tag never meets a listing's token: the token is kept.
        const bool garder_liste = descente.etag.empty() || est_jeton_liste(d.etag);
        etat.entrees.insert_or_assign(p, Base{false, garder_liste ? d.etag : descente.etag, d.file_id,
                                              std::move(descente.empreinte), meta.taille, meta.modifie_ns});
        // 7.
        ++bilan.telecharges;
        return {};
    }

    ResultatRulva<void> garder_copie(const std::string& nom) { return mettre_de_cote(contexte.dossier, racine, nom, bilan); }

    // The local entry of `p` set aside, if it is still there.
    ResultatRulva<void> ecarter(const std::string& p) {
        const std::string nom = nom_local(p);
        if (auto nature = commun::nature(racine, relatif_local(nom)); nature && *nature == commun::Nature::Absent) return {};
        return garder_copie(nom);
    }

    ResultatRulva<void> envoyer_(const Action& a) {
        const std::string& p = a.chemin;
        // 1.
        bilan.dossiers_crees += ESSAYER(assurer_parents(client(), p, etat, distants, connus));
        // 2.
        const std::string nom = nom_local(p);
        auto lu = commun::lire_sans_lien(racine, relatif_local(nom), taille_max_fichier_synchro);
        if (!lu) return std::unexpected(erreur_locale(plein(nom), lu.error()));
        // 3.
        std::optional<std::string_view> etag;
        if (a.etag) etag = *a.etag;
        auto envoye = envoyer(client(), distant(p), lu->first, etag);
        // 4.
        if (!envoye && envoye.error().genre == ErreurRulva::Genre::ModifieAilleurs)
            return resoudre_conflit(contexte, p, file_id_distant(distants, p), etat, locaux, bilan, distant(p),
                                    listee(p));
        const auto fait = ESSAYER(std::move(envoye));
        Base base{false, fait.etag, fait.file_id, empreinte(lu->first), lu->first.size(), lu->second.modifie_ns};
        // NB: an empty tag recorded as known makes the next edit a false
        // conflict, and the file come down again: read it first.
        if (base.etag.empty()) {
            sans_etiquette.push_back({p, std::move(base)});
            return {};
        }
        etat.entrees.insert_or_assign(p, std::move(base));
        ++bilan.envoyes;
        return {};
    }

    ResultatRulva<void> supprimer_local(const std::string& p) {
        const std::string nom = nom_local(p);
        const auto b = etat.entrees.find(p);
        const std::string notee = b == etat.entrees.end() ? std::string() : b->second.empreinte;
        auto lu = commun::lire_sans_lien(racine, relatif_local(nom), taille_max_fichier_synchro);
        const bool egal = lu ? empreinte(lu->first) == notee : notee.empty();
        if (!egal) {
            // Kept: the next pass sends it up again, from a fresh look at the cloud.
            perime = true;
            return {};
        }
        if (auto supprime = commun::supprimer_fichier(racine, relatif_local(nom)); !supprime)
            return std::unexpected(erreur_locale(plein(nom), supprime.error()));
        etat.entrees.erase(p);
        ++bilan.supprimes_locaux;
        return {};
    }

    ResultatRulva<void> supprimer_distant(const std::string& p) {
        // Only the version the record agreed on: a cloud edit made since the
        // listing (or hidden by a tag shortcut) is never lost.
        const auto b = etat.entrees.find(p);
        std::optional<std::string_view> etag;
        if (b != etat.entrees.end() && !b->second.etag.empty()) etag = b->second.etag;
        auto supprime = supprimer(client(), distant(p), etag);
        if (!supprime && supprime.error().genre == ErreurRulva::Genre::ModifieAilleurs) {
            revoir(p);
            return {};
        }
        ESSAYER(std::move(supprime));
        etat.entrees.erase(p);
        ++bilan.supprimes_distants;
        return {};
    }

    ResultatRulva<void> creer_dossier_local(const std::string& p) {
        const auto relatif = relatif_local(nom_local(p));
        auto nature = commun::nature(racine, relatif);
        if (!nature || *nature != commun::Nature::Dossier) ++bilan.dossiers_crees;
        if (auto cree = commun::creer_dossiers(racine, relatif); !cree)
            return std::unexpected(erreur_locale(plein(p), cree.error()));
        etat.entrees.insert_or_assign(p, base_dossier(distants.at(p)));
        return {};
    }

    ResultatRulva<void> supprimer_dossier_distant(const std::string& p) {
        auto liste = ESSAYER(lister(client(), distant(p)));
        if (!liste) {
            etat.entrees.erase(p);
            return {};
        }
        if (!liste->entrees.empty()) return {};
        std::optional<std::string_view> etag;
        if (!liste->etag.empty()) etag = liste->etag;
        auto supprime = supprimer(client(), distant(p), etag, true);
        if (!supprime && supprime.error().genre == ErreurRulva::Genre::ModifieAilleurs) {
            revoir(p);
            if (auto b = etat.entrees.find(p); b != etat.entrees.end()) b->second.etag.clear();
            return {};
        }
        ESSAYER(std::move(supprime));
        etat.entrees.erase(p);
        return {};
    }

    // The tags of the uploads answered without one, read back before they are
    // recorded: one listing of a folder for several of its files, a Depth 0
    // PROPFIND for a lone one. A tag is taken only for the bytes sent (a file
    // of the size sent); otherwise the former record stays, and the next pass
    // compares contents. An answer that is no WebDAV (a portal's page) means
    // the upload is not known to have happened: a line, nothing counted.
    ResultatRulva<void> lire_etiquettes() {
        std::map<std::string, std::vector<SansEtiquette*>> par_dossier;
        for (auto& envoi : sans_etiquette)
            par_dossier[std::string(commun::parent_chemin(envoi.chemin))].push_back(&envoi);
        for (auto& [dossier, envois] : par_dossier) {
            std::map<std::string, EntreeDistante> lus;
            std::optional<ErreurRulva> echec;
            if (envois.size() > 1) {
                if (auto liste = lister(client(), distant(dossier)); !liste) echec = std::move(liste).error();
                else if (*liste)
                    for (auto& e : (*liste)->entrees) lus.emplace(e.chemin, std::move(e));
            } else if (auto e = decrire(client(), distant(envois[0]->chemin)); !e) {
                echec = std::move(e).error();
            } else if (*e) {
                lus.emplace(envois[0]->chemin, std::move(**e));
            }
            if (echec) {
                if (arrete_la_passe(*echec)) return std::unexpected(std::move(*echec));
                for (const auto* envoi : envois) bilan.erreurs.push_back(envoi->chemin + " : " + afficher(*echec));
                continue;
            }
            for (auto* envoi : envois) {
                ++bilan.envoyes;
                auto lu = lus.find(envoi->chemin);
                if (lu == lus.end() || lu->second.dossier || lu->second.etag.empty() ||
                    lu->second.taille != envoi->base.taille) {
                    perime = true;
                    continue;
                }
                envoi->base.etag = lu->second.etag;
                if (envoi->base.file_id.empty()) envoi->base.file_id = lu->second.file_id;
                etat.entrees.insert_or_assign(envoi->chemin, std::move(envoi->base));
            }
        }
        return {};
    }

    ResultatRulva<void> executer(const Action& a) {
        const std::string& p = a.chemin;
        // NB: whatever the listing held, nothing hidden or ignored is written here.
        if ((a.genre == G::Telecharger || a.genre == G::Conflit || a.genre == G::CreerDossierLocal) &&
            !chemin_admis(p, a.genre == G::CreerDossierLocal))
            return {};
        switch (a.genre) {
        case G::Telecharger: return telecharger_(p);
        case G::Envoyer: return envoyer_(a);
        case G::Conflit:
            return resoudre_conflit(contexte, p, file_id_distant(distants, p), etat, locaux, bilan, distant(p),
                                    listee(p));
        case G::SupprimerLocal: return supprimer_local(p);
        case G::SupprimerDistant: return supprimer_distant(p);
        case G::Oublier: etat.entrees.erase(p); return {};
        case G::CreerDossierLocal: return creer_dossier_local(p);
        case G::CreerDossierDistant:
            bilan.dossiers_crees += ESSAYER(assurer_parents(client(), p + "/x", etat, distants, connus));
            return {};
        case G::NoterDossier: etat.entrees.insert_or_assign(p, base_dossier(distants.at(p))); return {};
        case G::SupprimerDossierLocal:
            if (commun::supprimer_dossier_vide(racine, relatif_local(nom_local(p)))) etat.entrees.erase(p);
            else perime = true;  // kept with its record, which the cloud no longer matches
            return {};
        case G::SupprimerDossierDistant: return supprimer_dossier_distant(p);
        case G::Ecarter: return ecarter(p);
        }
        return {};
    }
};

}  // namespace

ResultatRulva<commun::Metadonnees> ecrire_fichier(const fs::path& dossier, std::string_view chemin,
                                                  std::string_view octets) {
    auto racine = ESSAYER(ouvrir(dossier));
    const auto relatif = relatif_local(chemin);
    // 1. The parent folders.
    ESSAYER(creer_parents(dossier, racine, relatif));
    // 2–4. A hidden temporary sibling, flushed, renamed over the target (a
    // link at the target is replaced, never written through).
    if (auto ecrit = commun::ecrire_atomiquement(racine, relatif, octets, options_fichier()); !ecrit)
        return std::unexpected(erreur_locale(dossier / relatif, ecrit.error()));
    // 5.
    auto meta = commun::metadonnees(racine, relatif);
    if (!meta) return std::unexpected(erreur_locale(dossier / relatif, meta.error()));
    return *meta;
}

ResultatRulva<void> resoudre_conflit(const ContexteSynchro& contexte, const std::string& p, const std::string& file_id,
                                     Etat& etat, const Locaux& locaux, Bilan& bilan, std::string_view orthographe,
                                     const EntreeDistante* listee) {
    auto racine = ESSAYER(ouvrir(contexte.dossier));
    auto l = locaux.find(p);
    const std::string nom = l == locaux.end() || l->second.chemin.empty() ? p : l->second.chemin;
    const auto b = etat.entrees.find(p);
    // 1–3. The cloud bytes streamed beside the local file; the local file
    // read and compared by fingerprint, and kept as a conflict copy when it
    // differs, before the cloud's version takes its name.
    commun::Metadonnees locale{};
    bool etiquette_seule = false;
    // The listing's tag stands for the cloud's when it is a token (the next
    // listing compares with it) or when the download brings none.
    const std::string_view etag_liste = listee ? std::string_view(listee->etag) : std::string_view();
    auto descente = ESSAYER(descendre(
        contexte, racine, orthographe.empty() ? std::string_view(p) : orthographe, nom, listee,
        [&](const Descente& distante) -> ResultatRulva<bool> {
            auto lu = commun::lire_sans_lien(racine, relatif_local(nom), taille_max_fichier_synchro);
            if (!lu) return std::unexpected(erreur_locale(chemin_local(contexte.dossier, nom), lu.error()));
            locale = lu->second;
            locale.taille = lu->first.size();
            if (empreinte(lu->first) == distante.empreinte) return false;
            // The cloud still holds the agreed bytes: only its tag was unknown
            // or stale (a server that gave none, a weak tag refused by
            // If-Match). No copy: the record takes the tag and keeps the former
            // agreement, so the local edit goes up at the next pass.
            if (b != etat.entrees.end() && !b->second.dossier && !b->second.empreinte.empty() &&
                distante.empreinte == b->second.empreinte && (!distante.etag.empty() || !etag_liste.empty())) {
                etiquette_seule = true;
                return false;
            }
            ESSAYER(mettre_de_cote(contexte.dossier, racine, nom, bilan));
            return true;
        }));
    if (est_jeton_liste(etag_liste) || descente.etag.empty()) descente.etag = std::string(etag_liste);
    if (etiquette_seule) {
        b->second.etag = std::move(descente.etag);
        if (!file_id.empty()) b->second.file_id = file_id;
        return {};
    }
    const commun::Metadonnees& meta = descente.meta ? *descente.meta : locale;
    // 4.
    std::string id = file_id;
    if (id.empty() && b != etat.entrees.end()) id = b->second.file_id;
    etat.entrees.insert_or_assign(p, Base{false, std::move(descente.etag), std::move(id), std::move(descente.empreinte),
                                          meta.taille, meta.modifie_ns});
    return {};
}

ResultatRulva<Bilan> synchroniser_dossier(const ContexteSynchro& contexte) {
    const ClientWebdav& client = *contexte.client;
    // 1.
    std::string empreinte_chargee;
    Etat etat = ESSAYER(charger_etat(contexte.dossier, &empreinte_chargee));
    // 2.
    if (auto cree = commun::creer_dossiers(contexte.dossier); !cree)
        return std::unexpected(erreur_locale(contexte.dossier, cree.error()));
    // 3.
    auto liste = ESSAYER(lister_distant(contexte, etat));
    // 4. A missing cloud folder: never a reason to delete.
    if (!liste) {
        if (compter_fichiers(etat) > 0) return std::unexpected(ErreurRulva::introuvable(client.dossier));
        auto locaux = ESSAYER(lister_local(contexte.dossier));
        if (locaux.empty()) return Bilan{};
        ESSAYER(creer_dossiers(client));
        liste = ESSAYER(lister_distant(contexte, etat));
        // Created but still missing: nothing can go up, and saying nothing
        // would show the folder as in step.
        if (!liste) return std::unexpected(ErreurRulva::introuvable(client.dossier));
    }
    const std::string etag_racine = liste->etag;
    Distants distants = std::move(liste->entrees);
    // 5.
    Liens liens;
    std::vector<std::string> dossiers_illisibles;
    Locaux locaux = ESSAYER(lister_local(contexte.dossier, &liens, &dossiers_illisibles));
    // 6.
    Bilan bilan;
    bilan.erreurs = std::move(dossiers_illisibles);
    for (const auto& jumeau : liste->jumeaux)
        bilan.erreurs.push_back(jumeau + " : " + std::string(texte_jumeaux));
    const auto deplacements = ESSAYER(rejouer_deplacements(contexte, etat, distants, locaux, bilan));
    // 7. Files that could not be read are named in the report and left alone.
    auto plan = ESSAYER(planifier_synchro(contexte, etat, distants, locaux, {}, liens));
    const auto& actions = plan.actions;
    bilan.erreurs.insert(bilan.erreurs.begin(), std::make_move_iterator(plan.illisibles.begin()),
                         std::make_move_iterator(plan.illisibles.end()));
    // 8.
    std::uint64_t total = 0;
    for (const auto& a : actions)
        if (est_compte(a.genre)) ++total;
    if (contexte.progres) contexte.progres(0, total);
    // 9.
    auto racine = ESSAYER(ouvrir(contexte.dossier));
    Execution execution{contexte, racine, etat, distants, locaux, bilan, {}, false, {}};
    std::optional<ErreurRulva> arret;
    std::uint64_t commencees = 0;
    for (const auto& a : actions) {
        if (est_compte(a.genre)) {
            if (commencees > 0 && contexte.progres) contexte.progres(commencees, total);
            ++commencees;
        }
        auto fait = execution.executer(a);
        if (fait) continue;
        if (arrete_la_passe(fait.error())) {
            arret = std::move(fait).error();
            break;
        }
        bilan.erreurs.push_back(a.chemin + " : " + afficher(fait.error()));
    }
    if (!arret)
        if (auto lues = execution.lire_etiquettes(); !lues) arret = std::move(lues).error();
    // 10.
    if (contexte.progres) contexte.progres(total, total);
    // 11. The root tag is kept only when the record now matches the cloud exactly.
    const bool intact = !arret && !execution.perime && plan.sous_liens == 0 && bilan.deplaces == 0 &&
                        bilan.envoyes == 0 && bilan.supprimes_distants == 0 && bilan.dossiers_crees == 0 &&
                        bilan.conflits.empty() && bilan.erreurs.empty();
    etat.racine_etag = intact ? etag_racine : std::string();
    // Only the record is written from here: the two views and the plan go
    // first, so that a large folder never holds them beside its written state.
    distants = {};
    locaux = {};
    plan.actions = {};
    // 12. A state whose bytes are those loaded is already on disk as it is: an
    // idle pass writes and flushes nothing.
    ESSAYER(enregistrer_etat_si_change(contexte.dossier, etat, empreinte_chargee));
    // 13.
    if (arret) return std::unexpected(std::move(*arret));
    // 14.
    retirer_deplacements(contexte.dossier, deplacements);
    return bilan;
}

RapportSynchro rapport_de(const ResultatRulva<Bilan>& issue, std::uint64_t quand_ms) {
    RapportSynchro r;
    r.quand_ms = quand_ms;
    if (issue) {
        r.bilan = *issue;
        return r;
    }
    r.erreur = afficher(issue.error());
    r.passagere = est_passagere(issue.error());
    r.suppression_massive = issue.error().genre == ErreurRulva::Genre::SuppressionMassive;
    return r;
}

std::string ecrire_rapport(const RapportSynchro& r) {
    std::string sortie = "{\"quand_ms\":" + std::to_string(r.quand_ms) + ",\"bilan\":";
    sortie += r.bilan ? ecrire_bilan(*r.bilan) : std::string("null");
    sortie += ",\"erreur\":";
    sortie += r.erreur ? commun::ecrire_valeur_json(nlohmann::json(*r.erreur)) : std::string("null");
    sortie += ",\"passagere\":";
    sortie += r.passagere ? "true" : "false";
    sortie += ",\"suppression_massive\":";
    sortie += r.suppression_massive ? "true" : "false";
    sortie += '}';
    return sortie;
}

}  // namespace foliens::rulva
