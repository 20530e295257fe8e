// The box of pending sends killed (kill -9) in the middle of its work, in a
// process of its own on the same files, many times over: during a replay of
// 50 writes and during a run of `envoi_garder`. The box always reads whole,
// nothing kept is lost, and every write reaches the union server by its own
// key only (a write resent after a kill carries the same key).

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <foliens/commun/json.hpp>
#include <foliens/journal/envois.hpp>

#include "envois_banc.hpp"

namespace foliens::app {
namespace {

using essais::ReponseFactice;
using nlohmann::json;
namespace fs = std::filesystem;

std::string cle_numero(int n) {
    char texte[40];
    std::snprintf(texte, sizeof texte, "00000000-0000-4000-8000-%012d", n);
    return texte;
}

/// The worker of the tests below, in a process of its own (started by them:
/// a disabled case, never run alone): an application on the given data
/// folder and the fake's address with the given tokens, which replays the
/// box for ever ("rejouer") or keeps numbered writes from `debut` on ("garder").
TEST(CoupureEnvois, DISABLED_travail_d_un_autre_processus) {
    const char* consigne = std::getenv("FOLIENS_ESSAI_ENVOIS");
    ASSERT_NE(consigne, nullptr);
    std::istringstream lignes(consigne);
    std::string dossier, serveur, acces, rafraichissement, mode, debut;
    for (std::string* ligne : {&dossier, &serveur, &acces, &rafraichissement, &mode, &debut})
        std::getline(lignes, *ligne);
    Parametres parametres;
    parametres.dossiers.donnees = fs::path(dossier) / "donnees";
    parametres.dossiers.cache = fs::path(dossier) / "cache";
    parametres.emettre = [](std::string_view, std::string) {};
    Application app(std::move(parametres));
    auto etat = std::make_shared<Etat>();
    api::ParametresClient reglages;
    reglages.http.delai_connexion = std::chrono::milliseconds(2000);
    reglages.http.delai_total = std::chrono::milliseconds(10000);
    auto adresse = api::lire_adresse_serveur(serveur);
    ASSERT_TRUE(adresse);
    etat->client = std::make_shared<api::ClientApi>(
        *api::creer_client_api(*adresse, std::make_shared<api::CoffreMemoire>(), reglages));
    api::Jetons jetons{acces, rafraichissement, api::maintenant_s(*etat->client) + 3600,
                       essais::ReglagesFauxSyndicat{}.portees, std::nullopt};
    ASSERT_TRUE(api::conserver_jetons(*etat->client, jetons));
    app.etats().gerer(etat);
    app.etats().gerer(std::make_shared<EtatEnvois>());
    app.etats().gerer(std::make_shared<EtatSynchro>());
    Repartiteur repartiteur(app, table_des_commandes());
    // Until killed; never beyond the test that started it.
    const pid_t parent = ::getppid();
    const auto fin = std::chrono::steady_clock::now() + essais_app::limite_attente;
    for (int n = std::stoi(debut); ::getppid() == parent && std::chrono::steady_clock::now() < fin; ++n) {
        if (mode == "rejouer")
            (void)essais_app::appeler(repartiteur, "envois_rejouer");
        else
            (void)essais_app::appeler(repartiteur, "envoi_garder",
                                      json{{"chemin", "griefs"}, {"corps", {{"n", n}}}, {"libelle", "G"},
                                           {"cle", cle_numero(n)}}
                                          .dump());
    }
}

// The box's test bench with the tokens a worker signs in with, every write accepted.
struct BancCoupure {
    essais_app::BancEnvois banc;
    foliens::essais::FauxSyndicat::JetonsEmis jetons = banc.serveur.emettre_jetons();
    fs::path boite = banc.banc.dossier / "donnees" / "envois.json";

    BancCoupure() {
        banc.compte("42");
        banc.connecter();
        banc.serveur.scripter("POST", "/api/v1/app/*", ReponseFactice::json(201, "{}"), essais::Repetition::Toujours);
    }

