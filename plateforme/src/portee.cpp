/*
 * Decides which files may be served, from lists of allowed folders and files guarded by a mutex.
 * Allowed entries and requested paths are both resolved before they are compared, so links and
 * ".." are settled first. resoudre answers the resolved path, which is the one that was checked
 * and the one to open.
 */
#include <foliens/plateforme/portee.hpp>

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/hex.hpp>

#include <algorithm>
#include <system_error>

namespace foliens::plateforme {

namespace fs = std::filesystem;

std::string_view texte_erreur(ErreurPortee erreur) {
    switch (erreur) {
    case ErreurPortee::CheminInvalide: return "chemin invalide";
    case ErreurPortee::Introuvable: return "fichier introuvable";
    case ErreurPortee::NonAutorise: return "fichier hors des dossiers permis";
    case ErreurPortee::Dossier: return "un dossier ne se liste pas";
    }
    // Reached only by a value outside the cases above.
    return "chemin invalide";
}

namespace {

// True when `chemin` is `base` or lies below it, component by component:
// "/a/bc" is not below "/a/b".
bool sous(const fs::path& chemin, const fs::path& base) {
    // Stops at the first differing component or at the end of the shorter path. If the base is
    // used up, chemin equals it or lies below it; for "/a/b" and "/a/bc" it stops at "b", so the
    // answer is false.
    auto [fin_base, fin_chemin] = std::mismatch(base.begin(), base.end(), chemin.begin(), chemin.end());
    if (fin_base == base.end())
        return true;
    // A trailing separator gives one last empty component.
    return std::next(fin_base) == base.end() && fin_base->empty();
}

// weakly_canonical accepts a path whose last parts do not exist, so a folder can be allowed before
// it is created. A relative path is refused because its meaning would depend on the current
// directory.
std::expected<fs::path, std::string> canonique(const fs::path& chemin) {
    if (!chemin.is_absolute())
        return std::unexpected("chemin relatif refusé : " + chemin.string());
    std::error_code erreur;
    fs::path resolu = fs::weakly_canonical(chemin, erreur);
    if (erreur)
        return std::unexpected(erreur.message() + " : " + chemin.string());
    return resolu;
}

}  // namespace

// The path is resolved before the lock is taken, so disk access does not hold up other threads.
std::expected<void, std::string> Portee::autoriser_dossier(const fs::path& dossier) {
    auto resolu = ESSAYER(canonique(dossier));
    std::lock_guard garde(verrou_);
    if (std::find(dossiers_.begin(), dossiers_.end(), resolu) == dossiers_.end())
        dossiers_.push_back(std::move(resolu));
    return {};
}

// Allows this exact path only; resoudre compares it by equality, not by descent.
std::expected<void, std::string> Portee::autoriser_fichier(const fs::path& fichier) {
    auto resolu = ESSAYER(canonique(fichier));
    std::lock_guard garde(verrou_);
    if (std::find(fichiers_.begin(), fichiers_.end(), resolu) == fichiers_.end())
        fichiers_.push_back(std::move(resolu));
    return {};
}

// Permission is tested before the kind of file, so a folder outside the scope gives NonAutorise,
// and Dossier is answered only for an allowed one.
std::expected<fs::path, ErreurPortee> Portee::resoudre(const fs::path& demande) const {
    // A NUL byte would end the path where the system reads it: what is
    // checked and opened would be another file than the one asked for.
    if (demande.empty() || !demande.is_absolute() || demande.native().find('\0') != std::string::npos)
        return std::unexpected(ErreurPortee::CheminInvalide);
    std::error_code erreur;
    // Every link and ".." resolved: what is compared is where the file really is.
    fs::path resolu = fs::canonical(demande, erreur);
    if (erreur)
        return std::unexpected(ErreurPortee::Introuvable);
    bool permis = false;
    {
        std::lock_guard garde(verrou_);
        permis = std::any_of(dossiers_.begin(), dossiers_.end(),
                             [&](const fs::path& d) { return sous(resolu, d); }) ||
                 std::find(fichiers_.begin(), fichiers_.end(), resolu) != fichiers_.end();
    }
    if (!permis)
        return std::unexpected(ErreurPortee::NonAutorise);
    auto etat = fs::status(resolu, erreur);
    if (erreur)
        return std::unexpected(ErreurPortee::Introuvable);
    if (fs::is_directory(etat))
        return std::unexpected(ErreurPortee::Dossier);
    // Devices, pipes and sockets are refused even inside an allowed folder.
    if (!fs::is_regular_file(etat))
        return std::unexpected(ErreurPortee::NonAutorise);
    return resolu;
}

// Decodes in a single pass, so "%2541" gives "%41" and not "A"; a '+' stays as it is.
std::expected<std::string, ErreurPortee> decoder_pourcent(std::string_view texte) {
    std::string sortie;
    sortie.reserve(texte.size());
    for (std::size_t i = 0; i < texte.size(); ++i) {
        char c = texte[i];
        if (c == '%') {
            // Both digits must be present: "a%4" has i = 1 and 1 + 2 >= 3, so it is refused.
            if (i + 2 >= texte.size())
                return std::unexpected(ErreurPortee::CheminInvalide);
            int haut = commun::valeur_hex(texte[i + 1]);
            int bas = commun::valeur_hex(texte[i + 2]);
            if (haut < 0 || bas < 0)
                return std::unexpected(ErreurPortee::CheminInvalide);
            c = static_cast<char>(haut * 16 + bas);
            i += 2;
        }
        // Tested after decoding, so "%00" is caught as well as a raw NUL.
        if (c == '\0')
            return std::unexpected(ErreurPortee::CheminInvalide);
        sortie.push_back(c);
    }
    return sortie;
}

}  // namespace foliens::plateforme
