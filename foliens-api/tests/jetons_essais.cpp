/*
 * Follows tokens from their JSON form through refresh to revocation. Most refresh tests sign a
 * Banc in with a chosen remaining lifetime, script the server's next reply if needed, call
 * jeton_valide, then compare the result with the client's cache, the vault and the number of
 * requests sent. Replies must be scripted before the call that uses them. CoffreCapricieux stands
 * in for the vault where a failed write or erasure has to be told apart from a failed request.
 */
#include "banc.hpp"

#include <foliens/api/jetons.hpp>

#include <gtest/gtest.h>

namespace foliens::api {
namespace {

using essais::Banc;
using foliens::essais::ReponseFactice;

// A vault whose writes and erasures can be made to fail.
class CoffreCapricieux final : public CoffreJetons {
public:
    Resultat<std::optional<Jetons>> charger() override { return memoire.charger(); }
    Resultat<void> ranger(const Jetons& j) override {
        // Refuses before touching memoire, so the tokens stored earlier stay readable, as after a
        // real failed write.
        if (refuser_ecriture) return std::unexpected(ErreurApi::coffre("écriture refusée"));
        return memoire.ranger(j);
    }
    Resultat<void> effacer() override {
        if (refuser_effacement) return std::unexpected(ErreurApi::coffre("effacement refusé"));
        return memoire.effacer();
    }
    CoffreMemoire memoire;
    // Both switches start off so that a test can store its first tokens normally and only then
    // make the vault fail.
    bool refuser_ecriture = false;
    bool refuser_effacement = false;
};

TEST(Jetons, s_ecrivent_dans_l_ordre_des_champs_et_se_relisent) {
    Jetons j{"a", std::nullopt, 12, std::nullopt, std::nullopt};
    // Absent optional fields are written as null, not left out, and the key order is fixed.
    EXPECT_EQ(ecrire_jetons(j), R"({"acces":"a","rafraichissement":null,"expire_a":12,"portees":null,"client":null})");
    // Reading is looser than writing: key order is free, unknown keys are skipped, and missing
    // optional fields come back empty.
    EXPECT_EQ(*lire_jetons(R"( {"expire_a":12,"inconnu":1,"acces":"a"} )"), j);
    // Each text breaks one rule: a missing expire_a, no JSON at all, a wrong type, a negative or
    // fractional expiry, a repeated key, text after the object.
    for (const char* illisible : {R"({"acces":"a"})", "pas du json", R"({"acces":1,"expire_a":1})",
                                  R"({"acces":"a","expire_a":-1})", R"({"acces":"a","expire_a":1.5})",
                                  R"({"acces":"a","acces":"b","expire_a":1})", R"({"acces":"a","expire_a":1} x)"})
        EXPECT_FALSE(lire_jetons(illisible)) << illisible;
}

TEST(Jetons, les_conversions_suivent_leurs_defauts_sans_deborder) {
    // Without a lifetime in the reply an hour is assumed: 1000 + 3600 = 4600.
    auto j = jetons_depuis_reponse({"a", std::nullopt, std::nullopt, std::nullopt}, 1000);
    EXPECT_EQ(j.expire_a, 4600u);
    EXPECT_EQ(j.client, "quorvane-app");
    auto m = jetons_depuis_appareil({"a", std::nullopt, "app", std::nullopt, std::nullopt, std::nullopt}, 1000);
    EXPECT_EQ(m.portees, "membre");
    EXPECT_EQ(m.client, "quorvane-app");
    // A plain sum would wrap round to 994 and make the token look long expired; the expiry stops
    // at UINT64_MAX instead.
    auto enorme = jetons_depuis_reponse({"a", std::nullopt, UINT64_MAX - 5, std::nullopt}, 1000);
    EXPECT_EQ(enorme.expire_a, UINT64_MAX);
    // A negative lifetime spoils the whole reply, while a null one counts as absent, as the last
    // check shows.
    EXPECT_FALSE(lire_reponse_jeton(R"({"access_token":"a","expires_in":-3})"));
    EXPECT_FALSE(lire_reponse_jeton(R"({"refresh_token":"r"})"));
    EXPECT_TRUE(lire_reponse_jeton(R"({"access_token":"a","expires_in":null,"extra":[1]})"));
}

TEST(Jetons, a_portee_compare_des_mots_exacts) {
    auto avec = [](const char* p) { return std::optional<Jetons>(Jetons{"a", {}, 0, std::string(p), {}}); };
    // Any run of spaces or tabs separates words, so the double space does no harm.
    EXPECT_TRUE(a_portee(avec("membre  ostrel:read"), "ostrel:read"));
    EXPECT_TRUE(a_portee(avec("membre\tostrel:read"), "membre"));
    EXPECT_FALSE(a_portee(avec("Membre"), "membre"));
    // The word sought is a prefix of the one held, which a substring search would wrongly accept.
    EXPECT_FALSE(a_portee(avec("rulvas"), "rulva"));
    // Tokens without a scope list grant nothing.
    EXPECT_FALSE(a_portee(std::optional<Jetons>(Jetons{"a", {}, 0, {}, {}}), "membre"));
}

TEST(JetonValide, rafraichit_a_soixante_secondes_de_l_echeance) {
    Banc banc;
    // 61 seconds left is one more than the margin, so the first call answers from the cache; one
    // second later 60 remain and the token is renewed.
    banc.connecter(std::nullopt, 61);
    auto avant = jetons_courants(banc.client)->acces;
    EXPECT_EQ(*jeton_valide(banc.client, Forcer::Non), avant);
    EXPECT_EQ(banc.serveur.nombre_de_requetes(), 0u);
    banc.horloge->regler_ms(banc.horloge->maintenant_ms() + 1000);  // expire_a == now + 60
    EXPECT_NE(*jeton_valide(banc.client, Forcer::Non), avant);
    EXPECT_EQ(banc.serveur.nombre_de_requetes(), 1u);
    (void)jeton_valide(banc.client, Forcer::Oui);
    // Forcer::Oui goes to the server although the token was renewed a moment ago.
    EXPECT_EQ(banc.serveur.nombre_de_requetes(), 2u);
}

TEST(JetonValide, un_refus_400_sonde_la_revocation_de_l_appareil) {
    // statut_sonde 0 means that no probe reply is scripted; requetes counts the refresh plus the
    // probe, if there is one.
    struct Cas {
        bool appareil;
        int statut_sonde;
        std::string corps_sonde;
        GenreErreurApi attendu;
        std::size_t requetes;
    };
    // The probe is sent only when a device is defined, and it takes both status 401 and the code
    // APPAREIL_REVOQUE to report a revoked device. The same code under 403 gives a plain
    // NonConnecte. In each row the user ends up signed out.
    const std::vector<Cas> cas = {
        {false, 0, "", GenreErreurApi::NonConnecte, 1},
        {true, 401, R"({"error":{"message":"m","code":"APPAREIL_REVOQUE"}})", GenreErreurApi::AppareilRevoque, 2},
        {true, 403, R"({"error":{"message":"m","code":"APPAREIL_REVOQUE"}})", GenreErreurApi::NonConnecte, 2},
        {true, 200, "{}", GenreErreurApi::NonConnecte, 2},
    };
    for (const auto& c : cas) {
        Banc banc;
        // A lifetime of 0 puts the token inside the margin, so even Forcer::Non has to refresh.
        banc.connecter(std::nullopt, 0);
        if (c.appareil) definir_appareil(banc.client, "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
        banc.serveur.scripter("POST", "/oauth/token/", ReponseFactice::json(400, R"({"error":"invalid_grant"})"));
        if (c.statut_sonde) banc.serveur.scripter("GET", "/api/v1/app/moi", ReponseFactice::json(c.statut_sonde, c.corps_sonde));
        auto r = jeton_valide(banc.client, Forcer::Non);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().genre, c.attendu);
        EXPECT_EQ(banc.serveur.nombre_de_requetes(), c.requetes);
        EXPECT_FALSE(est_connecte(banc.client));
        // The star unwraps the read itself; what is tested is the optional inside, so the vault
        // must be readable and empty.
        EXPECT_FALSE(*banc.coffre->charger());
    }
}

TEST(JetonValide, une_autre_erreur_garde_les_jetons) {
    // Neither status is the 400 that ends a session, so a refusal or an outage must not cost the
    // user the sign-in.
    for (int statut : {403, 503}) {
        Banc banc;
        banc.connecter(std::nullopt, 0);
        banc.serveur.scripter("POST", "/oauth/token/", ReponseFactice::texte(statut, "non"));
        auto r = jeton_valide(banc.client, Forcer::Non);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().statut, statut);
        EXPECT_TRUE(est_connecte(banc.client));
    }
}

TEST(JetonValide, une_reponse_illisible_ne_montre_pas_son_corps) {
    Banc banc;
    banc.connecter(std::nullopt, 0);
    // Without access_token the reply is unreadable, yet it still carries a refresh token that must
    // not leak into the displayed error.
    banc.serveur.scripter("POST", "/oauth/token/", ReponseFactice::json(200, R"({"refresh_token":"SECRET-R"})"));
    auto r = jeton_valide(banc.client, Forcer::Non);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().genre, GenreErreurApi::Reponse);
    EXPECT_EQ(afficher(r.error()).find("SECRET"), std::string::npos);
}

