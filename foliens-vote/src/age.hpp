#pragma once

// The age v1 file format (age-encryption.org/v1): header with its recipient
// stanzas and MAC, the STREAM payload (ChaCha20-Poly1305 in 64 KiB chunks), and
// the ASCII armour.

#include <foliens/vote/erreur.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace foliens::vote::age {

inline constexpr std::string_view LIGNE_VERSION = "age-encryption.org/v1";
inline constexpr std::string_view DEBUT_ARMURE = "-----BEGIN AGE ENCRYPTED FILE-----";
inline constexpr std::string_view FIN_ARMURE = "-----END AGE ENCRYPTED FILE-----";
inline constexpr std::size_t TAILLE_MORCEAU = 64 * 1024;

enum class Remplissage { Avec, Sans };

// Base64 of RFC 4648 with the standard alphabet.
std::string base64(std::span<const std::uint8_t> octets, Remplissage remplissage);

// Lines of 64 characters, each ending with LF, the last shorter one too; a text
// whose length is a multiple of 64 (the empty one included) ends with an empty line.
std::string couper_lignes(std::string_view texte);

// HKDF-SHA256 to 32 bytes; nothing when the derivation fails.
std::expected<std::array<std::uint8_t, 32>, ErreurVote> hkdf(std::span<const std::uint8_t> cle,
                                                            std::span<const std::uint8_t> sel,
                                                            std::string_view info);

struct Strophe {
    std::string type;
    std::vector<std::string> arguments;
    std::vector<std::uint8_t> corps;
};

// The whole binary age file: header (version, stanzas, MAC) then the payload
// nonce and the STREAM-encrypted payload. The file key is only read.
std::expected<std::string, ErreurVote> ecrire(std::span<const Strophe> strophes,
                                             std::span<const std::uint8_t, 16> cle_fichier,
                                             std::span<const std::uint8_t, 16> nonce,
                                             std::span<const std::uint8_t> clair);

// The ASCII armour around a binary age file.
std::string armurer(std::string_view binaire);

}  // namespace foliens::vote::age
