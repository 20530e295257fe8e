// Base field Fp of BLS12-381 (Montgomery arithmetic on six 64-bit limbs) and
// the tower Fp2, Fp6, Fp12 above it.

#include "bls12_381.hpp"

namespace foliens::vote::bls {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
using Limbes = std::array<u64, 6>;

// p = 0x1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaab
constexpr Limbes P{0xb9feffffffffaaab, 0x1eabfffeb153ffff, 0x6730d2a0f6b0f624,
                   0x64774b84f38512bf, 0x4b1ba7b6434bacd7, 0x1a0111ea397fe69a};

// −p⁻¹ mod 2⁶⁴, by Newton's iteration.
constexpr u64 calculer_inv() {
    // P[0] is odd, so 1 is already its inverse modulo 2. That one correct bit is what the
    // iteration needs to start.
    u64 inv = 1;
    // Each pass doubles the number of correct low bits: 1, 2, 4, 8, 16, 32, 64. Six passes
    // therefore fill the limb, and the wrap-around of u64 does the reduction modulo 2⁶⁴.
    for (int i = 0; i < 6; ++i) inv *= 2 - P[0] * inv;
    // The negated inverse lets produit_mont cancel a low limb by adding a multiple of p instead of
    // subtracting one.
    return 0 - inv;
}
constexpr u64 INV = calculer_inv();

// Strict order: the highest limb that differs decides, and equal values give false.
// fp_depuis_octets relies on this to refuse p itself.
constexpr bool inferieur_limbes(const Limbes& a, const Limbes& b) {
    for (int i = 5; i >= 0; --i) {
        if (a[i] != b[i]) return a[i] < b[i];
    }
    return false;
}

// Subtracts p at most once, so the result is below p only if a < 2p on entry.
constexpr Limbes moins_p_si_possible(Limbes a) {
    if (inferieur_limbes(a, P)) return a;
    u64 emprunt = 0;
    for (int i = 0; i < 6; ++i) {
        // When the limb goes negative, the 128-bit difference wraps and its high half becomes all
        // ones, so bit 0 of that half is the borrow for the next limb.
        u128 d = static_cast<u128>(a[i]) - P[i] - emprunt;
        a[i] = static_cast<u64>(d);
        emprunt = static_cast<u64>(d >> 64) & 1;
    }
    return a;
}

// 2^k mod p, by doubling (compile time only).
constexpr Limbes deux_puissance(int k) {
    // The value stays below p before each doubling. As p < 2³⁸¹, the doubled value fits in the six
    // limbs and no bit is lost from the top one.
    Limbes a{1, 0, 0, 0, 0, 0};
    for (int n = 0; n < k; ++n) {
        u64 retenue = 0;
        for (int i = 0; i < 6; ++i) {
            u64 suivante = a[i] >> 63;
            a[i] = (a[i] << 1) | retenue;
            retenue = suivante;
        }
        a = moins_p_si_possible(a);
    }
    return a;
}
// 2³⁸⁴ mod p is the Montgomery form of 1.
constexpr Limbes R1 = deux_puissance(384);
// A Montgomery product with 2⁷⁶⁸ mod p multiplies by 2⁷⁶⁸·2⁻³⁸⁴ = 2³⁸⁴, which brings a plain
// integer into Montgomery form.
constexpr Limbes R2 = deux_puissance(768);

constexpr Limbes decaler_droite(Limbes a, int n) {
    for (int k = 0; k < n; ++k) {
        // Going upwards, a[i + 1] has not been shifted yet when its lowest bit is carried into
        // a[i]. The reverse order would take the wrong bit.
        for (int i = 0; i < 6; ++i) a[i] = (a[i] >> 1) | (i < 5 ? a[i + 1] << 63 : 0);
    }
    return a;
}
constexpr Limbes ajouter_petit(Limbes a, long long v) {
    // v small; p's low limb neither overflows nor underflows here.
    a[0] = static_cast<u64>(static_cast<long long>(a[0]) + v);
    return a;
}
// Long division from the top limb down. The remainder stays below d, so each partial quotient fits
// in 64 bits. The final remainder is dropped; for (p − 1)/6 it is zero, since p ≡ 1 mod 6.
constexpr Limbes diviser_petit(Limbes a, u64 d) {
    u128 reste = 0;
    for (int i = 5; i >= 0; --i) {
        u128 courant = (reste << 64) | a[i];
        a[i] = static_cast<u64>(courant / d);
        reste = courant % d;
    }
    return a;
}
// Exponent of the inverse by Fermat's little theorem.
constexpr Limbes P_MOINS_2 = ajouter_petit(P, -2);
// The low limb of p ends in the bits 11, so p ≡ 3 mod 4 and this shift drops nothing but zeros.
constexpr Limbes P_PLUS_1_SUR_4 = decaler_droite(ajouter_petit(P, 1), 2);
// Serves twice: as the exponent of Euler's criterion in est_carre, and as the bound between the
// smaller and the larger of a and −a in plus_grand.
constexpr Limbes P_MOINS_1_SUR_2 = decaler_droite(ajouter_petit(P, -1), 1);
constexpr Limbes P_MOINS_1_SUR_6 = diviser_petit(ajouter_petit(P, -1), 6);

// r − p when r ≥ p, else r, in constant time (r < 2p).
Limbes moins_p_constant(const Limbes& r) {
    // The subtraction is carried out whatever r is; its final borrow says whether r was below p,
    // and a mask then selects r or d without a branch.
    Limbes d;
    u64 emprunt = 0;
    for (int i = 0; i < 6; ++i) {
        u128 x = static_cast<u128>(r[i]) - P[i] - emprunt;
        d[i] = static_cast<u64>(x);
        emprunt = static_cast<u64>(x >> 64) & 1;
    }
    u64 garder = 0 - emprunt;  // all ones when r < p
    Limbes resultat;
    for (int i = 0; i < 6; ++i) resultat[i] = (r[i] & garder) | (d[i] & ~garder);
    return resultat;
}

// Montgomery product a·b·2⁻³⁸⁴ mod p (CIOS); p < 2³⁸², so no extra limb.
Limbes produit_mont(const Limbes& a, const Limbes& b) {
    // Running total of the product. Each outer pass adds a·b[i], then divides by 2⁶⁴, so six
    // passes account for the factor 2⁻³⁸⁴.
    u64 t[8] = {};
    for (int i = 0; i < 6; ++i) {
        u64 retenue = 0;
        for (int j = 0; j < 6; ++j) {
            // Cannot overflow: (2⁶⁴ − 1)² + 2·(2⁶⁴ − 1) = 2¹²⁸ − 1.
            u128 s = static_cast<u128>(a[j]) * b[i] + t[j] + retenue;
            t[j] = static_cast<u64>(s);
            retenue = static_cast<u64>(s >> 64);
        }
        u128 s = static_cast<u128>(t[6]) + retenue;
        t[6] = static_cast<u64>(s);
        t[7] = static_cast<u64>(s >> 64);

        // m is chosen so that t + m·p has a zero low limb, which makes the division by 2⁶⁴ exact.
        u64 m = t[0] * INV;
        s = static_cast<u128>(m) * P[0] + t[0];
        // The low half of s is zero by the choice of m; its carry still has to be passed on.
        retenue = static_cast<u64>(s >> 64);
        for (int j = 1; j < 6; ++j) {
            s = static_cast<u128>(m) * P[j] + t[j] + retenue;
            // Writing to j − 1 is the division by 2⁶⁴, done while adding m·p.
            t[j - 1] = static_cast<u64>(s);
            retenue = static_cast<u64>(s >> 64);
        }
        s = static_cast<u128>(t[6]) + retenue;
        t[5] = static_cast<u64>(s);
        t[6] = t[7] + static_cast<u64>(s >> 64);
    }
    Limbes r;
    for (int i = 0; i < 6; ++i) r[i] = t[i];
    // With b < p and a any 384-bit value, the total is below 2p, so one conditional subtraction
    // gives the reduced result. depuis_brut uses this latitude for blocks that may exceed p.
    return moins_p_constant(r);
}

Fp depuis_brut(const Limbes& brut) { return Fp{produit_mont(brut, R2)}; }
// A product with plain 1 removes the factor 2³⁸⁴ and yields the integer below p that the element
// stands for.
Limbes vers_brut(const Fp& a) { return produit_mont(a.l, Limbes{1, 0, 0, 0, 0, 0}); }

// a^e for a public exponent.
Fp puissance(const Fp& a, const Limbes& e) {
    // Left-to-right square and multiply. The branch follows the bits of e, so e must not be
    // secret. Leading zero bits just square 1, and a = 0 with a nonzero exponent gives 0.
    Fp r = fp_un();
    for (int i = 383; i >= 0; --i) {
        r = r * r;
        if ((e[i / 64] >> (i % 64)) & 1) r = r * a;
    }
    return r;
}

// Same ladder over Fp2, using carre, which takes two Fp products where the general product takes
// three.
Fp2 puissance(const Fp2& a, const Limbes& e) {
    Fp2 r = fp2_un();
    for (int i = 383; i >= 0; --i) {
        r = carre(r);
        if ((e[i / 64] >> (i % 64)) & 1) r = r * a;
    }
    return r;
}

}  // namespace

