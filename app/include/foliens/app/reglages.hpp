#pragma once

// The settings file "reglages.json" in the application's data folder.
//
// Written form (no line break after the closing brace):
//   {
//     "racine": "/home/ana/Foliens",
//     "racine_distante": null,
//     "rulva_par_serveur": false
//   }
// The file is replaced atomically (temporary sibling, flush, rename), so a
// crash during a write leaves the previous settings whole.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <foliens/app/application.hpp>

namespace foliens::commun {
class SystemeFichiers;
}

namespace foliens::app {

struct Reglages {
    std::optional<std::filesystem::path> racine;   // the notebook root chosen by the user
    std::optional<std::string> racine_distante;    // the cloud folder of the notebooks
    bool rulva_par_serveur = false;                // the cloud account came from the union server

    friend bool operator==(const Reglages&, const Reglages&) = default;
};

/// Where the cloud code looks when `racine_distante` is absent.
inline constexpr std::string_view racine_distante_par_defaut = "Mon espace/Foliens";

/// The full path of "reglages.json"; the text of the failure when the data
/// folder cannot be determined.
[[nodiscard]] std::expected<std::filesystem::path, std::string> chemin_reglages(const Application& app);

/// The settings; every failure (no folder, no file, unreadable, not the form)
/// gives the default record. Never reports, never repairs.
[[nodiscard]] Reglages lire_reglages(const Application& app);

/// Rewrites the whole file; the failure as a text ("path contains invalid
/// UTF-8 characters" for a root that is not valid Unicode).
[[nodiscard]] std::expected<void, std::string> ecrire_reglages(const Application& app, const Reglages& reglages);

/// The same on an explicit path, with a file-system seam for tests.
[[nodiscard]] std::expected<void, std::string> ecrire_reglages_vers(const std::filesystem::path& chemin,
                                                                   const Reglages& reglages,
                                                                   commun::SystemeFichiers* systeme = nullptr);
[[nodiscard]] Reglages lire_reglages_depuis(const std::filesystem::path& chemin);

/// The file's bytes for a record, or "path contains invalid UTF-8 characters".
[[nodiscard]] std::expected<std::string, std::string> texte_reglages(const Reglages& reglages);
/// The record of a file's bytes, or nothing when they are not the form.
[[nodiscard]] std::optional<Reglages> analyser_reglages(std::string_view texte);

}  // namespace foliens::app
