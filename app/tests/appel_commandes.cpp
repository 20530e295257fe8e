// The call commands through the dispatcher against the fake chat service:
// the flags, the leave before a preparation, the room session's cookie kept
// per call, and each failure with its genre and text.

#include <gtest/gtest.h>

#include "banc_talk.hpp"
#include "outils.hpp"

#include <foliens/app/appel.hpp>
#include <foliens/app/talk.hpp>
#include <foliens/essais/faux_talk.hpp>
#include <foliens/rulva/garde.hpp>

namespace foliens::app {
namespace {

using essais_app::api_talk;

using essais::FauxTalk;
using essais::Panne;
using essais_app::appeler;


// Sets up the call commands against a fake chat service with two rooms, A and B. The constructor
// registers the account state and the call state with the app, then builds the dispatcher; both
// states stay reachable from the bench so a test can look at what a command left behind. Commands
// go in through `appel`, and `lignes` tells what reached the service.
struct BancAppel {
    FauxTalk faux;
    essais_app::Banc banc;
    std::shared_ptr<Etat> etat = std::make_shared<Etat>();
    std::shared_ptr<EtatAppel> appels = std::make_shared<EtatAppel>();
    // Declared last so that it is destroyed first, before the app it was built on.
    std::unique_ptr<Repartiteur> repartiteur;

    explicit BancAppel(bool connecte = true) {
        // The port may be an earlier fake's (one refused with 401): forget it.
        rulva::garde_reinitialiser(faux.url_base());
        for (const char* token : {"A", "B"}) faux.ajouter_salle({{"token", token}, {"type", 2}});
        faux.fixer_signalisation({{"stunservers", {{{"urls", {"stun:stun.exemple:443"}}}}}, {"server", "wss://sig"}});
        // The trailing slashes are deliberate input: appel_preparer must return the server address
        // without them. With `connecte` false no credentials are stored at all.
        if (connecte)
            etat->identifiants.remplacer(std::make_shared<const rulva::Identifiants>(
                rulva::Identifiants{faux.url_base() + "///", faux.login(), faux.mot_de_passe(), "ana"}));
        banc.app->etats().gerer(etat);
        banc.app->etats().gerer(appels);
        repartiteur = std::make_unique<Repartiteur>(*banc.app, table_des_commandes());
    }
    plateforme::Reponse appel(std::string nom, std::string arguments = "{}") {
        return appeler(*repartiteur, std::move(nom), std::move(arguments));
    }
    // "METHOD /path?query" of every request since the last look.
    std::vector<std::string> lignes() {
        std::vector<std::string> l;
        // Cuts the common API prefix, so "/ocs/v2.php/apps/spreed/api/v4/call/A" reads
        // "/v4/call/A"; a target outside that prefix is kept whole.
        for (const auto& r : faux.requetes()) l.push_back(r.methode + " " + r.cible().substr(r.cible().starts_with(api_talk) ? api_talk.size() : 0));
        // Clearing the log makes each call report just what came since the previous one, which is
        // why some tests call this and drop the result.
        faux.vider_journal();
        return l;
    }
};

TEST(CommandesAppel, preparer_rejoindre_regler_et_raccrocher) {
    BancAppel b;
    auto preparee = b.appel("appel_preparer", R"({"token":"A"})");
    ASSERT_TRUE(preparee.acceptee) << preparee.json;
    EXPECT_EQ(preparee.json, R"({"serveur":")" + b.faux.url_base() +
                                 R"(","session":"session-A-1","reglages":{"server":"wss://sig","stunservers":[{"urls":["stun:stun.exemple:443"]}]}})");
    // The room is joined first, which yields the session, and the signalling settings are read
    // after it.
    EXPECT_EQ(b.lignes(), (std::vector<std::string>{"POST /v4/room/A/participants/active",
                                                    "GET /v3/signaling/settings?token=A"}));

