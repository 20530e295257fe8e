#include <foliens/commun/caracteres.hpp>
#include <foliens/commun/texte.hpp>

#include <gtest/gtest.h>

namespace fc = foliens::commun;

TEST(Texte, reconnait_l_utf8_valide_et_refuse_les_sequences_fautives) {
    struct Cas {
        std::string octets;
        bool valide;
    };
    const Cas cas[] = {
        {"", true},
        {"abc", true},
        {"\xc3\xa9t\xc3\xa9", true},              // été
        {"\xf0\x9f\x98\x80", true},               // U+1F600
        {"\xc3", false},                          // truncated
        {"\xc0\xaf", false},                      // overlong "/"
        {"\xed\xa0\x80", false},                  // surrogate D800
        {"\xf4\x90\x80\x80", false},              // above U+10FFFF
        {"\xff", false},
    };
    for (const auto& c : cas)
        EXPECT_EQ(fc::est_utf8_valide(c.octets), c.valide) << c.octets;
}

// Long ASCII runs are checked by words and blocks of words: a fault or a
// character at any offset of a run, a word or block boundary included, is
// still seen.
TEST(Texte, voit_une_sequence_a_chaque_place_d_un_long_texte_ascii) {
    for (std::size_t place = 0; place <= 140; ++place) {
        std::string texte(140, 'x');
        EXPECT_TRUE(fc::est_utf8_valide(std::string(texte).insert(place, "\xc3\xa9"))) << place;
        EXPECT_FALSE(fc::est_utf8_valide(std::string(texte).insert(place, "\xff"))) << place;
        EXPECT_FALSE(fc::est_utf8_valide(std::string(texte).insert(place, "\xc3"))) << place;
    }
}

TEST(Texte, remplace_chaque_sequence_invalide_par_u_fffd) {
    EXPECT_EQ(fc::decoder_utf8_avec_pertes("a\xff" "b"), "a\xef\xbf\xbd" "b");
    // A truncated three-byte sequence is one maximal subpart: one U+FFFD.
    EXPECT_EQ(fc::decoder_utf8_avec_pertes("\xe2\x82" "x"), "\xef\xbf\xbd" "x");
    EXPECT_EQ(fc::decoder_utf8_avec_pertes("déjà"), "déjà");
}

TEST(Texte, compose_en_nfc) {
    EXPECT_EQ(fc::normaliser_nfc("e\xcc\x81t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(fc::normaliser_nfc(std::string("Banc/Notes\0\x7f", 12)), std::string("Banc/Notes\0\x7f", 12));
    EXPECT_TRUE(fc::est_nfc("\xc3\xa9t\xc3\xa9"));
    EXPECT_FALSE(fc::est_nfc("e\xcc\x81"));
    EXPECT_FALSE(fc::est_nfc("\xff"));
}

TEST(Texte, replie_la_casse_completement_et_donne_une_cle_commune) {
    EXPECT_EQ(fc::replier_casse("Straße"), "strasse");
    EXPECT_EQ(fc::replier_casse("ΣΑΣ"), "σασ");
    EXPECT_EQ(fc::cle_sans_casse("ÉTÉ"), fc::cle_sans_casse("e\xcc\x81t\xc3\xa9"));
    EXPECT_EQ(fc::cle_sans_casse("ÉTÉ"), "été");
}

TEST(Texte, change_la_casse_sans_dependre_de_la_langue) {
    EXPECT_EQ(fc::minuscules("ΣΑΣ ÉCOLE"), "σας école");
    EXPECT_EQ(fc::majuscules("straße"), "STRASSE");
    EXPECT_EQ(fc::minuscules("I"), "i");  // no Turkish dotless i
}

TEST(Texte, rogne_les_espaces_unicode) {
    struct Cas {
        std::string entree, rognee;
    };
    const Cas cas[] = {
        {"  a b \t\n", "a b"},
        {"\xc2\xa0x\xe2\x80\x83", "x"},    // NBSP, EM SPACE
        {"\xe3\x80\x80y\xe3\x80\x80", "y"},  // IDEOGRAPHIC SPACE
        {"\xe2\x80\x8bz", "\xe2\x80\x8bz"},  // ZERO WIDTH SPACE is not White_Space
        {"   ", ""},
        {"", ""},
        {"\x0b\x0c\rv\x1f", "v\x1f"},        // VT, FF, CR; U+001F is not White_Space
        {"\xc2\x85w\x08", "w\x08"},          // NEL; backspace is not
        {"a\xc2\xa0", "a"},                  // ASCII at one end only
        {"\x7f" "b\x7f", "\x7f" "b\x7f"},        // DEL is not
        {"~ ", "~"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(fc::rogner(c.entree), c.rognee) << c.entree;
    EXPECT_EQ(fc::rogner_debut("  a "), "a ");
    EXPECT_EQ(fc::rogner_fin("  a "), "  a");
}

TEST(Texte, coupe_sans_partager_un_caractere) {
    struct Cas {
        std::string texte;
        std::size_t maximum;
        std::string coupe;
    };
    const Cas cas[] = {
        {"abc", 10, "abc"},
        {"abc", 2, "ab"},
        {"aé", 2, "a"},       // é is two bytes
        {"aé", 3, "aé"},
        {"😀x", 3, ""},
        {"😀x", 4, "😀"},
        {"abc", 0, ""},
    };
    for (const auto& c : cas)
        EXPECT_EQ(fc::couper_utf8(c.texte, c.maximum), c.coupe) << c.texte << " " << c.maximum;
    EXPECT_EQ(fc::nombre_de_caracteres("aé😀"), 3u);
}

TEST(Texte, garde_les_premiers_caracteres_sans_couper_une_sequence) {
    const struct {
        std::string texte;
        std::size_t nombre;
        std::string debut;
    } cas[] = {
        {"aé😀b", 0, ""},     {"aé😀b", 2, "aé"}, {"aé😀b", 3, "aé😀"},
        {"aé😀b", 9, "aé😀b"}, {"a\xff" "bc", 2, "a\xff"}, {"", 3, ""},
    };
    for (const auto& c : cas)
        EXPECT_EQ(fc::premiers_caracteres(c.texte, c.nombre), c.debut) << c.texte << " " << c.nombre;
}
