// The account refresh, the sign-out and the wipe of a revoked device.

#include "foliens/api/compte.hpp"

#include "foliens/api/appareil.hpp"
#include "foliens/api/membre.hpp"
#include "outils.hpp"

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/ids.hpp>

namespace foliens::api {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

using Lecture = std::expected<void, std::string>;

Lecture texte(const json& o, const char* cle, std::string& champ, const char* nom, bool requis = true) {
    auto it = o.find(cle);
    if (it == o.end()) {
        if (requis) return std::unexpected(std::string(nom) + " : champ « " + cle + " » manquant");
        return {};
    }
    if (!it->is_string()) return std::unexpected(std::string(nom) + " : « " + cle + " » n'est pas un texte");
    champ = it->get<std::string>();
    return {};
}

std::expected<const json*, std::string> objet(const json& o, const char* cle, const char* nom, bool requis = true) {
    auto it = o.find(cle);
    if (it == o.end()) {
        if (requis) return std::unexpected(std::string(nom) + " : champ « " + cle + " » manquant");
        return nullptr;
    }
    if (!it->is_object()) return std::unexpected(std::string(nom) + " : « " + cle + " » n'est pas un objet");
    return &*it;
}

}  // namespace

std::expected<Moi, std::string> lire_moi_json(const json& v) {
    if (!v.is_object()) return std::unexpected("struct Moi : objet attendu");
    Moi moi;
    const json* usager = ESSAYER(objet(v, "usager", "struct Moi"));
    auto id = usager->find("id");
    if (id == usager->end()) return std::unexpected("struct Usager : champ « id » manquant");
    if (id->is_number_unsigned()) {
        if (id->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::unexpected("struct Usager : « id » hors limites");
        moi.usager.id = static_cast<std::int64_t>(id->get<std::uint64_t>());
    } else if (id->is_number_integer()) {
        moi.usager.id = id->get<std::int64_t>();
    } else {
        return std::unexpected("struct Usager : « id » n'est pas un entier");
    }
    ESSAYER(texte(*usager, "nom", moi.usager.nom, "struct Usager"));
    ESSAYER(texte(*usager, "courriel", moi.usager.courriel, "struct Usager", false));
    const json* rulva = ESSAYER(objet(v, "rulva", "struct Moi"));
    ESSAYER(texte(*rulva, "base", moi.rulva.base, "struct RulvaMoi"));
    ESSAYER(texte(*rulva, "uid", moi.rulva.uid, "struct RulvaMoi"));
    ESSAYER(texte(*rulva, "dossier_personnel", moi.rulva.dossier_personnel, "struct RulvaMoi"));
    ESSAYER(texte(*rulva, "dossier_foliens", moi.rulva.dossier_foliens, "struct RulvaMoi"));
    auto api = v.find("api");
    if (api == v.end()) return std::unexpected("struct Moi : champ « api » manquant");
    if (!api->is_number_unsigned() || api->get<std::uint64_t>() > UINT32_MAX)
        return std::unexpected("struct Moi : « api » n'est pas un entier de 0 à 4294967295");
    moi.api = static_cast<std::uint32_t>(api->get<std::uint64_t>());
    const json* alertes = ESSAYER(objet(v, "alertes", "struct Moi", false));
    if (alertes) {
        auto partages = alertes->find("partages_rulva");
        if (partages != alertes->end()) {
            if (!partages->is_array()) return std::unexpected("struct Alertes : « partages_rulva » n'est pas une liste");
            for (const json& p : *partages) {
                if (!p.is_object()) return std::unexpected("struct PartageRulva : objet attendu");
                PartageRulva partage;
                ESSAYER(texte(p, "chemin", partage.chemin, "struct PartageRulva"));
                if (auto avec = p.find("avec"); avec != p.end()) partage.avec = *avec;
                moi.alertes.partages_rulva.push_back(std::move(partage));
            }
        }
    }
    return moi;
}

ordered_json ecrire_moi(const Moi& moi) {
    ordered_json partages = ordered_json::array();
    for (const auto& p : moi.alertes.partages_rulva) {
        ordered_json partage = ordered_json::object();
        partage["chemin"] = p.chemin;
        partage["avec"] = ordered_json::parse(p.avec.dump());
        partages.push_back(std::move(partage));
    }
    ordered_json o = ordered_json::object();
    o["usager"] = ordered_json::object();
    o["usager"]["id"] = moi.usager.id;
    o["usager"]["nom"] = moi.usager.nom;
    o["usager"]["courriel"] = moi.usager.courriel;
    o["rulva"] = ordered_json::object();
    o["rulva"]["base"] = moi.rulva.base;
    o["rulva"]["uid"] = moi.rulva.uid;
    o["rulva"]["dossier_personnel"] = moi.rulva.dossier_personnel;
    o["rulva"]["dossier_foliens"] = moi.rulva.dossier_foliens;
    o["api"] = moi.api;
    o["alertes"] = ordered_json::object();
    o["alertes"]["partages_rulva"] = std::move(partages);
    return o;
}

Resultat<Moi> lire_moi(const ClientApi& client) {
    json valeur = ESSAYER(requete_ostrel(client, "GET", "moi", std::nullopt));
    auto moi = lire_moi_json(valeur);
    if (!moi) return std::unexpected(ErreurApi::reponse(moi.error() + " : " +
                                                        outils::premiers_caracteres(outils::ecrire_json(valeur), 200)));
    return *moi;
}

EtatCompte actualiser_compte(const ClientApi& client, Volatilite volatilite, const DossiersCompte& dossiers,
                             ServicesCompte& services) {
    EtatCompte compte;
    // 1-5.
    compte.connecte = est_connecte(client);
    compte.coffre_volatil = volatilite == Volatilite::Volatil;
    compte.syndicat = a_portee_client(client, "mcp:write") && a_portee_client(client, "captations:deposer");
    compte.portee_rulva = a_portee_rulva(client);
    compte.portee_depenses = a_portee_client(client, "depenses");
    // 6.
    if (!compte.connecte) return compte;
    // 7.
    if (est_membre(client)) {
        compte.membre = true;
        return compte;
    }
    // 8.
    auto moi = lire_moi(client);
    if (!moi) {
        const ErreurApi& e = moi.error();
        if (e.genre == GenreErreurApi::NonConnecte) {
            compte.connecte = false;
        } else if (e.genre == GenreErreurApi::AppareilRevoque) {
            effacer_appareil(client, dossiers, services);
            compte.connecte = false;
            compte.revoque = true;
            return compte;
        } else if (e.genre == GenreErreurApi::AppPerimee) {
            compte.perimee = true;
        } else if (erreur_passagere(e)) {
            compte.hors_ligne = true;
        } else {
            compte.erreur = afficher_erreur_api(e);
        }
    } else {
        std::string cle = std::to_string(moi->usager.id);
        // NB: another account's union data must not show under this one: the
        // synchronised copy and the union-data cache go before the new
        // identity is written and the sync task is woken.
        if (auto precedent = lire_fichier_usager(dossiers.donnees); precedent && *precedent != cle) {
            services.effacer_cache_synchro();
            services.vider_cache_syndicat();
        }
        (void)ecrire_fichier_usager(dossiers.donnees, cle);
        compte.moi = std::move(*moi);
        services.reveiller_synchro();
        // 9.
        if (compte.syndicat) {
            auto inscrit = inscrire_appareil(dossiers.donnees, client, cle);
            if (!inscrit && inscrit.error().genre == GenreErreurApi::AppareilRevoque) {
                effacer_appareil(client, dossiers, services);
                compte.connecte = false;
                compte.moi.reset();
                compte.revoque = true;
            }
        }
    }
    // 10.
    if (!compte.moi || compte.revoque) return compte;
    const std::string& uid = compte.moi->rulva.uid;
    auto stocke = services.uid_rulva();
    if (!stocke) {
        if (a_portee_rulva(client)) (void)services.obtenir_compte_rulva();
        return compte;
    }
    if (!uid.empty() && *stocke != uid) {
        (void)services.vider_talk_au_depart();
        std::optional<std::string> note;
        if (auto d = services.deconnecter_rulva(false); d && *d) note = **d;
        auto obtenu = services.obtenir_compte_rulva();
        std::string message(obtenu.issue == ServicesCompte::IssueRulva::AvecCompte ? RULVA_RETIRES_CONNECTES
                                                                                   : RULVA_RETIRES_A_CONNECTER);
        compte.rulva_retire = note ? message + " " + *note : message;
        return compte;
    }
    if (services.rulva_par_serveur()) return compte;
    auto obtenu = services.obtenir_compte_rulva();
    if (obtenu.issue == ServicesCompte::IssueRulva::AvecCompte && obtenu.autre_remplace)
        compte.rulva_retire = std::string(RULVA_ANCIEN_ACCES);
    return compte;
}

namespace {

void supprimer_tout(const std::filesystem::path& chemin) {
    if (chemin.empty()) return;
    std::error_code ignoree;
    std::filesystem::remove_all(chemin, ignoree);
}

std::string accorder(std::string_view modele, std::size_t n) {
    // Fills {n} {s} {v} {d} {p}.
    std::string sortie;
    for (std::size_t i = 0; i < modele.size(); ++i) {
        if (modele[i] == '{' && i + 2 < modele.size() && modele[i + 2] == '}') {
            switch (modele[i + 1]) {
                case 'n': sortie += std::to_string(n); break;
                case 's': sortie += n > 1 ? "s" : ""; break;
                case 'v': sortie += n > 1 ? "ont" : "a"; break;
                case 'd': sortie += n > 1 ? "les" : "la"; break;
                case 'p': sortie += n > 1 ? "nt" : ""; break;
                default: sortie += modele.substr(i, 3);
            }
            i += 2;
        } else {
            sortie += modele[i];
        }
    }
    return sortie;
}

}  // namespace

void ServicesCompte::effacer_boite_envois(const std::filesystem::path& donnees) {
    supprimer_tout(donnees / "envois.json");
}

void effacer_appareil(const ClientApi& client, const DossiersCompte& dossiers, ServicesCompte& services) {
    (void)services.deconnecter_rulva(false);
    (void)revoquer_jetons(client);
    services.effacer_cache_synchro();
    services.effacer_caches_talk();
    supprimer_tout(dossiers.cache);
    if (!dossiers.donnees.empty()) {
        supprimer_tout(dossiers.donnees / "captations");
        supprimer_tout(dossiers.donnees / "documents_ouverts.json");
        services.effacer_boite_envois(dossiers.donnees);
    }
    supprimer_fichier_usager(dossiers.donnees);
    (void)nouvel_identifiant_appareil(dossiers.donnees, client);
    services.appareil_revoque();
}

std::optional<std::string> note_deconnexion(std::size_t documents, std::size_t messages,
                                            const std::optional<std::string>& note_rulva) {
    std::optional<std::string> note = note_rulva;
    auto devant = [&](std::string phrase) { note = note ? phrase + " " + *note : phrase; };
    if (messages > 0)
        devant(accorder("{n} message{s} écrit{s} sans réseau n'{v} pas pu partir : effacé{s} avec les "
                        "conversations gardées sur l'appareil.",
                        messages));
    if (documents > 0)
        devant(accorder("{n} document{s} ouvert{s} sur ce poste n'{v} pas pu être renvoyé{s} : {d} copie{s} "
                        "reste{p} sur le poste.",
                        documents));
    return note;
}

std::expected<std::optional<std::string>, std::string> deconnecter(const ClientApi& client,
                                                                   const DossiersCompte& dossiers,
                                                                   ServicesCompte& services, AbandonEnvois abandon) {
    // 1.
    if (abandon == AbandonEnvois::Oui) {
        services.abandonner_envois_du_compte();
        services.oublier_captations_compte();
    }
    // 2-5.
    bool par_serveur = services.rulva_par_serveur();
    services.envoyer_documents_ouverts();
    std::size_t documents = services.oublier_documents_ouverts();
    std::size_t messages = services.vider_talk_au_depart();
    // 6.
    auto rulva = services.deconnecter_rulva(par_serveur);
    if (!rulva) return std::unexpected(rulva.error());
    // 7-8.
    auto note = note_deconnexion(documents, messages, *rulva);
    services.fermer_session_vote();
    // 9-10.
    if (est_membre(client)) (void)nouvel_identifiant_appareil(dossiers.donnees, client);
    Fiche fiche = lire_appareil(dossiers.donnees, &client);
    if (fiche.enregistre)
        (void)envoyer_app(client, DemandeApp{"DELETE", "appareils/" + fiche.id, std::nullopt, commun::nouvel_uuid(),
                                             std::nullopt});
    // 11-12.
    (void)nouvel_identifiant_appareil(dossiers.donnees, client);
    supprimer_fichier_usager(dossiers.donnees);
    // 13.
    if (auto revoque = revoquer_jetons(client); !revoque) return std::unexpected(afficher_erreur_api(revoque.error()));
    // 14-15.
    services.effacer_cache_synchro();
    services.vider_cache_syndicat();
    return note;
}

}  // namespace foliens::api
