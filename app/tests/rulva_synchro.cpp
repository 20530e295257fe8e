// The cloud runner, status, tick and connection commands through the
// dispatcher: against the fake cloud (an in-memory tree) for the runner's
// rules, and against Apache mod_dav as a new user would go.

#include <foliens/api/appareil.hpp>
#include <foliens/api/client.hpp>
#include <foliens/api/coffre.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/app/notes.hpp>
#include <foliens/app/racine.hpp>
#include <foliens/app/reglages.hpp>
#include <foliens/app/rulva.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/essais/apache_dav.hpp>
#include <foliens/essais/dav_memoire.hpp>
#include <foliens/essais/faux_rulva.hpp>
#include <foliens/essais/fifo.hpp>
#include <foliens/essais/faux_syndicat.hpp>
#include <foliens/essais/faux_syndicat_ostrel.hpp>
#include <foliens/journal/journal.hpp>
#include <foliens/rulva/garde.hpp>
#include <foliens/rulva/webdav.hpp>
#include <foliens/essais/fichiers_essais.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "outils.hpp"

namespace foliens::app::essais_app {
namespace {

namespace fs = std::filesystem;
using foliens::essais::ReponseFactice;

using essais::ecrire;
using essais::lire;

// The raw string is closed and reopened around `base` to splice the address into the identity. The
// uid "ana" is the account the cloud must then match, and "Ana" with "Foliens" forms the remote
// root "Ana/Foliens" that the tests expect.
foliens::essais::ReglagesFauxSyndicat reglages_avec(const std::string& base) {
    foliens::essais::ReglagesFauxSyndicat r;
    r.moi_json = R"({"usager":{"id":42,"nom":"Ana Roy","courriel":"ana@exemple.ca"},"rulva":{"base":")" + base +
                 R"(","uid":"ana","dossier_personnel":"Ana","dossier_foliens":"Foliens"},"api":3})";
    return r;
}

// One application against a fake union server and a cloud at `adresse`
// (admitted through FOLIENS_RULVA, as a test cloud on loopback is).
struct BancNuage {
    // `serveur` is declared before `ostrel`, which keeps a reference to it, and members are built
    // in that order. The variable must be set before any command runs, since it is what admits a
    // loopback address as a cloud.
    explicit BancNuage(const std::string& adresse)
        : adresse_nuage(adresse), serveur(reglages_avec(adresse)), ostrel(serveur, reglages_avec(adresse)) {
        ::setenv("FOLIENS_RULVA", adresse.c_str(), 1);
        rulva::garde_reinitialiser(adresse);
        auto client = api::creer_client_api(*api::lire_adresse_serveur(serveur.url_base()),
                                            std::make_shared<api::CoffreMemoire>());
        // The state and the dispatcher share this client, and its tokens go into a memory store,
        // so nothing touches the user's own secret store.
        etat->client = std::make_shared<api::ClientApi>(*client);
        banc.app->etats().gerer(etat);
        repartiteur = std::make_unique<Repartiteur>(*banc.app, table_des_commandes());
    }
    // Left to themselves, members would be destroyed in reverse order, the servers before the
    // application inside `banc`. The body therefore waits for both kinds of pass, drops the
    // dispatcher, which refers to the application, then the application itself, and leaves the
    // servers for last.
    ~BancNuage() {
        // Background passes and send passes end before the peers go.
        (void)attendre_que([&] { return !etat->passe_rulva.pris() && !etat->passe_annonces.pris(); });
        repartiteur.reset();
        banc.app.reset();
        ::unsetenv("FOLIENS_RULVA");
    }
    // The tokens are issued by the fake server and stored directly, which replaces the whole
    // sign-in. The default argument takes the full scopes of the fake server's settings; a test
    // passes a shorter list to take a right away.
    void signer(std::string portees = foliens::essais::ReglagesFauxSyndicat{}.portees) {
        auto emis = serveur.emettre_jetons(portees);
        ASSERT_TRUE(
            api::conserver_jetons(*etat->client, {emis.acces, emis.rafraichissement, UINT64_MAX, portees, std::nullopt}));
    }
    void compte_du_serveur(std::string corps) {
        // The answer is queued 50 times, so a test does not need to know how often the account is
        // asked for. Because unused answers stay queued, they must be cleared before another
        // account is scripted.
        serveur.scripter("POST", "/api/v1/app/rulva", ReponseFactice::json(200, std::move(corps)), 50);
    }
    plateforme::Reponse appel(std::string nom, const nlohmann::json& arguments = nlohmann::json::object()) {
        return appeler(*repartiteur, std::move(nom), arguments.dump());
    }
    nlohmann::json etat_rulva() { return nlohmann::json::parse(appel("rulva_etat").json); }
    // The last component is the account name, so the path holds only while the tests connect as
    // "ana".
    fs::path copie() const { return *banc.app->dossiers().donnees / "rulva" / "ana"; }
    std::vector<std::string> evenements(std::string_view nom) {
        // Events arrive from background passes, so the list is read under the bench's mutex and a
        // copy is returned, which callers can inspect without holding the lock.
        std::lock_guard verrou(banc.mutex);
        std::vector<std::string> sortie;
        for (const auto& [n, json] : banc.evenements)
            if (n == nom) sortie.push_back(json);
        return sortie;
    }

    std::string adresse_nuage;
    Banc banc;
    foliens::essais::FauxSyndicat serveur;
    foliens::essais::OstrelFaux ostrel;
    std::shared_ptr<Etat> etat = std::make_shared<Etat>();
    std::unique_ptr<Repartiteur> repartiteur;
};