// ---------------------------------------------------------------- Fp

Fp fp_zero() { return Fp{}; }
Fp fp_un() { return Fp{R1}; }
Fp fp_depuis_u64(std::uint64_t valeur) { return depuis_brut(Limbes{valeur, 0, 0, 0, 0, 0}); }

// Strict big-endian reading: a value of p or more gives nullopt, so each element has a single
// accepted encoding.
std::optional<Fp> fp_depuis_octets(std::span<const std::uint8_t, 48> octets) {
    Limbes brut{};
    for (int i = 0; i < 48; ++i) {
        // Byte 0 goes to limb 5 with a shift of 56, byte 47 to limb 0 with no shift.
        brut[(47 - i) / 8] |= static_cast<u64>(octets[i]) << (8 * ((47 - i) % 8));
    }
    if (!inferieur_limbes(brut, P)) return std::nullopt;
    return depuis_brut(brut);
}

// Takes any length and reduces modulo p instead of refusing; an empty input gives zero.
Fp fp_reduire_octets(std::span<const std::uint8_t> octets) {
    // Horner in base 2³⁸⁴ over 48-byte blocks, the first one padded on the left.
    const Fp base{R2};  // Montgomery form of 2³⁸⁴
    // Only the first block may be short: 100 bytes are read as 4 + 48 + 48, and 96 bytes as 48 +
    // 48.
    std::size_t tete = octets.size() % 48;
    if (tete == 0 && !octets.empty()) tete = 48;
    Fp acc = fp_zero();
    std::size_t debut = 0;
    std::size_t longueur = tete;
    while (debut < octets.size()) {
        Limbes brut{};
        for (std::size_t i = 0; i < longueur; ++i) {
            // Weight of the byte within its block, counted from the right, so a short first block
            // is read as if zeros stood before it.
            std::size_t rang = longueur - 1 - i;
            brut[rang / 8] |= static_cast<u64>(octets[debut + i]) << (8 * (rang % 8));
        }
        // Every 384-bit block is below R; the product keeps it reduced.
        acc = acc * base + depuis_brut(brut);
        debut += longueur;
        longueur = 48;
    }
    return acc;
}

