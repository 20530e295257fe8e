// Push registration against the fake cloud's push endpoint and a fake relay:
// the requests byte for byte, the refusals of either half, the guard, the
// removal, the probe and the digest.

#include <gtest/gtest.h>

#include <ostream>

#include <foliens/commun/base64.hpp>
#include <foliens/essais/faux_relais_pousse.hpp>
#include <foliens/essais/faux_rulva.hpp>
#include <foliens/essais/faux_rulva_pousse.hpp>
#include <foliens/essais/serveur_factice.hpp>
#include <foliens/rulva/garde.hpp>
#include <foliens/rulva/pousse.hpp>

namespace foliens::rulva {
namespace {

using essais::ReponseFactice;

constexpr const char* chemin_pousse = "/ocs/v2.php/apps/notifications/api/v2/push";
constexpr const char* jeton = "jeton-secret+/= é";
constexpr const char* cle = "-----BEGIN PUBLIC KEY-----\nMFk\n-----END PUBLIC KEY-----";

struct Banc {
    essais::FauxRulva rulva;
    essais::PousseRulvaFausse pousse{rulva, "ana", "mdp-app-1"};
    essais::ServeurFactice syndicat;
    essais::RelaisPousseFaux relais{syndicat};
    Identifiants identifiants{rulva.url_base() + "/", "ana", "mdp-app-1", "ana"};
};

void sans_secret(const ErreurRulva& erreur) {
    const std::string texte = afficher(erreur);
    EXPECT_EQ(texte.find("mdp-app-1"), std::string::npos) << texte;
    EXPECT_EQ(texte.find("jeton-secret"), std::string::npos) << texte;
}

TEST(EmpreinteSha512, cent_vingt_huit_chiffres_minuscules) {
    EXPECT_EQ(empreinte_sha512(""),
              "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
              "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
    EXPECT_EQ(empreinte_sha512("abc"),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(InscrirePousse, les_deux_moities_dans_leur_ordre_sans_barre_finale) {
    Banc banc;
    auto inscription = inscrire_pousse(banc.identifiants, jeton, cle, banc.relais.adresse() + "//");
    ASSERT_TRUE(inscription) << afficher(inscription.error());
    const std::string empreinte = empreinte_sha512(jeton);
    EXPECT_EQ(*inscription, (Inscription{empreinte, banc.relais.adresse(), "appareil-1", "signature-de-appareil-1",
                                         essais::PousseRulvaFausse::cle_usager}));

    // The cloud half: Basic, OCS-APIRequest, Accept, a compact body with sorted keys.
    auto cloud = banc.rulva.requetes_vers("POST", chemin_pousse);
    ASSERT_EQ(cloud.size(), 1u);
    EXPECT_EQ(cloud[0].corps, "{\"devicePublicKey\":\"-----BEGIN PUBLIC KEY-----\\nMFk\\n-----END PUBLIC KEY-----\","
                              "\"proxyServer\":\"" +
                                  banc.relais.adresse() + "\",\"pushTokenHash\":\"" + empreinte + "\"}");
    EXPECT_EQ(cloud[0].en_tete("Authorization"), "Basic " + commun::encoder_base64("ana:mdp-app-1"));
    EXPECT_EQ(cloud[0].en_tete("OCS-APIRequest"), "true");
    EXPECT_EQ(cloud[0].en_tete("Accept"), "application/json");
    EXPECT_EQ(cloud[0].en_tete("Content-Type"), "application/json");
    EXPECT_EQ(cloud[0].en_tete("User-Agent"), "Quorvane/0.1.16");

    // The relay half: a form in member order, no credentials.
    auto relayees = banc.syndicat.requetes_vers("POST", "/pousse/devices");
    ASSERT_EQ(relayees.size(), 1u);
    EXPECT_EQ(relayees[0].corps,
              "pushToken=jeton-secret%2B%2F%3D+%C3%A9&deviceIdentifier=appareil-1"
              "&deviceIdentifierSignature=signature-de-appareil-1"
              "&userPublicKey=-----BEGIN+PUBLIC+KEY-----%0Acle-usager%0A-----END+PUBLIC+KEY-----");
    EXPECT_FALSE(relayees[0].en_tete("Authorization"));
    EXPECT_EQ(banc.relais.appareils().size(), 1u);
}

struct CasRefus {
    const char* nom;
    int statut;
    std::string corps;
    std::string texte;
    friend void PrintTo(const CasRefus& c, std::ostream* os) { *os << c.nom; }
};
class RefusDuNuage : public testing::TestWithParam<CasRefus> {};
TEST_P(RefusDuNuage, illisible_et_le_relais_n_est_pas_contacte) {
    Banc banc;
    banc.rulva.scripter("POST", chemin_pousse, ReponseFactice::json(GetParam().statut, GetParam().corps));
    auto inscription = inscrire_pousse(banc.identifiants, jeton, cle, banc.relais.adresse());
    ASSERT_FALSE(inscription);
    EXPECT_EQ(inscription.error(), ErreurRulva::illisible(GetParam().texte));
    EXPECT_TRUE(banc.syndicat.requetes().empty());
    sans_secret(inscription.error());
}
INSTANTIATE_TEST_SUITE_P(
    Cas, RefusDuNuage,
    testing::Values(
        CasRefus{"refus_avec_message", 400, R"({"ocs":{"data":{"message":"Invalid device key"}}})",
                 "l'inscription aux notifications a été refusée (400 Bad Request) Invalid device key"},
        CasRefus{"refus_sans_message", 400, "pas du json",
                 "l'inscription aux notifications a été refusée (400 Bad Request) "},
        CasRefus{"message_pas_un_texte", 409, R"({"ocs":{"data":{"message":7}}})",
                 "l'inscription aux notifications a été refusée (409 Conflict) "},
        CasRefus{"statut_sans_nom", 499, "{}", "l'inscription aux notifications a été refusée (499 <unknown status code>) "},
        CasRefus{"sans_signature", 201, R"({"ocs":{"data":{"deviceIdentifier":"d","publicKey":"k"}}})",
                 "inscription : signature manquant"},
        CasRefus{"identifiant_pas_un_texte", 200, R"({"ocs":{"data":{"deviceIdentifier":1}}})",
                 "inscription : deviceIdentifier manquant"}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(InscrirePousse, un_relais_qui_refuse_laisse_la_moitie_du_nuage) {
    Banc banc;
    banc.syndicat.scripter("POST", "/pousse/devices", ReponseFactice::texte(500, ""));
    auto inscription = inscrire_pousse(banc.identifiants, jeton, cle, banc.relais.adresse());
    ASSERT_FALSE(inscription);
    EXPECT_EQ(inscription.error(), ErreurRulva::http(500, banc.relais.adresse() + "/devices"));
    EXPECT_EQ(banc.pousse.inscriptions().size(), 1u);
    sans_secret(inscription.error());
}

TEST(InscrirePousse, passe_par_la_garde_du_nuage) {
    Banc banc;
    // A 401 refuses the origin: the next registration is refused before sending.
    banc.rulva.scripter("POST", chemin_pousse, ReponseFactice::json(401, "{}"));
    ASSERT_FALSE(inscrire_pousse(banc.identifiants, jeton, cle, banc.relais.adresse()));
    banc.rulva.vider_journal();
    auto refusee = inscrire_pousse(banc.identifiants, jeton, cle, banc.relais.adresse());
    ASSERT_FALSE(refusee);
    EXPECT_EQ(refusee.error(), ErreurRulva::refuse());
    EXPECT_TRUE(banc.rulva.requetes().empty());
    garde_reinitialiser(banc.rulva.url_base());
}

TEST(InscrirePousse, jamais_en_clair_sur_le_reseau) {
    Banc banc;
    Identifiants distant = banc.identifiants;
    distant.serveur = "http://nuage.exemple.ca";
    auto refusee = inscrire_pousse(distant, jeton, cle, banc.relais.adresse());
    ASSERT_FALSE(refusee);
    EXPECT_EQ(refusee.error().genre, ErreurRulva::Genre::Injoignable);
    auto relais_clair = inscrire_pousse(banc.identifiants, jeton, cle, "http://relais.exemple.ca/pousse");
    ASSERT_FALSE(relais_clair);
    EXPECT_EQ(relais_clair.error().genre, ErreurRulva::Genre::Injoignable);
    EXPECT_TRUE(banc.rulva.requetes().empty());
    EXPECT_TRUE(banc.syndicat.requetes().empty());
}

TEST(DesinscrirePousse, sans_identifiants_seul_le_relais) {
    Banc banc;
    auto inscription = inscrire_pousse(banc.identifiants, jeton, cle, banc.relais.adresse());
    ASSERT_TRUE(inscription);
    banc.rulva.vider_journal();
    banc.syndicat.vider_journal();
    desinscrire_pousse(std::nullopt, *inscription);
    EXPECT_TRUE(banc.rulva.requetes().empty());
    auto suppressions = banc.syndicat.requetes_vers("DELETE", "/pousse/devices");
    ASSERT_EQ(suppressions.size(), 1u);
    EXPECT_EQ(suppressions[0].corps,
              "deviceIdentifier=appareil-1&deviceIdentifierSignature=signature-de-appareil-1"
              "&userPublicKey=-----BEGIN+PUBLIC+KEY-----%0Acle-usager%0A-----END+PUBLIC+KEY-----");
    EXPECT_TRUE(banc.relais.appareils().empty());
}

TEST(DesinscrirePousse, un_refus_du_nuage_n_empeche_pas_le_relais) {
    Banc banc;
    auto inscription = inscrire_pousse(banc.identifiants, jeton, cle, banc.relais.adresse());
    ASSERT_TRUE(inscription);
    banc.rulva.scripter("DELETE", chemin_pousse, ReponseFactice::json(500, "{}"));
    desinscrire_pousse(banc.identifiants, *inscription);
    auto nuage = banc.rulva.requetes_vers("DELETE", chemin_pousse);
    ASSERT_EQ(nuage.size(), 1u);
    EXPECT_EQ(nuage[0].en_tete("OCS-APIRequest"), "true");
    EXPECT_TRUE(nuage[0].corps.empty());
    EXPECT_EQ(banc.syndicat.requetes_vers("DELETE", "/pousse/devices").size(), 1u);
    EXPECT_TRUE(banc.relais.appareils().empty());
}

struct CasSonde {
    const char* nom;
    int statut;  // 0: nothing listens
    bool attendu;
    friend void PrintTo(const CasSonde& c, std::ostream* os) { *os << c.nom; }
};
class SonderRelais : public testing::TestWithParam<CasSonde> {};
TEST_P(SonderRelais, tout_sauf_404_5xx_et_le_silence) {
    essais::ServeurFactice serveur;
    std::string adresse = serveur.url_base() + "/pousse/";
    if (GetParam().statut == 0) {
        adresse = "http://127.0.0.1:1/pousse";
    } else {
        serveur.scripter("GET", "/pousse", ReponseFactice::texte(GetParam().statut, ""));
    }
    EXPECT_EQ(sonder_relais(adresse), GetParam().attendu);
    if (GetParam().statut != 0) {
        auto recues = serveur.requetes_vers("GET", "/pousse");
        ASSERT_EQ(recues.size(), 1u);
        EXPECT_FALSE(recues[0].en_tete("Authorization"));
    }
}
INSTANTIATE_TEST_SUITE_P(Cas, SonderRelais,
                         testing::Values(CasSonde{"ok", 200, true}, CasSonde{"non_autorise", 401, true},
                                         CasSonde{"interdit", 403, true}, CasSonde{"methode", 405, true},
                                         CasSonde{"introuvable", 404, false}, CasSonde{"indisponible", 503, false},
                                         CasSonde{"erreur", 500, false}, CasSonde{"injoignable", 0, false}),
                         [](const auto& info) { return std::string(info.param.nom); });

}  // namespace
}  // namespace foliens::rulva