// ---- the runner on the fake cloud -----------------------------------------------------

struct BancFaux {
    // Declaration order matters: the tree is mounted on the cloud, and the bench needs the cloud's
    // address. Destruction runs backwards, so the application stops before the cloud it talks to.
    foliens::essais::FauxRulva nuage;
    foliens::essais::DavMemoire dav{nuage, "ana"};
    BancNuage b{nuage.url_base()};
    std::string racine_dav = "/remote.php/dav/files/ana/Ana/Foliens/";

    // Connected as the connection record leaves it, without its own first pass.
    void brancher() {
        // Putting the credentials straight into the state bypasses "rulva_connecter" and the pass
        // it starts. Tests that count passes rely on this: the count of root listings starts at
        // zero.
        b.etat->identifiants.remplacer(std::make_shared<const rulva::Identifiants>(
            rulva::Identifiants{nuage.url_base(), "ana", "mdp-ana", "ana"}));
        // The settings are read, changed and written back, so that only the remote root differs.
        // It has to match the folder created in the fake cloud below and the path in `racine_dav`.
        Reglages r = lire_reglages(*b.banc.app);
        r.racine_distante = "Ana/Foliens";
        ASSERT_TRUE(ecrire_reglages(*b.banc.app, r));
        ASSERT_TRUE(dossier_local_rulva(*b.banc.app, *b.etat));
        dav.creer_dossier("Ana/Foliens");
    }
    // A pass lists the remote root once, so the number of PROPFIND requests on this exact path
    // serves the tests as a pass counter.
    std::size_t listes_racine() { return nuage.requetes_vers("PROPFIND", racine_dav).size(); }
    // `corps` with its "{nuage}" replaced by the fake cloud's address.
    std::string avec_le_nuage(std::string corps) const {
        // Only the first placeholder is replaced, and 7 is the length of "{nuage}". A text without
        // one comes back unchanged.
        if (auto i = corps.find("{nuage}"); i != std::string::npos) corps.replace(i, 7, nuage.url_base());
        return corps;
    }
};

TEST(RulvaSynchro, sans_identifiants_rien_ne_part) {
    BancFaux f;
    // The whole answer is compared, so the order of its keys and the explicit nulls are part of
    // what the interface receives.
    EXPECT_EQ(f.b.appel("rulva_etat").json,
              R"({"refuse":false,"connecte":false,"uid":null,"serveur":null,"en_cours":false,"derniere":null})");
    auto refus = f.b.appel("synchroniser");
    EXPECT_FALSE(refus.acceptee);
    EXPECT_EQ(refus.json, "\"Vos documents ne sont pas connectés.\"");
    EXPECT_TRUE(f.b.evenements("synchro").empty());
    // The argument is decoded before the connection is looked at: with no credentials either, the
    // error still names the argument instead of saying that the documents are not connected.
    auto mauvais = f.b.appel("synchroniser", {{"autoriserSuppressions", "oui"}});
    EXPECT_FALSE(mauvais.acceptee);
    EXPECT_NE(mauvais.json.find("autoriserSuppressions"), std::string::npos) << mauvais.json;
}

TEST(RulvaSynchro, une_passe_ouvre_et_ferme_par_synchro_et_garde_son_bilan) {
    BancFaux f;
    f.brancher();
    ecrire(f.b.copie() / "a.md", "page");
    // The command answers once the pass has finished, which is why its own reply already carries
    // the result and shows `en_cours` as false.
    auto reponse = f.b.appel("synchroniser");
    ASSERT_TRUE(reponse.acceptee) << reponse.json;
    auto etat = nlohmann::json::parse(reponse.json);
    EXPECT_EQ(etat["connecte"], true);
    EXPECT_EQ(etat["en_cours"], false);
    EXPECT_EQ(etat["derniere"]["bilan"]["envoyes"], 1);
    EXPECT_EQ(etat["derniere"]["erreur"], nullptr);
    auto synchros = f.b.evenements("synchro");
    // There is exactly one event at the opening and one at the closing. The opening event has a
    // null `derniere` because no pass has ended yet in this bench.
    ASSERT_EQ(synchros.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(synchros[0])["en_cours"], true);
    EXPECT_EQ(nlohmann::json::parse(synchros[0])["derniere"], nullptr);
    EXPECT_EQ(nlohmann::json::parse(synchros[1])["en_cours"], false);
    EXPECT_EQ(f.b.evenements("synchro-progres").back(), R"({"fait":1,"total":1})");
    EXPECT_EQ(f.dav.lire("Ana/Foliens/a.md")->contenu, "page");
}

TEST(RulvaSynchro, la_garde_arrete_puis_la_permission_laisse_passer) {
    BancFaux f;
    f.brancher();
    // Eleven files are sent first so that both sides know them. Once the cloud loses them all, the
    // next pass would have to delete all eleven locally, which is enough for the guard to stop it.
    for (int i = 0; i < 11; ++i) ecrire(f.b.copie() / ("f" + std::to_string(i) + ".txt"), "x");
    ASSERT_TRUE(f.b.appel("synchroniser").acceptee);
    for (int i = 0; i < 11; ++i) f.dav.effacer("Ana/Foliens/f" + std::to_string(i) + ".txt");
    auto arrete = nlohmann::json::parse(f.b.appel("synchroniser").json)["derniere"];
    // A stopped pass is reported as a mass deletion and not as a passing trouble, it has no tally,
    // and the local files remain. The permission travels with the call that follows.
    EXPECT_EQ(arrete["suppression_massive"], true);
    EXPECT_EQ(arrete["passagere"], false);
    EXPECT_EQ(arrete["bilan"], nullptr);
    EXPECT_TRUE(fs::exists(f.b.copie() / "f0.txt"));
    auto passe = nlohmann::json::parse(f.b.appel("synchroniser", {{"autoriserSuppressions", true}}).json)["derniere"];
    EXPECT_EQ(passe["bilan"]["supprimes_locaux"], 11);
    EXPECT_FALSE(fs::exists(f.b.copie() / "f0.txt"));
}

