#pragma once

// What the tree needs of a page's header, read without the map of every field.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace foliens::format::detail {

/// The title, id and position of a page, as `lire_en_tete` then `id_en_tete`
/// give them: `titre` the value of the "titre" line (none without one), `id`
/// the canonical UUID (none when the header has no usable id) and `position`
/// its position (0 without an id).
struct EnTeteDePage {
    std::optional<std::string> titre;
    std::optional<std::string> id;
    std::uint32_t position = 0;
};
[[nodiscard]] EnTeteDePage lire_en_tete_de_page(std::string_view texte);

}  // namespace foliens::format::detail
