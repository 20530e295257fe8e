#pragma once

// The records of the fake union server: tasks, grievances, disciplinary
// measures, pieces, expenses and releases, held per collection in creation order
// with a revision each. GET "{collection}" lists them (tasks with their
// groups, counters and carriers), GET "{collection}/{id}" answers one with its
// `revision`; POST creates (the client's `id` when given: a second creation
// with that id creates nothing; a creation repeated with the same
// Idempotency-Key answers the first answer); PATCH and PUT check If-Match
// (409 MODIFIE_AILLEURS with `courant` and `revision`) and raise the
// revision; DELETE removes. Everything else goes on to the union-data routes:
// paths held there, deeper paths, records not held, bodies that are not
// objects, and lists of a collection that never held a record.

#include "foliens/essais/serveur_factice.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace foliens::essais {

class FauxSyndicat;

class DossiersSyndicatFaux {
public:
    explicit DossiersSyndicatFaux(FauxSyndicat& faux);
    DossiersSyndicatFaux(const DossiersSyndicatFaux&) = delete;
    DossiersSyndicatFaux& operator=(const DossiersSyndicatFaux&) = delete;

    /// Adds a record (its `id`, else a new one) with revision 1; answers its id.
    std::string ajouter(const std::string& collection, nlohmann::json dossier);
    /// The records of a collection, in creation order.
    [[nodiscard]] std::vector<nlohmann::json> dossiers(const std::string& collection) const;
    /// The synchronised kinds held (tasks, grievances) as one full page of the
    /// change feed; nullopt when nothing is held.
    [[nodiscard]] std::optional<nlohmann::json> instantane() const;

    /// Changes a held record through `changer` when `si` (an If-Match) is absent
    /// or names its revision, then raises the revision: the record with its
    /// `revision`, the 409 MODIFIE_AILLEURS refusal, or nullopt when not held.
    /// For the routes special to a collection (actions beneath a record).
    std::optional<ReponseFactice> modifier(const std::string& collection, const std::string& id,
                                           const std::optional<std::string>& si,
                                           const std::function<void(nlohmann::json&)>& changer);

    ReponseFactice repondre(const RequeteRecue& r);

    /// A record changed by a route beneath it ("griefs/{id}/geste"): the
    /// request's If-Match is checked against the revision (409
    /// MODIFIE_AILLEURS with `courant`), `changer` edits the record (or
    /// answers a refusal), the revision rises, and the answer is the record
    /// with its revision. nullopt for a record not held. Without
    /// `revision_exigee` a missing If-Match passes.
    using Changement = std::function<std::optional<ReponseFactice>(nlohmann::json& dossier)>;
    std::optional<ReponseFactice> changer_par(const std::string& collection, const std::string& id,
                                              const RequeteRecue& r, bool revision_exigee, const Changement& changer);
    /// Another client's write that lands just before the next write to a
    /// record: `champs` are merged into it and its revision rises then, so
    /// that write is refused whatever the client read before.
    void reviser_avant_ecriture(const std::string& collection, const std::string& id, nlohmann::json champs);
    /// A record with its revision, as GET answers it; nullopt when not held.
    [[nodiscard]] std::optional<nlohmann::json> lire(const std::string& collection, const std::string& id) const;

private:
    struct Dossier {
        nlohmann::json donnees;
        long long revision = 1;
    };
    struct Collection {
        std::vector<Dossier> dossiers;
        std::map<std::string, ReponseFactice> par_cle;  // Idempotency-Key -> first answer
        long long compteur = 0;
    };
    /// The answer when the request is about records; nullopt for the union-data routes.
    std::optional<ReponseFactice> prendre(const RequeteRecue& r);
    ReponseFactice lister(const std::string& nom, const Collection& c, const RequeteRecue& r) const;
    ReponseFactice creer(const std::string& nom, Collection& c, const RequeteRecue& r, nlohmann::json corps);
    ReponseFactice changer(Dossier& d, const RequeteRecue& r);
    static std::optional<ReponseFactice> conflit(const Dossier& d, const std::optional<std::string>& si);
    /// Applies the pending other client's write to `d`, if any (lock held).
    void appliquer_en_suspens(const std::string& collection, Dossier& d);
    Dossier* trouver(const std::string& collection, const std::string& id);
    static ReponseFactice avec_revision(const Dossier& d);
    std::string ajouter_sans_verrou(const std::string& collection, nlohmann::json dossier);

    FauxSyndicat& faux_;
    mutable std::mutex verrou_;
    std::map<std::string, Collection> collections_;
    std::map<std::pair<std::string, std::string>, nlohmann::json> en_suspens_;  // (collection, id) -> fields
};

/// Installs the routes on the fake (before its union-data routes).
[[nodiscard]] std::shared_ptr<DossiersSyndicatFaux> installer_dossiers(FauxSyndicat& faux);

}  // namespace foliens::essais
