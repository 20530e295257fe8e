#pragma once

// The header that opens every page file:
//   ---
//   id: 123e4567-e89b-42d3-a456-426614174000
//   titre: "Ordre du jour"
//   position: 3
//   ---
//   (one empty line, then the Markdown body)

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace foliens::format {

/// The typed header of a page. `id` is the canonical UUID text (36 lower-case
/// characters with hyphens).
struct EnTete {
    std::string id;
    std::string titre;
    std::uint32_t position = 0;
    bool operator==(const EnTete&) const = default;
};

/// What the tolerant reader finds in a page text.
struct EnTeteLu {
    std::map<std::string, std::string> champs;  ///< key → value of every "key: value" line
    std::string_view corps;                     ///< the body (a view into the text)
};

/// The whole page text: the header then the body, unchanged.
[[nodiscard]] std::string ecrire_en_tete(const EnTete& en_tete, std::string_view corps);
/// The title as a JSON string that always stays on one line.
[[nodiscard]] std::string titre_json(std::string_view titre);
/// Reads the header of a page text; never fails (no header: no fields, the whole text as body).
[[nodiscard]] EnTeteLu lire_en_tete(std::string_view texte);
/// The typed header, or none when the header has no usable id.
[[nodiscard]] std::optional<EnTete> id_en_tete(const EnTeteLu& lu);
/// The same as `id_en_tete(lire_en_tete(texte))`, without the map of every field.
[[nodiscard]] std::optional<EnTete> lire_id_en_tete(std::string_view texte);

}  // namespace foliens::format

namespace foliens::format {

/// The body a page is edited with: the text after the header when the header
/// gives an `EnTete`, else the whole text. A page whose "---" block carries no
/// usable id is thus read and saved as having no header, and saving it keeps
/// those lines.
[[nodiscard]] std::string_view corps_de_page(std::string_view texte);

}  // namespace foliens::format
