#pragma once

// Small UTF-8 walking helpers private to the store.

#include <cstddef>
#include <string>
#include <string_view>

namespace foliens::format::detail {

/// Decodes the code point at `position` and moves past it; an invalid byte
/// reads as U+FFFD and advances by one.
char32_t lire_point(std::string_view texte, std::size_t& position) noexcept;

/// Appends the UTF-8 form of a code point.
void ajouter_point(std::string& sortie, char32_t point);

/// True when every byte is ASCII.
bool est_ascii(std::string_view texte) noexcept;

}  // namespace foliens::format::detail
