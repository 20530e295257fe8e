#pragma once

// Small UTF-8 walking helpers private to the store.

#include <cstddef>
#include <optional>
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

/// The text in lower case (`replier` false: as ICU's root-locale lower case)
/// or case-folded (true: as ICU's default full folding), without ICU, when it
/// is valid UTF-8 whose every code point is below U+0100 (the names of most
/// notebooks); none otherwise, and the caller asks ICU.
std::optional<std::string> casse_latin1(std::string_view texte, bool replier);

}  // namespace foliens::format::detail