TEST(RulvaSynchro, trois_appels_pendant_une_passe_donnent_une_passe_de_plus_puis_l_envoi) {
    BancFaux f;
    f.b.signer();
    f.brancher();
    // The new notebook gives the send pass something to deliver. The bench is signed in for the
    // same reason, since the union server has to accept it.
    ASSERT_TRUE(f.b.appel("creer_folien", {{"nom", "Travail"}}).acceptee);
    f.dav.ecrire("Ana/Foliens/lent.txt", "lent");
    // The answer is held for 800 ms, which keeps the first pass open long enough for the three
    // calls below to arrive during it.
    f.nuage.scripter("GET", f.racine_dav + "lent.txt",
                     ReponseFactice{200, {{"ETag", "\"lent\""}}, "lent", "application/octet-stream",
                                    std::chrono::milliseconds(800)});
    auto premiere = std::async(std::launch::async, [&] { return f.b.appel("synchroniser"); });
    // Without this wait, one of the later calls could start the first pass itself, and the count
    // of passes would prove nothing.
    ASSERT_TRUE(attendre_que([&] { return f.b.etat->passe_rulva.pris(); }));
    for (int i = 0; i < 3; ++i) {
        auto pendant = f.b.appel("synchroniser", {{"autoriserSuppressions", true}});
        ASSERT_TRUE(pendant.acceptee);
        // A call made during a pass does not wait for it: it leaves its request and returns at
        // once with `en_cours` true.
        EXPECT_EQ(nlohmann::json::parse(pendant.json)["en_cours"], true);
    }
    ASSERT_TRUE(premiere.get().acceptee);
    // The first call returns only after the re-run, so both listings are already counted: one for
    // its own pass and one for the three requests merged together.
    EXPECT_EQ(f.listes_racine(), 2u);
    // The send pass after the run: the notebook reaches the union server.
    EXPECT_TRUE(attendre_que([&] { return f.b.ostrel.objets("foliens").size() == 1; }));
}

