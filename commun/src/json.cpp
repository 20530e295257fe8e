/*
 * Offers whole-value entry points over the JSON reader and writer, and turns a JSON value or a
 * text into a canonical UUID or a message. Failures are returned through std::expected.
 */
#include <foliens/commun/json.hpp>
#include <foliens/commun/ids.hpp>

namespace foliens::commun {

std::expected<nlohmann::json, ErreurJson> lire_valeur_json(std::string_view texte) {
    return lire_json<nlohmann::json>(texte);
}

std::expected<nlohmann::json, ErreurJson> lire_valeur_json_stricte(std::string_view texte) {
    LecteurTexte lecteur(texte);
    // Must come before the read, which consults this setting at each member name.
    lecteur.refuser_doublons();
    nlohmann::json valeur;
    if (!lecteur.lire_valeur(valeur) || !lecteur.fin_texte())
        return std::unexpected(lecteur.prendre_erreur());
    return valeur;
}

std::string ecrire_valeur_json(const nlohmann::json& valeur) {
    std::string sortie;
    ecrire_valeur_json(sortie, valeur);
    return sortie;
}

std::expected<std::string, std::string> uuid_json(nlohmann::json valeur) {
    // Has to stay ahead of get_ref, which throws when the value holds another type.
    if (!valeur.is_string())
        return std::unexpected("invalid type: " + json_detail::decrire(valeur) + ", expected a UUID string");
    auto canonique = analyser_uuid(valeur.get_ref<const std::string&>());
    if (!canonique)
        return std::unexpected("UUID malformé " + json_detail::decrire(valeur) +
                               " : attendu 32 chiffres hexadécimaux, la forme 8-4-4-4-12, "
                               "entre accolades ou derrière urn:uuid:");
    return std::move(*canonique);
}

std::expected<std::string, std::string> uuid_du_texte(std::string_view texte) {
    if (auto canonique = analyser_uuid(texte))
        return std::move(*canonique);
    // Analyses the text again, and fails again, to get the message uuid_json writes; a valid text
    // never builds a JSON value.
    return uuid_json(nlohmann::json(std::string(texte)));
}

} // namespace foliens::commun
