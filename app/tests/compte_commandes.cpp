// The account commands against the fake union server: the exact account
// record, the whole browser sign-in with the tokens in the desktop keyring,
// the sign-out that leaves no secret, the cancel.

#include <foliens/api/client.hpp>
#include <foliens/api/coffre.hpp>
#include <foliens/api/http.hpp>
#include <foliens/commun/http.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/commun/url.hpp>
#include <foliens/essais/faux_syndicat.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <thread>

#include "outils.hpp"

namespace foliens::app::essais_app {
namespace {

// Ties the application, the fake server and the account state together behind one dispatcher. The
// order of the members matters: they are destroyed in reverse, so the dispatcher goes before the
// application it was built on. Commands run on other threads use this object, so it must outlive
// them.
struct BancCompte {
    Banc banc;
    foliens::essais::FauxSyndicat serveur;
    // The application holds this same object, so a test can look at the cancel signal and the open
    // page while a command runs.
    std::shared_ptr<Etat> etat = std::make_shared<Etat>();
    // Held by pointer because it is built last, in the constructor, after the state has been
    // registered.
    std::unique_ptr<Repartiteur> repartiteur;

    // The tokens stay in memory by default. The full sign-in test passes the system keyring
    // instead.
    explicit BancCompte(std::shared_ptr<api::CoffreJetons> coffre = std::make_shared<api::CoffreMemoire>()) {
        auto adresse = api::lire_adresse_serveur(serveur.url_base());
        // The client has to be in place before a command runs, since the commands reach the server
        // and the tokens through the state.
        etat->client = std::make_shared<api::ClientApi>(*api::creer_client_api(*adresse, coffre));
        banc.app->etats().gerer(etat);
        repartiteur = std::make_unique<Repartiteur>(*banc.app, table_des_commandes());
    }
    plateforme::Reponse appel(std::string nom, const nlohmann::json& arguments = nlohmann::json::object()) {
        return appeler(*repartiteur, std::move(nom), arguments.dump());
    }
    // The address of the `n`-th page the sign-ins opened, once opened.
    std::string page_ouverte(std::size_t n = 0) {
        // Entries that start with `url ` are counted from 0, and the one numbered `n` is kept
        // without that four-character prefix. The sign-in opens its page from another thread,
        // hence the polling; if none appears, the address returned is empty.
        std::string adresse;
        bool ouverte = attendre_que([&] {
            std::size_t vues = 0;
            for (const auto& a : banc.ouvreur->appels())
                if (a.starts_with("url ") && vues++ == n) adresse = a.substr(4);
            return !adresse.empty();
        });
        EXPECT_TRUE(ouverte) << "aucune page de connexion ouverte";
        return adresse;
    }
    // The browser: waits for the page the sign-in opens, fetches it from the
    // fake, follows its 302 to the loopback receiver.
    void naviguer() {
        std::string adresse = page_ouverte();
        // An assertion that fails here leaves only this function. The caller goes on, and its
        // sign-in stays unanswered.
        ASSERT_FALSE(adresse.empty());
        auto navigateur = *commun::ClientHttp::creer();
        auto page = navigateur.executer({.url = adresse});
        ASSERT_TRUE(page);
        // The client hands back the redirect instead of following it, so the test can read
        // `Location` and make the second request itself.
        ASSERT_EQ(page->statut, 302);
        auto rappel = navigateur.executer({.url = std::string(*page->en_tetes.premier("Location"))});
        ASSERT_TRUE(rappel);
        EXPECT_NE(rappel->corps.find("Connexion réussie"), std::string::npos);
    }
    // Another program that found the receiver's port: a redirect with a state
    // of its own. Answers the page it got.
    std::string rappel_etranger() {
        std::string adresse = page_ouverte();
        // Keeps what follows the question mark. Without one, `npos + 1` wraps round to 0 and the
        // whole address is searched.
        auto requete = adresse.substr(adresse.find('?') + 1);
        auto redirection = commun::valeur_formulaire(requete, "redirect_uri");
        // Both fallback texts lack the words the tests look for, so a broken exchange fails the
        // caller's check.
        if (!redirection) return "pas d'adresse de retour";
        auto reponse = commun::ClientHttp::creer()->executer({.url = *redirection + "?code=x&state=faux"});
        return reponse ? reponse->corps : "pas de réponse";
    }
    // A sign-in running on its own thread.
    std::future<plateforme::Reponse> connecter() {
        // `launch::async` is required: a deferred call would start only at `get`, and the tests
        // watch the sign-in while it waits. The future's destructor blocks until the command ends,
        // so each test has to cancel, complete or expire its sign-in.
        return std::async(std::launch::async, [this] { return appel("connecter"); });
    }
};

// The answer of a sign-in; past the bound, the sign-in's time limit is
// reached on the test clock, so that it ends in any case.
plateforme::Reponse fin_de(std::future<plateforme::Reponse>& connexion, commun::HorlogeManuelle& horloge) {
    // The wait runs on real time, while the sign-in's own limit runs on the test clock. Moving
    // that clock by 1800 seconds frees a stuck sign-in, so the test fails with a message instead
    // of hanging at `get`.
    if (connexion.wait_for(limite_attente) != std::future_status::ready) {
        ADD_FAILURE() << "la connexion attend encore";
        horloge.avancer(std::chrono::seconds(1800));
    }
    return connexion.get();
}

// Asks the keyring through a separate program, so the check does not depend on the code under
// test. A missing entry gives an empty string, which is what the test expects after the sign-out.
std::string secret_tool_lookup(const std::string& hote) {
    std::string commande = "secret-tool lookup service " FOLIENS_IDENTIFIANT " user " + hote + " 2>/dev/null";
    std::string sortie;
    if (FILE* f = ::popen(commande.c_str(), "r")) {
        char tampon[512];
        while (std::size_t n = std::fread(tampon, 1, sizeof tampon, f)) sortie.append(tampon, n);
        ::pclose(f);
    }
    return sortie;
}

TEST(CompteCommandes, compte_repond_l_enregistrement_exact) {
    // With no tokens stored, the account is reported as not connected, without an error and
    // without being called offline.
    BancCompte b;
    EXPECT_EQ(b.appel("compte").json,
              R"({"connecte":false,"hors_ligne":false,"moi":null,"coffre_volatil":false,"erreur":null,"syndicat":false,)"
              R"("revoque":false,"perimee":false,"membre":false,"rulva_retire":null,"portee_rulva":false,"portee_depenses":false})");
    auto emis = b.serveur.emettre_jetons();
    // The tokens are issued by the fake and stored directly, which spares this test the browser.
    // They carry the fake's default scopes, which show up as the two `portee_` flags set to true.
    ASSERT_TRUE(api::conserver_jetons(*b.etat->client, {emis.acces, emis.rafraichissement, UINT64_MAX,
                                                         foliens::essais::ReglagesFauxSyndicat{}.portees, std::nullopt}));
    auto reponse = b.appel("compte");
    ASSERT_TRUE(reponse.acceptee);
    // The record is compared as one string, so the order of its keys and its null members are part
    // of what is checked.
    EXPECT_EQ(reponse.json,
              R"({"connecte":true,"hors_ligne":false,"moi":{"usager":{"id":42,"nom":"Camille Roy","courriel":"camille@exemple.ca"},)"
              R"("rulva":{"base":"https://nuage.exemple.ca","uid":"camille","dossier_personnel":"/Camille","dossier_foliens":"/Foliens"},)"
              R"("api":3,"alertes":{"partages_rulva":[]}},"coffre_volatil":false,"erreur":null,"syndicat":true,"revoque":false,)"
              R"("perimee":false,"membre":false,"rulva_retire":null,"portee_rulva":true,"portee_depenses":true})");
    EXPECT_EQ(b.appel("foliens_serveur").json, "[]");
}

TEST(CompteCommandes, connexion_complete_dans_le_trousseau_puis_deconnexion_sans_secret) {
    auto entree = api::entree_coffre_systeme("127.0.0.1");
    // A session without a Secret Service cannot run this test, so it is skipped rather than
    // failed.
    if (!entree || !(*entree)->charger()) GTEST_SKIP() << "pas de Secret Service dans cette session";
    // A keyring daemon without a default collection cannot store anything.
    if (auto essai = (*entree)->ranger({"essai", std::nullopt, 0, std::nullopt, std::nullopt}); !essai)
        GTEST_SKIP() << api::afficher(essai.error());
    // Takes the trial entry away again, so that whatever is found later was stored by the sign-in.
    ASSERT_TRUE((*entree)->effacer());
    BancCompte b(*entree);
    // `connecter` returns only once the redirect has arrived, so the browser's part has to run
    // beside it.
    std::thread navigateur([&] { b.naviguer(); });
    auto connexion = b.appel("connecter");
    // Joined before the first assertion: leaving the test with a thread still joinable would end
    // the whole program.
    navigateur.join();
    ASSERT_TRUE(connexion.acceptee) << connexion.json;
    EXPECT_EQ(nlohmann::json::parse(connexion.json)["connecte"], true);
    // The page's address is dropped when the sign-in ends, so there is nothing left to reopen.
    EXPECT_FALSE(b.etat->page_connexion.lire());
    std::string secret = secret_tool_lookup("127.0.0.1");
    EXPECT_NE(secret.find("\"acces\":\"acces-"), std::string::npos);
    EXPECT_NE(secret.find("\"client\":\"quorvane-app\""), std::string::npos);

    auto compte = b.appel("compte");
    EXPECT_EQ(nlohmann::json::parse(compte.json)["connecte"], true);

    // Cleared so that the journal read below holds the requests of the sign-out alone.
    b.serveur.vider_journal();
    auto sortie = b.appel("deconnecter", {{"abandonnerEnvois", nullptr}});
    ASSERT_TRUE(sortie.acceptee) << sortie.json;
    EXPECT_EQ(sortie.json, "null");
    EXPECT_EQ(secret_tool_lookup("127.0.0.1"), "");
    std::vector<std::string> journal;
    for (const auto& r : b.serveur.requetes()) journal.push_back(r.methode + " " + r.chemin);
    // Exactly two requests, in this order: the device is removed first, then the token is revoked.
    // The keyring entry is gone as well by the time the command has answered.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_TRUE(journal[0].starts_with("DELETE /api/v1/app/appareils/"));
    EXPECT_EQ(journal[1], "POST /oauth/revoke_token/");
    EXPECT_EQ(b.serveur.jetons_revoques().size(), 1u);
    EXPECT_FALSE(api::est_connecte(*b.etat->client));
}

TEST(CompteCommandes, annuler_connexion_arrete_l_attente_et_n_est_pas_retenu) {
    auto horloge = std::make_shared<commun::HorlogeManuelle>();
    // Installed before the bench exists and removed after it is gone. The clock stands still
    // unless a test moves it, so the sign-in cannot expire by itself.
    commun::GardeHorloge garde(horloge);
    BancCompte b;
    b.appel("annuler_connexion");  // nobody waits: not held against the next sign-in
    auto connexion = b.connecter();
    // The sign-in waits: it has joined the cancel signal and opened its page.
    EXPECT_TRUE(attendre_que([&] { return b.etat->annulation_connexion.attentes() == 1 && b.etat->page_connexion.lire(); }));
    // A wait of zero only asks for the state, and `timeout` means that the command is still
    // running: the earlier cancel did not stop it.
    EXPECT_EQ(connexion.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(b.appel("rouvrir_connexion").json, "true");
    b.appel("annuler_connexion");
    auto reponse = fin_de(connexion, *horloge);
    EXPECT_FALSE(reponse.acceptee);
    EXPECT_EQ(reponse.json, "\"Connexion annulée.\"");
    // The page can be reopened only while a sign-in waits for it; the same call answered true
    // before the cancel.
    EXPECT_EQ(b.appel("rouvrir_connexion").json, "false");
    // The cancelled sign-in has also left the signal, so it is not counted as a waiter later on.
    EXPECT_EQ(b.etat->annulation_connexion.attentes(), 0u);
}

TEST(CompteCommandes, un_seul_annuler_connexion_arrete_deux_connexions) {
    auto horloge = std::make_shared<commun::HorlogeManuelle>();
    commun::GardeHorloge garde(horloge);
    BancCompte b;
    auto premiere = b.connecter();
    auto seconde = b.connecter();
    // Both must be waiting before the cancel. A cancel is not kept for latecomers, so a sign-in
    // that joined afterwards would wait on.
    EXPECT_TRUE(attendre_que([&] { return b.etat->annulation_connexion.attentes() == 2; }));
    EXPECT_NE(b.page_ouverte(0), b.page_ouverte(1));  // each on its own port, with its own state
    b.appel("annuler_connexion");
    // One signal reaches both waiters, and each answers with its own refusal.
    for (auto* connexion : {&premiere, &seconde})
        EXPECT_EQ(fin_de(*connexion, *horloge).json, "\"Connexion annulée.\"");
}

TEST(CompteCommandes, un_rappel_d_un_autre_etat_est_refuse_et_la_connexion_attend_la_vraie) {
    auto horloge = std::make_shared<commun::HorlogeManuelle>();
    commun::GardeHorloge garde(horloge);
    BancCompte b;
    auto connexion = b.connecter();
    EXPECT_NE(b.rappel_etranger().find("Connexion refusée"), std::string::npos);
    // These 200 milliseconds are real time, while the test clock does not move. The foreign
    // redirect was refused without ending the sign-in or closing its receiver.
    EXPECT_EQ(connexion.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // The real browser uses the same page after the intrusion, which proves that the original
    // state and port still work.
    b.naviguer();
    auto reponse = fin_de(connexion, *horloge);
    ASSERT_TRUE(reponse.acceptee) << reponse.json;
    EXPECT_EQ(nlohmann::json::parse(reponse.json)["connecte"], true);

    // Without the real redirect, the wait still ends at its time limit.
    BancCompte c;
    auto sans_retour = c.connecter();
    EXPECT_NE(c.rappel_etranger().find("Connexion refusée"), std::string::npos);
    // The sign-in must already be waiting when the clock moves, or its limit might be counted from
    // the later time.
    EXPECT_TRUE(attendre_que([&] { return c.etat->annulation_connexion.attentes() == 1; }));
    // One second short of the limit the sign-in must still wait. The next step brings the total to
    // 1799 + 1 = 1800 seconds and ends it, with a text that differs from that of a cancel.
    horloge->avancer(std::chrono::seconds(1799));
    EXPECT_EQ(sans_retour.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    horloge->avancer(std::chrono::seconds(1));
    EXPECT_EQ(fin_de(sans_retour, *horloge).json,
              "\"La demande de connexion a expiré : la page ouverte dans le navigateur ne sert plus. Recommencez.\"");
}

}  // namespace
}  // namespace foliens::app::essais_app
