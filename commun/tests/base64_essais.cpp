/*
 * Checks Base64 encoding and decoding in the standard and URL alphabets: known pairs in both
 * directions, then malformed inputs with the exact error each must give.
 */
#include <foliens/commun/base64.hpp>

#include <gtest/gtest.h>

namespace fc = foliens::commun;

TEST(Base64, suit_les_vecteurs_de_la_rfc_4648) {
    struct Cas {
        std::string clair, code;
    };
    const Cas cas[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(fc::encoder_base64(c.clair), c.code);
        auto decode = fc::decoder_base64(c.code);
        // Stops the test here on failure, since the next line reads the decoded value.
        ASSERT_TRUE(decode) << c.code;
        EXPECT_EQ(fc::en_texte(*decode), c.clair);
    }
}

TEST(Base64, refuse_les_formes_non_strictes) {
    struct Cas {
        std::string code;
        fc::ErreurBase64 erreur;
    };
    // The expected errors also fix which check wins. "Zm9v" plus a newline has 5 characters, so
    // its length is reported and not the newline, while "Zm 9" has 4 and its space is reported. In
    // "Zh==", "h" is 33, binary 100001, and its low four bits belong to no byte, so they must be
    // zero as in "Zg==".
    const Cas cas[] = {
        {"Zg", fc::ErreurBase64::LongueurInvalide},       // padding required
        {"Zm9", fc::ErreurBase64::LongueurInvalide},
        {"Zh==", fc::ErreurBase64::BitsNonNuls},          // unused bits set
        {"Zm9=", fc::ErreurBase64::BitsNonNuls},
        {"Zg=a", fc::ErreurBase64::RembourrageInvalide},
        {"Z===", fc::ErreurBase64::RembourrageInvalide},
        {"====", fc::ErreurBase64::RembourrageInvalide},
        {"Zg==Zg==", fc::ErreurBase64::RembourrageInvalide},
        {"Zm9v\n", fc::ErreurBase64::LongueurInvalide},
        {"Zm 9", fc::ErreurBase64::CaractereInvalide},
        {"Zm-_", fc::ErreurBase64::CaractereInvalide},    // url alphabet
    };
    for (const auto& c : cas) {
        auto decode = fc::decoder_base64(c.code);
        ASSERT_FALSE(decode) << c.code;
        EXPECT_EQ(decode.error(), c.erreur) << c.code;
    }
    EXPECT_EQ(fc::afficher(fc::ErreurBase64::BitsNonNuls), "Base64 non canonique");
}

TEST(Base64, base64url_sans_rembourrage) {
    // These 24 bits split into 62, 63, 62, 63, the two values whose characters differ between the
    // alphabets.
    const fc::Octets octets{0xfb, 0xff, 0xbf};
    EXPECT_EQ(fc::encoder_base64url(octets), "-_-_");
    EXPECT_EQ(fc::encoder_base64(octets), "+/+/");
    EXPECT_EQ(fc::encoder_base64url("f"), "Zg");
    EXPECT_EQ(fc::encoder_base64url("fo"), "Zm8");
    EXPECT_EQ(*fc::decoder_base64url("-_-_"), octets);
    EXPECT_EQ(fc::en_texte(*fc::decoder_base64url("Zm8")), "fo");
    EXPECT_EQ(fc::decoder_base64url("Zm8=").error(), fc::ErreurBase64::RembourrageInvalide);
    // Five characters leave one over, and its six bits cannot fill a byte.
    EXPECT_EQ(fc::decoder_base64url("Zm9vY").error(), fc::ErreurBase64::LongueurInvalide);
    EXPECT_EQ(fc::decoder_base64url("Zh").error(), fc::ErreurBase64::BitsNonNuls);
    EXPECT_EQ(fc::decoder_base64url("+/+/").error(), fc::ErreurBase64::CaractereInvalide);
}
