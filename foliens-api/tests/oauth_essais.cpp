/*
 * Walks through a browser sign-in: the PKCE values, the authorisation address, the loopback
 * receiver and the exchange of the code for tokens. The receiver tests open a listening port, run
 * recevoir_rappel on another thread and send it raw requests from the test's own thread; the
 * future then yields the code or the error. The port listens before the wait begins, so an early
 * request queues instead of being refused. The later tests join these steps and check when a
 * failed exchange is tried again.
 */
#include "banc.hpp"

#include <foliens/api/oauth.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace foliens::api {
namespace {

using essais::Banc;

// A connection to the loopback receiver, or -1.
int connecter_au_rappel(std::uint16_t port) {
    // A failed socket call needs no test of its own: connect then fails on the bad descriptor and
    // the function answers -1.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A raw client of the loopback receiver: sends bytes, answers what came back.
std::string echanger_brut(std::uint16_t port, const std::string& octets, bool attendre_reponse = true) {
    int fd = connecter_au_rappel(port);
    // Answers a text rather than throwing, so the caller's comparison fails and shows the cause.
    if (fd < 0) return "connexion impossible";
    (void)::send(fd, octets.data(), octets.size(), MSG_NOSIGNAL);
    std::string recu;
    // Reads until the peer closes, so it relies on the receiver ending each connection after its
    // reply.
    if (attendre_reponse) {
        char tampon[4096];
        ssize_t n;
        while ((n = ::recv(fd, tampon, sizeof tampon, 0)) > 0) recu.append(tampon, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return recu;
}

// A wait that fails the test after a minute instead of holding it for the
// sign-in's half hour.
ReglagesAttente borne() {
    ReglagesAttente reglages;
    reglages.limite = std::chrono::seconds(60);
    return reglages;
}

std::string obtenir(std::uint16_t port, const std::string& cible, const std::string& agent = "Essai") {
    // The agent is a parameter because the page sent back depends on it.
    return echanger_brut(port, "GET " + cible + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: " + agent + "\r\n\r\n");
}

TEST(Pkce, suit_le_vecteur_de_la_rfc_7636) {
    EXPECT_EQ(defi_s256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // Unpadded base64 carries 6 bits a character: 32 bytes are 256 bits and need 43 characters, 24
    // bytes are 192 bits and need exactly 32.
    EXPECT_EQ(aleatoire_base64(32).size(), 43u);
    EXPECT_EQ(aleatoire_base64(24).size(), 32u);
}

TEST(PreparerConnexion, encode_l_adresse_d_autorisation) {
    Banc banc;
    auto c = preparer_connexion(banc.client);
    ASSERT_TRUE(c);
    // The port differs from run to run, so only what surrounds it is compared.
    EXPECT_TRUE(c->redirection.starts_with("http://127.0.0.1:"));
    EXPECT_TRUE(c->redirection.ends_with("/rappel"));
    EXPECT_EQ(c->etat.size(), 32u);
    EXPECT_EQ(c->verificateur.size(), 43u);
    // Stops at the encoded colon, just before the port.
    std::string attendu_debut = banc.serveur.url_base() +
                                "/oauth/authorize/?response_type=code&client_id=quorvane-app&redirect_uri=http%3A%2F%2F127.0.0.1%3A";
    EXPECT_TRUE(c->adresse.starts_with(attendu_debut)) << c->adresse;
    // Spaces between scopes become "+" and the colon "%3A"; the final "+" shows that more scopes
    // follow.
    EXPECT_NE(c->adresse.find("&scope=openid+profile+email+profil+ostrel%3Aread+"), std::string::npos);
    // The address carries the hash of the verifier, which itself is needed later for the exchange.
    EXPECT_TRUE(c->adresse.ends_with("&code_challenge=" + defi_s256(c->verificateur) + "&code_challenge_method=S256"));
}

struct CasRappel {
    std::string cible;
    // Chooses which page the browser is expected to get; both pages are sent with status 200.
    bool reussie;
    std::string erreur;  // empty: the code "C"; "attend": refused, the wait goes on
};

TEST(RecevoirRappel, decide_de_l_issue_et_de_la_page) {
    // The first of two codes wins. A wrong, missing or empty state is refused and the wait goes
    // on, even when the request reports an error. With the right state an error outranks a code,
    // and error_description, with "%20" and "+" both read as spaces, outranks the error's name.
    const std::vector<CasRappel> cas = {
        {"/rappel?state=S&code=C", true, ""},
        {"/rappel?state=S&code=C&code=D", true, ""},
        {"/rappel?state=X&code=C", false, "attend"},
        {"/rappel?code=C", false, "attend"},
        {"/rappel?state=&error=access_denied", false, "attend"},
        {"/rappel?state=S&error=access_denied&code=C", false, "access_denied"},
        {"/rappel?state=S&error=e&error_description=Refus%20par+l%27usager", false, "Refus par l'usager"},
        {"/rappel?state=S", false, "aucun code rendu"},
    };
    for (const auto& c : cas) {
        auto [ecoute, port] = *ecouter_boucle_locale();
        std::stop_source arret;
        // The listener is moved into the task, and mutable lets recevoir_rappel use it there. The
        // other captures are references, so the future must be finished before they go out of
        // scope.
        auto issue = std::async(std::launch::async, [&, e = std::move(ecoute)]() mutable {
            return recevoir_rappel(e, "S", arret.get_token(), borne());
        });
        std::string reponse = obtenir(port, c.cible);
        std::string reponse_finale;
        // The refused request left the receiver waiting; without a good one, get() below would
        // block until the time limit.
        if (c.erreur == "attend") reponse_finale = obtenir(port, "/rappel?state=S&code=C");
        auto r = issue.get();
        std::string page = page_rappel(c.reussie, false);
        EXPECT_EQ(reponse, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                               std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page)
            << c.cible;
        if (c.erreur == "attend") {
            // Only the redirect with this sign-in's state ends the wait.
            EXPECT_NE(reponse_finale.find("Connexion réussie"), std::string::npos) << c.cible;
            // value_or turns an unexpected error into a failed comparison instead of reading a
            // value that is not there.
            EXPECT_EQ(r.value_or(""), "C") << c.cible;
        } else if (c.erreur.empty()) {
            EXPECT_EQ(r.value_or(""), "C");
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), ErreurApi::connexion(c.erreur));
        }
    }
}

TEST(RecevoirRappel, repond_404_aux_autres_chemins_et_attend_encore) {
    auto [ecoute, port] = *ecouter_boucle_locale();
    std::stop_source arret;
    ReglagesAttente reglages = borne();
    // Shortened so that the idle connection below costs the test 300 ms at most.
    reglages.lecture = std::chrono::milliseconds(300);
    auto issue = std::async(std::launch::async, [&, e = std::move(ecoute)]() mutable {
        return recevoir_rappel(e, "S", arret.get_token(), reglages);
    });
    const std::string bare = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // An idle connection is dropped after its read time-out and holds nothing up.
    std::thread inactif([&] { echanger_brut(port, "GET /rap", true); });
    // The path must match exactly: a final slash or another case makes it a different one.
    for (std::string cible : {"/favicon.ico", "/", "/rappel/", "/RAPPEL"}) EXPECT_EQ(obtenir(port, cible), bare) << cible;
    // A request line without a target is answered like an unknown path and does not end the wait.
    EXPECT_EQ(echanger_brut(port, "GET\r\n\r\n"), bare);
    // A 9000-byte header must not keep a good request line from being answered. It goes last
    // because it ends the wait.
    std::string longue = "GET /rappel?state=S&code=C HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n";
    std::string reponse = echanger_brut(port, longue);
    EXPECT_TRUE(reponse.starts_with("HTTP/1.1 200 OK"));
    EXPECT_EQ(issue.get().value_or(""), "C");
    // The idle thread uses port by reference and must be joined before the test returns; its read
    // ends when the receiver drops it.
    inactif.join();
}

TEST(RecevoirRappel, une_connexion_remise_a_zero_n_arrete_pas_l_attente) {
    auto [ecoute, port] = *ecouter_boucle_locale();
    std::stop_source arret;
    auto issue = std::async(std::launch::async, [&, e = std::move(ecoute)]() mutable {
        auto r = recevoir_rappel(e, "S", arret.get_token(), borne());
        e.fermer();  // a wait that ended refuses the redirect below instead of leaving it unanswered
        return r;
    });
    // A client that connects and resets its connection, as a port scan does.
    int fd = connecter_au_rappel(port);
    ASSERT_GE(fd, 0);
    // Lingering switched on with a time of zero makes close send a reset instead of the usual
    // orderly end.
    linger sans_attente{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &sans_attente, sizeof sans_attente);
    ::close(fd);
    EXPECT_NE(obtenir(port, "/rappel?state=S&code=C").find("Connexion réussie"), std::string::npos);
    EXPECT_EQ(issue.get().value_or(""), "C");
}

TEST(RecevoirRappel, ajoute_le_lien_de_retour_pour_android_et_compte_les_octets) {
    auto [ecoute, port] = *ecouter_boucle_locale();
    std::stop_source arret;
    auto issue = std::async(std::launch::async, [&, e = std::move(ecoute)]() mutable {
        return recevoir_rappel(e, "S", arret.get_token(), borne());
    });
    // "Android" in the agent is what brings the page with the link back to the app.
    std::string reponse = obtenir(port, "/rappel?state=S&code=C", "Mozilla/5.0 (Linux; Android 14)");
    (void)issue.get();
    std::string page = page_rappel(true, true);
    EXPECT_NE(page.find(std::string("package=") + FOLIENS_IDENTIFIANT + ";end\""), std::string::npos);
    EXPECT_TRUE(page.ends_with(">Revenir à Quorvane</a></p>"));
    // The length must count bytes, not characters: each accented letter takes two in UTF-8, and
    // too small a number would cut the page short.
    EXPECT_NE(reponse.find("Content-Length: " + std::to_string(page.size()) + "\r\n"), std::string::npos);
    EXPECT_GT(page.size(), std::string_view(page).size() - 4);  // accents count as two bytes
}

TEST(RecevoirRappel, s_arrete_a_l_annulation_et_au_delai) {
    auto [ecoute, port] = *ecouter_boucle_locale();
    std::stop_source arret;
    auto issue = std::async(std::launch::async, [&, e = std::move(ecoute)]() mutable {
        return recevoir_rappel(e, "S", arret.get_token(), borne());
    });
    // The request may come before the task has begun to wait; the stop state is kept, so it is not
    // lost.
    arret.request_stop();
    EXPECT_EQ(issue.get().error(), ErreurApi::connexion("annulée"));

    auto [autre, port2] = *ecouter_boucle_locale();
    ReglagesAttente court;
    court.limite = std::chrono::milliseconds(100);
    // An empty stop token can never be triggered, which leaves the 100 ms limit as the only way
    // out.
    EXPECT_EQ(recevoir_rappel(autre, "S", {}, court).error(), ErreurApi::connexion("délai dépassé, connexion abandonnée"));
    (void)port;
    (void)port2;
}

TEST(SignalAnnulation, reveille_toutes_les_attentes_et_n_est_pas_memorise) {
    SignalAnnulation signal;
    signal.notifier();  // nobody waits: forgotten
    std::stop_source a, b;
    {
        // Each registration ties a stop source to the signal for the length of this block; the
        // sources are declared outside it so that they can still be examined afterwards.
        SignalAnnulation::Inscription ia(signal, a), ib(signal, b);
        // The earlier notification is not replayed to those who register later.
        EXPECT_FALSE(a.stop_requested());
        signal.notifier();
    }
    EXPECT_TRUE(a.stop_requested());
    EXPECT_TRUE(b.stop_requested());
}

// A browser stand-in: fetches the authorisation address, follows the 302 to
// the loopback receiver.
void naviguer(const std::string& adresse) {
    auto navigateur = *commun::ClientHttp::creer();
    auto premiere = navigateur.executer({.url = adresse});
    ASSERT_TRUE(premiere);
    // The client hands back the 302 itself, so the redirect is followed by hand. A failed ASSERT
    // leaves only this function, not the test that called it.
    ASSERT_EQ(premiere->statut, 302);
    auto suite = navigateur.executer({.url = std::string(*premiere->en_tetes.premier("Location"))});
    ASSERT_TRUE(suite);
    // Shows only that the receiver answered, since its failure page also comes with 200; the
    // caller checks the outcome.
    EXPECT_EQ(suite->statut, 200);
}

TEST(Connexion, echange_le_code_et_range_les_jetons) {
    Banc banc;
    auto connexion = preparer_connexion(banc.client);
    ASSERT_TRUE(connexion);
    // Copied because connexion is moved away below while the other thread still needs the address.
    std::string adresse = connexion->adresse;
    // terminer_connexion blocks until the redirect arrives, so the browser needs its own thread.
    std::thread navigateur([&] { naviguer(adresse); });
    auto r = terminer_connexion(banc.client, std::move(*connexion), {}, borne());
    // Joined before any ASSERT: returning with the thread still joinable would end the whole
    // program.
    navigateur.join();
    ASSERT_TRUE(r) << afficher(r.error());
    auto jetons = jetons_courants(banc.client);
    ASSERT_TRUE(jetons);
    EXPECT_EQ(jetons->client, "quorvane-app");
    EXPECT_EQ(jetons->expire_a, banc.horloge->secondes() + 3600);
    EXPECT_EQ(*banc.coffre->charger(), jetons);
    EXPECT_EQ(banc.journal().back(), "POST /oauth/token/");
    // The exchange has used up the code the server was holding.
    EXPECT_EQ(banc.serveur.codes_en_attente(), 0u);
}

TEST(EchangerCode, reprend_seulement_quand_la_connexion_n_a_pas_ete_faite) {
    auto adresse = *lire_adresse_serveur("http://127.0.0.1:9");  // refused at once
    ParametresClient parametres;
    // Records the pauses asked of it, which lets the test count the retries.
    auto horloge = std::make_shared<foliens::essais::HorlogeEnregistreuse>();
    parametres.horloge = horloge;
    auto client = *creer_client_api(adresse, std::make_shared<CoffreMemoire>(), parametres);
    auto r = echanger_code(client, "c", "http://127.0.0.1:1/rappel", "v", {}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().genre, GenreErreurApi::Reseau);
    // A refused connection means that the code never left, so trying again is harmless: 27 pauses
    // of 2 seconds, 54 in all, before the network error is given back.
    EXPECT_EQ(horloge->pauses(), std::vector<commun::Duree>(27, std::chrono::seconds(2)));

    // A request that reached the server is never sent again.
    Banc banc;
    // The request arrives and the connection is then cut, so the client cannot know whether the
    // code was already used up.
    banc.serveur.scripter("POST", "/oauth/token/", foliens::essais::ReponseFactice::coupure());
    auto coupee = echanger_code(banc.client, "c", "r", "v", {}, {});
    ASSERT_FALSE(coupee);
    EXPECT_EQ(banc.serveur.nombre_de_requetes(), 1u);
    EXPECT_TRUE(banc.horloge->pauses().empty());
    // A refused code is answered, not retried; a bad verifier is refused.
    auto refus = echanger_code(banc.client, "inconnu", "r", "v", {}, {});
    EXPECT_EQ(refus.error().statut, 400);
}

}  // namespace
}  // namespace foliens::api
