/*
 * Runs the API client against a fake server: address reading, URL building, headers, token
 * refresh, retries, redirects, answer parsing and the text of sent bodies. A typical test builds
 * its own Banc, puts tokens straight into the client with connecter(), queues answers with
 * scripter(), makes one call, then checks both the result and the server's request log. Queued
 * answers are used in order for their method and path; once they run out, the fake answers by its
 * own settings. Signing in leaves no request in the log, so counts start at the call under test.
 */
#include "banc.hpp"

#include <foliens/api/client.hpp>
#include <foliens/api/foliens.hpp>
#include <foliens/commun/url.hpp>

#include <gtest/gtest.h>

#include <future>

namespace foliens::api {
namespace {

using essais::Banc;
using foliens::essais::ReponseFactice;
using nlohmann::json;

TEST(AdresseServeur, ajoute_la_barre_finale_et_retombe_sur_le_defaut) {
    auto racine = lire_adresse_serveur("http://exemple.ca:8080/racine");
    ASSERT_TRUE(racine);
    // The slash matters for joining: by the usual URL rules a relative path replaces the last
    // segment, so api/v1 resolved against /racine would lose racine, while against /racine/ it
    // lands under it.
    EXPECT_EQ(racine->url, "http://exemple.ca:8080/racine/");
    // Unreadable text and an unset variable (null) both end at the default, so this function has
    // no failure for its caller to handle.
    EXPECT_EQ(adresse_depuis_environnement("pas une adresse").url, std::string(ADRESSE_PAR_DEFAUT) + "/");
    EXPECT_EQ(adresse_depuis_environnement(nullptr).url, std::string(ADRESSE_PAR_DEFAUT) + "/");
    EXPECT_EQ(hote_serveur(*lire_adresse_serveur("file:///tmp/x")), "quorvane.ca");
    EXPECT_FALSE(lire_adresse_serveur("relatif/sans/schema"));
}

TEST(AdresseServeur, une_adresse_sans_base_echoue_avant_tout_envoi) {
    auto adresse = lire_adresse_serveur("mailto:personne@exemple.ca");
    ASSERT_FALSE(adresse);
    EXPECT_EQ(adresse.error().genre, GenreErreurApi::Connexion);
    // An address that reads but that a token may not go to: refused at the first URL.
    auto clair = lire_adresse_serveur("http://exemple.ca/");
    ASSERT_TRUE(clair);
    auto client = creer_client_api(*clair, std::make_shared<CoffreMemoire>());
    // Creation does not report the problem, so callers have to check each URL result. Plain http
    // is not refused as such: the loopback bases further down are accepted.
    ASSERT_TRUE(client);
    auto url = url_app(*client, "moi");
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().genre, GenreErreurApi::Connexion);
}

TEST(UrlFamille, place_les_familles_sous_la_base) {
    Banc banc({}, "/racine");
    std::string base = banc.serveur.url_base() + "/racine/";
    EXPECT_EQ(*url_app(banc.client, "moi"), base + "api/v1/app/moi");
    EXPECT_EQ(*url_ostrel(banc.client, "foliens"), base + "api/v1/ostrel/foliens");
    EXPECT_EQ(*url_syndicat(banc.client, "griefs?depuis=2"), base + "api/v1/syndicat/griefs?depuis=2");
    EXPECT_EQ(*url_jeton(banc.client), base + "oauth/token/");
    EXPECT_EQ(*url_revocation(banc.client), base + "oauth/revoke_token/");
    EXPECT_EQ(*url_app(banc.client, "a b/é"), base + "api/v1/app/a%20b/%C3%A9");
}

TEST(UrlFamille, refuse_les_chemins_qui_sortiraient_de_leur_famille) {
    Banc banc;
    // Covers empty, dot and double-slash segments, their percent-encoded forms in either case,
    // plain and encoded backslashes, control characters and a fragment. The explicit length 3
    // keeps the NUL inside the string; built from the bare literal it would stop at "a", an
    // ordinary path.
    const std::vector<std::string> refuses = {
        "",          "../oauth/token/", "a/../../x", "./moi",  "a//b",       "/absolu",
        "%2e%2e/x",  "a/%2E/b",         "a%2fb",     "a\\b",   "a\tb",       std::string("a\0b", 3),
        "a\x7f",     "a#fragment",      "a/%2e%2E",  "a%5c..", "%00",
    };
    for (const auto& chemin : refuses) {
        auto url = url_syndicat(banc.client, chemin);
        EXPECT_FALSE(url) << chemin;
        if (!url) {
            EXPECT_EQ(url.error().genre, GenreErreurApi::Connexion);
        }
    }
    // Near misses that must pass: a trailing slash is allowed, and dots are judged by whole
    // segment, so 2024..2025 is not a parent step.
    EXPECT_TRUE(url_app(banc.client, "televersements/tv-1"));
    EXPECT_TRUE(url_ostrel(banc.client, "foliens/"));
    EXPECT_TRUE(url_syndicat(banc.client, "agenda/2024..2025"));
    EXPECT_EQ(banc.serveur.nombre_de_requetes(), 0u);
}

// A path of plain segments goes past the checks by the prefix settled with
// the base: the URL is still the path resolved under the base, and the parts
// kept for the sender are the ones a parse of it gives.
TEST(UrlFamille, un_chemin_de_segments_simples_se_resout_sous_la_base_comme_les_autres) {
    // These bases punish plain string joining: the host H has to come out as h, /a/./b/../c/ as
    // /a/c/, and ?q=1 has to go before a path is added. A port and an IPv6 literal are covered
    // too.
    const std::vector<std::string> bases = {"https://h/api/", "https://H:8443/a/b", "http://127.0.0.1:5000",
                                            "https://h/a/./b/../c/", "https://h/a/?q=1", "http://[::1]:9/x/y"};
    const std::vector<std::string> chemins = {"pages/00000000-0000-4000-8000-000000000001", "x", "a/b/",
                                              "a.b/~c_d-e", "..."};
    for (const auto& base : bases) {
        auto adresse = lire_adresse_serveur(base);
        ASSERT_TRUE(adresse) << base;
        auto client = *creer_client_api(*adresse, std::make_shared<CoffreMemoire>());
        for (const auto& [famille, prefixe] : {std::pair{Famille::App, "api/v1/app/"},
                                               std::pair{Famille::Ostrel, "api/v1/ostrel/"},
                                               std::pair{Famille::Syndicat, "api/v1/syndicat/"}})
            for (const auto& chemin : chemins) {
                SCOPED_TRACE(base + " + " + prefixe + chemin);
                auto url = url_famille(client, famille, chemin);
                ASSERT_TRUE(url);
                EXPECT_EQ(*url, commun::resoudre_url(adresse->url, prefixe + chemin));
                // Parsed right after url_famille, while parts kept from building the URL can still
                // be used. The two other addresses are parsed in between so that the next parse of
                // the same URL has to start from its text; both readings must then agree part by
                // part.
                auto tenue = commun::analyser_url(*url);
                ASSERT_TRUE(commun::analyser_url("https://autre/") && commun::analyser_url("https://encore/"));
                auto lue = commun::analyser_url(*url);
                ASSERT_TRUE(tenue && lue);
                EXPECT_EQ(std::tie(tenue->schema, tenue->hote, tenue->port, tenue->chemin, tenue->requete,
                                   tenue->fragment, tenue->identifiants),
                          std::tie(lue->schema, lue->hote, lue->port, lue->chemin, lue->requete, lue->fragment,
                                   lue->identifiants));
            }
    }
}

TEST(RequeteApp, porte_les_entetes_de_chaque_famille) {
    Banc banc;
    auto emis = banc.connecter();
    definir_appareil(banc.client, "11111111-2222-4333-8444-555555555555");
    ASSERT_TRUE(envoyer_app(banc.client, {"PUT", "agenda/1", json{{"b", 1}, {"a", 2}}, "cle-1", "rev-3"}));
    ASSERT_TRUE(requete_ostrel(banc.client, "GET", "foliens", std::nullopt));
    ASSERT_TRUE(requete_syndicat(banc.client, "POST", "griefs", json::object()));
    auto r = banc.serveur.requetes();
    ASSERT_EQ(r.size(), 3u);
    for (const auto& requete : r) {
        EXPECT_EQ(requete.en_tete("Authorization"), "Bearer " + emis.acces);
        EXPECT_EQ(requete.en_tete("X-Quorvane-App"), "0.1.16");
        EXPECT_EQ(requete.en_tete("X-Quorvane-Appareil"), "11111111-2222-4333-8444-555555555555");
        EXPECT_EQ(requete.en_tete("User-Agent"), "Quorvane/0.1.16");
    }
    EXPECT_EQ(r[0].en_tete("Idempotency-Key"), "cle-1");
    EXPECT_EQ(r[0].en_tete("If-Match"), "rev-3");
    EXPECT_EQ(r[0].en_tete("Content-Type"), "application/json");
    // nlohmann's default object sorts its keys, so b then a is sent as a then b.
    EXPECT_EQ(r[0].corps, R"({"a":2,"b":1})");
    for (int i : {1, 2}) {
        EXPECT_FALSE(r[i].en_tete("Idempotency-Key"));
        EXPECT_FALSE(r[i].en_tete("If-Match"));
    }
    EXPECT_FALSE(r[1].en_tete("Content-Type"));
}

TEST(RequeteApp, sans_identifiant_ni_jetons) {
    Banc banc;
    auto sans = envoyer_app(banc.client, {"GET", "moi"});
    ASSERT_FALSE(sans);
    EXPECT_EQ(sans.error().genre, GenreErreurApi::NonConnecte);
    EXPECT_EQ(banc.serveur.nombre_de_requetes(), 0u);
    banc.connecter();
    ASSERT_TRUE(requete_ostrel(banc.client, "GET", "moi", std::nullopt));
    EXPECT_FALSE(banc.serveur.requetes()[0].en_tete("X-Quorvane-Appareil"));
}

TEST(RequeteApp, rafraichit_et_renvoie_une_fois_apres_un_401) {
    Banc banc;
    auto emis = banc.connecter();
    // Expired on the server only. By the client's clock the token is good for another hour, so it
    // is the 401 and not the expiry time that starts the refresh.
    banc.serveur.expirer_acces(emis.acces);
    auto valeur = envoyer_app(banc.client, {"GET", "agenda"});
    ASSERT_TRUE(valeur) << afficher(valeur.error());
    EXPECT_EQ(banc.journal(), (std::vector<std::string>{"GET /api/v1/app/agenda", "POST /oauth/token/",
                                                         "GET /api/v1/app/agenda"}));
    auto jeton = banc.serveur.requetes()[1];
    EXPECT_EQ(jeton.corps, "grant_type=refresh_token&refresh_token=" + emis.rafraichissement +
                               "&client_id=foliens-ostrel");
    EXPECT_FALSE(jeton.en_tete("Authorization"));
    EXPECT_FALSE(jeton.en_tete("X-Quorvane-App"));
    // The vault got the new tokens before the cache.
    auto range = banc.coffre->charger();
    // With these settings the fake does not rotate refresh tokens: only the access token changes,
    // and the old refresh token has to be kept.
    EXPECT_NE((*range)->acces, emis.acces);
    EXPECT_EQ((*range)->rafraichissement, emis.rafraichissement);
}

TEST(RequeteApp, deux_401_du_meme_jeton_ne_font_qu_un_rafraichissement) {
    // A server that, on a refresh, retires the refresh token and the access
    // token issued with it: a second refresh would retire the token the first
    // request's resend carries.
    foliens::essais::ReglagesFauxSyndicat reglages;
    reglages.rotation = true;
    reglages.retirer_acces = true;
    Banc banc(reglages);
    auto emis = banc.connecter();
    banc.serveur.expirer_acces(emis.acces);
    // Both first sends are out with the same token before either is refused.
    auto refus = ReponseFactice::json(401, R"({"error":{"message":"Jeton invalide.","code":"AUTH_JETON_INVALIDE"}})");
    // The delay holds the first answer back for 200 ms, leaving time for the second request to
    // leave with the old token. The count of 2 lets each first send meet the 401.
    refus.delai = std::chrono::milliseconds(200);
    banc.serveur.scripter("GET", "/api/v1/app/agenda", refus, 2);
    // launch::async is required: a deferred task would start only at get(), and the wait below
    // would see no request. The future is declared after banc, so if an assertion returns early
    // its destructor joins the thread before banc is destroyed.
    auto autre = std::async(std::launch::async, [&] { return envoyer_app(banc.client, {"GET", "agenda"}); });
    ASSERT_TRUE(banc.serveur.attendre_requetes(1));
    auto valeur = envoyer_app(banc.client, {"GET", "agenda"});
    auto second = autre.get();
    ASSERT_TRUE(valeur) << afficher(valeur.error());
    ASSERT_TRUE(second) << afficher(second.error());
    // The later 401 was for a token already replaced, so that request must pick up the new token
    // instead of refreshing again.
    EXPECT_EQ(banc.serveur.requetes_vers("POST", "/oauth/token/").size(), 1u);
    // Each resend carried the one new token.
    auto envois = banc.serveur.requetes_vers("GET", "/api/v1/app/agenda");
    ASSERT_EQ(envois.size(), 4u);
    EXPECT_EQ(envois[0].en_tete("Authorization"), "Bearer " + emis.acces);
    EXPECT_EQ(envois[1].en_tete("Authorization"), "Bearer " + emis.acces);
    EXPECT_EQ(envois[2].en_tete("Authorization"), "Bearer " + jetons_courants(banc.client)->acces.reveler());
    EXPECT_EQ(envois[3].en_tete("Authorization"), envois[2].en_tete("Authorization"));
}

TEST(RequeteApp, deux_401_donnent_l_erreur_classee_du_second) {
    Banc banc;
    banc.connecter();
    // The refresh in between succeeds, yet the resend is refused too. The client must stop there,
    // or it would loop against a server that refuses each new token.
    banc.serveur.scripter("GET", "/api/v1/app/agenda",
                          ReponseFactice::json(401, R"({"error":{"message":"non","code":"AUTH"}})"), 2);
    auto valeur = envoyer_app(banc.client, {"GET", "agenda"});
    ASSERT_FALSE(valeur);
    EXPECT_EQ(afficher(valeur.error()), "non (AUTH, 401)");
    EXPECT_EQ(banc.journal(), (std::vector<std::string>{"GET /api/v1/app/agenda", "POST /oauth/token/",
                                                         "GET /api/v1/app/agenda"}));
}

TEST(RequeteApp, un_appareil_revoque_vide_les_jetons) {
    Banc banc;
    banc.connecter();
    // The first 401 has no code, so it leads to a refresh; the second, met by the resend, carries
    // the mark. The mark therefore has to be looked for on the resend as well.
    banc.serveur.scripter("GET", "/api/v1/app/agenda", ReponseFactice::json(401, R"({"error":{"message":"m"}})"));
    banc.serveur.scripter("GET", "/api/v1/app/agenda",
                          ReponseFactice::json(401, R"({"error":{"message":"m","code":"APPAREIL_REVOQUE"}})"));
    auto valeur = envoyer_app(banc.client, {"GET", "agenda"});
    ASSERT_FALSE(valeur);
    EXPECT_EQ(valeur.error().genre, GenreErreurApi::AppareilRevoque);
    EXPECT_FALSE(est_connecte(banc.client));
    // charger() gives a result holding an optional: the star takes the result, and what must be
    // false is the optional, meaning an empty vault.
    EXPECT_FALSE(*banc.coffre->charger());
    // Lower case is not the mark.
    banc.connecter();
    banc.serveur.scripter("GET", "/api/v1/ostrel/moi", ReponseFactice::json(401, "appareil_revoque"), 2);
    auto minuscules = requete_ostrel(banc.client, "GET", "moi", std::nullopt);
    EXPECT_EQ(minuscules.error().genre, GenreErreurApi::Serveur);
}

TEST(RequeteApp, la_revocation_rencontree_lance_l_effacement_une_seule_fois) {
    Banc banc;
    int effacements = 0;
    // prendre_revocation both reads and clears the mark, so whoever gets true owns the wipe. The
    // hook runs inside the failing call, which is why effacements is already 1 when envoyer_app
    // returns.
    definir_sur_revocation(banc.client, [&] {
        if (prendre_revocation(banc.client)) ++effacements;
    });
    const std::string revoque = R"({"error":{"message":"m","code":"APPAREIL_REVOQUE"}})";
    banc.connecter();
    banc.serveur.scripter("GET", "/api/v1/app/agenda", ReponseFactice::json(401, revoque));
    EXPECT_EQ(envoyer_app(banc.client, {"GET", "agenda"}).error().genre, GenreErreurApi::AppareilRevoque);
    EXPECT_EQ(effacements, 1);
    EXPECT_FALSE(prendre_revocation(banc.client));  // taken by the wipe
    // Without tokens no request leaves, and nothing is wiped again.
    EXPECT_EQ(envoyer_app(banc.client, {"GET", "agenda"}).error().genre, GenreErreurApi::NonConnecte);
    EXPECT_EQ(effacements, 1);

    // Met through a refused refresh and its probe: the same wipe, before the answer.
    banc.connecter(std::nullopt, 0);
    // The tokens just stored have a lifetime of 0 seconds, so the next request has to refresh
    // before it is sent. The 400 refuses that refresh, and the probe of app/moi then tells a
    // revoked device from a grant that is merely lost.
    definir_appareil(banc.client, "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    banc.serveur.scripter("POST", "/oauth/token/", ReponseFactice::json(400, R"({"error":"invalid_grant"})"));
    banc.serveur.scripter("GET", "/api/v1/app/moi", ReponseFactice::json(401, revoque));
    EXPECT_EQ(requete_syndicat(banc.client, "GET", "griefs", std::nullopt).error().genre,
              GenreErreurApi::AppareilRevoque);
    EXPECT_EQ(effacements, 2);
}

TEST(RequeteApp, 426_donne_app_perimee) {
    Banc banc;
    banc.connecter();
    auto reglages = foliens::essais::ReglagesFauxSyndicat{};
    reglages.version_acceptee = "9.9.9";
    banc.serveur.regler(reglages);
    EXPECT_EQ(envoyer_app(banc.client, {"GET", "agenda"}).error().genre, GenreErreurApi::AppPerimee);
    EXPECT_EQ(requete_syndicat(banc.client, "GET", "agenda", std::nullopt).error().genre, GenreErreurApi::AppPerimee);
}

// One row of the retry table: the request, the two answers queued for it and how many sends are
// expected. With envois at 1 the second answer must stay unused.
struct CasReprise {
    std::string methode;
    std::optional<std::string> cle;
    int premier, second;
    std::size_t envois;
};

TEST(EnvoyerApp, reprend_une_fois_apres_trois_secondes_les_demandes_repetables) {
    // A request is repeatable when it is a GET or carries an idempotency key, and 502, 503 and 504
    // lead to a retry. POST with k on 502 is sent twice and ends at 201; a POST without a key
    // stops after one send, and so does PUT with k on 500. The first row fails twice and shows
    // there is no third send.
    const std::vector<CasReprise> cas = {
        {"GET", std::nullopt, 503, 503, 2},  {"POST", "k", 502, 201, 2}, {"POST", std::nullopt, 503, 200, 1},
        {"PUT", "k", 500, 200, 1},           {"GET", std::nullopt, 504, 200, 2},
    };
    for (const auto& c : cas) {
        Banc banc;
        banc.connecter();
        banc.serveur.scripter(c.methode, "/api/v1/app/x", ReponseFactice::texte(c.premier, ""));
        banc.serveur.scripter(c.methode, "/api/v1/app/x", ReponseFactice::json(c.second, R"({"ok":true})"));
        auto r = envoyer_app(banc.client, {c.methode, "x", std::nullopt, c.cle, std::nullopt});
        EXPECT_EQ(banc.serveur.nombre_de_requetes(), c.envois) << c.methode << c.premier;
        EXPECT_EQ(banc.horloge->pauses().size(), c.envois - 1);
        if (c.envois == 2) {
            EXPECT_EQ(banc.horloge->pauses()[0], std::chrono::seconds(3));
        }
        // In the first row the second answer is 503 and r holds an error, so it may not be
        // dereferenced.
        if (c.envois == 2 && c.second < 300) {
            EXPECT_EQ(*r, json({{"ok", true}}));
        }
    }
    Banc banc;
    banc.connecter();
    banc.serveur.scripter("GET", "/api/v1/ostrel/foliens", ReponseFactice::texte(503, ""));
    // The retry belongs to envoyer_app: reading the list through the ostrel family gives up on the
    // first 503.
    EXPECT_FALSE(lire_foliens(banc.client));
    EXPECT_EQ(banc.serveur.nombre_de_requetes(), 1u);
}

TEST(RequeteApp, une_redirection_n_est_pas_suivie) {
    Banc banc;
    banc.connecter();
    ReponseFactice redirection = ReponseFactice::texte(302, "");
    // The target is the same server, so following it would show up as a second logged request.
    redirection.en_tetes.emplace_back("Location", banc.serveur.url_base() + "/ailleurs");
    banc.serveur.scripter("GET", "/api/v1/app/x", redirection);
    auto r = envoyer_app(banc.client, {"GET", "x"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().statut, 302);
    EXPECT_EQ(banc.serveur.nombre_de_requetes(), 1u);
}

TEST(LireReponse, un_corps_2xx_illisible_donne_reponse_avec_200_caracteres) {
    Banc banc;
    banc.connecter();
    banc.serveur.scripter("GET", "/api/v1/app/x", ReponseFactice::texte(200, std::string(300, 'z')));
    banc.serveur.scripter("GET", "/api/v1/app/y", ReponseFactice::texte(200, ""));
    auto long_ = envoyer_app(banc.client, {"GET", "x"});
    ASSERT_FALSE(long_);
    EXPECT_EQ(long_.error().genre, GenreErreurApi::Reponse);
    // Cut to 200 of the 300 characters. Checking the separator just before them makes the test
    // exact: with 201 kept, a z would stand there.
    EXPECT_TRUE(long_.error().texte.ends_with(" : " + std::string(200, 'z')));
    EXPECT_EQ(envoyer_app(banc.client, {"GET", "y"}).error().genre, GenreErreurApi::Reponse);
}

TEST(RequeteSyndicat, retire_l_enveloppe_et_lit_les_refus) {
    Banc banc;
    banc.connecter();
    // The success member is stripped from an object. The string "false" is not the boolean, so it
    // still counts as success, and an array has no envelope to take off.
    const std::vector<std::pair<std::string, std::string>> succes = {
        {R"({"success":true,"a":1})", R"({"a":1})"},
        {R"({"success":"false","a":1})", R"({"a":1})"},
        {R"([1,2])", R"([1,2])"},
    };
    for (const auto& [corps, attendu] : succes) {
        banc.serveur.scripter("GET", "/api/v1/syndicat/x", ReponseFactice::json(200, corps));
        auto r = requete_syndicat(banc.client, "GET", "x", std::nullopt);
        ASSERT_TRUE(r) << corps;
        EXPECT_EQ(r->dump(), attendu);
    }
    // Missing details fall back to an empty code and the text erreur. A code that is not a string,
    // such as 5, is dropped while its message is kept.
    const std::vector<std::tuple<std::string, std::string, std::string>> refus = {
        {R"({"success":false})", "", "erreur"},
        {R"({"success":false,"error":{"code":5,"message":"Non."}})", "", "Non."},
        {R"({"success":false,"error":{"code":"REFUS","message":"Non."}})", "REFUS", "Non."},
    };
    for (const auto& [corps, code, message] : refus) {
        banc.serveur.scripter("GET", "/api/v1/syndicat/x", ReponseFactice::json(201, corps));
        auto r = requete_syndicat(banc.client, "GET", "x", std::nullopt);
        ASSERT_FALSE(r);
        // The answer was scripted as 201, yet the refusal found inside it is reported as 200, so
        // callers cannot learn the real HTTP status from it.
        EXPECT_EQ(r.error().statut, 200);
        EXPECT_EQ(r.error().code, code);
        EXPECT_EQ(r.error().texte, message);
    }
}

TEST(LireFoliens, lit_la_liste_dans_l_ordre_du_serveur) {
    foliens::essais::ReglagesFauxSyndicat reglages;
    reglages.foliens_json =
        R"({"foliens":[{"id":"a1b2c3d4-0000-4000-8000-000000000001","nom":"Griefs","espace":"e","confidentiel":false,)"
        R"("syndicat":null,"rulva_chemin":"/G","rulva_file_id":"7","verse":true,"proprietaire":false,)"
        R"("peut_modifier":true,"couleur":"rouge","Nom":"x"}]})";
    Banc banc(reglages);
    banc.connecter();
    auto liste = lire_foliens(banc.client);
    ASSERT_TRUE(liste) << afficher(liste.error());
    ASSERT_EQ(liste->size(), 1u);
    EXPECT_EQ(ecrire_folien_serveur((*liste)[0]).dump(),
              R"({"id":"a1b2c3d4-0000-4000-8000-000000000001","nom":"Griefs","espace":"e","confidentiel":false,)"
              R"("syndicat":null,"rulva_chemin":"/G","rulva_file_id":"7","verse":true,"proprietaire":false,)"
              R"("peut_modifier":true,"modifie_le":null})");
    EXPECT_EQ(banc.serveur.requetes()[0].chemin, "/api/v1/ostrel/foliens");
    // An object without the foliens member is an unreadable answer; taken for an empty list, it
    // would look as if the account had none.
    reglages.foliens_json = "{}";
    banc.serveur.regler(reglages);
    EXPECT_EQ(lire_foliens(banc.client).error().genre, GenreErreurApi::Reponse);
}

TEST(CorpsDesEnvois, ecrivent_leurs_membres_tries) {
    EXPECT_EQ(corps_json(CorpsSection{"f", std::nullopt, "S", 0, "/s"}).dump(),
              R"({"folien_id":"f","groupe_id":null,"nom":"S","position":0,"rulva_chemin":"/s"})");
    // The values are given as section, parent, title, position and path but written in
    // alphabetical order, and the absent parent is written as null, not left out.
    EXPECT_EQ(corps_json(CorpsPage{"s", std::nullopt, "T", 0, "/p"}).dump(),
              R"({"parent_id":null,"position":0,"rulva_chemin":"/p","section_id":"s","titre":"T"})");
}

// The text sent is the held value's bytes, whatever the members hold: escapes,
// non-ASCII, a set or absent optional, the largest position, and a text that
// is not UTF-8 (no held value, so null).
TEST(CorpsDesEnvois, leur_texte_est_celui_de_la_valeur_tenue) {
    const std::string drole = "a\"b\\c\n\x01\x7f/é€𝄞";
    const std::string casse = "x\xff\xfe";
    // Holds the text from corps_texte to the longer way round through corps_json, byte for byte,
    // so a change to one writer that the other lacks shows up here.
    auto meme = [](const auto& corps) { return corps_texte(corps) == commun::ecrire_valeur_json(corps_json(corps)); };
    for (const std::string& texte : {std::string(), drole, casse}) {
        SCOPED_TRACE(texte);
        EXPECT_TRUE(meme(CorpsFolien{texte, "/" + texte}));
        EXPECT_TRUE(meme(CorpsGroupe{"f", std::nullopt, texte, 4294967295u, texte}));
        EXPECT_TRUE(meme(CorpsGroupe{"f", texte, texte, 0, "/g"}));
        EXPECT_TRUE(meme(CorpsSection{texte, std::nullopt, "S", 3, texte}));
        EXPECT_TRUE(meme(CorpsSection{"f", texte, texte, 0, "/s"}));
        EXPECT_TRUE(meme(CorpsPage{"s", std::nullopt, texte, 7, texte}));
        EXPECT_TRUE(meme(CorpsPage{texte, "p", "T", 0, texte}));
        EXPECT_TRUE(meme(CorpsPiece{texte, texte, texte}));
    }
    // One bad text spoils the whole body: the result is null, not an object with a null titre.
    EXPECT_EQ(corps_texte(CorpsPage{"s", std::nullopt, casse, 0, "/p"}), "null");
    EXPECT_EQ(corps_texte(CorpsPage{"s", "p", "T", 1, "/p"}),
              R"({"parent_id":"p","position":1,"rulva_chemin":"/p","section_id":"s","titre":"T"})");
}

}  // namespace
}  // namespace foliens::api
