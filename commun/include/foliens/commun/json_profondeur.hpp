#pragma once

// A linear look at raw JSON text before it reaches a recursive consumer:
// nesting deep enough to overflow the stack is refused at the door.

#include <cstddef>
#include <string_view>

namespace foliens::commun {

/// The nesting the record reader accepts; the bridge holds every call to it.
inline constexpr std::size_t profondeur_json_max = 128;

/// True when the arrays and objects of `texte` nest deeper than `limite`.
/// Brackets inside strings (escapes included) do not count. The text need not
/// be valid JSON: only its nesting is measured, in one pass.
[[nodiscard]] bool json_trop_imbrique(std::string_view texte, std::size_t limite = profondeur_json_max) noexcept;

}  // namespace foliens::commun