TEST(RulvaSynchro, un_tic_pendant_chaque_passe_lente_ne_donne_qu_une_passe_de_plus) {
    BancFaux f;
    f.brancher();
    // Every listing of the folder takes two seconds: each pass is slower than
    // the moments the test clock's tick fires in it.
    const std::string vide =
        R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:"><d:response><d:href>)" + f.racine_dav +
        R"(</d:href><d:propstat><d:prop><d:getetag>"r1"</d:getetag><d:resourcetype><d:collection/></d:resourcetype>)"
        R"(</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>)";
    // Four slow answers are prepared although two passes are expected, so that one pass too many
    // would be slow as well and would be seen in the count.
    f.nuage.scripter("PROPFIND", f.racine_dav,
                     ReponseFactice{207, {}, vide, "application/xml; charset=utf-8", std::chrono::milliseconds(2000)}, 4);
    auto horloge = std::make_shared<commun::HorlogeManuelle>();
    // The guard installs the manual clock for this scope, and it comes before the loop's thread,
    // which must find that clock when it first waits.
    commun::GardeHorloge garde(horloge);
    std::jthread tic([&](std::stop_token arret) { boucle_rulva(*f.b.banc.app, arret); });
    // The clock may move only once the loop is waiting on it; an advance made earlier would fall
    // before the loop's deadline is set, and the tick would be missed.
    ASSERT_TRUE(horloge->attendre_attentes(1));
    auto demande = std::async(std::launch::async, [&] { return f.b.appel("synchroniser"); });
    // A tick in the pass the command started, and one in the re-run it queued.
    for (std::size_t passe = 1; passe <= 2; ++passe) {
        // The order keeps each tick inside its pass. The listing shows that the pass has begun,
        // the advance fires the tick, the flag shows that the tick found the pass busy, and the
        // last wait shows the loop back on the clock for the next round.
        ASSERT_TRUE(attendre_que([&] { return f.listes_racine() == passe; }));
        horloge->avancer(std::chrono::seconds(60));
        ASSERT_TRUE(attendre_que([&] { return f.b.etat->relance_rulva.load(); }));
        ASSERT_TRUE(horloge->attendre_attentes(1));
    }
    ASSERT_EQ(demande.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto reponse = demande.get();
    ASSERT_TRUE(reponse.acceptee) << reponse.json;
    EXPECT_EQ(nlohmann::json::parse(reponse.json)["derniere"]["erreur"], nullptr) << reponse.json;
    // The tick during the first pass gives the re-run. The one during the re-run raised the flag
    // again but gives no third pass; otherwise slow passes would follow one another without end.
    EXPECT_EQ(f.listes_racine(), 2u);
    EXPECT_FALSE(f.b.etat->relance_rulva.load());  // nothing left queued for a later pass
    tic.request_stop();
    // The loop sleeps on the manual clock, so it is moved past the deadline after the stop
    // request; the loop then wakes, and the thread can be joined at the end of the scope.
    horloge->avancer(std::chrono::seconds(60));
}

TEST(RulvaSynchro, progres_au_plus_un_par_quart_de_seconde) {
    BancFaux f;
    auto horloge = std::make_shared<commun::HorlogeManuelle>();
    commun::GardeHorloge garde(horloge);
    ProgresSynchro progres(*f.b.banc.app);
    // Traced on the clock: 0/0 goes out at 0 ms, 0/5 at 0, 1/5 at 100 and 2/5 at 200 are held
    // back, 3/5 goes out at 300. The last, 5/5, comes only 1 ms later but is sent because it
    // completes the count; without that exception the display would stay at 3 of 5.
    progres(0, 0);
    progres(0, 5);
    horloge->avancer(std::chrono::milliseconds(100));
    progres(1, 5);
    horloge->avancer(std::chrono::milliseconds(100));
    progres(2, 5);
    horloge->avancer(std::chrono::milliseconds(100));
    progres(3, 5);
    horloge->avancer(std::chrono::milliseconds(1));
    progres(5, 5);
    EXPECT_EQ(f.b.evenements("synchro-progres"),
              (std::vector<std::string>{R"({"fait":0,"total":0})", R"({"fait":3,"total":5})", R"({"fait":5,"total":5})"}));
}

TEST(RulvaSynchro, le_tic_tourne_a_soixante_secondes) {
    BancFaux f;
    auto horloge = std::make_shared<commun::HorlogeManuelle>();
    commun::GardeHorloge garde(horloge);
    {
        // Without credentials nor root: nothing at all.
        std::jthread tic([&](std::stop_token arret) { boucle_rulva(*f.b.banc.app, arret); });
        // The loop is seen waiting again after the tick, which shows that the tick was handled and
        // makes the absence of requests meaningful.
        ASSERT_TRUE(horloge->attendre_attentes(1));
        horloge->avancer(std::chrono::seconds(60));
        ASSERT_TRUE(horloge->attendre_attentes(1));
        EXPECT_TRUE(f.nuage.requetes().empty());
        tic.request_stop();
        // The inner scope ends by joining this loop, so only one loop is waiting on the clock when
        // the second one starts.
        horloge->avancer(std::chrono::seconds(60));
    }
    f.brancher();
    std::jthread tic([&](std::stop_token arret) { boucle_rulva(*f.b.banc.app, arret); });
    ASSERT_TRUE(horloge->attendre_attentes(1));
    // The deadline is tested from both sides: nothing at 59 seconds, a pass at 60.
    horloge->avancer(std::chrono::seconds(59));
    ASSERT_TRUE(horloge->attendre_attentes(1));
    EXPECT_EQ(f.listes_racine(), 0u);
    horloge->avancer(std::chrono::seconds(1));
    EXPECT_TRUE(attendre_que([&] { return f.listes_racine() == 1; }));
    ASSERT_TRUE(horloge->attendre_attentes(1));
    tic.request_stop();
    horloge->avancer(std::chrono::seconds(60));
}

// ---- the union server's account ------------------------------------------------------

struct CompteRefuse {
    std::string nom;
    std::string corps;  // "{nuage}" stands for the fake cloud's address
    std::string texte;
};
void PrintTo(const CompteRefuse& c, std::ostream* os) { *os << c.nom; }

class CompteServeur : public testing::TestWithParam<CompteRefuse> {};

TEST_P(CompteServeur, est_refuse_sans_rien_envoyer_au_nuage) {
    // The account comes from the union server, but it is checked before use: a refusal leaves no
    // request at the cloud and no credentials in the state.
    BancFaux f;
    f.b.signer();
    std::string corps = f.avec_le_nuage(GetParam().corps);
    f.b.compte_du_serveur(corps);
    auto reponse = f.b.appel("rulva_connecter");
    EXPECT_FALSE(reponse.acceptee);
    // The expected text goes through the JSON library, since the dispatcher returns its error as a
    // quoted and escaped JSON string.
    EXPECT_EQ(reponse.json, nlohmann::json(GetParam().texte).dump());
    EXPECT_TRUE(f.nuage.requetes().empty());
    EXPECT_FALSE(identifiants_rulva(*f.b.etat));
}

// Used where the answer lacks a usable field. An address made only of slashes belongs here because
// trailing slashes are trimmed, so "/" leaves nothing.
constexpr const char* incomplet = "Documents : réponse incomplète de QuorvaneWeb.";
// The last two cases are well formed and fail on their content. "bob" is not the uid "ana" that
// the fake server gives as the user's identity, and the other address is neither on the union's
// domain nor the one named by FOLIENS_RULVA.
INSTANTIATE_TEST_SUITE_P(
    Cas, CompteServeur,
    testing::Values(
        CompteRefuse{"pas_un_objet", R"(["{nuage}"])", incomplet},
        CompteRefuse{"des_nombres", R"({"serveur":1,"login":2,"mot_de_passe":3,"uid":4})", incomplet},
        CompteRefuse{"sans_mot_de_passe", R"({"serveur":"{nuage}","login":"ana","uid":"ana"})", incomplet},
        CompteRefuse{"adresse_faite_de_barres", R"({"serveur":"/","login":"ana","mot_de_passe":"m","uid":"ana"})",
                     incomplet},
        CompteRefuse{"un_autre_compte", R"({"serveur":"{nuage}","login":"bob","mot_de_passe":"m","uid":"bob"})",
                     "Documents : le compte fourni n'est pas le vôtre (refusé)."},
        CompteRefuse{"adresse_non_admise",
                     R"({"serveur":"https://nuage.ailleurs.example","login":"ana","mot_de_passe":"m","uid":"ana"})",
                     "Documents : l'adresse du serveur reçue de QuorvaneWeb n'est pas admise. Rien n'a été connecté."}),
    [](const testing::TestParamInfo<CompteRefuse>& i) { return i.param.nom; });

// ---- the cloud's browser login ------------------------------------------------------------

TEST(RulvaConnexion, le_navigateur_n_ouvre_que_l_adresse_de_connexion_admise) {
    BancFaux f;
    // These scopes send the connection to the cloud's own login, and the last check of the test
    // shows that the union server is not even asked for an account.
    f.b.signer("openid profile ostrel:read ostrel:write");  // no account from the union server
    // The polling address is on the admitted cloud and only the login page is elsewhere, so each
    // address has to be checked on its own. The refusal must come before the browser opens.
    f.nuage.scripter("POST", "/index.php/login/v2",
                     ReponseFactice::json(200, R"({"poll":{"token":"t","endpoint":")" + f.nuage.url_base() +
                                                   R"(/login/v2/poll"},"login":"https://ailleurs.example/login"})"));
    auto refus = f.b.appel("rulva_connecter");
    EXPECT_FALSE(refus.acceptee);
    EXPECT_EQ(refus.json, nlohmann::json("Documents : l'adresse du serveur reçue de QuorvaneWeb n'est pas admise. "
                                         "Rien n'a été connecté.").dump());
    EXPECT_TRUE(f.b.banc.ouvreur->appels().empty());
    EXPECT_TRUE(f.b.serveur.requetes_vers("POST", "/api/v1/app/rulva").empty());
}

