/*
 * Checks the path rules of the store and the small file operations built on them. Relative text is
 * either resolved under a root, put in canonical form, or turned into a `CheminMagasin`, whose
 * rules are stricter; a refusal carries the text it was given. The remaining tests read, list and
 * write in a temporary directory and check which failures come back as errors, then pin the
 * version computed from a text.
 */
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/format/chemins.hpp>

#include <gtest/gtest.h>

#include "commun_essais.hpp"

namespace foliens::format {
namespace {

TEST(Chemins, resout_ou_refuse_chaque_morceau) {
    const Chemin racine = "/r";
    struct Cas {
        std::string relatif;
        std::optional<std::string> attendu;  // none: refused
    };
    // One trailing backslash is dropped, but one inside or in front is refused. A colon is refused
    // only after a single leading letter, as in "C:/x", so "ab:c" passes. Dots are refused as a
    // whole segment, not within a name such as "x..y". The NUL case gives its length, 6, because
    // the literal would otherwise stop at the NUL.
    const std::vector<Cas> cas = {
        {"Travail//Notes/", "/r/Travail/Notes"},
        {"", "/r"},
        {"/", "/r"},
        {"a\\", "/r/a"},
        {"a\\.", "/r/a"},
        {"x..y", "/r/x..y"},
        {".cache", "/r/.cache"},
        {"ab:c", "/r/ab:c"},
        {"Travail/../Autre", std::nullopt},
        {"..", std::nullopt},
        {"./x", std::nullopt},
        {"C:/x", std::nullopt},
        {"c:", std::nullopt},
        {"\\\\serveur\\partage", std::nullopt},
        {"\\x", std::nullopt},
        {"a\\b", std::nullopt},
        {std::string("a\0b.md", 6), std::nullopt},
    };
    for (const auto& c : cas) {
        auto resolu = resoudre_chemin(racine, c.relatif);
        // Stops the test on a mismatch, so that reading `attendu` or the error below is valid.
        ASSERT_EQ(resolu.has_value(), c.attendu.has_value()) << c.relatif;
        if (resolu)
            EXPECT_EQ(resolu->native(), *c.attendu);
        else
            EXPECT_EQ(afficher(resolu.error()), "chemin refus\xC3\xA9 : " + c.relatif);
    }
    EXPECT_EQ(canoniser_chemin("Travail//Notes/Plan\\"), "Travail/Notes/Plan");
    EXPECT_EQ(canoniser_chemin("/"), "");
    EXPECT_FALSE(canoniser_chemin("a/../b"));
}

// Unlike `resoudre_chemin`, this type also refuses hidden, temporary and system names, and does so
// in every segment: "F/desktop.ini/P.md" fails because of its folder. A drive-like prefix is
// refused in later segments as well, and a segment may have at most 255 bytes.
TEST(Chemins, un_chemin_du_magasin_est_verifie_une_fois_segment_par_segment) {
    const std::string long255(255, 'n'), long256(256, 'n');
    struct Cas {
        std::string texte;
        std::optional<std::string> attendu;  // none: refused with the text as given
    };
    const std::vector<Cas> cas = {
        {"Travail//Notes/Plan.md", "Travail/Notes/Plan.md"},
        {"Travail/Notes/Plan.md", "Travail/Notes/Plan.md"},
        {"Travail/Notes/", "Travail/Notes"},
        {"/Travail", "Travail"},
        {"/", ""},
        {"F/./x.md", std::nullopt},
        {"F/c:x.md", std::nullopt},
        {"F/x.md\\", "F/x.md"},
        {"a\\", "a"},
        {"F/" + long255, "F/" + long255},
        {"F/" + long256, std::nullopt},
        {"F/../x.md", std::nullopt},
        {"F/a\\b.md", std::nullopt},
        {std::string("F/\0.md", 6), std::nullopt},
        {".foliens/journal.json", std::nullopt},
        {"F/.cache.md", std::nullopt},
        {"F/~$Plan.md", std::nullopt},
        {"F/S/brouillon.tmp", std::nullopt},
        {"F/desktop.ini/P.md", std::nullopt},
    };
    for (const auto& c : cas) {
        // The cut keeps the 256-byte names from flooding the output.
        SCOPED_TRACE(c.texte.substr(0, 40));
        auto chemin = CheminMagasin::lire(c.texte);
        ASSERT_EQ(chemin.has_value(), c.attendu.has_value());
        if (chemin)
            EXPECT_EQ(chemin->texte(), *c.attendu);
        else
            EXPECT_EQ(afficher(chemin.error()), "chemin refus\xC3\xA9 : " + c.texte);
    }
    const auto page = *CheminMagasin::lire("F/S/Plan.md");
    EXPECT_EQ(page.parent().texte(), "F/S");
    EXPECT_EQ(page.nom(), "Plan.md");
    EXPECT_EQ(page.premier(), "F");
    EXPECT_TRUE(CheminMagasin().est_racine());
    // The root is its own parent, so code that climbs by `parent` has to stop on `est_racine`.
    EXPECT_EQ(CheminMagasin().parent(), CheminMagasin());
    EXPECT_EQ(page.parent().enfant("Autre.md")->texte(), "F/S/Autre.md");
    EXPECT_EQ(CheminMagasin().enfant("F")->texte(), "F");
    // A child must be exactly one valid segment: "a\" is refused here, although
    // `CheminMagasin::lire` drops a final backslash. The error shows the joined path, not the bare
    // name.
    for (const std::string& nom : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                   std::string("a\\"), std::string(".cache"), long256}) {
        SCOPED_TRACE(nom.substr(0, 40));
        const auto enfant = page.parent().enfant(nom);
        ASSERT_FALSE(enfant);
        EXPECT_EQ(afficher(enfant.error()), "chemin refus\xC3\xA9 : F/S/" + nom);
    }
}

TEST(Chemins, lit_les_textes_et_refuse_l_utf8_invalide) {
    essais::DossierTemporaire racine;
    essai::ecrire(racine / "F/latin.md", "\xE9");
    essai::ecrire(racine / "F/vide.md", "");
    // An empty note is a success with empty text, distinct from an absent one.
    EXPECT_EQ(lire_texte(racine.chemin(), "F/vide.md"), "");
    EXPECT_EQ(afficher(lire_texte(racine.chemin(), "F/latin.md").error()),
              "note illisible (UTF-8 invalide) : F/latin.md");
    const std::string absente = afficher(lire_texte(racine.chemin(), "F/absente.md").error());
    EXPECT_TRUE(absente.starts_with("F/absente.md : ")) << absente;
    // 2 is ENOENT, the system's code for a missing file.
    EXPECT_TRUE(absente.ends_with(" (os error 2)")) << absente;
}

TEST(Chemins, liste_sans_les_noms_qui_ne_sont_pas_utf8) {
    essais::DossierTemporaire racine;
    essai::ecrire(racine / "bon.md", "x");
    essai::ecrire(racine / "mauvais\xFF.md", "x");
    std::filesystem::create_directory(racine / "dossier");
    // The link leads to a directory but must be listed with `dossier` false: links are not
    // followed when an entry is sorted into file or folder.
    std::filesystem::create_directory_symlink(racine / "dossier", racine / "lien");
    auto entrees = lire_dossier(racine.chemin());
    ASSERT_TRUE(entrees);
    // A map makes the comparison independent of the order in which the system lists entries.
    std::map<std::string, bool> vus;
    for (const auto& e : *entrees) vus[e.nom] = e.dossier;
    EXPECT_EQ(vus, (std::map<std::string, bool>{{"bon.md", false}, {"dossier", true}, {"lien", false}}));
    EXPECT_EQ(lire_dossier(racine / "absent").error().genre, ErreurFolien::Genre::Io);
}

TEST(Chemins, ecrit_atomiquement_sans_laisser_de_fichier_temporaire) {
    essais::DossierTemporaire racine;
    ASSERT_TRUE(ecrire_atomique(racine / "Page.md", ""));
    // The second write replaces an existing file; together with the count below, it shows that
    // neither write leaves a temporary file behind.
    ASSERT_TRUE(ecrire_atomique(racine / "Page.md", "texte"));
    EXPECT_EQ(essai::lire(racine / "Page.md"), "texte");
    std::size_t fichiers = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(racine.chemin())) ++fichiers;
    EXPECT_EQ(fichiers, 1u);
    // The parent folder is not created on demand, and the error names that folder.
    const auto dans_absent = ecrire_atomique(racine / "absent/Page.md", "x");
    ASSERT_FALSE(dans_absent);
    EXPECT_EQ(dans_absent.error().genre, ErreurFolien::Genre::Io);
    EXPECT_NE(afficher(dans_absent.error()).find((racine / "absent").native()), std::string::npos);
    std::filesystem::create_directory(racine / "dossier.md");
    EXPECT_FALSE(ecrire_atomique(racine / "dossier.md", "x"));
}

// The literal values pin the algorithm: 16 hexadecimal digits that must stay the same from one
// build to the next. One added space is enough to change the version.
TEST(Chemins, versionne_les_textes) {
    EXPECT_EQ(version_texte(""), "30406ea523c53def");
    EXPECT_EQ(version_texte("abc"), "ef09e0f4895a251d");
    EXPECT_NE(version_texte("abc "), version_texte("abc"));
}

}  // namespace
}  // namespace foliens::format
