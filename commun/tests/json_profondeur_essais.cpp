#include <foliens/commun/json_profondeur.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using foliens::commun::json_trop_imbrique;

TEST(JsonProfondeur, compte_les_tableaux_et_objets_hors_des_chaines) {
    struct Cas {
        std::string texte;
        std::size_t limite;
        bool trop;
    };
    const Cas cas[] = {
        {"{}", 1, false},
        {"[[]]", 1, true},
        {R"({"a":[1,{"b":2}]})", 3, false},
        {R"({"a":[1,{"b":2}]})", 2, true},
        {R"(["[[[[", "\"[[["])", 1, false},  // brackets and escaped quotes inside strings
        {R"(["\\", [[]]])", 2, true},         // an escaped backslash ends before the quote
        {"]]]][[", 2, false},                 // stray closings never go below zero
        {std::string(129, '['), 128, true},
        {std::string(128, '['), 128, false},
    };
    for (const auto& c : cas) EXPECT_EQ(json_trop_imbrique(c.texte, c.limite), c.trop) << c.texte;
}

}  // namespace