TEST(JetonValide, sans_jeton_de_rafraichissement_reste_connecte) {
    Banc banc;
    (void)conserver_jetons(banc.client, Jetons{"a", std::nullopt, 0, std::nullopt, std::nullopt});
    // The token has expired and there is nothing to renew it with, so the call fails without
    // asking the server.
    EXPECT_EQ(jeton_valide(banc.client, Forcer::Non).error().genre, GenreErreurApi::NonConnecte);
    // est_connecte tells whether tokens are held, not whether they still work: here it stays true
    // after a NonConnecte error.
    EXPECT_TRUE(est_connecte(banc.client));
    EXPECT_EQ(banc.serveur.nombre_de_requetes(), 0u);
}

TEST(JetonValide, garde_en_memoire_les_jetons_que_le_coffre_refuse) {
    foliens::essais::ReglagesFauxSyndicat reglages;
    // With rotation each refresh retires the refresh token it used, so losing the new one would
    // end the session.
    reglages.rotation = true;
    foliens::essais::FauxSyndicat serveur(reglages);
    auto coffre = std::make_shared<CoffreCapricieux>();
    ParametresClient parametres;
    auto client = *creer_client_api(*lire_adresse_serveur(serveur.url_base()), coffre, parametres);
    auto emis = serveur.emettre_jetons();
    ASSERT_TRUE(conserver_jetons(client, {emis.acces, emis.rafraichissement, 0, std::nullopt, std::nullopt}));
    // Set only after the first tokens are stored; from here the server can rotate a token that the
    // vault will not take.
    coffre->refuser_ecriture = true;
    auto r = jeton_valide(client, Forcer::Non);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().genre, GenreErreurApi::Coffre);
    // The rotated refresh token is the one kept: the next refresh works.
    EXPECT_NE(jetons_courants(client)->rafraichissement, emis.rafraichissement);
    coffre->refuser_ecriture = false;
    // The vault has held only the retired token until now, so this refresh has to start from the
    // one in memory.
    EXPECT_TRUE(jeton_valide(client, Forcer::Oui));
}

