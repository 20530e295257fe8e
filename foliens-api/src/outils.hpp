#pragma once

// Small helpers private to the union server client: UTF-8, strict JSON,
// URL parsing and joining, form encoding, base64url, SHA-256, UUID v4.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foliens::api::outils {

// Replaces invalid UTF-8 sequences with U+FFFD.
[[nodiscard]] std::string utf8_repare(std::string_view octets);
[[nodiscard]] bool est_utf8(std::string_view octets);
// The first n Unicode scalar values of a valid UTF-8 text.
[[nodiscard]] std::string premiers_caracteres(std::string_view texte, std::size_t n);
// Unicode White_Space at both ends (or the start only).
[[nodiscard]] std::string_view rogner(std::string_view texte);
[[nodiscard]] std::string_view rogner_debut(std::string_view texte);
// Words separated by Unicode white space.
[[nodiscard]] std::vector<std::string_view> mots(std::string_view texte);

// JSON text decoded strictly: a key repeated in one object is an error;
// white space may surround the value, nothing else.
[[nodiscard]] std::expected<nlohmann::json, std::string> lire_json(std::string_view texte);
// Compact JSON text; never throws (invalid UTF-8 replaced).
[[nodiscard]] std::string ecrire_json(const nlohmann::json& valeur);

// An absolute URL cut into its parts (only what this client needs).
struct Url {
    std::string schema;                  // lower case
    std::optional<std::string> autorite; // userinfo@host:port, absent for "mailto:x"
    std::string hote;                    // lower case, brackets kept for IPv6
    std::string chemin;                  // "/" at least when there is an authority
    std::optional<std::string> requete;  // without "?"
    std::optional<std::string> fragment; // without "#"
};
[[nodiscard]] std::expected<Url, std::string> analyser_url(std::string_view texte);
[[nodiscard]] std::string ecrire_url(const Url& url);
// Resolves a relative path reference ("a/b?x") against a base.
[[nodiscard]] std::expected<Url, std::string> joindre_url(const Url& base, std::string_view reference);

// application/x-www-form-urlencoded.
[[nodiscard]] std::string encoder_formulaire(std::string_view texte);
[[nodiscard]] std::string corps_formulaire(
    const std::vector<std::pair<std::string, std::string>>& paires);
[[nodiscard]] std::string decoder_formulaire(std::string_view texte);
// Value of the first pair of a query string named exactly `nom`.
[[nodiscard]] std::optional<std::string> parametre(std::string_view requete, std::string_view nom);
// Percent-decoding (no "+" rule).
[[nodiscard]] std::string decoder_pourcent(std::string_view texte);

[[nodiscard]] std::string base64url(const unsigned char* octets, std::size_t taille);
[[nodiscard]] std::string aleatoire_base64(std::size_t nombre_octets);
[[nodiscard]] std::vector<unsigned char> sha256(std::string_view octets);
[[nodiscard]] std::string hexadecimal(const std::vector<unsigned char>& octets);
// A fresh UUID v4, lower case with hyphens.
[[nodiscard]] std::string uuid_v4();
// UUID in its common textual forms (hyphenated, braces, urn:uuid:, 32 hex digits).
[[nodiscard]] bool est_uuid(std::string_view texte);

}  // namespace foliens::api::outils