// ---- the disconnection keeps what would be lost ----------------------------------------

struct Reste {
    std::string nom;
    // Receives the local copy and the cloud, and leaves in them something that was not sent. An
    // empty function marks the case where nothing remains.
    std::function<void(const fs::path&, foliens::essais::FauxRulva&)> laisser;
};
void PrintTo(const Reste& r, std::ostream* os) { *os << r.nom; }

class Deconnexion : public testing::TestWithParam<Reste> {};

TEST_P(Deconnexion, garde_la_copie_tant_qu_un_changement_n_est_pas_parti) {
    BancFaux f;
    f.brancher();
    ecrire(f.b.copie() / "a.md", "page");
    // A complete pass comes first, so that both sides agree and whatever the case then adds is the
    // only reason to keep the folder.
    ASSERT_TRUE(f.b.appel("synchroniser").acceptee);
    if (GetParam().laisser) GetParam().laisser(f.b.copie(), f.nuage);
    // The result has two levels: the outer one says whether the sign-out worked, the inner one
    // holds a text only when the local copy was kept. Keeping it is therefore a success with a
    // message, not an error.
    auto issue = deconnecter_rulva(*f.b.banc.app, *f.b.etat, false);
    ASSERT_TRUE(issue) << issue.error();
    // These three effects hold in every case: the credentials and the chosen root are gone, and
    // the app password is revoked on the cloud, whether or not the folder stays.
    EXPECT_FALSE(identifiants_rulva(*f.b.etat));
    EXPECT_FALSE(racine_choisie(*f.b.etat));
    EXPECT_EQ(f.nuage.requetes_vers("DELETE", "/ocs/v2.php/core/apppassword").size(), 1u);
    if (!GetParam().laisser) {
        EXPECT_FALSE(*issue);
        EXPECT_FALSE(fs::exists(f.b.copie()));
        // Only the account's folder goes; its parent, which can hold other accounts, stays.
        EXPECT_TRUE(fs::exists(f.b.copie().parent_path()));
    } else {
        ASSERT_TRUE(*issue);
        EXPECT_EQ(**issue, "Des changements n'ont pas pu être envoyés à Rulva (ou des copies de conflit restent) : la "
                           "copie locale est conservée dans " + f.b.copie().string() + ".");
        EXPECT_EQ(lire(f.b.copie() / "a.md"), "page");
    }
}

// The kept cases cover what a pass does not carry to the cloud: a conflict copy, an ignored name,
// a link and an entry still in the journal. In the last one the file is new and the cloud answers
// 507, out of storage, so the sign-out must try a final pass and take its failure into account.
INSTANTIATE_TEST_SUITE_P(
    Cas, Deconnexion,
    testing::Values(
        Reste{"rien_ne_reste", nullptr},
        Reste{"une_copie_de_conflit",
              [](const fs::path& d, foliens::essais::FauxRulva&) { ecrire(d / "a (conflicted copy 2026-01-01 000000).md", "x"); }},
        Reste{"un_fichier_ignore", [](const fs::path& d, foliens::essais::FauxRulva&) { ecrire(d / "~$verrou.docx", "x"); }},
        Reste{"un_lien", [](const fs::path& d, foliens::essais::FauxRulva&) { fs::create_symlink("/etc/hostname", d / "lien"); }},
        Reste{"une_entree_du_journal",
              [](const fs::path& d, foliens::essais::FauxRulva&) {
                  ecrire(d / ".foliens/journal.json",
                         journal::ecrire_entrees({journal::Entree{"k", journal::IntentionFolien{"T", "00000000-0000-4000-8000-000000000001"}}}));
              }},
        Reste{"un_envoi_refuse_a_la_derniere_passe",
              [](const fs::path& d, foliens::essais::FauxRulva& nuage) {
                  ecrire(d / "b.md", "jamais partie");
                  nuage.scripter("PUT", "/remote.php/dav/files/ana/Ana/Foliens/b.md", ReponseFactice::texte(507, ""));
              }}),
    [](const testing::TestParamInfo<Reste>& i) { return i.param.nom; });

