#pragma once

// Uploads of local files, and of bytes the page holds, to the union server
// with the resumable protocol; the names under which files that come from the
// page are stored.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <foliens/api/televersement.hpp>
#include <foliens/app/application.hpp>
#include <foliens/app/erreurs.hpp>
#include <foliens/app/reponses.hpp>

namespace foliens::app {

/// The longest name the file system takes.
inline constexpr std::size_t OCTETS_NOM_MAX = 255;

/// Appends `nom`, each control character and each of " * : < > ? | as "_".
void nettoyer_nom_fichier(std::string_view nom, std::string& sortie);
/// A name cut to `octets` bytes at a character boundary, its extension kept.
[[nodiscard]] std::string couper_nom_fichier(std::string_view nom, std::size_t octets);
/// The stored name of a file named by the page: its last component, cleaned,
/// trimmed, leading dots removed, at most 255 bytes; "photo.jpg" when empty.
[[nodiscard]] std::string nom_fichier_depose(std::string_view nom);
/// The MIME type of the last component's extension, none when unknown.
[[nodiscard]] std::optional<std::string> type_mime_extension(const std::filesystem::path& chemin);

/// The upload driver on a record's upload state (changed in place).
[[nodiscard]] api::Resultat<std::string> televerser_fichier(
    const api::ClientApi& client, Fichier& fichier,
    const std::function<void(const Fichier&, bool)>& crochet = {});
/// Whether a failed upload is one the server no longer knows (restart it).
[[nodiscard]] bool televersement_a_recommencer(const api::ErreurApi& erreur);
/// Back to a fresh upload, size kept.
void recommencer_fichier(Fichier& fichier);

/// The checks, then the upload with at most one restart.
[[nodiscard]] std::expected<std::string, ErreurCommande> verifier_fichier_a_televerser(
    const api::ClientApi& client, const std::string& chemin, const std::optional<std::string>& type_mime,
    std::optional<std::uint64_t> taille_max, const std::optional<std::vector<std::string>>& types);

/// "televersements" in the data folder (not created).
[[nodiscard]] std::expected<std::filesystem::path, std::string> dossier_televersements(Application& app);
/// Removes the copies older than a day, and stray temporary files.
void purger_televersements(Application& app);

}  // namespace foliens::app
