// The push relay on a fake union server.

#include <foliens/essais/faux_relais_pousse.hpp>

#include <algorithm>

#include <foliens/commun/url.hpp>
#include <foliens/essais/serveur_factice.hpp>

namespace foliens::essais {

// The handlers keep a pointer to this object, so it must stay in place and outlive the requests
// the server may still pass to them.
RelaisPousseFaux::RelaisPousseFaux(ServeurFactice& serveur) : adresse_(serveur.url_base() + "/pousse") {
    serveur.gerer("GET", "/pousse", [](const RequeteRecue&) { return ReponseFactice::texte(200, "relais"); });
    serveur.gerer("POST", "/pousse/devices", [this](const RequeteRecue& r) {
        // The comparison is exact: a missing header or an added charset gives 400.
        if (r.en_tete("Content-Type") != "application/x-www-form-urlencoded") return ReponseFactice::texte(400, "");
        auto champ = [&](std::string_view nom) { return commun::valeur_formulaire(r.corps, nom); };
        auto jeton = champ("pushToken"), id = champ("deviceIdentifier"), signature = champ("deviceIdentifierSignature"),
             cle = champ("userPublicKey");
        if (!jeton || !id || !signature || !cle) return ReponseFactice::texte(400, "");
        std::lock_guard verrou(verrou_);
        // Nothing is replaced: a device that registers twice appears twice.
        appareils_.push_back({*jeton, *id, *signature, *cle});
        return ReponseFactice::json(200, R"({"success":true})");
    });
    serveur.gerer("DELETE", "/pousse/devices", [this](const RequeteRecue& r) {
        auto id = commun::valeur_formulaire(r.corps, "deviceIdentifier");
        auto signature = commun::valeur_formulaire(r.corps, "deviceIdentifierSignature");
        std::lock_guard verrou(verrou_);
        // Counts the requests received, not the devices removed: a call that matches nothing still
        // adds one and gets the success answer.
        ++suppressions_;
        std::erase_if(appareils_, [&](const AppareilRelaisFaux& a) {
            // Both fields must be present and equal. A request lacking one removes nothing, and a
            // device registered twice loses both entries.
            return id && signature && a.deviceIdentifier == *id && a.deviceIdentifierSignature == *signature;
        });
        return ReponseFactice::json(200, R"({"success":true})");
    });
}

std::vector<AppareilRelaisFaux> RelaisPousseFaux::appareils() const {
    // The list is copied under the lock, so the caller can read it while handlers go on changing
    // the original.
    std::lock_guard verrou(verrou_);
    return appareils_;
}

std::size_t RelaisPousseFaux::suppressions() const {
    std::lock_guard verrou(verrou_);
    return suppressions_;
}

}  // namespace foliens::essais
