#pragma once

// Hash functions (SHA-2, HMAC and HKDF on OpenSSL; SipHash-1-3 written here)
// and the cryptographic random source.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <foliens/commun/octets.hpp>

namespace foliens::commun {

enum class ErreurHachage {
    AleatoireIndisponible,  ///< "source aléatoire indisponible"
    LongueurHkdf,           ///< "longueur HKDF invalide" (0 or above 255 × 32)
    Crypto,                 ///< "erreur de la bibliothèque cryptographique"
};

/// French display text of the error.
[[nodiscard]] std::string_view afficher(ErreurHachage erreur) noexcept;

using Sha256 = std::array<std::uint8_t, 32>;
using Sha512 = std::array<std::uint8_t, 64>;

[[nodiscard]] Sha256 sha256(std::span<const std::uint8_t> donnees);
[[nodiscard]] Sha256 sha256(std::string_view donnees);
[[nodiscard]] Sha512 sha512(std::span<const std::uint8_t> donnees);
[[nodiscard]] Sha512 sha512(std::string_view donnees);

/// Lower-case hexadecimal digests (64 and 128 digits).
[[nodiscard]] std::string sha256_hex(std::string_view donnees);
[[nodiscard]] std::string sha256_hex(std::span<const std::uint8_t> donnees);
[[nodiscard]] std::string sha512_hex(std::string_view donnees);
[[nodiscard]] std::string sha512_hex(std::span<const std::uint8_t> donnees);

/// SHA-256 fed piece by piece (large files, uploads).
class Sha256Progressif {
public:
    Sha256Progressif();
    ~Sha256Progressif();
    Sha256Progressif(Sha256Progressif&&) noexcept;
    Sha256Progressif& operator=(Sha256Progressif&&) noexcept;

    void ajouter(std::span<const std::uint8_t> donnees);
    void ajouter(std::string_view donnees);
    /// The digest of everything added; the object starts afresh afterwards.
    [[nodiscard]] Sha256 terminer();

private:
    struct Etat;
    std::unique_ptr<Etat> etat_;
};

/// HMAC-SHA256 (RFC 2104).
[[nodiscard]] Sha256 hmac_sha256(std::span<const std::uint8_t> cle, std::span<const std::uint8_t> message);

/// HKDF-SHA256 extract-and-expand (RFC 5869); `longueur` from 1 to 8160 bytes.
[[nodiscard]] std::expected<Octets, ErreurHachage> hkdf_sha256(std::span<const std::uint8_t> materiau,
                                                               std::span<const std::uint8_t> sel,
                                                               std::span<const std::uint8_t> info,
                                                               std::size_t longueur);

/// SipHash-1-3 (one compression round, three finalisation rounds) with the
/// 128-bit key (k0, k1), over the bytes as given.
[[nodiscard]] std::uint64_t siphash13(std::span<const std::uint8_t> donnees, std::uint64_t k0 = 0,
                                      std::uint64_t k1 = 0) noexcept;

/// The system's text hash: SipHash-1-3 with zero keys over the text's bytes
/// followed by one byte 0xFF, as exactly 16 lower-case hexadecimal digits.
/// Names page versions, cache files and document folders:
/// "" → "30406ea523c53def", "abc" → "ef09e0f4895a251d".
[[nodiscard]] std::string hachage_texte(std::string_view texte);

/// Fills the buffer from the cryptographic random source.
[[nodiscard]] std::expected<void, ErreurHachage> remplir_aleatoire(std::span<std::uint8_t> tampon);

/// `nombre` cryptographic random bytes.
[[nodiscard]] std::expected<Octets, ErreurHachage> octets_aleatoires(std::size_t nombre);

/// Constant-time comparison of two byte runs (false when the lengths differ).
[[nodiscard]] bool egaux_en_temps_constant(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;

} // namespace foliens::commun
