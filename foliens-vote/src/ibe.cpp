/*
 * Encrypts a 16-byte message so that it opens only with the chain's signature on a given round.
 * The round number is hashed to a point of G1 and paired with the chain key; the result, raised to
 * a scalar r, masks a random σ, and σ masks the message. Since r is itself derived from σ and the
 * message, whoever decrypts can recompute it and check U. Intermediate secrets are overwritten
 * once used.
 */
#include "ibe.hpp"

#include <foliens/commun/hachage.hpp>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

namespace foliens::vote::ibe {

namespace {

// Hashes the pieces as one concatenation, with no separator or length between them, so their order
// and their fixed tags matter.
std::array<std::uint8_t, 32> sha256(std::initializer_list<std::span<const std::uint8_t>> morceaux) {
    commun::Sha256Progressif condensat;
    for (auto morceau : morceaux) condensat.ajouter(morceau);
    return condensat.terminer();
}

// A view, not a copy: the text must outlive the span.
std::span<const std::uint8_t> texte(std::string_view t) {
    return {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()};
}

// Overwrites the object's own bytes only; a type that keeps its data on the heap would not be
// wiped by it.
template <class T>
void effacer(T& valeur) {
    OPENSSL_cleanse(&valeur, sizeof valeur);
}

}  // namespace

std::array<std::uint8_t, 32> identite_ronde(std::uint64_t ronde) {
    std::uint8_t octets[8];
    // Most significant byte first: round 258 gives six zero bytes, then 1, 2.
    for (int i = 0; i < 8; ++i) octets[i] = static_cast<std::uint8_t>(ronde >> (8 * (7 - i)));
    return sha256({std::span<const std::uint8_t>(octets, 8)});
}

std::array<std::uint8_t, TAILLE_MESSAGE> h2(const bls::Fp12& element) {
    auto octets = bls::fp12_vers_octets(element);
    auto empreinte = sha256({texte("IBE-H2"), octets});
    std::array<std::uint8_t, TAILLE_MESSAGE> sortie;
    std::memcpy(sortie.data(), empreinte.data(), TAILLE_MESSAGE);
    OPENSSL_cleanse(octets.data(), octets.size());
    OPENSSL_cleanse(empreinte.data(), empreinte.size());
    return sortie;
}

std::expected<bls::Scalaire, std::string> h3(std::span<const std::uint8_t> sigma, std::span<const std::uint8_t> message) {
    // h = SHA-256("IBE-H3" ‖ σ ‖ M); then SHA-256(i as 2 bytes little-endian ‖ h)
    // for i = 1, 2, … with its top bit cleared, until the value is below r.
    auto h = sha256({texte("IBE-H3"), sigma, message});
    for (std::uint32_t i = 1; i < 65535; ++i) {
        std::uint8_t compteur[2] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
        auto candidat = sha256({std::span<const std::uint8_t>(compteur, 2), h});
        // The shift moves the whole byte, so 0x81 becomes 0x40; masking the top bit would give
        // another scalar and break decryption.
        candidat[0] >>= 1;
        bls::Scalaire r = bls::scalaire_depuis_octets(candidat);
        OPENSSL_cleanse(candidat.data(), candidat.size());
        // A value too large is drawn again rather than reduced, which keeps the scalar uniform
        // below r.
        if (bls::inferieur(r, bls::ordre_r())) {
            OPENSSL_cleanse(h.data(), h.size());
            return r;
        }
        effacer(r);
    }
    OPENSSL_cleanse(h.data(), h.size());
    return std::unexpected(std::string("aucun scalaire valide"));
}

std::array<std::uint8_t, TAILLE_MESSAGE> h4(std::span<const std::uint8_t> sigma) {
    auto empreinte = sha256({texte("IBE-H4"), sigma});
    std::array<std::uint8_t, TAILLE_MESSAGE> sortie;
    std::memcpy(sortie.data(), empreinte.data(), TAILLE_MESSAGE);
    OPENSSL_cleanse(empreinte.data(), empreinte.size());
    return sortie;
}

std::expected<std::array<std::uint8_t, TAILLE_CHIFFRE>, std::string> chiffrer(
    const bls::AffineG2& cle, std::uint64_t ronde, std::span<const std::uint8_t, TAILLE_MESSAGE> message) {
    // Pairing with the point at infinity gives 1 for every round, and the mask on σ would then be
    // the same for everyone.
    if (cle.infini) return std::unexpected(std::string("clé de la balise invalide"));
    // 1. Gid = e(Q_id, P_pub), Q_id the round's identity hashed to G1.
    auto identite = identite_ronde(ronde);
    auto q_id = bls::hacher_vers_g1(identite, DOMAINE_G1);
    if (!q_id) return std::unexpected(std::string("hachage de l'identité impossible"));
    bls::Fp12 g_id = bls::couplage(*q_id, cle);
    // 2. σ random.
    std::array<std::uint8_t, TAILLE_MESSAGE> sigma{};
    if (RAND_bytes(sigma.data(), static_cast<int>(sigma.size())) != 1) {
        return std::unexpected(std::string("aléa indisponible"));
    }
    // 3. r = H3(σ, M).
    auto r = h3(sigma, message);
    if (!r) {
        OPENSSL_cleanse(sigma.data(), sigma.size());
        return std::unexpected(r.error());
    }
    // 4. U = r·G2.
    bls::PointG2 u = bls::multiplier_secret(bls::g2_generateur(), *r);
    // 5. V = σ ⊕ H2(Gid^r).
    bls::Fp12 g_id_r = bls::puissance_secrete(g_id, *r);
    auto masque_v = h2(g_id_r);
    // 6. W = M ⊕ H4(σ).
    auto masque_w = h4(sigma);

    std::array<std::uint8_t, TAILLE_CHIFFRE> chiffre{};
    auto u_octets = bls::compresser(bls::affine(u));
    std::memcpy(chiffre.data(), u_octets.data(), u_octets.size());
    for (std::size_t i = 0; i < TAILLE_MESSAGE; ++i) {
        // U fills bytes 0 to 95, V 96 to 111 and W 112 to 127.
        chiffre[96 + i] = sigma[i] ^ masque_v[i];
        chiffre[96 + TAILLE_MESSAGE + i] = message[i] ^ masque_w[i];
    }
    OPENSSL_cleanse(sigma.data(), sigma.size());
    OPENSSL_cleanse(masque_v.data(), masque_v.size());
    OPENSSL_cleanse(masque_w.data(), masque_w.size());
    // Either r or σ is enough to undo the masks, so both are wiped along with the values computed
    // from them.
    effacer(*r);
    effacer(g_id_r);
    effacer(u);
    return chiffre;
}

}  // namespace foliens::vote::ibe
