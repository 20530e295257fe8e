// Reading and writing the union server's notebook records.

#include <gtest/gtest.h>

#include <foliens/journal/index_enregistrements.hpp>

namespace foliens::journal {
namespace {

constexpr const char* id_index = "3f1c9a2e-7b4d-4e8f-9a0b-1c2d3e4f5a6b";

TEST(EnregistrementsServeur, un_folien_minimal_prend_ses_defauts_et_se_reecrit_en_entier) {
    auto lu = lire_folien_serveur(
        R"({"id":"3F1C9A2E7B4D4E8F9A0B1C2D3E4F5A6B","nom":"Paie","espace":"x","verse":true,"peut_modifier":false,"couleur":[1,{"a":2}],"Nom":"y"})");
    ASSERT_TRUE(lu) << lu.error().message;
    EXPECT_EQ(en_json(*lu),
              std::string(R"({"id":")") + id_index +
                  R"(","nom":"Paie","espace":"x","confidentiel":false,"syndicat":null,"rulva_chemin":"","rulva_file_id":"","verse":true,"proprietaire":false,"peut_modifier":false,"modifie_le":null})");
}

TEST(EnregistrementsServeur, une_page_minimale_se_reecrit_avec_ses_dix_cles) {
    auto lu = lire_page_serveur(std::string(R"({"titre":"T","section_id":"urn:uuid:)") + id_index +
                                R"(","id":"{)" + id_index + R"(}","classement":{"b":1,"a":[true]}})");
    ASSERT_TRUE(lu) << lu.error().message;
    EXPECT_EQ(en_json(*lu), std::string(R"({"id":")") + id_index + R"(","section_id":")" + id_index +
                                R"(","parent_id":null,"titre":"T","position":0,"rulva_chemin":"","rulva_file_id":"","rulva_etag":"","modifiee_le":null,"classement":{"a":[true],"b":1}})");
}

TEST(EnregistrementsServeur, une_piece_garde_une_taille_negative_et_une_trace_sans_date) {
    auto piece = lire_piece_serveur(std::string(R"({"id":")") + id_index + R"(","page_id":")" + id_index +
                                    R"(","nom":"a.pdf","taille":-12})");
    ASSERT_TRUE(piece) << piece.error().message;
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

std::string folien(std::string membres) {
    return std::string(R"({"id":")") + id_index + R"(","nom":"n","espace":"e","verse":true,"peut_modifier":true)" +
           membres + "}";
}

TEST(EnregistrementsServeur, refuse_les_foliens_mal_formes) {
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
        EXPECT_NE(lu.error().message.find("line"), std::string::npos) << lu.error().message;
    }
    EXPECT_TRUE(lire_folien_serveur(folien(R"(,"rulva_file_id":"12","syndicat":null)")));
}

TEST(EnregistrementsServeur, lit_les_positions_dans_leurs_bornes_seulement) {
    auto groupe = [](std::string position) {
        return lire_groupe_serveur(std::string(R"({"id":")") + id_index +
                                   R"(","nom":"g","position":)" + position + "}");
    };
    EXPECT_EQ(groupe("4294967295")->position, 4294967295u);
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
    EXPECT_EQ(section(R"(,"groupe_id":null)")->groupe_id, std::nullopt);
    EXPECT_EQ(section(std::string(R"(,"groupe_id":")") + id_index + "\"")->groupe_id, id_index);
    EXPECT_FALSE(section(R"(,"groupe_id":"")"));
    EXPECT_FALSE(section(R"(,"groupe_id":"3f1c9a2e")"));
}

TEST(EnregistrementsServeur, une_liste_est_lue_entiere_ou_pas_du_tout) {
    EXPECT_TRUE(lire_liste_foliens(R"({"foliens":[]})")->foliens.empty());
    auto vide = lire_liste_foliens("{}");
    ASSERT_FALSE(vide);
    EXPECT_NE(vide.error().message.find("`foliens`"), std::string::npos);
    EXPECT_FALSE(lire_liste_foliens(R"({"foliens":null})"));
    EXPECT_FALSE(lire_liste_foliens("{\"foliens\":[" + folien("") + ",{\"id\":1}]}"));
    auto deux = lire_liste_foliens("{\"foliens\":[" + folien("") + "," + folien("") + "]}");
    ASSERT_TRUE(deux);
    EXPECT_EQ(deux->foliens.size(), 2u);
}

TEST(EnregistrementsServeur, une_reponse_de_suppression_exige_un_booleen) {
    EXPECT_TRUE(lire_supprime(std::string(R"({"supprime":true,"id":")") + id_index + "\"}"));
    auto nombre = lire_supprime(std::string(R"({"supprime":1,"id":")") + id_index + "\"}");
    ASSERT_FALSE(nombre);
    EXPECT_NE(nombre.error().message.find("invalid type"), std::string::npos);
    auto manque = lire_supprime("{}");
    ASSERT_FALSE(manque);
    EXPECT_NE(manque.error().message.find("`supprime`"), std::string::npos);
}

}  // namespace
}  // namespace foliens::journal
