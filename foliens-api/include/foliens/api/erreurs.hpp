#pragma once

// The one error of the union server client, its French texts, and the
// classification of an HTTP failure or of an answer outside 2xx.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace foliens::api {

enum class GenreErreurApi {
    NonConnecte,
    Serveur,
    Reseau,
    Reponse,
    Connexion,
    Coffre,
    AppareilRevoque,
    AppPerimee,
    ModifieAilleurs,
};

struct ErreurApi {
    GenreErreurApi genre = GenreErreurApi::Reponse;
    std::uint16_t statut = 0;             // Serveur
    std::string code;                     // Serveur (empty when none)
    std::string texte;                    // Serveur/ModifieAilleurs: message; others: their text
    nlohmann::json courant;               // ModifieAilleurs (null when none)
    std::optional<std::string> revision;  // ModifieAilleurs

    static ErreurApi de(GenreErreurApi genre, std::string texte = {}) {
        ErreurApi e;
        e.genre = genre;
        e.texte = std::move(texte);
        return e;
    }
    static ErreurApi non_connecte() { return de(GenreErreurApi::NonConnecte); }
    static ErreurApi serveur(std::uint16_t statut, std::string code, std::string message) {
        ErreurApi e = de(GenreErreurApi::Serveur, std::move(message));
        e.statut = statut;
        e.code = std::move(code);
        return e;
    }
    static ErreurApi reseau(std::string t) { return de(GenreErreurApi::Reseau, std::move(t)); }
    static ErreurApi reponse(std::string t) { return de(GenreErreurApi::Reponse, std::move(t)); }
    static ErreurApi connexion(std::string t) { return de(GenreErreurApi::Connexion, std::move(t)); }
    static ErreurApi coffre(std::string t) { return de(GenreErreurApi::Coffre, std::move(t)); }
    static ErreurApi appareil_revoque() { return de(GenreErreurApi::AppareilRevoque); }
    static ErreurApi app_perimee() { return de(GenreErreurApi::AppPerimee); }
    static ErreurApi modifie_ailleurs(std::string message, nlohmann::json courant,
                                      std::optional<std::string> revision) {
        ErreurApi e = de(GenreErreurApi::ModifieAilleurs, std::move(message));
        e.statut = 409;
        e.code = "MODIFIE_AILLEURS";
        e.courant = std::move(courant);
        e.revision = std::move(revision);
        return e;
    }

    bool operator==(const ErreurApi&) const = default;
};

template <typename T>
using Resultat = std::expected<T, ErreurApi>;

// The text the user reads.
[[nodiscard]] std::string afficher(const ErreurApi& erreur);
// Variant name and fields, for the start-up failure message only.
[[nodiscard]] std::string diagnostic_erreur_api(const ErreurApi& erreur);

// The server's error envelope {"error": {message, code, courant, revision}}.
struct CorpsErreur {
    std::string message;
    std::optional<std::string> code;
    std::optional<nlohmann::json> courant;
    std::optional<nlohmann::json> revision;
};
[[nodiscard]] std::expected<CorpsErreur, std::string> lire_enveloppe_erreur(std::string_view corps);

// An answer outside 200–299 made into Serveur or ModifieAilleurs; never fails.
[[nodiscard]] ErreurApi classer_erreur_http(std::uint16_t statut, std::string_view corps);

// The body of an answer in 200–299 as text (invalid UTF-8 replaced), or the
// answer classified by `classer_erreur_http`.
[[nodiscard]] Resultat<std::string> corps_ou_erreur(std::uint16_t statut, std::string_view octets);

// Transient for the account status: network, 500 and above, three codes.
[[nodiscard]] bool erreur_passagere(const ErreurApi& erreur);

}  // namespace foliens::api
