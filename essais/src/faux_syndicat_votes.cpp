/*
 * Keeps one voting link per voter behind a mutex and serves it on a FauxSyndicat route. A request
 * must pass `controler` before the lookup runs. The handler holds `faux` by reference, so that
 * object must outlive its routes.
 */
#include "foliens/essais/faux_syndicat_votes.hpp"

#include "foliens/essais/faux_syndicat.hpp"

#include <nlohmann/json.hpp>

namespace foliens::essais {

void LiensVoteFaux::lier(const std::string& electeur, LienVoteFaux lien) {
    std::lock_guard garde(verrou_);
    liens_[electeur] = std::move(lien);
}

std::optional<LienVoteFaux> LiensVoteFaux::lien(const std::string& electeur) const {
    std::lock_guard garde(verrou_);
    auto it = liens_.find(electeur);
    if (it == liens_.end()) return std::nullopt;
    return it->second;
}

void installer_liens_vote(FauxSyndicat& faux) {
    faux.gerer("POST", "/api/v1/app/membre/votes/*", [&faux](const RequeteRecue& r) {
        if (auto refus = faux.controler(r)) return *refus;
        constexpr std::string_view prefixe = "/api/v1/app/membre/votes/";
        std::string_view reste = std::string_view(r.chemin).substr(prefixe.size());
        std::optional<LienVoteFaux> lien;
        // For ".../votes/e1/lien" the rest is "e1/lien" and the key "e1". Another ending leaves
        // `lien` empty and gets the same 404 as an unknown voter.
        if (reste.ends_with("/lien")) lien = faux.liens_vote.lien(std::string(reste.substr(0, reste.size() - 5)));
        if (!lien) return refus_syndicat(404, "INTROUVABLE", "Vote introuvable.");
        return ReponseFactice::json(200, nlohmann::json{{"jeton", lien->jeton}, {"api_vote", lien->api_vote}}.dump());
    });
}

}  // namespace foliens::essais
