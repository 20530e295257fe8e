#pragma once

// Files beneath one root folder, never outside it.
//
// A `DossierConfine` is a folder held open; every path given with it is a
// relative path resolved beneath it by the kernel (openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS), so that a symbolic link, a ".."
// or an absolute link leading out of the folder is refused with
// `Refus::HorsRacine` instead of being followed. A relative link that stays
// beneath the folder keeps working. On a kernel without openat2 the path is
// walked one component at a time with O_NOFOLLOW, and then no link is
// followed at all.
//
// The operations that create, replace, rename or remove an entry act on the
// entry itself, never on what a final link points to: they resolve the parent
// folder beneath the root and then work on the last name with the *at calls.
//
// Reads take regular files only: the file is opened non-blocking (a FIFO
// never blocks the caller), checked with fstat (a FIFO, a device such as
// /dev/zero or a socket gives `Refus::PasUnFichier`) and read up to a size
// limit (`Refus::TropGrand` beyond it).
//
// Atomic writes go through a short, fixed-length hidden temporary sibling
// (".foliens-<12 hex>.tmp", see `est_nom_temporaire`), so that any name up to
// the 255-byte limit can be written. The temporary file is locked (flock)
// while it is written; temporary siblings left by an interrupted process
// (unlocked, matching the pattern) are removed from a folder the first time
// this process writes into it, and always before the folder is removed.
//
//   auto racine = ESSAYER(commun::ouvrir_racine("/home/u/Foliens"));
//   auto texte = ESSAYER(commun::lire(racine, "Travail/Notes/Plan.md", 64 << 20));
//   ESSAYER(commun::ecrire_atomiquement(racine, "Travail/Notes/Plan.md", texte));

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <foliens/commun/fichiers.hpp>

namespace foliens::commun {

class DossierConfine;
namespace detail {
/// `ouvrir_dossier` with more open flags (O_NOFOLLOW).
std::expected<DossierConfine, ErreurFichier> ouvrir_dossier_avec(const DossierConfine& base,
                                                                const std::filesystem::path& relatif, int drapeaux);
}  // namespace detail

/// A folder held open (O_RDONLY | O_DIRECTORY); move-only, closed on destruction.
class DossierConfine {
public:
    DossierConfine() = default;
    ~DossierConfine();
    DossierConfine(DossierConfine&& autre) noexcept;
    DossierConfine& operator=(DossierConfine&& autre) noexcept;
    DossierConfine(const DossierConfine&) = delete;
    DossierConfine& operator=(const DossierConfine&) = delete;

