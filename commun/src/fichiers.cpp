#include <foliens/commun/fichiers.hpp>

#include <foliens/commun/confine.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/commun/hex.hpp>
#include <foliens/commun/horloge.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ecriture.hpp"

namespace foliens::commun {

namespace fs = std::filesystem;

// ---- system calls -------------------------------------------------------------

int SystemeFichiers::ouvrir(const char* chemin, int drapeaux, mode_t mode) {
    return ::open(chemin, drapeaux, mode);
}
ssize_t SystemeFichiers::ecrire(int descripteur, const void* donnees, std::size_t taille) {
    return ::write(descripteur, donnees, taille);
}
int SystemeFichiers::synchroniser(int descripteur) {
    return ::fsync(descripteur);
}
int SystemeFichiers::fermer(int descripteur) {
    return ::close(descripteur);
}
int SystemeFichiers::renommer(const char* source, const char* cible) {
    return ::rename(source, cible);
}
int SystemeFichiers::renommer_sans_remplacer(const char* source, const char* cible) {
    return ::renameat2(AT_FDCWD, source, AT_FDCWD, cible, RENAME_NOREPLACE);
}
int SystemeFichiers::lier(const char* source, const char* cible) {
    return ::link(source, cible);
}
int SystemeFichiers::supprimer(const char* chemin) {
    return ::unlink(chemin);
}
int SystemeFichiers::creer_dossier(const char* chemin, mode_t mode) {
    return ::mkdir(chemin, mode);
}
int SystemeFichiers::verrouiller(int descripteur, int operation) {
    return ::flock(descripteur, operation);
}
int SystemeFichiers::ouvrir_a(int dossier, const char* nom, int drapeaux, mode_t mode) {
    if (dossier == AT_FDCWD)
        return ouvrir(nom, drapeaux, mode);
    return ::openat(dossier, nom, drapeaux, mode);
}
int SystemeFichiers::renommer_a(int dossier_source, const char* source, int dossier_cible, const char* cible,
                                unsigned drapeaux) {
    if (dossier_source == AT_FDCWD && dossier_cible == AT_FDCWD)
        return drapeaux == 0 ? renommer(source, cible) : renommer_sans_remplacer(source, cible);
    return ::renameat2(dossier_source, source, dossier_cible, cible, drapeaux);
}
int SystemeFichiers::lier_a(int dossier_source, const char* source, int dossier_cible, const char* cible) {
    if (dossier_source == AT_FDCWD && dossier_cible == AT_FDCWD)
        return lier(source, cible);
    return ::linkat(dossier_source, source, dossier_cible, cible, 0);
}
int SystemeFichiers::supprimer_a(int dossier, const char* nom, int drapeaux) {
    if (dossier == AT_FDCWD && drapeaux == 0)
        return supprimer(nom);
    return ::unlinkat(dossier, nom, drapeaux);
}
int SystemeFichiers::creer_dossier_a(int dossier, const char* nom, mode_t mode) {
    if (dossier == AT_FDCWD)
        return creer_dossier(nom, mode);
    return ::mkdirat(dossier, nom, mode);
}
int SystemeFichiers::ouvrir_sous(int dossier, const char* relatif, int drapeaux, mode_t mode) {
    struct open_how comment{};
    comment.flags = static_cast<std::uint64_t>(drapeaux);
    comment.mode = (drapeaux & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    comment.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, dossier, relatif, &comment, sizeof comment));
}

SystemeFichiers& systeme_reel() noexcept {
    // Never destroyed: background threads may still write files while the
    // process exits, after the statics' destructors have run.
    static SystemeFichiers* const reel = new SystemeFichiers;
    return *reel;
}

// ---- errors -------------------------------------------------------------------

bool ErreurFichier::introuvable() const noexcept {
    return numero == ENOENT;
}
bool ErreurFichier::existe_deja() const noexcept {
    return numero == EEXIST;
}