TEST(DeconnexionTube, un_journal_qui_n_est_pas_un_fichier_garde_la_copie_sans_attendre) {
    BancFaux f;
    f.brancher();
    ecrire(f.b.copie() / "a.md", "page");
    ASSERT_TRUE(f.b.appel("synchroniser").acceptee);
    const fs::path tube = f.b.copie() / ".foliens/journal.json";
    // Opening a FIFO for reading normally blocks until a writer appears. A sign-out that opened
    // the journal without checking its type would hang, hence the limit of 30 seconds around the
    // call.
    ASSERT_TRUE(foliens::essais::creer_fifo(tube));
    // A default-constructed value is a success without text, so if the sign-out never assigned it,
    // the check that a text is present would fail.
    std::expected<std::optional<std::string>, std::string> issue;
    EXPECT_TRUE(foliens::essais::revient_a_temps(tube, [&] { issue = deconnecter_rulva(*f.b.banc.app, *f.b.etat, false); },
                                                 std::chrono::seconds(30)));
    ASSERT_TRUE(issue) << issue.error();
    // A journal that cannot be read counts as one that may hold unsent changes, so the folder is
    // kept.
    EXPECT_TRUE(*issue);
    EXPECT_EQ(lire(f.b.copie() / "a.md"), "page");
}

// ---- against Apache, as a new user -----------------------------------------------------

TEST(RulvaApache, de_la_connexion_a_la_deconnexion) {
    if (!foliens::essais::ApacheDav::disponible()) GTEST_SKIP() << "apache2 absent";
    foliens::essais::ApacheDav apache;
    BancNuage b(apache.url_base());
    b.signer();
    // The address is given with two extra slashes; the connection must trim them, since the status
    // is later compared with the plain address.
    b.compte_du_serveur(R"({"serveur":")" + apache.url_base() + R"(//","login":"ana","mot_de_passe":"mdp-ana","uid":"ana"})");
    b.serveur.scripter("DELETE", "/api/v1/app/rulva", ReponseFactice::json(204, ""));
    const fs::path nuage = apache.dossier_compte("ana") / "Ana" / "Foliens";
    // Another device writes through WebDAV, over the version it sees.
    auto autre = rulva::client_webdav(rulva::Identifiants{apache.url_base(), "ana", "mdp-ana", "ana"}, "Ana/Foliens");
    ASSERT_TRUE(autre);
    auto ailleurs = [&](const std::string& chemin, const std::string& contenu) {
        // The current version is read first for its tag, and the write is made against that tag. A
        // file that does not exist yet gives no tag, which makes the write a creation. The tag is
        // only a view into `vu`, which must therefore outlive the call that sends it.
        auto vu = rulva::telecharger(*autre, chemin);
        std::optional<std::string_view> etag;
        if (vu) etag = vu->second;
        auto ecrit = rulva::envoyer(*autre, chemin, contenu, etag);
        ASSERT_TRUE(ecrit) << rulva::afficher(ecrit.error());
    };

    // Connect through the union server's account: the first pass runs on its own.
    auto connecte = b.appel("rulva_connecter");
    ASSERT_TRUE(connecte.acceptee) << connecte.json;
    EXPECT_EQ(nlohmann::json::parse(connecte.json)["serveur"], apache.url_base());
    // Both conditions are needed: a last result exists, and the pass has released its hold, so
    // that the next command starts a pass of its own.
    ASSERT_TRUE(attendre_que([&] { return !b.etat_rulva()["derniere"].is_null() && !b.etat->passe_rulva.pris(); }));
    EXPECT_EQ(lire_reglages(*b.banc.app).racine_distante, "Ana/Foliens");
    EXPECT_EQ(*racine_choisie(*b.etat), b.copie());

    // Both ways.
    ecrire(b.copie() / "ici.md", "d'ici");
    ASSERT_TRUE(b.appel("synchroniser").acceptee);  // the cloud folder is made
    // This write comes after the first explicit pass because a WebDAV write needs its parent
    // folder to exist.
    ailleurs("la.md", "de là");
    auto un = nlohmann::json::parse(b.appel("synchroniser").json)["derniere"];
    ASSERT_TRUE(un["erreur"].is_null()) << un.dump();
    EXPECT_EQ(lire(nuage / "ici.md"), "d'ici") << un.dump();
    EXPECT_EQ(lire(b.copie() / "la.md"), "de là");

    // A cloud edit comes down; an edit on both sides leaves a conflict copy.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the tags turn strong
    ASSERT_TRUE(b.appel("synchroniser").acceptee);
    ailleurs("la.md", "de là, revu");
    ailleurs("ici.md", "d'ici, revu là-bas");
    ecrire(b.copie() / "ici.md", "d'ici, revu ici");
    auto deux = nlohmann::json::parse(b.appel("synchroniser").json)["derniere"];
    ASSERT_TRUE(deux["erreur"].is_null()) << deux.dump();
    EXPECT_EQ(lire(b.copie() / "la.md"), "de là, revu");
    // The cloud's version keeps the name and the local one moves to the conflict copy, whose path,
    // relative to the folder, is given in the tally. Neither text is lost.
    EXPECT_EQ(lire(b.copie() / "ici.md"), "d'ici, revu là-bas");
    ASSERT_EQ(deux["bilan"]["conflits"].size(), 1u);
    EXPECT_EQ(lire(b.copie() / deux["bilan"]["conflits"][0].get<std::string>()), "d'ici, revu ici");

    // A local deletion that meets a cloud edit keeps the cloud file, which comes back.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // This pass settles the base again, so the deletion and the cloud edit below are both seen as
    // changes made since the same version.
    ASSERT_TRUE(b.appel("synchroniser").acceptee);
    fs::remove(b.copie() / "la.md");
    ailleurs("la.md", "de là, encore");
    // Two passes are allowed for the file to come back: the deletion must not reach the cloud, and
    // the edited version must come down again.
    ASSERT_TRUE(b.appel("synchroniser").acceptee);
    ASSERT_TRUE(b.appel("synchroniser").acceptee);
    EXPECT_EQ(lire(nuage / "la.md"), "de là, encore");
    EXPECT_EQ(lire(b.copie() / "la.md"), "de là, encore");

    // The conflict copy keeps the folder at the sign-out.
    auto garde = deconnecter_rulva(*b.banc.app, *b.etat, true);
    ASSERT_TRUE(garde && *garde);
    EXPECT_TRUE(fs::exists(b.copie() / "ici.md"));
}

// Connected through the union server's account, against Apache.
struct BancApache {
    // Apache is declared first, so it is still running while the bench's destructor waits for the
    // last passes.
    foliens::essais::ApacheDav apache;
    BancNuage b{apache.url_base()};
    void connecter(const std::string& mot_de_passe) {
        // Answers left from an earlier connection would still be queued with the old password, so
        // they are cleared before the new account is scripted.
        b.serveur.effacer_scripts();
        b.compte_du_serveur(R"({"serveur":")" + apache.url_base() + R"(","login":"ana","mot_de_passe":")" +
                            mot_de_passe + R"(","uid":"ana"})");
        b.serveur.scripter("DELETE", "/api/v1/app/rulva", ReponseFactice::json(204, ""));
        auto connecte = b.appel("rulva_connecter");
        ASSERT_TRUE(connecte.acceptee) << connecte.json;
        // The pass the connection starts on its own.
        ASSERT_TRUE(attendre_que([&] { return !b.etat_rulva()["derniere"].is_null() && !b.etat->passe_rulva.pris(); }));
    }
    nlohmann::json synchroniser() {
        auto reponse = b.appel("synchroniser");
        EXPECT_TRUE(reponse.acceptee) << reponse.json;
        return nlohmann::json::parse(reponse.json);
    }
    // The server's log once it stopped growing (bounded: 3 s).
    std::size_t requetes_servies() const {
        // A request may reach Apache's log slightly after its answer. Two equal readings 100 ms
        // apart are taken as the end, so that late lines are not mistaken for new requests.
        std::size_t n = apache.requetes().size();
        for (int i = 0; i < 30; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (apache.requetes().size() == n) break;
            n = apache.requetes().size();
        }
        return n;
    }
    fs::path nuage(const std::string& p) const { return apache.dossier_compte("ana") / "Ana" / "Foliens" / p; }
};

