/*
 * Checks the test helpers themselves: a scripted HTTP server on the loopback interface, the guard
 * that redirects the XDG variables, and the temporary folder. The server tests queue answers or
 * install handlers, send real requests through the HTTP client, then compare the statuses received
 * and the server's journal. The remaining tests let a helper go out of scope and look at what it
 * leaves behind.
 */
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/essais/environnement.hpp>
#include <foliens/essais/serveur_factice.hpp>

#include <foliens/commun/http.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace fc = foliens::commun;
namespace fe = foliens::essais;
using namespace std::chrono_literals;

namespace {

std::expected<fc::Reponse, fc::ErreurHttp> demander(const std::string& methode, const std::string& url,
                                                    std::string corps = {}) {
    // A fresh client each time: curl retries a request once on a reused
    // connection that dies, which would hide a scripted cut.
    auto client = *fc::ClientHttp::creer();
    fc::Requete requete;
    requete.methode = methode;
    requete.url = url;
    requete.corps = std::move(corps);
    return client.executer(requete);
}

// A failed exchange gives -1, which no HTTP status equals, so the caller's comparison fails
// instead of reading an absent answer.
long statut(const std::string& methode, const std::string& url) {
    auto r = demander(methode, url);
    return r ? r->statut : -1;
}

} // namespace

// Both servers are alive at once, so they cannot share a port.
TEST(ServeurFactice, ecoute_sur_la_boucle_locale_avec_un_port_neuf) {
    fe::ServeurFactice a;
    fe::ServeurFactice b;
    EXPECT_NE(a.port(), b.port());
    EXPECT_EQ(a.url_base(), "http://127.0.0.1:" + std::to_string(a.port()));
    EXPECT_EQ(statut("GET", a.url_base() + "/"), 404);  // nothing scripted
}

TEST(ServeurFactice, sert_les_scripts_dans_l_ordre_puis_retombe_sur_les_gestionnaires) {
    fe::ServeurFactice serveur;
    // The count of 2 serves 503 twice, the next script gives 500 once, and with the queue empty
    // the handler answers 200 to the last two of the five requests.
    serveur.scripter("GET", "/etat", fe::ReponseFactice::texte(503, ""), 2);
    serveur.scripter("GET", "/etat", fe::ReponseFactice::texte(500, ""));
    serveur.gerer("GET", "/etat", [](const fe::RequeteRecue&) { return fe::ReponseFactice::json(200, "{}"); });
    // This script is not used up by being served, and its "*" also matches across a slash, as in
    // "a/b".
    serveur.scripter("GET", "/fichiers/*", fe::ReponseFactice::texte(207, ""), fe::Repetition::Toujours);
    serveur.definir_gestionnaire_par_defaut(
        [](const fe::RequeteRecue& r) { return fe::ReponseFactice::texte(418, r.methode); });

    std::vector<long> vus;
    for (int i = 0; i < 5; ++i)
        vus.push_back(statut("GET", serveur.url_base() + "/etat"));
    EXPECT_EQ(vus, (std::vector<long>{503, 503, 500, 200, 200}));
    EXPECT_EQ(statut("GET", serveur.url_base() + "/fichiers/a/b"), 207);
    EXPECT_EQ(statut("GET", serveur.url_base() + "/fichiers/a/b"), 207);
    EXPECT_EQ(statut("POST", serveur.url_base() + "/etat"), 418);  // another method
    auto defaut = demander("DELETE", serveur.url_base() + "/x");
    ASSERT_TRUE(defaut);
    EXPECT_EQ(defaut->corps, "DELETE");

    // Clearing removes even the repeating script, but the default handler stays, hence 418 rather
    // than 404.
    serveur.effacer_scripts();
    EXPECT_EQ(statut("GET", serveur.url_base() + "/fichiers/a"), 418);
}

TEST(ServeurFactice, journalise_chaque_requete_telle_qu_envoyee) {
    fe::ServeurFactice serveur;
    auto avant = std::chrono::steady_clock::now();
    ASSERT_TRUE(demander("POST", serveur.url_base() + "/a%20b/c?x=1&y=%C3%A9+z", "corps"));
    ASSERT_TRUE(demander("HEAD", serveur.url_base() + "/tete"));
    auto journal = serveur.requetes();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].methode, "POST");
    // The path and the query are journalled still encoded; only parametre() decodes, turning
    // %C3%A9 into "é" and "+" into a space.
    EXPECT_EQ(journal[0].chemin, "/a%20b/c");
    EXPECT_EQ(journal[0].requete, "x=1&y=%C3%A9+z");
    EXPECT_EQ(journal[0].parametre("y"), "é z");
    EXPECT_EQ(journal[0].corps, "corps");
    EXPECT_TRUE(journal[0].en_tete("host").has_value());
    EXPECT_FALSE(journal[0].en_tete("REMOTE_ADDR"));
    // Arrivals are compared with a steady_clock reading, so a change of the system time cannot
    // upset the order.
    EXPECT_GE(journal[0].arrivee, avant);
    EXPECT_LE(journal[0].arrivee, journal[1].arrivee);
    EXPECT_EQ(journal[1].methode, "HEAD");
    EXPECT_EQ(serveur.requetes_vers("POST", "/a%20b/c").size(), 1u);
    serveur.vider_journal();
    EXPECT_EQ(serveur.nombre_de_requetes(), 0u);
}

