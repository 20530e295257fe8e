#pragma once

// The server notebook index: what the union server knows of one notebook, kept
// in ".foliens/index/<name>.json" under the notebook root, with the lookups by
// local relative path.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <foliens/commun/fichiers.hpp>
#include <foliens/journal/index_enregistrements.hpp>

namespace foliens::journal {

// The in-memory index of one notebook.
struct IndexFolien {
    Arbre arbre;
    std::string base;  // cloud base path: leading and trailing "/" removed, then NFC
};

// A failed index write: the operating system's description of the failing step.
struct ErreurIndex {
    std::string message;
};

// Leading and trailing "/" removed (a view into the input).
[[nodiscard]] std::string_view sans_barres(std::string_view chemin);

// Leading and trailing "/" removed, then NFC: the form in which cloud paths compare.
[[nodiscard]] std::string normaliser_chemin_distant(std::string_view chemin);

// The index file name of a notebook: every character that is neither alphabetic,
// numeric nor one of " -_.()" becomes one "_", then ".json".
[[nodiscard]] std::string nom_fichier_index(std::string_view folien);

// The index file of a notebook (no file access).
[[nodiscard]] std::filesystem::path chemin_index(const std::filesystem::path& racine,
                                                 std::string_view folien);

// The notebook's index from its file, or none when the file is absent, unreadable,
// not a valid tree, or holds the tree of another notebook whose name filters to
// the same file name.
[[nodiscard]] std::optional<IndexFolien> charger_index(const std::filesystem::path& racine,
                                                       std::string_view folien,
                                                       std::string_view racine_distante);

[[nodiscard]] IndexFolien ouvrir_index(Arbre arbre, std::string_view racine_distante);

// Writes the tree whole, through a temporary sibling of a unique name and a rename,
// under a lock of the notebook's own so that two writers never interleave; a
// lock that cannot be taken is an error and nothing is written. `systeme`
// nullptr: the real system calls.
[[nodiscard]] std::expected<void, ErreurIndex>
enregistrer_index(const Arbre& arbre, const std::filesystem::path& racine, std::string_view folien,
                  commun::SystemeFichiers* systeme = nullptr);

// The path of a cloud path relative to the index's base, or none.
[[nodiscard]] std::optional<std::string> chemin_relatif(const IndexFolien& index,
                                                        std::string_view rulva_chemin);

[[nodiscard]] const GroupeServeur* groupe_par_chemin(const IndexFolien& index,
                                                     std::string_view chemin);
[[nodiscard]] const SectionServeur* section_par_chemin(const IndexFolien& index,
                                                       std::string_view chemin);

// The same lookups for many paths of one index: each cloud path is made
// relative and normalised once, when the table is built or a record enters
// it, instead of at every lookup. Same answers as groupe_par_chemin and
// section_par_chemin (the first in the index's order where several match),
// for as long as the index's groups and sections change only through
// `remplacer` and its base does not change.
class CheminsIndex {
public:
    explicit CheminsIndex(const IndexFolien& index);

    [[nodiscard]] const GroupeServeur* groupe(const IndexFolien& index, std::string_view chemin) const;
    [[nodiscard]] const SectionServeur* section(const IndexFolien& index, std::string_view chemin) const;

    // Every group (section) of the record's id leaves the index; the record is placed last.
    void remplacer(IndexFolien& index, GroupeServeur groupe);
    void remplacer(IndexFolien& index, SectionServeur section);

    // Positions in the index's list, in ascending order, by normalised relative path.
    using Positions = std::unordered_map<std::string, std::vector<std::size_t>>;

private:
    Positions groupes_;
    Positions sections_;
};

// Relative path → server position of every group, then every section.
[[nodiscard]] std::map<std::string, std::uint32_t> chemins_connus(const IndexFolien& index);

}  // namespace foliens::journal
