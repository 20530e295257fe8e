// Dropped files and scan deletion through the dispatcher.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <ostream>

#include <foliens/app/commandes.hpp>
#include <foliens/app/deposes.hpp>
#include <foliens/app/documents.hpp>
#include <foliens/app/televersement.hpp>

#include "outils.hpp"

namespace foliens::app {
namespace {

using essais_app::appeler;
using essais_app::Banc;
using nlohmann::json;

// Sends dropped files and scan deletions through the real command table, then looks at what is
// left on disk in a temporary data folder. A drop turns its raw body and its `x-nom` header into a
// file in a subfolder of its own, and the same call purges old drops. The later tests put symbolic
// links in the place of the app's folders, or hand over paths that break one rule each, and check
// that nothing outside is deleted. Answers are compared as exact JSON text.
struct CasNomDepose {
    const char* nom;
    std::string en_tete;
    std::string stocke;
    friend void PrintTo(const CasNomDepose& c, std::ostream* os) { *os << c.nom; }
};
class NomsDeposes : public testing::TestWithParam<CasNomDepose> {};
TEST_P(NomsDeposes, reste_dans_son_sous_dossier) {
    Banc banc;
    Repartiteur repartiteur(*banc.app, table_des_commandes());
    plateforme::Appel appel;
    appel.nom = "fichier_depose";
    // The explicit length keeps the NUL byte in the body; the size of 2 checked at the end shows
    // that the file was not cut at it.
    appel.corps = std::string("\0\1", 2);
    // "<absent>" stands for no header at all, which is another case than a header with a blank
    // value.
    if (GetParam().en_tete != "<absent>") appel.entetes.emplace_back("x-nom", GetParam().en_tete);
    auto r = appeler(repartiteur, std::move(appel));
    ASSERT_TRUE(r.acceptee) << r.json;
    const std::filesystem::path chemin = json::parse(r.json).get<std::string>();
    EXPECT_EQ(chemin.filename(), GetParam().stocke);
    // Exactly one folder stands between the file and `deposes`, whatever "../" the name carried.
    EXPECT_EQ(chemin.parent_path().parent_path(), banc.dossier / "donnees/deposes");
    EXPECT_EQ(std::filesystem::file_size(chemin), 2u);
}
// The name is percent-decoded, "+" stays a plus, and only what follows the last slash or backslash
// counts. A header that is missing, blank or made of raw non-ASCII bytes gives "fichier"; a name
// with nothing left after cleaning gives "photo.jpg". A broken escape such as "%zz" stays as
// written. Long names are cut to 255 bytes with their extension kept: 251 + 4 for the PDF, and 150
// + 10 × 2 + 81 + 4 for the accented one, where each é takes two bytes.
INSTANTIATE_TEST_SUITE_P(
    Cas, NomsDeposes,
    testing::Values(CasNomDepose{"absent", "<absent>", "fichier"}, CasNomDepose{"blancs", "%20%09", "fichier"},
                    CasNomDepose{"octets_bruts", "d\xC3\xA9p\xC3\xB4t.txt", "fichier"},
                    CasNomDepose{"encode", "d%C3%A9p%C3%B4t%201+1.txt", "dépôt 1+1.txt"},
                    CasNomDepose{"remonte", "..%2F..%2Fsecret.txt", "secret.txt"},
                    CasNomDepose{"barre_inverse", "dossier%5Cimage.png", "image.png"},
                    CasNomDepose{"signes", "a%3Ab%3F.txt", "a_b_.txt"}, CasNomDepose{"trois_points", "...", "photo.jpg"},
                    CasNomDepose{"barre_finale", "a%2F", "photo.jpg"}, CasNomDepose{"cache", ".env", "env"},
                    CasNomDepose{"pourcent_seul", "a%4", "a%4"}, CasNomDepose{"pourcent_lettres", "a%zz", "a%zz"},
                    CasNomDepose{"trop_long", std::string(300, 'a') + ".pdf", std::string(251, 'a') + ".pdf"},
                    CasNomDepose{"trop_long_accents", std::string(150, 'e') + std::string(100, 'x').replace(0, 100, "%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9") + std::string(140, 'z') + ".txt",
                                 std::string(150, 'e') + "éééééééééé" + std::string(81, 'z') + ".txt"}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(Deposes, corps_vide_corps_json_et_purge_au_dela_d_un_jour) {
    Banc banc;
    Repartiteur repartiteur(*banc.app, table_des_commandes());
    const auto deposes = banc.dossier / "donnees/deposes";
    std::filesystem::create_directories(deposes / "vieux");
    std::filesystem::create_directories(deposes / "juste_un_jour");
    const auto maintenant = std::filesystem::file_time_type::clock::now();
    // One day is 86,400 seconds: this folder is one second past it. The other is ten seconds short
    // of it, which leaves room for the time the test itself takes.
    std::filesystem::last_write_time(deposes / "vieux", maintenant - std::chrono::seconds(86'401));
    std::filesystem::last_write_time(deposes / "juste_un_jour", maintenant - std::chrono::seconds(86'390));

    plateforme::Appel vide;
    vide.nom = "fichier_depose";
    // An empty string is still a body of raw bytes, so the drop succeeds and leaves a file of 0
    // bytes.
    vide.corps = std::string();
    auto r = appeler(repartiteur, std::move(vide));
    ASSERT_TRUE(r.acceptee) << r.json;
    EXPECT_EQ(std::filesystem::file_size(json::parse(r.json).get<std::string>()), 0u);
    // No clean-up was called by name: the drop above did the purge.
    EXPECT_FALSE(std::filesystem::exists(deposes / "vieux"));
    EXPECT_TRUE(std::filesystem::exists(deposes / "juste_un_jour"));

    // Arguments in JSON are not a file's bytes, so the command rejects them and does not store
    // their text.
    auto json_envoye = appeler(repartiteur, "fichier_depose", R"({"x":1})");
    EXPECT_FALSE(json_envoye.acceptee);
    EXPECT_EQ(json_envoye.json, R"({"code":null,"genre":"serveur","message":"Fichier déposé illisible.","passagere":false})");
}

// The clean-ups of the app's own folders, each with a link in that folder's
// place (or in a copy's folder's place) leading to the user's files.
struct CasLien {
    const char* nom;
    const char* lien;  // beneath the data folder
    // Gets both the bench and the dispatcher, because some clean-ups are called directly on the
    // app and one runs as part of a command.
    std::function<void(Banc&, Repartiteur&)> nettoyer;
    friend void PrintTo(const CasLien& c, std::ostream* os) { *os << c.nom; }
};
class NettoyagesLiens : public testing::TestWithParam<CasLien> {};
TEST_P(NettoyagesLiens, ne_suivent_pas_un_lien_a_la_place_du_dossier) {
    Banc banc;
    Repartiteur repartiteur(*banc.app, table_des_commandes());
    essais::DossierTemporaire ailleurs;
    // One folder and one file, since a clean-up may treat the two kinds differently.
    std::filesystem::create_directories(ailleurs / "Archives");
    std::ofstream(ailleurs / "contrat.pdf") << "x";
    // Three days old, well past the one-day limit of dropped files, so their age would not spare
    // them.
    for (const auto& nom : {"Archives", "contrat.pdf"})
        std::filesystem::last_write_time(ailleurs / nom,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(72));
    const auto lien = banc.dossier / "donnees" / GetParam().lien;
    // Creates only the parents, so the last part of the path is free to be the link. For
    // "documents/lien", `documents` is a real folder and the link lies inside it.
    std::filesystem::create_directories(lien.parent_path());
    std::filesystem::create_directory_symlink(ailleurs.chemin(), lien);
    GetParam().nettoyer(banc, repartiteur);
    EXPECT_TRUE(std::filesystem::exists(ailleurs / "Archives"));
    EXPECT_TRUE(std::filesystem::exists(ailleurs / "contrat.pdf"));
}
INSTANTIATE_TEST_SUITE_P(
    Cas, NettoyagesLiens,
    testing::Values(CasLien{"depot", "deposes",
                            [](Banc&, Repartiteur& r) {
                                plateforme::Appel appel;
                                appel.nom = "fichier_depose";
                                appel.corps = std::string("x");
                                // The drop itself must still succeed with a link in its folder's
                                // place.
                                EXPECT_TRUE(appeler(r, std::move(appel)).acceptee);
                            }},
                    CasLien{"copies_televersees", "televersements", [](Banc& b, Repartiteur&) { purger_televersements(*b.app); }},
                    CasLien{"documents_a_la_deconnexion", "documents",
                            [](Banc& b, Repartiteur&) {
                                // The sign-out clean-up works from the app's registered list of
                                // opened documents, so an empty one is registered first.
                                b.app->etats().gerer(std::make_shared<Ouverts>());
                                (void)oublier_documents_ouverts(*b.app);
                            }},
                    CasLien{"copie_gardee_a_la_deconnexion", "documents/lien",
                            [](Banc& b, Repartiteur&) {
                                // A kept copy's record names a file in the linked folder.
                                auto ouverts = std::make_shared<Ouverts>();
                                const auto local = b.dossier / "donnees/documents/lien/garde.txt";
                                std::ofstream(local) << "modifié";
                                // The recorded send time of 0 differs from the file's own date, so
                                // the copy counts as modified and has to be kept, which the count
                                // of 1 confirms.
                                ouverts->liste.push_back({"garde.txt", local, "e", 0, 0});
                                b.app->etats().gerer(ouverts);
                                EXPECT_EQ(oublier_documents_ouverts(*b.app), 1u);
                            }}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(Numerisations, efface_seulement_un_pdf_de_numerisations_dans_les_donnees) {
    Banc banc;
    Repartiteur repartiteur(*banc.app, table_des_commandes());
    const auto dossier = banc.dossier / "donnees/numerisations";
    std::filesystem::create_directories(dossier / "sous");
    // A folder with a scan's name, to show further down that it is not removed.
    std::filesystem::create_directories(dossier / "x.pdf");
    essais::DossierTemporaire ailleurs;
    std::filesystem::create_directories(ailleurs / "numerisations");
    for (auto chemin : {dossier / "a.pdf", dossier / "A.PDF", dossier / ".pdf", dossier / "sous/a.pdf",
                        ailleurs / "numerisations/b.pdf", ailleurs / "cible.pdf"})
        std::ofstream(chemin) << "x";
    std::filesystem::create_symlink(ailleurs / "cible.pdf", dossier / "lien.pdf");

    const std::string refus = R"({"code":null,"genre":"serveur","message":"fichier hors des numérisations","passagere":false})";
    // Each path breaks one rule: capital extension, no stem, a subfolder, a folder of the same
    // name elsewhere, a link, a relative path, and a folder name in another case.
    for (auto chemin : {dossier / "A.PDF", dossier / ".pdf", dossier / "sous/a.pdf", ailleurs / "numerisations/b.pdf",
                        dossier / "lien.pdf", std::filesystem::path("a.pdf"),
                        std::filesystem::path(banc.dossier / "donnees/Numerisations/a.pdf")}) {
        auto r = appeler(repartiteur, "numerisation_effacer", json({{"chemin", chemin.string()}}).dump());
        EXPECT_EQ(r.json, refus) << chemin;
    }
    // A NUL would have the system read only its head: another scan than the one named.
    std::ofstream(dossier / "garder.pdf") << "x";
    const std::string tronque = (dossier / "garder.pdf").string() + std::string(1, '\0') + "/../numerisations/a.pdf";
    EXPECT_EQ(appeler(repartiteur, "numerisation_effacer", json({{"chemin", tronque}}).dump()).json, refus);
    EXPECT_TRUE(std::filesystem::exists(dossier / "garder.pdf"));
    EXPECT_TRUE(std::filesystem::exists(ailleurs / "numerisations/b.pdf"));
    EXPECT_TRUE(std::filesystem::exists(ailleurs / "cible.pdf"));
    // The second round finds the file already gone and gets the same null: deleting twice is not
    // an error.
    for (int fois = 0; fois < 2; ++fois)
        EXPECT_EQ(appeler(repartiteur, "numerisation_effacer", json({{"chemin", (dossier / "a.pdf").string()}}).dump()).json,
                  "null");
    EXPECT_FALSE(std::filesystem::exists(dossier / "a.pdf"));
    // The path passes every check on its text, so the answer is null, but only a regular file is
    // deleted and the folder stays.
    EXPECT_EQ(appeler(repartiteur, "numerisation_effacer", json({{"chemin", (dossier / "x.pdf").string()}}).dump()).json,
              "null");
    EXPECT_TRUE(std::filesystem::is_directory(dossier / "x.pdf"));
    auto sans = appeler(repartiteur, "numerisation_effacer", "{}");
    // A search from position 0 that returns 0 means the text begins with these words; the rest of
    // the message is left free.
    EXPECT_EQ(json::parse(sans.json).get<std::string>().rfind("invalid args `chemin`", 0), 0u);
}

}  // namespace
}  // namespace foliens::app
