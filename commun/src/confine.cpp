// Files beneath one root folder: resolution by the kernel, regular files only,
// size limits, and the sweep of abandoned temporary siblings.

#include <foliens/commun/confine.hpp>

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/octets.hpp>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ecriture.hpp"

namespace foliens::commun {

namespace fs = std::filesystem;

namespace {

using detail::erreur;

ErreurFichier refus(OperationFichier operation, const fs::path& chemin, Refus cause, std::uint64_t limite = 0) {
    int numero = EINVAL;
    if (cause == Refus::HorsRacine)
        numero = EXDEV;
    else if (cause == Refus::TropGrand)
        numero = EFBIG;
    return ErreurFichier{operation, chemin, numero, cause, limite};
}

// Closes a descriptor when it goes out of scope.
struct Descripteur {
    int fd = -1;
    explicit Descripteur(int valeur = -1) : fd(valeur) {}
    ~Descripteur() {
        if (fd >= 0)
            ::close(fd);
    }
    Descripteur(Descripteur&& autre) noexcept : fd(std::exchange(autre.fd, -1)) {}
    Descripteur& operator=(Descripteur&& autre) noexcept {
        std::swap(fd, autre.fd);
        return *this;
    }
};

fs::path affichage(const DossierConfine& base, const fs::path& relatif) {
    return relatif.empty() || relatif == "." ? base.chemin() : base.chemin() / relatif;
}

// True when the relative path cannot stay beneath its base whatever the disk
// holds: an absolute path or a ".." component.
bool sort_par_le_texte(std::string_view texte) {
    // The text itself, as the path's own components split it ("/" apart):
    // absolute, or one ".." between slashes.
    if (texte.starts_with('/'))
        return true;
    for (std::size_t debut = 0; debut <= texte.size();) {
        const std::size_t fin = std::min(texte.find('/', debut), texte.size());
        if (texte.substr(debut, fin - debut) == "..")
            return true;
        debut = fin + 1;
    }
    return false;
}

// Without openat2: one component at a time, no link followed anywhere.
int ouvrir_pas_a_pas(SystemeFichiers& systeme, int base, std::string_view texte, int drapeaux, mode_t mode,
                     bool& dehors) {
    // The names between slashes (a relative path: its components), "." left
    // out, taken one after the other; `nom` holds the current one as a C string.
    std::size_t debut = 0;
    const auto suivant_morceau = [&](std::string_view& morceau) {
        while (debut <= texte.size()) {
            const std::size_t fin = std::min(texte.find('/', debut), texte.size());
            morceau = texte.substr(debut, fin - debut);
            debut = fin + 1;
            if (!morceau.empty() && morceau != ".")
                return true;
        }
        return false;
    };
    std::string_view morceau, apres;
    if (!suivant_morceau(morceau))
        return systeme.ouvrir_a(base, ".", drapeaux, mode);
    std::string nom;
    Descripteur courant;
    int dossier = base;
    for (; suivant_morceau(apres); morceau = apres) {
        nom.assign(morceau);
        Descripteur suivant(systeme.ouvrir_a(dossier, nom.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
        if (suivant.fd < 0)
            return -1;
        struct stat etat{};
        if (::fstat(suivant.fd, &etat) != 0)
            return -1;
        if (S_ISLNK(etat.st_mode)) {
            dehors = true;
            errno = EXDEV;
            return -1;
        }
        if (!S_ISDIR(etat.st_mode)) {
            errno = ENOTDIR;
            return -1;
        }
        courant = std::move(suivant);
        dossier = courant.fd;
    }
    nom.assign(morceau);
    const int fd = systeme.ouvrir_a(dossier, nom.c_str(), drapeaux | O_NOFOLLOW, mode);
    if (fd < 0) {
        // O_NOFOLLOW on a link gives ELOOP, or ENOTDIR along with O_DIRECTORY.
        const int numero = errno;
        struct stat etat{};
        if ((numero == ELOOP || numero == ENOTDIR) &&
            ::fstatat(dossier, nom.c_str(), &etat, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(etat.st_mode))
            dehors = true;
        errno = numero;
        return -1;
    }
    if ((drapeaux & O_PATH) != 0) {
        struct stat etat{};
        if (::fstat(fd, &etat) == 0 && S_ISLNK(etat.st_mode)) {
            ::close(fd);
            dehors = true;
            errno = EXDEV;
            return -1;
        }
    }
    return fd;
}

// Opens a path beneath the base, given as its text; a way out is `Refus::HorsRacine`.
std::expected<Descripteur, ErreurFichier> resoudre(const DossierConfine& base, const std::string& relatif,
                                                   int drapeaux, OperationFichier operation) {
    // The full path is for messages only: made when there is one to give.
    const auto chemin = [&] { return affichage(base, fs::path(relatif)); };
    if (base.descripteur() < 0)
        return std::unexpected(erreur(operation, chemin(), EBADF));
    if (sort_par_le_texte(relatif))
        return std::unexpected(refus(operation, chemin(), Refus::HorsRacine));
    const char* effectif = relatif.empty() ? "." : relatif.c_str();
    SystemeFichiers& systeme = base.systeme();
    int fd = -1;
    for (int essai = 0; essai < 8; ++essai) {
        fd = systeme.ouvrir_sous(base.descripteur(), effectif, drapeaux, 0);
        // EAGAIN: the kernel saw a concurrent rename and could not vouch for the walk.
        if (fd >= 0 || (errno != EINTR && errno != EAGAIN))
            break;
    }
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
        bool dehors = false;
        fd = ouvrir_pas_a_pas(systeme, base.descripteur(), effectif, drapeaux, 0, dehors);
        if (fd < 0 && dehors)
            return std::unexpected(refus(operation, chemin(), Refus::HorsRacine));
    } else if (fd < 0 && errno == EXDEV) {
        return std::unexpected(refus(operation, chemin(), Refus::HorsRacine));
    }
    if (fd < 0) {
        const int numero = errno;
        return std::unexpected(erreur(operation, chemin(), numero));
    }
    return Descripteur(fd);
}

// The parent folder of a path, held open, and the path's last name.
struct Parent {
    Descripteur dossier;
    std::string nom;
};

std::expected<Parent, ErreurFichier> ouvrir_parent(const DossierConfine& base, const fs::path& relatif,
                                                   OperationFichier operation) {
    const fs::path chemin = affichage(base, relatif);
    if (sort_par_le_texte(relatif.native()))
        return std::unexpected(refus(operation, chemin, Refus::HorsRacine));
    fs::path propre = relatif.lexically_normal();
    if (!propre.empty() && !propre.has_filename())
        propre = propre.parent_path();  // "a/b/" names "a/b"
    const std::string nom = propre.filename().string();
    if (nom.empty() || nom == ".")
        return std::unexpected(erreur(operation, chemin, EINVAL));
    auto dossier = resoudre(base, propre.parent_path().native(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, operation);
    if (!dossier) {
        dossier.error().chemin = chemin;
        return std::unexpected(std::move(dossier).error());
    }
    return Parent{std::move(*dossier), nom};
}

// A whole regular file from its descriptor, checked with fstat before its
// body is read; `deja`: the first bytes, already read by the caller.
std::expected<std::string, ErreurFichier> lire_descripteur(int fd, const fs::path& chemin, std::uint64_t limite,
                                                           std::string_view deja = {}) {
    struct stat etat{};
    if (::fstat(fd, &etat) != 0)
        return std::unexpected(erreur(OperationFichier::Lecture, chemin, errno));
    if (S_ISDIR(etat.st_mode))
        return std::unexpected(erreur(OperationFichier::Lecture, chemin, EISDIR));
    if (!S_ISREG(etat.st_mode))
        return std::unexpected(refus(OperationFichier::Lecture, chemin, Refus::PasUnFichier));
    if (static_cast<std::uint64_t>(etat.st_size) > limite)
        return std::unexpected(refus(OperationFichier::Lecture, chemin, Refus::TropGrand, limite));
    std::string contenu;
    contenu.reserve(std::max(static_cast<std::size_t>(etat.st_size), deja.size()));
    contenu.append(deja);
    char tampon[65536];
    for (;;) {
        ssize_t lus = ::read(fd, tampon, sizeof tampon);
        if (lus < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(erreur(OperationFichier::Lecture, chemin, errno));
        }
        if (lus == 0)
            break;
        // A file that grows while it is read still stops at the limit.
        if (contenu.size() + static_cast<std::uint64_t>(lus) > limite)
            return std::unexpected(refus(OperationFichier::Lecture, chemin, Refus::TropGrand, limite));
        contenu.append(tampon, static_cast<std::size_t>(lus));
    }
    return contenu;
}

bool est_hex_minuscule(std::string_view texte) noexcept {
    for (char c : texte)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::vector<std::string> noms_temporaires(int dossier) {
    std::vector<std::string> noms;
    const int copie = ::openat(dossier, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copie < 0)
        return noms;
    DIR* flux = ::fdopendir(copie);
    if (flux == nullptr) {
        ::close(copie);
        return noms;
    }
    while (const dirent* entree = ::readdir(flux)) {
        if ((entree->d_type == DT_REG || entree->d_type == DT_UNKNOWN) && est_nom_temporaire(entree->d_name))
            noms.emplace_back(entree->d_name);
    }
    ::closedir(flux);
    return noms;
}

// The entries of a folder from its descriptor, read from its current offset
// (a fresh descriptor: the start) with getdents64 into a buffer on the stack.
template <class Chemin>
std::expected<std::vector<EntreeConfinee>, ErreurFichier> lister_descripteur(int fd, Chemin&& chemin) {
    alignas(8) char tampon[32768];
    std::vector<EntreeConfinee> entrees;
    for (;;) {
        const ssize_t lus = ::getdents64(fd, tampon, sizeof tampon);
        if (lus < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(erreur(OperationFichier::Lecture, chemin(), errno));
        }
        if (lus == 0)
            break;
        for (ssize_t position = 0; position < lus;) {
            const auto* entree = reinterpret_cast<const struct dirent64*>(tampon + position);
            position += entree->d_reclen;
            const std::string_view nom = entree->d_name;
            if (nom == "." || nom == "..")
                continue;
            unsigned char type = entree->d_type;
            if (type == DT_UNKNOWN) {
                struct stat etat{};
                if (::fstatat(fd, entree->d_name, &etat, AT_SYMLINK_NOFOLLOW) == 0)
                    type = S_ISDIR(etat.st_mode)   ? DT_DIR
                           : S_ISLNK(etat.st_mode) ? DT_LNK
                           : S_ISREG(etat.st_mode) ? DT_REG
                                                   : DT_FIFO;
            }
            TypeEntree genre = TypeEntree::Autre;
            if (type == DT_REG)
                genre = TypeEntree::Fichier;
            else if (type == DT_DIR)
                genre = TypeEntree::Dossier;
            else if (type == DT_LNK)
                genre = TypeEntree::Lien;
            entrees.push_back({std::string(nom), genre});
        }
    }
    return entrees;
}

} // namespace

// ---- the handle -----------------------------------------------------------------

DossierConfine::~DossierConfine() {
    if (descripteur_ >= 0)
        ::close(descripteur_);
}

DossierConfine::DossierConfine(DossierConfine&& autre) noexcept
    : descripteur_(std::exchange(autre.descripteur_, -1)), chemin_(std::move(autre.chemin_)),
      systeme_(autre.systeme_) {}

DossierConfine& DossierConfine::operator=(DossierConfine&& autre) noexcept {
    std::swap(descripteur_, autre.descripteur_);
    std::swap(chemin_, autre.chemin_);
    std::swap(systeme_, autre.systeme_);
    return *this;
}

std::expected<DossierConfine, ErreurFichier> ouvrir_racine(const fs::path& dossier, SystemeFichiers* systeme) {
    DossierConfine racine;
    if (systeme != nullptr)
        racine.systeme_ = systeme;
    const fs::path effectif = dossier.empty() ? fs::path(".") : dossier;
    int fd = -1;
    do {
        fd = racine.systeme_->ouvrir(effectif.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(erreur(OperationFichier::Lecture, dossier, errno));
    racine.descripteur_ = fd;
    racine.chemin_ = dossier;
    return racine;
}

std::expected<DossierConfine, ErreurFichier> detail::ouvrir_dossier_avec(const DossierConfine& base,
                                                                        const fs::path& relatif, int drapeaux) {
    auto fd = ESSAYER(resoudre(base, relatif.native(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | drapeaux, OperationFichier::Lecture));
    DossierConfine dossier;
    dossier.descripteur_ = std::exchange(fd.fd, -1);
    dossier.chemin_ = affichage(base, relatif);
    dossier.systeme_ = &base.systeme();
    return dossier;
}

std::expected<DossierConfine, ErreurFichier> ouvrir_dossier(const DossierConfine& base, const fs::path& relatif) {
    return detail::ouvrir_dossier_avec(base, relatif, 0);
}

std::expected<DossierConfine, ErreurFichier> ouvrir_dossier_sans_lien(const DossierConfine& base, std::string_view nom) {
    const fs::path relatif{std::string(nom)};
    if (nom.empty() || nom == "." || nom == ".." || nom.find('/') != std::string_view::npos)
        return std::unexpected(erreur(OperationFichier::Lecture, affichage(base, relatif), EINVAL));
    auto dossier = detail::ouvrir_dossier_avec(base, relatif, O_NOFOLLOW);
    if (!dossier) {
        // O_NOFOLLOW | O_DIRECTORY on a link gives ELOOP or ENOTDIR: name it a link.
        const int numero = dossier.error().numero;
        auto meta = metadonnees(base, relatif);
        if ((numero == ELOOP || numero == ENOTDIR) && meta && meta->type == TypeEntree::Lien)
            return std::unexpected(refus(OperationFichier::Lecture, affichage(base, relatif), Refus::HorsRacine));
    }
    return dossier;
}

// ---- reading ----------------------------------------------------------------------

std::expected<Nature, ErreurFichier> nature(const DossierConfine& base, const fs::path& relatif) {
    auto fd = resoudre(base, relatif.native(), O_PATH | O_CLOEXEC, OperationFichier::Lecture);
    if (!fd) {
        if (fd.error().refus == Refus::Aucun && (fd.error().numero == ENOENT || fd.error().numero == ENOTDIR))
            return Nature::Absent;
        return std::unexpected(std::move(fd).error());
    }
    struct stat etat{};
    if (::fstat(fd->fd, &etat) != 0)
        return std::unexpected(erreur(OperationFichier::Lecture, affichage(base, relatif), errno));
    if (S_ISREG(etat.st_mode))
        return Nature::Fichier;
    if (S_ISDIR(etat.st_mode))
        return Nature::Dossier;
    return Nature::Autre;
}

std::expected<std::vector<EntreeConfinee>, ErreurFichier> lister(const DossierConfine& base,
                                                                const fs::path& relatif) {
    auto fd = ESSAYER(resoudre(base, relatif.native(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, OperationFichier::Lecture));
    return lister_descripteur(fd.fd, [&] { return affichage(base, relatif); });
}

std::expected<DossierListe, ErreurFichier> ouvrir_et_lister(const DossierConfine& base, const fs::path& relatif) {
    auto dossier = ESSAYER(ouvrir_dossier(base, relatif));
    // A descriptor just opened reads its entries from the start; what is
    // opened beneath it later does not depend on its offset.
    auto entrees = ESSAYER(lister_descripteur(dossier.descripteur(), [&] { return dossier.chemin(); }));
    return DossierListe{std::move(dossier), std::move(entrees)};
}

std::expected<std::string, ErreurFichier> lire(const DossierConfine& base, const fs::path& relatif,
                                               std::uint64_t limite) {
    return lire_par_texte(base, relatif.native(), limite);
}

std::expected<std::string, ErreurFichier> lire_par_texte(const DossierConfine& base, const std::string& relatif,
                                                         std::uint64_t limite) {
    auto fd = ESSAYER(resoudre(base, relatif, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, OperationFichier::Lecture));
    auto contenu = lire_descripteur(fd.fd, {}, limite);
    if (!contenu)
        contenu.error().chemin = affichage(base, fs::path(relatif));
    return contenu;
}

std::expected<std::string, ErreurFichier> lire_entree_ordinaire(const DossierConfine& dossier, std::string_view nom,
                                                                std::uint64_t limite) {
    if (nom.empty() || nom == "." || nom == ".." || nom.find('/') != std::string_view::npos ||
        nom.find('\0') != std::string_view::npos)
        return lire(dossier, fs::path(nom), limite);
    const auto chemin = [&] { return affichage(dossier, fs::path(nom)); };
    if (dossier.descripteur() < 0)
        return std::unexpected(erreur(OperationFichier::Lecture, chemin(), EBADF));
    const std::string nom_c(nom);
    int fd = -1;
    do {
        fd = dossier.systeme().ouvrir_a(dossier.descripteur(), nom_c.c_str(),
                                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int numero = errno;
        // ELOOP: the name is a link now, which this read never follows.
        if (numero == ELOOP)
            return std::unexpected(refus(OperationFichier::Lecture, chemin(), Refus::HorsRacine));
        return std::unexpected(erreur(OperationFichier::Lecture, chemin(), numero));
    }
    Descripteur garde(fd);
    // Most pages fit this first buffer: read to its end of file, they cost
    // no fstat. One byte past the limit is enough to know it is passed.
    char tampon[65536];
    const std::size_t premier = limite >= sizeof tampon ? sizeof tampon : static_cast<std::size_t>(limite) + 1;
    std::size_t plein = 0;
    for (;;) {
        const ssize_t lus = ::read(fd, tampon + plein, premier - plein);
        if (lus < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN: a FIFO with a writer, swapped in since the listing.
            if (errno == EAGAIN)
                break;
            return std::unexpected(erreur(OperationFichier::Lecture, chemin(), errno));
        }
        if (lus == 0) {
            // An empty read is an empty page or a FIFO without a writer: the fstat tells.
            if (plein > 0)
                return std::string(tampon, plein);
            break;
        }
        plein += static_cast<std::size_t>(lus);
        if (plein == premier)
            break;
    }
    if (plein > limite)
        return std::unexpected(refus(OperationFichier::Lecture, chemin(), Refus::TropGrand, limite));
    auto contenu = lire_descripteur(fd, {}, limite, std::string_view(tampon, plein));
    if (!contenu)
        contenu.error().chemin = chemin();
    return contenu;
}

std::expected<std::string, ErreurFichier> lire_fichier_ordinaire(const fs::path& chemin, std::uint64_t limite) {
    int fd = -1;
    do {
        fd = ::open(chemin.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(erreur(OperationFichier::Lecture, chemin, errno));
    Descripteur garde(fd);
    return lire_descripteur(fd, chemin, limite);
}

namespace {

Metadonnees depuis_stat(const struct stat& etat) {
    Metadonnees m;
    if (S_ISREG(etat.st_mode))
        m.type = TypeEntree::Fichier;
    else if (S_ISDIR(etat.st_mode))
        m.type = TypeEntree::Dossier;
    else if (S_ISLNK(etat.st_mode))
        m.type = TypeEntree::Lien;
    else
        m.type = TypeEntree::Autre;
    m.taille = m.type == TypeEntree::Dossier ? 0 : static_cast<std::uint64_t>(etat.st_size);
    const std::int64_t ns = static_cast<std::int64_t>(etat.st_mtim.tv_sec) * 1'000'000'000 + etat.st_mtim.tv_nsec;
    m.modifie_ns = ns < 0 ? 0 : ns;
    return m;
}

}  // namespace

std::expected<Metadonnees, ErreurFichier> metadonnees(const DossierConfine& base, const fs::path& relatif) {
    const fs::path chemin = affichage(base, relatif);
    struct stat etat{};
    if (relatif.empty() || relatif == ".") {
        if (::fstat(base.descripteur(), &etat) != 0)
            return std::unexpected(erreur(OperationFichier::Lecture, chemin, errno));
        return depuis_stat(etat);
    }
    auto parent = ESSAYER(ouvrir_parent(base, relatif, OperationFichier::Lecture));
    if (::fstatat(parent.dossier.fd, parent.nom.c_str(), &etat, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(erreur(OperationFichier::Lecture, chemin, errno));
    return depuis_stat(etat);
}

std::expected<std::pair<std::string, Metadonnees>, ErreurFichier> lire_sans_lien(const DossierConfine& base,
                                                                                const fs::path& relatif,
                                                                                std::uint64_t limite) {
    auto fd = ESSAYER(resoudre(base, relatif.native(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC,
                       OperationFichier::Lecture));
    struct stat etat{};
    if (::fstat(fd.fd, &etat) != 0)
        return std::unexpected(erreur(OperationFichier::Lecture, affichage(base, relatif), errno));
    auto contenu = ESSAYER(lire_descripteur(fd.fd, affichage(base, relatif), limite));
    return std::pair{std::move(contenu), depuis_stat(etat)};
}

// ---- writing ------------------------------------------------------------------------

std::expected<void, ErreurFichier> ecrire_atomiquement(const DossierConfine& base, const fs::path& relatif,
                                                       std::string_view contenu, const OptionsEcriture& options) {
    auto parent = ESSAYER(ouvrir_parent(base, relatif, OperationFichier::Creation));
    return detail::ecrire_dans(base.systeme(), parent.dossier.fd, parent.dossier.fd, {}, parent.nom,
                               affichage(base, relatif),
                               [octets = vue_octets(contenu)](Remplissage& r) { return r.ecrire(octets); }, options);
}

std::expected<void, ErreurFichier> ecrire_atomiquement(const DossierConfine& base, const fs::path& relatif,
                                                       const Remplir& remplir, const OptionsEcriture& options) {
    auto parent = ESSAYER(ouvrir_parent(base, relatif, OperationFichier::Creation));
    return detail::ecrire_dans(base.systeme(), parent.dossier.fd, parent.dossier.fd, {}, parent.nom,
                               affichage(base, relatif), remplir, options);
}

std::expected<void, ErreurFichier> creer_dossier(const DossierConfine& base, const fs::path& relatif, mode_t mode) {
    auto parent = ESSAYER(ouvrir_parent(base, relatif, OperationFichier::CreationDossier));
    if (base.systeme().creer_dossier_a(parent.dossier.fd, parent.nom.c_str(), mode) != 0)
        return std::unexpected(erreur(OperationFichier::CreationDossier, affichage(base, relatif), errno));
    return {};
}

std::expected<void, ErreurFichier> creer_dossiers(const DossierConfine& base, const fs::path& relatif, mode_t mode) {
    fs::path courant;
    for (const auto& morceau : relatif.lexically_normal()) {
        if (morceau.empty() || morceau == ".")
            continue;
        courant /= morceau;
        auto cree = creer_dossier(base, courant, mode);
        if (!cree && cree.error().numero != EEXIST)
            return cree;
        if (!cree) {
            // Taken: fine when it is a folder (a link to a folder beneath the root too).
            auto trouve = ESSAYER(nature(base, courant));
            if (trouve != Nature::Dossier)
                return std::unexpected(erreur(OperationFichier::CreationDossier, affichage(base, courant), ENOTDIR));
        }
    }
    return {};
}

std::expected<void, ErreurFichier> renommer(const DossierConfine& base, const fs::path& source, const fs::path& cible,
                                            Ecrasement ecrasement) {
    auto de = ESSAYER(ouvrir_parent(base, source, OperationFichier::Remplacement));
    auto vers = ESSAYER(ouvrir_parent(base, cible, OperationFichier::Remplacement));
    SystemeFichiers& systeme = base.systeme();
    const int a = de.dossier.fd, b = vers.dossier.fd;
    const char* nom_a = de.nom.c_str();
    const char* nom_b = vers.nom.c_str();
    auto echec = [&](int numero) { return std::unexpected(erreur(OperationFichier::Remplacement, affichage(base, cible), numero)); };
    if (ecrasement == Ecrasement::Remplace)
        return systeme.renommer_a(a, nom_a, b, nom_b, 0) == 0 ? std::expected<void, ErreurFichier>{} : echec(errno);

    auto meme_entree = [&] {
        struct stat ea{}, eb{};
        return ::fstatat(a, nom_a, &ea, AT_SYMLINK_NOFOLLOW) == 0 && ::fstatat(b, nom_b, &eb, AT_SYMLINK_NOFOLLOW) == 0 &&
               ea.st_dev == eb.st_dev && ea.st_ino == eb.st_ino;
    };
    if (systeme.renommer_a(a, nom_a, b, nom_b, RENAME_NOREPLACE) == 0)
        return {};
    const int numero = errno;
    if (numero == EEXIST && meme_entree()) {
        // The same entry under another letter case on a case-blind file system.
        return systeme.renommer_a(a, nom_a, b, nom_b, 0) == 0 ? std::expected<void, ErreurFichier>{} : echec(errno);
    }
    if (numero == EINVAL || numero == ENOSYS || numero == ENOTSUP) {
        struct stat etat{};
        if (::fstatat(b, nom_b, &etat, AT_SYMLINK_NOFOLLOW) == 0 && !meme_entree())
            return echec(EEXIST);
        return systeme.renommer_a(a, nom_a, b, nom_b, 0) == 0 ? std::expected<void, ErreurFichier>{} : echec(errno);
    }
    return echec(numero);
}

std::expected<VerrouFichier, ErreurFichier> verrouiller_fichier(const DossierConfine& base, std::string_view nom,
                                                                bool attendre) {
    const fs::path chemin = affichage(base, nom);
    SystemeFichiers& systeme = base.systeme();
    // Made only when missing: an existing lock file is opened even when no new file can be.
    const std::string nom_texte(nom);
    constexpr int drapeaux = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = systeme.ouvrir_a(base.descripteur(), nom_texte.c_str(), drapeaux, 0);
    if (fd < 0 && errno == ENOENT)
        fd = systeme.ouvrir_a(base.descripteur(), nom_texte.c_str(), drapeaux | O_CREAT, 0600);
    if (fd < 0)
        return std::unexpected(erreur(OperationFichier::Verrouillage, chemin, errno));
    struct stat etat{};
    if (::fstat(fd, &etat) != 0 || !S_ISREG(etat.st_mode)) {
        const int numero = etat.st_mode == 0 ? errno : EINVAL;  // fstat failed, or not a regular file
        (void)systeme.fermer(fd);
        return std::unexpected(erreur(OperationFichier::Verrouillage, chemin, numero));
    }
    return detail::tenir_verrou(fd, chemin, systeme, attendre);
}

std::expected<void, ErreurFichier> supprimer_fichier(const DossierConfine& base, const fs::path& relatif) {
    auto parent = ESSAYER(ouvrir_parent(base, relatif, OperationFichier::Suppression));
    if (base.systeme().supprimer_a(parent.dossier.fd, parent.nom.c_str(), 0) != 0)
        return std::unexpected(erreur(OperationFichier::Suppression, affichage(base, relatif), errno));
    return {};
}

std::expected<void, ErreurFichier> supprimer_dossier_vide(const DossierConfine& base, const fs::path& relatif) {
    auto parent = ESSAYER(ouvrir_parent(base, relatif, OperationFichier::Suppression));
    SystemeFichiers& systeme = base.systeme();
    {
        Descripteur dossier(systeme.ouvrir_a(parent.dossier.fd, parent.nom.c_str(),
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
        if (dossier.fd >= 0)
            retirer_temporaires_abandonnes(dossier.fd, systeme);
    }
    if (systeme.supprimer_a(parent.dossier.fd, parent.nom.c_str(), AT_REMOVEDIR) != 0)
        return std::unexpected(erreur(OperationFichier::Suppression, affichage(base, relatif), errno));
    return {};
}

// ---- abandoned temporary siblings -----------------------------------------------

bool est_nom_temporaire(std::string_view nom) noexcept {
    constexpr std::string_view debut = ".foliens-", fin = ".tmp";
    constexpr std::size_t chiffres = 12;
    if (nom.size() == debut.size() + chiffres + fin.size() && nom.starts_with(debut) && nom.ends_with(fin) &&
        est_hex_minuscule(nom.substr(debut.size(), chiffres)))
        return true;
    // The same with the ending the cloud folder's writer gives (".foliens-tmp",
    // which desktop sync tools skip): a kill mid-download leaves it too.
    constexpr std::string_view fin_nuage = ".foliens-tmp";
    if (nom.size() == debut.size() + chiffres + fin_nuage.size() && nom.starts_with(debut) &&
        nom.ends_with(fin_nuage) && est_hex_minuscule(nom.substr(debut.size(), chiffres)))
        return true;
    // ".<nom>.<12 hex>.tmp", written by earlier versions of this program.
    const std::size_t queue = 1 + chiffres + fin.size();
    return nom.size() > queue + 1 && nom.front() == '.' && nom.ends_with(fin) && nom[nom.size() - queue] == '.' &&
           est_hex_minuscule(nom.substr(nom.size() - queue + 1, chiffres));
}

void retirer_temporaires_abandonnes(int dossier, SystemeFichiers& systeme) noexcept {
    try {
        for (const auto& nom : noms_temporaires(dossier)) {
            Descripteur fichier(::openat(dossier, nom.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (fichier.fd < 0)
                continue;
            struct stat ouvert{}, nomme{};
            if (::fstat(fichier.fd, &ouvert) != 0 || !S_ISREG(ouvert.st_mode))
                continue;
            // A writer holds its temporary file locked until it is renamed.
            if (::flock(fichier.fd, LOCK_EX | LOCK_NB) != 0)
                continue;
            if (::fstatat(dossier, nom.c_str(), &nomme, AT_SYMLINK_NOFOLLOW) == 0 && nomme.st_dev == ouvert.st_dev &&
                nomme.st_ino == ouvert.st_ino)
                (void)systeme.supprimer_a(dossier, nom.c_str(), 0);
        }
    } catch (...) {
        // Out of memory while listing: the sweep is only housekeeping.
    }
}

namespace detail {

namespace {

// The modification time of each folder as this process last left it.
struct Balayages {
    std::mutex verrou;
    std::map<std::pair<dev_t, ino_t>, timespec> laisses;
};

Balayages& balayages() {
    static Balayages instance;
    return instance;
}

} // namespace

void balayer_si_change(int dossier, SystemeFichiers& systeme) noexcept {
    struct stat etat{};
    if (::fstat(dossier, &etat) != 0)
        return;
    try {
        auto& table = balayages();
        std::lock_guard garde(table.verrou);
        auto trouve = table.laisses.find({etat.st_dev, etat.st_ino});
        if (trouve != table.laisses.end() && trouve->second.tv_sec == etat.st_mtim.tv_sec &&
            trouve->second.tv_nsec == etat.st_mtim.tv_nsec)
            return;
    } catch (...) {
    }
    retirer_temporaires_abandonnes(dossier, systeme);
}

void noter_dossier_laisse(int dossier) noexcept {
    struct stat etat{};
    if (::fstat(dossier, &etat) != 0)
        return;
    try {
        auto& table = balayages();
        std::lock_guard garde(table.verrou);
        table.laisses[{etat.st_dev, etat.st_ino}] = etat.st_mtim;
    } catch (...) {
    }
}

} // namespace detail

std::expected<std::string, ErreurFichier> mettre_a_l_ecart(const DossierConfine& base, std::string_view nom,
                                                         std::string_view prefixe,
                                                         std::optional<std::string_view> octets) {
    ErreurFichier derniere{OperationFichier::Remplacement, base.chemin() / std::string(nom), EEXIST};
    for (int numero = 1; numero <= 1000; ++numero) {
        const std::string cible = nom_mis_a_l_ecart(prefixe, numero);
        std::expected<void, ErreurFichier> mis;
        if (octets) {
            OptionsEcriture options;
            options.mode = 0600;
            options.ecrasement = Ecrasement::Refuse;
            mis = ecrire_atomiquement(base, cible, *octets, options);
        } else {
            mis = renommer(base, std::string(nom), cible, Ecrasement::Refuse);
        }
        if (mis)
            return cible;
        derniere = std::move(mis).error();
        if (!derniere.existe_deja())
            break;
    }
    return std::unexpected(std::move(derniere));
}

} // namespace foliens::commun

