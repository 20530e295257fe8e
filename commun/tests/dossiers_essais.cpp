/*
 * Checks where the program's data, cache and configuration folders land, by setting the XDG
 * variables through guards and comparing the paths returned.
 */
#include <foliens/commun/dossiers.hpp>

#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/essais/environnement.hpp>

#include <gtest/gtest.h>

namespace fc = foliens::commun;
namespace fe = foliens::essais;

TEST(Dossiers, suit_les_variables_xdg_avec_l_identifiant) {
    fe::DossierTemporaire dossier;
    fe::GardeXdg xdg(dossier.chemin());
    EXPECT_EQ(fc::identifiant_application(), "ca.quorvane.foliens");
    EXPECT_EQ(*fc::dossier_donnees(), xdg.donnees() / "ca.quorvane.foliens");
    EXPECT_EQ(*fc::dossier_cache(), xdg.cache() / "ca.quorvane.foliens");
    // The configuration folder comes back bare, without the identifier that the other two append.
    EXPECT_EQ(*fc::dossier_configuration(), xdg.configuration());
}

TEST(Dossiers, retombe_sur_la_maison_quand_les_variables_manquent_ou_sont_relatives) {
    fe::DossierTemporaire dossier;
    fe::GardeXdg xdg(dossier.chemin());
    // One variable is unset, one relative and one empty. All three count as missing, so each
    // folder falls back to its usual place under the home.
    fe::GardeVariable donnees("XDG_DATA_HOME", std::nullopt);
    fe::GardeVariable cache("XDG_CACHE_HOME", "relatif/cache");
    fe::GardeVariable configuration("XDG_CONFIG_HOME", "");
    EXPECT_EQ(*fc::dossier_donnees(), xdg.maison() / ".local/share/ca.quorvane.foliens");
    EXPECT_EQ(*fc::dossier_cache(), xdg.maison() / ".cache/ca.quorvane.foliens");
    EXPECT_EQ(*fc::dossier_configuration(), xdg.maison() / ".config");
}
