// The settings file: exact bytes, strict reading, atomic replacement.

#include <gtest/gtest.h>

#include <cerrno>

#include <foliens/app/reglages.hpp>
#include <foliens/commun/fichiers.hpp>

#include "outils.hpp"

namespace foliens::app {
namespace {

// The text is compared byte for byte, so key order, two-space indentation and the absence of a
// final newline are part of the contract. Only the quote, the backslash and the tab are escaped.
// "É" and the four-byte "𝄞" stay as raw UTF-8, and an unset path is written as null rather than
// left out.
TEST(Reglages, ecrit_la_forme_exacte_sans_echapper_les_accents) {
    Reglages reglages{std::filesystem::path("/home/ana/Été 𝄞/\"x\"\\y\t"), std::nullopt, false};
    auto texte = texte_reglages(reglages);
    ASSERT_TRUE(texte.has_value());
    EXPECT_EQ(*texte,
              "{\n  \"racine\": \"/home/ana/Été 𝄞/\\\"x\\\"\\\\y\\t\",\n  \"racine_distante\": null,\n"
              "  \"rulva_par_serveur\": false\n}");
    Reglages vide;
    EXPECT_EQ(*texte_reglages(vide), "{\n  \"racine\": null,\n  \"racine_distante\": null,\n  \"rulva_par_serveur\": false\n}");
}

TEST(Reglages, refuse_une_racine_qui_n_est_pas_de_l_utf8) {
    // The byte 0xFF never occurs in UTF-8. Linux accepts it in a file name, but a JSON string
    // cannot carry it, so the conversion returns an error instead of substituting a character.
    Reglages reglages{std::filesystem::path("/tmp/\xff"), std::nullopt, false};
    EXPECT_EQ(texte_reglages(reglages).error(), "path contains invalid UTF-8 characters");
}

struct CasLecture {
    std::string nom;
    std::string texte;
    std::optional<Reglages> attendu;  // nullopt: the default record
};

// ctest and failures name the case, not its bytes.
void PrintTo(const CasLecture& cas, std::ostream* sortie) { *sortie << cas.nom; }

class LectureReglages : public testing::TestWithParam<CasLecture> {};

TEST_P(LectureReglages, lit_ou_donne_les_reglages_par_defaut) {
    essais_app::Banc banc;
    auto chemin = *chemin_reglages(*banc.app);
    ASSERT_TRUE(commun::creer_dossiers(chemin.parent_path()));
    // The raw bytes go straight to the settings path, because ecrire_reglages could not produce
    // the malformed texts these cases need.
    ASSERT_TRUE(commun::ecrire_atomiquement(chemin, GetParam().texte));
    // The whole record is compared, so one bad field must discard the good ones too: "booleen_nul"
    // holds a usable "/a" but expects no root at all.
    EXPECT_EQ(lire_reglages(*banc.app), GetParam().attendu.value_or(Reglages{}));
}

// Only "complet" expects a record of its own: its keys come in another order, the unknown "autre"
// is ignored and the empty remote root stays an empty string, distinct from null.
INSTANTIATE_TEST_SUITE_P(
    Cas, LectureReglages,
    testing::Values(
        CasLecture{"complet", R"({"rulva_par_serveur": true, "racine_distante": "", "racine": "/a/É", "autre": [1]})",
                   Reglages{"/a/É", "", true}},
        CasLecture{"objet_vide", "{}", std::nullopt},
        CasLecture{"blancs_autour", " \t\r\n{\"racine\": null}\n ", std::nullopt},
        CasLecture{"booleen_nul", R"({"racine": "/a", "rulva_par_serveur": null})", std::nullopt},
        CasLecture{"racine_nombre", R"({"racine": 3, "racine_distante": "x"})", std::nullopt},
        CasLecture{"cle_en_double", R"({"racine": "/a", "racine": "/b"})", std::nullopt},
        CasLecture{"texte_apres", R"({"racine": "/a"} x)", std::nullopt},
        CasLecture{"marque_d_ordre", "\xEF\xBB\xBF{\"racine\": \"/a\"}", std::nullopt},
        CasLecture{"pas_un_objet", R"(["/a"])", std::nullopt},
        CasLecture{"tronque", "{\n  \"racine\": \"/a", std::nullopt}),
    [](const auto& info) { return info.param.nom; });

TEST(Reglages, relit_ce_qu_il_a_ecrit) {
    essais_app::Banc banc;
    EXPECT_EQ(lire_reglages(*banc.app), Reglages{});  // no file yet
    // All three fields differ from the defaults, so a field lost in writing or in reading breaks
    // the equality.
    Reglages reglages{std::filesystem::path("/home/ana/Réunions 𝄞"), "Mon espace/Foliens", true};
    ASSERT_TRUE(ecrire_reglages(*banc.app, reglages));
    EXPECT_EQ(lire_reglages(*banc.app), reglages);
}

// A disk that fills up in the middle of the write.
class DisquePlein final : public commun::SystemeFichiers {
public:
    // It follows the POSIX write contract for a failure, -1 with errno set, and consumes no bytes.
    // The other operations keep their inherited behaviour.
    ssize_t ecrire(int, const void*, std::size_t) override {
        errno = ENOSPC;
        return -1;
    }
};

TEST(Reglages, une_ecriture_ratee_laisse_les_reglages_precedents_entiers) {
    essais_app::Banc banc;
    Reglages avant{std::filesystem::path("/a"), std::nullopt, true};
    ASSERT_TRUE(ecrire_reglages(*banc.app, avant));
    auto chemin = *chemin_reglages(*banc.app);
    auto octets_avant = *commun::lire_fichier(chemin);

    DisquePlein disque;
    // The new record differs from the old one in every field, so even a partial replacement would
    // show in the two comparisons below.
    auto ecrit = ecrire_reglages_vers(chemin, Reglages{std::filesystem::path("/b"), "x", false}, &disque);
    ASSERT_FALSE(ecrit.has_value());
    EXPECT_NE(ecrit.error().find("écriture"), std::string::npos) << ecrit.error();
    EXPECT_EQ(*commun::lire_fichier(chemin), octets_avant);
    EXPECT_EQ(lire_reglages(*banc.app), avant);
    // No temporary sibling is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(chemin.parent_path()), {}), 1);
}

TEST(Reglages, sans_dossier_de_donnees_la_lecture_donne_le_defaut_et_l_ecriture_le_dit) {
    Parametres parametres;
    essais_app::Banc banc(std::move(parametres));
    Parametres sans;
    sans.dossiers.donnees = std::unexpected(std::string("dossier personnel introuvable"));
    sans.dossiers.cache = std::unexpected(std::string("dossier personnel introuvable"));
    // The bench serves only to lend its opener; the application under test is the second one,
    // built without a data folder.
    sans.ouvreur = banc.ouvreur;
    Application app(std::move(sans));
    EXPECT_EQ(lire_reglages(app), Reglages{});
    // The write passes the folder's error on unchanged, whereas the read above turns the same
    // error into defaults.
    EXPECT_EQ(ecrire_reglages(app, Reglages{}).error(), "dossier personnel introuvable");
}

}  // namespace
}  // namespace foliens::app