// Big-endian form of the reduced integer. Since p < 2³⁸¹, the three top bits of the first byte are
// zero, which leaves room for the flags set by compresser.
std::array<std::uint8_t, 48> fp_vers_octets(const Fp& a) {
    Limbes brut = vers_brut(a);
    std::array<std::uint8_t, 48> sortie{};
    for (int i = 0; i < 48; ++i) sortie[47 - i] = static_cast<std::uint8_t>(brut[i / 8] >> (8 * (i % 8)));
    return sortie;
}

// Both operands are below p, so the sum is below 2p and no carry leaves the top limb.
Fp operator+(const Fp& a, const Fp& b) {
    Limbes s;
    u64 retenue = 0;
    for (int i = 0; i < 6; ++i) {
        u128 x = static_cast<u128>(a.l[i]) + b.l[i] + retenue;
        s[i] = static_cast<u64>(x);
        retenue = static_cast<u64>(x >> 64);
    }
    return Fp{moins_p_constant(s)};
}

Fp operator-(const Fp& a, const Fp& b) {
    Limbes d;
    u64 emprunt = 0;
    for (int i = 0; i < 6; ++i) {
        u128 x = static_cast<u128>(a.l[i]) - b.l[i] - emprunt;
        d[i] = static_cast<u64>(x);
        emprunt = static_cast<u64>(x >> 64) & 1;
    }
    // After a borrow, d holds a − b + 2³⁸⁴. Adding p and dropping the last carry gives a − b + p,
    // back in range; without a borrow the mask adds zero.
    u64 masque = 0 - emprunt;
    u64 retenue = 0;
    Fp r;
    for (int i = 0; i < 6; ++i) {
        u128 x = static_cast<u128>(d[i]) + (P[i] & masque) + retenue;
        r.l[i] = static_cast<u64>(x);
        retenue = static_cast<u64>(x >> 64);
    }
    return r;
}