TEST(JetonValide, deux_instances_sur_un_coffre_se_passent_le_jeton_tourne) {
    // Two programs on one profile: two clients on one vault, against a server
    // that retires each refresh token it replaces.
    foliens::essais::ReglagesFauxSyndicat reglages;
    reglages.rotation = true;
    Banc banc(reglages);
    banc.connecter(std::nullopt, 0);
    ParametresClient parametres;
    parametres.horloge = banc.horloge;
    // Created once the vault is filled but before the first refresh, so it starts from the tokens
    // about to be retired. Both clients share one clock and judge expiry alike.
    auto autre = *creer_client_api(*lire_adresse_serveur(banc.serveur.url_base()), banc.coffre, parametres);
    auto premier = jeton_valide(banc.client, Forcer::Non);
    ASSERT_TRUE(premier);
    // The other one still holds the retired refresh token: it takes its successor from the vault.
    auto second = jeton_valide(autre, Forcer::Oui);
    ASSERT_TRUE(second) << afficher(second.error());
    // The same access token on both sides shows that the successor was adopted rather than a
    // further one issued, even under Forcer::Oui.
    EXPECT_EQ(*second, *premier);
    EXPECT_EQ(jetons_courants(autre), *banc.coffre->charger());
    // And so back the other way, once the second one has refreshed in turn.
    ASSERT_TRUE(jeton_valide(autre, Forcer::Oui));
    ASSERT_TRUE(jeton_valide(banc.client, Forcer::Oui));
    EXPECT_EQ(jetons_courants(banc.client), *banc.coffre->charger());
    // A refresh token refused while the vault holds that very one still signs out.
    banc.serveur.scripter("POST", "/oauth/token/", ReponseFactice::json(400, R"({"error":"invalid_grant"})"));
    EXPECT_EQ(jeton_valide(banc.client, Forcer::Oui).error().genre, GenreErreurApi::NonConnecte);
    EXPECT_FALSE(*banc.coffre->charger());
}

