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
#include <foliens/commun/json_description.hpp>
#include <foliens/vote/erreur.hpp>

namespace foliens::app {

/// The kind of a rejection, the text the page tells its cases apart by.
enum class GenreErreur { Connexion, Serveur, HorsLigne, Revoque, Perimee, Bulletin, Vote };

constexpr auto decrire_json(const GenreErreur*) {
    using namespace commun;
    return enumeration("GenreErreur", variante(GenreErreur::Connexion, "connexion"),
                       variante(GenreErreur::Serveur, "serveur"), variante(GenreErreur::HorsLigne, "hors_ligne"),
                       variante(GenreErreur::Revoque, "revoque"), variante(GenreErreur::Perimee, "perimee"),
                       variante(GenreErreur::Bulletin, "bulletin"), variante(GenreErreur::Vote, "vote"));
}

/// The full command error. Its JSON form is written through a sorted object:
/// `code` (null when absent), `courant` (when present), `genre`, `message`,
/// `passagere`, `revision` (when present).
struct ErreurCommande {
    GenreErreur genre = GenreErreur::Serveur;  // Connexion, Serveur, HorsLigne, Revoque or Perimee
    std::optional<std::string> code;
    std::string message;
    std::optional<nlohmann::json> courant;  // present on an edit conflict (possibly the JSON null)
    std::optional<std::string> revision;
    bool passagere = false;

    friend bool operator==(const ErreurCommande&, const ErreurCommande&) = default;
};

/// The member and vote error: `code` (null when absent), `genre`, `message`.
struct ErreurMembre {
    GenreErreur genre = GenreErreur::Serveur;  // every kind
    std::optional<std::string> code;
    std::string message;

    friend bool operator==(const ErreurMembre&, const ErreurMembre&) = default;
};

/// The sorted JSON object of each record (the rejection value).
[[nodiscard]] nlohmann::json en_json(const ErreurCommande& erreur);
[[nodiscard]] nlohmann::json en_json(const ErreurMembre& erreur);

/// A local failure of a command: genre "serveur", no code, not transient.
[[nodiscard]] ErreurCommande erreur_serveur(std::string message);

/// Transient for the command error: status ≥ 500 or 429, or one of the codes
/// PARENT_INCONNU, TOUJOURS_PRESENT, PAS_ENCORE_SYNCHRONISE, IDEMPOTENCE_EN_COURS.
[[nodiscard]] bool serveur_passager(std::uint16_t statut, std::string_view code);

/// The union-server client's error as each record, with its display text.
[[nodiscard]] ErreurCommande erreur_commande_depuis_api(const api::ErreurApi& erreur);
[[nodiscard]] ErreurMembre erreur_membre_depuis_api(const api::ErreurApi& erreur);

/// The vote module's error, with its display text.
[[nodiscard]] ErreurMembre erreur_membre_depuis_vote(const vote::ErreurVote& erreur);

/// The fixed off-line text of the member form.
inline constexpr std::string_view texte_membre_hors_ligne =
    "QuorvaneWeb ne répond pas. Vérifiez votre connexion à Internet.";

}  // namespace foliens::app
