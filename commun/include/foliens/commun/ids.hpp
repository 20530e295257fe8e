#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace foliens::commun {

enum class ErreurUuid {
    FormeInvalide,  ///< "identifiant UUID invalide"
};

/// French display text of the error.
[[nodiscard]] std::string_view afficher(ErreurUuid erreur) noexcept;

/// A fresh random UUID (version 4, RFC 9562 variant), lower-case and hyphenated:
/// "3f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6b". Uses the cryptographic random source;
/// the process stops if the system has none (ids must never repeat).
[[nodiscard]] std::string nouvel_uuid();

/// Reads the usual spellings of a UUID and answers the canonical lower-case
/// hyphenated form: hyphenated, braced "{…}", upper or mixed case, simple
/// (32 hexadecimal digits) and "urn:uuid:…". Surrounding spaces are not accepted.
[[nodiscard]] std::expected<std::string, ErreurUuid> analyser_uuid(std::string_view texte);
/// True when `analyser_uuid` accepts the text (nothing is built).
[[nodiscard]] bool uuid_analysable(std::string_view texte) noexcept;

/// True when the text is already a canonical (lower-case hyphenated) UUID of any version.
[[nodiscard]] bool est_uuid_canonique(std::string_view texte) noexcept;

/// True for the four textual forms of a UUID, exactly: 32 hexadecimal digits,
/// 8-4-4-4-12, that form in braces, and that form behind "urn:uuid:" (either
/// case). `analyser_uuid` also takes the 32 digits in braces or behind the
/// prefix: this rule does not.
[[nodiscard]] bool est_texte_uuid(std::string_view texte);

/// The `Idempotency-Key` of a request: the caller's key when it is a UUID text
/// (kept as given), else a new lower-case UUID v4.
[[nodiscard]] std::string cle_idempotence(const std::optional<std::string>& cle);

} // namespace foliens::commun