TEST(RevoquerJetons, revoque_meme_quand_le_coffre_echoue) {
    Banc banc;
    auto emis = banc.connecter();
    ASSERT_TRUE(revoquer_jetons(banc.client));
    // When there is a refresh token, that is the one sent for revocation.
    EXPECT_EQ(banc.serveur.requetes().back().corps,
              "token=" + emis.rafraichissement + "&client_id=foliens-ostrel");
    EXPECT_FALSE(est_connecte(banc.client));
    // An empty cache and vault: nothing sent.
    banc.serveur.vider_journal();
    ASSERT_TRUE(revoquer_jetons(banc.client));
    EXPECT_EQ(banc.serveur.nombre_de_requetes(), 0u);

    foliens::essais::FauxSyndicat serveur;
    auto coffre = std::make_shared<CoffreCapricieux>();
    auto client = *creer_client_api(*lire_adresse_serveur(serveur.url_base()), coffre);
    // With no refresh token the access token is sent instead, and client_id is the one stored with
    // the tokens, here "autre".
    ASSERT_TRUE(conserver_jetons(client, {"acces-x", std::nullopt, 0, std::nullopt, "autre"}));
    coffre->refuser_effacement = true;
    auto r = revoquer_jetons(client);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().genre, GenreErreurApi::Coffre);
    // The vault's failure is reported, but the server was still told once. The assertion also
    // guards the index on the next line.
    ASSERT_EQ(serveur.nombre_de_requetes(), 1u);
    EXPECT_EQ(serveur.requetes()[0].corps, "token=acces-x&client_id=autre");
}

TEST(RevoquerJetons, un_serveur_injoignable_reste_un_succes) {
    // The test counts on nothing listening on this port.
    auto adresse = *lire_adresse_serveur("http://127.0.0.1:9");
    auto client = *creer_client_api(adresse, std::make_shared<CoffreMemoire>());
    ASSERT_TRUE(conserver_jetons(client, {"a", "r", 0, std::nullopt, std::nullopt}));
    // Signing out is a local matter first: the tokens go even if the server never hears of it.
    EXPECT_TRUE(revoquer_jetons(client));
    EXPECT_FALSE(est_connecte(client));
}

}  // namespace
}  // namespace foliens::api
