// Opening paths: which files open, which are only shown in their folder.

#include <gtest/gtest.h>

#include <fstream>

#include <foliens/app/ouvrir.hpp>

#include "outils.hpp"

namespace foliens::app {
namespace {

TEST(HorsListeOuvrable, decide_par_l_extension_en_minuscules) {
    struct Cas {
        std::string chemin;
        bool montrer;
    };
    for (const auto& [chemin, montrer] : {
             Cas{"/d/Rapport.PDF", false}, Cas{"/d/photo.JPEG ", false}, Cas{"/d/notes.txt.", false},
             Cas{"/d/clip.webm", false}, Cas{"/d/archive.tar.gz", true}, Cas{"/d/installeur.exe", true},
             Cas{"/d/script.ps1", true}, Cas{"/d/page.html", true}, Cas{"/d/LISEZMOI", true},
             Cas{"/d/.pdf", true}, Cas{"/d/a.", true}, Cas{"/d/..", true}, Cas{"/", true},
             Cas{"/d/É.ODT", false},
         }) {
        EXPECT_EQ(hors_liste_ouvrable(chemin), montrer) << chemin;
    }
}

TEST(OuvrirChemin, ouvre_les_dossiers_et_les_documents_et_montre_le_reste) {
    essais_app::Banc banc;
    auto dossier = banc.dossier / "Classeur.pdf";  // a folder: the folder test comes first
    std::filesystem::create_directories(dossier);
    auto document = banc.dossier / "compte-rendu.odt";
    auto programme = banc.dossier / "outil.sh";
    std::ofstream(document) << "x";
    std::ofstream(programme) << "x";

    ASSERT_TRUE(ouvrir_chemin(*banc.app, dossier));
    ASSERT_TRUE(ouvrir_chemin(*banc.app, document));
    ASSERT_TRUE(ouvrir_chemin(*banc.app, programme));
    EXPECT_EQ(banc.ouvreur->appels(), (std::vector<std::string>{"ouvrir " + dossier.string(),
                                                                "ouvrir " + document.string(),
                                                                "montrer " + programme.string()}));
    banc.ouvreur->echec = "aucune application";
    EXPECT_EQ(ouvrir_chemin(*banc.app, banc.dossier / "absent.pdf").error(), "aucune application");
}

}  // namespace
}  // namespace foliens::app
