#include <foliens/commun/chemin_relatif.hpp>

namespace foliens::commun {

std::vector<std::string_view> segments_chemin(std::string_view chemin) {
    std::vector<std::string_view> segments;
    std::size_t debut = 0;
    while (debut <= chemin.size()) {
        auto fin = chemin.find('/', debut);
        if (fin == std::string_view::npos) fin = chemin.size();
        if (fin > debut) segments.push_back(chemin.substr(debut, fin - debut));
        debut = fin + 1;
    }
    return segments;
}

std::string_view parent_chemin(std::string_view chemin) noexcept {
    const auto barre = chemin.rfind('/');
    return barre == std::string_view::npos ? std::string_view() : chemin.substr(0, barre);
}

std::string_view dernier_segment(std::string_view chemin) noexcept {
    const auto barre = chemin.rfind('/');
    return barre == std::string_view::npos ? chemin : chemin.substr(barre + 1);
}

std::string chemin_sans_vides(std::string_view chemin) {
    std::string sortie;
    for (const std::string_view piece : segments_chemin(chemin)) {
        if (!sortie.empty()) sortie += '/';
        sortie += piece;
    }
    return sortie;
}

std::string joindre_chemin(std::string_view dossier, std::string_view nom) {
    std::string sortie;
    sortie.reserve(dossier.size() + 1 + nom.size());
    sortie += dossier;
    if (!dossier.empty()) sortie += '/';
    sortie += nom;
    return sortie;
}

bool est_sous(std::string_view chemin, std::string_view dossier) noexcept {
    return chemin.size() > dossier.size() && chemin.starts_with(dossier) && chemin[dossier.size()] == '/';
}

std::string sans_barre_finale(std::string_view texte) {
    while (!texte.empty() && texte.back() == '/') texte.remove_suffix(1);
    return std::string(texte);
}

std::string_view sans_barres(std::string_view texte) noexcept {
    while (!texte.empty() && texte.front() == '/') texte.remove_prefix(1);
    while (!texte.empty() && texte.back() == '/') texte.remove_suffix(1);
    return texte;
}

}  // namespace foliens::commun
