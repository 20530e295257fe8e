// Field, curve, hashing and pairing of BLS12-381 against published values.

#include "bls12_381.hpp"
#include "outils_essai.hpp"

#include <foliens/vote/verrou.hpp>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace foliens::vote::bls {
namespace {

using essai::depuis_hex;
using essai::octets_de;
using essai::vers_hex;

// Comparing digits rather than Fp values lets a failed check print the coordinate in the same form
// as the expected strings.
std::string hex_fp(const Fp& a) { return vers_hex(fp_vers_octets(a)); }

// RFC 9380, appendix K.1 (expand_message_xmd, SHA-256, DST QUUX-V01-CS02-with-expander-SHA256-128).
TEST(Bls12381, etend_les_messages_comme_le_rfc_9380) {
    // longueur counts bytes, attendu holds hexadecimal digits: 0x20 asks for 32 bytes, hence 64
    // digits, and 0x80 for 128 bytes, hence 256 digits.
    struct Cas {
        std::string_view message;
        std::size_t longueur;
        std::string_view attendu;
    };
    // With SHA-256 giving 32 bytes a block, the 0x20 cases need one block and the 0x80 case four
    // chained ones. The requested length is itself hashed in, which is why the two outputs for the
    // empty message differ from their first byte (68 against af).
    const Cas cas[] = {
        {"", 0x20, "68a985b87eb6b46952128911f2a4412bbc302a9d759667f87f7a21d803f07235"},
        {"abc", 0x20, "d8ccab23b5985ccea865c6c97b6e5b8350e794e603b4b97902f53a8a0d605615"},
        {"", 0x80,
         "af84c27ccfd45d41914fdff5df25293e221afc53d8ad2ac06d5e3e29485dadbee0d121587713a3e0dd4d5e69e93eb7cd"
         "4f5df4cd103e188cf60cb02edc3edf18eda8576c412b18ffb658e3dd6ec849469b979d444cf7b26911a08e63cf31f9dc"
         "c541708d3491184472c2c29bb749d4286b004ceb5ee6b9a7fa5b646c993f0ced"},
    };
    for (const auto& c : cas) {
        // The tag is part of the published vectors; another tag would give other bytes for the
        // same message.
        auto sortie = etendre_message_xmd(octets_de(c.message), "QUUX-V01-CS02-with-expander-SHA256-128", c.longueur);
        ASSERT_TRUE(sortie);
        EXPECT_EQ(vers_hex(*sortie), c.attendu) << c.message;
    }
}

// RFC 9380, appendix J.9.1 (BLS12381G1_XMD:SHA-256_SSWU_RO_).
TEST(Bls12381, hache_vers_g1_comme_le_rfc_9380) {
    // x and y are the affine coordinates, 48 bytes big-endian each. Affine coordinates are unique,
    // whereas projective ones would depend on z.
    struct Cas {
        std::string_view message, x, y;
    };
    const Cas cas[] = {
        {"",
         "052926add2207b76ca4fa57a8734416c8dc95e24501772c814278700eed6d1e4e8cf62d9c09db0fac349612b759e79a1",
         "08ba738453bfed09cb546dbb0783dbb3a5f1f566ed67bb6be0e8c67e2e81a4cc68ee29813bb7994998f3eae0c9c6a265"},
        {"abc",
         "03567bc5ef9c690c2ab2ecdf6a96ef1c139cc0b2f284dca0a9a7943388a49a3aee664ba5379a7655d3c68900be2f6903",
         "0b9c15f3fe6e5cf4211f346271d7b01c8f3b28be689c8429c85b67af215533311f0b8dfaaa154fa6b88176c229f2885d"},
        {"abcdef0123456789",
         "11e0b079dea29a68f0383ee94fed1b940995272407e3bb916bbf268c263ddd57a6a27200a784cbc248e84f357ce82d98",
         "03a87ae2caf14e8ee52e51fa2ed8eefe80f02457004ba4d486d6aa1f517c0889501dc7413753f9599b099ebcbbd2d709"},
    };
    for (const auto& c : cas) {
        // This is the tag of the RFC's own vectors. The beacon test further down hashes to the
        // same group under a different tag, so the two must not be shared.
        auto point = hacher_vers_g1(octets_de(c.message), "QUUX-V01-CS02-with-BLS12381G1_XMD:SHA-256_SSWU_RO_");
        ASSERT_TRUE(point);
        EXPECT_EQ(hex_fp(point->x), c.x) << c.message;
        EXPECT_EQ(hex_fp(point->y), c.y) << c.message;
    }
}

// Ties the constants to their group first (curve, then order r), then to their published encoding.
// The encoding alone would not show that the group operations work on them.
TEST(Bls12381, les_generateurs_sont_d_ordre_r_et_s_encodent_au_format_zcash) {
    EXPECT_TRUE(sur_la_courbe(affine(g1_generateur())));
    EXPECT_TRUE(sur_la_courbe(affine(g2_generateur())));
    EXPECT_TRUE(dans_le_sous_groupe(g1_generateur()));
    EXPECT_TRUE(dans_le_sous_groupe(g2_generateur()));
    // The top three bits of the first byte are flags: compressed, infinity, sign of y. 0x97 is
    // 0x80 | 0x17, so a compressed point, not infinity, with the smaller y, whose x starts with
    // 0x17.
    EXPECT_EQ(vers_hex(compresser(affine(g1_generateur()))),
              "97f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af00adb22c6bb");
    // On G2 the x coordinate has two parts and the u coefficient is written first: 0x93 is 0x80 |
    // 0x13 and opens that part, while the 48 bytes starting with 02 are the constant part.
    EXPECT_EQ(vers_hex(compresser(affine(g2_generateur()))),
              "93e02b6052719f607dacd3a088274f65596bd0d09920b61ab5da61bbdc7f5049334cf11213945d57e5ac7d055d042b7e"
              "024aa2b2f08f0a91260805272dc51051c6e47ad4fa403b02b4510b647ae3d1770bac0326a805bbefd48056c8c121bdb8");
    // The complete formulas agree with themselves: 2G + G = G + 2G, and −G + G = O.
    PointG2 g = g2_generateur();
    EXPECT_TRUE(egaux(additionner(doubler(g), g), additionner(g, doubler(g))));
    // Negating y alone gives the opposite point in projective coordinates. Adding it to g is the
    // case where the usual chord formula breaks down, so it must come out as the neutral element
    // with no special handling by the caller.
    PointG2 moins_g{g.x, -g.y, g.z};
    EXPECT_TRUE(est_neutre(additionner(g, moins_g)));
}

TEST(Bls12381, decode_la_cle_de_la_balise_et_refuse_les_encodages_invalides) {
    auto cle = cle_balise();
    auto point = decompresser_g2(cle);
    ASSERT_TRUE(point);
    // Compressing again must give the very bytes of the key, which checks the sign bit of y as
    // well as x.
    EXPECT_EQ(compresser(*point), cle);

    auto sans_drapeau = cle;
    sans_drapeau[0] &= 0x7f;  // the uncompressed form is not accepted here
    EXPECT_FALSE(decompresser_g2(sans_drapeau));
    auto hors_courbe = cle;
    hors_courbe[95] ^= 1;  // x with no point above it, or outside the subgroup
    EXPECT_FALSE(decompresser_g2(hors_courbe));
    // 0x9f keeps the compressed flag and clears the infinity and sign flags, leaving the five free
    // bits at 1. The coordinate then starts with 0x1fff, above the field modulus, which starts
    // with 0x1a. Filling with 0xff alone would also set the infinity flag and test another
    // refusal.
    std::array<std::uint8_t, 96> x_trop_grand{};
    x_trop_grand.fill(0xff);
    x_trop_grand[0] = 0x9f;
    EXPECT_FALSE(decompresser_g2(x_trop_grand));
    // One byte short of the 96 of a compressed G2 point: the length is checked, not assumed.
    EXPECT_FALSE(decompresser_g2(std::span(cle).first(95)));
}

// e(G1, G2) as drand's timelock scheme hashes it (tlock-js and its curve
// library compute it so), in its GT serialisation; its last 48 bytes are the
// well-known first coefficient 0x1250ebd8...89b6.
constexpr std::string_view COUPLAGE_GENERATEURS =
    "0f41e58663bf08cf068672cbd01a7ec73baca4d72ca93544deff686bfd6df543d48eaa24afe47e1efde449383b676631"
    "04c581234d086a9902249b64728ffd21a189e87935a954051c7cdba7b3872629a4fafc05066245cb9108f0242d0fe3ef"
    "03350f55a7aefcd3c31b4fcb6ce5771cc6a0e9786ab5973320c806ad360829107ba810c5a09ffdd9be2291a0c25a99a2"
    "11b8b424cd48bf38fcef68083b0b0ec5c81a93b330ee1a677d0d15ff7b984e8978ef48881e32fac91b93b47333e2ba57"
    "06fba23eb7c5af0d9f80940ca771b6ffd5857baaf222eb95a7d2809d61bfe02e1bfd1b68ff02f0b8102ae1c2d5d5ab1a"
    "19f26337d205fb469cd6bd15c3d5a04dc88784fbb3d0b2dbdea54d43b2b73f2cbb12d58386a8703e0f948226e47ee89d"
    "018107154f25a764bd3c79937a45b84546da634b8f6be14a8061e55cceba478b23f7dacaa35c8ca78beae9624045b4b6"
    "01b2f522473d171391125ba84dc4007cfbf2f8da752f7c74185203fcca589ac719c34dffbbaad8431dad1c1fb597aaa5"
    "193502b86edb8857c273fa075a50512937e0794e1e65a7617c90d8bd66065b1fffe51d7a579973b1315021ec3c19934f"
    "1368bb445c7c2d209703f239689ce34c0378a68e72a6b3b216da0e22a5031b54ddff57309396b38c881c4c849ec23e87"
    "089a1c5b46e5110b86750ec6a532348868a84045483c92b7af5af689452eafabf1a8943e50439f1d59882a98eaa0170f"
    "1250ebd871fc0a92a7b2d83168d0d727272d441befa15c503dd8e90ce98db3e7b6d194f60839c508a84305aaca1789b6";

// Two pairings are compared: couplage gives the cube of couplage_exact, and the published bytes
// are those of the cube. Since r is a prime other than 3, cubing loses nothing in a group of order
// r, but values of the two functions must not be mixed.
TEST(Bls12381, le_couplage_des_generateurs_est_celui_publie_et_bilineaire) {
    Fp12 exact = couplage_exact(affine(g1_generateur()), affine(g2_generateur()));
    Fp12 e = couplage(affine(g1_generateur()), affine(g2_generateur()));
    EXPECT_EQ(vers_hex(fp12_vers_octets(e)), COUPLAGE_GENERATEURS);
    EXPECT_EQ(e, carre(exact) * exact);
    // Not being one, while its power r is one, gives the pairing value order exactly r, because r
    // is prime.
    EXPECT_FALSE(exact == fp12_un());
    EXPECT_EQ(puissance_secrete(exact, ordre_r()), fp12_un());

    // multiplier takes its scalar as 64-bit limbs, and a single limb is enough for 2.
    const std::uint64_t deux[1] = {2};
    // Bilinearity on each side: e(2P, Q) = e(P, Q)² = e(P, 2Q).
    Fp12 e_2p = couplage_exact(affine(multiplier(g1_generateur(), deux)), affine(g2_generateur()));
    Fp12 e_2q = couplage_exact(affine(g1_generateur()), affine(multiplier(g2_generateur(), deux)));
    EXPECT_EQ(e_2p, carre(exact));
    EXPECT_EQ(e_2q, carre(exact));
    // Limbs go from least to most significant, so 2 sits in the first one.
    Scalaire k{{2, 0, 0, 0}};
    EXPECT_EQ(puissance_secrete(exact, k), carre(exact));
}

TEST(Bls12381, la_multiplication_secrete_rejoint_la_multiplication_publique) {
    // Four different limbs, so that one skipped or taken out of order by just one of the two
    // methods changes the result. The top limb 0x1234... is below that of r, so k is already
    // reduced.
    Scalaire k{{0x0123456789abcdef, 0xfedcba9876543210, 0x0f0f0f0f0f0f0f0f, 0x1234567812345678}};
    EXPECT_TRUE(egaux(multiplier_secret(g2_generateur(), k), multiplier(g2_generateur(), k.l)));
    // Multiplying by the group order has to end on the neutral element, a result that ordinary
    // scalars do not reach.
    EXPECT_TRUE(est_neutre(multiplier_secret(g2_generateur(), ordre_r())));
}

// The published quicknet beacon of round 746511: a BLS signature on G1 of
// SHA-256(round as 8 bytes big-endian), checked against the compiled-in key.
TEST(Bls12381, la_signature_publiee_de_la_ronde_746511_se_verifie) {
    auto signature = decompresser_g1(depuis_hex(
        "a9080432fbe9dd72d25a78c092f6d507a418fd9f985f8b5e99ac380dc63d6d203198f4160e353055e9fbd8fccdfdbd37"));
    ASSERT_TRUE(signature);
    auto cle = decompresser_g2(cle_balise());
    ASSERT_TRUE(cle);
    // 0x0b·65536 + 0x64·256 + 0x0f = 720896 + 25600 + 15 = 746511.
    std::uint8_t ronde[8] = {0, 0, 0, 0, 0, 0x0b, 0x64, 0x0f};  // 746511
    std::uint8_t message[32];
    ASSERT_TRUE(EVP_Digest(ronde, 8, message, nullptr, EVP_sha256(), nullptr));
    // The tag must be the one the beacon signs under; with any other, h would be a different point
    // and the equality below would fail.
    auto h = hacher_vers_g1(message, "BLS_SIG_BLS12381G1_XMD:SHA-256_SSWU_RO_NUL_");
    ASSERT_TRUE(h);
    // With secret key s, the signature is s·h and the public key s·G2, so both sides equal e(h,
    // G2) to the power s. The secret is never needed.
    EXPECT_EQ(couplage(*signature, affine(g2_generateur())), couplage(*h, *cle));
    // Another round's message does not verify.
    ronde[7] ^= 1;
    // Flipping the low bit turns 0x0f into 0x0e, so this is the message of round 746510.
    ASSERT_TRUE(EVP_Digest(ronde, 8, message, nullptr, EVP_sha256(), nullptr));
    auto autre = hacher_vers_g1(message, "BLS_SIG_BLS12381G1_XMD:SHA-256_SSWU_RO_NUL_");
    EXPECT_FALSE(couplage(*signature, affine(g2_generateur())) == couplage(*autre, *cle));
}

}  // namespace
}  // namespace foliens::vote::bls
