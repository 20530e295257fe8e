#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <foliens/commun/octets.hpp>

namespace foliens::commun {

enum class ErreurHex {
    LongueurImpaire,    ///< "hexadécimal de longueur impaire"
    CaractereInvalide,  ///< "caractère hexadécimal invalide"
};

/// French display text of the error.
[[nodiscard]] std::string_view afficher(ErreurHex erreur) noexcept;

/// Lower-case hexadecimal form, two digits per byte ("00ff10").
[[nodiscard]] std::string hex_minuscules(std::span<const std::uint8_t> octets);

/// Value of one hexadecimal digit (either case), or -1.
[[nodiscard]] int valeur_hex(char c) noexcept;

/// Decodes hexadecimal digits (either case accepted) into bytes.
[[nodiscard]] std::expected<Octets, ErreurHex> decoder_hex(std::string_view texte);

} // namespace foliens::commun