// Zero stays zero here, not p, because the subtraction does not borrow.
Fp operator-(const Fp& a) { return fp_zero() - a; }
Fp operator*(const Fp& a, const Fp& b) { return Fp{produit_mont(a.l, b.l)}; }

// Limb equality is field equality because elements are kept reduced below p.
bool operator==(const Fp& a, const Fp& b) {
    u64 difference = 0;
    for (int i = 0; i < 6; ++i) difference |= a.l[i] ^ b.l[i];
    return difference == 0;
}

bool est_nul(const Fp& a) { return a == fp_zero(); }
Fp carre(const Fp& a) { return a * a; }
// Zero has no inverse and comes out as zero, with no error raised.
Fp inverse(const Fp& a) { return puissance(a, P_MOINS_2); }

// For a square a, a^((p+1)/4) is a root, since p ≡ 3 mod 4. For a non-square its square is −a, so
// the test below tells the two apart.
std::optional<Fp> racine(const Fp& a) {
    Fp s = puissance(a, P_PLUS_1_SUR_4);
    if (!(carre(s) == a)) return std::nullopt;
    return s;
}

// Euler's criterion: the power is 1 for nonzero squares, −1 for non-squares and 0 for zero, which
// counts as a square.
bool est_carre(const Fp& a) {
    Fp l = puissance(a, P_MOINS_1_SUR_2);
    return est_nul(l) || l == fp_un();
}

// Parity of the plain integer. The stored limbs hold a·2³⁸⁴ mod p, whose low bit says nothing
// about it.
int signe(const Fp& a) { return static_cast<int>(vers_brut(a)[0] & 1); }

// True when the plain integer exceeds (p − 1)/2. For nonzero a this holds for exactly one of a and
// −a.
bool plus_grand(const Fp& a) { return inferieur_limbes(P_MOINS_1_SUR_2, vers_brut(a)); }

Fp choisir(bool prendre_b, const Fp& a, const Fp& b) {
    u64 masque = 0 - static_cast<u64>(prendre_b);
    Fp r;
    for (int i = 0; i < 6; ++i) r.l[i] = (a.l[i] & ~masque) | (b.l[i] & masque);
    return r;
}

// ---------------------------------------------------------------- Fp2