    struct Cas {
        const char* commande;
        const char* arguments;
        // The value is 1 for being in the call, plus 2 with audio and 4 with video: video alone
        // gives 1 + 4 = 5, audio alone 1 + 2 = 3, both 7.
        std::int64_t drapeaux;
    };
    for (const Cas& c : {Cas{"appel_rejoindre", R"({"audio":false,"video":true})", 5},
                         Cas{"appel_drapeaux", R"({"audio":false,"video":false})", 1},
                         Cas{"appel_drapeaux", R"({"audio":true,"video":false})", 3},
                         Cas{"appel_drapeaux", R"({"audio":true,"video":true})", 7}}) {
        auto r = b.appel(c.commande, c.arguments);
        ASSERT_TRUE(r.acceptee) << c.commande << " " << r.json;
        EXPECT_EQ(r.json, "null");
        auto requete = b.faux.requetes().back();
        EXPECT_EQ(requete.cible(), api_talk + "/v4/call/A");
        // Joining sends "silent" beside the flags; a later change sends the flags alone.
        EXPECT_EQ(requete.corps, std::string_view(c.commande) == "appel_rejoindre"
                                     ? R"({"flags":5,"silent":false})"
                                     : "{\"flags\":" + std::to_string(c.drapeaux) + "}");
        // The room session's cookie goes with every request of this call.
        EXPECT_EQ(requete.en_tete("Cookie"), "nc_talk_A=session-A-1");
        // The fake files participants by session id, so this shows the flags landed on the session
        // obtained by the preparation.
        EXPECT_EQ(b.faux.appel("A").at("session-A-1").drapeaux, c.drapeaux);
    }
    auto pairs = b.appel("appel_pairs");
    ASSERT_TRUE(pairs.acceptee);
    // inCall is 7 because the last row of the loop turned both audio and video on.
    EXPECT_EQ(pairs.json, R"([{"inCall":7,"sessionId":"session-A-1"}])");
    b.lignes();

    EXPECT_EQ(b.appel("appel_raccrocher").json, "null");
    // The call is left before the room.
    EXPECT_EQ(b.lignes(), (std::vector<std::string>{"DELETE /v4/call/A", "DELETE /v4/room/A/participants/active"}));
    EXPECT_TRUE(b.faux.appel("A").empty());
    // With no call left, hanging up again still answers null and sends nothing.
    EXPECT_EQ(b.appel("appel_raccrocher").json, "null");
    EXPECT_TRUE(b.lignes().empty());
}

// Preparing B while A is open has to leave A's call and room first, then join B with a session of
// its own.
TEST(CommandesAppel, une_preparation_quitte_d_abord_l_appel_ouvert) {
    BancAppel b;
    ASSERT_TRUE(b.appel("appel_preparer", R"({"token":"A"})").acceptee);
    ASSERT_TRUE(b.appel("appel_rejoindre", R"({"audio":true,"video":true})").acceptee);
    b.lignes();
    auto seconde = b.appel("appel_preparer", R"({"token":"B"})");
    ASSERT_TRUE(seconde.acceptee) << seconde.json;
    EXPECT_NE(seconde.json.find(R"("session":"session-B-2")"), std::string::npos);
    // Copied before `lignes` empties the log; the headers are still needed below, where index 2 is
    // the POST that joins B, after the two DELETEs for A.
    auto requetes = b.faux.requetes();
    EXPECT_EQ(b.lignes(), (std::vector<std::string>{"DELETE /v4/call/A", "DELETE /v4/room/A/participants/active",
                                                    "POST /v4/room/B/participants/active",
                                                    "GET /v3/signaling/settings?token=B"}));
    // The new call starts with an empty cookie store: no cookie of A goes to B.
    EXPECT_FALSE(requetes[2].en_tete("Cookie"));
    // From the next request on, the cookie is the one B's own join returned.
    ASSERT_TRUE(b.appel("appel_pairs").acceptee);
    auto lecture = b.faux.requetes().back();
    EXPECT_EQ(lecture.cible(), api_talk + "/v4/call/B");
    EXPECT_EQ(lecture.en_tete("Cookie"), "nc_talk_B=session-B-2");

    // A leave that fails does not stop the next preparation.
    b.faux.panne("DELETE", api_talk + "/v4/call/B", Panne{Panne::Genre::Statut, 500});
    b.faux.panne("DELETE", api_talk + "/v4/room/B/participants/active", Panne{Panne::Genre::Coupure}, 2);
    EXPECT_TRUE(b.appel("appel_preparer", R"({"token":"A"})").acceptee);
}

