#pragma once

// drand's timelock identity-based encryption for a chain whose signatures are
// on G1 and whose key is on G2 (Boneh-Franklin with the Fujisaki-Okamoto
// transform): the ciphertext U ‖ V ‖ W, U on G2, V and W as long as the message.

#include "bls12_381.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace foliens::vote::ibe {

// Domain tag with which the chain hashes its round messages to G1.
inline constexpr std::string_view DOMAINE_G1 = "BLS_SIG_BLS12381G1_XMD:SHA-256_SSWU_RO_NUL_";

inline constexpr std::size_t TAILLE_MESSAGE = 16;
inline constexpr std::size_t TAILLE_CHIFFRE = 96 + 2 * TAILLE_MESSAGE;

// The identity of a round: SHA-256 of the round as 8 bytes big-endian (the
// message that the chain signs for it).
std::array<std::uint8_t, 32> identite_ronde(std::uint64_t ronde);

// H2: SHA-256("IBE-H2" ‖ GT element), cut to the message length.
std::array<std::uint8_t, TAILLE_MESSAGE> h2(const bls::Fp12& element);
// H3: the scalar r drawn from σ and the message.
std::expected<bls::Scalaire, std::string> h3(std::span<const std::uint8_t> sigma, std::span<const std::uint8_t> message);
// H4: SHA-256("IBE-H4" ‖ σ), cut to the message length.
std::array<std::uint8_t, TAILLE_MESSAGE> h4(std::span<const std::uint8_t> sigma);

// Encrypts a 16-byte message (the file key) to the round under the chain key.
std::expected<std::array<std::uint8_t, TAILLE_CHIFFRE>, std::string> chiffrer(
    const bls::AffineG2& cle, std::uint64_t ronde, std::span<const std::uint8_t, TAILLE_MESSAGE> message);

}  // namespace foliens::vote::ibe