Fp2 fp2_zero() { return Fp2{}; }
Fp2 fp2_un() { return Fp2{fp_un(), fp_zero()}; }
Fp2 operator+(const Fp2& a, const Fp2& b) { return {a.c0 + b.c0, a.c1 + b.c1}; }
Fp2 operator-(const Fp2& a, const Fp2& b) { return {a.c0 - b.c0, a.c1 - b.c1}; }
Fp2 operator-(const Fp2& a) { return {-a.c0, -a.c1}; }

// With u² = −1 the product is (a0b0 − a1b1) + (a0b1 + a1b0)·u. The cross term comes from one
// product of sums, three Fp products in all.
Fp2 operator*(const Fp2& a, const Fp2& b) {
    Fp t0 = a.c0 * b.c0;
    Fp t1 = a.c1 * b.c1;
    return {t0 - t1, (a.c0 + a.c1) * (b.c0 + b.c1) - t0 - t1};
}

Fp2 operator*(const Fp2& a, const Fp& b) { return {a.c0 * b, a.c1 * b}; }
bool operator==(const Fp2& a, const Fp2& b) { return a.c0 == b.c0 && a.c1 == b.c1; }
bool est_nul(const Fp2& a) { return est_nul(a.c0) && est_nul(a.c1); }

Fp2 carre(const Fp2& a) {
    Fp m = a.c0 * a.c1;
    return {(a.c0 + a.c1) * (a.c0 - a.c1), m + m};
}

// 1/(a0 + a1·u) = (a0 − a1·u)/(a0² + a1²), which costs one inversion in Fp. The denominator
// vanishes only for a = 0, as −1 is not a square in Fp.
Fp2 inverse(const Fp2& a) {
    Fp n = inverse(carre(a.c0) + carre(a.c1));
    return {a.c0 * n, -(a.c1 * n)};
}

Fp2 conjugue(const Fp2& a) { return {a.c0, -a.c1}; }
// Multiplies by ξ = 1 + u with additions alone.
Fp2 fois_xi(const Fp2& a) { return {a.c0 - a.c1, a.c0 + a.c1}; }

std::optional<Fp2> racine(const Fp2& a) {
    // Through the norm: for a = a0 + a1·u with a1 ≠ 0, a square root c0 + c1·u
    // has c0² = (a0 ± √(a0² + a1²))/2 and c1 = a1/(2·c0).
    if (est_nul(a)) return fp2_zero();
    if (est_nul(a.c1)) {
        if (auto s = racine(a.c0)) return Fp2{*s, fp_zero()};
        // −1 is not a square, so if a0 has no root then −a0 has one, s, and (s·u)² = −s² = a0.
        if (auto s = racine(-a.c0)) return Fp2{fp_zero(), *s};
        return std::nullopt;
    }
    auto alpha = racine(carre(a.c0) + carre(a.c1));
    if (!alpha) return std::nullopt;
    Fp demi = inverse(fp_depuis_u64(2));
    Fp d = (a.c0 + *alpha) * demi;
    // The two candidates multiply to −a1²/4, a non-square, so exactly one of them is a square.
    if (!est_carre(d)) d = (a.c0 - *alpha) * demi;
    auto c0 = racine(d);
    if (!c0 || est_nul(*c0)) return std::nullopt;
    Fp2 r{*c0, a.c1 * inverse(*c0 + *c0)};
    if (!(carre(r) == a)) return std::nullopt;
    return r;
}

// c1 decides, and c0 only when c1 is zero, because negation leaves a zero c1 unchanged.
bool plus_grand(const Fp2& a) { return est_nul(a.c1) ? plus_grand(a.c0) : plus_grand(a.c1); }

Fp2 choisir(bool prendre_b, const Fp2& a, const Fp2& b) {
    return {choisir(prendre_b, a.c0, b.c0), choisir(prendre_b, a.c1, b.c1)};
}

