#pragma once

// Helpers private to the union server client, where it needs more than the
// shared helpers of commun/ give: words split on
// Unicode white space, strict JSON with duplicate keys refused. URLs are
// commun's (commun/url.hpp), the parser the transfer itself uses.

#include "foliens/api/erreurs.hpp"

#include <foliens/commun/json.hpp>
#include <foliens/commun/caracteres.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace foliens::api::outils {

// Words separated by Unicode white space.
[[nodiscard]] std::vector<std::string_view> mots(std::string_view texte);

// JSON text decoded strictly: a key repeated in one object is an error;
// white space may surround the value, nothing else.
[[nodiscard]] std::expected<nlohmann::json, std::string> lire_json(std::string_view texte);

// The text of a reading error that never quotes a value read (the answers
// that carry tokens): missing and repeated members keep their text, any
// other error becomes "struct Nom : valeur illisible" at its position.
[[nodiscard]] std::string sans_valeur(const commun::ErreurJson& erreur, std::string_view nom);

// Compact JSON text; never throws (invalid UTF-8 replaced).
[[nodiscard]] std::string ecrire_json(const nlohmann::json& valeur);

// A record of an answer already decoded; a value that does not fit is a
// `Reponse` error with the reader's text and the first 200 characters of the
// value.
template <class T> [[nodiscard]] Resultat<T> lire_reponse(const nlohmann::json& valeur) {
    auto lu = commun::depuis_valeur<T>(valeur);
    if (!lu)
        return std::unexpected(
            ErreurApi::reponse(afficher(lu.error()) + " : " + commun::premiers_caracteres(ecrire_json(valeur), 200)));
    return std::move(*lu);
}

}  // namespace foliens::api::outils
