#pragma once

// Verification of minisign signatures (Ed25519, and the prehashed variant
// over BLAKE2b-512), as written by the `minisign` tool:
//
//   public key file:  "untrusted comment: …" \n  base64("Ed" ‖ key id[8] ‖ public key[32])
//   signature file:   "untrusted comment: …" \n  base64(alg[2] ‖ key id[8] ‖ signature[64]) \n
//                     "trusted comment: …"   \n  base64(global signature[64])
//
// alg "Ed" signs the bytes themselves, "ED" their BLAKE2b-512 digest; the
// global signature covers the signature ‖ the trusted comment's text.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace foliens::plateforme {

struct CleMinisign {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 32> cle{};
};

/// Reads the text of a public-key file (two lines), or its key line alone.
[[nodiscard]] std::expected<CleMinisign, std::string> lire_cle_minisign(std::string_view texte);
/// The same from the Base64 of the public-key file (the build setting's form).
[[nodiscard]] std::expected<CleMinisign, std::string> lire_cle_minisign_base64(std::string_view base64);

/// Verifies `donnees` against the text of a signature file; answers the
/// trusted comment (verified too). Nothing of the data may be used before this
/// answers success.
[[nodiscard]] std::expected<std::string, std::string> verifier_minisign(const CleMinisign& cle,
                                                                       std::span<const std::uint8_t> donnees,
                                                                       std::string_view signature);

}  // namespace foliens::plateforme
