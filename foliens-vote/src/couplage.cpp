// The optimal ate pairing of BLS12-381: Miller loop over |x| with the lines
// evaluated through the twist, then the exact final exponentiation (p¹² − 1)/r.

#include "bls12_381.hpp"

namespace foliens::vote::bls {

namespace {

// The curve parameter x = −0xd201000000010000 (negative).
constexpr std::uint64_t X_ABS = 0xd201000000010000;
static_assert((X_ABS + 1) % 3 == 0);

Fp12 puissance_publique(const Fp12& a, std::span<const std::uint64_t> e) {
    Fp12 r = fp12_un();
    bool commence = false;
    for (std::size_t i = e.size() * 64; i-- > 0;) {
        if (commence) r = carre(r);
        if ((e[i / 64] >> (i % 64)) & 1) {
            r = commence ? r * a : a;
            commence = true;
        }
    }
    return r;
}

// a^x for the negative curve parameter; a in the cyclotomic subgroup, where
// the inverse is the conjugate.
Fp12 puissance_x(const Fp12& a) {
    const std::uint64_t e[1] = {X_ABS};
    return conjugue(puissance_publique(a, e));
}

// The line through T with slope λ (both on the twist), evaluated at P and
// scaled by w³: (λ·x_T − y_T) − λ·x_P·w² + y_P·w³.
Fp12 ligne(const Fp2& lambda, const AffineG2& t, const AffineG1& p) {
    return Fp12{
        Fp6{lambda * t.x - t.y, -(lambda * p.x), fp2_zero()},
        Fp6{fp2_zero(), Fp2{p.y, fp_zero()}, fp2_zero()},
    };
}

Fp12 boucle_de_miller(const AffineG1& p, const AffineG2& q) {
    Fp12 f = fp12_un();
    AffineG2 t = q;
    const Fp trois = fp_depuis_u64(3);
    for (int i = 62; i >= 0; --i) {
        // Doubling step: tangent at T.
        Fp2 lambda = carre(t.x) * trois * inverse(t.y + t.y);
        f = carre(f) * ligne(lambda, t, p);
        Fp2 x3 = carre(lambda) - t.x - t.x;
        t = AffineG2{x3, lambda * (t.x - x3) - t.y, false};
        if ((X_ABS >> i) & 1) {
            // Addition step: chord through T and Q.
            lambda = (q.y - t.y) * inverse(q.x - t.x);
            f = f * ligne(lambda, t, p);
            x3 = carre(lambda) - t.x - q.x;
            t = AffineG2{x3, lambda * (t.x - x3) - t.y, false};
        }
    }
    // x < 0: f_x = 1/f_|x| up to vertical lines, i.e. its conjugate after
    // the final exponentiation.
    return conjugue(f);
}

Fp12 exponentiation_finale(const Fp12& f) {
    // Easy part: f^((p⁶ − 1)(p² + 1)).
    Fp12 g = conjugue(f) * inverse(f);
    g = frobenius(frobenius(g)) * g;
    // Hard part, exactly (p⁴ − p² + 1)/r = ((x − 1)²/3)·(x + p)·(x² + p² − 1) + 1,
    // where (x − 1)² = (|x| + 1)² is divisible by 3 for this curve.
    unsigned __int128 x1 = static_cast<unsigned __int128>(X_ABS) + 1;
    unsigned __int128 c = x1 * x1 / 3;
    const std::uint64_t e[2] = {static_cast<std::uint64_t>(c), static_cast<std::uint64_t>(c >> 64)};
    Fp12 a = puissance_publique(g, e);
    Fp12 b = puissance_x(a) * frobenius(a);
    Fp12 h = puissance_x(puissance_x(b)) * frobenius(frobenius(b)) * conjugue(b);
    return h * g;
}

}  // namespace

Fp12 couplage_exact(const AffineG1& p, const AffineG2& q) {
    if (p.infini || q.infini) return fp12_un();
    return exponentiation_finale(boucle_de_miller(p, q));
}

Fp12 couplage(const AffineG1& p, const AffineG2& q) {
    // NB: drand's timelock scheme hashes the pairing as the libraries it is
    // written with compute it, with the final exponent 3·(p¹² − 1)/r of
    // Hayashida, Hayasaka and Teruya; the exact pairing's cube is that value.
    Fp12 e = couplage_exact(p, q);
    return carre(e) * e;
}

}  // namespace foliens::vote::bls
