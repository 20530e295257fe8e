// JSON forms of the account status and of the shared reply records.

#include <gtest/gtest.h>

#include <foliens/app/compte.hpp>
#include <foliens/app/reponses.hpp>

namespace foliens::app {
namespace {

// The comparison is on the exact serialized text, so adding, renaming or reordering a key breaks
// this test. Unset optional values must still appear as null instead of being left out.
TEST(Compte, ecrit_les_douze_cles_dans_leur_ordre) {
    Compte sans_jetons;
    sans_jetons.coffre_volatil = true;
    EXPECT_EQ(en_json(sans_jetons).dump(),
              R"~({"connecte":false,"hors_ligne":false,"moi":null,"coffre_volatil":true,"erreur":null,"syndicat":false,)~"
              R"~("revoque":false,"perimee":false,"membre":false,"rulva_retire":null,"portee_rulva":false,"portee_depenses":false})~");

    Compte complet;
    complet.connecte = true;
    // Parsing into ordered_json keeps usager, rulva, api, alertes in that sequence; the plain json
    // type would sort the keys and the text comparison below would fail.
    complet.moi = nlohmann::ordered_json::parse(R"~({"usager":{"id":1},"rulva":null,"api":"v1","alertes":[]})~");
    complet.erreur = "Refusé (X, 403)";
    complet.syndicat = complet.portee_rulva = complet.portee_depenses = true;
    complet.rulva_retire = std::string(texte_rulva_ancien_acces) + " " + std::string(texte_rulva_retires_connectes);
    EXPECT_EQ(en_json(complet).dump(-1, ' ', false),
              R"~({"connecte":true,"hors_ligne":false,"moi":{"usager":{"id":1},"rulva":null,"api":"v1","alertes":[]},)~"
              R"~("coffre_volatil":false,"erreur":"Refusé (X, 403)","syndicat":true,"revoque":false,"perimee":false,)~"
              R"~("membre":false,"rulva_retire":"L'ancien accès aux documents était celui d'un autre compte : il a été )~"
              R"~(retiré. Les documents et les messages de l'autre compte ont été retirés ; les vôtres sont connectés.",)~"
              R"~("portee_rulva":true,"portee_depenses":true})~");
}

TEST(Fichier, ecrit_toutes_les_cles_et_les_grands_nombres_en_decimal) {
    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value. A detour through double
    // would round it to 2^64, and a signed conversion would give -1.
    Fichier fichier{"/tmp/a.m4a", "audio/mp4", std::nullopt, std::nullopt, 18446744073709551615ull,
                    18446744073709551615ull, false};
    EXPECT_EQ(en_json(fichier)->dump(),
              R"~({"chemin":"/tmp/a.m4a","type_mime":"audio/mp4","cle":null,"televersement":null,)~"
              R"~("offset":18446744073709551615,"taille":18446744073709551615,"termine":false})~");
    // The byte 0xff can't occur in UTF-8, and dump() would throw on it by default. en_json reports
    // it as an error value instead, which is why the successful result above is reached through
    // ->.
    fichier.chemin = "/tmp/\xff";
    EXPECT_EQ(en_json(fichier).error(), "path contains invalid UTF-8 characters");
}

TEST(Fichier, lit_un_objet_ou_un_tableau_et_refuse_ce_qui_manque) {
    struct Cas {
        std::string texte;
        std::expected<Fichier, std::string> attendu;
    };
    Fichier minimal{"/a", "image/jpeg", std::nullopt, std::nullopt, 0, 0, false};
    Fichier complet{"/a", "image/jpeg", "k", "t", 3, 9, true};
    // Objects are matched by name in any order, with unknown keys ignored; arrays are matched by
    // position. Only the first two fields are required: the two-element array yields null options,
    // zero sizes and false, while the one-element array fails on its length. An offset of -1 is
    // refused, not wrapped to 2^64 - 1.
    for (const auto& [texte, attendu] : {
             Cas{R"~({"type_mime":"image/jpeg","chemin":"/a","inconnu":{"x":1}})~", minimal},
             Cas{R"~({"chemin":"/a","type_mime":"image/jpeg","cle":"k","televersement":"t","offset":3,"taille":9,"termine":true})~",
                 complet},
             Cas{R"~(["/a","image/jpeg","k","t",3,9,true])~", complet},
             Cas{R"~(["/a","image/jpeg"])~", minimal},
             Cas{R"~(["/a"])~", std::unexpected("invalid length 1, expected struct Fichier with 7 elements")},
             Cas{R"~({"chemin":"/a"})~", std::unexpected("missing field `type_mime`")},
             Cas{R"~({"chemin":"/a","type_mime":"x","offset":-1})~", std::unexpected("invalid value: integer `-1`, expected u64")},
             Cas{R"~("/a")~", std::unexpected("invalid type: string \"/a\", expected struct Fichier")},
         }) {
        EXPECT_EQ(decoder_fichier(nlohmann::json::parse(texte)), attendu) << texte;
    }
}

TEST(Lecture, garde_les_donnees_telles_quelles) {
    EXPECT_EQ(en_json(Lecture{nullptr, false, 5}).dump(), R"~({"donnees":null,"hors_ligne":false,"quand_ms":5})~");
    EXPECT_EQ(en_json(Lecture{"texte", true, 7}).dump(), R"~({"donnees":"texte","hors_ligne":true,"quand_ms":7})~");
    // The input puts quand_ms first and z before a. Writing it back restores the fixed order of
    // the outer keys but must leave the payload's own order alone, hence z still precedes a.
    auto relue = decoder_lecture(nlohmann::ordered_json::parse(R"~({"quand_ms":7,"donnees":{"z":1,"a":2},"hors_ligne":true})~"));
    ASSERT_TRUE(relue.has_value());
    EXPECT_EQ(en_json(*relue).dump(), R"~({"donnees":{"z":1,"a":2},"hors_ligne":true,"quand_ms":7})~");
    EXPECT_EQ(decoder_lecture(nlohmann::ordered_json::parse("[1]")).error(),
              "invalid length 1, expected struct Lecture with 3 elements");
}

TEST(EtatOuvert, une_liste_vide_donne_un_tableau_vide) {
    // A default-constructed json value dumps as null, so the conversion has to produce an array
    // even when there is no element to append.
    EXPECT_EQ(en_json(std::vector<EtatOuvert>{}).dump(), "[]");
    EXPECT_EQ(en_json(std::vector<EtatOuvert>{{"/Doc/a.odt", "envoye", 12}}).dump(),
              R"~([{"chemin":"/Doc/a.odt","etat":"envoye","envoye_le_ms":12}])~");
}

}  // namespace
}  // namespace foliens::app
