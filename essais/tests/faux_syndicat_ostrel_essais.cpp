/*
 * Checks that the notebook routes of the fake server verify both the bearer token and the device
 * before storing anything. deposer_folien sends the request and returns its status, while
 * OstrelFaux shows which objects were kept.
 */
#include <foliens/essais/faux_syndicat.hpp>
#include <foliens/essais/faux_syndicat_ostrel.hpp>

#include <foliens/commun/http.hpp>

#include <gtest/gtest.h>

namespace fc = foliens::commun;
namespace fe = foliens::essais;

namespace {

struct Appel {
    std::string jeton;
    // When empty, the device header is not sent at all.
    std::optional<std::string> appareil;
};

// Puts the same notebook, f1, on each call; -1 means no response arrived and cannot be mistaken
// for an HTTP status.
long deposer_folien(fe::FauxSyndicat& faux, const Appel& appel) {
    auto client = *fc::ClientHttp::creer();
    fc::Requete requete;
    requete.methode = "PUT";
    requete.url = faux.url_base() + "/api/v1/ostrel/foliens/f1";
    requete.en_tetes.ajouter("X-Quorvane-App", fe::ReglagesFauxSyndicat{}.version_acceptee);
    requete.en_tetes.ajouter("Authorization", "Bearer " + appel.jeton);
    if (appel.appareil) requete.en_tetes.ajouter("X-Quorvane-Appareil", *appel.appareil);
    requete.en_tetes.ajouter("Content-Type", "application/json");
    requete.corps = R"({"nom":"Carnet"})";
    auto reponse = client.executer(requete);
    return reponse ? reponse->statut : -1;
}

}  // namespace

TEST(OstrelFaux, les_routes_des_carnets_verifient_le_jeton_et_l_appareil) {
    fe::FauxSyndicat faux;
    fe::OstrelFaux ostrel(faux);
    auto emis = faux.emettre_jetons();
    faux.revoquer_appareil("retire");
    EXPECT_EQ(deposer_folien(faux, {"jeton-inconnu", std::nullopt}), 401);
    // The token is valid here, so the revoked device alone causes the refusal.
    EXPECT_EQ(deposer_folien(faux, {emis.acces, std::string("retire")}), 401);
    // Checked before the accepted call, which would hide a record left by a refused one.
    EXPECT_TRUE(ostrel.objets("foliens").empty());
    EXPECT_EQ(deposer_folien(faux, {emis.acces, std::string("present")}), 200);
    EXPECT_EQ(ostrel.objets("foliens").size(), 1u);
}
