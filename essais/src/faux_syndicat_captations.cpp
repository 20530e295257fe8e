#include "foliens/essais/faux_syndicat_captations.hpp"
#include "foliens/essais/faux_syndicat.hpp"

#include <nlohmann/json.hpp>

namespace foliens::essais {

std::vector<DepotCaptation> CaptationsFaux::depots() const {
    std::lock_guard garde(verrou_);
    return depots_;
}

std::shared_ptr<CaptationsFaux> installer_captations(FauxSyndicat& faux) {
    auto etat = std::make_shared<CaptationsFaux>();
    faux.gerer("POST", "/api/v1/app/captations", [&faux, etat](const RequeteRecue& r) {
        if (auto refus = faux.controler(r)) return *refus;
        auto cle = r.en_tete("Idempotency-Key");
        if (!cle || cle->empty())
            return ReponseFactice::json(400, R"({"error":{"code":"CLE_ABSENTE","message":"Idempotency-Key"}})");
        std::lock_guard garde(etat->verrou_);
        etat->depots_.push_back({*cle, r.corps, {}});
        auto [it, nouveau] = etat->ids_.try_emplace(*cle, "cap-" + std::to_string(etat->ids_.size() + 1));
        etat->depots_.back().id = it->second;
        return ReponseFactice::json(nouveau ? 201 : 200, nlohmann::json{{"id", it->second}}.dump());
    });
    return etat;
}

}  // namespace foliens::essais
