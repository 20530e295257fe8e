/*
 * Runs the page, folder and attachment operations on a temporary directory tree, checking both
 * what they return and what is left on disk. Paths are relative to the root, and the sub-pages of
 * "X.md" live in a folder "X" beside it, so moving or renaming a page has to carry both. Saves are
 * guarded by a version computed from the file's text, and a successful save returns the version to
 * give next time. Names are chosen so that no two siblings differ only by case.
 */
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/format/lib.hpp>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "commun_essais.hpp"

namespace foliens::format {
namespace {

// Gives each test its own root holding only the empty section "F/S". The root path is initialised
// from the temporary folder, so the two members must keep their order of declaration.
class Magasin : public ::testing::Test {
protected:
    essais::DossierTemporaire dossier;
    Chemin racine = dossier.chemin();

    void SetUp() override { std::filesystem::create_directories(racine / "F/S"); }
    // Creates a page in "F/S", under a parent page if one is given, and returns its relative path.
    // A failure is recorded without stopping the test, and the result is then an empty string.
    std::string page(std::string_view titre, std::optional<std::string_view> mere = std::nullopt) {
        auto creee = creer_note_fichier(racine, "F/S", mere, titre, 0);
        EXPECT_TRUE(creee) << (creee ? "" : afficher(creee.error()));
        return creee ? creee->chemin : "";
    }
    bool existe(std::string_view relatif) { return std::filesystem::exists(racine / relatif); }
};

TEST_F(Magasin, cree_des_pages_sous_des_noms_libres) {
    EXPECT_EQ(page("Plan"), "F/S/Plan.md");
    EXPECT_EQ(page("Plan"), "F/S/Plan (2).md");
    // A difference of case alone does not make a name free, and the number continues from the
    // existing ones while the typed case is kept.
    EXPECT_EQ(page("plan"), "F/S/plan (3).md");
    EXPECT_EQ(page("  Q1: bilan  "), "F/S/Q1- bilan.md");
    const auto lu = id_en_tete(lire_en_tete(essai::lire(racine / "F/S/Q1- bilan.md")));
    ASSERT_TRUE(lu);
    // The header keeps the title exactly as typed, outer spaces and colon included; only the file
    // name is cleaned.
    EXPECT_EQ(lu->titre, "  Q1: bilan  ");
    EXPECT_EQ(lire_en_tete(essai::lire(racine / "F/S/Q1- bilan.md")).corps, "");

    // The folder "F/S/Plan" did not exist before: creating the first sub-page makes it.
    EXPECT_EQ(page("Annexe", "F/S/Plan.md"), "F/S/Plan/Annexe.md");
    // The parent must be a page inside the section. The section itself and a path in another tree
    // are both refused.
    EXPECT_EQ(creer_note_fichier(racine, "F/S", "F/S", "x", 0).error().genre, ErreurFolien::Genre::CheminRefuse);
    EXPECT_EQ(afficher(creer_note_fichier(racine, "F/S", "G/P.md", "x", 0).error()), "chemin refus\xC3\xA9 : G/P.md");
    EXPECT_EQ(afficher(creer_note_fichier(racine, "F/Absente", std::nullopt, "x", 0).error()),
              "introuvable : F/Absente");
    EXPECT_FALSE(existe("F/Absente"));
}

TEST_F(Magasin, enregistre_selon_la_version_lue) {
    const std::string chemin = page("Plan");
    const std::string v0 = version_texte(essai::lire(racine / chemin));
    auto v1 = enregistrer_texte(racine, chemin, "Corps 1", v0);
    ASSERT_TRUE(v1);
    EXPECT_EQ(*v1, version_texte(essai::lire(racine / chemin)));
    EXPECT_TRUE(essai::lire(racine / chemin).ends_with("---\n\nCorps 1"));
    // The first save changed the text, so v0 is stale and the second body is refused instead of
    // overwriting the first.
    EXPECT_EQ(afficher(enregistrer_texte(racine, chemin, "Corps 2", v0).error()),
              "modifi\xC3\xA9 ailleurs depuis l'ouverture : F/S/Plan.md");
    EXPECT_TRUE(enregistrer_texte(racine, chemin, "Corps 2", *v1));
    // With no version given, the save goes through without comparing.
    EXPECT_TRUE(enregistrer_texte(racine, chemin, "Corps 3", std::nullopt));
    // An empty version is not the same as none: it is compared, matches nothing and is refused.
    EXPECT_FALSE(enregistrer_texte(racine, chemin, "x", ""));
    // Saving never creates a page, even when no version is asked for.
    EXPECT_FALSE(enregistrer_texte(racine, "F/S/Absente.md", "x", std::nullopt));
    EXPECT_FALSE(existe("F/S/Absente.md"));

    // A page without identity keeps whatever its body holds, "---" lines included.
    essai::ecrire(racine / "F/S/Libre.md", "---\ntitre: Libre\n---\n\nTexte");
    const std::string texte = essai::lire(racine / "F/S/Libre.md");
    // This header has no id, so the whole text counts as body; saving that body back must
    // reproduce the file byte for byte.
    ASSERT_TRUE(enregistrer_texte(racine, "F/S/Libre.md", corps_de_page(texte), version_texte(texte)));
    EXPECT_EQ(essai::lire(racine / "F/S/Libre.md"), texte);
}

TEST_F(Magasin, ne_dechire_ni_ne_perd_une_page_enregistree_en_meme_temps) {
    const std::string chemin = page("Plan");
    const std::string version = version_texte(essai::lire(racine / chemin));
    // Atomic because the threads count their outcomes concurrently.
    std::atomic<int> reussites = 0, refus = 0;
    std::vector<std::thread> fils;
    // All eight threads hold the same version, so whichever writes first makes it stale for the
    // other seven. Each writes a different letter, which makes a mixed file recognisable.
    for (int i = 0; i < 8; ++i)
        fils.emplace_back([&, i] {
            auto v = enregistrer_texte(racine, chemin, "Corps " + std::string(4000, char('a' + i)), version);
            if (v)
                ++reussites;
            else if (v.error().genre == ErreurFolien::Genre::ModifieAilleurs)
                ++refus;
        });
    // The threads refer to locals of this test, so they must end before the counts are read and
    // before the test returns.
    for (auto& f : fils) f.join();
    EXPECT_EQ(reussites, 1);
    EXPECT_EQ(refus, 7);
    const std::string texte = essai::lire(racine / chemin);
    const std::string_view corps = lire_en_tete(texte).corps;
    // "Corps " takes 6 bytes and the letters 4000.
    ASSERT_EQ(corps.size(), 4006u);
    // From byte 6 on, every byte must equal the last one; a second letter would mean that two
    // writes were interleaved.
    EXPECT_EQ(corps.find_first_not_of(corps.back(), 6), std::string_view::npos);
}

TEST_F(Magasin, reordonne_en_ne_reecrivant_que_ce_qui_change) {
    const std::string a = page("a"), b = page("b"), c = page("c");
    ASSERT_TRUE(fixer_position(racine, b, 5));
    ASSERT_TRUE(fixer_position(racine, c, 1));
    // A page without a header has nowhere to hold a position. It is left out of the result below,
    // though its place in the list would be 3.
    essai::ecrire(racine / "F/S/sans.md", "pas d'en-tête");
    const std::vector<std::string> liste = {a, b, c, "F/S/sans.md"};
    // Positions are list indexes: a is already at 0 and is not rewritten, b goes from 5 to 1 and c
    // from 1 to 2.
    EXPECT_EQ(reordonner(racine, liste), (std::vector<std::string>{b, c}));
    EXPECT_EQ(id_en_tete(lire_en_tete(essai::lire(racine / c)))->position, 2u);
}

TEST_F(Magasin, deplace_une_page_avec_ses_sous_pages) {
    const std::string plan = page("Plan");
    page("Annexe", plan);
    // A page's own folder, or anything beneath it, cannot be its destination, since that folder
    // moves along with the page.
    EXPECT_EQ(afficher(deplacer_page(racine, plan, "F/S/Plan", 0).error()),
              "chemin refus\xC3\xA9 : une page ne peut aller sous elle-m\xC3\xAAme");
    EXPECT_FALSE(deplacer_page(racine, plan, "F/S/Plan/Annexes", 0));
    std::filesystem::create_directories(racine / "F/T");
    // This neighbour differs from "Plan.md" only by case, which forces the number 2 on the moved
    // page.
    essai::ecrire(racine / "F/T/plan.md", "autre");
    auto change = deplacer_page(racine, plan, "F/T", 4);
    ASSERT_TRUE(change) << afficher(change.error());
    // The result gives the new path, then the old and new path of everything moved: the page
    // first, then its folder of sub-pages, which takes the same number.
    EXPECT_EQ(*change, (Changement{"F/T/Plan (2).md", {{"F/S/Plan.md", "F/T/Plan (2).md"},
                                                        {"F/S/Plan", "F/T/Plan (2)"}}}));
    EXPECT_EQ(essai::lire(racine / "F/T/plan.md"), "autre");
    EXPECT_EQ(id_en_tete(lire_en_tete(essai::lire(racine / "F/T/Plan (2).md")))->position, 4u);
    EXPECT_TRUE(existe("F/T/Plan (2)/Annexe.md"));

    // The last sub-page leaving its folder takes the emptied folder away.
    auto sortie = deplacer_page(racine, "F/T/Plan (2)/Annexe.md", "F/T", 0);
    ASSERT_TRUE(sortie);
    EXPECT_FALSE(existe("F/T/Plan (2)"));
    // Moving within its own folder changes only the position.
    EXPECT_EQ(deplacer_page(racine, "F/T/Annexe.md", "F/T", 3), (Changement{"F/T/Annexe.md", {}}));
}

TEST_F(Magasin, renomme_sans_jamais_prendre_la_place_d_une_voisine_a_la_casse_pres) {
    // Both spellings can exist side by side only on a case-sensitive file system, which this test
    // relies on.
    essai::ecrire(racine / "F/S/plan.md", "---\nid: 123e4567-e89b-42d3-a456-426614174000\ntitre: \"plan\"\nposition: 0\n---\n\nminuscule");
    essai::ecrire(racine / "F/S/Plan.md", "majuscule");
    auto change = renommer_page(racine, "F/S/plan.md", "Plan");
    ASSERT_TRUE(change) << afficher(change.error());
    EXPECT_EQ(change->chemin, "F/S/Plan (2).md");
    EXPECT_EQ(essai::lire(racine / "F/S/Plan.md"), "majuscule");
    EXPECT_TRUE(essai::lire(racine / "F/S/Plan (2).md").ends_with("minuscule"));

    // Alone, a change of case only renames the file itself.
    const std::string seule = page("note");
    // The page's own current name does not count as taken, otherwise "Note" would become "Note
    // (2)".
    EXPECT_EQ(renommer_page(racine, seule, "Note")->chemin, "F/S/Note.md");
    EXPECT_EQ(renommer_page(racine, "F/S/Note.md", " Note ")->chemin, "F/S/Note.md");
    EXPECT_EQ(renommer_page(racine, "F/S/Note.md", " Note ")->deplacements.size(), 0u);
    // A blank title is refused here; it does not fall back to a default name as it does when a
    // folder or file name is built.
    EXPECT_EQ(afficher(renommer_page(racine, "F/S/Note.md", " \t").error()), "chemin refus\xC3\xA9 : titre vide");
    // Renaming stores the trimmed title, whereas creation keeps it as typed.
    EXPECT_EQ(id_en_tete(lire_en_tete(essai::lire(racine / "F/S/Note.md")))->titre, "Note");
}

// A rename that cannot finish leaves the page, its sub-pages and its header as they were.
TEST_F(Magasin, un_renommage_qui_echoue_laisse_la_page_comme_elle_etait) {
    // These are Latin-1 bytes, not valid UTF-8, so the page cannot be read as text and its title
    // cannot be updated.
    essai::ecrire(racine / "F/S/latin.md", "\xE9t\xE9");
    essai::ecrire(racine / "F/S/latin/Annexe.md", "annexe");
    EXPECT_EQ(afficher(renommer_page(racine, "F/S/latin.md", "Autre").error()),
              "note illisible (UTF-8 invalide) : F/S/latin.md");
    EXPECT_EQ(essai::lire(racine / "F/S/latin.md"), "\xE9t\xE9");
    // The folder of sub-pages is checked as well, because a rename stopped halfway could leave it
    // apart from its page.
    EXPECT_TRUE(existe("F/S/latin/Annexe.md"));
    EXPECT_FALSE(existe("F/S/Autre.md"));
    EXPECT_FALSE(existe("F/S/Autre"));
}

TEST_F(Magasin, supprime_une_page_sans_sous_pages) {
    const std::string plan = page("Plan");
    const std::string annexe = page("Annexe", plan);
    // Deletion does not cascade: the sub-pages have to go first.
    EXPECT_EQ(afficher(supprimer_page(racine, plan).error()),
              "chemin refus\xC3\xA9 : F/S/Plan.md a des sous-pages : supprimez-les d'abord");
    auto id = supprimer_page(racine, annexe);
    ASSERT_TRUE(id);
    // Two layers: the outer result says whether the deletion worked, the inner optional holds the
    // page's id, if it had one.
    EXPECT_TRUE(id->has_value());
    // Deleting the last sub-page also removes the folder it leaves empty.
    EXPECT_FALSE(existe("F/S/Plan"));
    essai::ecrire(racine / "F/S/Libre.md", "texte");
    auto sans_id = supprimer_page(racine, "F/S/Libre.md");
    ASSERT_TRUE(sans_id);
    EXPECT_FALSE(sans_id->has_value());
}

TEST_F(Magasin, cree_et_renomme_les_dossiers) {
    EXPECT_EQ(creer_dossier(racine, "F", "R\xC3\xA9unions"), "F/R\xC3\xA9unions");
    EXPECT_EQ(creer_dossier(racine, "F", "r\xC3\xA9unions"), "F/r\xC3\xA9unions (2)");
    EXPECT_EQ(creer_dossier(racine, "F", "..."), "F/Sans titre");
    // An empty parent path means the root.
    EXPECT_EQ(creer_dossier(racine, "", "Nouveau"), "Nouveau");
    EXPECT_EQ(afficher(creer_dossier(racine, "F/Absent", "x").error()), "introuvable : F/Absent");
    EXPECT_EQ(renommer_dossier_fichier(racine, "F/S", "S"), (Changement{"F/S", {}}));
    // "Sans titre" was taken by the folder created above from "...", hence the number.
    EXPECT_EQ(renommer_dossier_fichier(racine, "F/S", "Sans titre"),
              (Changement{"F/Sans titre (2)", {{"F/S", "F/Sans titre (2)"}}}));
    EXPECT_EQ(afficher(renommer_dossier_fichier(racine, "F/Absent", "x").error()), "introuvable : F/Absent");
    // The root itself cannot be renamed; an empty path is reported as not found.
    EXPECT_EQ(renommer_dossier_fichier(racine, "", "x").error().genre, ErreurFolien::Genre::Introuvable);

    // A sibling that differs only by case is never replaced.
    std::filesystem::create_directories(racine / "C/s");
    // Writing this file also creates "C/S" beside "C/s", so this too needs a case-sensitive file
    // system.
    essai::ecrire(racine / "C/S/garde.md", "x");
    EXPECT_EQ(renommer_dossier_fichier(racine, "C/s", "S")->chemin, "C/S (2)");
    EXPECT_TRUE(existe("C/S/garde.md"));
}

TEST_F(Magasin, range_les_pieces_dans_le_dossier_de_la_section) {
    // The page need not exist: its path only serves to work out the relative link, while the file
    // goes to the section's attachment folder.
    auto a = ajouter_piece(racine, "F/S", "F/S/Plan.md", "photo.jpg", "A");
    auto b = ajouter_piece(racine, "F/S", "F/S/Plan/Annexe.md", "photo.jpg", "B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, (PieceAjoutee{"photo.jpg", "F/S/_pi\xC3\xA8" "ces/photo.jpg", "_pi\xC3\xA8" "ces/photo.jpg"}));
    // The second "photo.jpg" gets a number because both pages share one folder. Its page lies one
    // level deeper, so the link starts with "../" and encodes the space and parentheses.
    EXPECT_EQ(*b, (PieceAjoutee{"photo (2).jpg", "F/S/_pi\xC3\xA8" "ces/photo (2).jpg",
                                "../_pi\xC3\xA8" "ces/photo%20%282%29.jpg"}));
    EXPECT_EQ(essai::lire(racine / b->chemin), "B");
    EXPECT_EQ(ajouter_piece(racine, "F/S", "F/S", "x", "").error().genre, ErreurFolien::Genre::CheminRefuse);
    // "F/Sx" begins with the same characters as "F/S" but is another folder, so the test of
    // containment must respect whole path segments.
    EXPECT_EQ(ajouter_piece(racine, "F/S", "F/Sx/P.md", "x", "").error().genre, ErreurFolien::Genre::CheminRefuse);
    EXPECT_EQ(ajouter_piece(racine, "F/S", "F/S/P.md", "", "")->nom, "pi\xC3\xA8" "ce");
}

TEST_F(Magasin, parcourt_les_dossiers_et_juge_leur_vide) {
    page("Plan");
    page("Annexe", "F/S/Plan.md");
    std::filesystem::create_directories(racine / "F/S/.cache/x");
    std::filesystem::create_directories(racine / "F/S/_pi\xC3\xA8" "ces");
    // Even with an ".md" name, a file among the attachments must not be listed as a page.
    essai::ecrire(racine / "F/S/_pi\xC3\xA8" "ces/a.md", "");
    auto pages = pages_sous(racine, "F");
    // Sorted so that the comparison does not depend on the order of the walk.
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<std::string>{"F/S/Plan.md", "F/S/Plan/Annexe.md"}));
    // A path to a note yields itself, and this one does not even exist on disk.
    EXPECT_EQ(pages_sous(racine, "F/S/x.md"), std::vector<std::string>{"F/S/x.md"});
    // The starting folder is part of the list; the hidden folder with its contents and the
    // attachment folder are left out.
    EXPECT_EQ(sous_dossiers(racine, "F"), (std::vector<std::string>{"F", "F/S", "F/S/Plan"}));

    std::filesystem::create_directories(racine / "V/_pi\xC3\xA8" "ces");
    essai::ecrire(racine / "V/.cache", "");
    // Neither a dot file nor an empty attachment folder keeps a folder from counting as empty.
    EXPECT_TRUE(lister_dossier(racine / "V")->empty());
    essai::ecrire(racine / "V/_pi\xC3\xA8" "ces/.x", "");
    // Once the attachment folder holds something, even a hidden file, it is listed and its parent
    // is no longer empty.
    EXPECT_EQ(*lister_dossier(racine / "V"), std::vector<std::string>{"_pi\xC3\xA8" "ces"});
    // A missing folder is an error, distinct from an empty list.
    EXPECT_FALSE(lister_dossier(racine / "absent"));
}

}  // namespace
}  // namespace foliens::format
