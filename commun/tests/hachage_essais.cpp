/*
 * Compares the hashing helpers with known values: SHA-2, HMAC, HKDF, SipHash-1-3 and the short
 * text hash built on it, then covers random bytes and hexadecimal decoding. The lengths tested
 * cluster around the 8-byte SipHash block, where an error in handling the last partial block would
 * show.
 */
#include <foliens/commun/hachage.hpp>
#include <foliens/commun/hex.hpp>

#include <gtest/gtest.h>

#include <cstdio>

namespace fc = foliens::commun;

TEST(Hachage, sha2_suit_les_vecteurs_publies) {
    EXPECT_EQ(fc::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(fc::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(fc::sha512_hex("abc"),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    fc::Sha256Progressif progressif;
    // The text is cut unevenly to show that the digest depends on the bytes and not on how they
    // were divided between calls.
    progressif.ajouter("a");
    progressif.ajouter("bc");
    EXPECT_EQ(progressif.terminer(), fc::sha256("abc"));
    EXPECT_EQ(progressif.terminer(), fc::sha256(""));  // starts afresh
}

TEST(Hachage, hmac_et_hkdf_suivent_les_rfc) {
    // RFC 4231, test case 2.
    auto cle = fc::vue_octets("Jefe");
    auto mac = fc::hmac_sha256(cle, fc::vue_octets("what do ya want for nothing?"));
    EXPECT_EQ(fc::hex_minuscules(mac), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");

    // RFC 5869, test case 1.
    auto ikm = fc::decoder_hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
    auto sel = fc::decoder_hex("000102030405060708090a0b0c");
    auto info = fc::decoder_hex("f0f1f2f3f4f5f6f7f8f9");
    ASSERT_TRUE(ikm && sel && info);
    auto okm = fc::hkdf_sha256(*ikm, *sel, *info, 42);
    ASSERT_TRUE(okm);
    EXPECT_EQ(fc::hex_minuscules(*okm),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    // HKDF yields at most 255 blocks of 32 bytes, 8160 in all, so 8161 is refused; a length of
    // zero is refused as well.
    EXPECT_EQ(fc::hkdf_sha256(*ikm, *sel, *info, 0).error(), fc::ErreurHachage::LongueurHkdf);
    EXPECT_EQ(fc::hkdf_sha256(*ikm, *sel, *info, 255 * 32 + 1).error(), fc::ErreurHachage::LongueurHkdf);
}

TEST(Hachage, le_hachage_de_texte_donne_les_valeurs_attendues) {
    EXPECT_EQ(fc::hachage_texte(""), "30406ea523c53def");
    EXPECT_EQ(fc::hachage_texte("abc"), "ef09e0f4895a251d");
    // Every length around a block boundary gives 16 digits, and texts differ.
    std::string texte;
    // Empty at first, so the first comparison holds by itself; from the second round on, each hash
    // is compared with that of the text one letter shorter.
    std::string precedent;
    for (int i = 0; i < 20; ++i) {
        auto valeur = fc::hachage_texte(texte);
        EXPECT_EQ(valeur.size(), 16u);
        EXPECT_NE(valeur, precedent);
        precedent = valeur;
        texte.push_back('x');
    }
}

TEST(Hachage, siphash13_suit_la_reference_autour_des_blocs) {
    // Zero-key SipHash-1-3 of the bytes 00, 01, … n-1 (reference implementation).
    struct Cas {
        std::uint8_t longueur;
        std::uint64_t valeur;
    };
    // Each trio sits just below, on and just above a multiple of 8 bytes.
    const Cas cas[] = {
        {7, 0x2f098ab0c751325aULL},  {8, 0xead411e67ebe2eeaULL},  {9, 0x75927f9d95124362ULL},
        {15, 0xf30eb725bb91c9eaULL}, {16, 0x8972188433a5c5b7ULL}, {17, 0x4883c49a2c009c1dULL},
    };
    for (const auto& c : cas) {
        fc::Octets message;
        for (std::uint8_t i = 0; i < c.longueur; ++i)
            message.push_back(i);
        EXPECT_EQ(fc::siphash13(message), c.valeur) << int(c.longueur);
    }
    // The text hash is the hash of the text followed by 0xff, whatever its
    // length around a block (it hashes the text where it lies).
    for (std::uint8_t longueur : {6, 7, 8, 15, 16, 17}) {
        std::string texte;
        for (std::uint8_t i = 0; i < longueur; ++i)
            texte.push_back(static_cast<char>(i));
        fc::Octets message(texte.begin(), texte.end());
        // The extra byte moves the boundary: a text of 7 gives a message of 8, exactly one block,
        // and a text of 15 gives 16.
        message.push_back(0xff);
        // Sixteen digits and the final zero. The format pads with leading zeros, without which a
        // small value would give a shorter text.
        char attendu[17];
        std::snprintf(attendu, sizeof attendu, "%016llx", static_cast<unsigned long long>(fc::siphash13(message)));
        EXPECT_EQ(fc::hachage_texte(texte), attendu) << int(longueur);
    }
}

TEST(Hachage, tire_des_octets_aleatoires_differents) {
    auto a = fc::octets_aleatoires(32);
    auto b = fc::octets_aleatoires(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    // Two equal draws of 32 bytes are too unlikely to happen by chance, so equality would mean a
    // generator that repeats itself.
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(fc::egaux_en_temps_constant(*a, *a));
    EXPECT_FALSE(fc::egaux_en_temps_constant(*a, *b));
}

TEST(Hachage, decode_l_hexadecimal_et_refuse_le_reste) {
    // Both letter cases are accepted, even within one pair. The two refusals are kept apart: "abc"
    // has valid digits but an odd length, "zz" an even length but no valid digit.
    EXPECT_EQ(fc::decoder_hex("00fFa0"), (fc::Octets{0x00, 0xff, 0xa0}));
    EXPECT_EQ(fc::decoder_hex("abc").error(), fc::ErreurHex::LongueurImpaire);
    EXPECT_EQ(fc::decoder_hex("zz").error(), fc::ErreurHex::CaractereInvalide);
}
