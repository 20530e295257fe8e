/*
 * Gives the tests binary-mode reading and writing of whole files, so bytes and line ends stay as
 * given.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace foliens::format::essai {

// A file that cannot be opened reads as empty text.
inline std::string lire(const std::filesystem::path& chemin) {
    std::ifstream flux(chemin, std::ios::binary);
    std::stringstream contenu;
    contenu << flux.rdbuf();
    return contenu.str();
}

inline void ecrire(const std::filesystem::path& chemin, std::string_view texte) {
    std::filesystem::create_directories(chemin.parent_path());
    std::ofstream(chemin, std::ios::binary) << texte;
}

}  // namespace foliens::format::essai
