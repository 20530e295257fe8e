#pragma once

// BLS12-381: base field, extension tower, the groups G1 and G2, hashing to G1
// (RFC 9380) and the optimal ate pairing. Internal to the ballot library; the
// tests include it to check the arithmetic against published vectors.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace foliens::vote::bls {

// An element of Fp, p the 381-bit prime, held in Montgomery form (a·2^384 mod p),
// six little-endian 64-bit limbs, always fully reduced.
struct Fp {
    std::array<std::uint64_t, 6> l{};
};

// Fp2 = Fp[u]/(u² + 1).
struct Fp2 {
    Fp c0, c1;
};

// Fp6 = Fp2[v]/(v³ − ξ), ξ = 1 + u.
struct Fp6 {
    Fp2 c0, c1, c2;
};

// Fp12 = Fp6[w]/(w² − v).
struct Fp12 {
    Fp6 c0, c1;
};

// A 256-bit integer (a scalar of the group order r), little-endian limbs.
struct Scalaire {
    std::array<std::uint64_t, 4> l{};
};

// --- Fp ---
Fp fp_zero();
Fp fp_un();
Fp fp_depuis_u64(std::uint64_t valeur);
// A 48-byte big-endian integer; nothing when it is not below p.
std::optional<Fp> fp_depuis_octets(std::span<const std::uint8_t, 48> octets);
// A constant written as big-endian hexadecimal (lower case, up to 96 digits,
// below p), for the curve tables.
Fp fp_depuis_hex(std::string_view hex);
// A big-endian integer of any length, reduced modulo p (hash to field).
Fp fp_reduire_octets(std::span<const std::uint8_t> octets);
std::array<std::uint8_t, 48> fp_vers_octets(const Fp& a);
Fp operator+(const Fp& a, const Fp& b);
Fp operator-(const Fp& a, const Fp& b);
Fp operator-(const Fp& a);
Fp operator*(const Fp& a, const Fp& b);
bool operator==(const Fp& a, const Fp& b);
bool est_nul(const Fp& a);
Fp carre(const Fp& a);
Fp inverse(const Fp& a);  // 0 for 0; constant time
std::optional<Fp> racine(const Fp& a);
bool est_carre(const Fp& a);
int signe(const Fp& a);            // sgn0 of RFC 9380: parity of the integer
bool plus_grand(const Fp& a);      // a > (p − 1)/2, the encoding's sign flag
Fp choisir(bool prendre_b, const Fp& a, const Fp& b);  // constant time

// --- Fp2 ---
Fp2 fp2_zero();
Fp2 fp2_un();
Fp2 operator+(const Fp2& a, const Fp2& b);
Fp2 operator-(const Fp2& a, const Fp2& b);
Fp2 operator-(const Fp2& a);
Fp2 operator*(const Fp2& a, const Fp2& b);
Fp2 operator*(const Fp2& a, const Fp& b);
bool operator==(const Fp2& a, const Fp2& b);
bool est_nul(const Fp2& a);
Fp2 carre(const Fp2& a);
Fp2 inverse(const Fp2& a);
Fp2 conjugue(const Fp2& a);
Fp2 fois_xi(const Fp2& a);
std::optional<Fp2> racine(const Fp2& a);
bool plus_grand(const Fp2& a);
Fp2 choisir(bool prendre_b, const Fp2& a, const Fp2& b);

// --- Fp6, Fp12 ---
Fp6 operator+(const Fp6& a, const Fp6& b);
Fp6 operator-(const Fp6& a, const Fp6& b);
Fp6 operator-(const Fp6& a);
Fp6 operator*(const Fp6& a, const Fp6& b);
Fp6 inverse(const Fp6& a);
bool operator==(const Fp6& a, const Fp6& b);

