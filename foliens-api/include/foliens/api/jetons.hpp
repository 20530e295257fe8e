#pragma once

// The stored tokens of the union server and the token answers they come from.

#include "foliens/api/erreurs.hpp"

#include <cstdint>
#include <foliens/commun/secret.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace foliens::api {

inline constexpr std::string_view CLIENT_PAR_DEFAUT = "foliens-ostrel";
inline constexpr std::string_view CLIENT_APP = "quorvane-app";

// The tokens are secrets: written out only by the record writer (the
// credential store) and revealed where a request carries them.
struct Jetons {
    commun::Secret acces;
    std::optional<commun::Secret> rafraichissement;
    std::uint64_t expire_a = 0;  // whole seconds since 1970
    std::optional<std::string> portees;
    std::optional<std::string> client;

    bool operator==(const Jetons&) const = default;
};

// Compact JSON text, keys in field order, null for an absent value.
[[nodiscard]] std::string ecrire_jetons(const Jetons& jetons);
[[nodiscard]] std::expected<Jetons, std::string> lire_jetons(std::string_view texte);

// Answer of "oauth/token/".
struct ReponseJeton {
    commun::Secret access_token;
    std::optional<commun::Secret> refresh_token;
    std::optional<std::uint64_t> expires_in;
    std::optional<std::string> scope;
};
// Answer of the member sign-in requests.
struct ReponseMembre {
    commun::Secret access_token;
    std::optional<std::uint64_t> expires_in;
    std::optional<std::string> appareil;
    std::optional<std::string> scope;
    std::optional<commun::Secret> refresh_token;
    std::optional<std::string> client_id;
};
// The decoders' error texts name the missing or wrong member, never a value.
[[nodiscard]] std::expected<ReponseJeton, std::string> lire_reponse_jeton(std::string_view texte);
[[nodiscard]] std::expected<ReponseMembre, std::string> lire_reponse_membre(std::string_view texte);

// now + duration without wrapping.
[[nodiscard]] std::uint64_t ajouter_sature(std::uint64_t a, std::uint64_t b);
[[nodiscard]] Jetons jetons_depuis_reponse(const ReponseJeton& reponse, std::uint64_t maintenant);
[[nodiscard]] Jetons jetons_depuis_appareil(const ReponseMembre& reponse, std::uint64_t maintenant);

// Scope tests: exact, case-sensitive words of `portees`.
[[nodiscard]] bool a_portee(const std::optional<Jetons>& jetons, std::string_view portee);
[[nodiscard]] bool portee_membre(const std::optional<Jetons>& jetons);
[[nodiscard]] bool contient_appareil_revoque(std::string_view corps);

}  // namespace foliens::api
