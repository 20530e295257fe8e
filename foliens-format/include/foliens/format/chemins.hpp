#pragma once

// The store's floor: relative store paths turned into paths under the notebook
// root (refusing any that could leave it), page texts, folder listings, atomic
// writes, page versions, and the store's one error type.

#include <cstdint>
#include <expected>
#include <optional>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <foliens/commun/confine.hpp>
#include <foliens/commun/fichiers.hpp>

namespace foliens::format {

using Chemin = std::filesystem::path;

/// The store's error. Its display text (`afficher`) is what the notebook
/// commands reject with, unchanged.
struct ErreurFolien {
    enum class Genre {
        CheminRefuse,     ///< "chemin refusé : {}"
        Introuvable,      ///< "introuvable : {}"
        Io,               ///< "{} : {}" (the path, then the I/O error's text)
        ModifieAilleurs,  ///< "modifié ailleurs depuis l'ouverture : {}"
        NoteIllisible,    ///< "note illisible (UTF-8 invalide) : {}"
    };
    Genre genre = Genre::Io;
    std::string chemin;  ///< the path text the variant carries
    std::string source;  ///< Io: the I/O error's text, "… (os error N)"
};

[[nodiscard]] std::string afficher(const ErreurFolien& erreur);

template <class T>
using Resultat = std::expected<T, ErreurFolien>;

[[nodiscard]] ErreurFolien chemin_refuse(std::string_view texte);
/// `Io` with the path's display text and the system error.
[[nodiscard]] ErreurFolien erreur_io(const Chemin& chemin, std::error_code code);
/// The text of a system error: its message, then " (os error N)".
[[nodiscard]] std::string texte_erreur_systeme(std::error_code code);
/// The text of a file error: the system's as above, or the program's own
/// refusal ("ce n'est pas un fichier ordinaire", "fichier trop volumineux …").
[[nodiscard]] std::string texte_erreur_fichier(const commun::ErreurFichier& erreur);

/// Largest page file the store reads (pages are text: 64 Mo is far beyond any).
inline constexpr std::uint64_t taille_max_page = 64ull << 20;
/// Largest attachment copied from a file on disk (256 Mo).
inline constexpr std::uint64_t taille_max_piece = 256ull << 20;

/// The relative path with its pieces checked and empty ones dropped, joined by
/// "/": the single form every rule of the store compares. Refused (a piece
/// that is not one plain name, a NUL): `CheminRefuse` with the text as given.
[[nodiscard]] Resultat<std::string> canoniser_chemin(std::string_view relatif);
/// The path under the root, or `CheminRefuse` with the text as given.
[[nodiscard]] Resultat<Chemin> resoudre_chemin(const Chemin& racine, std::string_view relatif);

/// A path beneath the notebook root, checked once where it enters (a command's
/// argument, a journal entry) and then taken by the store's operations, which
/// check nothing again. Its text is the canonical form (`canoniser_chemin`):
/// "/" segments that are each one plain name of at most 255 bytes, none the
/// store's own or hidden (`classer_fichier` gives `Ignore`). "" is the root.
class CheminMagasin {
public:
    /// The root itself.
    CheminMagasin() = default;
    /// The checked path, or `CheminRefuse` with the text as given.
    [[nodiscard]] static Resultat<CheminMagasin> lire(std::string_view texte);
    /// The path one segment further down, that segment checked by the same
    /// rules (refused: `CheminRefuse` with the joined text).
    [[nodiscard]] Resultat<CheminMagasin> enfant(std::string_view nom) const;

    [[nodiscard]] const std::string& texte() const noexcept { return texte_; }
    operator std::string_view() const noexcept { return texte_; }
    [[nodiscard]] bool est_racine() const noexcept { return texte_.empty(); }
    /// The folder holding it (the root for a first-level path or the root).
    [[nodiscard]] CheminMagasin parent() const;
    /// The last segment ("" for the root).
    [[nodiscard]] std::string_view nom() const noexcept;
    /// The first segment: the notebook folder ("" for the root).
    [[nodiscard]] std::string_view premier() const noexcept;
    /// True when it lies strictly below `dossier`.
    [[nodiscard]] bool est_sous(const CheminMagasin& dossier) const noexcept;

    bool operator==(const CheminMagasin&) const = default;

private:
    explicit CheminMagasin(std::string texte) : texte_(std::move(texte)) {}
    std::string texte_;
};

/// The whole file as UTF-8 text: a regular file beneath the root (a link out
/// of it, or the store's own files, give `CheminRefuse`), at most `taille_max_page`.
[[nodiscard]] Resultat<std::string> lire_texte(const Chemin& racine, std::string_view relatif);
[[nodiscard]] Resultat<std::string> lire_texte(const Chemin& racine, const CheminMagasin& chemin);

/// What a store path names beneath the root, links beneath it followed; none
/// when the path is refused, leads out of the root or cannot be looked at.
[[nodiscard]] std::optional<commun::Nature> nature_sous_racine(const Chemin& racine, std::string_view relatif);
[[nodiscard]] std::optional<commun::Nature> nature_sous_racine(const Chemin& racine, const CheminMagasin& chemin);

namespace detail {
class Magasin;
}  // namespace detail

/// The notebook root held open for many reads (a send pass over many pages):
/// `lire_texte` and `nature` check and resolve each path, beneath the one
/// descriptor opened here, exactly as `lire_texte` and `nature_sous_racine`
/// do from the root's path. A root that could not be opened is tried again at
/// each call, with the same errors. Not to be shared between threads.
class RacineOuverte {
public:
    explicit RacineOuverte(Chemin racine);
    ~RacineOuverte();
    RacineOuverte(RacineOuverte&&) noexcept;
    RacineOuverte& operator=(RacineOuverte&&) noexcept;

    [[nodiscard]] const Chemin& chemin() const noexcept { return racine_; }
    [[nodiscard]] Resultat<std::string> lire_texte(std::string_view relatif) const;
    [[nodiscard]] std::optional<commun::Nature> nature(std::string_view relatif) const;

private:
    [[nodiscard]] const Resultat<detail::Magasin>& magasin() const;
    Chemin racine_;
    mutable std::unique_ptr<Resultat<detail::Magasin>> magasin_;
};

struct EntreeDossier {
    std::string nom;
    bool dossier = false;  ///< a real folder (a symbolic link is never one)
    bool ordinaire = true;  ///< a real folder or a regular file; false for a link or a FIFO, device, socket
};
/// The entries in the order the system lists them; names that are not valid
/// UTF-8 are left out.
[[nodiscard]] Resultat<std::vector<EntreeDossier>> lire_dossier(const Chemin& dossier);

/// Replaces a file's whole content through a unique hidden temporary sibling,
/// flushed, then renamed over the target.
[[nodiscard]] Resultat<void> ecrire_atomique(const Chemin& cible, std::string_view octets);

/// A page text's version: 16 lower-case hexadecimal digits.
[[nodiscard]] std::string version_texte(std::string_view texte);

/// The relative path of a page's parent folder ("" for the root).
[[nodiscard]] std::string_view parent_relatif(std::string_view chemin) noexcept;
/// The last "/" segment of a relative path.
[[nodiscard]] std::string_view dernier_segment(std::string_view chemin) noexcept;
/// The first "/" segment of a relative path (the notebook folder).
[[nodiscard]] std::string_view premier_segment(std::string_view chemin) noexcept;
/// Joins a relative folder and a name ("" folder: the name alone).
[[nodiscard]] std::string joindre(std::string_view dossier, std::string_view nom);

}  // namespace foliens::format
