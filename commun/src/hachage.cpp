/*
 * Provides SHA-2 digests, HMAC, HKDF, random bytes and constant-time comparison on top of OpenSSL,
 * plus a hand-written SipHash-1-3. The one-shot digests share one template, and their hex forms
 * format the raw digest. The incremental SHA-256 keeps an OpenSSL context between calls, so bytes
 * added in pieces hash like their concatenation. Both SipHash entry points run the same core,
 * which takes a head and a short tail.
 */
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/hachage.hpp>

#include <foliens/commun/hex.hpp>

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

namespace foliens::commun {

std::string_view afficher(ErreurHachage erreur) noexcept {
    switch (erreur) {
    case ErreurHachage::AleatoireIndisponible:
        return "source aléatoire indisponible";
    case ErreurHachage::LongueurHkdf:
        return "longueur HKDF invalide";
    case ErreurHachage::Crypto:
        return "erreur de la bibliothèque cryptographique";
    }
    // The switch has no default, so a compiler can warn about an unhandled enumerator; this covers
    // values outside the cases above.
    return "erreur de hachage";
}

namespace {

// N must equal the digest size of the algorithm: OpenSSL writes the full digest whatever N is, 32
// bytes for SHA-256 and 64 for SHA-512.
template <std::size_t N>
std::array<std::uint8_t, N> condenser(const EVP_MD* algorithme, std::span<const std::uint8_t> donnees) {
    std::array<std::uint8_t, N> sortie{};
    unsigned int taille = 0;
    // EVP_Digest only fails on allocation failure; the digest then stays zero.
    EVP_Digest(donnees.data(), donnees.size(), sortie.data(), &taille, algorithme, nullptr);
    return sortie;
}

} // namespace

Sha256 sha256(std::span<const std::uint8_t> donnees) {
    return condenser<32>(EVP_sha256(), donnees);
}
Sha256 sha256(std::string_view donnees) {
    return sha256(vue_octets(donnees));
}
Sha512 sha512(std::span<const std::uint8_t> donnees) {
    return condenser<64>(EVP_sha512(), donnees);
}
Sha512 sha512(std::string_view donnees) {
    return sha512(vue_octets(donnees));
}

std::string sha256_hex(std::string_view donnees) {
    return hex_minuscules(sha256(donnees));
}
std::string sha256_hex(std::span<const std::uint8_t> donnees) {
    return hex_minuscules(sha256(donnees));
}
std::string sha512_hex(std::string_view donnees) {
    return hex_minuscules(sha512(donnees));
}
std::string sha512_hex(std::span<const std::uint8_t> donnees) {
    return hex_minuscules(sha512(donnees));
}

// Owns its context and frees it on destruction, so it must not be copied. Holding it through a
// pointer lets a move hand over the state without touching the context.
struct Sha256Progressif::Etat {
    EVP_MD_CTX* contexte = EVP_MD_CTX_new();
    Etat() { EVP_DigestInit_ex(contexte, EVP_sha256(), nullptr); }
    ~Etat() { EVP_MD_CTX_free(contexte); }
};

Sha256Progressif::Sha256Progressif() : etat_(std::make_unique<Etat>()) {}
// Defaulted here rather than in the class because deleting the state needs the complete type.
Sha256Progressif::~Sha256Progressif() = default;
Sha256Progressif::Sha256Progressif(Sha256Progressif&&) noexcept = default;
Sha256Progressif& Sha256Progressif::operator=(Sha256Progressif&&) noexcept = default;

void Sha256Progressif::ajouter(std::span<const std::uint8_t> donnees) {
    // A moved-from object has no state; it starts again from an empty message.
    if (!etat_)
        etat_ = std::make_unique<Etat>();
    EVP_DigestUpdate(etat_->contexte, donnees.data(), donnees.size());
}
void Sha256Progressif::ajouter(std::string_view donnees) {
    ajouter(vue_octets(donnees));
}
Sha256 Sha256Progressif::terminer() {
    if (!etat_)
        etat_ = std::make_unique<Etat>();
    Sha256 sortie{};
    unsigned int taille = 0;
    EVP_DigestFinal_ex(etat_->contexte, sortie.data(), &taille);
    // A finalised context takes no more data until it is initialised again. Thus adding "a",
    // finishing, adding "b" and finishing gives the digests of "a" and then of "b", not of "ab".
    EVP_DigestInit_ex(etat_->contexte, EVP_sha256(), nullptr);
    return sortie;
}

Sha256 hmac_sha256(std::span<const std::uint8_t> cle, std::span<const std::uint8_t> message) {
    Sha256 sortie{};
    unsigned int taille = 0;
    // An empty span may have a null data(). This gives OpenSSL a non-null key pointer, and with
    // length 0 the byte is not read.
    static const std::uint8_t vide = 0;
    HMAC(EVP_sha256(), cle.empty() ? &vide : cle.data(), static_cast<int>(cle.size()), message.data(),
         message.size(), sortie.data(), &taille);
    return sortie;
}

std::expected<Octets, ErreurHachage> hkdf_sha256(std::span<const std::uint8_t> materiau,
                                                 std::span<const std::uint8_t> sel,
                                                 std::span<const std::uint8_t> info, std::size_t longueur) {
    // HKDF numbers its 32-byte output blocks with a single byte, hence at most 255 blocks: 8160
    // bytes are accepted, 8161 refused.
    if (longueur == 0 || longueur > 255 * 32)
        return std::unexpected(ErreurHachage::LongueurHkdf);
    EVP_PKEY_CTX* contexte = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    if (contexte == nullptr)
        return std::unexpected(ErreurHachage::Crypto);
    Octets sortie(longueur);
    std::size_t taille = longueur;
    static const std::uint8_t vide = 0;
    // Initialisation must precede the parameters, and derivation comes last; the chain stops at
    // the first failure. The tests use > 0 because these calls can return negative values as well
    // as 0. An empty info is simply not added, which is equivalent to HKDF's default.
    bool reussi = EVP_PKEY_derive_init(contexte) > 0 && EVP_PKEY_CTX_set_hkdf_md(contexte, EVP_sha256()) > 0 &&
                  EVP_PKEY_CTX_set1_hkdf_salt(contexte, sel.empty() ? &vide : sel.data(),
                                              static_cast<int>(sel.size())) > 0 &&
                  EVP_PKEY_CTX_set1_hkdf_key(contexte, materiau.empty() ? &vide : materiau.data(),
                                             static_cast<int>(materiau.size())) > 0 &&
                  (info.empty() ||
                   EVP_PKEY_CTX_add1_hkdf_info(contexte, info.data(), static_cast<int>(info.size())) > 0) &&
                  EVP_PKEY_derive(contexte, sortie.data(), &taille) > 0 && taille == longueur;
    // Released before the result is examined, so success and failure both free it.
    EVP_PKEY_CTX_free(contexte);
    if (!reussi)
        return std::unexpected(ErreurHachage::Crypto);
    return sortie;
}

namespace {

// b must stay between 1 and 63, since 0 would shift by 64, which is undefined.
constexpr std::uint64_t rotation(std::uint64_t x, int b) noexcept {
    return (x << b) | (x >> (64 - b));
}

// The four words of SipHash state. Additions wrap modulo 2^64, and the order and rotation counts
// define the algorithm: changing any of them changes the hashes.
struct EtatSip {
    std::uint64_t v0, v1, v2, v3;
    void tour() noexcept {
        v0 += v1;
        v1 = rotation(v1, 13);
        v1 ^= v0;
        v0 = rotation(v0, 32);
        v2 += v3;
        v3 = rotation(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotation(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotation(v1, 17);
        v1 ^= v2;
        v2 = rotation(v2, 32);
    }
};

// Assembles the value by shifts, so it needs no alignment and does not depend on the host's byte
// order. Eight bytes must be readable at p; 00 01 followed by six zeros gives 256.
std::uint64_t lire_le64(const std::uint8_t* p) noexcept {
    std::uint64_t valeur = 0;
    for (int i = 7; i >= 0; --i)
        valeur = (valeur << 8) | p[i];
    return valeur;
}

} // namespace

// SipHash (Aumasson & Bernstein, 2012) with c = 1 compression round and d = 3
// finalisation rounds.
namespace {

// SipHash-1-3 of `tete` followed by `queue` (a few bytes), without joining them.
std::uint64_t siphash13_de(std::span<const std::uint8_t> tete, std::span<const std::uint8_t> queue, std::uint64_t k0,
                           std::uint64_t k1) noexcept {
    EtatSip e{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
              k1 ^ 0x7465646279746573ULL};
    auto comprimer = [&e](std::uint64_t m) {
        e.v3 ^= m;
        e.tour();
        e.v0 ^= m;
    };
    // 1. Compression of every full 8-byte little-endian block.
    const std::size_t blocs = tete.size() / 8;
    for (std::size_t i = 0; i < blocs; ++i)
        comprimer(lire_le64(tete.data() + i * 8));
    // What is left of the head, then the tail: at most 7 + queue bytes.
    std::uint8_t reste[8 + 16] = {};
    // At most 7 bytes remain here, so the 24-byte buffer always has room for a tail of up to 17
    // bytes.
    std::size_t n = tete.size() % 8;
    std::memcpy(reste, tete.data() + blocs * 8, n);
    for (std::size_t i = 0; i < queue.size() && n < sizeof reste; ++i)
        reste[n++] = queue[i];
    std::size_t i = 0;
    // The tail can complete a block. With a 15-byte head and a 1-byte tail, the 7 leftover bytes
    // become 8 and are compressed here, leaving only the length for the last block.
    for (; i + 8 <= n; i += 8)
        comprimer(lire_le64(reste + i));
    // 2. The last block: remaining bytes, the length modulo 256 in the top byte.
    const std::size_t taille = tete.size() + queue.size();
    // At most 7 bytes are left, filling bits 0 to 55, so they never collide with the length. The
    // three bytes 61 62 63 alone give 0x0300000000636261.
    std::uint64_t dernier = static_cast<std::uint64_t>(taille & 0xff) << 56;
    for (std::size_t j = 0; i + j < n; ++j)
        dernier |= static_cast<std::uint64_t>(reste[i + j]) << (8 * j);
    comprimer(dernier);
    // 3. Finalisation.
    e.v2 ^= 0xff;
    e.tour();
    e.tour();
    e.tour();
    return e.v0 ^ e.v1 ^ e.v2 ^ e.v3;
}

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> donnees, std::uint64_t k0, std::uint64_t k1) noexcept {
    return siphash13_de(donnees, {}, k0, k1);
}

std::string hachage_texte(std::string_view texte) {
    // The text followed by one byte 0xff, hashed where it lies (no copy of a long page).
    static constexpr std::uint8_t marque[] = {0xff};
    std::uint64_t valeur =
        siphash13_de({reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size()}, marque, 0, 0);
    static constexpr char chiffres[] = "0123456789abcdef";
    std::string sortie(16, '0');
    // Filled from the right, lowest four bits first, so leading zeros are kept and the result is
    // always 16 characters: 0x2a gives fourteen zeros, then "2a".
    for (int i = 15; i >= 0; --i) {
        sortie[static_cast<std::size_t>(i)] = chiffres[valeur & 0xf];
        valeur >>= 4;
    }
    return sortie;
}

std::expected<void, ErreurHachage> remplir_aleatoire(std::span<std::uint8_t> tampon) {
    // An empty buffer succeeds without asking for randomness. If a later chunk fails, the earlier
    // ones are already written, so the contents must not be used after an error.
    while (!tampon.empty()) {
        // RAND_bytes takes an int length.
        std::size_t morceau = std::min<std::size_t>(tampon.size(), 1u << 30);
        // RAND_bytes reports failure as 0 or -1, so only 1 counts as success.
        if (RAND_bytes(tampon.data(), static_cast<int>(morceau)) != 1)
            return std::unexpected(ErreurHachage::AleatoireIndisponible);
        tampon = tampon.subspan(morceau);
    }
    return {};
}

std::expected<Octets, ErreurHachage> octets_aleatoires(std::size_t nombre) {
    Octets sortie(nombre);
    ESSAYER(remplir_aleatoire(sortie));
    return sortie;
}

// The time taken does not depend on where the contents differ, but a length mismatch returns at
// once, so the lengths themselves are not hidden.
bool egaux_en_temps_constant(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
    if (a.size() != b.size())
        return false;
    if (a.empty())
        return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace foliens::commun
