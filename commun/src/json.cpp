#include <foliens/commun/json.hpp>

namespace foliens::commun {

std::expected<nlohmann::json, ErreurJson> lire_valeur_json(std::string_view texte) {
    return lire_json<nlohmann::json>(texte);
}

std::string ecrire_valeur_json(const nlohmann::json& valeur) {
    std::string sortie;
    ecrire_valeur_json(sortie, valeur);
    return sortie;
}

} // namespace foliens::commun