TEST(RulvaApache, un_mot_de_passe_retire_arrete_les_passes_jusqu_a_une_nouvelle_connexion) {
    if (!foliens::essais::ApacheDav::disponible()) GTEST_SKIP() << "apache2 absent";
    BancApache f;
    f.b.signer();
    f.connecter("mdp-ana");
    ecrire(f.b.copie() / "avant.md", "avant");
    ASSERT_EQ(f.synchroniser()["derniere"]["bilan"]["envoyes"], 1);

    // The app password is withdrawn on the cloud: every pass now meets a 401.
    f.apache.changer_mot_de_passe("ana", "mdp-retire");
    ecrire(f.b.copie() / "apres.md", "après");
    // The saved state is compared as text, because a refused pass must leave the record of the
    // last agreement untouched; the next successful pass compares against it.
    const std::string etat_avant = lire(f.b.copie() / ".foliens/etat.json");
    const std::size_t synchros_avant = f.b.evenements("synchro").size();
    auto refusee = f.synchroniser();
    EXPECT_EQ(refusee["refuse"], true);
    // The refusal is separate from the connection: the credentials are still held, so `connecte`
    // stays true and only `refuse` changes.
    EXPECT_EQ(refusee["connecte"], true);
    EXPECT_EQ(refusee["en_cours"], false);
    EXPECT_EQ(refusee["derniere"]["bilan"], nullptr);
    EXPECT_EQ(refusee["derniere"]["erreur"], rulva::afficher(rulva::ErreurRulva::refuse()));
    EXPECT_EQ(refusee["derniere"]["passagere"], false);
    EXPECT_EQ(refusee["derniere"]["suppression_massive"], false);
    // Even a refused pass gives its opening and closing events, so the interface does not stay on
    // a pass in progress.
    EXPECT_EQ(f.b.evenements("synchro").size(), synchros_avant + 2);
    EXPECT_EQ(lire(f.b.copie() / ".foliens/etat.json"), etat_avant);
    EXPECT_FALSE(fs::exists(f.nuage("apres.md")));

    // It lasts: the next passes send nothing at all, and the status says so.
    const std::size_t servies = f.requetes_servies();
    // The same error is given again from memory: the count of served requests does not move, so
    // the old password is not tried again on each pass.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(f.synchroniser()["derniere"]["erreur"], refusee["derniere"]["erreur"]);
    EXPECT_EQ(f.requetes_servies(), servies);
    EXPECT_EQ(f.b.etat_rulva()["refuse"], true);
    EXPECT_EQ(lire(f.b.copie() / ".foliens/etat.json"), etat_avant);

    // A new connection clears the refusal; its own pass sends what waited.
    f.connecter("mdp-retire");
    EXPECT_EQ(f.b.etat_rulva()["refuse"], false);
    EXPECT_TRUE(f.b.etat_rulva()["derniere"]["erreur"].is_null()) << f.b.etat_rulva().dump();
    EXPECT_EQ(lire(f.nuage("apres.md")), "après");
}

