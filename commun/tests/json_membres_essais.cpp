// Member types read strictly: integers and their ranges, floats, texts,
// lists, maps, optional and nested records; and members that convert.

#include "json_exemples.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <expected>
#include <string>

namespace foliens::commun::exemples {
namespace {

// The position is left out so that one expected text serves both the read from text and the read
// from a held value.
struct CasMembres {
    std::string texte;
    std::string erreur; // without position
};

// Numbers fail in two ways. An integer outside the member's range is an "invalid value", while a
// number held as a float is an "invalid type" even when it is whole, as 3.0 is. So
// 9223372036854775808 for i64 is an invalid value, since it still fits an unsigned 64-bit integer,
// but 18446744073709551616 for u64 fits no integer and is reported as a float.
TEST(JsonMembres, les_membres_stricts_refusent_les_autres_types) {
    const CasMembres cas[] = {
        {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"u32":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"u32":3.0})", "invalid type: floating point `3.0`, expected u32"},
        {R"({"u32":1e2})", "invalid type: floating point `100.0`, expected u32"},
        {R"({"u32":-0})", "invalid type: floating point `-0.0`, expected u32"},
        {R"({"u32":"3"})", R"(invalid type: string "3", expected u32)"},
        {R"({"u32":true})", "invalid type: boolean `true`, expected u32"},
        {R"({"u8":256})", "invalid value: integer `256`, expected u8"},
        {R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
        {R"({"u64":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        {R"({"i64":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"i64":-9223372036854775809})",
         "invalid type: floating point `-9.223372036854776e18`, expected i64"},
        {R"({"f64":"5"})", R"(invalid type: string "5", expected f64)"},
        {R"({"f64":null})", "invalid type: null, expected f64"},
        {R"({"texte":null})", "invalid type: null, expected a string"},
        {R"({"texte":5})", "invalid type: integer `5`, expected a string"},
        {R"({"texte":{}})", "invalid type: map, expected a string"},
        {R"({"booleen":"a\"b\\c\nd\u0001\u007f"})",
         R"(invalid type: string "a\"b\\c\nd\u{1}\u{7f}", expected a boolean)"},
        {R"({"booleen":0})", "invalid type: integer `0`, expected a boolean"},
        {R"({"liste":{}})", "invalid type: map, expected a sequence"},
        {R"({"liste":[1,-2]})", "invalid value: integer `-2`, expected u32"},
        {R"({"carte":[]})", "invalid type: sequence, expected a map"},
        {R"({"carte":{"a":1}})", "invalid type: integer `1`, expected a string"},
        {R"({"option":1})", "invalid type: integer `1`, expected a string"},
        {R"({"deplacement":"a"})", R"(invalid type: string "a", expected struct Deplacement)"},
        {R"({"deplacement":{"de":"a"}})", "missing field `vers`"},
        {R"({"etat":"Ouvert"})",
         "unknown variant `Ouvert`, expected one of `ouvert`, `ferme`, `archive`"},
        {R"({"etat":null})", "invalid type: null, expected enum Etat"},
    };
    for (const auto& [texte, erreur] : cas) {
        SCOPED_TRACE(texte);
        auto du_texte = lire_json<Scalaires>(texte);
        ASSERT_FALSE(du_texte.has_value());
        // `message` is the bare text; `afficher` would append the position, which the next line
        // checks separately.
        EXPECT_EQ(du_texte.error().message, erreur);
        EXPECT_TRUE(du_texte.error().positionnee());
        // The same member from a held value: the same text, no position.
        auto valeur = lire_valeur_json(texte);
        // Each text is valid JSON with one bad member, so this first step must succeed and both
        // routes must meet the same failure.
        ASSERT_TRUE(valeur.has_value());
        auto tenu = depuis_valeur<Scalaires>(*valeur);
        ASSERT_FALSE(tenu.has_value());
        EXPECT_EQ(afficher(tenu.error()), erreur);
    }
}