struct CasEchec {
    const char* nom;
    std::function<void(FauxTalk&)> preparer;  // the faults before appel_preparer
    const char* token;
    const char* rejet;
    // GoogleTest finds this overload when it prints a parameter, so a failing case shows its name
    // instead of raw bytes.
    friend void PrintTo(const CasEchec& c, std::ostream* os) { *os << c.nom; }
};

// Each case gets a fresh bench, installs its fault, then runs one preparation that has to be
// refused.
class EchecsPreparation : public testing::TestWithParam<CasEchec> {};

TEST_P(EchecsPreparation, rejettent_et_laissent_l_etat_vide) {
    BancAppel b;
    GetParam().preparer(b.faux);
    auto r = b.appel("appel_preparer", std::string(R"({"token":")") + GetParam().token + "\"}");
    EXPECT_FALSE(r.acceptee);
    EXPECT_EQ(r.json, GetParam().rejet);
    // No half-open call may remain, even where the room was joined and the failure came later, as
    // in s304_reglages.
    EXPECT_EQ(b.appels->appel.lire(), nullptr);
}

// Shared by the cases non_json, coupure and s503, which all count as offline. CasEchec keeps a
// bare pointer, so the text needs static storage to outlive the cases.
const std::string rejet_hors_ligne = R"({"genre":"hors_ligne","message":"La messagerie ne répond pas : vous êtes hors ligne."})";