TEST(ServeurFactice, retarde_coupe_et_attend_les_requetes) {
    fe::ServeurFactice serveur;
    fe::ReponseFactice lente = fe::ReponseFactice::texte(200, "enfin");
    lente.delai = 100ms;
    serveur.scripter("GET", "/lente", lente);
    serveur.scripter("GET", "/coupee", fe::ReponseFactice::coupure());

    // The slow request runs on its own thread so that this one can wait for its arrival. The join
    // must precede the end of the test, since the lambda refers to the local server.
    std::thread fond([&] { (void)demander("GET", serveur.url_base() + "/lente"); });
    EXPECT_TRUE(serveur.attendre_requetes(1));
    fond.join();

    auto lente_recue = demander("GET", serveur.url_base() + "/lente");  // script used up: 404
    ASSERT_TRUE(lente_recue);
    EXPECT_EQ(lente_recue->statut, 404);

    auto coupee = demander("GET", serveur.url_base() + "/coupee");
    ASSERT_FALSE(coupee);
    // A scripted cut reaches the client as a network error with no status, marked as happening
    // after the connection was made.
    EXPECT_EQ(coupee.error().genre, fc::GenreErreurHttp::Reseau);
    EXPECT_TRUE(coupee.error().connexion_etablie);
    // Two requests to /lente and one to /coupee: a silent retry after the cut would make it four.
    EXPECT_EQ(serveur.nombre_de_requetes(), 3u);
}

TEST(ServeurFactice, s_arrete_meme_pendant_une_reponse_retardee) {
    auto serveur = std::make_unique<fe::ServeurFactice>();
    fe::ReponseFactice interminable = fe::ReponseFactice::texte(200, "");
    interminable.delai = 1h;
    serveur->scripter("GET", "/attente", interminable);
    // The URL is captured by value because the server is destroyed while this thread is still
    // running. The 60 s limit bounds the request should the server's end not interrupt it.
    std::thread fond([url = serveur->url_base()] {
        fc::Requete requete;
        requete.url = url + "/attente";
        requete.delai_total = 60s;
        (void)fc::ClientHttp::creer()->executer(requete);
    });
    // Without this wait the server could be destroyed before the request arrives, and no delayed
    // answer would be pending.
    ASSERT_TRUE(serveur->attendre_requetes(1));
    serveur.reset();  // must not wait an hour
    fond.join();
}

TEST(Environnement, la_garde_xdg_pointe_puis_restaure_les_variables) {
    const char* avant = std::getenv("XDG_DATA_HOME");
    // Copied into a string because the pointer from getenv may not outlive a change to the
    // environment. The "<absent>" marker keeps an unset variable distinct from an empty one.
    std::string avant_texte = avant ? avant : "<absent>";
    fe::DossierTemporaire dossier;
    {
        // The inner block ends the guard's life before the variable is read again below.
        fe::GardeXdg xdg(dossier.chemin());
        EXPECT_EQ(std::string(std::getenv("HOME")), xdg.maison().string());
        EXPECT_EQ(std::string(std::getenv("XDG_DATA_HOME")), (dossier / "donnees").string());
        EXPECT_EQ(std::string(std::getenv("XDG_CACHE_HOME")), (dossier / "cache").string());
        EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")), (dossier / "config").string());
        EXPECT_TRUE(std::filesystem::is_directory(xdg.donnees()));
    }
    const char* apres = std::getenv("XDG_DATA_HOME");
    EXPECT_EQ(apres ? std::string(apres) : "<absent>", avant_texte);
}

TEST(Environnement, le_dossier_temporaire_disparait_avec_son_contenu) {
    std::filesystem::path chemin;
    {
        fe::DossierTemporaire dossier;
        chemin = dossier.chemin();
        std::filesystem::create_directories(dossier / "a" / "b");
        // Without write permission on "a", an ordinary user cannot remove "b" from it, so the
        // folder's destructor has to cope with a read-only directory for the final check to hold.
        std::filesystem::permissions(dossier / "a", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_TRUE(std::filesystem::is_directory(chemin));
    }
    EXPECT_FALSE(std::filesystem::exists(chemin));
}