// ---------------------------------------------------------------- Fp6

Fp6 operator+(const Fp6& a, const Fp6& b) { return {a.c0 + b.c0, a.c1 + b.c1, a.c2 + b.c2}; }
Fp6 operator-(const Fp6& a, const Fp6& b) { return {a.c0 - b.c0, a.c1 - b.c1, a.c2 - b.c2}; }
Fp6 operator-(const Fp6& a) { return {-a.c0, -a.c1, -a.c2}; }

// Karatsuba with v³ = ξ: six Fp2 products instead of nine, the terms in v³ and v⁴ folded back
// through fois_xi.
Fp6 operator*(const Fp6& a, const Fp6& b) {
    Fp2 t0 = a.c0 * b.c0;
    Fp2 t1 = a.c1 * b.c1;
    Fp2 t2 = a.c2 * b.c2;
    return {
        t0 + fois_xi((a.c1 + a.c2) * (b.c1 + b.c2) - t1 - t2),
        (a.c0 + a.c1) * (b.c0 + b.c1) - t0 - t1 + fois_xi(t2),
        (a.c0 + a.c2) * (b.c0 + b.c2) - t0 - t2 + t1,
    };
}

namespace {
// Multiplying by v moves each coefficient up one place; the top one wraps round as v³ = ξ.
Fp6 fois_v(const Fp6& a) { return {fois_xi(a.c2), a.c0, a.c1}; }
}  // namespace

// A, B and C are chosen so that a·(A + B·v + C·v²) has no v or v² term. What remains lies in Fp2,
// where a single inversion finishes the work.
Fp6 inverse(const Fp6& a) {
    Fp2 A = carre(a.c0) - fois_xi(a.c1 * a.c2);
    Fp2 B = fois_xi(carre(a.c2)) - a.c0 * a.c1;
    Fp2 C = carre(a.c1) - a.c0 * a.c2;
    Fp2 F = inverse(a.c0 * A + fois_xi(a.c2 * B + a.c1 * C));
    return {A * F, B * F, C * F};
}

bool operator==(const Fp6& a, const Fp6& b) { return a.c0 == b.c0 && a.c1 == b.c1 && a.c2 == b.c2; }

// ---------------------------------------------------------------- Fp12

Fp12 fp12_un() { return Fp12{Fp6{fp2_un(), fp2_zero(), fp2_zero()}, Fp6{}}; }

// Karatsuba again, with w² = v.
Fp12 operator*(const Fp12& a, const Fp12& b) {
    Fp6 t0 = a.c0 * b.c0;
    Fp6 t1 = a.c1 * b.c1;
    return {t0 + fois_v(t1), (a.c0 + a.c1) * (b.c0 + b.c1) - t0 - t1};
}

bool operator==(const Fp12& a, const Fp12& b) { return a.c0 == b.c0 && a.c1 == b.c1; }

Fp12 carre(const Fp12& a) {
    // (a0 + a1·w)² = a0² + v·a1² + 2·a0·a1·w
    Fp6 m = a.c0 * a.c1;
    // The product expands to a0² + v·a1² + m + v·m, so removing m and v·m leaves the constant
    // term.
    Fp6 c0 = (a.c0 + a.c1) * (a.c0 + fois_v(a.c1)) - m - fois_v(m);
    return {c0, m + m};
}

Fp12 inverse(const Fp12& a) {
    Fp6 t = inverse(a.c0 * a.c0 - fois_v(a.c1 * a.c1));
    return {a.c0 * t, -(a.c1 * t)};
}

// Equals a^(p⁶). It is also the inverse only for elements whose product with their conjugate is 1.
Fp12 conjugue(const Fp12& a) { return {a.c0, -a.c1}; }