// Uses the outermost value of each integer type, the neighbours of the numbers refused in the
// table above.
TEST(JsonMembres, les_membres_stricts_lisent_leurs_valeurs) {
    auto lu = lire_json<Scalaires>(
        R"({"u32":4294967295,"i32":-2147483648,"u64":18446744073709551615,)"
        R"("i64":-9223372036854775808,"u8":255,"f64":5,"texte":"é","booleen":true,)"
        R"("liste":[1,2],"carte":{"b":"2","a":"1","b":"3"},"option":null,)"
        R"("deplacement":["a","b"],"etat":"archive"})");
    ASSERT_TRUE(lu.has_value()) << afficher(lu.error());
    EXPECT_EQ(lu->u32, 4294967295u);
    // 2147483648 may not fit an `int`, so the minimum is written without that literal.
    EXPECT_EQ(lu->i32, -2147483647 - 1);
    EXPECT_EQ(lu->u64, 18446744073709551615u);
    EXPECT_EQ(lu->i64, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(lu->u8, 255);
    // The one loosening between number types: a float member takes the integer 5.
    EXPECT_EQ(lu->f64, 5.0);
    EXPECT_EQ(lu->texte, "é");
    EXPECT_TRUE(lu->booleen);
    EXPECT_EQ(lu->liste, (std::vector<std::uint32_t>{1, 2}));
    // The text gives "b" twice and the later "3" wins; a map member does not refuse repeated keys.
    EXPECT_EQ(lu->carte, (std::map<std::string, std::string>{{"a", "1"}, {"b", "3"}}));
    EXPECT_EQ(lu->option, std::nullopt);
    // A nested record may use the array form inside an outer record in object form.
    EXPECT_EQ(lu->deplacement, (Deplacement{"a", "b"}));
    EXPECT_EQ(lu->etat, Etat::Archive);
    EXPECT_EQ(ecrire_json(lu->carte), R"({"a":"1","b":"3"})");
}

// A lenient conversion in the style of the chat records: any value, never fails.
std::int64_t entier_permissif(nlohmann::json valeur) {
    // Floats don't pass this test, so 1.5 falls through to the final 0.
    if (valeur.is_number_integer())
        return valeur.get<std::int64_t>();
    if (valeur.is_string()) {
        const auto& texte = valeur.get_ref<const std::string&>();
        std::int64_t nombre = 0;
        // `from_chars` stops at the first byte it can't use, so reaching the end has to be checked
        // as well: "42" gives 42, while "42x" stops at the x and ends as 0. Text too large for 64
        // bits sets the error code and also ends as 0.
        const auto [fin, code] = std::from_chars(texte.data(), texte.data() + texte.size(), nombre);
        if (code == std::errc{} && fin == texte.data() + texte.size())
            return nombre;
    }
    if (valeur.is_boolean())
        return valeur.get<bool>() ? 1 : 0;
    // Null, lists, objects, floats and unreadable texts all end here, so 0 may mean "absent" as
    // well as a real zero.
    return 0;
}

// A conversion that may refuse its value.
std::expected<std::string, std::string> jeton(nlohmann::json valeur) {
    // An empty string is refused like a wrong type, so a converted token is never empty.
    if (valeur.is_string() && !valeur.get_ref<const std::string&>().empty())
        return valeur.get<std::string>();
    // This text becomes the message of the read error, with the position appended when the source
    // is a text.
    return std::unexpected(std::string("jeton vide ou absent"));
}

// Its members go through conversions, so the JSON type of a member can differ from its C++ type.
struct Souple {
    std::int64_t id = 0;
    std::int64_t horodatage = -1; // not what the conversion gives for null
    // Has the same name as the conversion function; in `decrire_json`, outside the struct, a plain
    // `jeton` means the function.
    std::string jeton;
};

// Shows three ways to treat a missing member. `id` is an error. `horodatage`, with no rule given,
// gets its conversion applied to null. `jeton` keeps its default without being converted, which
// matters because its conversion refuses null. `jeton` is also left out on writing when it is
// empty.
constexpr auto decrire_json(const Souple*) {
    return enregistrement(
        "Souple", membre_converti("id", &Souple::id, entier_permissif, Absent::Erreur),
        membre_converti("horodatage", &Souple::horodatage, entier_permissif),
        membre_converti("jeton", &Souple::jeton, jeton, Absent::Defaut, Ecrit::OmisSiVide));
}

// The conversion receives whatever value stands there, so a string, an object, a boolean or null
// can fill an integer member. A required member only has to be present: `"id":null` is accepted
// and gives 0.
TEST(JsonMembres, un_membre_converti_prend_toute_valeur_json) {
    auto lu = lire_json<Souple>(R"({"id":"42","horodatage":{"a":[1]},"jeton":"j"})");
    ASSERT_TRUE(lu.has_value()) << afficher(lu.error());
    EXPECT_EQ(lu->id, 42);
    EXPECT_EQ(lu->horodatage, 0);
    auto tableau = lire_json<Souple>(R"([true,null])");
    ASSERT_TRUE(tableau.has_value()) << afficher(tableau.error());
    EXPECT_EQ(tableau->id, 1);
    auto valeur = lire_valeur_json(R"({"id":null,"horodatage":"17","jeton":"x"})");
    ASSERT_TRUE(valeur.has_value());
    auto tenu = depuis_valeur<Souple>(*valeur);
    ASSERT_TRUE(tenu.has_value());
    EXPECT_EQ(tenu->horodatage, 17);
    // Writing uses the converted members, not the input: the string "17" comes back as the number
    // 17 and the null id as 0.
    EXPECT_EQ(ecrire_json(*tenu), R"({"id":0,"horodatage":17,"jeton":"x"})");
    EXPECT_EQ(ecrire_json(Souple{.id = 3, .horodatage = 0, .jeton = {}}),
              R"({"id":3,"horodatage":0})");
}

// The member's own initial value is -1, so reading 0 proves that the conversion ran on null. `[1]`
// ends before the second place and is treated like the object without the name.
TEST(JsonMembres, un_membre_converti_absent_prend_la_valeur_de_null) {
    for (const char* texte : {R"({"id":1})", "[1]"}) {
        SCOPED_TRACE(texte);
        auto lu = lire_json<Souple>(texte);
        ASSERT_TRUE(lu.has_value());
        EXPECT_EQ(lu->horodatage, 0);
        auto tenu = depuis_valeur<Souple>(*lire_valeur_json(texte));
        ASSERT_TRUE(tenu.has_value());
        EXPECT_EQ(tenu->horodatage, 0);
    }
}

TEST(JsonMembres, un_membre_converti_echoue_encore_sur_le_json_mal_forme) {
    // Here the expected texts include the position, because the comparison goes through
    // `afficher`. The conversion of `id` accepts any value, yet `[1,]` still fails: its syntax is
    // checked before the conversion could see it.
    const CasMembres cas[] = {
        {R"({"horodatage":1})", "missing field `id` at line 1 column 16"},
        {R"({"id":[1,]})", "trailing comma at line 1 column 10"},
        {R"({"id":1,"id":2})", "duplicate field `id` at line 1 column 12"},
        {R"({"id":1,"jeton":3})", "jeton vide ou absent at line 1 column 17"},
    };
    for (const auto& [texte, erreur] : cas) {
        SCOPED_TRACE(texte);
        auto lu = lire_json<Souple>(texte);
        ASSERT_FALSE(lu.has_value());
        EXPECT_EQ(afficher(lu.error()), erreur);
    }
    // An empty token that is present is refused, although an absent one is accepted with the same
    // empty result.
    auto tenu = depuis_valeur<Souple>(nlohmann::json{{"id", 1}, {"jeton", ""}});
    ASSERT_FALSE(tenu.has_value());
    EXPECT_EQ(afficher(tenu.error()), "jeton vide ou absent");
    // A refusal by a conversion has its own kind, apart from syntax errors and repeated names.
    EXPECT_EQ(tenu.error().genre, GenreErreurJson::Conversion);
}

// `ordered_json` keeps names in the order of insertion, where `nlohmann::json` sorts them; the
// member's type alone makes the difference.
struct Verbatim {
    nlohmann::ordered_json corps;
};
constexpr auto decrire_json(const Verbatim*) {
    return enregistrement("Verbatim", membre("corps", &Verbatim::corps, Absent::Erreur));
}

// Reads and writes back, so the reader and the writer must both respect the order. The last case
// checks that numbers come back in the same spelling, the sign of -0.0 and the largest unsigned
// 64-bit integer included.
TEST(JsonMembres, une_valeur_ordonnee_garde_l_ordre_ecrit) {
    const struct {
        const char* texte;
        const char* ecrit;
    } cas[] = {
        {R"({"corps":{"z":1,"a":[{"y":2,"b":null}],"m":"é"}})",
         R"({"corps":{"z":1,"a":[{"y":2,"b":null}],"m":"é"}})"},
        // A repeated name stays in its first place with its last value.
        {R"({"corps":{"z":1,"a":2,"z":3}})", R"({"corps":{"z":3,"a":2}})"},
        {R"({"corps":[1.5e20,-0.0,18446744073709551615]})", R"({"corps":[1.5e20,-0.0,18446744073709551615]})"},
    };
    for (const auto& [texte, ecrit] : cas) {
        SCOPED_TRACE(texte);
        auto lu = lire_json<Verbatim>(texte);
        ASSERT_TRUE(lu.has_value()) << afficher(lu.error());
        EXPECT_EQ(ecrire_json(*lu), ecrit);
    }
    // From a held value: that value's order.
    auto tenu = depuis_valeur<Verbatim>(nlohmann::json{{"corps", {{"z", 1}, {"a", 2}}}});
    ASSERT_TRUE(tenu.has_value());
    EXPECT_EQ(ecrire_json(*tenu), R"({"corps":{"a":2,"z":1}})");
}

TEST(JsonMembres, une_valeur_tenue_construite_en_code_se_lit_aussi) {
    // Integers built in code are signed in nlohmann::json: still integers here.
    nlohmann::json valeur = {{"u32", 7}, {"i64", -3}, {"f64", 2}, {"liste", {1, 2}}};
    // No text is involved, so this covers the signed integers that reading `7` from a text would
    // not produce.
    auto lu = depuis_valeur<Scalaires>(valeur);
    ASSERT_TRUE(lu.has_value()) << afficher(lu.error());
    EXPECT_EQ(lu->u32, 7u);
    EXPECT_EQ(lu->i64, -3);
    // The integer 2 fills the float member here as it does from a text.
    EXPECT_EQ(lu->f64, 2.0);
    EXPECT_EQ(lu->liste.size(), 2u);
    EXPECT_EQ(afficher(depuis_valeur<Scalaires>(nlohmann::json{{"u32", -1}}).error()),
              "invalid value: integer `-1`, expected u32");
    // One entry too many is reported with the array's real size, 3.
    EXPECT_EQ(afficher(depuis_valeur<Deplacement>(nlohmann::json::array({"a", "b", "c"})).error()),
              "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(afficher(depuis_valeur<Deplacement>(nlohmann::json(1.5)).error()),
              "invalid type: floating point `1.5`, expected struct Deplacement");
}

// Two records whose member converts by the UUID conversion: one names it (read
// in place from a string), the other goes through a function of its own that
// calls it (read as a held value first, the general way).
struct AvecUuid {
    std::string id;
    std::string nom;
};
constexpr auto decrire_json(const AvecUuid*) {
    return enregistrement("AvecUuid", membre_converti("id", &AvecUuid::id, &uuid_json, Absent::Erreur),
                          membre("nom", &AvecUuid::nom, Absent::Defaut));
}
// Being a different function from `uuid_json`, it keeps the second record on the general path. If
// that record named `uuid_json` directly, both would take the same path and the comparison would
// prove nothing.
std::expected<std::string, std::string> uuid_par_valeur(nlohmann::json valeur) { return uuid_json(std::move(valeur)); }
struct AvecUuidTenu {
    std::string id;
    std::string nom;
};
constexpr auto decrire_json(const AvecUuidTenu*) {
    return enregistrement("AvecUuidTenu", membre_converti("id", &AvecUuidTenu::id, &uuid_par_valeur, Absent::Erreur),
                          membre("nom", &AvecUuidTenu::nom, Absent::Defaut));
}

// The general path serves as the reference: for each input, the in-place path must agree on
// success, value, message and position.
TEST(JsonMembres, un_uuid_lu_sur_place_donne_la_valeur_et_l_erreur_de_sa_conversion) {
    const std::string canonique = "3f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6b";
    for (const std::string& valeur : std::vector<std::string>{
             "\"" + canonique + "\"", R"("3F1C9A2E-7B4D-4E8F-9A0B-1C2D3E4F5A6B")", R"("{3f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6b}")",
          R"("urn:uuid:3f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6b")", R"("3f1c9a2e7b4d4e8f9a0b1c2d3e4f5a6b")",
          R"("\u0033f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6b")", R"("42")", R"("")", R"("é\"")", R"("3f1c9a2e-7b4d")",
          R"( "3f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6b" )", "42", "null", "true", "[]", "{}", R"("abc)", R"("\x")",
          "\"a\x01\""}) {
        SCOPED_TRACE(valeur);
        // Tries `id` as the only member, then between a known and an unknown one, so a reader that
        // stops at the wrong byte after the value fails on what follows.
        for (const std::string& texte : {R"({"id":)" + valeur + "}", R"({"nom":"n","id":)" + valeur + R"(,"nom2":1})"}) {
            auto sur_place = lire_json<AvecUuid>(texte);
            auto tenu = lire_json<AvecUuidTenu>(texte);
            ASSERT_EQ(sur_place.has_value(), tenu.has_value()) << texte;
            if (sur_place) {
                // Whatever the spelling, the value kept is the lowercase form with hyphens.
                EXPECT_EQ(sur_place->id, canonique);
                EXPECT_EQ(sur_place->id, tenu->id);
                EXPECT_EQ(sur_place->nom, tenu->nom);
            } else {
                // An error may quote the record's type name, the one difference allowed between
                // the two. It is swapped before comparing; 12 is the length of "AvecUuidTenu".
                std::string attendu = afficher(tenu.error());
                const auto nom = attendu.find("AvecUuidTenu");
                if (nom != std::string::npos) attendu.replace(nom, 12, "AvecUuid");
                EXPECT_EQ(afficher(sur_place.error()), attendu);
            }
        }
    }
}

} // namespace
} // namespace foliens::commun::exemples
