// The fake cloud's notifications push endpoint.

#include <foliens/essais/faux_rulva_pousse.hpp>

#include <nlohmann/json.hpp>

#include <foliens/commun/base64.hpp>
#include <foliens/essais/faux_rulva.hpp>

namespace foliens::essais {

namespace {

// Both handlers answer on this one path: POST records a registration and DELETE empties the list.
// Each checks the Basic credentials before anything else, and verrou_ guards the state they share
// with the two accessors at the end.
constexpr const char* chemin_pousse = "/ocs/v2.php/apps/notifications/api/v2/push";

// Decodes what follows the six characters of "Basic " and compares it whole with "login:password".
// A missing header, another scheme or unreadable base64 is a refusal, not an error.
bool admis(const RequeteRecue& r, const std::string& login, const std::string& mot_de_passe) {
    auto autorisation = r.en_tete("Authorization");
    if (!autorisation || !autorisation->starts_with("Basic ")) return false;
    auto decode = commun::decoder_base64(autorisation->substr(6));
    if (!decode) return false;
    return std::string(decode->begin(), decode->end()) == login + ":" + mot_de_passe;
}

// The same number serves as the HTTP status and as the statuscode inside the envelope.
ReponseFactice refus_ocs(int statut, const std::string& message) {
    return ReponseFactice::json(statut, nlohmann::json{{"ocs", {{"meta", {{"status", "failure"}, {"statuscode", statut}}},
                                                                {"data", {{"message", message}}}}}}
                                            .dump());
}

}  // namespace

PousseRulvaFausse::PousseRulvaFausse(FauxRulva& rulva, std::string login, std::string mot_de_passe)
    : login_(std::move(login)), mot_de_passe_(std::move(mot_de_passe)) {
    // The handlers capture this, so the object must outlive any request the server may still pass
    // to them.
    rulva.gerer("POST", chemin_pousse, [this](const RequeteRecue& r) {
        if (!admis(r, login_, mot_de_passe_)) return refus_ocs(401, "Unauthorized");
        // An absent header compares unequal to "true", so it is refused as well.
        if (r.en_tete("OCS-APIRequest") != "true") return refus_ocs(400, "OCS-APIRequest manquant");
        // With exceptions turned off, malformed JSON yields a discarded value, which is_object
        // rejects, so it gets the same 400 as a missing field.
        auto corps = nlohmann::json::parse(r.corps, nullptr, false);
        if (!corps.is_object() || !corps.contains("pushTokenHash") || !corps.contains("devicePublicKey") ||
            !corps.contains("proxyServer"))
            return refus_ocs(400, "Invalid request");
        std::lock_guard verrou(verrou_);
        InscriptionRulvaFausse inscription;
        inscription.corps = r.corps;
        inscription.devicePublicKey = corps["devicePublicKey"].get<std::string>();
        inscription.proxyServer = corps["proxyServer"].get<std::string>();
        inscription.pushTokenHash = corps["pushTokenHash"].get<std::string>();
        // The number keeps rising after a DELETE, so an identifier is not given out twice. The
        // signature below is built from it, which ties each reply to one registration.
        inscription.deviceIdentifier = "appareil-" + std::to_string(++numero_);
        inscriptions_.push_back(inscription);
        return ReponseFactice::json(
            201, nlohmann::json{{"ocs", {{"meta", {{"status", "ok"}}},
                                         {"data", {{"publicKey", cle_usager},
                                                   {"deviceIdentifier", inscription.deviceIdentifier},
                                                   {"signature", "signature-de-" + inscription.deviceIdentifier}}}}}}
                     .dump());
    });
    rulva.gerer("DELETE", chemin_pousse, [this](const RequeteRecue& r) {
        if (!admis(r, login_, mot_de_passe_)) return refus_ocs(401, "Unauthorized");
        std::lock_guard verrou(verrou_);
        ++suppressions_;
        // The request's body is not read: all registrations go at once, and the deletion is
        // counted even if there were none.
        inscriptions_.clear();
        return ReponseFactice::json(200, R"({"ocs":{"meta":{"status":"ok"},"data":[]}})");
    });
}

// Returns a copy made under the lock, so the caller can go through it while requests keep coming
// in.
std::vector<InscriptionRulvaFausse> PousseRulvaFausse::inscriptions() const {
    std::lock_guard verrou(verrou_);
    return inscriptions_;
}

std::size_t PousseRulvaFausse::suppressions() const {
    std::lock_guard verrou(verrou_);
    return suppressions_;
}

}  // namespace foliens::essais
