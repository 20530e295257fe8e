#pragma once

#include <foliens/vote/erreur.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace foliens::vote {

// Public parameters of the drand chain that the votes use ("quicknet":
// signatures on G1, public key on G2, hashing by RFC 9380).
inline constexpr std::int64_t GENESE_DRAND = 1692803367;  // Unix seconds of round 1
inline constexpr std::int64_t PERIODE_DRAND = 3;          // seconds between two rounds
inline constexpr std::string_view CHAINE_DRAND =
    "52db9ba70e0cc0f6eaf7803dd07447a1f5477735fd3f661792ba94600c84e971";
inline constexpr std::string_view CLE_DRAND =
    "83cf0f2896adee7eb8b5f01fcad3912212c437e0073e911fb90022d3e760183c"
    "8c4b450b6a0a6c3ac6a5776a2d1064510d1fec758c921cc22b0e17e63aaf4bcb"
    "5ed66304de9cf809bd274ca73bab4af5a6e9c76a4bc09e76eae8991ef5ece45a";

// The beacon's public key: CLE_DRAND decoded, a compressed G2 point.
[[nodiscard]] std::array<std::uint8_t, 96> cle_balise();

// Encrypts the bytes to a drand round: an ASCII-armoured age v1 file with one
// "tlock" recipient stanza, which only the beacon's signature of that round opens.
[[nodiscard]] std::expected<std::string, ErreurVote> verrouiller_ronde(std::uint64_t ronde,
                                                                       std::span<const std::uint8_t> octets);

}  // namespace foliens::vote
