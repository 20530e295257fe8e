#pragma once

// Unicode text helpers on ICU. Every text is UTF-8 in a std::string.
//
// The transforming functions (NFC, folding, casing) never fail: an invalid
// UTF-8 sequence in the input is read as U+FFFD. Call est_utf8_valide() first
// where invalid bytes must be refused instead.

#include <cstddef>
#include <string>
#include <string_view>

namespace foliens::commun {

/// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, ≤ U+10FFFF).
[[nodiscard]] bool est_utf8_valide(std::string_view octets) noexcept;

/// Decodes bytes as UTF-8, each maximal invalid subsequence becoming U+FFFD
/// (the WHATWG / Unicode "substitution of maximal subparts" practice).
[[nodiscard]] std::string decoder_utf8_avec_pertes(std::string_view octets);

/// Unicode Normalization Form C.
[[nodiscard]] std::string normaliser_nfc(std::string_view texte);

/// True when the text is already in NFC (invalid UTF-8 answers false).
[[nodiscard]] bool est_nfc(std::string_view texte);

/// Full Unicode case folding (CaseFolding.txt C + F, default mappings): "Straße" → "strasse".
[[nodiscard]] std::string replier_casse(std::string_view texte);

/// A caseless comparison key: NFC(fold(NFC(texte))). Two texts that differ only by
/// case or by canonical composition get the same key ("É" vs "e\u0301" vs "é").
[[nodiscard]] std::string cle_sans_casse(std::string_view texte);

/// Full lower-case mapping, locale-independent (final sigma handled): "ΣΑΣ" → "σας".
[[nodiscard]] std::string minuscules(std::string_view texte);

/// Equality ignoring the case of ASCII letters only (header names, ini sections).
[[nodiscard]] bool egaux_ascii_sans_casse(std::string_view a, std::string_view b) noexcept;

/// ASCII letters lowered, every other byte kept (header names, URL schemes and hosts).
[[nodiscard]] std::string minuscules_ascii(std::string_view texte);

/// Full upper-case mapping, locale-independent: "straße" → "STRASSE".
[[nodiscard]] std::string majuscules(std::string_view texte);

/// True when the code point has the Unicode White_Space property.
[[nodiscard]] bool est_espace_unicode(char32_t point) noexcept;

/// Removes White_Space characters at both ends (a view into the input).
/// Stops at the first invalid byte from either end.
[[nodiscard]] std::string_view rogner(std::string_view texte) noexcept;
/// Removes White_Space characters at the start.
[[nodiscard]] std::string_view rogner_debut(std::string_view texte) noexcept;
/// Removes White_Space characters at the end.
[[nodiscard]] std::string_view rogner_fin(std::string_view texte) noexcept;

/// The longest prefix of at most `octets_max` bytes that does not cut a UTF-8
/// character in two (a view into the input). An invalid sequence counts as one character.
[[nodiscard]] std::string_view couper_utf8(std::string_view texte, std::size_t octets_max) noexcept;

/// Number of Unicode code points (an invalid sequence counts as one).
[[nodiscard]] std::size_t nombre_de_caracteres(std::string_view texte) noexcept;

} // namespace foliens::commun
