// Start-up failures: status 101 and one line on standard error.

#include <foliens/plateforme/application.hpp>

#include <gtest/gtest.h>

#include "processus.hpp"

using namespace std::chrono_literals;
using namespace foliens::plateforme;
using namespace foliens::plateforme::essais;

namespace {

// Each case needs its own child process, because the status and the text on standard error are
// what is being tested.
TEST(Lancement, un_lancement_impossible_sort_en_101_avec_son_message) {
    struct Cas {
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::string>> environnement;
        std::string message;
    };
    const std::string prefixe = std::string(texte_echec_lancement) + " : ";
    // "70000" is a number but exceeds 65535, the highest port. `Processus` can replace a variable
    // but not remove it, so displays are disabled with empty values; an empty DISPLAY is not
    // quoted in the message, whereas ":59999" is.
    const Cas cas[] = {
        {{"--servir", "abc"}, {}, prefixe + "port invalide : abc"},
        {{"--servir", "70000"}, {}, prefixe + "port invalide : 70000"},
        {{"--servir"}, {}, prefixe + "--servir attend un numéro de port"},
        {{},
         {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"GDK_BACKEND", "x11"},
          {"FOLIENS_ESSAI_IDENTIFIANT", identifiant_unique("sans.affichage")}},
         prefixe + "aucun affichage graphique n'est accessible"},
        // A named display that refuses: the message names it.
        {{},
         {{"DISPLAY", ":59999"}, {"WAYLAND_DISPLAY", ""}, {"GDK_BACKEND", "x11"},
          {"FOLIENS_ESSAI_IDENTIFIANT", identifiant_unique("affichage.absent")}},
         prefixe + "aucun affichage graphique n'est accessible (essayé : DISPLAY=:59999)"},
        {{}, {{"FOLIENS_ESSAI_IDENTIFIANT", "pas un identifiant"}},
         prefixe + "identifiant d'application invalide : pas un identifiant"},
    };
    DossierTemporaire dossier;
    int n = 0;
    for (const auto& c : cas) {
        // The counter gives each case its own output file, and so its own ".err" file beside it.
        auto sortie = dossier.chemin() / ("sortie" + std::to_string(n++));
        Processus programme(FOLIENS_HOTE_ESSAI, c.arguments, c.environnement, sortie);
        ASSERT_TRUE(programme.demarre());
        EXPECT_EQ(programme.attendre(60s), statut_echec_lancement) << c.message;
        // The whole error output is compared, so even one additional warning line fails the case.
        EXPECT_EQ(lire_tout(sortie.string() + ".err"), c.message + "\n");
    }
}

TEST(Lancement, un_port_deja_pris_est_un_echec_de_lancement) {
    DossierTemporaire dossier;
    auto sortie = dossier.chemin() / "premier";
    // Port 0 lets the system choose a free port; the number actually taken is read from the line
    // the host prints.
    Processus premier(FOLIENS_HOTE_ESSAI, {"--servir", "0"}, {}, sortie);
    auto ligne = attendre_ligne(sortie, "Foliens sert http://127.0.0.1:", 60s);
    ASSERT_TRUE(ligne);
    std::string port = ligne->substr(ligne->rfind(':') + 1);
    port.pop_back();  // the trailing "/"
    auto seconde = dossier.chemin() / "second";
    // `premier` must still be running here, since it is what holds the port.
    Processus second(FOLIENS_HOTE_ESSAI, {"--servir", port}, {}, seconde);
    EXPECT_EQ(second.attendre(60s), statut_echec_lancement);
    EXPECT_EQ(lire_tout(seconde.string() + ".err"),
              std::string(texte_echec_lancement) + " : impossible d'écouter sur 127.0.0.1:" + port + "\n");
    premier.terminer();
    // The host must turn SIGTERM into a normal exit: dying from the signal would give 128 + 15 =
    // 143.
    EXPECT_EQ(premier.attendre(60s), 0);
}

}  // namespace