std::string texte_errno(int numero) {
    switch (numero) {
    case ENOENT:
        return "fichier ou dossier introuvable";
    case EACCES:
    case EPERM:
        return "accès refusé";
    case ENOSPC:
        return "plus de place sur le disque";
    case EDQUOT:
        return "quota de disque dépassé";
    case EEXIST:
        return "existe déjà";
    case EISDIR:
        return "est un dossier";
    case ENOTDIR:
        return "un élément du chemin n'est pas un dossier";
    case ENOTEMPTY:
        return "dossier non vide";
    case EROFS:
        return "système de fichiers en lecture seule";
    case EIO:
        return "erreur d'entrée-sortie";
    case ENAMETOOLONG:
        return "nom trop long";
    case ELOOP:
        return "trop de liens symboliques";
    case EMFILE:
    case ENFILE:
        return "trop de fichiers ouverts";
    case EXDEV:
        return "déplacement entre deux systèmes de fichiers";
    case EBUSY:
        return "ressource occupée";
    case EFBIG:
        return "fichier trop grand";
    case ENOMEM:
        return "mémoire insuffisante";
    case EINVAL:
        return "argument invalide";
    default:
        return "erreur système " + std::to_string(numero);
    }
}

std::string texte_cause(const ErreurFichier& erreur) {
    switch (erreur.refus) {
    case Refus::Aucun:
        break;
    case Refus::HorsRacine:
        return "lien symbolique menant hors du dossier";
    case Refus::PasUnFichier:
        return "ce n'est pas un fichier ordinaire";
    case Refus::TropGrand:
        if (erreur.limite >= 1048576)
            return "fichier trop volumineux (plus de " + std::to_string(erreur.limite / 1048576) + " Mo)";
        return "fichier trop volumineux (plus de " + std::to_string(erreur.limite) + " octets)";
    }
    if (erreur.operation == OperationFichier::Verrouillage && erreur.numero == EWOULDBLOCK)
        return "verrou tenu par un autre programme";
    return texte_errno(erreur.numero);
}

std::string afficher(const ErreurFichier& erreur) {
    std::string_view operation;
    switch (erreur.operation) {
    case OperationFichier::Lecture:
        operation = "lecture";
        break;
    case OperationFichier::Ecriture:
        operation = "écriture";
        break;
    case OperationFichier::Creation:
        operation = "création";
        break;
    case OperationFichier::Remplacement:
        operation = "remplacement";
        break;
    case OperationFichier::Synchronisation:
        operation = "synchronisation";
        break;
    case OperationFichier::CreationDossier:
        operation = "création du dossier";
        break;
    case OperationFichier::Suppression:
        operation = "suppression";
        break;
    case OperationFichier::Verrouillage:
        operation = "verrouillage";
        break;
    }
    return std::string(operation) + " de " + erreur.chemin.string() + " impossible : " + texte_cause(erreur);
}

// ---- atomic writing -----------------------------------------------------------

