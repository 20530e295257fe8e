#pragma once

// The asset scope: the folders (and single files) that the page may load
// local files from. Paths are canonicalised and compared component by
// component; a symbolic link leading outside is refused; folders are never
// listed.

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace foliens::plateforme {

enum class ErreurPortee {
    CheminInvalide,  // not absolute, or not a path at all
    Introuvable,     // nothing there
    NonAutorise,     // outside every allowed folder
    Dossier,         // a folder: no listings
};

[[nodiscard]] std::string_view texte_erreur(ErreurPortee erreur);

class Portee {
public:
    // The folder and everything below it. It need not exist yet.
    [[nodiscard]] std::expected<void, std::string> autoriser_dossier(const std::filesystem::path& dossier);
    // One file only (a file picked in the file dialog).
    [[nodiscard]] std::expected<void, std::string> autoriser_fichier(const std::filesystem::path& fichier);

    // The canonical path of an allowed regular file, or why it is refused.
    [[nodiscard]] std::expected<std::filesystem::path, ErreurPortee> resoudre(
        const std::filesystem::path& demande) const;

private:
    mutable std::mutex verrou_;
    std::vector<std::filesystem::path> dossiers_;
    std::vector<std::filesystem::path> fichiers_;
};

// Decodes the percent escapes of a URL path; none when an escape is malformed
// or decodes to a NUL byte.
[[nodiscard]] std::expected<std::string, ErreurPortee> decoder_pourcent(std::string_view texte);

}  // namespace foliens::plateforme
