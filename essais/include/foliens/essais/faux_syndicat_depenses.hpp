#pragma once

// The expense routes of the fake union server, beside the generic record
// store that holds the expenses ("depenses"), the expenses waiting for the
// user's approval ("a_approuver") and the releases ("liberations"):
//   GET  depenses/formulaire      the union's expense form (rates, meals, salary
//                                 options, release modes and reminders)
//   POST depenses/calculer        the days' amounts and the totals, added in
//                                 integer cents from the form's rates
//   POST depenses/recus           an expense made of a finished upload, whose
//                                 bytes become "depenses/{id}/fichier"
//   POST depenses/rapports        an expense report with its computed days
//   GET  depenses/a-approuver     the held expenses to approve, less those decided
//   POST depenses/{id}/approbation  "approuver" or "refuser" (a motive required)
//   POST liberations              a release, its payer's label and flags added
// Creations repeated with the same Idempotency-Key answer the first answer.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "foliens/essais/serveur_factice.hpp"

namespace foliens::essais {

class FauxSyndicat;

class DepensesFaux {
public:
    explicit DepensesFaux(FauxSyndicat& faux);
    DepensesFaux(const DepensesFaux&) = delete;
    DepensesFaux& operator=(const DepensesFaux&) = delete;

    /// The union's expense form the routes answer (and compute with).
    [[nodiscard]] static nlohmann::json formulaire();
    /// The calculation of a report body: {jours, totaux}; amounts as decimal texts.
    [[nodiscard]] static nlohmann::json calculer(const nlohmann::json& corps);

private:
    ReponseFactice creer_depense(const RequeteRecue& r, bool rapport);
    ReponseFactice decider(const RequeteRecue& r, const std::string& id);
    ReponseFactice a_approuver(const RequeteRecue& r);
    ReponseFactice prevoir(const RequeteRecue& r);

    FauxSyndicat& faux_;
    std::mutex verrou_;
    std::map<std::string, ReponseFactice> par_cle_;  // Idempotency-Key -> first answer
    std::set<std::string> decidees_;
    long long compteur_ = 0;
};

/// Installs the routes on the fake (before its record store).
[[nodiscard]] std::shared_ptr<DepensesFaux> installer_depenses(FauxSyndicat& faux);

}  // namespace foliens::essais