Fp12 fp12_un();
Fp12 operator*(const Fp12& a, const Fp12& b);
bool operator==(const Fp12& a, const Fp12& b);
Fp12 carre(const Fp12& a);
Fp12 inverse(const Fp12& a);
Fp12 conjugue(const Fp12& a);
Fp12 frobenius(const Fp12& a);  // a^p
Fp12 choisir(bool prendre_b, const Fp12& a, const Fp12& b);
// a^k for a secret scalar, in constant time.
Fp12 puissance_secrete(const Fp12& a, const Scalaire& k);
// The twelve coefficients, 48 bytes big-endian each, in the order of drand's
// timelock scheme: c1 before c0 at every level of the tower.
std::array<std::uint8_t, 576> fp12_vers_octets(const Fp12& a);

// --- Scalars ---
const Scalaire& ordre_r();
bool inferieur(const Scalaire& a, const Scalaire& b);
Scalaire scalaire_depuis_octets(std::span<const std::uint8_t, 32> octets);  // big-endian

// --- Curves, in homogeneous projective coordinates (x = X/Z, y = Y/Z) ---
// G1 on y² = x³ + 4 over Fp; G2 on y² = x³ + 4(1 + u) over Fp2.
template <class F>
struct Projectif {
    F x, y, z;
};
using PointG1 = Projectif<Fp>;
using PointG2 = Projectif<Fp2>;

template <class F>
struct Affine {
    F x, y;
    bool infini = false;
};
using AffineG1 = Affine<Fp>;
using AffineG2 = Affine<Fp2>;

PointG1 g1_neutre();
PointG1 g1_generateur();
PointG2 g2_neutre();
PointG2 g2_generateur();

// Complete addition and doubling (the same code for every input).
PointG1 additionner(const PointG1& a, const PointG1& b);
PointG1 doubler(const PointG1& a);
PointG2 additionner(const PointG2& a, const PointG2& b);
PointG2 doubler(const PointG2& a);
bool est_neutre(const PointG1& a);
bool est_neutre(const PointG2& a);
bool egaux(const PointG1& a, const PointG1& b);
bool egaux(const PointG2& a, const PointG2& b);
bool sur_la_courbe(const AffineG1& a);
bool sur_la_courbe(const AffineG2& a);

// Multiplication by a public scalar (variable time).
PointG1 multiplier(const PointG1& a, std::span<const std::uint64_t> k);
PointG2 multiplier(const PointG2& a, std::span<const std::uint64_t> k);
// Multiplication by a secret scalar, constant time.
PointG2 multiplier_secret(const PointG2& a, const Scalaire& k);

AffineG1 affine(const PointG1& a);
AffineG2 affine(const PointG2& a);
PointG1 projectif(const AffineG1& a);
PointG2 projectif(const AffineG2& a);

bool dans_le_sous_groupe(const PointG1& a);
bool dans_le_sous_groupe(const PointG2& a);

// Compressed encodings (flags 0x80 compressed, 0x40 infinity, 0x20 larger y);
// decoding checks the curve equation and the subgroup.
std::array<std::uint8_t, 48> compresser(const AffineG1& a);
std::array<std::uint8_t, 96> compresser(const AffineG2& a);
std::optional<AffineG1> decompresser_g1(std::span<const std::uint8_t> octets);
std::optional<AffineG2> decompresser_g2(std::span<const std::uint8_t> octets);

// --- Hashing to G1, RFC 9380 ---
// expand_message_xmd with SHA-256; nothing when the lengths are out of range.
std::optional<std::vector<std::uint8_t>> etendre_message_xmd(std::span<const std::uint8_t> message,
                                                            std::string_view domaine,
                                                            std::size_t longueur);
// BLS12381G1_XMD:SHA-256_SSWU_RO_ with the given domain separation tag.
std::optional<AffineG1> hacher_vers_g1(std::span<const std::uint8_t> message, std::string_view domaine);

// --- Pairing ---
// The optimal ate pairing with the exact final exponentiation (p¹² − 1)/r.
Fp12 couplage_exact(const AffineG1& p, const AffineG2& q);
// The pairing as drand's timelock scheme computes and hashes it: the cube of
// the exact one (final exponent 3·(p¹² − 1)/r).
Fp12 couplage(const AffineG1& p, const AffineG2& q);

}  // namespace foliens::vote::bls
