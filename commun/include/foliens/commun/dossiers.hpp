#pragma once

// The application's XDG base folders, named after the application identifier
// (the build setting FOLIENS_IDENTIFIANT, e.g. "ca.quorvane.foliens").
// A variable that is unset, empty or not an absolute path is ignored, as the
// XDG base directory rules say. Nothing is created here: see creer_dossiers().

#include <expected>
#include <filesystem>
#include <string_view>

namespace foliens::commun {

enum class ErreurDossiers {
    MaisonIntrouvable,  ///< "dossier personnel introuvable" (no HOME and no passwd entry)
};

/// French display text of the error.
[[nodiscard]] std::string_view afficher(ErreurDossiers erreur) noexcept;

/// The application identifier compiled in ("ca.quorvane.foliens").
[[nodiscard]] std::string_view identifiant_application() noexcept;

/// The user's home folder: $HOME, else the passwd entry.
[[nodiscard]] std::expected<std::filesystem::path, ErreurDossiers> dossier_personnel();

/// Data and settings: $XDG_DATA_HOME/<id>, default ~/.local/share/<id>.
[[nodiscard]] std::expected<std::filesystem::path, ErreurDossiers> dossier_donnees();

/// Cache: $XDG_CACHE_HOME/<id>, default ~/.cache/<id>.
[[nodiscard]] std::expected<std::filesystem::path, ErreurDossiers> dossier_cache();

/// The configuration base itself (no identifier): $XDG_CONFIG_HOME, default ~/.config.
[[nodiscard]] std::expected<std::filesystem::path, ErreurDossiers> dossier_configuration();

} // namespace foliens::commun