TEST(RulvaApache, une_deconnexion_propre_retire_la_copie_locale) {
    if (!foliens::essais::ApacheDav::disponible()) GTEST_SKIP() << "apache2 absent";
    BancApache f;
    f.b.signer();
    f.connecter("mdp-ana");
    // The files sit in a subfolder and one is not a note, so the local copy may go only if the
    // whole tree was sent.
    ecrire(f.b.copie() / "Travail/page.md", "page");
    ecrire(f.b.copie() / "Travail/annexe.pdf", "%PDF");
    auto envoi = f.synchroniser()["derniere"];
    ASSERT_TRUE(envoi["erreur"].is_null()) << envoi.dump();

    auto issue = deconnecter_rulva(*f.b.banc.app, *f.b.etat, true);
    ASSERT_TRUE(issue) << issue.error();
    // The text is read only if the check fails, which is exactly when there is one, so the double
    // dereference is valid there.
    EXPECT_FALSE(*issue) << **issue;
    EXPECT_FALSE(fs::exists(f.b.copie()));
    EXPECT_TRUE(fs::exists(f.b.copie().parent_path()));
    EXPECT_FALSE(identifiants_rulva(*f.b.etat));
    // The account is also withdrawn from the union server, by a single request.
    EXPECT_EQ(f.b.serveur.requetes_vers("DELETE", "/api/v1/app/rulva").size(), 1u);
    // What was sent stays in the cloud.
    EXPECT_EQ(lire(f.nuage("Travail/page.md")), "page");
    EXPECT_EQ(lire(f.nuage("Travail/annexe.pdf")), "%PDF");
}

}  // namespace
}  // namespace foliens::app::essais_app

namespace foliens::app::essais_app {
namespace {

// An answer of the union server that comes back once the sign-out has run.
struct ReponseTardive {
    std::string nom;
    std::string methode, chemin;
    std::string corps;  // "{nuage}" stands for the fake cloud's address
};
void PrintTo(const ReponseTardive& c, std::ostream* os) { *os << c.nom; }

class DeconnexionPendantLeCompte : public testing::TestWithParam<ReponseTardive> {};

TEST_P(DeconnexionPendantLeCompte, rien_de_ce_qu_elle_a_retire_ne_revient) {
    BancFaux f;
    f.b.signer();
    std::string corps = f.avec_le_nuage(GetParam().corps);
    auto tardive = ReponseFactice::json(200, corps);
    // The delay leaves room for the sign-out between the moment the server receives the request
    // and the moment its answer is handled.
    tardive.delai = std::chrono::milliseconds(400);
    f.b.serveur.scripter(GetParam().methode, GetParam().chemin, tardive);
    auto actualisation = std::async(std::launch::async, [&] { return f.b.appel("compte"); });
    // The sign-out must start after the request has left; started earlier, it would remove the
    // tokens first, and no late answer would exist.
    ASSERT_TRUE(attendre_que(
        [&] { return !f.b.serveur.requetes_vers(GetParam().methode, GetParam().chemin).empty(); }));
    auto sortie = f.b.appel("deconnecter");
    ASSERT_TRUE(sortie.acceptee) << sortie.json;
    // Checks that the race really took place: if the refresh had already ended, its answer would
    // have come before the sign-out finished, and the checks below would prove nothing.
    ASSERT_NE(actualisation.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    auto compte = actualisation.get();
    // The late refresh still ends normally. What matters is that it stores nothing: no
    // credentials, no local copy, no saved user and no tokens.
    ASSERT_TRUE(compte.acceptee) << compte.json;
    EXPECT_FALSE(identifiants_rulva(*f.b.etat));
    EXPECT_FALSE(fs::exists(f.b.copie()));
    EXPECT_FALSE(fs::exists(*f.b.banc.app->dossiers().donnees / "usager"));
    EXPECT_FALSE(api::est_connecte(*f.b.etat->client));
    // The sign-out's new device identity stays, unregistered.
    EXPECT_FALSE(api::lire_appareil(*f.b.banc.app->dossiers().donnees).enregistre);
}

// The three cases are the requests a refresh makes whose answers would each store something: the
// identity, the device and the cloud account. The placeholder stands in the identity because the
// cloud's port is known only once the test runs.
INSTANTIATE_TEST_SUITE_P(
    Cas, DeconnexionPendantLeCompte,
    testing::Values(ReponseTardive{"identite", "GET", "/api/v1/ostrel/moi", reglages_avec("{nuage}").moi_json},
                    ReponseTardive{"inscription_de_l_appareil", "POST", "/api/v1/app/appareils", R"({"id":"x"})"},
                    ReponseTardive{"compte_du_nuage", "POST", "/api/v1/app/rulva",
                                   R"({"serveur":"{nuage}","login":"ana","mot_de_passe":"mdp-ana","uid":"ana"})"}),
    [](const testing::TestParamInfo<ReponseTardive>& i) { return i.param.nom; });

}  // namespace
}  // namespace foliens::app::essais_app
