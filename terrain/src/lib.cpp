// The plugin's records and error.

#include <foliens/terrain/lib.hpp>

#include <nlohmann/json.hpp>

namespace foliens::terrain {

std::string afficher(const ErreurTerrain& erreur) {
    // `io` has a meaning only for this kind; `non_offert()` leaves it at its default.
    if (erreur.genre == ErreurTerrain::Genre::Io) return erreur.io.message();
    return std::string(TEXTE_NON_OFFERT);
}

std::string_view diagnostic(const ErreurTerrain& erreur) {
    return erreur.genre == ErreurTerrain::Genre::Io ? "Io" : "NonOffert";
}

namespace {

// An absent text becomes JSON null, so the key is still written and readers find the same five
// keys in each status.
nlohmann::ordered_json texte_ou_nul(const std::optional<std::string>& texte) {
    if (!texte) return nullptr;
    return *texte;
}

}  // namespace

std::string ecrire_json(const EtatEnregistrement& etat) {
    // The ordered type keeps insertion order; plain `nlohmann::json` would sort the keys and put
    // `chemin` before `enPause`.
    nlohmann::ordered_json objet = nlohmann::ordered_json::object();
    objet["actif"] = etat.actif;
    objet["enPause"] = etat.enPause;
    objet["chemin"] = texte_ou_nul(etat.chemin);
    objet["dureeMs"] = etat.dureeMs;
    objet["erreur"] = texte_ou_nul(etat.erreur);
    return objet.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ecrire_json(const CheminEnregistrement& chemin) {
    // A list of pairs that start with a string becomes an object: "a.aac" gives
    // {"chemin":"a.aac"}.
    nlohmann::ordered_json objet = {{"chemin", chemin.chemin}};
    return objet.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace foliens::terrain