Fp12 frobenius(const Fp12& a) {
    // a = Σ bᵢ·wⁱ with bᵢ in Fp2 (v = w²); (bᵢ·wⁱ)^p = conj(bᵢ)·γᵢ·wⁱ with
    // γᵢ = ξ^(i(p−1)/6), since w⁶ = ξ.
    static const std::array<Fp2, 6> gamma = [] {
        std::array<Fp2, 6> g;
        g[0] = fp2_un();
        g[1] = puissance(Fp2{fp_un(), fp_un()}, P_MOINS_1_SUR_6);
        for (int i = 2; i < 6; ++i) g[i] = g[i - 1] * g[1];
        return g;
    }();
    // In terms of w, the first Fp6 holds b0, b2, b4 and the second b1, b3, b5, hence the even and
    // odd factors.
    return {
        Fp6{conjugue(a.c0.c0), conjugue(a.c0.c1) * gamma[2], conjugue(a.c0.c2) * gamma[4]},
        Fp6{conjugue(a.c1.c0) * gamma[1], conjugue(a.c1.c1) * gamma[3], conjugue(a.c1.c2) * gamma[5]},
    };
}

Fp12 choisir(bool prendre_b, const Fp12& a, const Fp12& b) {
    auto six = [prendre_b](const Fp6& x, const Fp6& y) {
        return Fp6{choisir(prendre_b, x.c0, y.c0), choisir(prendre_b, x.c1, y.c1),
                   choisir(prendre_b, x.c2, y.c2)};
    };
    return {six(a.c0, b.c0), six(a.c1, b.c1)};
}

Fp12 puissance_secrete(const Fp12& a, const Scalaire& k) {
    // Square and multiply always, the product kept or dropped by a mask.
    Fp12 r = fp12_un();
    // All 256 bits are walked, leading zeros included, so the number of steps does not reveal the
    // size of k.
    for (int i = 255; i >= 0; --i) {
        r = carre(r);
        Fp12 produit = r * a;
        bool bit = ((k.l[i / 64] >> (i % 64)) & 1) != 0;
        r = choisir(bit, r, produit);
    }
    return r;
}

std::array<std::uint8_t, 576> fp12_vers_octets(const Fp12& a) {
    std::array<std::uint8_t, 576> sortie{};
    std::size_t position = 0;
    auto ecrire = [&](const Fp& x) {
        auto octets = fp_vers_octets(x);
        for (auto o : octets) sortie[position++] = o;
    };
    // Highest coefficient first, at each level of the tower: 2·3·2 = 12 field elements of 48 bytes
    // make the 576.
    for (const Fp6* six : {&a.c1, &a.c0}) {
        for (const Fp2* deux : {&six->c2, &six->c1, &six->c0}) {
            ecrire(deux->c1);
            ecrire(deux->c0);
        }
    }
    return sortie;
}

// ---------------------------------------------------------------- scalars

const Scalaire& ordre_r() {
    // r = 0x73eda753299d7d483339d80809a1d80553bda402fffe5bfeffffffff00000001
    static const Scalaire r{{0xffffffff00000001, 0x53bda402fffe5bfe, 0x3339d80809a1d805, 0x73eda753299d7d48}};
    return r;
}

// a < b exactly when the full subtraction ends with a borrow; equal values give false. No early
// exit on the first differing limb.
bool inferieur(const Scalaire& a, const Scalaire& b) {
    u64 emprunt = 0;
    for (int i = 0; i < 4; ++i) {
        u128 x = static_cast<u128>(a.l[i]) - b.l[i] - emprunt;
        emprunt = static_cast<u64>(x >> 64) & 1;
    }
    return emprunt != 0;
}

// Big-endian, with no reduction: a value of r or more is returned as it is, so a caller that needs
// k < r must compare it with ordre_r itself.
Scalaire scalaire_depuis_octets(std::span<const std::uint8_t, 32> octets) {
    Scalaire s;
    for (int i = 0; i < 32; ++i) s.l[(31 - i) / 8] |= static_cast<u64>(octets[i]) << (8 * ((31 - i) % 8));
    return s;
}

}  // namespace foliens::vote::bls