// Z is unknown because the bench creates just A and B. A successful answer without a usable
// session gives "autre"; 401 and 403 both give "refuse", but 401 has its own advice to reconnect
// while 403 names the status and path, as 304 and 412 do under "autre".
INSTANTIATE_TEST_SUITE_P(
    Talk, EchecsPreparation,
    testing::Values(
        CasEchec{"salle_inconnue", [](FauxTalk&) {}, "Z",
                 R"({"genre":"introuvable","message":"Cette conversation n'existe plus."})"},
        CasEchec{"sans_session", [](FauxTalk& f) { f.donner_session(false); }, "A",
                 R"({"genre":"autre","message":"réponse illisible de QuorvaneWeb : l'appel n'a pas pu s'ouvrir."})"},
        CasEchec{"session_nombre",
                 [](FauxTalk& f) {
                     // The status is 200 and the JSON is valid, but the session id is the number 5
                     // rather than a string, so it is treated like a missing session.
                     f.panne("POST", api_talk + "/v4/room/A/participants/active",
                             Panne{Panne::Genre::Statut, 200, {}, R"({"ocs":{"data":{"sessionId":5}}})"});
                 },
                 "A", R"({"genre":"autre","message":"réponse illisible de QuorvaneWeb : l'appel n'a pas pu s'ouvrir."})"},
        CasEchec{"non_json",
                 [](FauxTalk& f) { f.panne("POST", api_talk + "/v4/room/A/participants/active", Panne{Panne::Genre::NonJson}); },
                 "A", rejet_hors_ligne.c_str()},
        CasEchec{"coupure",
                 [](FauxTalk& f) { f.panne("POST", api_talk + "/v4/room/A/participants/active", Panne{Panne::Genre::Coupure}, 2); },
                 "A", rejet_hors_ligne.c_str()},
        CasEchec{"s503",
                 [](FauxTalk& f) { f.panne("POST", api_talk + "/v4/room/A/participants/active", Panne{Panne::Genre::Statut, 503}); },
                 "A", rejet_hors_ligne.c_str()},
        CasEchec{"s401",
                 [](FauxTalk& f) { f.panne("POST", api_talk + "/v4/room/A/participants/active", Panne{Panne::Genre::Statut, 401}); },
                 "A",
                 R"({"genre":"refuse","message":"L'accès de l'app à vos documents et à vos messages a été refusé : reconnectez-les dans Réglages."})"},
        CasEchec{"s403",
                 [](FauxTalk& f) { f.panne("POST", api_talk + "/v4/room/A/participants/active", Panne{Panne::Genre::Statut, 403}); },
                 "A", R"({"genre":"refuse","message":"erreur 403 sur /ocs/v2.php/apps/spreed/api/v4/room/A/participants/active"})"},
        CasEchec{"s304_reglages",
                 [](FauxTalk& f) { f.panne("GET", api_talk + "/v3/signaling/settings", Panne{Panne::Genre::Statut, 304}); },
                 "A", R"({"genre":"autre","message":"erreur 304 sur /ocs/v2.php/apps/spreed/api/v3/signaling/settings?token=A"})"},
        CasEchec{"s412",
                 [](FauxTalk& f) { f.panne("POST", api_talk + "/v4/room/A/participants/active", Panne{Panne::Genre::Statut, 412}); },
                 "A", R"({"genre":"autre","message":"erreur 412 sur /ocs/v2.php/apps/spreed/api/v4/room/A/participants/active"})"}));

TEST(CommandesAppel, sans_appel_ni_compte_rien_ne_part) {
    BancAppel b(false);
    const std::string aucun = R"({"genre":"autre","message":"Aucun appel en cours."})";
    // The check for an open call comes before the one for an account: with neither, these commands
    // report the missing call, and appel_preparer is the one that reports the missing account.
    EXPECT_EQ(b.appel("appel_rejoindre", R"({"audio":true,"video":true})").json, aucun);
    EXPECT_EQ(b.appel("appel_drapeaux", R"({"audio":true,"video":true})").json, aucun);
    EXPECT_EQ(b.appel("appel_pairs").json, aucun);
    EXPECT_EQ(b.appel("appel_preparer", R"({"token":"A"})").json,
              R"({"genre":"non_connecte","message":"Connectez les messages dans Réglages."})");
    // A missing or mistyped argument: the shell's own text, before anything.
    auto manque = b.appel("appel_rejoindre", R"({"audio":true})");
    // Arguments are checked earlier still, since this refusal names the missing key and not the
    // absent call.
    EXPECT_FALSE(manque.acceptee);
    EXPECT_NE(manque.json.find("missing required key video"), std::string::npos) << manque.json;
    auto type = b.appel("appel_preparer", R"({"token":3})");
    EXPECT_NE(type.json.find("invalid args `token`"), std::string::npos) << type.json;
    EXPECT_EQ(b.faux.nombre_de_requetes(), 0u);
}

TEST(CommandesAppel, un_appel_n_accede_pas_aux_identifiants_suivants) {
    BancAppel b;
    ASSERT_TRUE(b.appel("appel_preparer", R"({"token":"A"})").acceptee);
    b.lignes();
    // Called directly on the app, not through a command. It sends the same two DELETEs as hanging
    // up and forgets the call, so the next command finds none.
    abandonner_appel(*b.banc.app);
    EXPECT_EQ(b.lignes(), (std::vector<std::string>{"DELETE /v4/call/A", "DELETE /v4/room/A/participants/active"}));
    EXPECT_EQ(b.appel("appel_pairs").json, R"({"genre":"autre","message":"Aucun appel en cours."})");
}

TEST(CommandesAppel, raccrocher_hors_ligne_vide_l_etat) {
    BancAppel b;
    ASSERT_TRUE(b.appel("appel_preparer", R"({"token":"A"})").acceptee);
    // The pattern covers both the call and the room, so neither part of the leave gets an answer.
    b.faux.panne("DELETE", api_talk + "/v4/*", Panne{Panne::Genre::Coupure}, 10);
    // The failed leave is not reported: hanging up answers null as usual, and the state must be
    // empty so that later commands do not act on a dead call.
    EXPECT_EQ(b.appel("appel_raccrocher").json, "null");
    EXPECT_EQ(b.appels->appel.lire(), nullptr);
}

}  // namespace
}  // namespace foliens::app