    pid_t lancer(const std::string& mode, int debut) {
        return essais_app::lancer_cas_desactive(
            "CoupureEnvois.DISABLED_travail_d_un_autre_processus",
            "FOLIENS_ESSAI_ENVOIS=" + banc.banc.dossier.chemin().string() + "\n" + banc.serveur.url_base() + "\n" +
                jetons.acces + "\n" + jetons.rafraichissement + "\n" + mode + "\n" + std::to_string(debut));
    }
};

bool tuer_travailleur(pid_t enfant) {
    ::kill(enfant, SIGKILL);
    int statut = 0;
    ::waitpid(enfant, &statut, 0);
    return WIFSIGNALED(statut);
}

// The entries the box holds, read whole (a damaged box fails the test). NB:
// whether the box exists is settled by the open itself: checked after a failed
// open, it may have been renamed into place by then and read as empty.
json boite_entiere(const fs::path& fichier) {
    std::ifstream flux(fichier, std::ios::binary);
    if (!flux) return json::array();
    const std::string texte{std::istreambuf_iterator<char>(flux), {}};
    auto lu = json::parse(texte, nullptr, false);
    EXPECT_TRUE(lu.is_array()) << texte.substr(0, 200);
    return lu.is_array() ? lu : json::array();
}

bool rien_de_cote(const fs::path& donnees) {
    for (const auto& e : fs::directory_iterator(donnees))
        if (e.path().filename().string().starts_with("envois.illisible")) return false;
    return true;
}

TEST(CoupureEnvois, tue_pendant_le_rejeu_chaque_ecriture_arrive_par_sa_seule_cle) {
    BancCoupure b;
    auto& banc = b.banc;
    const fs::path boite = b.boite;
    std::map<std::string, std::string> corps_par_cle;
    std::vector<journal::Envoi> envois;
    for (int i = 0; i < 50; ++i) {
        journal::Envoi e;
        e.id = "e" + std::to_string(i);
        e.chemin = "griefs";
        e.corps = json{{"n", i}, {"texte", std::string(2000, 'a' + i % 26)}};
        e.cle = cle_numero(i);
        e.libelle = "G";
        e.cree_ms = 1;
        e.compte = "42";
        corps_par_cle[e.cle] = commun::ecrire_valeur_json(e.corps);
        envois.push_back(std::move(e));
    }
    std::ofstream(boite, std::ios::binary) << journal::json_envois(envois);

    std::mt19937 alea(42);
    int tues = 0;
    for (; tues < 12 && !boite_entiere(boite).empty(); ++tues) {
        const std::size_t avant = banc.serveur.nombre_de_requetes();
        const pid_t t = b.lancer("rejouer", 0);
        ASSERT_GT(t, 0);
        (void)banc.serveur.attendre_requetes(avant + 1 + alea() % 2, std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::microseconds(alea() % 3000));
        ASSERT_TRUE(tuer_travailleur(t));
        ASSERT_TRUE(rien_de_cote(banc.banc.dossier / "donnees"));
    }
    EXPECT_GE(tues, 5);
    // The next process: only the files are left.
    for (int passe = 0; passe < 5 && !boite_entiere(boite).empty(); ++passe) (void)banc.ok("envois_rejouer");
    EXPECT_TRUE(boite_entiere(boite).empty());
    std::map<std::string, int> par_cle;
    for (const auto& requete : banc.serveur.requetes_vers("POST", "/api/v1/app/griefs")) {
        auto cle = requete.en_tete("Idempotency-Key").value_or("");
        ASSERT_TRUE(corps_par_cle.contains(cle)) << cle;
        EXPECT_EQ(requete.corps, corps_par_cle[cle]);
        ++par_cle[cle];
    }
    EXPECT_EQ(par_cle.size(), 50u);
    EXPECT_TRUE(banc.evenements("envois-illisibles").empty());
}

TEST(CoupureEnvois, tue_pendant_la_garde_rien_de_garde_ne_se_perd_ni_ne_se_double) {
    BancCoupure b;
    auto& banc = b.banc;
    const fs::path boite = b.boite;
    std::mt19937 alea(7);
    std::size_t gardes = 0;
    for (int tour = 0; tour < 10; ++tour) {
        const pid_t t = b.lancer("garder", tour * 1000);
        ASSERT_GT(t, 0);
        // Until this run has kept something, then a little more.
        ASSERT_TRUE(essais_app::attendre_que([&] { return boite_entiere(boite).size() > gardes; }));
        std::this_thread::sleep_for(std::chrono::microseconds(alea() % 20000));
        ASSERT_TRUE(tuer_travailleur(t));
        ASSERT_TRUE(rien_de_cote(banc.banc.dossier / "donnees"));
        // Each run's writes are kept in order, none skipped, none twice.
        auto lus = boite_entiere(boite);
        ASSERT_GT(lus.size(), gardes);
        for (std::size_t i = gardes; i < lus.size(); ++i)
            EXPECT_EQ(lus[i]["cle"], cle_numero(tour * 1000 + static_cast<int>(i - gardes)));
        gardes = lus.size();
    }
    std::set<std::string> cles;
    for (const auto& e : boite_entiere(boite)) EXPECT_TRUE(cles.insert(e["cle"].get<std::string>()).second) << e;
    EXPECT_EQ(banc.ok("envois_rejouer").size(), gardes);
    std::map<std::string, int> par_cle;
    for (const auto& requete : banc.serveur.requetes_vers("POST", "/api/v1/app/griefs"))
        ++par_cle[requete.en_tete("Idempotency-Key").value_or("")];
    EXPECT_EQ(par_cle.size(), gardes);
    for (const auto& [cle, fois] : par_cle) {
        EXPECT_TRUE(cles.contains(cle)) << cle;
        EXPECT_EQ(fois, 1) << cle;
    }
}

}  // namespace
}  // namespace foliens::app
