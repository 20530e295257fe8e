// Time-lock of a ballot to a drand round: the file key is encrypted to the
// round with the chain's identity-based encryption and written as the "tlock"
// stanza of an armoured age file.

#include <foliens/vote/verrou.hpp>

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/hex.hpp>

#include "age.hpp"
#include "bls12_381.hpp"
#include "effaceur.hpp"
#include "ibe.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace foliens::vote {

namespace {

// Wipes a secret when it goes out of scope.
using detail::Effaceur;

// The compiled-in key, decoded and checked once (curve and subgroup).
const std::optional<bls::AffineG2>& cle_decodee() {
    static const std::optional<bls::AffineG2> cle = bls::decompresser_g2(cle_balise());
    return cle;
}

}  // namespace

std::array<std::uint8_t, 96> cle_balise() {
    std::array<std::uint8_t, 96> cle{};
    // The compiled-in constant is 192 hexadecimal digits (a test checks it).
    const auto octets = commun::decoder_hex(CLE_DRAND);
    if (octets && octets->size() == cle.size()) std::copy(octets->begin(), octets->end(), cle.begin());
    return cle;
}

std::expected<std::string, ErreurVote> verrouiller_ronde(std::uint64_t ronde, std::span<const std::uint8_t> octets) {
    // 1. Round 0 has no beacon.
    if (ronde == 0) return std::unexpected(ErreurVote::bulletin("ronde drand invalide"));

    // 2. Fresh file key and payload nonce; the key is wiped on every way out.
    std::array<std::uint8_t, 16> cle_fichier{};
    std::array<std::uint8_t, 16> nonce{};
    const Effaceur effaceur{cle_fichier};
    if (RAND_bytes(cle_fichier.data(), 16) != 1 || RAND_bytes(nonce.data(), 16) != 1) {
        return std::unexpected(ErreurVote::chiffrement("aléa indisponible"));
    }

    // 3. The file key encrypted to the round.
    const auto& cle = cle_decodee();
    if (!cle) return std::unexpected(ErreurVote::chiffrement("verrou drand : clé de la balise invalide"));
    auto chiffre = ibe::chiffrer(*cle, ronde, cle_fichier);
    if (!chiffre) return std::unexpected(ErreurVote::chiffrement("verrou drand : " + chiffre.error()));
    std::vector<std::uint8_t> corps(chiffre->begin(), chiffre->end());
    if (corps.size() != 128) {
        return std::unexpected(
            ErreurVote::chiffrement("verrou drand : strophe de " + std::to_string(corps.size()) + " octets"));
    }

    // 4. Header with the one "tlock" stanza, MAC, payload.
    const age::Strophe strophes[] = {
        age::Strophe{"tlock", {std::to_string(ronde), std::string(CHAINE_DRAND)}, std::move(corps)},
    };
    auto fichier = ESSAYER(age::ecrire(strophes, cle_fichier, nonce, octets));

    // 5. Armour.
    return age::armurer(fichier);
}

}  // namespace foliens::vote
