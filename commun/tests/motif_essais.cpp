/*
 * Checks the regular expression wrapper, from compiling a pattern to searching, matching a whole
 * subject, reading groups and replacing. Compiling gives a result that holds either the pattern or
 * an error, so each test checks it before use. Subjects with accented letters show that matching
 * works on Unicode characters while positions count bytes.
 */
#include <foliens/commun/motif.hpp>

#include <gtest/gtest.h>

namespace fc = foliens::commun;

TEST(Motif, trouve_avec_des_limites_de_mots_unicode) {
    // With ASCII word characters only, é would not count as a letter and there would be no
    // boundary between the space and "été". The two refusals have a letter right after or right
    // before the word.
    auto motif = fc::Motif::compiler(R"(\bété\b)");
    ASSERT_TRUE(motif);
    EXPECT_TRUE(motif->trouve("un été chaud"));
    EXPECT_FALSE(motif->trouve("étésien"));
    EXPECT_FALSE(motif->trouve("précété"));
}

TEST(Motif, le_drapeau_s_laisse_le_point_passer_les_lignes) {
    auto sans = fc::Motif::compiler("a.b");
    auto avec = fc::Motif::compiler("(?s)a.b");
    ASSERT_TRUE(sans && avec);
    EXPECT_FALSE(sans->trouve("a\nb"));
    EXPECT_TRUE(avec->trouve("a\nb"));
    // The option must act like the inline (?s) flag.
    auto option = fc::Motif::compiler("a.b", fc::OptionsMotif::PointUniversel);
    ASSERT_TRUE(option);
    EXPECT_TRUE(option->trouve("a\nb"));
}

TEST(Motif, donne_les_groupes_en_positions_d_octets) {
    auto motif = fc::Motif::compiler(R"(^(.*) \(conflit (?<quand>\d+)\)(\.md)?$)");
    ASSERT_TRUE(motif);
    std::string sujet = "Réunion (conflit 42).md";
    auto trouve = motif->correspondance_entiere(sujet);
    ASSERT_TRUE(trouve);
    EXPECT_EQ(trouve->groupe(1), "Réunion");
    EXPECT_EQ(trouve->groupe(2), "42");
    EXPECT_EQ(trouve->groupe(3), ".md");
    // Positions are byte offsets, as in std::string::find: é takes two bytes, so "42" starts at
    // 18, not 17.
    EXPECT_EQ(trouve->groupes[2]->debut, sujet.find("42"));
    EXPECT_EQ(motif->indice_du_groupe("quand"), 2u);
    EXPECT_FALSE(motif->indice_du_groupe("absent"));
    EXPECT_EQ(motif->nombre_de_groupes(), 3u);

    auto sans_extension = motif->correspondance_entiere("x (conflit 1)");
    ASSERT_TRUE(sans_extension);
    // A group that took no part in the match gives no value at all, which differs from an empty
    // text.
    EXPECT_FALSE(sans_extension->groupe(3));
    EXPECT_FALSE(motif->correspond("x (conflit z)"));
}

TEST(Motif, cherche_toutes_les_occurrences_et_remplace) {
    auto motif = fc::Motif::compiler(R"(\d+)");
    ASSERT_TRUE(motif);
    auto toutes = motif->chercher_tous("a1 é22 b333");
    ASSERT_EQ(toutes.size(), 3u);
    EXPECT_EQ(toutes[1].tout(), "22");
    // $0 stands for the whole match, so 1 becomes <1>, and the text between matches is kept.
    EXPECT_EQ(motif->remplacer_tous("é1-22", "<$0>"), "é<1>-<22>");
}

TEST(Motif, insensible_a_la_casse_sur_les_lettres_accentuees) {
    auto motif = fc::Motif::compiler("ÉCOLE", fc::OptionsMotif::InsensibleCasse);
    ASSERT_TRUE(motif);
    EXPECT_TRUE(motif->correspond("école"));
}

TEST(Motif, refuse_un_motif_mal_forme_avec_un_texte_francais) {
    auto motif = fc::Motif::compiler("(a");
    ASSERT_FALSE(motif);
    EXPECT_NE(fc::afficher(motif.error()).find("motif invalide « (a »"), std::string::npos);
}
