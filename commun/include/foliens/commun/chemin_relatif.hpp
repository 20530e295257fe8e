#pragma once

// Relative paths written with "/" (notebook store paths, cloud paths): their
// segments, parent and last segment, joining. Text only: nothing here checks
// a segment or touches the disk.

#include <string>
#include <string_view>
#include <vector>

namespace foliens::commun {

/// The non-empty "/" segments, in order ("/a//b c/" gives "a", "b c").
[[nodiscard]] std::vector<std::string_view> segments_chemin(std::string_view chemin);
/// Everything before the last "/" ("" when there is none).
[[nodiscard]] std::string_view parent_chemin(std::string_view chemin) noexcept;
/// Everything after the last "/" (the whole text when there is none).
[[nodiscard]] std::string_view dernier_segment(std::string_view chemin) noexcept;
/// The non-empty segments joined by one "/" ("/a//b/" gives "a/b").
[[nodiscard]] std::string chemin_sans_vides(std::string_view chemin);
/// `dossier` + "/" + `nom`; an empty folder gives the name alone.
[[nodiscard]] std::string joindre_chemin(std::string_view dossier, std::string_view nom);
/// The text without its trailing "/" ("a/b//" gives "a/b").
[[nodiscard]] std::string sans_barre_finale(std::string_view texte);
/// The text without its leading and trailing "/" ("/a/b/" gives "a/b").
[[nodiscard]] std::string_view sans_barres(std::string_view texte) noexcept;
/// True when `chemin` lies strictly below `dossier` ("a/b" below "a"; "ab" and "a" are not).
[[nodiscard]] bool est_sous(std::string_view chemin, std::string_view dossier) noexcept;

}  // namespace foliens::commun
