#pragma once

// The meetings of the fake union server, on top of the generic record store
// (collection "seances": list, detail with its revision, creation once per
// Idempotency-Key). Beneath a meeting: POST "seances/{id}" runs a management
// gesture (If-Match checked: 409 MODIFIE_AILLEURS), "…/reponse",
// "…/presences" and "…/suivis" (a follow-up id given twice is created once)
// change the record; GET "…/pv" answers the minutes, "…/pv/changements?depuis=N"
// answers {"inchange": true} when N is the current revision, POST "…/pv" runs
// an entry action (a repeated Idempotency-Key answers the first answer),
// "…/pv/deposer" and "…/pv/adopter" record the deposit and its adoption.
// GET "seances/types" answers the employer's representatives of "a1". Paths held as union data,
// and writes beneath a meeting the store does not hold, go on to the other
// routes.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace foliens::essais {

class FauxSyndicat;
struct RequeteRecue;
struct ReponseFactice;

class SeancesFaux {
public:
    explicit SeancesFaux(FauxSyndicat& faux);
    SeancesFaux(const SeancesFaux&) = delete;
    SeancesFaux& operator=(const SeancesFaux&) = delete;

    /// The minutes of a meeting as the fake holds them (null when never read).
    [[nodiscard]] nlohmann::json proces_verbal(const std::string& seance) const;

private:
    struct Proces {
        nlohmann::json donnees;
        long long revision = 0;
        long long compteur = 0;
        std::map<std::string, std::string> par_cle;  // Idempotency-Key -> first answer
    };
    ReponseFactice lire(const RequeteRecue& r);
    ReponseFactice ecrire(const RequeteRecue& r);
    ReponseFactice geste(const RequeteRecue& r, const std::string& id, const nlohmann::json& corps);
    ReponseFactice action(const RequeteRecue& r, const std::string& id, const nlohmann::json& corps);
    /// Whether the record store holds that meeting (writes beneath others go on to the other routes).
    [[nodiscard]] bool tenue(const std::string& id) const;
    /// The minutes of a meeting, made when first asked (held lock).
    Proces& proces(const std::string& id);

    FauxSyndicat& faux_;
    mutable std::mutex verrou_;
    std::map<std::string, Proces> proces_;
};

/// Installs the routes on the fake (before its record store).
[[nodiscard]] std::shared_ptr<SeancesFaux> installer_seances(FauxSyndicat& faux);

}  // namespace foliens::essais
