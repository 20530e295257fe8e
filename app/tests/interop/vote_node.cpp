// Interoperability of the deposited ballots: the envelopes the fake vote
// server received are opened by an independent peer in Node.js (its own
// crypto with the fake's private key for the sealed modes, tlock-js with the
// published beacon of round 746511 for the time-locked ones), and the
// plaintext is compared with the ballot format written out here by hand.

#include <foliens/api/client.hpp>
#include <foliens/api/coffre.hpp>
#include <foliens/api/http.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/essais/faux_syndicat.hpp>
#include <foliens/essais/faux_vote.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "../outils.hpp"

namespace foliens::app::essais_app {
namespace {

using nlohmann::json;

// Runs the peer; its output lands in the failure message.
::testing::AssertionResult ouvrir(const std::filesystem::path& enveloppe, const std::string& cle,
                                  const std::filesystem::path& sortie) {
    std::string commande = "node '" FOLIENS_VOTE_JS "/ouvrir.mjs' '" + enveloppe.string() + "' " + cle + " '" +
                           sortie.string() + "' 2>&1";
    FILE* tube = popen(commande.c_str(), "r");
    if (!tube) return ::testing::AssertionFailure() << "popen";
    std::string texte;
    char tampon[4096];
    std::size_t n;
    while ((n = fread(tampon, 1, sizeof tampon, tube)) > 0) texte.append(tampon, n);
    if (pclose(tube) != 0) return ::testing::AssertionFailure() << commande << "\n" << texte;
    return ::testing::AssertionSuccess();
}

// The plaintext as the ballot format defines it, padded to 1024 bytes.
std::string clair_attendu() {
    std::string texte = R"({"v":1,"s":"s1","r":{"q1":"oui","q2":["c","a"],"q3":[]},"p":")";
    texte.append(1024 - texte.size() - 2, '.');
    return texte + "\"}";
}

TEST(VoteNode, enveloppes_ouvertes_par_un_pair_independant) {
    Banc banc;
    foliens::essais::FauxSyndicat syndicat;
    foliens::essais::FauxVote vote;
    auto etat = std::make_shared<Etat>();
    etat->client = std::make_shared<api::ClientApi>(
        *api::creer_client_api(*api::lire_adresse_serveur(syndicat.url_base()), std::make_shared<api::CoffreMemoire>()));
    banc.app->etats().gerer(etat);
    banc.app->etats().gerer(std::make_shared<EtatMembre>());
    Repartiteur repartiteur(*banc.app, table_des_commandes());
    auto emis = syndicat.emettre_jetons("membre");
    ASSERT_TRUE(api::conserver_jetons(*etat->client, {emis.acces, emis.rafraichissement, UINT64_MAX, "membre", std::nullopt}));

    // Closing at 2023-09-18T13:14:54Z: round 746511 is the first acceptable one; now is a minute before.
    commun::GardeHorloge garde(std::make_shared<commun::HorlogeManuelle>(1695042894000 - 60000));
    const json questions = json::array(
        {{{"id", "q1"}, {"type", "oui_non"}, {"texte", "Grève ?"}},
         {{"id", "q2"}, {"type", "preferentiel"}, {"texte", "Rang"}, {"choix", {"a", "b", "c"}}},
         {{"id", "q3"}, {"type", "choix_multiple"}, {"texte", "Quoi ?"}, {"choix", {"x"}}, {"abstention_permise", true}}});
    const char* modes[] = {"simple", "scrutateurs", "heure_fixe"};
    for (std::size_t i = 0; i < std::size(modes); ++i) {
        const std::string jeton = "jt-" + std::to_string(i);
        const std::string electeur = "00000000-0000-4000-8000-00000000000" + std::to_string(i);
        json bulletin = {{"scrutin", "s1"}, {"niveau", modes[i]}, {"questions", questions}};
        if (std::string_view(modes[i]) != "heure_fixe") bulletin["cle_publique"] = vote.cle_publique();
        if (std::string_view(modes[i]) != "simple") {
            bulletin["ronde"] = 746511;
            bulletin["fermeture"] = "2023-09-18T13:14:54Z";
        }
        syndicat.liens_vote.lier(electeur, {jeton, vote.adresse()});
        vote.ajouter_electeur({.jeton = jeton, .etat = json::object(), .code = "123456",
                               .laissez_passer = "lp-" + jeton, .bulletin = bulletin, .mode_audit = {}});
        ASSERT_TRUE(appeler(repartiteur, "vote_ouvrir", json{{"electeur", electeur}}.dump()).acceptee);
        ASSERT_TRUE(appeler(repartiteur, "vote_verifier", R"({"code":"123456"})").acceptee);
        auto recu = appeler(repartiteur, "vote_deposer", R"({"reponses":{"q2":["c","a"],"q1":"oui"}})");
        ASSERT_TRUE(recu.acceptee) << modes[i] << " " << recu.json;
        EXPECT_EQ(json::parse(recu.json)["concorde"], true);

        auto depots = vote.depots();
        ASSERT_EQ(depots.size(), i + 1);
        const auto enveloppe = banc.dossier / ("enveloppe-" + std::string(modes[i]) + ".json");
        const auto sortie = banc.dossier / ("clair-" + std::string(modes[i]));
        std::ofstream(enveloppe, std::ios::binary) << depots[i].chiffre;
        ASSERT_TRUE(ouvrir(enveloppe, vote.cle_privee_hex(), sortie)) << modes[i];
        std::ifstream lecture(sortie, std::ios::binary);
        std::string clair{std::istreambuf_iterator<char>(lecture), std::istreambuf_iterator<char>()};
        EXPECT_EQ(clair, clair_attendu()) << modes[i];
    }
}

}  // namespace
}  // namespace foliens::app::essais_app
