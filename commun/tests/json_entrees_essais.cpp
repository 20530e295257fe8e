// A JSON list read entry by entry: what reads is kept, whatever damaged the rest.

#include <foliens/commun/json_entrees.hpp>

#include <gtest/gtest.h>

#include <random>

namespace fc = foliens::commun;
using nlohmann::json;

namespace {

// Entries whose text holds every character that could mislead a scan:
// quotes, escapes, brackets and commas inside strings, nesting.
json entrees_au_hasard(std::mt19937& alea, int nombre) {
    const std::string pieges[] = {"]", ",", "\"", "\\", "[{", "}]", "\\\"]", "é", ""};
    json liste = json::array();
    for (int i = 0; i < nombre; ++i) {
        std::string texte;
        for (int j = 0; j < 4; ++j) texte += pieges[alea() % std::size(pieges)];
        json e = {{"n", i}, {"t", texte}, {"l", json::array({texte, json::object({{texte, i}})})}};
        liste.push_back(alea() % 3 == 0 ? json(texte) : e);
    }
    return liste;
}

}  // namespace

TEST(JsonEntrees, une_liste_coupe_n_importe_ou_garde_les_entrees_entieres_qui_precedent) {
    std::mt19937 alea(7);
    for (int essai = 0; essai < 20; ++essai) {
        const json liste = entrees_au_hasard(alea, 1 + static_cast<int>(alea() % 6));
        const std::string texte = " " + liste.dump() + "\n";
        auto entiere = fc::lire_entrees_json<json>(texte);
        EXPECT_FALSE(entiere.abimees);
        EXPECT_EQ(json(entiere.lues), liste);
        for (std::size_t coupe = 0; coupe + 1 < texte.size(); ++coupe) {
            auto lu = fc::lire_entrees_json<json>(std::string_view(texte).substr(0, coupe));
            EXPECT_TRUE(lu.abimees) << coupe;  // the closing bracket is always cut off
            ASSERT_LE(lu.lues.size(), liste.size());
            for (std::size_t i = 0; i < lu.lues.size(); ++i) {
                // A number cut short still reads, as a smaller number: only the last entry may differ.
                if (i + 1 < lu.lues.size()) {
                    EXPECT_EQ(lu.lues[i], liste[i]) << coupe;
                }
            }
        }
    }
}

TEST(JsonEntrees, une_entree_abimee_est_laissee_seule_et_le_reste_se_lit) {
    struct Cas {
        std::string texte;
        std::vector<json> lues;
        bool abimees;
    };
    const std::vector<Cas> cas = {
        {"[]", {}, false},
        {" [ 1 , \"a,]\" , {\"b\":[2]} ] ", {1, "a,]", json{{"b", {2}}}}, false},
        {"[1,,2]", {1, 2}, true},
        {"[1,]", {1}, true},
        {"[1,tru,3]", {1, 3}, true},
        {"[1]x", {1}, true},
        {"[1}", {1}, true},
        {"{\"a\":[1]}", {}, true},
        {"", {}, true},
        {"[\"non fermé", {}, true},
    };
    for (const auto& c : cas) {
        auto lu = fc::lire_entrees_json<json>(c.texte);
        EXPECT_EQ(lu.lues, c.lues) << c.texte;
        EXPECT_EQ(lu.abimees, c.abimees) << c.texte;
    }
}
