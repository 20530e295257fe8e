/*
 * Checks how a directory on disk becomes a tree of groups, sections and pages, and how a desktop
 * client's configuration leads to the local copy of a remote space. The tree tests write real
 * files under a temporary root, read one top-level folder back, then compare either the whole JSON
 * or selected nodes of the result. The client tests parse configuration text held in memory first,
 * then go through a configuration file placed in a temporary directory. Expected orders matter
 * throughout, since directory iteration itself promises none.
 */
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/essais/environnement.hpp>
#include <foliens/format/lib.hpp>

#include <gtest/gtest.h>

#include <algorithm>

#include "commun_essais.hpp"

namespace foliens::format {
namespace {

// Several pages of one tree carry this same id, and the expected JSON shows each of them keeping
// it: a repeated id does not drop or alter a page.
constexpr std::string_view id_a = "123e4567-e89b-42d3-a456-426614174000";

std::string page_avec(std::string_view titre, std::uint32_t position) {
    return ecrire_en_tete({std::string(id_a), std::string(titre), position}, "corps");
}

class Arbre : public ::testing::Test {
protected:
    // Must stay declared before `racine`, which is initialised from it; members are initialised in
    // declaration order.
    essais::DossierTemporaire dossier;
    Chemin racine = dossier.chemin();
    // Parent folders are created on the way, so writing one page is enough to make its section
    // exist.
    void fichier(std::string_view relatif, std::string_view texte = "") { essai::ecrire(racine / relatif, texte); }
    void repertoire(std::string_view relatif) { std::filesystem::create_directories(racine / relatif); }
};

// Compares the complete JSON, so the order of keys, the order of entries and the empty arrays are
// all part of what is checked. Files are written in an order different from the expected one,
// which leaves the sorting to the reader.
TEST_F(Arbre, ecrit_l_arbre_d_un_folien_octet_pour_octet) {
    fichier("Travail/Notes/Plan.md", page_avec("Plan", 1));
    // Without a header the id is null, the title is the file name and the position is 0, which
    // puts this page before Plan at 1. The literal is split after \xA9 because the following "e"
    // is a hexadecimal digit and would be taken into the escape.
    fichier("Travail/Notes/Id\xC3\xA9" "es.md", "sans en-t\xC3\xAAte");
    // A blank title counts as missing, so the page is called Annexe after its file.
    fichier("Travail/Notes/Plan/Annexe.md", "---\ntitre:   \n---\n");
    // A file that is not a note goes to `dossiers_inconnus` when it lies in a folder of sub-pages,
    // whereas budget.ods, directly in the section, is listed under `documents`.
    fichier("Travail/Notes/Plan/image.png");
    // The conflict copy is reported with the name of its original even though Notes.md does not
    // exist here.
    fichier("Travail/Notes/Notes (conflit 2).md");
    fichier("Travail/Notes/budget.ods");
    fichier("Travail/Notes/.Plan.md.x.tmp");
    // Attachments are listed by bare name and sorted: b.pdf is written first but comes out after
    // a.png, and desktop.ini is left out.
    fichier("Travail/Notes/_pi\xC3\xA8" "ces/b.pdf");
    fichier("Travail/Notes/_pi\xC3\xA8" "ces/a.png");
    fichier("Travail/Notes/_pi\xC3\xA8" "ces/desktop.ini");
    // Archives holds nothing but a folder, which makes it a group; 2023 holds a page, which makes
    // it a section.
    repertoire("Travail/Archives/2023");
    fichier("Travail/Archives/2023/Bilan.md", page_avec("Bilan", 0));
    repertoire("Travail/.foliens");
    auto arbre = lire_arbre_local(racine, "Travail");
    ASSERT_TRUE(arbre) << afficher(arbre.error());
    EXPECT_EQ(json_arbre(*arbre),
              "{\"nom\":\"Travail\",\"chemin\":\"Travail\",\"enfants\":["
              "{\"genre\":\"groupe\",\"nom\":\"Archives\",\"chemin\":\"Travail/Archives\",\"enfants\":["
              "{\"genre\":\"section\",\"nom\":\"2023\",\"chemin\":\"Travail/Archives/2023\",\"pages\":["
              "{\"chemin\":\"Travail/Archives/2023/Bilan.md\",\"id\":\"123e4567-e89b-42d3-a456-426614174000\","
              "\"titre\":\"Bilan\",\"position\":0,\"sous_pages\":[]}],\"documents\":[],\"conflits\":[],"
              "\"pieces\":[],\"dossiers_inconnus\":[]}]},"
              "{\"genre\":\"section\",\"nom\":\"Notes\",\"chemin\":\"Travail/Notes\",\"pages\":["
              "{\"chemin\":\"Travail/Notes/Id\xC3\xA9" "es.md\",\"id\":null,\"titre\":\"Id\xC3\xA9" "es\","
              "\"position\":0,\"sous_pages\":[]},"
              "{\"chemin\":\"Travail/Notes/Plan.md\",\"id\":\"123e4567-e89b-42d3-a456-426614174000\","
              "\"titre\":\"Plan\",\"position\":1,\"sous_pages\":["
              "{\"chemin\":\"Travail/Notes/Plan/Annexe.md\",\"id\":null,\"titre\":\"Annexe\",\"position\":0,"
              "\"sous_pages\":[]}]}],"
              "\"documents\":[{\"nom\":\"budget.ods\",\"chemin\":\"Travail/Notes/budget.ods\"}],"
              "\"conflits\":[{\"chemin\":\"Travail/Notes/Notes (conflit 2).md\",\"original\":"
              "\"Travail/Notes/Notes.md\",\"note\":true}],"
              "\"pieces\":[\"a.png\",\"b.pdf\"],"
              "\"dossiers_inconnus\":[\"Travail/Notes/Plan/image.png\"]}]}");
}

// F holds both a page and folders, so its own pages come back as a first child whose path is the
// folder's own, "F". The folder "réunion" is matched to "Réunion.md" despite the capital: it is
// neither a child nor an unknown folder, hence two children and not three.
TEST_F(Arbre, fait_du_dossier_d_un_groupe_sa_propre_section) {
    fichier("F/R\xC3\xA9union.md", page_avec("R", 0));
    repertoire("F/r\xC3\xA9union");
    repertoire("F/Autre");
    auto arbre = lire_arbre_local(racine, "F");
    ASSERT_TRUE(arbre);
    ASSERT_EQ(arbre->enfants.size(), 2u);
    const auto& propre = std::get<Section>(arbre->enfants[0].valeur);
    EXPECT_EQ(propre.chemin, "F");
    EXPECT_TRUE(propre.dossiers_inconnus.empty());
    EXPECT_EQ(arbre->enfants[1].chemin(), "F/Autre");
    EXPECT_TRUE(std::holds_alternative<Section>(arbre->enfants[1].valeur));
}

// Needs a case-sensitive file system, as otherwise both folders would be one. When two folders
// match a page without regard to case, the one spelled exactly like the page supplies the
// sub-pages and the other is reported as unknown, so its content is not silently lost.
TEST_F(Arbre, garde_deux_dossiers_qui_ne_different_que_par_la_casse) {
    fichier("F/S/Plan.md", page_avec("Plan", 0));
    fichier("F/S/plan/Bas.md", page_avec("Bas", 0));
    fichier("F/S/Plan/Haut.md", page_avec("Haut", 0));
    auto arbre = lire_arbre_local(racine, "F");
    ASSERT_TRUE(arbre);
    const auto& section = std::get<Section>(arbre->enfants.at(0).valeur);
    ASSERT_EQ(section.pages.size(), 1u);
    ASSERT_EQ(section.pages[0].sous_pages.size(), 1u);
    EXPECT_EQ(section.pages[0].sous_pages[0].chemin, "F/S/Plan/Haut.md");
    EXPECT_EQ(section.dossiers_inconnus, std::vector<std::string>{"F/S/plan"});
}

// Pages sort by position, then by name without regard to case: a, B and Ä all have position 1, and
// a plain byte comparison would put B before a. Matching a folder to its page ignores case beyond
// ASCII too, here for accented Latin and Greek letters.
TEST_F(Arbre, range_les_sous_pages_sans_casse_et_lit_un_lien_interne_comme_une_page) {
    fichier("F/S/\xC3\x89t\xC3\xA9.md", page_avec("\xC3\x89t\xC3\xA9", 2));  // "Été", its folder "ÉTÉ"
    fichier("F/S/\xC3\x89T\xC3\x89/Sous.md", page_avec("Sous", 0));
    fichier("F/S/\xCE\xA9.md", page_avec("\xCE\xA9", 3));  // "Ω", its folder "ω"
    fichier("F/S/\xCF\x89/Bas.md", page_avec("Bas", 0));
    fichier("F/S/B.md", page_avec("B", 1));
    fichier("F/S/a.md", page_avec("a", 1));
    fichier("F/S/\xC3\x84.md", page_avec("\xC3\x84", 1));  // "Ä"
    fichier("F/T/Cible.md", page_avec("Cible", 0));
    // The target is relative to F/S, so it resolves to F/T/Cible.md, still under the root. The
    // page keeps the link's path but takes its position, 0, from the target's header, which places
    // it first.
    std::filesystem::create_symlink("../T/Cible.md", racine / "F/S/Lien.md");
    auto arbre = lire_arbre_local(racine, "F");
    ASSERT_TRUE(arbre) << afficher(arbre.error());
    const auto& section = std::get<Section>(arbre->enfants.at(0).valeur);
    std::vector<std::string> chemins;
    for (const auto& p : section.pages) {
        chemins.push_back(p.chemin);
        // The indent marks sub-pages, so that one flat list checks both order and nesting.
        for (const auto& sous : p.sous_pages) chemins.push_back("  " + sous.chemin);
    }
    EXPECT_EQ(chemins, (std::vector<std::string>{"F/S/Lien.md", "F/S/a.md", "F/S/B.md", "F/S/\xC3\x84.md",
                                                 "F/S/\xC3\x89t\xC3\xA9.md", "  F/S/\xC3\x89T\xC3\x89/Sous.md",
                                                 "F/S/\xCE\xA9.md", "  F/S/\xCF\x89/Bas.md"}));
    EXPECT_TRUE(section.dossiers_inconnus.empty());
    EXPECT_TRUE(section.documents.empty());
}

// Each page's title, id and position come from its header as the tolerant
// reader gives them: the last line of a key holds, a title of blanks or none
// falls back to the file name, a position counts only beside a usable id.
TEST_F(Arbre, lit_le_titre_l_identite_et_la_position_de_chaque_en_tete) {
    const std::string id(id_a);
    struct Cas {
        std::string texte;
        std::string titre;  // empty: the file name
        bool avec_id;
        std::uint32_t position;
    };
    // The braced upper-case id comes back in the plain lower-case form. In the row with two id
    // lines the last one, 42, is unusable, so id and position are both lost although a good id
    // came before. The header without a closing line is not read at all: its title Y is ignored
    // and the file name is used.
    const std::vector<Cas> cas = {
        {ecrire_en_tete({id, "Ordre du jour", 3}, "corps"), "Ordre du jour", true, 3},
        {"---\nid: {123E4567-E89B-42D3-A456-426614174000}\ntitre: T\nposition: 4\n---\n", "T", true, 4},
        {"---\nid: \"" + id + "\"\nposition: 2\n---\n", "", true, 2},
        {"---\nid: " + id + "\nid: 42\nposition: 5\n---\n", "", false, 0},
        {"---\ntitre: A\ntitre: \"  B \"\nid: " + id + "\n---\n", "B", true, 0},
        {"---\nposition: 9\ntitre: X\n---\n", "X", false, 0},
        {"---\nid: " + id + "\ntitre: Y\n", "", false, 0},
        {"---\r\nposition:  +7 \r\nid:" + id + "\r\n---\r\n", "", true, 7},
        {"---\ntitre: \"   \"\nid: " + id + "\n---\n", "", true, 0},
        {"---\ntitre  : Z\nposition: 1\nid: 42\n---\n", "Z", false, 0},
    };
    for (std::size_t i = 0; i < cas.size(); ++i) fichier("F/S/p" + std::to_string(i) + ".md", cas[i].texte);
    auto arbre = lire_arbre_local(racine, "F");
    ASSERT_TRUE(arbre) << afficher(arbre.error());
    const auto& pages = std::get<Section>(arbre->enfants.at(0).valeur).pages;
    ASSERT_EQ(pages.size(), cas.size());
    for (std::size_t i = 0; i < cas.size(); ++i) {
        const std::string chemin = "F/S/p" + std::to_string(i) + ".md";
        // Looked up by path because the pages come back sorted by position, not in the order of
        // the table.
        const auto page = std::find_if(pages.begin(), pages.end(), [&](const Page& p) { return p.chemin == chemin; });
        ASSERT_NE(page, pages.end()) << chemin;
        EXPECT_EQ(page->titre, cas[i].titre.empty() ? "p" + std::to_string(i) : cas[i].titre) << chemin;
        EXPECT_EQ(page->id, cas[i].avec_id ? std::optional<std::string>(id) : std::nullopt) << chemin;
        EXPECT_EQ(page->position, cas[i].position) << chemin;
    }
}

// The byte FF never occurs in UTF-8. The entry is passed over and the read still succeeds, unlike
// invalid bytes inside a note, which make the whole read fail. The file system must accept such a
// name for the test to run.
TEST_F(Arbre, saute_un_nom_qui_n_est_pas_utf8_sans_perdre_l_arbre) {
    fichier("F/S/Bon.md", page_avec("Bon", 0));
    fichier("F/S/Mauvais\xFF.md", "x");
    auto arbre = lire_arbre_local(racine, "F");
    ASSERT_TRUE(arbre);
    EXPECT_EQ(std::get<Section>(arbre->enfants.at(0).valeur).pages.size(), 1u);
}

// z comes first through its position 0; a and b tie at 1 and are settled by name, although b was
// written first.
TEST_F(Arbre, ordonne_les_pages_et_signale_les_erreurs) {
    fichier("F/S/b.md", page_avec("b", 1));
    fichier("F/S/a.md", page_avec("a", 1));
    fichier("F/S/z.md", page_avec("z", 0));
    auto arbre = lire_arbre_local(racine, "F");
    ASSERT_TRUE(arbre);
    std::vector<std::string> titres;
    for (const auto& p : std::get<Section>(arbre->enfants.at(0).valeur).pages) titres.push_back(p.titre);
    EXPECT_EQ(titres, (std::vector<std::string>{"z", "a", "b"}));

    EXPECT_EQ(afficher(lire_arbre_local(racine, "Absent").error()), "introuvable : Absent");
    EXPECT_EQ(afficher(lire_arbre_local(racine, "..").error()), "chemin refus\xC3\xA9 : ..");
    // Written only after the successful read above, since one unreadable note makes reading all of
    // F fail. E9 alone announces a three-byte sequence that never comes.
    fichier("F/S/latin.md", "\xE9");
    EXPECT_EQ(afficher(lire_arbre_local(racine, "F").error()), "note illisible (UTF-8 invalide) : F/S/latin.md");

    // An empty folder is a valid tree without children, not an error.
    repertoire("Vide");
    EXPECT_EQ(json_arbre(*lire_arbre_local(racine, "Vide")), "{\"nom\":\"Vide\",\"chemin\":\"Vide\",\"enfants\":[]}");
}

// Only names starting with a dot are hidden: at the top level "_pièces" is an ordinary folder. The
// order ignores case: "_" (0x5F) comes before "a" (0x61), whereas by raw bytes "Alpha" would be
// first.
TEST_F(Arbre, liste_les_foliens_sans_les_dossiers_caches) {
    repertoire("beta");
    repertoire("Alpha");
    repertoire(".foliens");
    repertoire("_pi\xC3\xA8" "ces");
    fichier("fichier.md");
    EXPECT_EQ(lister_foliens(racine), (std::vector<std::string>{"_pi\xC3\xA8" "ces", "Alpha", "beta"}));
}

TEST(ClientBureau, choisit_le_dossier_synchronise_le_plus_proche) {
    // Covers the tolerated irregularities: a `localPath` outside the accounts section is ignored,
    // a section line may end in CRLF, and a line without "=" is skipped. A folder with no
    // `targetPath` maps the remote root "/", and one with no `localPath` is dropped, which leaves
    // three.
    const std::string configuration =
        "[General]\n0\\Folders\\1\\localPath=/ignore\n"
        "[accounts]\r\n"
        "0\\url=https://nuage.exemple\n"
        "0\\Folders\\1\\localPath=/home/u/Partage\n"
        "0\\Folders\\2\\localPath=/home/u/Espace\n"
        "0\\Folders\\2\\targetPath=Mon espace/\n"
        "1\\FoldersWithPlaceholders\\1\\localPath=/home/u/Archives\n"
        "1\\FoldersWithPlaceholders\\1\\targetPath=/Mon espace/Foliens/Archives\n"
        "1\\Multifolders\\1\\targetPath=/sans/local\n"
        "sans egal\n";
    const auto dossiers = analyser_configuration(configuration);
    ASSERT_EQ(dossiers.size(), 3u);
    EXPECT_EQ(dossiers[0], (DossierClient{"0", "https://nuage.exemple", "/home/u/Partage", "/", false}));
    EXPECT_EQ(dossiers[1].distant, "/Mon espace/");
    EXPECT_EQ(dossiers[2], (DossierClient{"1", std::nullopt, "/home/u/Archives", "/Mon espace/Foliens/Archives", true}));
    // Both "/" and "/Mon espace/" contain the space; the deeper one wins, and only "Foliens"
    // remains to be added to its local path. With "/" alone, the remainder is "Mon
    // espace/Foliens".
    const auto choix = choisir_dossier(dossiers, "Mon espace");
    ASSERT_TRUE(choix);
    EXPECT_EQ(choix->racine, "/home/u/Espace/Foliens");
    EXPECT_EQ(choix->dossier, dossiers[1]);
    EXPECT_EQ(choisir_dossier({dossiers[0]}, "Mon espace")->racine, "/home/u/Partage/Mon espace/Foliens");
    // This folder mirrors only something below Foliens, so it cannot supply the root itself.
    EXPECT_FALSE(choisir_dossier({dossiers[2]}, "Mon espace"));
    // "/Mon" is a prefix of the text but not a whole path segment; the next case shows that remote
    // names are compared with their case.
    EXPECT_FALSE(choisir_dossier({{"0", {}, "/l", "/Mon", false}}, "Mon espace"));
    EXPECT_FALSE(choisir_dossier({{"0", {}, "/l", "/mon espace", false}}, "Mon espace"));
    EXPECT_EQ(json_copie_detectee(choix),
              "{\"racine\":\"/home/u/Espace/Foliens\",\"dossier\":{\"compte\":\"0\",\"serveur\":"
              "\"https://nuage.exemple\",\"local\":\"/home/u/Espace\",\"distant\":\"/Mon espace/\","
              "\"fichiers_virtuels\":false}}");
    EXPECT_EQ(json_copie_detectee(std::nullopt), "null");
}

TEST(ClientBureau, lit_la_configuration_du_client_de_bureau) {
    essais::DossierTemporaire dossier;
    // Declared after `dossier`, hence destroyed before the directory it points into is removed.
    essais::GardeXdg xdg(dossier.chemin());
    EXPECT_FALSE(dossiers_synchronises("Mon espace"));
    const auto local = dossier / "Nuage";
    // The section is spelled "[Accounts]" here and "[accounts]" in the test above: both are
    // accepted.
    essai::ecrire(xdg.configuration() / "Nextcloud/nextcloud.cfg",
                  "[Accounts]\n0\\Folders\\1\\localPath=" + local.native() + "\n");
    EXPECT_FALSE(dossiers_synchronises("Mon espace"));  // the folder does not exist yet
    std::filesystem::create_directories(local / "Mon espace/Foliens");
    const auto trouve = dossiers_synchronises("Mon espace");
    ASSERT_TRUE(trouve);
    EXPECT_EQ(trouve->racine, (local / "Mon espace/Foliens").native());
}

}  // namespace
}  // namespace foliens::format
