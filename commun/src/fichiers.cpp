#include <foliens/commun/fichiers.hpp>

#include <foliens/commun/hachage.hpp>
#include <foliens/commun/hex.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

SystemeFichiers& systeme_reel() noexcept {
    static SystemeFichiers reel;
    return reel;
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

std::string message(const ErreurFichier& erreur) {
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
    }
    return std::string(operation) + " de " + erreur.chemin.string() + " impossible : " + texte_errno(erreur.numero);
}

// ---- atomic writing -----------------------------------------------------------

namespace {

ErreurFichier erreur(OperationFichier operation, const fs::path& chemin, int numero) {
    return ErreurFichier{operation, chemin, numero};
}

// A sibling name nobody else picks: ".<nom>.<12 random hex digits>.tmp".
fs::path nom_temporaire(const fs::path& cible, std::string_view suffixe) {
    std::array<std::uint8_t, 6> alea{};
    if (!remplir_aleatoire(alea)) {
        // O_EXCL still prevents any clash; the name only needs to be unlikely.
        auto adresse = reinterpret_cast<std::uintptr_t>(&alea) ^ static_cast<std::uintptr_t>(::getpid());
        std::memcpy(alea.data(), &adresse, alea.size());
    }
    fs::path nom = "." + cible.filename().string() + "." + hex_minuscules(alea) + std::string(suffixe);
    return cible.parent_path() / nom;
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
int mettre_en_place(SystemeFichiers& systeme, const fs::path& temporaire, const fs::path& cible,
                    Ecrasement ecrasement) {
    if (ecrasement == Ecrasement::Remplace)
        return systeme.renommer(temporaire.c_str(), cible.c_str()) == 0 ? 0 : errno;
    if (systeme.renommer_sans_remplacer(temporaire.c_str(), cible.c_str()) == 0)
        return 0;
    int numero = errno;
    if (numero != EINVAL && numero != ENOSYS && numero != ENOTSUP)
        return numero;
    // File systems without RENAME_NOREPLACE: link() never replaces either.
    if (systeme.lier(temporaire.c_str(), cible.c_str()) != 0)
        return errno;
    systeme.supprimer(temporaire.c_str());
    return 0;
}

} // namespace

std::expected<void, ErreurFichier> ecrire_atomiquement(const fs::path& cible, std::span<const std::uint8_t> contenu,
                                                       const OptionsEcriture& options) {
    SystemeFichiers& systeme = options.systeme != nullptr ? *options.systeme : systeme_reel();

    // 1. A fresh sibling, created exclusively (never follows a planted link).
    fs::path temporaire;
    int descripteur = -1;
    for (int essai = 0; essai < 16 && descripteur < 0; ++essai) {
        temporaire = nom_temporaire(cible, options.suffixe_temporaire);
        descripteur = systeme.ouvrir(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                     options.mode);
        if (descripteur < 0 && errno != EEXIST && errno != EINTR)
            return std::unexpected(erreur(OperationFichier::Creation, cible, errno));
    }
    if (descripteur < 0)
        return std::unexpected(erreur(OperationFichier::Creation, cible, EEXIST));

    auto abandonner = [&](OperationFichier operation, int numero) {
        if (descripteur >= 0)
            systeme.fermer(descripteur);
        systeme.supprimer(temporaire.c_str());
        return std::unexpected(erreur(operation, cible, numero));
    };

    // 2. All the bytes, then flushed to disk before the rename makes them visible.
    if (auto ecrit = ecrire_tout(systeme, descripteur, cible, contenu); !ecrit)
        return abandonner(OperationFichier::Ecriture, ecrit.error().numero);
    while (systeme.synchroniser(descripteur) != 0) {
        if (errno != EINTR)
            return abandonner(OperationFichier::Synchronisation, errno);
    }
    int fermeture = systeme.fermer(descripteur);
    int numero_fermeture = errno;
    descripteur = -1;
    if (fermeture != 0 && numero_fermeture != EINTR)
        return abandonner(OperationFichier::Ecriture, numero_fermeture);

    // 3. Rename over the target (or beside it, refusing to replace).
    if (int numero = mettre_en_place(systeme, temporaire, cible, options.ecrasement); numero != 0)
        return abandonner(OperationFichier::Remplacement, numero);

    // 4. The folder entry itself.
    return synchroniser_dossier(cible.parent_path());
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

// ---- reading --------------------------------------------------------------------

std::expected<std::string, ErreurFichier> lire_fichier(const fs::path& chemin) {
    int descripteur = -1;
    do {
        descripteur = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
    } while (descripteur < 0 && errno == EINTR);
    if (descripteur < 0)
        return std::unexpected(erreur(OperationFichier::Lecture, chemin, errno));

    struct stat etat{};
    if (::fstat(descripteur, &etat) != 0) {
        int numero = errno;
        ::close(descripteur);
        return std::unexpected(erreur(OperationFichier::Lecture, chemin, numero));
    }
    if (S_ISDIR(etat.st_mode)) {
        ::close(descripteur);
        return std::unexpected(erreur(OperationFichier::Lecture, chemin, EISDIR));
    }
    std::string contenu;
    if (S_ISREG(etat.st_mode) && etat.st_size > 0)
        contenu.reserve(static_cast<std::size_t>(etat.st_size));
    char tampon[65536];
    for (;;) {
        ssize_t lus = ::read(descripteur, tampon, sizeof tampon);
        if (lus < 0) {
            if (errno == EINTR)
                continue;
            int numero = errno;
            ::close(descripteur);
            return std::unexpected(erreur(OperationFichier::Lecture, chemin, numero));
        }
        if (lus == 0)
            break;
        contenu.append(tampon, static_cast<std::size_t>(lus));
    }
    ::close(descripteur);
    return contenu;
}

// ---- folders --------------------------------------------------------------------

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

} // namespace foliens::commun
