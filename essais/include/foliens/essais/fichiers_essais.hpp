// Files a test lays out and reads back.

#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <foliens/commun/fichiers.hpp>

namespace foliens::essais {

/// Writes `texte` at `chemin`, its folders made first.
inline void ecrire(const std::filesystem::path& chemin, std::string_view texte) {
    std::filesystem::create_directories(chemin.parent_path());
    std::ofstream(chemin, std::ios::binary) << texte;
}

/// The whole file, or "<absent>" when it cannot be read.
inline std::string lire(const std::filesystem::path& chemin) {
    auto texte = commun::lire_fichier(chemin);
    return texte ? *texte : std::string("<absent>");
}

}  // namespace foliens::essais
