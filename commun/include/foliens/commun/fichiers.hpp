#pragma once

// Whole-file reading and atomic writing, folder creation.
//
// An atomic write never leaves a torn target: the contents go to a unique
// temporary sibling (".foliens-<aléa>.tmp", short and of fixed length, created
// with O_EXCL and locked while written), are written in full and flushed
// (fsync), then renamed over the target, and the folder is flushed too. A
// crash at any moment leaves the old contents or the new ones (plus, at worst,
// a stray temporary sibling, removed by the next write of this program into
// that folder). Writing beneath a root without following links: confine.hpp.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

#include <foliens/commun/octets.hpp>

namespace foliens::commun {

/// What was being done when a file operation failed.
enum class OperationFichier {
    Lecture,       ///< "lecture"
    Ecriture,      ///< "écriture"
    Creation,      ///< "création"
    Remplacement,  ///< "remplacement"
    Synchronisation,  ///< "synchronisation"
    CreationDossier,  ///< "création du dossier"
    Suppression,   ///< "suppression"
    Verrouillage,  ///< "verrouillage"
};

/// Why the program itself refused a file, when no system call failed.
enum class Refus {
    Aucun,         ///< a system call failed: see `numero`
    HorsRacine,    ///< "lien symbolique menant hors du dossier" (numero EXDEV)
    PasUnFichier,  ///< "ce n'est pas un fichier ordinaire" (numero EINVAL)
    TropGrand,     ///< "fichier trop volumineux (plus de N Mo)" (numero EFBIG)
};

/// A failed file operation: the operation, the path and the system's errno.
struct ErreurFichier {
    OperationFichier operation{};
    std::filesystem::path chemin;
    int numero{};  ///< errno value
    Refus refus = Refus::Aucun;
    std::uint64_t limite = 0;  ///< TropGrand: the limit in bytes

    /// True when the file or a parent folder does not exist (ENOENT).
    [[nodiscard]] bool introuvable() const noexcept;
    /// True when the target already exists (EEXIST), e.g. after Ecrasement::Refuse.
    [[nodiscard]] bool existe_deja() const noexcept;
};

/// "écriture de /x/y.json impossible : plus de place sur le disque"
[[nodiscard]] std::string afficher(const ErreurFichier& erreur);

/// The cause alone: the refusal's own text, else `texte_errno`.
[[nodiscard]] std::string texte_cause(const ErreurFichier& erreur);

/// French text of an errno value ("fichier ou dossier introuvable", "accès refusé", …).
[[nodiscard]] std::string texte_errno(int numero);

/// The system calls used by the file functions: the real ones by default, a
/// test may derive from it to inject failures (ENOSPC, EINTR, EXDEV…).
/// Each returns like the system call: -1 with errno set on failure.
class SystemeFichiers {
public:
    virtual ~SystemeFichiers() = default;
    virtual int ouvrir(const char* chemin, int drapeaux, mode_t mode);
    virtual ssize_t ecrire(int descripteur, const void* donnees, std::size_t taille);
    virtual int synchroniser(int descripteur);
    virtual int fermer(int descripteur);
    virtual int renommer(const char* source, const char* cible);
    /// renameat2(RENAME_NOREPLACE); EINVAL or ENOSYS when the file system lacks it.
    virtual int renommer_sans_remplacer(const char* source, const char* cible);
    virtual int lier(const char* source, const char* cible);
    virtual int supprimer(const char* chemin);
    virtual int creer_dossier(const char* chemin, mode_t mode);
    /// flock(2): LOCK_EX, LOCK_SH, LOCK_UN, with LOCK_NB or not.
    virtual int verrouiller(int descripteur, int operation);

