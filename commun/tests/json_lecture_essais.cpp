// Reading records: the two forms, member matching, positions, and the
// differences between a text and a held value.

#include "json_exemples.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace foliens::commun::exemples {
namespace {

// The error is the full text with its position, or "(lu)" where the read must succeed.
struct Cas {
    std::string texte;
    std::string erreur;
};

// Success comes back as the text "(lu)", so one table can mix accepted and refused inputs, and a
// read that wrongly succeeds shows up as an ordinary text mismatch.
template <class T> std::string erreur_de(std::string_view texte) {
    auto lu = lire_json<T>(texte);
    return lu ? std::string("(lu)") : afficher(lu.error());
}

// Goes the other way round: the text first becomes a held value, and the record is then read from
// that value. Errors of the second step carry no position, since the text is gone by then. The
// prefix on the first step keeps a syntax error from passing for a record error.
template <class T> std::string erreur_de_valeur(std::string_view texte) {
    auto valeur = lire_valeur_json(texte);
    if (!valeur)
        return "(texte illisible) " + afficher(valeur.error());
    auto lu = depuis_valeur<T>(*valeur);
    return lu ? std::string("(lu)") : afficher(lu.error());
}

// The 23 members in declaration order, each at a value of its type.
const std::string tableau_complet =
    R"([1,"a","","","",0,"",null,"","",false,"",{},[],false,0,"",null,null,0,"",0,false])";

TEST(JsonLecture, les_erreurs_de_lecture_portent_leur_position) {
    // In `{"id":1,"id":2}` the second name closes at byte 12, where the repeat is reported before
    // its value is read; when a closing brace follows at once, it is counted too and gives 13. A
    // wrong scalar is consumed before the refusal, so `"1"` for id is reported at its closing
    // quote, column 9. A wrong container is refused before its bracket: `[]` for reactions is
    // reported at the colon, column 20.
    const Cas cas[] = {
        {"{}", "missing field `id` at line 1 column 2"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\n", "EOF while parsing a value at line 2 column 0"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"null", "invalid type: null, expected struct Message at line 1 column 4"},
        {R"("salut \"toi\"")",
         R"(invalid type: string "salut \"toi\"", expected struct Message at line 1 column 15)"},
        {"5", "invalid type: integer `5`, expected struct Message at line 1 column 1"},
        {"[]", "invalid length 0, expected struct Message with 23 elements at line 1 column 2"},
        {R"({"id":1} {"id":2})", "trailing characters at line 1 column 10"},
        {R"({"id":1,"id":2})", "duplicate field `id` at line 1 column 12"},
        {R"({"id":1,"id"})", "duplicate field `id` at line 1 column 13"},
        {"{\n  \"id\": 1,\n  \"id\": 2\n}", "duplicate field `id` at line 3 column 6"},
        {"{\"id\":1,\n\"token\":5}",
         "invalid type: integer `5`, expected a string at line 2 column 9"},
        {R"({"id":"1"})", R"(invalid type: string "1", expected i64 at line 1 column 9)"},
        {R"({"token":"a"})", "missing field `id` at line 1 column 13"},
        {R"({"id":1,"reactions":[]})",
         "invalid type: sequence, expected a map at line 1 column 20"},
        {R"({"id":1,"reactionsSelf":{"a":1}})",
         "invalid type: map, expected a sequence at line 1 column 24"},
        {R"({"id":1,"reactions":{"a":"1"}})",
         R"(invalid type: string "1", expected i64 at line 1 column 28)"},
    };
    for (const auto& [texte, erreur] : cas) {
        // The assertions in the loop share the same lines for every case, so the trace is what
        // tells which input failed.
        SCOPED_TRACE(texte);
        EXPECT_EQ(erreur_de<Message>(texte), erreur);
    }
}

// These texts fail before any record type is involved, so they are read as plain values.
TEST(JsonLecture, les_erreurs_du_texte_json_ont_leurs_textes) {
    const Cas cas[] = {
        {"[1,]", "trailing comma at line 1 column 4"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"a")", "EOF while parsing an object at line 1 column 4"},
        {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
        {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {R"("abc)", "EOF while parsing a string at line 1 column 4"},
        {R"("\)", "EOF while parsing a string at line 1 column 2"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"nulL", "expected ident at line 1 column 4"},
        {"x", "expected value at line 1 column 1"},
        {"[1] x", "trailing characters at line 1 column 5"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1ex", "invalid number at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[-1e400]", "number out of range at line 1 column 7"},
        {"1000000000000000000000000000000e300", "number out of range at line 1 column 35"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\u12G4")", "invalid escape at line 1 column 7"},
        {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
        {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\ud800\n")", "unexpected end of hex escape at line 1 column 9"},
        {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
        {"\"a\tb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"{\"a\x01\":1}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
    };
    for (const auto& [texte, erreur] : cas) {
        SCOPED_TRACE(texte);
        auto lu = lire_valeur_json(texte);
        // Must stop the test here, because calling `error()` on a result that holds a value is
        // undefined.
        ASSERT_FALSE(lu.has_value());
        EXPECT_EQ(afficher(lu.error()), erreur);
        // Repeated names and refused conversions have kinds of their own; each case in this table
        // must stay plain syntax.
        EXPECT_EQ(lu.error().genre, GenreErreurJson::Syntaxe);
    }
}

// Read from the text, the record sees both `id` names and refuses the second, which closes at byte
// 24. The held value has already merged them, so the record finds a single `id` of 2 and nothing
// is left to refuse.
TEST(JsonLecture, un_nom_en_double_echoue_du_texte_mais_pas_d_une_valeur_tenue) {
    const std::string texte = R"({"id":1,"token":"a","id":2})";
    EXPECT_EQ(erreur_de<Message>(texte), "duplicate field `id` at line 1 column 24");
    auto valeur = lire_valeur_json(texte);
    ASSERT_TRUE(valeur.has_value());
    auto lu = depuis_valeur<Message>(*valeur);
    ASSERT_TRUE(lu.has_value());
    EXPECT_EQ(lu->id, 2);
    EXPECT_EQ(lu->token, "a");
    // Inside a held value too, a name given twice keeps its last value.
    auto carte = lire_json<Message>(R"({"id":1,"reactions":{"a":1,"a":3}})");
    ASSERT_TRUE(carte.has_value());
    // The refusal of repeats covers the names of the record itself; the keys of a map member
    // simply overwrite, so 3 replaces 1.
    EXPECT_EQ(carte->reactions.at("a"), 3);
}

// "ID" and "Id" neither match `id` nor count as repeats of it. Their values are skipped without
// conversion, which is why the string "x" under "Id" raises no type error although `id` is an
// integer.
TEST(JsonLecture, les_noms_d_une_autre_casse_sont_sautes_avec_leur_valeur) {
    auto lu = lire_json<Message>(
        R"({"ID":{"a":[1,{"b":null,"c":[true,false,"\u00e9",-1.5e3]}],"d":{}},"id":5,)"
        R"("Id":"x","inconnu":[[],[{}]],"token":"t"})");
    ASSERT_TRUE(lu.has_value()) << afficher(lu.error());
    EXPECT_EQ(lu->id, 5);
    EXPECT_EQ(lu->token, "t");
}

TEST(JsonLecture, une_valeur_sautee_doit_etre_bien_formee_et_rien_d_autre) {
    // Neither its UTF-8 nor its nesting depth matters; its syntax does.
    EXPECT_TRUE(lire_json<Deplacement>("{\"x\":\"\xFF\",\"de\":\"a\",\"vers\":\"b\"}").has_value());
    // 300 levels is well past the 127 that a kept value may have, so this passes only as long as
    // skipping does not apply the depth limit.
    const std::string profond = std::string(300, '[') + std::string(300, ']');
    EXPECT_TRUE(
        lire_json<Deplacement>(R"({"de":"a","x":)" + profond + R"(,"vers":"b"})").has_value());
    // The fault sits in the unknown member `x`, so it must win over the required members that some
    // of these texts also lack. Skipping differs in detail from reading: a lone minus is "invalid
    // number" here but an EOF error when the value is kept. The control character at byte 8 is
    // reported at column 7, one byte before it, whereas a string that is read reports the
    // character's own column.
    const Cas cas[] = {
        {R"({"x":"\q","de":"a","vers":"b"})", "invalid escape at line 1 column 8"},
        {R"({"x":[1,2},"de":"a","vers":"b"})", "expected `,` or `]` at line 1 column 10"},
        {R"({"x":[1,],"de":"a","vers":"b"})", "trailing comma at line 1 column 9"},
        {R"({"x":{"a":1,},"de":"a"})", "trailing comma at line 1 column 13"},
        {R"({"x":{"a" 1},"de":"a"})", "expected `:` at line 1 column 11"},
        {R"({"x":{1:1},"de":"a"})", "key must be a string at line 1 column 7"},
        {R"({"x":01})", "invalid number at line 1 column 7"},
        {R"({"x":[1)", "EOF while parsing a list at line 1 column 7"},
        {R"({"x":{"a":1)", "EOF while parsing an object at line 1 column 11"},
        {R"({"x":-)", "invalid number at line 1 column 6"},
        {"{\"x\":\"a\x01\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
    };
    for (const auto& [texte, erreur] : cas) {
        SCOPED_TRACE(texte);
        EXPECT_EQ(erreur_de<Deplacement>(texte), erreur);
    }
}

// An array may stop early as long as the members it doesn't reach have a default; it may not go
// past the last member.
TEST(JsonLecture, la_forme_tableau_suit_l_ordre_de_declaration) {
    auto un = lire_json<Message>("[7]");
    ASSERT_TRUE(un.has_value());
    Message attendu;
    attendu.id = 7;
    EXPECT_EQ(*un, attendu);

    auto complet = lire_json<Message>(tableau_complet);
    ASSERT_TRUE(complet.has_value()) << afficher(complet.error());
    // The second entry must land in the second declared member.
    EXPECT_EQ(complet->token, "a");

    // Swaps the closing bracket for `,0]`, which makes a 24th entry. The text reader stops on the
    // first byte of that entry, next to last in the text, without reading it.
    const std::string trop = tableau_complet.substr(0, tableau_complet.size() - 1) + ",0]";
    EXPECT_EQ(erreur_de<Message>(trop),
              "trailing characters at line 1 column " + std::to_string(trop.size() - 1));
    // A held array knows its size beforehand, so the error can state the full count of 24 where
    // the text reader only meets something left over.
    EXPECT_EQ(erreur_de_valeur<Message>(trop),
              "invalid length 24, expected fewer elements in array");
    // A comma with no entry after it is a syntax error rather than a surplus entry, reported at
    // the bracket that follows.
    const std::string virgule = tableau_complet.substr(0, tableau_complet.size() - 1) + ",]";
    EXPECT_EQ(erreur_de<Message>(virgule),
              "trailing comma at line 1 column " + std::to_string(virgule.size()));
    // The refusal comes from `id`, which has no default, yet the message quotes all 23 members and
    // not the minimum of one.
    EXPECT_EQ(erreur_de_valeur<Message>("[]"),
              "invalid length 0, expected struct Message with 23 elements");
}

TEST(JsonLecture, un_membre_optionnel_sans_defaut_doit_etre_atteint_par_le_tableau) {
    // The object form leaves out both optional members, and neither absence is an error.
    auto objet = lire_json<Envoi>(
        R"({"id":"e1","commande":"creer","corps":{"b":1,"a":[2]},"cree_ms":5,"essais":0,"etat":"ferme"})");
    ASSERT_TRUE(objet.has_value()) << afficher(objet.error());
    EXPECT_EQ(objet->erreur, std::nullopt);
    EXPECT_EQ(objet->compte, std::nullopt);
    EXPECT_EQ(objet->etat, Etat::Ferme);

    // The six-entry array ends at column 32, just before `erreur`; a null in seventh place is
    // enough to pass. The ninth entry is refused at its first byte, column 43. An unknown enum
    // text is consumed and reported at its closing quote, while the number 1 fails on its type
    // before any variant is compared.
    const Cas cas[] = {
        {R"(["e1","creer",null,5,0,"ouvert"])",
         "invalid length 6, expected struct Envoi with 8 elements at line 1 column 32"},
        {R"(["e1","creer",null,5])",
         "invalid length 4, expected struct Envoi with 8 elements at line 1 column 21"},
        {R"(["e1","creer",null,5,0,"ouvert",null])", "(lu)"},
        {R"(["e1","creer",null,5,0,"ouvert","oups","moi"])", "(lu)"},
        {R"(["e1","creer",null,5,0,"ouvert",null,null,null])",
         "trailing characters at line 1 column 43"},
        {R"({"id":"e1","commande":"c","corps":1,"cree_ms":1,"essais":1,"etat":"perdu"})",
         "unknown variant `perdu`, expected one of `ouvert`, `ferme`, `archive` at line 1 "
         "column 73"},
        {R"({"id":"e1","commande":"c","corps":1,"cree_ms":1,"essais":1,"etat":1})",
         "invalid type: integer `1`, expected enum Etat at line 1 column 67"},
    };
    for (const auto& [texte, erreur] : cas) {
        SCOPED_TRACE(texte);
        EXPECT_EQ(erreur_de<Envoi>(texte), erreur);
    }
    EXPECT_EQ(erreur_de_valeur<Envoi>(R"(["e1","creer",null,5,0,"ouvert"])"),
              "invalid length 6, expected struct Envoi with 8 elements");
    // With both members required, the one that is not reached gives a length error in array form,
    // where an object would give "missing field `vers`".
    EXPECT_EQ(erreur_de<Deplacement>(R"(["a"])"),
              "invalid length 1, expected struct Deplacement with 2 elements at line 1 column 5");
}

// The first element is good, but the failure of the second discards the whole list. Column 33 is
// the closing brace of the second object, the point at which `vers` is known to be missing.
TEST(JsonLecture, une_liste_d_enregistrements_se_lit_tout_ou_rien) {
    const std::string texte = R"([{"de":"a","vers":"b"},{"de":"c"}])";
    EXPECT_EQ(erreur_de<std::vector<Deplacement>>(texte),
              "missing field `vers` at line 1 column 33");
    EXPECT_EQ(erreur_de_valeur<std::vector<Deplacement>>(texte), "missing field `vers`");
    // The elements of one list may mix the object form and the array form.
    auto liste = lire_json<std::vector<Deplacement>>(R"( [ {"de":"a","vers":"b"} , ["c","d"] ] )");
    ASSERT_TRUE(liste.has_value());
    EXPECT_EQ(*liste, (std::vector<Deplacement>{{"a", "b"}, {"c", "d"}}));
}

// Each route stops at its first failure, so with two bad members the same document gives two
// different errors. Only texts with a single fault can be expected to agree on both routes.
TEST(JsonLecture, d_une_valeur_tenue_le_premier_membre_en_echec_suit_l_ordre_des_noms) {
    // In the text `u64` fails first; held, names come in byte order: `i32` first.
    const std::string texte = R"({"u64":-1,"i32":"x"})";
    EXPECT_EQ(erreur_de<Scalaires>(texte),
              "invalid value: integer `-1`, expected u64 at line 1 column 9");
    EXPECT_EQ(erreur_de_valeur<Scalaires>(texte), R"(invalid type: string "x", expected i32)");
}

// The limit counts open containers: the 127th bracket is accepted and the 128th is refused at its
// own column.
TEST(JsonLecture, la_profondeur_s_arrete_a_cent_vingt_sept) {
    const auto imbrique = [](int niveaux) {
        return std::string(static_cast<std::size_t>(niveaux), '[') +
               std::string(static_cast<std::size_t>(niveaux), ']');
    };
    EXPECT_TRUE(lire_valeur_json(imbrique(127)).has_value());
    auto trop = lire_valeur_json(imbrique(128));
    ASSERT_FALSE(trop.has_value());
    EXPECT_EQ(afficher(trop.error()), "recursion limit exceeded at line 1 column 128");
    // The record's own brace counts as the first level.
    const std::string dans_record = R"({"id":1,"parent":)" + imbrique(126) + "}";
    EXPECT_TRUE(lire_json<Message>(dans_record).has_value());
    const std::string trop_dans_record = R"({"id":1,"parent":)" + imbrique(127) + "}";
    EXPECT_EQ(erreur_de<Message>(trop_dans_record),
              "recursion limit exceeded at line 1 column 144");
}

TEST(JsonLecture, une_valeur_quelconque_garde_le_dernier_nom_en_ordre_d_octets) {
    auto valeur = lire_valeur_json(R"({"b":1,"a":{"z":true,"é":null,"Z":2},"b":[3]})");
    ASSERT_TRUE(valeur.has_value());
    // The last "b" wins with its whole value, so the 1 disappears and `[3]` stays. Byte order puts
    // "Z" (0x5A) before "z" (0x7A), and "é", which starts with 0xC3, after both.
    EXPECT_EQ(ecrire_valeur_json(*valeur), R"({"a":{"Z":2,"z":true,"é":null},"b":[3]})");
}

// The strict reader tracks names object by object, nested ones included. In the second case `y`
// stands between the two `x`, so a comparison with the previous name alone would miss the repeat.
TEST(JsonLecture, la_lecture_stricte_refuse_un_nom_en_double_a_toute_profondeur) {
    const std::vector<std::pair<std::string, std::string>> cas = {
        {R"({"b":1,"b":2})", "duplicate field `b` at line 1 column 10"},
        {R"([{"a":{"x":1,"y":2,"x":3}}])", "duplicate field `x` at line 1 column 22"},
    };
    for (const auto& [texte, erreur] : cas) {
        SCOPED_TRACE(texte);
        auto lu = lire_valeur_json_stricte(texte);
        ASSERT_FALSE(lu.has_value());
        EXPECT_EQ(afficher(lu.error()), erreur);
        // The kind lets a caller tell a repeated name from broken syntax without comparing message
        // texts.
        EXPECT_EQ(lu.error().genre, GenreErreurJson::MembreEnDouble);
    }
    // The same name in two different objects is not a repeat.
    auto deux = lire_valeur_json_stricte(R"({"a":{"x":1},"b":{"x":2}} )");
    ASSERT_TRUE(deux.has_value());
    EXPECT_EQ(ecrire_valeur_json(*deux), R"({"a":{"x":1},"b":{"x":2}})");
}

// How a number is held depends on its spelling and its range. Without a fraction or exponent it
// stays an integer while it fits 64 bits, and beyond that it becomes a float: 2^64 and -2^63 - 1
// both do. An exponent makes a float even of a whole number such as 1e2.
TEST(JsonLecture, les_nombres_tenus_sont_entiers_ou_flottants) {
    auto valeur = lire_valeur_json(
        "[1,-1,1.0,-0,0,1e2,18446744073709551615,18446744073709551616,-9223372036854775808,"
        "-9223372036854775809,1e-400]");
    ASSERT_TRUE(valeur.has_value());
    const auto& t = *valeur;
    EXPECT_TRUE(t[0].is_number_unsigned());
    // nlohmann answers true to `is_number_integer` for unsigned values as well, so the second test
    // is what shows that -1 is held as signed.
    EXPECT_TRUE(t[1].is_number_integer() && !t[1].is_number_unsigned());
    EXPECT_TRUE(t[2].is_number_float());
    EXPECT_TRUE(t[3].is_number_float());
    // `-0` is held as a float because an integer would lose its sign. Since -0.0 == 0.0, only the
    // sign bit can show that it was kept.
    EXPECT_TRUE(std::signbit(t[3].get<double>()));
    EXPECT_TRUE(t[4].is_number_unsigned());
    EXPECT_TRUE(t[5].is_number_float());
    EXPECT_EQ(t[6].get<std::uint64_t>(), 18446744073709551615u);
    EXPECT_TRUE(t[7].is_number_float());
    EXPECT_EQ(t[8].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(t[9].is_number_float());
    // Floats are written with a fraction or an exponent, so 1.0 and 100.0 don't come back as
    // integers on the next read. 1e-400 quietly becomes 0.0, while a number that is too large,
    // such as 1e400, is refused.
    EXPECT_EQ(ecrire_valeur_json(t), "[1,-1,1.0,-0.0,0,100.0,18446744073709551615,"
                                     "1.8446744073709552e19,-9223372036854775808,"
                                     "-9.223372036854776e18,0.0]");
}

TEST(JsonLecture, les_echappements_sont_decodes) {
    auto lu = lire_json<std::string>(R"("\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000")");
    ASSERT_TRUE(lu.has_value()) << afficher(lu.error());
    // The 14 bytes are eight single-byte characters, two for é and four for the surrogate pair,
    // which must join into one character. The zero byte is added on its own; it has to survive as
    // part of the string and not end it.
    EXPECT_EQ(*lu, std::string("\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80", 14) + '\0');
    // Keys with escapes match members.
    auto cle = lire_json<Deplacement>(R"({"d\u0065":"a","\u0076ers":"b"})");
    ASSERT_TRUE(cle.has_value());
    EXPECT_EQ(*cle, (Deplacement{"a", "b"}));
}

// Strings are scanned eight bytes at a time between the bytes that stop a
// plain run: at every place of a string of every length up to 24, an escape,
// a quotation mark, a control character, a byte of a multi-byte character or
// a malformed one (a lead byte followed by an escape too) is found where it
// stands, read or refused (with the same position) as byte by byte, and a
// skipped value is checked the same way.
TEST(JsonLecture, chaque_octet_d_une_chaine_est_vu_a_sa_place) {
    // Each pair is a piece as written and the bytes it must read as; no value means that the
    // string is refused. 0x7F passes because only bytes below 0x20 are control characters here. In
    // the last piece the escape decodes to 0xC2 0xA9, so it cannot complete the lead byte 0xC3
    // before it.
    const std::vector<std::pair<std::string, std::optional<std::string>>> pieces = {
        {"\\n", "\n"}, {"\\\"", "\""}, {"\\\\", "\\"}, {"\\u00e9", "\xC3\xA9"}, {"\xC3\xA9", "\xC3\xA9"},
        {"\x7f", "\x7f"}, {"\x01", std::nullopt}, {"\x1f", std::nullopt}, {"\xFF", std::nullopt}, {"\xC3", std::nullopt},
        {"\xC3\\u00a9", std::nullopt}};
    // `place` runs up to and including `longueur`, so the piece is also tried right before the
    // closing quote and, at length 0, as the whole string.
    for (std::size_t longueur = 0; longueur <= 24; ++longueur)
        for (std::size_t place = 0; place <= longueur; ++place)
            for (const auto& [piece, lue] : pieces) {
                // Different letters before and after the piece make a lost or shifted byte visible
                // in the comparison.
                const std::string avant(place, 'a'), apres(longueur - place, 'b');
                const std::string texte = "\"" + avant + piece + apres + "\"";
                SCOPED_TRACE(texte);
                auto valeur = lire_json<std::string>(texte);
                // Puts the same string under an unknown name, so that the skipping code scans it
                // instead of the reading code.
                auto sautee = lire_json<Deplacement>(R"({"x":)" + texte + R"(,"de":"a","vers":"b"})");
                if (lue) {
                    ASSERT_TRUE(valeur.has_value()) << afficher(valeur.error());
                    EXPECT_EQ(*valeur, avant + *lue + apres);
                    EXPECT_TRUE(sautee.has_value());
                } else if (static_cast<unsigned char>(piece[0]) < 0x20) {
                    // The cast in the condition matters where `char` is signed: 0xFF would be
                    // negative and would land in this branch. The opening quote is column 1, so
                    // with `place` 0 the control character is at column 2.
                    ASSERT_FALSE(valeur.has_value());
                    EXPECT_EQ(afficher(valeur.error()),
                              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                                  std::to_string(place + 2));
                    EXPECT_FALSE(sautee.has_value());
                } else {
                    // Malformed UTF-8 is reported at the closing quote wherever the bad byte sits,
                    // so the column is the length of the text. Nothing is asserted about the
                    // skipped copy, because skipping does not check UTF-8.
                    ASSERT_FALSE(valeur.has_value());
                    EXPECT_EQ(afficher(valeur.error()), "invalid unicode code point at line 1 column " +
                                                            std::to_string(texte.size()));
                }
            }
    // Nothing stops before the end: the text runs out inside the string.
    for (std::size_t longueur = 0; longueur <= 24; ++longueur)
        EXPECT_FALSE(lire_json<std::string>("\"" + std::string(longueur, 'a')).has_value()) << longueur;
}

TEST(JsonLecture, des_blancs_autour_de_l_enregistrement_sont_permis) {
    // Covers white space before, inside and after the record; what follows the closing brace must
    // not count as trailing characters.
    auto lu = lire_json<Deplacement>(" \t\r\n{ \"de\" : \"a\" ,\n \"vers\":\"b\" } \n\t ");
    ASSERT_TRUE(lu.has_value()) << afficher(lu.error());
    EXPECT_EQ(*lu, (Deplacement{"a", "b"}));
    // Only those four: a form feed is not white space.
    EXPECT_EQ(erreur_de<Deplacement>("\f{}"), "expected value at line 1 column 1");
}

} // namespace
} // namespace foliens::commun::exemples
