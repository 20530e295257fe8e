#include "disque.hpp"

#include <foliens/commun/fichiers.hpp>

#include <cerrno>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foliens::format::detail {

namespace {

std::error_code errno_code() { return {errno, std::system_category()}; }

bool meme_entree(const Chemin& a, const Chemin& b) {
    struct stat ea {}, eb {};
    return ::lstat(a.c_str(), &ea) == 0 && ::lstat(b.c_str(), &eb) == 0 && ea.st_dev == eb.st_dev &&
           ea.st_ino == eb.st_ino;
}

}  // namespace

std::error_code renommer_sans_ecraser(const Chemin& source, const Chemin& cible) {
    auto& systeme = commun::systeme_reel();
    if (systeme.renommer_sans_remplacer(source.c_str(), cible.c_str()) == 0) return {};
    const int numero = errno;
    if (numero == EEXIST && meme_entree(source, cible)) {
        // The same entry under another case on a case-blind file system.
        if (systeme.renommer(source.c_str(), cible.c_str()) == 0) return {};
        return errno_code();
    }
    if (numero == EINVAL || numero == ENOSYS || numero == ENOTSUP) {
        struct stat etat {};
        if (::lstat(cible.c_str(), &etat) == 0) return {EEXIST, std::system_category()};
        if (systeme.renommer(source.c_str(), cible.c_str()) == 0) return {};
        return errno_code();
    }
    return {numero, std::system_category()};
}

std::error_code creer_fichier_exclusif(const Chemin& chemin) {
    const int descripteur = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descripteur < 0) return errno_code();
    ::close(descripteur);
    return {};
}

std::error_code creer_dossiers(const Chemin& dossier) {
    auto cree = commun::creer_dossiers(dossier);
    if (!cree) return {cree.error().numero, std::system_category()};
    return {};
}

bool est_dossier(const Chemin& chemin) {
    struct stat etat {};
    return ::stat(chemin.c_str(), &etat) == 0 && S_ISDIR(etat.st_mode);
}

bool est_fichier(const Chemin& chemin) {
    struct stat etat {};
    return ::stat(chemin.c_str(), &etat) == 0 && S_ISREG(etat.st_mode);
}

bool est_dossier_vide(const Chemin& chemin) {
    DIR* flux = ::opendir(chemin.c_str());
    if (!flux) return false;
    bool vide = true;
    while (const dirent* entree = ::readdir(flux)) {
        const std::string_view nom = entree->d_name;
        if (nom != "." && nom != "..") {
            vide = false;
            break;
        }
    }
    ::closedir(flux);
    return vide;
}

namespace {

struct RegistreVerrous {
    std::mutex mutex;
    std::unordered_map<std::string, std::weak_ptr<std::mutex>> verrous;
};

RegistreVerrous& registre() {
    static RegistreVerrous instance;
    return instance;
}

}  // namespace

VerrouPage::VerrouPage(const Chemin& fichier) {
    const std::string cle = fichier.lexically_normal().native();
    auto& table = registre();
    {
        std::lock_guard garde(table.mutex);
        auto& faible = table.verrous[cle];
        mutex_ = faible.lock();
        if (!mutex_) {
            mutex_ = std::make_shared<std::mutex>();
            faible = mutex_;
        }
        if (table.verrous.size() > 256)
            std::erase_if(table.verrous, [](const auto& entree) { return entree.second.expired(); });
    }
    mutex_->lock();
}

VerrouPage::~VerrouPage() { mutex_->unlock(); }

}  // namespace foliens::format::detail
