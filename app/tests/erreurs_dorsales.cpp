// The rejections the interface meets, written by the back end's own writers
// from a server's answers: the interface's fake bridge and its error-text
// tests read them from front/src/essais/erreursDorsales.json, which this test
// keeps equal to what the writers give (FOLIENS_REECRIRE=1 rewrites it).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <foliens/api/erreurs.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/erreurs.hpp>
#include <foliens/app/membre.hpp>
#include <foliens/app/talk.hpp>
#include <foliens/vote/scellement.hpp>

namespace foliens::app {
namespace {

nlohmann::json valeur(const Rejet& rejet) { return nlohmann::json::parse(rejet.json); }

nlohmann::json commande(const api::ErreurApi& e) { return valeur(rejet_commande(erreur_commande_depuis_api(e))); }
nlohmann::json membre(const api::ErreurApi& e) { return valeur(rejet_membre(erreur_membre_depuis_api(e))); }
nlohmann::json talk(rulva::ErreurRulva e) { return valeur(erreur_talk_vers_commande(erreur_talk_depuis_rulva(std::move(e)))); }

// The server's error envelope, as the union server sends it.
api::ErreurApi refus_du_serveur(std::uint16_t statut, std::string_view code, std::string_view message) {
    nlohmann::json corps{{"error", {{"message", message}, {"code", code}}}};
    if (code == "MODIFIE_AILLEURS") {
        corps["error"]["courant"] = {{"titre", "Grief 12"}};
        corps["error"]["revision"] = "r2";
    }
    return api::classer_erreur_http(statut, corps.dump());
}

nlohmann::json ecrites() {
    nlohmann::json cas = nlohmann::json::object();
    const auto refus = refus_du_serveur(403, "REFUSE", "Dossier refusé");
    const auto conflit = refus_du_serveur(409, "MODIFIE_AILLEURS", "Le grief a changé");
    const auto sans_code = api::classer_erreur_http(500, "");
    const auto page_html = api::classer_erreur_http(404, "<html><body>Not Found</body></html>");
    cas["commande_refus"] = commande(refus);
    cas["commande_conflit"] = commande(conflit);
    cas["commande_sans_code"] = commande(sans_code);
    cas["commande_page_html"] = commande(page_html);
    cas["commande_hors_ligne"] = commande(api::ErreurApi::reseau("connexion refusée"));
    cas["commande_non_connecte"] = commande(api::ErreurApi::non_connecte());
    cas["commande_revoque"] = commande(api::ErreurApi::appareil_revoque());
    cas["commande_perimee"] = commande(api::ErreurApi::app_perimee());
    cas["commande_locale"] = valeur(rejet_commande(erreur_serveur("cache introuvable")));
    // The notebook and account commands reject with the display text alone.
    cas["texte_refus"] = valeur(rejet_texte(api::afficher(refus)));
    cas["membre_refus"] = membre(refus);
    cas["membre_conflit"] = membre(conflit);
    cas["membre_hors_ligne"] = membre(api::ErreurApi::reseau("connexion refusée"));
    // The member sign-in's refusals and the vote steps' failures.
    cas["membre_code_invalide"] = membre(refus_du_serveur(401, "CODE_INVALIDE", "Code invalide."));
    cas["membre_texto_indisponible"] =
        membre(refus_du_serveur(422, "TEXTO_INDISPONIBLE", "Les textos ne sont pas offerts par votre syndicat."));
    cas["vote_injoignable"] = valeur(rejet_membre(erreur_membre_depuis_vote(vote::ErreurVote::injoignable("délai dépassé"))));
    // A time-lock round that would open before the vote closes: not deposited.
    cas["vote_non_depose"] = valeur(rejet_membre(erreur_membre_depuis_vote(
        vote::ronde_de_fermeture(1, std::string("2024-01-01T00:00:00Z"), 1'700'000'000).error())));
    cas["talk_refus"] = talk(rulva::ErreurRulva::http(403, "/ocs/v2.php/apps/spreed/api/v4/room"));
    cas["talk_hors_ligne"] = talk(rulva::ErreurRulva::injoignable("connexion refusée"));
    cas["talk_introuvable"] = talk(rulva::ErreurRulva::introuvable("/room/abc"));
    return cas;
}

TEST(ErreursDorsales, le_fichier_de_l_interface_est_ce_que_les_ecrivains_donnent) {
    const nlohmann::json attendu = ecrites();
    if (const char* r = std::getenv("FOLIENS_REECRIRE"); r && std::string_view(r) == "1") {
        std::ofstream(FOLIENS_ERREURS_DORSALES) << attendu.dump(2) << "\n";
        GTEST_SKIP() << "réécrit : " << FOLIENS_ERREURS_DORSALES;
    }
    std::ifstream fichier(FOLIENS_ERREURS_DORSALES);
    ASSERT_TRUE(fichier) << FOLIENS_ERREURS_DORSALES;
    std::stringstream texte;
    texte << fichier.rdbuf();
    const auto lu = nlohmann::json::parse(texte.str(), nullptr, false);
    EXPECT_EQ(lu, attendu) << "the writers changed: run this test with FOLIENS_REECRIRE=1, then the interface's tests\n"
                           << attendu.dump(2);
}

}  // namespace
}  // namespace foliens::app
