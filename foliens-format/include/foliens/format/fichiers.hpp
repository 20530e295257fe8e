#pragma once

// File names made from what the user typed, and the classes of the entries of
// a notebook folder. Pure text rules on UTF-8; nothing here touches the disk.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace foliens::format {

/// The caseless keys (`cle_sans_casse`) of the names already present in one
/// folder. The free-name pickers read it and add the key of what they return.
using NomsPris = std::unordered_set<std::string>;

/// Longest file name the file systems accept, in bytes.
inline constexpr std::size_t longueur_max_nom = 255;

/// The white space of the naming rules: Unicode White_Space plus U+001C–U+001F.
[[nodiscard]] bool est_espace(char32_t point) noexcept;
/// Trims that white space at both ends (a view into the input).
[[nodiscard]] std::string_view rogner_espaces(std::string_view texte) noexcept;

/// A title turned into a file or folder name without extension.
[[nodiscard]] std::string nom_de_titre(std::string_view titre);
/// An attachment's file name (extension kept) made safe.
[[nodiscard]] std::string nom_de_piece(std::string_view nom);
/// A free name among `pris`, the extension being found in `voulu`.
[[nodiscard]] std::string nom_libre(std::string_view voulu, NomsPris& pris);
/// A free name among `pris`: base, else "base (2)", "base (3)"… then the extension.
/// The base is cut at a character boundary so that the name fits in 255 bytes.
[[nodiscard]] std::string nom_libre_extension(std::string_view base, std::string_view extension, NomsPris& pris);

/// The caseless key of a name: full default case folding, no normalisation.
[[nodiscard]] std::string cle_sans_casse(std::string_view nom);

/// True when the name ends in ".md", in any ASCII case (".md" itself counts).
[[nodiscard]] bool est_note_md(std::string_view nom) noexcept;
/// The name without a final ".md", else the name unchanged.
[[nodiscard]] std::string_view sans_md(std::string_view nom) noexcept;
/// The path whose last component lost a final ".md": a page's sub-page folder.
[[nodiscard]] std::string chemin_sans_md(std::string_view chemin);
/// The relative link from a page `etapes` levels below its section to an attachment.
[[nodiscard]] std::string lien_piece(std::size_t etapes, std::string_view nom);

/// The attachments folder of a section.
inline constexpr std::string_view dossier_pieces = "_pi\xC3\xA8" "ces";

/// Whether an entry is a folder (listings give the answer).
enum class Sorte { Fichier, Dossier };

/// The class of one folder entry, by its name alone.
struct ClasseFichier {
    enum class Genre { Note, Autre, Pieces, Conflit, Ignore };
    Genre genre = Genre::Autre;
    std::string original;  ///< Conflit: the name of the file it copies
    bool note = false;     ///< Conflit: whether `original` is a Markdown note
};

[[nodiscard]] ClasseFichier classer_fichier(std::string_view nom, Sorte sorte);

}  // namespace foliens::format
