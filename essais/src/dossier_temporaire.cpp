/*
 * Creates a uniquely named directory and deletes it with its contents on destruction; a failed
 * creation aborts, while cleanup errors are ignored.
 */
#include <foliens/essais/dossier_temporaire.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace foliens::essais {

namespace fs = std::filesystem;

DossierTemporaire::DossierTemporaire(std::string_view prefixe) {
    const char* base = std::getenv("TMPDIR");
    // A TMPDIR that is unset, empty or relative falls back to /tmp.
    fs::path racine = base != nullptr && *base == '/' ? fs::path(base) : fs::path("/tmp");
    std::string modele = (racine / (std::string(prefixe) + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
    // real name.
    if (::mkdtemp(modele.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    chemin_ = modele;
}

DossierTemporaire::~DossierTemporaire() {
    std::error_code erreur;
    // Folders a test made read-only must still go.
    fs::permissions(chemin_, fs::perms::owner_all, fs::perm_options::add, erreur);
    for (auto it = fs::recursive_directory_iterator(chemin_, fs::directory_options::skip_permission_denied, erreur);
         !erreur && it != fs::recursive_directory_iterator(); it.increment(erreur)) {
        // Links are left alone, as changing one would alter its target, perhaps outside the tree.
        if (it->is_directory(erreur) && !it->is_symlink(erreur))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, erreur);
    }
    fs::remove_all(chemin_, erreur);
}

} // namespace foliens::essais
