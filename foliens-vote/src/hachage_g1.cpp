// Hashing to G1 by RFC 9380: expand_message_xmd with SHA-256 (section 5.3.1),
// hash_to_field (5.2), the simplified SWU map onto the 11-isogenous curve
// (6.6.2), the isogeny map (appendix E.2) and cofactor clearing (7).

#include "bls12_381.hpp"

#include <openssl/evp.h>

#include <cstring>

namespace foliens::vote::bls {

namespace {

// Coefficients of the 11-isogeny, lowest degree first (RFC 9380, appendix E.2).
constexpr std::array<std::string_view, 12> ISO_X_NUM{
    "11a05f2b1e833340b809101dd99815856b303e88a2d7005ff2627b56cdb4e2c85610c2d5f2e62d6eaeac1662734649b7",
    "17294ed3e943ab2f0588bab22147a81c7c17e75b2f6a8417f565e33c70d1e86b4838f2a6f318c356e834eef1b3cb83bb",
    "d54005db97678ec1d1048c5d10a9a1bce032473295983e56878e501ec68e25c958c3e3d2a09729fe0179f9dac9edcb0",
    "1778e7166fcc6db74e0609d307e55412d7f5e4656a8dbf25f1b33289f1b330835336e25ce3107193c5b388641d9b6861",
    "e99726a3199f4436642b4b3e4118e5499db995a1257fb3f086eeb65982fac18985a286f301e77c451154ce9ac8895d9",
    "1630c3250d7313ff01d1201bf7a74ab5db3cb17dd952799b9ed3ab9097e68f90a0870d2dcae73d19cd13c1c66f652983",
    "d6ed6553fe44d296a3726c38ae652bfb11586264f0f8ce19008e218f9c86b2a8da25128c1052ecaddd7f225a139ed84",
    "17b81e7701abdbe2e8743884d1117e53356de5ab275b4db1a682c62ef0f2753339b7c8f8c8f475af9ccb5618e3f0c88e",
    "80d3cf1f9a78fc47b90b33563be990dc43b756ce79f5574a2c596c928c5d1de4fa295f296b74e956d71986a8497e317",
    "169b1f8e1bcfa7c42e0c37515d138f22dd2ecb803a0c5c99676314baf4bb1b7fa3190b2edc0327797f241067be390c9e",
    "10321da079ce07e272d8ec09d2565b0dfa7dccdde6787f96d50af36003b14866f69b771f8c285decca67df3f1605fb7b",
    "6e08c248e260e70bd1e962381edee3d31d79d7e22c837bc23c0bf1bc24c6b68c24b1b80b64d391fa9c8ba2e8ba2d229"
};
// The last entry is the leading coefficient 1. It is spelled out because horner starts from the
// last entry and takes the degree, here 10, from the array length.
constexpr std::array<std::string_view, 11> ISO_X_DEN{
    "8ca8d548cff19ae18b2e62f4bd3fa6f01d5ef4ba35b48ba9c9588617fc8ac62b558d681be343df8993cf9fa40d21b1c",
    "12561a5deb559c4348b4711298e536367041e8ca0cf0800c0126c2588c48bf5713daa8846cb026e9e5c8276ec82b3bff",
    "b2962fe57a3225e8137e629bff2991f6f89416f5a718cd1fca64e00b11aceacd6a3d0967c94fedcfcc239ba5cb83e19",
    "3425581a58ae2fec83aafef7c40eb545b08243f16b1655154cca8abc28d6fd04976d5243eecf5c4130de8938dc62cd8",
    "13a8e162022914a80a6f1d5f43e7a07dffdfc759a12062bb8d6b44e833b306da9bd29ba81f35781d539d395b3532a21e",
    "e7355f8e4e667b955390f7f0506c6e9395735e9ce9cad4d0a43bcef24b8982f7400d24bc4228f11c02df9a29f6304a5",
    "772caacf16936190f3e0c63e0596721570f5799af53a1894e2e073062aede9cea73b3538f0de06cec2574496ee84a3a",
    "14a7ac2a9d64a8b230b3f5b074cf01996e7f63c21bca68a81996e1cdf9822c580fa5b9489d11e2d311f7d99bbdcc5a5e",
    "a10ecf6ada54f825e920b3dafc7a3cce07f8d1d7161366b74100da67f39883503826692abba43704776ec3a79a1d641",
    "95fc13ab9e92ad4476d6e3eb3a56680f682b4ee96f7d03776df533978f31c1593174e4b4b7865002d6384d168ecdd0a",
    "1"
};
// The y map needs degree 15 above and below, hence 16 entries in both tables. Its result is also
// multiplied by the y of the point, which isogenie does.
constexpr std::array<std::string_view, 16> ISO_Y_NUM{
    "90d97c81ba24ee0259d1f094980dcfa11ad138e48a869522b52af6c956543d3cd0c7aee9b3ba3c2be9845719707bb33",
    "134996a104ee5811d51036d776fb46831223e96c254f383d0f906343eb67ad34d6c56711962fa8bfe097e75a2e41c696",
    "cc786baa966e66f4a384c86a3b49942552e2d658a31ce2c344be4b91400da7d26d521628b00523b8dfe240c72de1f6",
    "1f86376e8981c217898751ad8746757d42aa7b90eeb791c09e4a3ec03251cf9de405aba9ec61deca6355c77b0e5f4cb",
    "8cc03fdefe0ff135caf4fe2a21529c4195536fbe3ce50b879833fd221351adc2ee7f8dc099040a841b6daecf2e8fedb",
    "16603fca40634b6a2211e11db8f0a6a074a7d0d4afadb7bd76505c3d3ad5544e203f6326c95a807299b23ab13633a5f0",
    "4ab0b9bcfac1bbcb2c977d027796b3ce75bb8ca2be184cb5231413c4d634f3747a87ac2460f415ec961f8855fe9d6f2",
    "987c8d5333ab86fde9926bd2ca6c674170a05bfe3bdd81ffd038da6c26c842642f64550fedfe935a15e4ca31870fb29",
    "9fc4018bd96684be88c9e221e4da1bb8f3abd16679dc26c1e8b6e6a1f20cabe69d65201c78607a360370e577bdba587",
    "e1bba7a1186bdb5223abde7ada14a23c42a0ca7915af6fe06985e7ed1e4d43b9b3f7055dd4eba6f2bafaaebca731c30",
    "19713e47937cd1be0dfd0b8f1d43fb93cd2fcbcb6caf493fd1183e416389e61031bf3a5cce3fbafce813711ad011c132",
    "18b46a908f36f6deb918c143fed2edcc523559b8aaf0c2462e6bfe7f911f643249d9cdf41b44d606ce07c8a4d0074d8e",
    "b182cac101b9399d155096004f53f447aa7b12a3426b08ec02710e807b4633f06c851c1919211f20d4c04f00b971ef8",
    "245a394ad1eca9b72fc00ae7be315dc757b3b080d4c158013e6632d3c40659cc6cf90ad1c232a6442d9d3f5db980133",
    "5c129645e44cf1102a159f748c4a3fc5e673d81d7e86568d9ab0f5d396a7ce46ba1049b6579afb7866b1e715475224b",
    "15e6be4e990f03ce4ea50b3b42df2eb5cb181d8f84965a3957add4fa95af01b2b665027efec01c7704b456be69c8b604"
};
// A root of this polynomial or of ISO_X_DEN is an x with no affine image; isogenie tests for both.
constexpr std::array<std::string_view, 16> ISO_Y_DEN{
    "16112c4c3a9c98b252181140fad0eae9601a6de578980be6eec3232b5be72e7a07f3688ef60c206d01479253b03663c1",
    "1962d75c2381201e1a0cbd6c43c348b885c84ff731c4d59ca4a10356f453e01f78a4260763529e3532f6102c2e49a03d",
    "58df3306640da276faaae7d6e8eb15778c4855551ae7f310c35a5dd279cd2eca6757cd636f96f891e2538b53dbf67f2",
    "16b7d288798e5395f20d23bf89edb4d1d115c5dbddbcd30e123da489e726af41727364f2c28297ada8d26d98445f5416",
    "be0e079545f43e4b00cc912f8228ddcc6d19c9f0f69bbb0542eda0fc9dec916a20b15dc0fd2ededda39142311a5001d",
    "8d9e5297186db2d9fb266eaac783182b70152c65550d881c5ecd87b6f0f5a6449f38db9dfa9cce202c6477faaf9b7ac",
    "166007c08a99db2fc3ba8734ace9824b5eecfdfa8d0cf8ef5dd365bc400a0051d5fa9c01a58b1fb93d1a1399126a775c",
    "16a3ef08be3ea7ea03bcddfabba6ff6ee5a4375efa1f4fd7feb34fd206357132b920f5b00801dee460ee415a15812ed9",
    "1866c8ed336c61231a1be54fd1d74cc4f9fb0ce4c6af5920abc5750c4bf39b4852cfe2f7bb9248836b233d9d55535d4a",
    "167a55cda70a6e1cea820597d94a84903216f763e13d87bb5308592e7ea7d4fbc7385ea3d529b35e346ef48bb8913f55",
    "4d2f259eea405bd48f010a01ad2911d9c6dd039bb61a6290e591b36e636a5c871a5c29f4f83060400f8b49cba8f6aa8",
    "accbb67481d033ff5852c1e48c50c477f94ff8aefce42d28c0f9a88cea7913516f968986f7ebbea9684b529e2561092",
    "ad6b9514c767fe3c3613144b45f1496543346d98adf02267d5ceef9a00d9b8693000763e3b90ac11e99b138573345cc",
    "2660400eb2e4f3b628bdd0d53cd76f2bf565b94e72927c1cb748df27942480e420517bd8714cc80d1fadc1326ed06f7",
    "e0fa1d816ddc03e6b24255e0d7819c171c40f65e273b853324efcd6356caa205ca2f570f13497804415473a1d634b8f",
    "1"
};

// E': y² = x³ + A'·x + B', and Z = 11 (RFC 9380, section 8.8.1).
constexpr std::string_view ISO_A =
    "144698a3b8e9433d693a02c96d4982b0ea985383ee66a8d8e8981aefd881ac98936f8da0e0f97f5cf428082d584c1d";
// A' and B' must both be nonzero: sswu divides by A' and multiplies by B' in both of its formulas
// for x1.
constexpr std::string_view ISO_B =
    "12e2908d11688030018b12e8753eee3b2016c1f0f24f4070a0b9c14fcef35ef55a23215a316ceaa5d1cc48e98e172be0";

// h_eff = 1 − x = 0xd201000000010001 for BLS12-381 G1.
constexpr std::array<std::uint64_t, 1> H_EFF{0xd201000000010001};

// Parses the coefficients in the same order as the text. N is deduced from the argument, so a
// table whose length differs from its field in Constantes does not compile.
template <std::size_t N>
std::array<Fp, N> table(const std::array<std::string_view, N>& hex) {
    std::array<Fp, N> t;
    for (std::size_t i = 0; i < N; ++i) t[i] = fp_depuis_hex(hex[i]);
    return t;
}

// Field elements ready for arithmetic. The default initialisers do all the parsing, so building
// one object converts 54 coefficients and should not be repeated for each hash.
struct Constantes {
    std::array<Fp, 12> x_num = table(ISO_X_NUM);
    std::array<Fp, 11> x_den = table(ISO_X_DEN);
    std::array<Fp, 16> y_num = table(ISO_Y_NUM);
    std::array<Fp, 16> y_den = table(ISO_Y_DEN);
    Fp a = fp_depuis_hex(ISO_A);
    Fp b = fp_depuis_hex(ISO_B);
    Fp z = fp_depuis_u64(11);
};

// The local static is built on the first call, once even with concurrent callers, and stays valid
// until the program ends, so callers may keep the reference.
const Constantes& constantes() {
    static const Constantes c;
    return c;
}

// Evaluates the polynomial from its highest coefficient down, with one multiplication and one
// addition per step. With coefficients {5, 2, 1} and x = 3, r goes 1, then 1·3 + 2 = 5, then 5·3 +
// 5 = 20, which is 5 + 2·3 + 1·9.
template <std::size_t N>
Fp horner(const std::array<Fp, N>& coefficients, const Fp& x) {
    Fp r = coefficients[N - 1];
    // The test reads i before the decrement, so the body sees N − 2 down to 0 and the unsigned
    // index never wraps inside it.
    for (std::size_t i = N - 1; i-- > 0;) r = r * x + coefficients[i];
    return r;
}

// Hashes a ‖ b ‖ c in one pass without joining them in memory. An empty span adds nothing, and
// sortie must have room for 32 bytes.
void sha256(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::span<const std::uint8_t> c,
            std::uint8_t sortie[32]) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    EVP_DigestUpdate(ctx, a.data(), a.size());
    EVP_DigestUpdate(ctx, b.data(), b.size());
    EVP_DigestUpdate(ctx, c.data(), c.size());
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, sortie, &n);
    EVP_MD_CTX_free(ctx);
}

