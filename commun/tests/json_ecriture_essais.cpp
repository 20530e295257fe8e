// Writing: compact text, declaration order, omitted members, escapes and
// the shortest floats.

#include "json_exemples.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace foliens::commun::exemples {
namespace {

struct Omis {
    std::optional<std::string> avant;
    std::int32_t milieu = 0;
    std::optional<std::string> apres;
    std::optional<std::string> nul;
    std::vector<std::string> liste;
    std::string texte;
};

constexpr auto decrire_json(const Omis*) {
    return enregistrement("Omis", membre("avant", &Omis::avant, Absent::Defaut, Ecrit::OmisSiAucun),
                          membre("milieu", &Omis::milieu, Absent::Defaut),
                          membre("apres", &Omis::apres, Absent::Defaut, Ecrit::OmisSiAucun),
                          membre("nul", &Omis::nul, Absent::Defaut),
                          membre("liste", &Omis::liste, Absent::Defaut, Ecrit::OmisSiVide),
                          membre("texte", &Omis::texte, Absent::Defaut, Ecrit::OmisSiVide));
}

TEST(JsonEcriture, les_membres_omis_ne_laissent_ni_nom_ni_virgule) {
    EXPECT_EQ(ecrire_json(Omis{}), R"({"milieu":0,"nul":null})");
    EXPECT_EQ(
        ecrire_json(Omis{.avant = "a", .apres = "b", .nul = "c", .liste = {"x"}, .texte = "t"}),
        R"({"avant":"a","milieu":0,"apres":"b","nul":"c","liste":["x"],"texte":"t"})");
}

TEST(JsonEcriture, les_textes_n_echappent_que_le_necessaire) {
    const struct {
        std::string texte;
        std::string json;
    } cas[] = {
        {"l\n\"é", R"("l\n\"é")"},
        {"a/b", R"("a/b")"},
        {"\x1f", R"("\u001f")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\b\t\n\f\r\\", R"("\b\t\n\f\r\\")"},
        {"\x7f\xC2\x80 \xF0\x9F\x98\x80", "\"\x7f\xC2\x80 \xF0\x9F\x98\x80\""},
        {"\x0b", R"("\u000b")"},
    };
    for (const auto& [texte, json] : cas) {
        SCOPED_TRACE(json);
        EXPECT_EQ(ecrire_json(texte), json);
        EXPECT_EQ(lire_json<std::string>(json), texte);
    }
}

// Long texts are read eight bytes at a time: every byte to escape, at every
// place of a word, among its neighbours (' ', '!', '#', '[', ']', 0x7f, é).
TEST(JsonEcriture, un_long_texte_echappe_chaque_octet_ou_qu_il_soit) {
    auto attendu = [](std::string_view texte) {
        std::string json = "\"";
        for (unsigned char c : texte) {
            static constexpr char hexa[] = "0123456789abcdef";
            switch (c) {
            case '"': json += "\\\""; break;
            case '\\': json += "\\\\"; break;
            case '\b': json += "\\b"; break;
            case '\t': json += "\\t"; break;
            case '\n': json += "\\n"; break;
            case '\f': json += "\\f"; break;
            case '\r': json += "\\r"; break;
            default:
                if (c < 0x20) {
                    json += "\\u00";
                    json += hexa[c >> 4];
                    json += hexa[c & 15];
                } else {
                    json += static_cast<char>(c);
                }
            }
        }
        return json + "\"";
    };
    const std::string fond = " !#[]\x7f\xC3\xA9" "abcdefghijklmnopqrstu";
    std::vector<char> speciaux = {'"', '\\'};
    for (int c = 0; c < 0x20; ++c)
        speciaux.push_back(static_cast<char>(c));
    for (char special : speciaux)
        for (std::size_t place = 0; place < 20; ++place) {
            std::string texte = fond;
            texte[place] = special;
            ASSERT_EQ(ecrire_json(texte), attendu(texte)) << int(special) << " à " << place;
        }
    EXPECT_EQ(ecrire_json(fond), attendu(fond));
}

TEST(JsonEcriture, les_flottants_ont_leur_forme_la_plus_courte) {
    const struct {
        double nombre;
        std::string texte;
    } cas[] = {
        {1.0, "1.0"},
        {100.0, "100.0"},
        {0.1, "0.1"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {-2.5, "-2.5"},
        {123456789.125, "123456789.125"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e17, "1.5e17"},
        {0.0001, "0.0001"},
        {1e-5, "0.00001"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [nombre, texte] : cas) {
        SCOPED_TRACE(texte);
        EXPECT_EQ(ecrire_json(nombre), texte);
        if (std::isfinite(nombre)) {
            auto relu = lire_json<double>(texte);
            ASSERT_TRUE(relu.has_value());
            EXPECT_EQ(*relu, nombre);
            EXPECT_EQ(std::signbit(*relu), std::signbit(nombre));
        }
    }
}

TEST(JsonEcriture, un_enregistrement_ecrit_se_relit_identique) {
    Scalaires s{.u32 = 4294967295u,
                .i32 = -5,
                .u64 = 18446744073709551615u,
                .i64 = std::numeric_limits<std::int64_t>::min(),
                .u8 = 7,
                .f64 = 0.30000000000000004,
                .texte = "ligne\nsuivante \"citée\" \x01",
                .booleen = true,
                .liste = {},
                .carte = {{"z", "1"}, {"a", "2"}},
                .option = "o",
                .deplacement = Deplacement{"a", "b"},
                .etat = Etat::Ferme};
    const std::string texte = ecrire_json(s);
    EXPECT_EQ(texte,
              R"({"u32":4294967295,"i32":-5,"u64":18446744073709551615,)"
              R"("i64":-9223372036854775808,"u8":7,"f64":0.30000000000000004,)"
              R"("texte":"ligne\nsuivante \"citée\" \u0001","booleen":true,"liste":[],)"
              R"("carte":{"a":"2","z":"1"},"option":"o","deplacement":{"de":"a","vers":"b"},)"
              R"("etat":"ferme"})");
    EXPECT_EQ(lire_json<Scalaires>(texte), s);
    EXPECT_EQ(ecrire_json(Scalaires{}),
              R"({"u32":0,"i32":0,"u64":0,"i64":0,"u8":0,"f64":0.0,"texte":"","booleen":false,)"
              R"("liste":[],"carte":{},"option":null,"deplacement":null,"etat":"ouvert"})");
}

TEST(JsonEcriture, une_valeur_tenue_s_ecrit_en_ordre_des_noms) {
    auto valeur = lire_valeur_json(R"({"b":1,"a":[1e2,-0,"\u00e9/"],"c":{"y":null,"x":false}})");
    ASSERT_TRUE(valeur.has_value());
    EXPECT_EQ(ecrire_valeur_json(*valeur),
              R"({"a":[100.0,-0.0,"é/"],"b":1,"c":{"x":false,"y":null}})");
    // Values built in code: the same rules (a rejection written with sorted keys).
    nlohmann::json rejet = {{"message", "ligne\n"}, {"genre", "refuse"}, {"essais", 2.0}};
    EXPECT_EQ(ecrire_valeur_json(rejet), R"({"essais":2.0,"genre":"refuse","message":"ligne\n"})");
    EXPECT_EQ(ecrire_valeur_json(nlohmann::json(std::nan(""))), "null");
}

TEST(JsonEcriture, un_enregistrement_devient_une_valeur_tenue) {
    const Envoi envoi{
        .id = "e1", .commande = "c", .corps = {{"k", 1}}, .erreur = "oups", .compte = {}};
    const nlohmann::json valeur = vers_valeur(envoi);
    EXPECT_EQ(valeur["id"], "e1");
    EXPECT_EQ(valeur["erreur"], "oups");
    EXPECT_FALSE(valeur.contains("compte"));
    EXPECT_EQ(depuis_valeur<Envoi>(valeur), envoi);
}

} // namespace
} // namespace foliens::commun::exemples
