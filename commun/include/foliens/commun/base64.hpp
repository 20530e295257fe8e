#pragma once

// Base64 (RFC 4648 §4) and base64url (§5), strict.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <foliens/commun/octets.hpp>

namespace foliens::commun {

enum class ErreurBase64 {
    CaractereInvalide,    ///< "caractère Base64 invalide"
    LongueurInvalide,     ///< "longueur Base64 invalide"
    RembourrageInvalide,  ///< "rembourrage Base64 invalide"
    BitsNonNuls,          ///< "Base64 non canonique"
};

/// French display text of the error.
[[nodiscard]] std::string_view afficher(ErreurBase64 erreur) noexcept;

/// Standard alphabet with "=" padding.
[[nodiscard]] std::string encoder_base64(std::span<const std::uint8_t> octets);
[[nodiscard]] std::string encoder_base64(std::string_view octets);

/// Strict decoding: length a multiple of 4, padding required and only at the end,
/// no blanks or line breaks, unused bits of the last character must be zero.
[[nodiscard]] std::expected<Octets, ErreurBase64> decoder_base64(std::string_view texte);

/// URL-safe alphabet ("-" and "_"), no padding.
[[nodiscard]] std::string encoder_base64url(std::span<const std::uint8_t> octets);
[[nodiscard]] std::string encoder_base64url(std::string_view octets);

/// Strict URL-safe decoding without padding: "=" is refused, as is a length of
/// 1 modulo 4 and non-zero unused bits.
[[nodiscard]] std::expected<Octets, ErreurBase64> decoder_base64url(std::string_view texte);

} // namespace foliens::commun
