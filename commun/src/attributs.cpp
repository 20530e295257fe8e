#include <foliens/commun/attributs.hpp>

#include <cerrno>

#include <sys/xattr.h>

namespace foliens::commun {

std::expected<void, ErreurFichier> ecrire_attribut(const std::filesystem::path& chemin, const std::string& nom,
                                                   std::string_view valeur) {
    if (::lsetxattr(chemin.c_str(), nom.c_str(), valeur.data(), valeur.size(), 0) != 0)
        return std::unexpected(ErreurFichier{OperationFichier::Ecriture, chemin, errno});
    return {};
}

std::optional<std::string> lire_attribut(const std::filesystem::path& chemin, const std::string& nom) {
    ssize_t taille = ::lgetxattr(chemin.c_str(), nom.c_str(), nullptr, 0);
    if (taille < 0) return std::nullopt;
    std::string valeur(static_cast<std::size_t>(taille), '\0');
    taille = ::lgetxattr(chemin.c_str(), nom.c_str(), valeur.data(), valeur.size());
    if (taille < 0) return std::nullopt;
    valeur.resize(static_cast<std::size_t>(taille));
    return valeur;
}

} // namespace foliens::commun
