// The real window: the stand-in program opens "main" with its web view, the
// embedded page checks the bridge and reports through `essai_retour`.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <map>

#include <foliens/commun/version.hpp>

#include "processus.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace foliens::plateforme::essais;

namespace {

// Writes a blank picture; only its dimensions matter, because the page reports what it loaded as
// "image 3x2".
void ecrire_png(const fs::path& chemin, int largeur, int hauteur) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, largeur, hauteur);
    cairo_surface_write_to_png(s, chemin.c_str());
    cairo_surface_destroy(s);
}

TEST(Fenetre, la_page_repond_par_le_vrai_pont_et_se_laisse_capturer) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "pas d'affichage";
    DossierTemporaire dossier;
    fs::create_directories(dossier.chemin() / "permis");
    fs::create_directories(dossier.chemin() / "autre");
    ecrire_png(dossier.chemin() / "permis/image.png", 3, 2);
    // The size differs from the permitted picture's, so the two cannot be confused in a report.
    ecrire_png(dossier.chemin() / "autre/image.png", 5, 5);
    // The link's own path lies in the permitted folder but its target does not, so report 6 must
    // be a refusal.
    fs::create_symlink(dossier.chemin() / "autre/image.png", dossier.chemin() / "permis/lien.png");
    fs::path capture = fs::path(FOLIENS_BINAIRES) / "plateforme" / "capture-fenetre.png";
    // The capture is kept in the build tree, outside the temporary folder, so one left by an
    // earlier run could otherwise satisfy the checks at the end.
    fs::remove(capture);
    fs::path sortie = dossier.chemin() / "sortie.txt";

    // The host is steered through its environment alone. FOLIENS_ESSAI_FIN_APRES_VERIFICATION
    // makes it take the picture and quit by itself once ten reports are in; without it, the wait
    // below would run to its limit.
    Processus programme(FOLIENS_HOTE_ESSAI, {},
                        {{"FOLIENS_ESSAI_IDENTIFIANT", identifiant_unique("fenetre")},
                         {"FOLIENS_ESSAI_DOSSIER", (dossier.chemin() / "permis").string()},
                         {"FOLIENS_ESSAI_FICHIER", (dossier.chemin() / "permis/image.png").string()},
                         {"FOLIENS_ESSAI_INTERDIT", (dossier.chemin() / "permis/lien.png").string()},
                         {"FOLIENS_ESSAI_FIN_APRES_VERIFICATION", "1"},
                         {"FOLIENS_ESSAI_CAPTURE", capture.string()}},
                        sortie);
    ASSERT_TRUE(programme.demarre());
    auto statut = programme.attendre(120s);
    std::string journal = lire_tout(sortie);
    ASSERT_EQ(statut, 0) << journal << lire_tout(sortie.string() + ".err");

    std::map<int, std::string> rapports;
    std::istringstream lignes(journal);
    for (std::string ligne; std::getline(lignes, ligne);) {
        if (!ligne.starts_with("retour "))
            continue;
        // For "retour 5 image 3x2", the id starts at offset 7 and ends at the next space;
        // everything after that is the value, which may itself contain spaces.
        auto espace = ligne.find(' ', 7);
        rapports[std::stoi(ligne.substr(7, espace - 7))] = ligne.substr(espace + 1);
    }
    EXPECT_EQ(rapports[1], foliens::commun::version_foliens());
    // The keys come in alphabetical order, not in the order the host adds them, because
    // `nlohmann::json` keeps its objects sorted.
    EXPECT_EQ(rapports[2], R"({"etat":"essai","fichier":")" + (dossier.chemin() / "permis/image.png").string() +
                               R"(","interdit":")" + (dossier.chemin() / "permis/lien.png").string() +
                               R"(","n":1})");
    EXPECT_EQ(rapports[3], "active") << "la politique de sécurité du contenu doit s'appliquer";
    // The host answers with the `x-nom` header as received, so the name is still percent-encoded;
    // 4 is the body's size in bytes.
    EXPECT_EQ(rapports[4], "d%C3%A9p%C3%B4t%201%2B1.txt:4");
    EXPECT_EQ(rapports[5], "image 3x2");
    EXPECT_EQ(rapports[6], "refusé");
    EXPECT_EQ(rapports[7], "Command commande_inconnue_essai not found");
    EXPECT_EQ(rapports[8], "[false,null]");
    // An empty file still has a body, so the host answers with size 0 and not with its
    // unreadable-file error.
    EXPECT_EQ(rapports[9], "vide.txt:0");
    // The media stream is on and the recorder offers "audio/mp4": a voice note
    // leaves as ".m4a".
    EXPECT_EQ(rapports[10], "getUserMedia m4a");
    EXPECT_NE(journal.find("capture faite"), std::string::npos);

    cairo_surface_t* image = cairo_image_surface_create_from_png(capture.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 1280);
    EXPECT_EQ(cairo_image_surface_get_height(image), 820);
    cairo_surface_destroy(image);
}

}  // namespace
