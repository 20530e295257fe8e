#pragma once

// The structured rejections of the commands: `ErreurCommande` (union-data
// passthrough, pending sends, uploads, dropped files, scans) and the member
// form `ErreurMembre` (member and vote commands), with their builders from the
// errors of the union-server client and of the vote module.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <foliens/api/erreurs.hpp>

namespace foliens::app {

/// The full command error. Its JSON form is written through a sorted object:
/// `code` (null when absent), `courant` (when present), `genre`, `message`,
/// `passagere`, `revision` (when present).
struct ErreurCommande {
    std::string genre;  // "connexion", "serveur", "hors_ligne", "revoque", "perimee"
    std::optional<std::string> code;
    std::string message;
    std::optional<nlohmann::json> courant;  // present on an edit conflict (possibly the JSON null)
    std::optional<std::string> revision;
    bool passagere = false;

    friend bool operator==(const ErreurCommande&, const ErreurCommande&) = default;
};

/// The member and vote error: `code` (null when absent), `genre`, `message`.
struct ErreurMembre {
    std::string genre;  // the five of ErreurCommande, and "bulletin", "vote"
    std::optional<std::string> code;
    std::string message;

    friend bool operator==(const ErreurMembre&, const ErreurMembre&) = default;
};

/// The sorted JSON object of each record (the rejection value).
[[nodiscard]] nlohmann::json en_json(const ErreurCommande& erreur);
[[nodiscard]] nlohmann::json en_json(const ErreurMembre& erreur);

/// A local failure of a command: genre "serveur", no code, not transient.
[[nodiscard]] ErreurCommande erreur_serveur(std::string message);

/// What the command boundary reads of the union-server client's error
/// (`ErreurApi` of foliens-api, whose kind it keeps, converted in one function).
struct VueErreurApi {
    using Sorte = api::GenreErreurApi;
    Sorte sorte = Sorte::Reponse;
    std::string texte;             // the display text of the error
    std::uint16_t statut = 0;      // Serveur
    std::string code;              // Serveur (possibly empty)
    std::string message;           // Serveur, ModifieAilleurs: the server's own message
    nlohmann::json courant;        // ModifieAilleurs: null when the server sent none
    std::optional<std::string> revision;  // ModifieAilleurs
};

/// Transient for the command error: status ≥ 500 or 429, or one of the codes
/// PARENT_INCONNU, TOUJOURS_PRESENT, PAS_ENCORE_SYNCHRONISE, IDEMPOTENCE_EN_COURS.
[[nodiscard]] bool serveur_passager(std::uint16_t statut, std::string_view code);

[[nodiscard]] ErreurCommande erreur_commande_depuis_api(VueErreurApi erreur);
[[nodiscard]] ErreurMembre erreur_membre_depuis_api(VueErreurApi erreur);

/// What the command boundary reads of the vote module's error.
struct VueErreurVote {
    enum class Sorte { Injoignable, Bulletin, Reponse, Chiffrement, Autre };
    Sorte sorte = Sorte::Autre;
    std::string texte;  // its display text
};

[[nodiscard]] ErreurMembre erreur_membre_depuis_vote(VueErreurVote erreur);

/// The fixed off-line text of the member form.
inline constexpr std::string_view texte_membre_hors_ligne =
    "QuorvaneWeb ne répond pas. Vérifiez votre connexion à Internet.";

}  // namespace foliens::app
