// The account status record.

#include <foliens/app/compte.hpp>

namespace foliens::app {

namespace {
// An empty option is written as null instead of being left out, so the key is present in each
// record.
nlohmann::ordered_json ou_nul(const std::optional<std::string>& texte) {
    return texte ? nlohmann::ordered_json(*texte) : nlohmann::ordered_json(nullptr);
}
}  // namespace

nlohmann::ordered_json en_json(const Compte& compte) {
    // The ordered type writes the keys in the order of the assignments below, so moving a line
    // changes the text sent.
    nlohmann::ordered_json objet = nlohmann::ordered_json::object();
    objet["connecte"] = compte.connecte;
    objet["hors_ligne"] = compte.hors_ligne;
    // The profile is already JSON and is nested as an object, not as quoted text.
    objet["moi"] = compte.moi ? *compte.moi : nlohmann::ordered_json(nullptr);
    objet["coffre_volatil"] = compte.coffre_volatil;
    objet["erreur"] = ou_nul(compte.erreur);
    objet["syndicat"] = compte.syndicat;
    objet["revoque"] = compte.revoque;
    objet["perimee"] = compte.perimee;
    objet["membre"] = compte.membre;
    objet["rulva_retire"] = ou_nul(compte.rulva_retire);
    objet["portee_rulva"] = compte.portee_rulva;
    objet["portee_depenses"] = compte.portee_depenses;
    return objet;
}

}  // namespace foliens::app
