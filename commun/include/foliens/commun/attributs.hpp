#pragma once

// Extended attributes of a file (the "user." namespace): where the file
// system has none, the write fails with ENOTSUP and the caller decides.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <foliens/commun/fichiers.hpp>

namespace foliens::commun {

/// Where a downloaded file came from (its address), as desktops read it.
inline const std::string attribut_provenance = "user.xdg.origin.url";

/// Sets the attribute `nom` of the file itself (a symbolic link is not followed).
[[nodiscard]] std::expected<void, ErreurFichier> ecrire_attribut(const std::filesystem::path& chemin,
                                                                 const std::string& nom, std::string_view valeur);
/// The attribute's value, or none when the file has no such attribute or it cannot be read.
[[nodiscard]] std::optional<std::string> lire_attribut(const std::filesystem::path& chemin, const std::string& nom);

} // namespace foliens::commun
