#pragma once

// A fake of the cloud's chat service (its OCS API under
// "/ocs/v2.php/apps/spreed/api" and the capabilities, notifications, shares
// and preview paths), written from the requests the chat client sends:
//
// - HTTP Basic authentication checked on every request (401 otherwise), and
//   "OCS-APIRequest: true" required (400 otherwise);
// - every answer in the envelope {"ocs":{"meta":…,"data":…}};
// - routes matched on the raw path and the raw query: a query whose names
//   are not exactly the ones the chat client sends, in its order, is a 400;
// - rooms with their messages, shared items, polls, participants and call,
//   kept per room token; message ids from one counter;
// - the history answers "X-Chat-Last-Given" and "X-Chat-Last-Common-Read";
//   the long poll (lookIntoFuture=1) is held on a condition variable until a
//   newer message is posted or its wait ends (304);
// - notifications with an ETag and If-None-Match (304);
// - "Set-Cookie" when a room is entered (participants/active);
// - faults per route (`panne`): a status with headers (Retry-After…), a
//   delay, a dropped connection, an answer dropped after the request was
//   processed, an answer held after the request was processed, a cut body,
//   a body that is not JSON, trailing bytes, invalid UTF-8.
//
// One fake per test, on a fresh port (the request guard is per origin).

#include "foliens/essais/serveur_factice.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace foliens::essais {

class FauxRulva;

/// A fault served instead of (or after) a route's own answer.
struct Panne {
    enum class Genre {
        Statut,        ///< `statut` with `en_tetes`, body `corps` (the envelope when empty)
        Coupure,       ///< the connection closed before the request is processed
        CoupureApres,  ///< the request processed, then the connection closed without answer
        TenueApres,    ///< the request processed, then the answer held `delai` (or until the
                       ///< fake stops), then the connection closed without answer
        CorpsCoupe,    ///< the route's answer announced whole, half of it sent
        NonJson,       ///< status 200 with an HTML page
        Suite,         ///< the route's answer followed by " x"
        Utf8Invalide,  ///< status 200 with a body holding the byte 0xFF
    };
    Genre genre = Genre::Statut;
    int statut = 500;
    std::vector<std::pair<std::string, std::string>> en_tetes;
    std::string corps;
    std::chrono::milliseconds delai{0};  ///< before answering (real time)
};

/// One participant of a room's call.
struct PresenceAppel {
    std::string session;
    std::int64_t drapeaux = 0;
};

class FauxTalk : public ServeurFactice {
public:
    explicit FauxTalk(std::string login = "ana", std::string mot_de_passe = "secret-app");
    ~FauxTalk() override;

    [[nodiscard]] const std::string& login() const { return login_; }
    [[nodiscard]] const std::string& mot_de_passe() const { return mot_de_passe_; }

    /// A room, from its object (must hold "token"); the service's fields are
    /// kept as given.
    void ajouter_salle(nlohmann::json salle);
    /// Posts a message into a room as another participant would: an id is
    /// given (returned), "token" set, held long polls woken.
    std::int64_t poster(const std::string& token, nlohmann::json message);
    void fixer_dernier_lu_commun(const std::string& token, std::int64_t id);
    /// A shared item of a kind, as the overview and the kind's pages list it.
    void ajouter_partage(const std::string& token, const std::string& genre, nlohmann::json message);
    /// The room's participants (answered by GET …/participants).
    void fixer_participants(const std::string& token, std::vector<nlohmann::json> participants);
    /// The payload of /ocs/v2.php/cloud/capabilities.
    void fixer_capacites(nlohmann::json capacites);
    /// The notifications (their ETag changes with them; an empty list answers 204).
    void fixer_notifications(std::vector<nlohmann::json> notifications);
    /// The payload of the signalling settings.
    void fixer_signalisation(nlohmann::json reglages);
    /// Whether entering a room answers a "sessionId" (else data without it).
    void donner_session(bool donner);

    /// Holds a long poll at most this long (real time) instead of its
    /// "timeout", so that a test sees the 304 of a quiet room quickly.
    void limiter_attente(std::chrono::milliseconds attente);
    /// The room is gone: every request for it answers 404 from now on.
    void retirer_salle(const std::string& token);
    /// Serves the chat paths (OCS, shares, previews) on a fake cloud too, so
    /// that one address answers them beside that cloud's WebDAV tree. The
    /// fake cloud must be destroyed first.
    void servir_sur(FauxRulva& nuage);

    /// A fault for METHOD + path (raw, no query; "*" ends a prefix), `fois` times.
    void panne(std::string methode, std::string chemin, Panne panne, std::size_t fois = 1);
    /// Every fault not served yet is withdrawn.
    void reparer();

    /// What the fake holds.
    [[nodiscard]] std::vector<nlohmann::json> messages(const std::string& token) const;
    [[nodiscard]] std::optional<std::int64_t> dernier_lu(const std::string& token) const;
    [[nodiscard]] std::map<std::string, PresenceAppel> appel(const std::string& token) const;
    [[nodiscard]] std::vector<std::string> sessions_actives(const std::string& token) const;
    /// The long polls held right now.
    [[nodiscard]] std::size_t attentes_en_cours() const;

    struct Salle;

private:
    ReponseFactice repondre(const RequeteRecue& r);
    ReponseFactice router(const RequeteRecue& r);

    std::string login_;
    std::string mot_de_passe_;
    mutable std::mutex verrou_;
    std::condition_variable nouveau_;
    bool arret_ = false;
    std::size_t attentes_ = 0;
    std::int64_t prochain_id_ = 1;
    std::int64_t prochain_sondage_ = 1;
    std::uint64_t numero_session_ = 0;
    std::map<std::string, std::shared_ptr<Salle>> salles_;
    nlohmann::json capacites_;
    std::vector<nlohmann::json> notifications_;
    std::uint64_t version_notifications_ = 1;
    nlohmann::json signalisation_ = nlohmann::json::object();
    bool donner_session_ = true;
    std::optional<std::chrono::milliseconds> attente_max_;
    struct PanneRoute {
        std::string methode;
        std::string chemin;
        Panne panne;
        std::size_t restant;
    };
    std::vector<PanneRoute> pannes_;
};

}  // namespace foliens::essais
