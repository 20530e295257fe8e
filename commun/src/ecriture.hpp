#pragma once

// The one atomic writer behind both the path-based and the confined forms.

#include <foliens/commun/fichiers.hpp>

#include <filesystem>
#include <span>
#include <string_view>

namespace foliens::commun::detail {

/// The error of `operation` on `chemin` with the system's error number.
inline ErreurFichier erreur(OperationFichier operation, const std::filesystem::path& chemin, int numero) {
    return ErreurFichier{operation, chemin, numero};
}

/// Writes `prefixe / nom` atomically, with what `remplir` puts in it. `appels` is the folder the calls are
/// made relative to (AT_FDCWD with a full `prefixe`, or an open folder with an
/// empty one); `dossier` is the same folder held open (for the flush and the
/// sweep of abandoned temporary siblings), -1 when it could not be opened.
/// Errors name `affichage`.
[[nodiscard]] std::expected<void, ErreurFichier> ecrire_dans(SystemeFichiers& systeme, int appels, int dossier,
                                                             const std::filesystem::path& prefixe,
                                                             const std::filesystem::path& nom,
                                                             const std::filesystem::path& affichage,
                                                             const Remplir& remplir,
                                                             const OptionsEcriture& options);

/// Sweeps a folder's abandoned temporary siblings before a write, unless the
/// folder is as this process's last write left it (same modification time):
/// then nobody else wrote there since and there is nothing to sweep, so a run
/// of writes into one folder lists it once, not once per write.
void balayer_si_change(int dossier, SystemeFichiers& systeme) noexcept;
/// Records the folder's state after a successful write.
void noter_dossier_laisse(int dossier) noexcept;

}  // namespace foliens::commun::detail
