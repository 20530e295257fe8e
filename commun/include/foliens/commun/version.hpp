#pragma once

// The program's version ("0.1.16"), from the project's version in CMake.

#include <string_view>

namespace foliens::commun {

[[nodiscard]] std::string_view version_foliens() noexcept;

} // namespace foliens::commun