namespace {

using detail::erreur;

// A sibling name nobody else picks, short and of fixed length whatever the
// target's name: ".foliens-<12 random hex digits>" and the suffix (".tmp"
// unless the folder's tools skip another ending), 25 bytes by default.
std::string nom_temporaire(std::string_view suffixe) {
    std::array<std::uint8_t, 6> alea{};
    if (!remplir_aleatoire(alea)) {
        // O_EXCL still prevents any clash; the name only needs to be unlikely.
        static std::atomic<std::uint64_t> compteur{0};
        auto melange = (reinterpret_cast<std::uintptr_t>(&alea) ^ static_cast<std::uintptr_t>(::getpid())) +
                       compteur.fetch_add(0x9E3779B97F4A7C15ull);
        std::memcpy(alea.data(), &melange, alea.size());
    }
    return ".foliens-" + hex_minuscules(alea) + std::string(suffixe);
}

int ouvrir_dossier(const fs::path& dossier) {
    const fs::path& effectif = dossier.empty() ? fs::path(".") : dossier;
    return ::open(effectif.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::expected<void, ErreurFichier> ecrire_tout(SystemeFichiers& systeme, int descripteur, const fs::path& chemin,
                                               std::span<const std::uint8_t> contenu) {
    while (!contenu.empty()) {
        ssize_t ecrits = systeme.ecrire(descripteur, contenu.data(), contenu.size());
        if (ecrits < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(erreur(OperationFichier::Ecriture, chemin, errno));
        }
        if (ecrits == 0)
            return std::unexpected(erreur(OperationFichier::Ecriture, chemin, EIO));
        contenu = contenu.subspan(static_cast<std::size_t>(ecrits));
    }
    return {};
}

// Puts the temporary file in place; answers 0 or an errno value.
int mettre_en_place(SystemeFichiers& systeme, int appels, const fs::path& temporaire, const fs::path& cible,
                    Ecrasement ecrasement) {
    if (ecrasement == Ecrasement::Remplace)
        return systeme.renommer_a(appels, temporaire.c_str(), appels, cible.c_str(), 0) == 0 ? 0 : errno;
    if (systeme.renommer_a(appels, temporaire.c_str(), appels, cible.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    int numero = errno;
    if (numero != EINVAL && numero != ENOSYS && numero != ENOTSUP)
        return numero;
    // File systems without RENAME_NOREPLACE: link() never replaces either.
    if (systeme.lier_a(appels, temporaire.c_str(), appels, cible.c_str()) != 0)
        return errno;
    systeme.supprimer_a(appels, temporaire.c_str(), 0);
    return 0;
}

// Locks a freshly created temporary file, so that a sweep never takes it for
// an abandoned one, and checks that its name still leads to it (a sweep may
// have removed it between its creation and the lock). False: pick another name.
bool garder_temporaire(int appels, const fs::path& temporaire, int descripteur) {
    if (::flock(descripteur, LOCK_EX | LOCK_NB) != 0)
        return errno != EWOULDBLOCK && errno != EINTR;  // no locks here: sweeps cannot lock either
    struct stat ouvert{}, nomme{};
    return ::fstat(descripteur, &ouvert) == 0 &&
           ::fstatat(appels, temporaire.c_str(), &nomme, AT_SYMLINK_NOFOLLOW) == 0 && ouvert.st_dev == nomme.st_dev &&
           ouvert.st_ino == nomme.st_ino;
}

} // namespace

namespace detail {

std::expected<void, ErreurFichier> ecrire_dans(SystemeFichiers& systeme, int appels, int dossier,
                                               const fs::path& prefixe, const fs::path& nom,
                                               const fs::path& cible_affichee, const Remplir& remplir,
                                               const OptionsEcriture& options) {
    if (dossier >= 0)
        balayer_si_change(dossier, systeme);
    const fs::path cible = prefixe.empty() ? nom : prefixe / nom;

    // 1. A fresh sibling, created exclusively (never follows a planted link).
    fs::path temporaire;
    int descripteur = -1;
    for (int essai = 0; essai < 16 && descripteur < 0; ++essai) {
        const auto nom = nom_temporaire(options.suffixe_temporaire);
        temporaire = prefixe.empty() ? fs::path(nom) : prefixe / nom;
        descripteur = systeme.ouvrir_a(appels, temporaire.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, options.mode);
        if (descripteur < 0 && errno != EEXIST && errno != EINTR)
            return std::unexpected(erreur(OperationFichier::Creation, cible_affichee, errno));
        if (descripteur >= 0 && !garder_temporaire(appels, temporaire, descripteur)) {
            systeme.fermer(descripteur);
            descripteur = -1;
        }
    }
    if (descripteur < 0)
        return std::unexpected(erreur(OperationFichier::Creation, cible_affichee, EEXIST));

    auto abandonner = [&](OperationFichier operation, int numero) {
        if (descripteur >= 0)
            systeme.fermer(descripteur);
        systeme.supprimer_a(appels, temporaire.c_str(), 0);
        return std::unexpected(erreur(operation, cible_affichee, numero));
    };

    // 2. All the bytes, then flushed to disk before the rename makes them visible.
    Remplissage remplissage(systeme, descripteur, cible_affichee);
    if (!remplir(remplissage) || remplissage.erreur())
        return abandonner(OperationFichier::Ecriture, remplissage.erreur() ? remplissage.erreur()->numero : ECANCELED);
    while (systeme.synchroniser(descripteur) != 0) {
        if (errno != EINTR)
            return abandonner(OperationFichier::Synchronisation, errno);
    }

    // 3. Rename over the target (or beside it, refusing to replace), the lock
    //    still held so that no sweep takes the file meanwhile.
    if (int numero = mettre_en_place(systeme, appels, temporaire, cible, options.ecrasement); numero != 0)
        return abandonner(OperationFichier::Remplacement, numero);
    systeme.fermer(descripteur);

    // 4. The folder entry itself.
    if (dossier >= 0) {
        // Some file systems cannot flush a folder; the rename is done all the same.
        if (::fsync(dossier) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS)
            return std::unexpected(erreur(OperationFichier::Synchronisation, cible_affichee.parent_path(), errno));
        noter_dossier_laisse(dossier);
        return {};
    }
    return synchroniser_dossier(cible.parent_path());
}

} // namespace detail

bool Remplissage::ecrire(std::span<const std::uint8_t> octets) {
    if (erreur_)
        return false;
    if (auto ecrit = ecrire_tout(systeme_, descripteur_, chemin_, octets); !ecrit)
        erreur_ = std::move(ecrit).error();
    return !erreur_;
}

bool Remplissage::ecrire(std::string_view octets) { return ecrire(vue_octets(octets)); }

bool Remplissage::recommencer() {
    if (erreur_)
        return false;
    if (::ftruncate(descripteur_, 0) != 0 || ::lseek(descripteur_, 0, SEEK_SET) != 0)
        erreur_ = detail::erreur(OperationFichier::Ecriture, chemin_, errno);
    return !erreur_;
}

std::expected<void, ErreurFichier> ecrire_atomiquement(const fs::path& cible, const Remplir& remplir,
                                                       const OptionsEcriture& options) {
    SystemeFichiers& systeme = options.systeme != nullptr ? *options.systeme : systeme_reel();
    const int dossier = ouvrir_dossier(cible.parent_path());
    auto ecrit = detail::ecrire_dans(systeme, AT_FDCWD, dossier, cible.parent_path(), cible.filename(), cible, remplir,
                                     options);
    if (dossier >= 0)
        ::close(dossier);
    return ecrit;
}

std::expected<void, ErreurFichier> ecrire_atomiquement(const fs::path& cible, std::span<const std::uint8_t> contenu,
                                                       const OptionsEcriture& options) {
    return ecrire_atomiquement(cible, Remplir([contenu](Remplissage& r) { return r.ecrire(contenu); }), options);
}

std::expected<void, ErreurFichier> ecrire_atomiquement(const fs::path& cible, std::string_view contenu,
                                                       const OptionsEcriture& options) {
    return ecrire_atomiquement(cible, vue_octets(contenu), options);
}

std::expected<void, ErreurFichier> synchroniser_dossier(const fs::path& dossier) {
    int descripteur = ouvrir_dossier(dossier);
    if (descripteur < 0)
        return std::unexpected(erreur(OperationFichier::Synchronisation, dossier, errno));
    int resultat = ::fsync(descripteur);
    int numero = errno;
    ::close(descripteur);
    // Some file systems cannot flush a folder; the rename is done all the same.
    if (resultat != 0 && numero != EINVAL && numero != ENOTSUP && numero != EROFS)
        return std::unexpected(erreur(OperationFichier::Synchronisation, dossier, numero));
    return {};
}

std::expected<void, ErreurFichier> supprimer_fichier(const fs::path& chemin, Absence absence) {
    if (::unlink(chemin.c_str()) == 0 || (errno == ENOENT && absence == Absence::Acceptee))
        return {};
    return std::unexpected(erreur(OperationFichier::Suppression, chemin, errno));
}

// ---- locks ----------------------------------------------------------------------

VerrouFichier::VerrouFichier(VerrouFichier&& autre) noexcept
    : descripteur_(std::exchange(autre.descripteur_, -1)), systeme_(autre.systeme_) {}

VerrouFichier& VerrouFichier::operator=(VerrouFichier&& autre) noexcept {
    if (this != &autre) {
        if (descripteur_ >= 0)
            systeme_->fermer(descripteur_);
        descripteur_ = std::exchange(autre.descripteur_, -1);
        systeme_ = autre.systeme_;
    }
    return *this;
}

VerrouFichier::~VerrouFichier() {
    if (descripteur_ >= 0)
        systeme_->fermer(descripteur_);  // closing releases the lock
}

std::expected<VerrouFichier, ErreurFichier> detail::tenir_verrou(int descripteur, const fs::path& chemin,
                                                                 SystemeFichiers& systeme, bool attendre) {
    VerrouFichier verrou(descripteur, systeme);
    // NB: the lock is tried, never waited for in the kernel: another instance
    // that stopped while holding it would otherwise hold this one, and every
    // caller behind its mutex, for ever. The bound goes by the injectable
    // clock, so that a test reaches it at once; the pauses are real and short.
    const auto horloge = horloge_courante();
    const auto echeance = horloge->instant() + attente_verrou_max;
    auto pause = std::chrono::milliseconds(1);
    while (systeme.verrouiller(descripteur, LOCK_EX | LOCK_NB) != 0) {
        const int numero = errno;
        if (numero == EINTR)
            continue;
        if (!attendre || numero != EWOULDBLOCK || horloge->instant() >= echeance)
            return std::unexpected(erreur(OperationFichier::Verrouillage, chemin, numero));
        std::this_thread::sleep_for(pause);
        pause = std::min(2 * pause, std::chrono::milliseconds(50));
    }
    return verrou;
}

std::expected<VerrouFichier, ErreurFichier> verrouiller_fichier(const fs::path& chemin, SystemeFichiers* systeme_donne) {
    SystemeFichiers& systeme = systeme_donne != nullptr ? *systeme_donne : systeme_reel();
    const int descripteur = systeme.ouvrir(chemin.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descripteur < 0)
        return std::unexpected(erreur(OperationFichier::Verrouillage, chemin, errno));
    return detail::tenir_verrou(descripteur, chemin, systeme, true);
}

std::expected<VerrouFichier, ErreurFichier> verrouiller_a_cote(const fs::path& fichier, SystemeFichiers* systeme) {
    if (auto cree = creer_dossiers(fichier.parent_path(), systeme); !cree)
        return std::unexpected(std::move(cree).error());
    fs::path verrou = fichier;
    verrou += ".verrou";
    return verrouiller_fichier(verrou, systeme);
}

// ---- reading --------------------------------------------------------------------

std::expected<std::string, ErreurFichier> lire_fichier(const fs::path& chemin) {
    return lire_fichier_ordinaire(chemin, taille_max_lecture);
}

// ---- folders --------------------------------------------------------------------

bool dossier_sans_lien(const fs::path& chemin) noexcept {
    struct stat etat{};
    return ::lstat(chemin.c_str(), &etat) == 0 && S_ISDIR(etat.st_mode);
}

std::expected<void, ErreurFichier> creer_dossiers(const fs::path& dossier, SystemeFichiers* systeme_donne) {
    SystemeFichiers& systeme = systeme_donne != nullptr ? *systeme_donne : systeme_reel();
    if (dossier.empty())
        return {};
    fs::path courant;
    for (const auto& morceau : dossier.lexically_normal()) {
        if (morceau.empty())
            continue;
        courant /= morceau;
        if (morceau == "/" || morceau == "." || morceau == "..")
            continue;
        if (systeme.creer_dossier(courant.c_str(), 0700) == 0)
            continue;
        int numero = errno;
        if (numero == EEXIST) {
            struct stat etat{};
            if (::stat(courant.c_str(), &etat) == 0 && S_ISDIR(etat.st_mode))
                continue;
            return std::unexpected(erreur(OperationFichier::CreationDossier, courant, ENOTDIR));
        }
        return std::unexpected(erreur(OperationFichier::CreationDossier, courant, numero));
    }
    return {};
}

// ---- setting aside ----------------------------------------------------------------

std::string nom_mis_a_l_ecart(std::string_view base, int numero) {
    std::string nom(base);
    nom += ".illisible";
    if (numero != 1)
        nom += " (" + std::to_string(numero) + ")";
    nom += ".json";
    return nom;
}

std::expected<fs::path, ErreurFichier> mettre_a_l_ecart(const fs::path& chemin, std::string_view base,
                                                        SystemeFichiers* systeme_donne) {
    SystemeFichiers& systeme = systeme_donne != nullptr ? *systeme_donne : systeme_reel();
    int derniere = 0;
    for (int numero = 1; numero <= 1000; ++numero) {
        const fs::path cible = chemin.parent_path() / nom_mis_a_l_ecart(base, numero);
        if (systeme.renommer_sans_remplacer(chemin.c_str(), cible.c_str()) == 0)
            return cible;
        derniere = errno;
        if (derniere == EINVAL || derniere == ENOSYS || derniere == ENOTSUP) {
            // A file system without no-replace renames: a free name, then a rename.
            struct stat etat{};
            if (::lstat(cible.c_str(), &etat) == 0)
                continue;
            if (systeme.renommer(chemin.c_str(), cible.c_str()) == 0)
                return cible;
            derniere = errno;
        }
        if (derniere != EEXIST && derniere != EINVAL && derniere != ENOSYS && derniere != ENOTSUP)
            break;
    }
    return std::unexpected(erreur(OperationFichier::Remplacement, chemin, derniere));
}

// ---- a regular file read in place ----------------------------------------------

std::expected<FichierOrdinaire, ErreurFichier> FichierOrdinaire::ouvrir(const fs::path& chemin, Liens liens) {
    const int drapeaux = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (liens == Liens::Refuser ? O_NOFOLLOW : 0);
    int fd = -1;
    do {
        fd = ::open(chemin.c_str(), drapeaux);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(erreur(OperationFichier::Lecture, chemin, errno));
    FichierOrdinaire fichier(fd, 0);
    struct stat etat{};
    if (::fstat(fd, &etat) != 0)
        return std::unexpected(erreur(OperationFichier::Lecture, chemin, errno));
    if (S_ISDIR(etat.st_mode))
        return std::unexpected(erreur(OperationFichier::Lecture, chemin, EISDIR));
    if (!S_ISREG(etat.st_mode))
        return std::unexpected(ErreurFichier{OperationFichier::Lecture, chemin, EINVAL, Refus::PasUnFichier});
    fichier.taille_ = static_cast<std::uint64_t>(etat.st_size);
    return fichier;
}

FichierOrdinaire::FichierOrdinaire(FichierOrdinaire&& autre) noexcept
    : fd_(std::exchange(autre.fd_, -1)), taille_(autre.taille_) {}

FichierOrdinaire& FichierOrdinaire::operator=(FichierOrdinaire&& autre) noexcept {
    if (this != &autre) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(autre.fd_, -1);
        taille_ = autre.taille_;
    }
    return *this;
}

FichierOrdinaire::~FichierOrdinaire() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::expected<std::size_t, int> FichierOrdinaire::lire(char* tampon, std::size_t n, std::uint64_t position) const {
    std::size_t lus = 0;
    while (lus < n) {
        const ssize_t r = ::pread(fd_, tampon + lus, n - lus, static_cast<off_t>(position + lus));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return std::unexpected(errno);
        if (r == 0)
            break;  // the end, or the file shrank meanwhile
        lus += static_cast<std::size_t>(r);
    }
    return lus;
}

} // namespace foliens::commun
