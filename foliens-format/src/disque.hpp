#pragma once

// File-system steps shared by the store's write operations.

#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

#include <foliens/format/chemins.hpp>
#include <foliens/format/fichiers.hpp>

namespace foliens::format::detail {

/// Renames without ever replacing an existing entry (EEXIST when one is
/// there). A change of letter case only, on a file system that ignores case,
/// is still made.
[[nodiscard]] std::error_code renommer_sans_ecraser(const Chemin& source, const Chemin& cible);

/// Creates an empty file, failing when the name exists.
[[nodiscard]] std::error_code creer_fichier_exclusif(const Chemin& chemin);

/// Creates a folder and its missing parents.
[[nodiscard]] std::error_code creer_dossiers(const Chemin& dossier);

[[nodiscard]] bool est_dossier(const Chemin& chemin);
[[nodiscard]] bool est_fichier(const Chemin& chemin);
/// True when the folder can be listed and holds nothing at all.
[[nodiscard]] bool est_dossier_vide(const Chemin& chemin);

/// The caseless keys of a folder's entries, the entry named exactly `propre`
/// left out (empty `propre`: none): on a case-sensitive file system a sibling
/// that differs only by case keeps its key and is never taken over.
[[nodiscard]] Resultat<NomsPris> noms_pris_sauf(const Chemin& dossier, std::string_view propre);

/// Held around every read-check-write of one page file, so that two saves of
/// the same page never interleave their version check and their write.
class VerrouPage {
public:
    explicit VerrouPage(const Chemin& fichier);
    ~VerrouPage();
    VerrouPage(const VerrouPage&) = delete;
    VerrouPage& operator=(const VerrouPage&) = delete;

private:
    std::shared_ptr<std::mutex> mutex_;
};

}  // namespace foliens::format::detail