    // The same calls relative to an open folder. With AT_FDCWD they go
    // through the path forms above, so a seam that overrides those sees
    // every call of the path-based writer.
    virtual int ouvrir_a(int dossier, const char* nom, int drapeaux, mode_t mode);
    /// renameat2 with `drapeaux` (0 or RENAME_NOREPLACE).
    virtual int renommer_a(int dossier_source, const char* source, int dossier_cible, const char* cible,
                           unsigned drapeaux);
    virtual int lier_a(int dossier_source, const char* source, int dossier_cible, const char* cible);
    virtual int supprimer_a(int dossier, const char* nom, int drapeaux);
    virtual int creer_dossier_a(int dossier, const char* nom, mode_t mode);
    /// openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS; ENOSYS where the kernel lacks it.
    virtual int ouvrir_sous(int dossier, const char* relatif, int drapeaux, mode_t mode);
};

/// The real system calls (stateless, shared).
[[nodiscard]] SystemeFichiers& systeme_reel() noexcept;

/// Whether an existing target may be replaced.
enum class Ecrasement {
    Remplace,  ///< rename over the target
    Refuse,    ///< fail with EEXIST when the target exists (RENAME_NOREPLACE, or link + unlink)
};

struct OptionsEcriture {
    mode_t mode = 0600;  ///< permissions of a new file (umask applies); state files keep 0600
    Ecrasement ecrasement = Ecrasement::Remplace;
    SystemeFichiers* systeme = nullptr;  ///< nullptr: the real system calls
    /// End of the temporary sibling's name (".foliens-<aléa><suffixe>"), for
    /// folders whose other tools skip a known ending.
    std::string_view suffixe_temporaire = ".tmp";
};

/// The temporary sibling of an atomic write while a producer fills it piece
/// by piece (a download streamed to disk, never held whole in memory).
class Remplissage {
public:
    Remplissage(SystemeFichiers& systeme, int descripteur, std::filesystem::path chemin)
        : systeme_(systeme), descripteur_(descripteur), chemin_(std::move(chemin)) {}
    /// Appends; false once a write failed (see `erreur`).
    [[nodiscard]] bool ecrire(std::span<const std::uint8_t> octets);
    [[nodiscard]] bool ecrire(std::string_view octets);
    /// Empties the file to start over (a second attempt of the same download).
    [[nodiscard]] bool recommencer();
    /// The first failed write, if any.
    [[nodiscard]] const std::optional<ErreurFichier>& erreur() const noexcept { return erreur_; }

private:
    SystemeFichiers& systeme_;
    int descripteur_;
    std::filesystem::path chemin_;
    std::optional<ErreurFichier> erreur_;
};
/// Fills the temporary sibling; false abandons the write (the target is
/// untouched, the sibling removed; the error is then ECANCELED unless a write
/// failed).
using Remplir = std::function<bool(Remplissage&)>;

/// Writes the whole contents atomically (see the top of this file).
/// The parent folder must exist. On failure the target is untouched and the
/// temporary sibling is removed.
[[nodiscard]] std::expected<void, ErreurFichier> ecrire_atomiquement(const std::filesystem::path& cible,
                                                                     std::string_view contenu,
                                                                     const OptionsEcriture& options = {});
[[nodiscard]] std::expected<void, ErreurFichier> ecrire_atomiquement(const std::filesystem::path& cible,
                                                                     std::span<const std::uint8_t> contenu,
                                                                     const OptionsEcriture& options = {});
/// The same, the contents written piece by piece by `remplir`.
[[nodiscard]] std::expected<void, ErreurFichier> ecrire_atomiquement(const std::filesystem::path& cible,
                                                                     const Remplir& remplir,
                                                                     const OptionsEcriture& options = {});

/// The most `lire_fichier` reads: a larger file is refused before its body is read.
inline constexpr std::uint64_t taille_max_lecture = 64ull << 20;

/// Reads a whole regular file as bytes in a std::string, at most
/// `taille_max_lecture` bytes; links followed, FIFOs and devices refused
/// without blocking (`lire_fichier_ordinaire`).
[[nodiscard]] std::expected<std::string, ErreurFichier> lire_fichier(const std::filesystem::path& chemin);

/// Creates the folder and its missing parents with mode 0700 (umask applies);
/// an existing folder is success. `systeme` nullptr: the real system calls.
[[nodiscard]] std::expected<void, ErreurFichier> creer_dossiers(const std::filesystem::path& dossier,
                                                                SystemeFichiers* systeme = nullptr);

/// Whether `chemin` is a folder in its own right, not a link to one: a folder
/// whose entries get deleted is walked only then, never a place a link leads to.
[[nodiscard]] bool dossier_sans_lien(const std::filesystem::path& chemin) noexcept;

/// Removes a file (not a folder); with Absence::Acceptee a missing file is success.
enum class Absence { Acceptee, Refusee };
[[nodiscard]] std::expected<void, ErreurFichier> supprimer_fichier(const std::filesystem::path& chemin,
                                                                   Absence absence = Absence::Acceptee);

/// Flushes a folder's entries to disk (after a rename or a removal in it).
[[nodiscard]] std::expected<void, ErreurFichier> synchroniser_dossier(const std::filesystem::path& dossier);

/// The name of the set-aside copy number `numero` (from 1) of "<base>":
/// "<base>.illisible.json", then "<base>.illisible (2).json"…
[[nodiscard]] std::string nom_mis_a_l_ecart(std::string_view base, int numero);

/// Renames an unreadable file out of the way, beside it, to the first free
/// name of "<base>.illisible.json", "<base>.illisible (2).json"… (up to 1000):
/// a file set aside earlier is never replaced. Answers the name taken, or the
/// errno of the last attempt (operation Remplacement on the source).
[[nodiscard]] std::expected<std::filesystem::path, ErreurFichier> mettre_a_l_ecart(
    const std::filesystem::path& chemin, std::string_view base, SystemeFichiers* systeme = nullptr);

class VerrouFichier;
namespace detail {
/// Takes the exclusive lock of an open lock file, whose descriptor it now
/// owns; `attendre` false: fails at once (EWOULDBLOCK) while another holds it.
std::expected<VerrouFichier, ErreurFichier> tenir_verrou(int descripteur, const std::filesystem::path& chemin,
                                                         SystemeFichiers& systeme, bool attendre);
}  // namespace detail

/// An exclusive advisory lock (flock) on a lock file, held until destroyed
/// (closing the file releases it). Moves, never copies.
class VerrouFichier {
public:
    VerrouFichier(VerrouFichier&& autre) noexcept;
    VerrouFichier& operator=(VerrouFichier&& autre) noexcept;
    VerrouFichier(const VerrouFichier&) = delete;
    VerrouFichier& operator=(const VerrouFichier&) = delete;
    ~VerrouFichier();

private:
    friend std::expected<VerrouFichier, ErreurFichier> detail::tenir_verrou(int, const std::filesystem::path&,
                                                                            SystemeFichiers&, bool);
    VerrouFichier(int descripteur, SystemeFichiers& systeme) : descripteur_(descripteur), systeme_(&systeme) {}
    int descripteur_ = -1;
    SystemeFichiers* systeme_ = nullptr;
};

/// How long a lock file held by another is waited for: its holder only reads
/// and writes one file under it. Past it the lock fails (EWOULDBLOCK).
inline constexpr std::chrono::seconds attente_verrou_max{30};

/// Opens (creating it, mode 0600) the lock file and waits for its exclusive
/// lock (at most `attente_verrou_max`), retrying on EINTR. Fails when the file
/// cannot be opened or locked: the caller must not go on as if it held the lock.
[[nodiscard]] std::expected<VerrouFichier, ErreurFichier> verrouiller_fichier(const std::filesystem::path& chemin,
                                                                             SystemeFichiers* systeme = nullptr);

/// The lock of a file that is read, changed and written back whole: its
/// folders made (0700), then `verrouiller_fichier` on "<fichier>.verrou"
/// beside it. Held from the read to the write, it keeps another instance of
/// the program on the same data from writing in between.
[[nodiscard]] std::expected<VerrouFichier, ErreurFichier> verrouiller_a_cote(const std::filesystem::path& fichier,
                                                                            SystemeFichiers* systeme = nullptr);

/// A regular file opened once for reading, without blocking (a FIFO put
/// where a file was expected never holds the open) and, with
/// `Liens::Refuser`, without following a last link; closed with the object.
/// Checked on the opened file, so a file swapped after an earlier check is not
/// what is read; everything read comes from that one open file. A folder
/// fails with EISDIR, anything else that is not a regular file with
/// `Refus::PasUnFichier`.
class FichierOrdinaire {
public:
    enum class Liens { Suivre, Refuser };

    [[nodiscard]] static std::expected<FichierOrdinaire, ErreurFichier> ouvrir(const std::filesystem::path& chemin,
                                                                              Liens liens);

    FichierOrdinaire(FichierOrdinaire&& autre) noexcept;
    FichierOrdinaire& operator=(FichierOrdinaire&& autre) noexcept;
    FichierOrdinaire(const FichierOrdinaire&) = delete;
    FichierOrdinaire& operator=(const FichierOrdinaire&) = delete;
    ~FichierOrdinaire();

    /// The size when opened.
    [[nodiscard]] std::uint64_t taille() const noexcept { return taille_; }
    [[nodiscard]] int descripteur() const noexcept { return fd_; }

    /// Up to `n` bytes from `position` (fewer at the file's end), or errno.
    [[nodiscard]] std::expected<std::size_t, int> lire(char* tampon, std::size_t n, std::uint64_t position) const;

private:
    FichierOrdinaire(int fd, std::uint64_t taille) : fd_(fd), taille_(taille) {}
    int fd_ = -1;
    std::uint64_t taille_ = 0;
};

} // namespace foliens::commun
