#include <foliens/plateforme/ouvrir.hpp>

#include <gtest/gtest.h>

#include "processus.hpp"

using namespace foliens::plateforme;

namespace {

// Only the failures: a success would start an application on this machine.
TEST(Ouvrir, un_chemin_absent_ou_une_adresse_invalide_echoue_avec_sa_raison) {
    foliens::plateforme::essais::DossierTemporaire dossier;
    auto absent = dossier.chemin() / "absent.pdf";
    EXPECT_EQ(ouvrir_chemin(absent).error(), "fichier introuvable : " + absent.string());
    EXPECT_EQ(montrer_dans_dossier(absent).error(), "fichier introuvable : " + absent.string());
    EXPECT_EQ(ouvrir_url("pas une adresse").error(), "adresse invalide : pas une adresse");
}

}  // namespace
