#pragma once

// The union-data routes of the fake union server: the change feed
// "changements" (pages by cursor, stale cursors answered 410), data stored by
// path for the passthrough (GET, and PUT/PATCH checked against If-Match; a
// DELETE of a held release also drops its occurrences from the held agenda) and
// union files served as raw bytes. Every other application path answers {}.
// Scripted failures (404, 409, 429, 5xx, dropped connections) come from
// ServeurFactice::scripter, which takes precedence.

#include "foliens/essais/serveur_factice.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace foliens::essais {

class FauxSyndicat;

class DonneesSyndicatFaux {
public:
    explicit DonneesSyndicatFaux(FauxSyndicat& faux);
    DonneesSyndicatFaux(const DonneesSyndicatFaux&) = delete;
    DonneesSyndicatFaux& operator=(const DonneesSyndicatFaux&) = delete;

    /// The answer of the feed to a request with that cursor ("": no cursor).
    /// A request with a cursor that has no page is answered 410 CURSEUR_PERIME;
    /// one without a cursor and no page gets a full last page of the defence
    /// records held (DossiersSyndicatFaux::instantane), empty when none.
    void page(const std::string& depuis, nlohmann::json reponse);
    void effacer_pages();
    /// Called on the server's thread with each feed request, before its answer.
    void sur_changements(std::function<void(const RequeteRecue&)> rappel);

    /// Data held at an application path (query included, as sent).
    void deposer(const std::string& chemin, nlohmann::json donnees, std::optional<std::string> revision = {});
    [[nodiscard]] std::optional<nlohmann::json> donnees(const std::string& chemin) const;
    /// A union file: GET of that path answers the bytes.
    void deposer_fichier(const std::string& chemin, std::string octets);

    /// Whether data or a file is held at the request's path (query included).
    [[nodiscard]] bool tient(const RequeteRecue& r) const;

    /// The handler of "/api/v1/app/*" (installed by the fake).
    ReponseFactice repondre(const RequeteRecue& r);

private:
    struct Tenue {
        nlohmann::json donnees;
        std::optional<std::string> revision;
    };
    ReponseFactice changements(const RequeteRecue& r);

    FauxSyndicat& faux_;
    mutable std::mutex verrou_;
    std::map<std::string, nlohmann::json> pages_;
    std::function<void(const RequeteRecue&)> rappel_;
    std::map<std::string, Tenue> tenues_;
    std::map<std::string, std::string> fichiers_;
    int flux_ = 0;  ///< calendar feeds handed out
};

/// Installs the routes on the fake (called once by its constructor).
[[nodiscard]] std::shared_ptr<DonneesSyndicatFaux> installer_donnees_syndicat(FauxSyndicat& faux);

}  // namespace foliens::essais
