// Tagged unions: a std::variant of records whose kind is named by one member.

#include <foliens/commun/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace foliens::commun::unions {
namespace {

// The defaulted comparisons let the tests compare whole unions: two variants are equal only if
// they hold the same alternative and equal members.
struct Page {
    std::string chemin;
    bool operator==(const Page&) const = default;
};
struct Piece {
    std::string chemin;
    std::string note;
    bool operator==(const Piece&) const = default;
};
struct Dossier {
    std::string chemin;
    std::string id;
    bool operator==(const Dossier&) const = default;
};
// A kind without data: the tag is all that is written for it, as in {"genre":"rien"}.
struct Rien {
    bool operator==(const Rien&) const = default;
};

// The unnamed pointer carries no data; its type alone picks the overload. Absent::Erreur makes the
// member required, so {"genre":"page"} fails with "missing field `chemin`".
constexpr auto decrire_json(const Page*) {
    return enregistrement("Page", membre("chemin", &Page::chemin, Absent::Erreur));
}
constexpr auto decrire_json(const Piece*) {
    return enregistrement("Piece", membre("chemin", &Piece::chemin, Absent::Erreur),
                          membre("note", &Piece::note, Absent::Erreur));
}
constexpr auto decrire_json(const Dossier*) {
    return enregistrement("Dossier", membre("chemin", &Dossier::chemin, Absent::Erreur),
                          membre("id", &Dossier::id, Absent::Erreur));
}
// With no member pointer to deduce the record type from, it has to be given explicitly.
constexpr auto decrire_json(const Rien*) {
    return enregistrement<Rien>("Rien");
}

// Two kinds share the record Dossier.
using Intention = std::variant<Page, Piece, Dossier, Dossier, Rien>;
// The labels after "genre" follow the order of the variant's alternatives: "folien" is index 2 and
// "groupe" index 3, though both hold a Dossier. Reordering one list without the other would attach
// labels to the wrong kinds.
constexpr auto decrire_json(const Intention*) {
    return union_etiquetee("Intention", "genre", "page", "piece", "folien", "groupe", "rien");
}

// Dossier appears twice in the variant, so a plain Dossier cannot choose an alternative; those
// cases name the index with std::in_place_index.
TEST(JsonUnion, chaque_genre_se_lit_et_s_ecrit_etiquette_en_tete) {
    const struct {
        std::string texte;
        Intention attendue;
        std::string ecrit;
    } cas[] = {
        {R"({"genre":"page","chemin":"a/b"})", Page{"a/b"}, R"({"genre":"page","chemin":"a/b"})"},
        {R"({"chemin":"a","id":"x","genre":"groupe"})",
         Intention(std::in_place_index<3>, Dossier{"a", "x"}),
         R"({"genre":"groupe","chemin":"a","id":"x"})"},
        {R"({"id":"x","genre":"folien","chemin":"a"})",
         Intention(std::in_place_index<2>, Dossier{"a", "x"}),
         R"({"genre":"folien","chemin":"a","id":"x"})"},
        {R"( { "genre" : "rien" } )", Rien{}, R"({"genre":"rien"})"},
    };
    for (const auto& [texte, attendue, ecrit] : cas) {
        SCOPED_TRACE(texte);
        auto lu = lire_json<Intention>(texte);
        ASSERT_TRUE(lu.has_value()) << afficher(lu.error());
        // The index is what tells "folien" from "groupe" when the records are the same; checking
        // it apart makes a wrong kind easy to see in the failure output.
        EXPECT_EQ(lu->index(), attendue.index());
        EXPECT_EQ(*lu, attendue);
        // The tag comes first in the output wherever it stood in the input:
        // {"chemin":"a","id":"x","genre":"groupe"} is written back starting with "genre".
        EXPECT_EQ(ecrire_json(*lu), ecrit);
        // The same text goes through a JSON value first and must give the same union as the direct
        // reading.
        auto tenu = depuis_valeur<Intention>(*lire_valeur_json(texte));
        ASSERT_TRUE(tenu.has_value()) << afficher(tenu.error());
        EXPECT_EQ(*tenu, attendue);
    }
}

TEST(JsonUnion, les_erreurs_nomment_l_etiquette_ou_le_membre) {
    // erreur is expected when reading the text directly and ends with a position; erreur_tenue is
    // expected when converting an already read value, which has no position to give. In
    // {"chemin":"a"} the missing tag is reported at column 14, the closing brace. A repeated tag
    // fails at column 23, the end of the second key, but only in the direct reading.
    const struct {
        std::string texte;
        std::string erreur;
        std::string erreur_tenue;
    } cas[] = {
        {R"({"chemin":"a"})", "missing field `genre` at line 1 column 14", "missing field `genre`"},
        {R"({"genre":"page","genre":"page","chemin":"a"})",
         "duplicate field `genre` at line 1 column 23", "(lu)"},
        {R"({"genre":"autre"})",
         "unknown variant `autre`, expected one of `page`, `piece`, `folien`, `groupe`, `rien` "
         "at line 1 column 16",
         "unknown variant `autre`, expected one of `page`, `piece`, `folien`, `groupe`, `rien`"},
        {R"({"genre":1})",
         "invalid type: integer `1`, expected variant identifier at line 1 column 10",
         "invalid type: integer `1`, expected variant identifier"},
        {"[]",
         "invalid type: sequence, expected internally tagged enum Intention at line 1 column 0",
         "invalid type: sequence, expected internally tagged enum Intention"},
        {R"({"genre":"page"})", "missing field `chemin` at line 1 column 16",
         "missing field `chemin`"},
        {R"({"genre":"page","chemin":1})",
         "invalid type: integer `1`, expected a string at line 1 column 26",
         "invalid type: integer `1`, expected a string"},
        {R"({"genre":"page","chemin":"a",})", "trailing comma at line 1 column 30", ""},
    };
    for (const auto& [texte, erreur, erreur_tenue] : cas) {
        SCOPED_TRACE(texte);
        auto lu = lire_json<Intention>(texte);
        ASSERT_FALSE(lu.has_value());
        EXPECT_EQ(afficher(lu.error()), erreur);
        auto valeur = lire_valeur_json(texte);
        // Text that is not valid JSON, such as the trailing comma case, gives no value to convert,
        // so its empty erreur_tenue is never compared.
        if (!valeur)
            continue;
        auto tenu = depuis_valeur<Intention>(*valeur);
        // "(lu)" stands for a conversion that succeeded, so one string comparison covers both
        // outcomes.
        EXPECT_EQ(tenu ? std::string("(lu)") : afficher(tenu.error()), erreur_tenue);
    }
}

TEST(JsonUnion, une_liste_d_unions_se_lit_tout_ou_rien) {
    auto liste = lire_json<std::vector<Intention>>(
        R"([{"genre":"piece","chemin":"a","note":"n"},{"genre":"rien"}])");
    ASSERT_TRUE(liste.has_value()) << afficher(liste.error());
    ASSERT_EQ(liste->size(), 2u);
    // std::get by type compiles here because Piece occurs once in the variant; a Dossier would
    // have to be fetched by index.
    EXPECT_EQ(std::get<Piece>((*liste)[0]), (Piece{"a", "n"}));
    EXPECT_EQ(ecrire_json(*liste),
              R"([{"genre":"piece","chemin":"a","note":"n"},{"genre":"rien"}])");
    auto echec =
        lire_json<std::vector<Intention>>(R"([{"genre":"rien"},{"genre":"piece","chemin":"a"}])");
    ASSERT_FALSE(echec.has_value());
    // One faulty element fails the whole list, even after a good one. The column counts from the
    // start of the whole text: 48 is the closing brace of the second object.
    EXPECT_EQ(afficher(echec.error()), "missing field `note` at line 1 column 48");
}

} // namespace
} // namespace foliens::commun::unions
