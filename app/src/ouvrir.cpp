// Opening paths with the default application.

#include <foliens/app/ouvrir.hpp>

#include <algorithm>
#include <system_error>

#include <foliens/commun/texte.hpp>

namespace foliens::app {

// Chooses between opening a path and merely showing it in its folder. Folders are opened directly;
// anything else is judged by its name's extension against a fixed list, without reading its
// content.
bool hors_liste_ouvrable(const std::filesystem::path& chemin) {
    auto nom_brut = chemin.filename().native();
    if (nom_brut.empty() || nom_brut == "..") return true;
    auto nom = commun::decoder_utf8_avec_pertes(nom_brut);
    while (!nom.empty() && (nom.back() == '.' || nom.back() == ' ')) nom.pop_back();
    auto point = nom.rfind('.');
    // A name with no dot, or only a leading one as in ".profil", has no extension and counts as
    // off the list. Trailing dots and spaces are already gone, so "a.TXT. " is compared as "txt".
    if (point == std::string::npos || point == 0) return true;
    const auto extension = commun::minuscules_ascii(std::string_view(nom).substr(point + 1));
    return std::find(EXTENSIONS_OUVRABLES.begin(), EXTENSIONS_OUVRABLES.end(), extension) ==
           EXTENSIONS_OUVRABLES.end();
}

std::expected<void, std::string> ouvrir_chemin(Application& app, const std::filesystem::path& chemin) {
    std::error_code erreur;
    if (std::filesystem::is_directory(chemin, erreur)) return app.ouvreur().ouvrir_chemin(chemin);
    if (!hors_liste_ouvrable(chemin)) return app.ouvreur().ouvrir_chemin(chemin);
    auto absolu = std::filesystem::absolute(chemin, erreur);
    // If no absolute form can be had, the path goes on as given.
    return app.ouvreur().montrer_dans_dossier(erreur ? chemin : absolu);
}

}  // namespace foliens::app
