// Reading and writing the union server's notebook records.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <foliens/journal/index_enregistrements.hpp>

namespace foliens::journal {
namespace {

// Checks the functions that read the server's JSON records and write them back. The first tests
// read small documents and compare the rewritten text or the error message, covering defaults,
// null, number ranges, forms of identifier and whole lists. The longest test then runs pairs of
// functions, a full reader and a check-only one, over thousands of damaged documents. Lecteurs
// gives each pair one form, mutations produces the documents, and the two results must be
// identical, message included.
constexpr const char* id_index = "3f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6b";

TEST(EnregistrementsServeur, un_folien_minimal_prend_ses_defauts_et_se_reecrit_en_entier) {
    // The id is given as 32 uppercase digits without hyphens and comes back in lowercase with
    // hyphens. "couleur" is skipped whatever its content, and "Nom" is an unknown member too,
    // because names are case-sensitive; otherwise it would repeat "nom".
    auto lu = lire_folien_serveur(
        R"({"id":"3F1C9A2E7B4D4E8F9A0B1C2D3E4F5A6B","nom":"Paie","espace":"x","verse":true,"peut_modifier":false,"couleur":[1,{"a":2}],"Nom":"y"})");
    ASSERT_TRUE(lu) << lu.error().message;
    // Members missing from the input are written with their defaults: false, null or an empty
    // string. The order is the record's own, not alphabetical as in the request bodies.
    EXPECT_EQ(en_json(*lu),
              std::string(R"({"id":")") + id_index +
                  R"(","nom":"Paie","espace":"x","confidentiel":false,"syndicat":null,"rulva_chemin":"","rulva_file_id":"","verse":true,"proprietaire":false,"peut_modifier":false,"modifie_le":null})");
}

TEST(EnregistrementsServeur, une_page_minimale_se_reecrit_avec_ses_dix_cles) {
    // Members arrive out of order, and the ids use the "urn:uuid:" and braced forms. Both are
    // rewritten in the plain hyphenated form.
    auto lu = lire_page_serveur(std::string(R"({"titre":"T","section_id":"urn:uuid:)") + id_index +
                                R"(","id":"{)" + id_index + R"(}","classement":{"b":1,"a":[true]}})");
    ASSERT_TRUE(lu) << lu.error().message;
    // The keys inside classement come back sorted, so {"b":1,"a":[true]} becomes
    // {"a":[true],"b":1}, while the record's own members keep a fixed order.
    EXPECT_EQ(en_json(*lu), std::string(R"({"id":")") + id_index + R"(","section_id":")" + id_index +
                                R"(","parent_id":null,"titre":"T","position":0,"rulva_chemin":"","rulva_file_id":"","rulva_etag":"","modifiee_le":null,"classement":{"a":[true],"b":1}})");
}