    [[nodiscard]] int descripteur() const noexcept { return descripteur_; }
    /// The folder's path, for messages only (never used to reach the folder).
    [[nodiscard]] const std::filesystem::path& chemin() const noexcept { return chemin_; }
    [[nodiscard]] SystemeFichiers& systeme() const noexcept { return *systeme_; }

private:
    friend std::expected<DossierConfine, ErreurFichier> ouvrir_racine(const std::filesystem::path&, SystemeFichiers*);
    friend std::expected<DossierConfine, ErreurFichier> ouvrir_dossier(const DossierConfine&,
                                                                       const std::filesystem::path&);
    friend std::expected<DossierConfine, ErreurFichier> detail::ouvrir_dossier_avec(const DossierConfine&,
                                                                                    const std::filesystem::path&,
                                                                                    int drapeaux);
    int descripteur_ = -1;
    std::filesystem::path chemin_;
    SystemeFichiers* systeme_ = &systeme_reel();
};

/// Opens a root folder (its own path may be or hold links: it is the user's
/// choice). `systeme` nullptr: the real system calls.
[[nodiscard]] std::expected<DossierConfine, ErreurFichier> ouvrir_racine(const std::filesystem::path& dossier,
                                                                         SystemeFichiers* systeme = nullptr);
/// Opens a folder beneath `base` ("" or ".": `base` itself) as a new base.
[[nodiscard]] std::expected<DossierConfine, ErreurFichier> ouvrir_dossier(const DossierConfine& base,
                                                                          const std::filesystem::path& relatif);

/// Opens the folder `nom` (one name, no "/") of `base` as a new base; a link
/// in its place is not followed, even one that stays beneath (`Refus::HorsRacine`).
[[nodiscard]] std::expected<DossierConfine, ErreurFichier> ouvrir_dossier_sans_lien(const DossierConfine& base,
                                                                                    std::string_view nom);

/// What a path names, links beneath the root followed.
enum class Nature { Absent, Fichier, Dossier, Autre };
/// Absent for ENOENT / ENOTDIR; a link out is the error `Refus::HorsRacine`.
[[nodiscard]] std::expected<Nature, ErreurFichier> nature(const DossierConfine& base,
                                                          const std::filesystem::path& relatif);

/// The type of a listed entry, as the folder holds it (links not followed).
enum class TypeEntree { Fichier, Dossier, Lien, Autre };
struct EntreeConfinee {
    std::string nom;  ///< raw bytes of the name
    TypeEntree type = TypeEntree::Fichier;
    bool operator==(const EntreeConfinee&) const = default;
};
/// The entries of a folder beneath `base` ("." and ".." left out), in the
/// order the system lists them.
[[nodiscard]] std::expected<std::vector<EntreeConfinee>, ErreurFichier> lister(const DossierConfine& base,
                                                                              const std::filesystem::path& relatif);

/// A folder beneath `base` opened as a new base and listed from that same
/// descriptor (errors as `ouvrir_dossier` and `lister`): one open instead of two.
struct DossierListe {
    DossierConfine dossier;
    std::vector<EntreeConfinee> entrees;
};
[[nodiscard]] std::expected<DossierListe, ErreurFichier> ouvrir_et_lister(const DossierConfine& base,
                                                                         const std::filesystem::path& relatif);

/// What one entry is, as the folder holds it (a last name that is a link is
/// the link itself, never what it points to).
struct Metadonnees {
    TypeEntree type = TypeEntree::Fichier;
    std::uint64_t taille = 0;      ///< 0 for a folder
    std::int64_t modifie_ns = 0;   ///< last write, nanoseconds since 1970 (0 before)
    bool operator==(const Metadonnees&) const = default;
};
/// lstat of a path beneath `base`.
[[nodiscard]] std::expected<Metadonnees, ErreurFichier> metadonnees(const DossierConfine& base,
                                                                    const std::filesystem::path& relatif);

/// `lire` that also refuses a link as the last name (ELOOP): the bytes read
/// are those of the entry itself. The metadata of the file as read come with them.
[[nodiscard]] std::expected<std::pair<std::string, Metadonnees>, ErreurFichier> lire_sans_lien(
    const DossierConfine& base, const std::filesystem::path& relatif, std::uint64_t limite);

/// A whole regular file beneath `base`, at most `limite` bytes.
[[nodiscard]] std::expected<std::string, ErreurFichier> lire(const DossierConfine& base,
                                                             const std::filesystem::path& relatif,
                                                             std::uint64_t limite);
/// The same, the relative path given as its text (no path object is made).
[[nodiscard]] std::expected<std::string, ErreurFichier> lire_par_texte(const DossierConfine& base,
                                                                       const std::string& relatif,
                                                                       std::uint64_t limite);
/// The file `nom` (one name, no "/") that a listing of `dossier` gave as a
/// regular file, at most `limite` bytes, read with no fstat on the way of a
/// small file: opened with O_NOFOLLOW | O_NONBLOCK and read up to a first
/// buffer. A read that fills that buffer checks the file (regular, within
/// the limit) before the rest of its body is read; an empty read or EAGAIN
/// (a FIFO swapped in since the listing) checks it too (`Refus::PasUnFichier`).
/// A link as `nom` is not followed: `Refus::HorsRacine`, and the caller
/// resolves it by its path from the root (`lire`), which follows a link
/// that stays beneath it.
[[nodiscard]] std::expected<std::string, ErreurFichier> lire_entree_ordinaire(const DossierConfine& dossier,
                                                                              std::string_view nom,
                                                                              std::uint64_t limite);
/// A whole regular file anywhere (a path the user picked), at most `limite`
/// bytes; links followed, FIFOs and devices refused without blocking.
[[nodiscard]] std::expected<std::string, ErreurFichier> lire_fichier_ordinaire(const std::filesystem::path& chemin,
                                                                               std::uint64_t limite);

/// Atomic write beneath `base` (see the top of this file). With
/// `Ecrasement::Refuse` the file is created complete in one step, or not at
/// all (EEXIST). `options.systeme` is ignored: the base's seam is used.
[[nodiscard]] std::expected<void, ErreurFichier> ecrire_atomiquement(const DossierConfine& base,
                                                                     const std::filesystem::path& relatif,
                                                                     std::string_view contenu,
                                                                     const OptionsEcriture& options = {});

/// The same, filled piece by piece by `remplir` (a download streamed to disk).
[[nodiscard]] std::expected<void, ErreurFichier> ecrire_atomiquement(const DossierConfine& base,
                                                                     const std::filesystem::path& relatif,
                                                                     const Remplir& remplir,
                                                                     const OptionsEcriture& options = {});

/// One folder (its parent must exist); EEXIST when the name is taken.
[[nodiscard]] std::expected<void, ErreurFichier> creer_dossier(const DossierConfine& base,
                                                               const std::filesystem::path& relatif,
                                                               mode_t mode = 0700);
/// The folder and its missing parents; an existing folder is success.
[[nodiscard]] std::expected<void, ErreurFichier> creer_dossiers(const DossierConfine& base,
                                                                const std::filesystem::path& relatif,
                                                                mode_t mode = 0700);

/// Renames an entry (file or folder, a link as itself). With
/// `Ecrasement::Refuse` an existing target gives EEXIST, except the entry
/// itself under another letter case on a case-blind file system.
[[nodiscard]] std::expected<void, ErreurFichier> renommer(const DossierConfine& base,
                                                          const std::filesystem::path& source,
                                                          const std::filesystem::path& cible,
                                                          Ecrasement ecrasement);

/// Sets the entry `nom` (one name) of `base` aside beside it, under the first
/// free name of "<prefixe>.illisible.json", "<prefixe>.illisible (2).json"…
/// (up to 1000), never replacing one set aside earlier. Without `octets` the
/// entry is renamed as itself (a link, a FIFO, a folder: never followed nor
/// read); with them, those bytes (the file as it was read) are written whole
/// under that name (a kill leaves the copy complete or absent) and the entry
/// stays for its caller to replace. Answers the name taken, or the last error.
[[nodiscard]] std::expected<std::string, ErreurFichier> mettre_a_l_ecart(
    const DossierConfine& base, std::string_view nom, std::string_view prefixe,
    std::optional<std::string_view> octets = std::nullopt);

/// The lock file `nom` (one name) of `base`, made 0600 when missing, a link
/// or anything but a regular file in its place refused, locked as
/// `verrouiller_fichier` locks; `attendre` false: fails at once (EWOULDBLOCK)
/// while another holds it.
[[nodiscard]] std::expected<VerrouFichier, ErreurFichier> verrouiller_fichier(const DossierConfine& base,
                                                                             std::string_view nom,
                                                                             bool attendre = true);

/// Removes a file or a link (never what it points to).
[[nodiscard]] std::expected<void, ErreurFichier> supprimer_fichier(const DossierConfine& base,
                                                                   const std::filesystem::path& relatif);
/// Removes an empty folder; the temporary siblings interrupted writes left in
/// it are removed first. ENOTEMPTY when anything else is there.
[[nodiscard]] std::expected<void, ErreurFichier> supprimer_dossier_vide(const DossierConfine& base,
                                                                        const std::filesystem::path& relatif);

/// True for the names of our temporary siblings: ".foliens-<12 hex>.tmp" (or
/// ".foliens-<12 hex>.foliens-tmp", in a cloud folder), and the longer
/// ".<nom>.<12 hex>.tmp" that earlier versions wrote.
[[nodiscard]] bool est_nom_temporaire(std::string_view nom) noexcept;

/// Removes, from a folder held open, the temporary siblings that no writer
/// holds any more (interrupted writes). Failures are ignored.
void retirer_temporaires_abandonnes(int dossier, SystemeFichiers& systeme) noexcept;

}  // namespace foliens::commun
