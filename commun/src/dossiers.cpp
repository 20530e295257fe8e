#include <foliens/commun/dossiers.hpp>
#include <foliens/commun/essayer.hpp>

#include <cstdlib>
#include <optional>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace foliens::commun {

namespace fs = std::filesystem;

std::string_view afficher(ErreurDossiers erreur) noexcept {
    switch (erreur) {
    case ErreurDossiers::MaisonIntrouvable:
        return "dossier personnel introuvable";
    }
    return "dossier introuvable";
}

std::string_view identifiant_application() noexcept {
    return FOLIENS_IDENTIFIANT;
}

namespace {

// An XDG variable counts only when set to an absolute path.
std::optional<fs::path> variable_absolue(const char* nom) {
    const char* valeur = std::getenv(nom);
    if (valeur == nullptr || *valeur == '\0')
        return std::nullopt;
    fs::path chemin(valeur);
    if (!chemin.is_absolute())
        return std::nullopt;
    return chemin;
}

std::expected<fs::path, ErreurDossiers> base(const char* variable, const char* defaut_sous_maison) {
    if (auto chemin = variable_absolue(variable))
        return *chemin;
    auto maison = ESSAYER(dossier_personnel());
    return maison / defaut_sous_maison;
}

} // namespace

std::expected<fs::path, ErreurDossiers> dossier_personnel() {
    if (auto maison = variable_absolue("HOME"))
        return *maison;
    long taille = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> tampon(taille > 0 ? static_cast<std::size_t>(taille) : 16384);
    struct passwd entree{};
    struct passwd* resultat = nullptr;
    if (::getpwuid_r(::getuid(), &entree, tampon.data(), tampon.size(), &resultat) == 0 && resultat != nullptr &&
        resultat->pw_dir != nullptr && resultat->pw_dir[0] == '/')
        return fs::path(resultat->pw_dir);
    return std::unexpected(ErreurDossiers::MaisonIntrouvable);
}

std::expected<fs::path, ErreurDossiers> dossier_donnees() {
    auto chemin = base("XDG_DATA_HOME", ".local/share");
    if (!chemin)
        return chemin;
    return *chemin / identifiant_application();
}

std::expected<fs::path, ErreurDossiers> dossier_cache() {
    auto chemin = base("XDG_CACHE_HOME", ".cache");
    if (!chemin)
        return chemin;
    return *chemin / identifiant_application();
}

std::expected<fs::path, ErreurDossiers> dossier_configuration() {
    return base("XDG_CONFIG_HOME", ".config");
}

} // namespace foliens::commun
