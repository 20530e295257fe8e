#pragma once

// The notebook routes of the fake union server, with server-side state: PUT and
// DELETE of notebooks, groups, sections, pages and attachments below
// "/api/v1/ostrel/", the tree GET "foliens/{id}/arbre", and the notebook list
// kept in step with what was created. A test reads back what the server holds.

#include "foliens/essais/faux_syndicat.hpp"

#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace foliens::essais {

class OstrelFaux {
public:
    /// Installs the routes on `faux`, whose settings `reglages` it keeps (the
    /// notebook list answer is rewritten from the state after each change).
    OstrelFaux(FauxSyndicat& faux, ReglagesFauxSyndicat reglages = {});
    OstrelFaux(const OstrelFaux&) = delete;
    OstrelFaux& operator=(const OstrelFaux&) = delete;

    /// What the server holds, by kind ("foliens", "groupes", "sections",
    /// "pages", "pieces"), id → record as the server answers it.
    [[nodiscard]] std::map<std::string, nlohmann::json> objets(const std::string& genre) const;
    /// Puts a notebook on the server as if another device had created it.
    void ajouter_folien(const std::string& id, const std::string& nom, const std::string& rulva_chemin);
    /// Puts any record on the server as a PUT with that body would; false when
    /// the server would refuse it (an unknown parent).
    bool deposer(const std::string& genre, const std::string& id, const nlohmann::json& corps);
    /// Called on the server's thread with each notebook write (PUT or DELETE)
    /// before it is answered: a test acts there while a send pass waits.
    void sur_ecriture(std::function<void(const RequeteRecue&)> rappel);

private:
    nlohmann::json repondre_put(const std::string& genre, const std::string& id,
                                const nlohmann::json& corps, int& statut);
    void publier_liste();
    void prevenir(const RequeteRecue& requete);

    FauxSyndicat& faux_;
    ReglagesFauxSyndicat reglages_;
    mutable std::mutex verrou_;
    std::function<void(const RequeteRecue&)> sur_ecriture_;
    std::map<std::string, std::map<std::string, nlohmann::json>> objets_;
};

}  // namespace foliens::essais