TEST(EnregistrementsServeur, une_piece_garde_une_taille_negative_et_une_trace_sans_date) {
    auto piece = lire_piece_serveur(std::string(R"({"id":")") + id_index + R"(","page_id":")" + id_index +
                                    R"(","nom":"a.pdf","taille":-12})");
    ASSERT_TRUE(piece) << piece.error().message;
    // The size is a signed number: -12 is kept as it is, neither refused nor clamped to 0.
    EXPECT_EQ(piece->taille, -12);
    EXPECT_NE(en_json(*piece).find(R"("taille":-12})"), std::string::npos);
    auto trace = lire_trace(std::string(R"({"objet":"page","id":")") + id_index + R"(","le":null})");
    ASSERT_TRUE(trace);
    EXPECT_EQ(en_json(*trace), std::string(R"({"objet":"page","id":")") + id_index + R"(","le":null})");
}

struct CasRefuse {
    const char* document;
    const char* attendu;  // a piece of the message
};

// The text is pasted before the closing brace, so it must be empty or start with a comma. Pasting
// raw text lets a test repeat a member, which a JSON object type couldn't hold.
std::string folien(std::string membres) {
    return std::string(R"({"id":")") + id_index + R"(","nom":"n","espace":"e","verse":true,"peut_modifier":true)" +
           membres + "}";
}

TEST(EnregistrementsServeur, refuse_les_foliens_mal_formes) {
    // Accepting an absent member doesn't mean accepting null: rulva_chemin and confidentiel have
    // defaults, yet null is a type error for both. The last case shows that text after a complete
    // record is refused.
    const std::vector<std::pair<std::string, std::string>> cas = {
        {R"({"id":"3f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6b","nom":"n","peut_modifier":true})", "`espace`"},
        {R"({"id":"3f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6b","nom":"n","espace":"e","verse":true})",
         "`peut_modifier`"},
        {folien(R"(,"rulva_file_id":12)"), "invalid type"},
        {folien(R"(,"rulva_chemin":null)"), "invalid type"},
        {folien(R"(,"confidentiel":null)"), "invalid type"},
        {folien(R"(,"syndicat":{"id":3,"nom":"x"})"), "invalid type"},
        {folien(R"(,"nom":"n")"), "duplicate field `nom`"},
        {folien("") + " x", "trailing"},
    };
    for (const auto& [document, attendu] : cas) {
        auto lu = lire_folien_serveur(document);
        ASSERT_FALSE(lu) << document;
        EXPECT_NE(lu.error().message.find(attendu), std::string::npos)
            << document << " → " << lu.error().message;
        // Each message also gives a position, including those for a missing member.
        EXPECT_NE(lu.error().message.find("line"), std::string::npos) << lu.error().message;
    }
    // The counterpart of the refusals above: the string "12" is accepted where the number 12
    // isn't, and syndicat may be null.
    EXPECT_TRUE(lire_folien_serveur(folien(R"(,"rulva_file_id":"12","syndicat":null)")));
}

TEST(EnregistrementsServeur, lit_les_positions_dans_leurs_bornes_seulement) {
    // The position is pasted without quotes, so each case controls the exact JSON token, including
    // a quoted "3".
    auto groupe = [](std::string position) {
        return lire_groupe_serveur(std::string(R"({"id":")") + id_index +
                                   R"(","nom":"g","position":)" + position + "}");
    };
    EXPECT_EQ(groupe("4294967295")->position, 4294967295u);
    // Whole numbers outside 0 to 4294967295 are "invalid value". 2.0 and 1e3 are "invalid type"
    // although they equal whole numbers, because their notation makes them floating-point.
    for (auto [valeur, attendu] : {std::pair{"4294967296", "invalid value"}, {"-1", "invalid value"},
                                   {"2.0", "invalid type"}, {"1e3", "invalid type"},
                                   {"\"3\"", "invalid type"}, {"null", "invalid type"}}) {
        auto lu = groupe(valeur);
        ASSERT_FALSE(lu) << valeur;
        EXPECT_NE(lu.error().message.find(attendu), std::string::npos) << lu.error().message;
    }
}

TEST(EnregistrementsServeur, lit_les_identifiants_optionnels) {
    auto section = [](std::string groupe_id) {
        return lire_section_serveur(std::string(R"({"id":")") + id_index + R"(","nom":"s")" +
                                    groupe_id + "}");
    };
    EXPECT_EQ(section("")->groupe_id, std::nullopt);
    // An explicit null and an absent member give the same result, no group.
    EXPECT_EQ(section(R"(,"groupe_id":null)")->groupe_id, std::nullopt);
    EXPECT_EQ(section(std::string(R"(,"groupe_id":")") + id_index + "\"")->groupe_id, id_index);
    // An empty string isn't another way to write "no group". It is refused like any malformed
    // identifier, as is the truncated one below.
    EXPECT_FALSE(section(R"(,"groupe_id":"")"));
    EXPECT_FALSE(section(R"(,"groupe_id":"3f1c9a2e")"));
}

TEST(EnregistrementsServeur, une_liste_est_lue_entiere_ou_pas_du_tout) {
    EXPECT_TRUE(lire_liste_foliens(R"({"foliens":[]})")->foliens.empty());
    auto vide = lire_liste_foliens("{}");
    ASSERT_FALSE(vide);
    EXPECT_NE(vide.error().message.find("`foliens`"), std::string::npos);
    EXPECT_FALSE(lire_liste_foliens(R"({"foliens":null})"));
    // One bad element refuses the whole list. Returning the valid ones alone would make the other
    // notebooks look absent from the server.
    EXPECT_FALSE(lire_liste_foliens("{\"foliens\":[" + folien("") + ",{\"id\":1}]}"));
    // The same record twice gives two elements: reading a list doesn't remove duplicates.
    auto deux = lire_liste_foliens("{\"foliens\":[" + folien("") + "," + folien("") + "]}");
    ASSERT_TRUE(deux);
    EXPECT_EQ(deux->foliens.size(), 2u);
}

// The check-only readers against the readers themselves, over valid replies
// and their mutations: every truncation, every byte removed or replaced by a
// byte that matters to JSON, and members inserted at each member's place
// (wrong types, repeats, bad UUIDs, escapes, huge numbers, deep nesting).
// Each document must be accepted by both or refused by both with one text.
struct Lecteurs {
    const char* nom;
    // The result is reversed from what one might expect: nullopt means accepted, and a string is
    // the refusal's message.
    std::function<std::optional<std::string>(const std::string&)> lire, verifier;
};

// The readers return different record types, so each pair is reduced to an optional message. That
// lets one loop compare pages, attachments and deletions.
template <class Lire, class Verifier> Lecteurs lecteurs(const char* nom, Lire lire, Verifier verifier) {
    auto issue = [](const auto& resultat) -> std::optional<std::string> {
        if (resultat)
            return std::nullopt;
        return resultat.error().message;
    };
    // The functions are captured by copy because the returned object outlives this call's
    // parameters.
    return {nom, [=](const std::string& d) { return issue(lire(d)); },
            [=](const std::string& d) { return issue(verifier(d)); }};
}

std::vector<std::string> mutations(const std::string& valide) {
    // Whole-document cases first: surrounding whitespace, trailing text, other JSON types, and 300
    // unclosed brackets or braces to test deep nesting.
    std::vector<std::string> documents{valide, " " + valide + "\n", valide + "x", valide + "}", "", "null", "[]",
                                       "{}", "\"x\"", "12", std::string(300, '['), std::string(300, '{')};
    // Each byte gives 23 documents: one cut before it, one without it and 21 with it replaced. A
    // valid reply of 100 bytes gives 2300 here.
    for (std::size_t n = 0; n < valide.size(); ++n) {
        documents.push_back(valide.substr(0, n));
        documents.push_back(valide.substr(0, n) + valide.substr(n + 1));
        // "0-9" is three separate characters, not a range. The final "A" is a separate literal
        // because a hexadecimal escape takes in the hex digits after it, so "\xffA" would be read
        // as one escape.
        for (const char octet : std::string_view("\"\\{}[],:0-9e.nt \x01\x7f\xc3\xff" "A")) {
            std::string change = valide;
            change[n] = octet;
            documents.push_back(std::move(change));
        }
    }
    // Each text ends with a comma so that it can go in front of an existing member. No expected
    // result is listed, since the test asks only that both functions agree. Some texts are broken
    // JSON on purpose, such as a member without its colon or a lone comma.
    const std::vector<std::string> membres = {
        R"("id":"3f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6c",)", R"("id":"3F1C9A2E7B4D4E8F9A0B1C2D3E4F5A6B",)",
        R"("id":"{3f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6b}",)", R"("id":"urn:uuid:3f1c9a2e7b4d4e8f9a0b1c2d3e4f5a6b",)",
        R"("id":"3f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6",)", R"("id":"3f1c9a2e_7b4d-4e8f-9a0b-1c2d3e4f5a6b",)",
        R"("id":"3f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6g",)", R"("id":"\u0033f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6b",)",
        R"("id":3,)", R"("id":null,)", R"("id":["x"],)", R"("id":{"a":1},)", R"("page_id":"",)",
        R"("section_id":true,)", R"("parent_id":"3f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6b",)", R"("parent_id":"x",)",
        R"("parent_id":1,)", R"("titre":"\u00e9\n\"\\\/\b\f\r\t",)", R"("titre":"\ud83d\ude00",)",
        R"("titre":"\ud83d",)", R"("titre":"\ude00",)", R"("titre":"\ud83dx",)", R"("titre":"\x",)",
        R"("titre":"\u12g4",)", "\"titre\":\"\xc3\xa9\",", "\"titre\":\"\xc3\",", "\"titre\":\"\xed\xa0\x80\",",
        "\"titre\":\"a\tb\",", R"("titre":null,)", R"("nom":5,)", R"("position":4294967295,)",
        R"("position":4294967296,)", R"("position":-1,)", R"("position":1.5,)", R"("position":1e400,)",
        R"("position":-0,)", R"("position":99999999999999999999999,)", R"("position":01,)", R"("position":"1",)",
        R"("taille":-9223372036854775808,)", R"("taille":-9223372036854775809,)", R"("taille":18446744073709551616,)",
        R"("rulva_etag":["a"],)", R"("modifiee_le":"2026-01-01",)", R"("modifiee_le":7,)",
        R"("classement":{"b":[1,2,{"c":null}],"a":"\u00e9"},)", R"("classement":{"a":1,"a":2},)",
        R"("classement":)" + std::string(200, '[') + std::string(200, ']') + ",",
        R"("classement":)" + std::string(130, '[') + std::string(130, ']') + ",", R"("supprime":false,)",
        R"("supprime":"oui",)", R"("inconnu":{"x":[1,"\u0000",true,false,null,-2.5e-3]},)",
        R"("inconnu":[1,)", R"("inconnu":tru,)", R"("inconnu":"\q",)", R"("":1,)", R"("id" "x",)", R"(,)"};
    // Braces and commas inside strings and nested values match too, so members also land in the
    // middle of an id written with braces. Such documents are kept, as both functions must treat
    // them alike.
    for (std::size_t n = 0; n < valide.size(); ++n)
        if (valide[n] == '{' || valide[n] == ',')
            for (const auto& membre : membres)
                documents.push_back(valide.substr(0, n + 1) + membre + valide.substr(n + 1));
    return documents;
}

TEST(EnregistrementsServeur, la_verification_seule_accepte_et_refuse_comme_la_lecture) {
    const std::string id = id_index;
    // The valid documents include records written as arrays, whose values follow the record's
    // member order: ten for a page, two for a deletion. Mutating them tests reading by position as
    // well as by name.
    const std::vector<std::pair<Lecteurs, std::vector<std::string>>> familles = {
        {lecteurs("page", lire_page_serveur, verifier_page_serveur),
         {R"({"classement":null,"id":")" + id + R"(","modifiee_le":null,"parent_id":null,"position":0,)"
              R"("rulva_chemin":"Mon espace/Foliens/Banc/Notes/Page 1.md","rulva_etag":"","rulva_file_id":"",)"
              R"("section_id":")" + id + R"(","titre":"Page"})",
          R"({"id":"{)" + id + R"(}","section_id":"urn:uuid:)" + id + R"(","parent_id":")" + id +
              R"(","titre":"\u00c9t\u00e9 \"1\"","position":3,"rulva_chemin":"Été/x","modifiee_le":"t",)"
              R"("classement":{"a":[1,{"b":null}]}})",
          R"([")" + id + R"(",")" + id + R"(",null,"T",2,"c","f","e",null,[1]])"}},
        {lecteurs("pièce", lire_piece_serveur, verifier_piece_serveur),
         {R"({"id":")" + id + R"(","nom":"a.pdf","page_id":")" + id +
          R"(","rulva_chemin":"x","rulva_file_id":"","taille":-12,"type":"application/pdf"})"}},
        {lecteurs("suppression", lire_supprime, verifier_supprime),
         {R"({"id":")" + id + R"(","supprime":true})", R"([true,")" + id + R"("])"}},
    };
    for (const auto& [lecteur, valides] : familles) {
        std::size_t acceptes = 0, refuses = 0, ecarts = 0;
        for (const auto& valide : valides) {
            // Each starting document must be accepted by the reader. If it weren't, its mutations
            // would mostly repeat one refusal and prove little.
            ASSERT_FALSE(lecteur.lire(valide)) << lecteur.nom << " : " << valide;
            for (const auto& document : mutations(valide)) {
                // A refusal is compared by its full message, so the two functions must find the
                // same error at the same place, not merely both refuse.
                const auto lu = lecteur.lire(document), verifie = lecteur.verifier(document);
                (lu ? refuses : acceptes) += 1;
                // The counter rises for each difference, but only the first five are printed,
                // which keeps a broad failure readable. The check after the loops still reports
                // the total.
                if (lu != verifie && ++ecarts <= 5)
                    ADD_FAILURE() << lecteur.nom << " : " << document << "\n  lecture : " << lu.value_or("acceptée")
                                  << "\n  vérification : " << verifie.value_or("acceptée");
            }
        }
        EXPECT_EQ(ecarts, 0u) << lecteur.nom;
        // Both outcomes are well represented.
        EXPECT_GT(acceptes, 100u) << lecteur.nom;
        // Two functions that refused everything alike would also show no difference. These
        // minimums make sure that the comparison covers many documents on both sides.
        EXPECT_GT(refuses, 1000u) << lecteur.nom;
    }
}

TEST(EnregistrementsServeur, une_reponse_de_suppression_exige_un_booleen) {
    EXPECT_TRUE(lire_supprime(std::string(R"({"supprime":true,"id":")") + id_index + "\"}"));
    // The number 1 isn't taken as true: the confirmation must be a JSON boolean.
    auto nombre = lire_supprime(std::string(R"({"supprime":1,"id":")") + id_index + "\"}");
    ASSERT_FALSE(nombre);
    EXPECT_NE(nombre.error().message.find("invalid type"), std::string::npos);
    auto manque = lire_supprime("{}");
    ASSERT_FALSE(manque);
    // Both members are missing from "{}", and the message names supprime, the first in the
    // record's order.
    EXPECT_NE(manque.error().message.find("`supprime`"), std::string::npos);
}

}  // namespace
}  // namespace foliens::journal
