// The groups G1 (over Fp) and G2 (over Fp2) of BLS12-381: complete projective
// formulas, scalar multiplication, subgroup checks and compressed encodings.

#include "bls12_381.hpp"

#include <cstring>

#include <foliens/commun/hex.hpp>

namespace foliens::vote::bls {

// Fills from the last digit backwards, so a short string is padded with zeros on the left. It must
// have at most 96 digits, the capacity of the array.
Fp fp_depuis_hex(std::string_view hex) {
    std::array<std::uint8_t, 48> octets{};
    const std::size_t n = hex.size();
    for (std::size_t i = 0; i < n; ++i)
        octets[47 - i / 2] |= static_cast<std::uint8_t>(commun::valeur_hex(hex[n - 1 - i]) << (4 * (i % 2)));
    // The result is dereferenced without a test, so the constant has to be below p.
    return *fp_depuis_octets(octets);
}

namespace {

// 3·b of each curve: b = 4 on G1, b = 4(1 + u) on G2.
Fp trois_b(const Fp&) {
    // 12 = 3·4. The argument's value is ignored here and in the small helpers below; its type
    // selects the field for the templates.
    static const Fp douze = fp_depuis_u64(12);
    return douze;
}
Fp2 trois_b(const Fp2&) {
    static const Fp2 douze{fp_depuis_u64(12), fp_depuis_u64(12)};
    return douze;
}
Fp b_courbe(const Fp&) { return fp_depuis_u64(4); }
Fp2 b_courbe(const Fp2&) { return Fp2{fp_depuis_u64(4), fp_depuis_u64(4)}; }

Fp zero_de(const Fp&) { return fp_zero(); }
Fp2 zero_de(const Fp2&) { return fp2_zero(); }
Fp un_de(const Fp&) { return fp_un(); }
Fp2 un_de(const Fp2&) { return fp2_un(); }

// Renes, Costello, Batina, "Complete addition formulas for prime order
// elliptic curves" (2016), algorithm 7 (a = 0).
template <class F>
Projectif<F> additionner_complet(const Projectif<F>& p, const Projectif<F>& q) {
    // One sequence of operations covers distinct, equal, opposite and neutral inputs, with no
    // special case. The lines up to y3 build the cross terms: t3 = x1y2 + x2y1, t4 = y1z2 + y2z1,
    // y3 = x1z2 + x2z1. The rest combines them; the temporaries are reused, so the order of the
    // statements matters.
    const F b3 = trois_b(p.x);
    F t0 = p.x * q.x;
    F t1 = p.y * q.y;
    F t2 = p.z * q.z;
    F t3 = (p.x + p.y) * (q.x + q.y);
    F t4 = t0 + t1;
    t3 = t3 - t4;
    t4 = (p.y + p.z) * (q.y + q.z);
    F x3 = t1 + t2;
    t4 = t4 - x3;
    x3 = (p.x + p.z) * (q.x + q.z);
    F y3 = t0 + t2;
    y3 = x3 - y3;
    x3 = t0 + t0;
    t0 = x3 + t0;
    t2 = b3 * t2;
    F z3 = t1 + t2;
    t1 = t1 - t2;
    y3 = b3 * y3;
    // With q neutral, (0, 1, 0), we have t0 = 0, y3 = 0, t3 = x1, t4 = z1 and t1 = z3 = y1. The
    // result is (x1y1, y1², y1z1), which is p scaled by y1.
    x3 = t4 * y3;
    t2 = t3 * t1;
    x3 = t2 - x3;
    y3 = y3 * t0;
    t1 = t1 * z3;
    y3 = t1 + y3;
    t0 = t0 * t3;
    z3 = z3 * t4;
    z3 = z3 + t0;
    return {x3, y3, z3};
}

// Same paper, algorithm 9 (a = 0).
template <class F>
Projectif<F> doubler_complet(const Projectif<F>& p) {
    // Computes X = 2xy(y² − 9bz²), Y = (y² − 9bz²)(y² + 3bz²) + 24by²z² and Z = 8y³z. The neutral
    // point (0, 1, 0) maps to itself.
    const F b3 = trois_b(p.x);
    F t0 = p.y * p.y;
    F z3 = t0 + t0;
    z3 = z3 + z3;
    z3 = z3 + z3;
    F t1 = p.y * p.z;
    F t2 = p.z * p.z;
    t2 = b3 * t2;
    F x3 = t2 * z3;
    F y3 = t0 + t2;
    z3 = t1 * z3;
    t1 = t2 + t2;
    t2 = t1 + t2;
    t0 = t0 - t2;
    y3 = t0 * y3;
    y3 = x3 + y3;
    t1 = p.x * p.y;
    x3 = t0 * t1;
    x3 = x3 + x3;
    return {x3, y3, z3};
}

template <class F>
Projectif<F> multiplier_public(const Projectif<F>& a, std::span<const std::uint64_t> k) {
    // Starting from the neutral point needs no special first step, thanks to the complete
    // formulas; an empty k returns it unchanged.
    Projectif<F> r{zero_de(a.x), un_de(a.x), zero_de(a.x)};
    for (std::size_t i = k.size() * 64; i-- > 0;) {
        r = doubler_complet(r);
        // The addition is skipped on zero bits, so the running time depends on k; secret scalars
        // go through multiplier_secret.
        if ((k[i / 64] >> (i % 64)) & 1) r = additionner_complet(r, a);
    }
    return r;
}

template <class F>
bool egaux_projectifs(const Projectif<F>& a, const Projectif<F>& b) {
    // A point has many projective forms, so the comparison cross-multiplies by the other z instead
    // of dividing. Neutral points are settled first: z = 0 matches nothing but z = 0.
    bool na = est_nul(a.z), nb = est_nul(b.z);
    if (na || nb) return na && nb;
    return a.x * b.z == b.x * a.z && a.y * b.z == b.y * a.z;
}

template <class F>
Affine<F> vers_affine(const Projectif<F>& a) {
    // The neutral point has no affine coordinates; the flag carries it and x and y are just filled
    // with zero.
    if (est_nul(a.z)) return Affine<F>{zero_de(a.x), zero_de(a.x), true};
    F zi = inverse(a.z);
    return Affine<F>{a.x * zi, a.y * zi, false};
}

template <class F>
Projectif<F> vers_projectif(const Affine<F>& a) {
    if (a.infini) return Projectif<F>{zero_de(a.x), un_de(a.x), zero_de(a.x)};
    return Projectif<F>{a.x, a.y, un_de(a.x)};
}

template <class F>
bool equation(const Affine<F>& a) {
    // Infinity counts as on the curve. Membership in the subgroup of order r is a separate test,
    // dans_le_sous_groupe.
    if (a.infini) return true;
    return a.y * a.y == a.x * a.x * a.x + b_courbe(a.x);
}

void copier(std::uint8_t* destination, const std::array<std::uint8_t, 48>& source) {
    std::memcpy(destination, source.data(), 48);
}

}  // namespace

PointG1 g1_neutre() { return {fp_zero(), fp_un(), fp_zero()}; }
PointG2 g2_neutre() { return {fp2_zero(), fp2_un(), fp2_zero()}; }

PointG1 g1_generateur() {
    static const PointG1 g{
        fp_depuis_hex("17f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af00adb22c6bb"),
        fp_depuis_hex("08b3f481e3aaa0f1a09e30ed741d8ae4fcf5e095d5d00af600db18cb2c04b3edd03cc744a2888ae40caa232946c5e7e1"),
        fp_un()};
    return g;
}

PointG2 g2_generateur() {
    // Each Fp2 is given here as c0 then c1, the reverse of the byte order in the compressed form.
    static const PointG2 g{
        Fp2{fp_depuis_hex("024aa2b2f08f0a91260805272dc51051c6e47ad4fa403b02b4510b647ae3d1770bac0326a805bbefd48056c8c121bdb8"),
            fp_depuis_hex("13e02b6052719f607dacd3a088274f65596bd0d09920b61ab5da61bbdc7f5049334cf11213945d57e5ac7d055d042b7e")},
        Fp2{fp_depuis_hex("0ce5d527727d6e118cc9cdc6da2e351aadfd9baa8cbdd3a76d429a695160d12c923ac9cc3baca289e193548608b82801"),
            fp_depuis_hex("0606c4a02ea734cc32acd2b02bc28b99cb3e287e85a763af267492ab572e99ab3f370d275cec1da1aaa9075ff05f79be")},
        fp2_un()};
    return g;
}

PointG1 additionner(const PointG1& a, const PointG1& b) { return additionner_complet(a, b); }
PointG1 doubler(const PointG1& a) { return doubler_complet(a); }
PointG2 additionner(const PointG2& a, const PointG2& b) { return additionner_complet(a, b); }
PointG2 doubler(const PointG2& a) { return doubler_complet(a); }
bool est_neutre(const PointG1& a) { return est_nul(a.z); }
bool est_neutre(const PointG2& a) { return est_nul(a.z); }
bool egaux(const PointG1& a, const PointG1& b) { return egaux_projectifs(a, b); }
bool egaux(const PointG2& a, const PointG2& b) { return egaux_projectifs(a, b); }
bool sur_la_courbe(const AffineG1& a) { return equation(a); }
bool sur_la_courbe(const AffineG2& a) { return equation(a); }

PointG1 multiplier(const PointG1& a, std::span<const std::uint64_t> k) { return multiplier_public(a, k); }
PointG2 multiplier(const PointG2& a, std::span<const std::uint64_t> k) { return multiplier_public(a, k); }

PointG2 multiplier_secret(const PointG2& a, const Scalaire& k) {
    // Double and add always with complete formulas, the sum kept by a mask:
    // the sequence of operations does not depend on k.
    PointG2 r = g2_neutre();
    for (int i = 255; i >= 0; --i) {
        r = doubler_complet(r);
        // The sum is computed for every bit, then kept or dropped by choisir. It may add the
        // neutral point or r itself, cases the complete formulas handle.
        PointG2 somme = additionner_complet(r, a);
        bool bit = ((k.l[i / 64] >> (i % 64)) & 1) != 0;
        r = PointG2{choisir(bit, r.x, somme.x), choisir(bit, r.y, somme.y), choisir(bit, r.z, somme.z)};
    }
    return r;
}

AffineG1 affine(const PointG1& a) { return vers_affine(a); }
AffineG2 affine(const PointG2& a) { return vers_affine(a); }
PointG1 projectif(const AffineG1& a) { return vers_projectif(a); }
PointG2 projectif(const AffineG2& a) { return vers_projectif(a); }

// r·a is neutral exactly when the order of a divides r. The scalar must reach multiplier
// unreduced: r taken modulo r would be zero and every point would pass. The neutral point is
// accepted.
bool dans_le_sous_groupe(const PointG1& a) { return est_neutre(multiplier(a, ordre_r().l)); }
bool dans_le_sous_groupe(const PointG2& a) { return est_neutre(multiplier(a, ordre_r().l)); }

// Zcash's BLS12-381 serialisation: x big-endian (c1 before c0 on G2), the three
// high bits of the first byte flag compression, infinity and the larger y.
std::array<std::uint8_t, 48> compresser(const AffineG1& a) {
    std::array<std::uint8_t, 48> sortie{};
    if (a.infini) {
        // Compression flag 0x80 plus infinity flag 0x40, all other bits zero.
        sortie[0] = 0xc0;
        return sortie;
    }
    sortie = fp_vers_octets(a.x);
    // x is below 2³⁸¹, so the flags land on bits that are zero.
    sortie[0] |= 0x80;
    // x fixes y up to its sign; this bit records which of the two it was.
    if (plus_grand(a.y)) sortie[0] |= 0x20;
    return sortie;
}

std::array<std::uint8_t, 96> compresser(const AffineG2& a) {
    std::array<std::uint8_t, 96> sortie{};
    if (a.infini) {
        sortie[0] = 0xc0;
        return sortie;
    }
    // c1 goes first so that the flags share the first byte of the whole encoding.
    copier(sortie.data(), fp_vers_octets(a.x.c1));
    copier(sortie.data() + 48, fp_vers_octets(a.x.c0));
    sortie[0] |= 0x80;
    if (plus_grand(a.y)) sortie[0] |= 0x20;
    return sortie;
}

namespace {

// Reads the flags and the first coordinate; nothing on malformed input.
struct Entete {
    bool infini;
    // The encoded y is the larger of y and −y, in the sense of plus_grand.
    bool grand;
};

// Reads octets[0] at once, so the callers check the length before calling. A first byte of 0xa0
// gives grand without infini.
std::optional<Entete> lire_drapeaux(std::span<const std::uint8_t> octets) {
    std::uint8_t drapeaux = octets[0] & 0xe0;
    if ((drapeaux & 0x80) == 0) return std::nullopt;  // only the compressed form
    bool infini = (drapeaux & 0x40) != 0;
    bool grand = (drapeaux & 0x20) != 0;
    if (infini) {
        // Infinity has one accepted form, 0xc0 followed by zeros; a sign flag or any stray bit is
        // refused.
        if (grand || (octets[0] & 0x1f) != 0) return std::nullopt;
        for (std::size_t i = 1; i < octets.size(); ++i) {
            if (octets[i] != 0) return std::nullopt;
        }
    }
    return Entete{infini, grand};
}

std::optional<Fp> lire_coordonnee(std::span<const std::uint8_t> octets, bool premiere) {
    std::array<std::uint8_t, 48> copie{};
    std::memcpy(copie.data(), octets.data(), 48);
    // Only the first coordinate carries flags. In the second one the top bits are left in place,
    // and any that is set makes the value exceed p, so fp_depuis_octets refuses it.
    if (premiere) copie[0] &= 0x1f;
    return fp_depuis_octets(copie);
}

}  // namespace

std::optional<AffineG1> decompresser_g1(std::span<const std::uint8_t> octets) {
    if (octets.size() != 48) return std::nullopt;
    auto entete = lire_drapeaux(octets);
    if (!entete) return std::nullopt;
    if (entete->infini) return AffineG1{fp_zero(), fp_zero(), true};
    auto x = lire_coordonnee(octets, true);
    if (!x) return std::nullopt;
    // Recovers y from y² = x³ + 4; no root means that no point of the curve has this x.
    auto y = racine(*x * *x * *x + fp_depuis_u64(4));
    if (!y) return std::nullopt;
    // racine may return either root, so the flag settles the sign.
    if (plus_grand(*y) != entete->grand) *y = -*y;
    AffineG1 point{*x, *y, false};
    // The curve has more points than the subgroup of order r, so satisfying the equation is not
    // enough.
    if (!dans_le_sous_groupe(projectif(point))) return std::nullopt;
    return point;
}

std::optional<AffineG2> decompresser_g2(std::span<const std::uint8_t> octets) {
    if (octets.size() != 96) return std::nullopt;
    auto entete = lire_drapeaux(octets);
    if (!entete) return std::nullopt;
    if (entete->infini) return AffineG2{fp2_zero(), fp2_zero(), true};
    // The first 48 bytes are c1, hence the names x1 and x0 and the swapped order when x is built.
    auto x1 = lire_coordonnee(octets.subspan(0, 48), true);
    auto x0 = lire_coordonnee(octets.subspan(48, 48), false);
    if (!x1 || !x0) return std::nullopt;
    Fp2 x{*x0, *x1};
    auto y = racine(x * x * x + Fp2{fp_depuis_u64(4), fp_depuis_u64(4)});
    if (!y) return std::nullopt;
    if (plus_grand(*y) != entete->grand) *y = -*y;
    AffineG2 point{x, *y, false};
    if (!dans_le_sous_groupe(projectif(point))) return std::nullopt;
    return point;
}

}  // namespace foliens::vote::bls
