#pragma once

// The ballot envelope {"v":1,"n":niveau,"d":payload}: the plaintext sealed to
// the vote's P-256 key (ECDH, HKDF-SHA256, AES-256-GCM), time-locked to a
// drand round, or both; and the closing-time check of the time-locked modes.

#include <foliens/vote/enregistrements.hpp>
#include <foliens/vote/erreur.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace foliens::vote {

inline constexpr std::size_t TAILLE_MAX_ENVELOPPE = 65536;
inline constexpr std::int64_t MARGE_FERMETURE = 300;  // seconds a deposit is still accepted after closing
inline constexpr std::string_view ETIQUETTE_SCELLEMENT = "quorvane-vote-v1";

// The instant an RFC 3339 closing time names, in seconds since 1970; none
// when it is not readable (or before 1970).
[[nodiscard]] std::optional<std::int64_t> lire_fermeture(std::string_view texte);

// Refuses a round that opens before the vote closes and a deposit more than
// MARGE_FERMETURE after the closing time; gives the first acceptable round.
[[nodiscard]] std::expected<std::uint64_t, ErreurVote> ronde_de_fermeture(std::uint64_t ronde,
                                                                         const std::optional<std::string>& fermeture,
                                                                         std::int64_t maintenant_s);

// A validated P-256 public key (the vote's key).
struct CleScrutin;
struct LibererCle {
    void operator()(CleScrutin* cle) const noexcept;
};
using PoigneeCle = std::unique_ptr<CleScrutin, LibererCle>;
[[nodiscard]] std::expected<PoigneeCle, ErreurVote> lire_cle_scrutin(std::string_view texte);

// A sealed value: Base64 of the ephemeral public point, the nonce, and the
// ciphertext followed by its tag.
struct Scelle {
    std::string e, i, c;
};
[[nodiscard]] std::expected<Scelle, ErreurVote> sceller_pour_cle(std::string_view cle,
                                                                std::span<const std::uint8_t> octets);

// The envelope text of the plaintext by the ballot's mode.
[[nodiscard]] std::expected<std::string, ErreurVote> sceller_bulletin(const Bulletin& bulletin,
                                                                     std::span<const std::uint8_t> clair);

}  // namespace foliens::vote
