#pragma once

// A text cut by characters (Unicode code points) rather than bytes: the
// excerpts that error texts and titles quote.

#include <cstddef>
#include <string>
#include <string_view>

namespace foliens::commun {

/// The first `nombre` code points of a text (an invalid sequence counts as one).
[[nodiscard]] std::string premiers_caracteres(std::string_view texte, std::size_t nombre);

} // namespace foliens::commun