// Simplified SWU for AB ≠ 0 (RFC 9380, section 6.6.2), onto E'.
AffineG1 sswu(const Fp& u) {
    const Constantes& c = constantes();
    // 1. tv1 = inv0(Z²·u⁴ + Z·u²)
    Fp zu2 = c.z * carre(u);
    // For u = 0 the sum is 0, which has no inverse. The choice of x1 below relies on inverse
    // giving 0 in that case.
    Fp tv1 = inverse(carre(zu2) + zu2);
    // 2. x1 = (−B/A)·(1 + tv1), or B/(Z·A) when tv1 = 0
    Fp x1 = est_nul(tv1) ? c.b * inverse(c.z * c.a) : (-c.b * inverse(c.a)) * (fp_un() + tv1);
    // 3. gx1 = x1³ + A·x1 + B
    Fp gx1 = carre(x1) * x1 + c.a * x1 + c.b;
    // 4. x2 = Z·u²·x1, gx2 = x2³ + A·x2 + B
    Fp x2 = zu2 * x1;
    // gx2 equals (Z·u²)³·gx1. Z is not a square in the field, so for nonzero u and gx1 exactly one
    // of the two values has a square root.
    Fp gx2 = carre(x2) * x2 + c.a * x2 + c.b;
    // 5. The square one among gx1 and gx2 gives y.
    Fp x = x1;
    // x1 is tried first and x2 only if gx1 has no root. The order is part of the map: both sides
    // of the protocol must reach the same point from the same u.
    auto y = racine(gx1);
    if (!y) {
        x = x2;
        // This root exists whenever the first one does not, which is why y is read below without
        // another test.
        y = racine(gx2);
    }
    // 6. sgn0(y) = sgn0(u)
    Fp yy = *y;
    // A root is known only up to its sign. Tying the sign to that of u makes the result
    // independent of which root racine returns.
    if (signe(u) != signe(yy)) yy = -yy;
    // The point lies on E', although it has the type used for points of E. It must go through
    // isogenie before any group operation, whose formulas are for E.
    return AffineG1{x, yy, false};
}

