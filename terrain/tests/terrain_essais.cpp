// The desktop plugin: an idle recorder, the phone-only refusal, the argument
// check of the start, and names outside the six.

#include <gtest/gtest.h>

#include <foliens/terrain/commands.hpp>

namespace foliens::terrain {
namespace {

// The inner quotes belong to the expected value, since a rejection is a JSON string. The accented
// letter also checks that the dump does not escape it.
constexpr std::string_view REFUS = "\"Offert sur le téléphone seulement pour l'instant.\"";

struct CasAppel {
    std::string nom;
    std::string arguments;
    bool acceptee;
    std::string json;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `CasAppel`. It makes a failed case show its call.
void PrintTo(const CasAppel& cas, std::ostream* os) { *os << cas.nom << " " << cas.arguments; }

class AppelTerrain : public ::testing::TestWithParam<CasAppel> {};

TEST_P(AppelTerrain, repond_comme_le_bureau) {
    const auto& cas = GetParam();
    auto reponse = repondre_appel_terrain(cas.nom, cas.arguments);
    // An assertion that ends the test here, because the lines below dereference the optional.
    ASSERT_TRUE(reponse.has_value());
    EXPECT_EQ(reponse->acceptee, cas.acceptee);
    EXPECT_EQ(reponse->json, cas.json);
}

// Compared as text, so key order, the explicit nulls and the absence of spaces all count.
const std::string IDLE = R"({"actif":false,"enPause":false,"chemin":null,"dureeMs":0,"erreur":null})";

// The odd arguments, such as `[1,2]` for the resume, show that commands without parameters do not
// look at them. For the start, "a.aac" passes the argument check and gets the phone-only refusal
// from the operation itself, while `{}` and the number 3 are refused before the operation is
// called.
INSTANTIATE_TEST_SUITE_P(
    Bureau, AppelTerrain,
    ::testing::Values(
        CasAppel{"plugin:terrain|enregistrement_etat", "{}", true, IDLE},
        CasAppel{"plugin:terrain|enregistrement_etat", R"({"x":1})", true, IDLE},
        CasAppel{"plugin:terrain|numeriser", "", false, std::string(REFUS)},
        CasAppel{"plugin:terrain|numeriser", R"({"pages":3})", false, std::string(REFUS)},
        CasAppel{"plugin:terrain|enregistrement_pause", "{}", false, std::string(REFUS)},
        CasAppel{"plugin:terrain|enregistrement_reprise", "[1,2]", false, std::string(REFUS)},
        CasAppel{"plugin:terrain|enregistrement_arreter", "{}", false, std::string(REFUS)},
        CasAppel{"plugin:terrain|enregistrement_demarrer", R"({"nom":"a.aac"})", false, std::string(REFUS)},
        CasAppel{"plugin:terrain|enregistrement_demarrer", "{}", false,
                 "\"invalid args `nom` for command `enregistrement_demarrer`: command enregistrement_demarrer "
                 "missing required key nom\""},
        CasAppel{"plugin:terrain|enregistrement_demarrer", R"({"nom":3})", false,
                 "\"invalid args `nom` for command `enregistrement_demarrer`: invalid type: integer `3`, expected "
                 "a string\""}));

// The first three names pass the prefix check and match no command: one is cut short, one differs
// in case, one has an extra character. The last two fail at the prefix itself.
TEST(AppelTerrainHorsListe, n_est_pas_traite) {
    for (std::string nom : {"plugin:terrain|enregistrement", "plugin:terrain|Numeriser", "plugin:terrain|numeriser2",
                            "plugin:app|version", "numeriser"})
        EXPECT_FALSE(repondre_appel_terrain(nom, "{}").has_value()) << nom;
}

// The expected text is taken from the same error code, not written out, because the system's
// wording varies by platform.
TEST(ErreurTerrain, dit_le_texte_du_systeme_pour_une_erreur_de_fichier) {
    ErreurTerrain io{ErreurTerrain::Genre::Io, std::make_error_code(std::errc::no_such_file_or_directory)};
    EXPECT_EQ(afficher(io), std::make_error_code(std::errc::no_such_file_or_directory).message());
    EXPECT_EQ(diagnostic(io), "Io");
    EXPECT_EQ(diagnostic(ErreurTerrain::non_offert()), "NonOffert");
}

}  // namespace
}  // namespace foliens::terrain
