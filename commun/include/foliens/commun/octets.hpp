#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace foliens::commun {

/// A run of raw bytes (hashes, keys, decoded Base64, file contents).
using Octets = std::vector<std::uint8_t>;

/// The bytes of a text, without copying.
[[nodiscard]] inline std::span<const std::uint8_t> vue_octets(std::string_view texte) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size()};
}

/// The bytes seen as a text, without copying (no UTF-8 check).
[[nodiscard]] inline std::string_view vue_texte(std::span<const std::uint8_t> octets) noexcept {
    return {reinterpret_cast<const char*>(octets.data()), octets.size()};
}

/// Copies bytes into a std::string (no UTF-8 check).
[[nodiscard]] inline std::string en_texte(std::span<const std::uint8_t> octets) {
    return std::string(vue_texte(octets));
}

/// Copies a text's bytes.
[[nodiscard]] inline Octets en_octets(std::string_view texte) {
    auto vue = vue_octets(texte);
    return Octets(vue.begin(), vue.end());
}

} // namespace foliens::commun
