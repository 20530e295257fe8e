/*
 * Checks the header block at the top of a page: its exact written form, what the tolerant reader
 * makes of irregular input, and which headers give a page its identity. Most cases pass text
 * through `lire_en_tete`, which yields raw fields and a body, then through `id_en_tete`, which
 * yields an `EnTete` only when the id is usable. `lire_id_en_tete` reaches that same result
 * straight from the text, and the two routes are compared on many inputs.
 */
#include <foliens/format/en_tete.hpp>

#include <gtest/gtest.h>

namespace foliens::format {
namespace {

constexpr std::string_view id_exemple = "123e4567-e89b-42d3-a456-426614174000";

TEST(EnTete, ecrit_exactement_la_forme_du_fichier) {
    EXPECT_EQ(ecrire_en_tete({std::string(id_exemple), "Ordre du jour", 3}, "Texte"),
              "---\nid: 123e4567-e89b-42d3-a456-426614174000\ntitre: \"Ordre du jour\"\nposition: 3\n---\n\nTexte");
}

TEST(EnTete, garde_le_titre_sur_une_ligne_et_le_relit) {
    // Holds characters that could break the header line: a quote, a backslash, a tab, the line
    // separator U+2028, the next-line control U+0085 and U+0001. These are escaped, while DEL (7F)
    // stays raw. The literals are split where a following "e" or "f" would extend the hexadecimal
    // escape.
    const std::string titre = "a\"b\\c\td\xE2\x80\xA8" "e\xC2\x85" "f\x01g\x7F";
    EXPECT_EQ(titre_json(titre), "\"a\\\"b\\\\c\\td\\u2028e\\u0085f\\u0001g\x7F\"");
    const EnTete en_tete{std::string(id_exemple), titre, 7};
    const std::string texte = ecrire_en_tete(en_tete, "corps\n");
    const EnTeteLu lu = lire_en_tete(texte);
    EXPECT_EQ(id_en_tete(lu), en_tete);
    EXPECT_EQ(lu.corps, "corps\n");
}

struct CasLecture {
    std::string nom;
    std::string texte;
    std::map<std::string, std::string> champs;
    std::string corps;
};

TEST(EnTete, lit_les_en_tetes_tolerants) {
    // Without a proper block (no closing line, a byte order mark in front, or a closing line
    // directly under the opening one) there are no fields and the whole text is the body.
    // Otherwise the last value of a key wins, and blank lines after the block are dropped when
    // they are bare LF, but not when they are CRLF. The pair D83D DCDD joins into the single point
    // U+1F4DD.
    const std::vector<CasLecture> cas = {
        {"fins de ligne Windows", "---\r\nid: x\r\ntitre: \"T\"\r\n---\r\n\r\nCorps", {{"id", "x"}, {"titre", "T"}},
         "\r\nCorps"},
        {"fermeture suivie d'espaces", "---\na: b\n---  ", {{"a", "b"}}, ""},
        {"titre sans guillemets", "---\ntitre: R\xC3\xA9union\n---\n", {{"titre", "R\xC3\xA9union"}}, ""},
        {"guillemet égaré", "---\ntitre: R\xC3\xA9union\"\n---\n", {{"titre", "R\xC3\xA9union"}}, ""},
        {"chaîne non terminée", "---\ntitre: \"abc\n---\n", {{"titre", "abc"}}, ""},
        {"texte après la chaîne", "---\ntitre: \"abc\" x\n---\n", {{"titre", "abc\" x"}}, ""},
        {"échappements unicode", "---\ntitre: \"\\u00e9\\ud83d\\udcdd\"\n---\n",
         {{"titre", "\xC3\xA9\xF0\x9F\x93\x9D"}}, ""},
        {"sans fermeture", "---\nid: x\n", {}, "---\nid: x\n"},
        {"marque d'ordre", "\xEF\xBB\xBF---\nid: x\n---\n", {}, "\xEF\xBB\xBF---\nid: x\n---\n"},
        {"bloc vide", "---\n\n---\nTexte", {}, "Texte"},
        {"fermeture collée", "---\n---\nx", {}, "---\n---\nx"},
        {"tirets de trop", "---\na: 1\n----\nb: 2\n---\nx", {{"a", "1"}, {"b", "2"}}, "x"},
        {"lignes diverses", "---\nfoo: bar\nsans deux-points\nfoo: baz\n---\n\n\nx",
         {{"foo", "baz"}}, "x"},
        {"clés exactes", "---\nTitre: A\n---\n", {{"Titre", "A"}}, ""},
        {"chaîne simple accentuée", "---\ntitre: \"Proc\xC3\xA8s \xCE\x91\x7F\"\n---\n",
         {{"titre", "Proc\xC3\xA8s \xCE\x91\x7F"}}, ""},
        {"guillemet au milieu", "---\ntitre: \"a\"b\"\n---\n", {{"titre", "a\"b"}}, ""},
        {"octet hors UTF-8 entre guillemets", "---\ntitre: \"a\xFF\"\n---\n", {{"titre", "a\xFF"}}, ""},
        {"tabulation entre guillemets", "---\ntitre: \"a\tb\"\n---\n", {{"titre", "a\tb"}}, ""},
    };
    for (const auto& c : cas) {
        const EnTeteLu lu = lire_en_tete(c.texte);
        EXPECT_EQ(lu.champs, c.champs) << c.nom;
        EXPECT_EQ(lu.corps, c.corps) << c.nom;
    }
    // The identity alone reads the same from every one of them, with a valid id
    // in front, in the middle, repeated or spoilt by a later line.
    const std::string id = "id: " + std::string(id_exemple) + "\n";
    // `substr` from 4 removes the opening "---\n" so that the id line can be put in its place; the
    // minimum keeps the offset valid for a shorter text. The last variant ends on an unusable id,
    // which must cancel the good one before it on both routes.
    for (const auto& c : cas)
        for (const std::string& texte :
             {c.texte, "---\n" + id + c.texte.substr(std::min<std::size_t>(4, c.texte.size())),
              "---\n" + id + "titre: \"A\"\nposition: 3\n" + id + "titre: B\n---\n" + c.texte,
              "---\n" + id + "position: 3\nid: 42\n---\n" + c.texte}) {
            EXPECT_EQ(lire_id_en_tete(texte), id_en_tete(lire_en_tete(texte))) << c.nom << " : " << texte;
        }
}

TEST(EnTete, lit_l_identite_et_la_position) {
    struct Cas {
        std::string id;
        std::string position;
        std::optional<std::uint32_t> attendue;  // none: no EnTete
    };
    // Each accepted spelling of the id comes back in the plain lower-case form. A position that is
    // negative, empty, not a number or too large falls back to 0 without costing the page its
    // identity: 4294967295 is the largest 32-bit value, and one more gives 0. A bad id, on the
    // other hand, loses the position too.
    const std::vector<Cas> cas = {
        {"123E4567-E89B-42D3-A456-426614174000", "7", 7},
        {"{123e4567-e89b-42d3-a456-426614174000}", "  7  ", 7},
        {"urn:uuid:123e4567-e89b-42d3-a456-426614174000", "+5", 5},
        {"123e4567e89b42d3a456426614174000", "-1", 0},
        {std::string(id_exemple), "4294967296", 0},
        {std::string(id_exemple), "deux", 0},
        {std::string(id_exemple), "", 0},
        {std::string(id_exemple), "4294967295", 4294967295u},
        {"42", "1", std::nullopt},
    };
    for (const auto& c : cas) {
        const std::string texte = "---\nid: " + c.id + "\nposition: " + c.position + "\n---\n";
        const auto en_tete = id_en_tete(lire_en_tete(texte));
        EXPECT_EQ(lire_id_en_tete(texte), en_tete) << c.id;
        ASSERT_EQ(en_tete.has_value(), c.attendue.has_value()) << c.id;
        // Both sides are known to agree by now, so past this line `attendue` holds a value.
        if (!en_tete) continue;
        EXPECT_EQ(en_tete->id, id_exemple);
        EXPECT_EQ(en_tete->position, *c.attendue) << c.position;
        // A missing title is left empty at this level; it is not an error.
        EXPECT_EQ(en_tete->titre, "");
    }
    EXPECT_EQ(id_en_tete(lire_en_tete("---\ntitre: x\n---\n")), std::nullopt);
}

// A block without an id may belong to the user's own text, so it stays in the body and is not cut
// away; with an id, the block and the blank line after it are removed.
TEST(EnTete, donne_tout_le_texte_comme_corps_d_une_page_sans_identite) {
    const std::string sans_id = "---\ntitre: Notes\nauteur: moi\n---\n\nTexte";
    EXPECT_EQ(corps_de_page(sans_id), sans_id);
    const std::string avec_id = ecrire_en_tete({std::string(id_exemple), "T", 0}, "Texte");
    EXPECT_EQ(corps_de_page(avec_id), "Texte");
}

}  // namespace
}  // namespace foliens::format
