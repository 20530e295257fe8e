#include <foliens/commun/ids.hpp>

#include <gtest/gtest.h>

#include <set>

namespace fc = foliens::commun;

TEST(Ids, un_uuid_neuf_est_canonique_de_version_4) {
    std::set<std::string> vus;
    for (int i = 0; i < 100; ++i) {
        auto id = fc::nouvel_uuid();
        ASSERT_TRUE(fc::est_uuid_canonique(id)) << id;
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        EXPECT_TRUE(vus.insert(id).second);
    }
}

TEST(Ids, lit_les_graphies_usuelles_en_forme_canonique) {
    const std::string canonique = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const char* graphies[] = {
        "0f8fad5b-d9cb-469f-a165-70867728950e",
        "0F8FAD5B-D9CB-469F-A165-70867728950E",
        "{0f8fad5b-d9cb-469f-a165-70867728950e}",
        "0f8fad5bd9cb469fa16570867728950e",
        "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e",
        "URN:UUID:0F8FAD5B-D9CB-469F-A165-70867728950E",
    };
    for (const char* graphie : graphies) {
        auto lu = fc::analyser_uuid(graphie);
        ASSERT_TRUE(lu) << graphie;
        EXPECT_EQ(*lu, canonique);
    }
}

TEST(Ids, refuse_les_formes_mal_faites) {
    const char* fautives[] = {
        "",
        "0f8fad5b-d9cb-469f-a165-70867728950",    // short
        "0f8fad5b-d9cb-469f-a165-70867728950e0",  // long
        "0f8fad5bd-9cb-469f-a165-70867728950e",   // hyphen misplaced
        "0f8fad5b-d9cb-469f-a165-70867728950g",
        "{0f8fad5b-d9cb-469f-a165-70867728950e",
        " 0f8fad5b-d9cb-469f-a165-70867728950e",
        "{0f8fad5bd9cb469fa16570867728950e}x",
    };
    for (const char* texte : fautives) {
        auto lu = fc::analyser_uuid(texte);
        ASSERT_FALSE(lu) << texte;
        EXPECT_EQ(fc::afficher(lu.error()), "identifiant UUID invalide");
    }
    EXPECT_FALSE(fc::est_uuid_canonique("0F8FAD5B-D9CB-469F-A165-70867728950E"));
}