// The 11-isogeny E' → E, in projective form (no inversion).
PointG1 isogenie(const AffineG1& q) {
    // The four polynomials are evaluated at the same x. The affine image would be (xn / xd, y·yn /
    // yd); the common denominator xd·yd becomes the third coordinate instead.
    const Constantes& c = constantes();
    Fp xn = horner(c.x_num, q.x);
    Fp xd = horner(c.x_den, q.x);
    Fp yn = horner(c.y_num, q.x);
    Fp yd = horner(c.y_den, q.x);
    // A zero denominator means that the point is in the kernel of the isogeny, whose image is the
    // neutral element.
    if (est_nul(xd) || est_nul(yd)) return g1_neutre();
    // Dividing by the third coordinate gives back the fractions: with xn = 6, xd = 2 and yd = 5,
    // the first coordinate is 30 and the third 10, so x = 3 = 6 / 2.
    return PointG1{xn * yd, q.y * yn * xd, xd * yd};
}

}  // namespace

// Stretches a message to longueur pseudo-random bytes: b0 digests everything once, then each
// 32-byte block is derived from b0, the block before it, its index and the domain. A request
// outside the limits gives nullopt.
std::optional<std::vector<std::uint8_t>> etendre_message_xmd(std::span<const std::uint8_t> message,
                                                            std::string_view domaine,
                                                            std::size_t longueur) {
    // RFC 9380, section 5.3.1, with b_in_bytes = 32 and s_in_bytes = 64.
    std::size_t ell = (longueur + 31) / 32;
    // The limits follow from the encodings below: the block index and the domain length take one
    // byte each, the output length two. The block limit is the tighter one, 255·32 = 8160 bytes. A
    // huge longueur that wraps the rounding above is still caught by its own test.
    if (ell > 255 || longueur > 65535 || domaine.size() > 255 || longueur == 0) return std::nullopt;
    // DST_prime = DST ‖ I2OSP(len(DST), 1)
    std::vector<std::uint8_t> dst(domaine.begin(), domaine.end());
    // The length goes after the domain, and the same suffix ends every hash input here.
    dst.push_back(static_cast<std::uint8_t>(domaine.size()));
    // msg_prime = Z_pad ‖ msg ‖ l_i_b_str ‖ I2OSP(0, 1) ‖ DST_prime
    std::vector<std::uint8_t> debut(64, 0);
    // The output length goes high byte first: 128 gives 0x00, 0x80. The third byte is the fixed 0
    // that stands where the later blocks carry their index.
    std::vector<std::uint8_t> fin{static_cast<std::uint8_t>(longueur >> 8), static_cast<std::uint8_t>(longueur), 0};
    fin.insert(fin.end(), dst.begin(), dst.end());
    std::uint8_t b0[32];
    // The 64 zero bytes fill exactly one SHA-256 input block, so the message starts on a block
    // boundary.
    sha256(debut, message, fin, b0);
    // b_1 = H(b_0 ‖ I2OSP(1, 1) ‖ DST_prime); b_i = H(strxor(b_0, b_(i−1)) ‖ I2OSP(i, 1) ‖ DST_prime)
    std::vector<std::uint8_t> sortie;
    std::uint8_t precedent[32];
    // Indices start at 1 because 0 is taken by b0. For longueur = 128, ell = 159 / 32 = 4, so i
    // runs from 1 to 4.
    for (std::size_t i = 1; i <= ell; ++i) {
        std::uint8_t entree[33];
        // The first block uses b0 alone; precedent holds nothing yet and must not be read when i
        // is 1.
        for (int k = 0; k < 32; ++k) entree[k] = i == 1 ? b0[k] : static_cast<std::uint8_t>(b0[k] ^ precedent[k]);
        entree[32] = static_cast<std::uint8_t>(i);
        sha256(std::span<const std::uint8_t>(entree, 33), {}, dst, precedent);
        sortie.insert(sortie.end(), precedent, precedent + 32);
    }
    // Drops the surplus of the last block: 40 bytes need two blocks, 64 bytes, of which the first
    // 40 are kept.
    sortie.resize(longueur);
    return sortie;
}

// Maps two independent field elements to the curve and adds the points, since a single map reaches
// only part of the curve. The result is nullopt only when the expansion refuses the domain, as 128
// bytes is within its limits.
std::optional<AffineG1> hacher_vers_g1(std::span<const std::uint8_t> message, std::string_view domaine) {
    // hash_to_field with count 2, L = 64 (section 5.2).
    auto uniformes = etendre_message_xmd(message, domaine, 128);
    if (!uniformes) return std::nullopt;
    std::span<const std::uint8_t> octets(*uniformes);
    // Each element is reduced from 512 bits although the field has 381, so the bias left by the
    // reduction is negligible.
    Fp u0 = fp_reduire_octets(octets.subspan(0, 64));
    Fp u1 = fp_reduire_octets(octets.subspan(64, 64));
    // Q0 + Q1 on E, then clear_cofactor (section 7).
    PointG1 q = additionner(isogenie(sswu(u0)), isogenie(sswu(u1)));
    // Multiplication distributes over the sum, so clearing the cofactor once after the addition is
    // enough. It brings the point into the prime-order subgroup that the pairing in ibe::chiffrer
    // works with.
    return affine(multiplier(q, H_EFF));
}

}  // namespace foliens::vote::bls
