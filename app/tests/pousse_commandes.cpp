// Push registration on the application's side against the fake cloud's push
// endpoint and the relay on the fake union server: the probe, the stale
// record removed on both sides, the kept record, the unchanged registration
// that sends nothing, the error texts, the target, and the removal at the
// device wipe.

#include <foliens/api/client.hpp>
#include <foliens/api/coffre.hpp>
#include <foliens/api/http.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/app/pousse.hpp>
#include <foliens/app/rulva.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/essais/environnement.hpp>
#include <foliens/essais/faux_relais_pousse.hpp>
#include <foliens/essais/faux_rulva.hpp>
#include <foliens/essais/faux_rulva_pousse.hpp>
#include <foliens/essais/faux_syndicat.hpp>
#include <foliens/rulva/garde.hpp>
#include <foliens/essais/fichiers_essais.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>

#include "outils.hpp"

namespace foliens::app::essais_app {
namespace {

using foliens::essais::ReponseFactice;
namespace fs = std::filesystem;

constexpr const char* chemin_pousse = "/ocs/v2.php/apps/notifications/api/v2/push";

using essais::ecrire;
using essais::lire;


struct BancPousse {
    Banc banc;
    foliens::essais::FauxRulva rulva;
    foliens::essais::PousseRulvaFausse pousse{rulva, "ana", "mdp-app-1"};
    foliens::essais::FauxSyndicat syndicat;
    foliens::essais::RelaisPousseFaux relais{syndicat};
    std::shared_ptr<Etat> etat = std::make_shared<Etat>();
    std::unique_ptr<Repartiteur> repartiteur;
    fs::path dossier = banc.dossier / "donnees" / "pousse";

    BancPousse() {
        auto adresse = api::lire_adresse_serveur(syndicat.url_base());
        etat->client = std::make_shared<api::ClientApi>(
            *api::creer_client_api(*adresse, std::make_shared<api::CoffreMemoire>()));
        connecter();
        banc.app->etats().gerer(etat);
        repartiteur = std::make_unique<Repartiteur>(*banc.app, table_des_commandes());
    }
    void connecter() {
        etat->identifiants.remplacer(
            std::make_shared<const rulva::Identifiants>(rulva::Identifiants{rulva.url_base(), "ana", "mdp-app-1", "ana"}));
    }
    void deposer(std::string_view jeton = "jeton-1\n", std::string_view cle = "-----BEGIN PUBLIC KEY-----\nMFk\n-----END PUBLIC KEY-----\n") {
        ecrire(dossier / "jeton", jeton);
        ecrire(dossier / "cle.pem", cle);
    }
    std::expected<bool, ErreurTalk> inscrire() { return inscrire_appareil(*banc.app, *etat, relais.adresse()); }
    void vider_journaux() {
        rulva.vider_journal();
        syndicat.vider_journal();
    }
    // Every request of both peers, as "METHOD path", in arrival order.
    std::vector<std::string> trajet() const {
        std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> toutes;
        for (const auto& r : rulva.requetes()) toutes.emplace_back(r.arrivee, "nuage " + r.methode + " " + r.chemin);
        for (const auto& r : syndicat.requetes()) toutes.emplace_back(r.arrivee, "relais " + r.methode + " " + r.chemin);
        std::stable_sort(toutes.begin(), toutes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> noms;
        for (auto& [quand, nom] : toutes) noms.push_back(std::move(nom));
        return noms;
    }
    plateforme::Reponse appel(std::string nom) { return appeler(*repartiteur, std::move(nom), "{}"); }
};

TEST(AdresseRelaisPousse, l_hote_du_serveur_integre_sans_suivre_la_variable) {
    foliens::essais::GardeVariable variable("FOLIENS_SERVEUR", "http://127.0.0.1:9");
    EXPECT_EQ(adresse_relais_pousse(), "https://" + hote_de_l_adresse(FOLIENS_SERVEUR_DEFAUT) + "/pousse");
}

struct CasSansEntree {
    const char* nom;
    std::optional<std::string> jeton, cle;
    friend void PrintTo(const CasSansEntree& c, std::ostream* os) { *os << c.nom; }
};
class SansEntree : public testing::TestWithParam<CasSansEntree> {};
TEST_P(SansEntree, repond_faux_sans_rien_envoyer) {
    BancPousse b;
    if (GetParam().jeton) ecrire(b.dossier / "jeton", *GetParam().jeton);
    if (GetParam().cle) ecrire(b.dossier / "cle.pem", *GetParam().cle);
    auto reponse = b.appel("pousse_inscrire");
    EXPECT_TRUE(reponse.acceptee);
    EXPECT_EQ(reponse.json, "false");
    EXPECT_TRUE(b.trajet().empty());
    EXPECT_FALSE(fs::exists(b.dossier / "inscription.json"));
}
INSTANTIATE_TEST_SUITE_P(Cas, SansEntree,
                         testing::Values(CasSansEntree{"aucun_dossier", std::nullopt, std::nullopt},
                                         CasSansEntree{"jeton_blanc", " \n\t\u00a0", "cle"},
                                         CasSansEntree{"sans_cle", "jeton", std::nullopt},
                                         CasSansEntree{"sans_jeton", std::nullopt, "cle"},
                                         CasSansEntree{"jeton_pas_utf8", "\xff\xfe", "cle"}),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST(PousseInscrire, sans_compte_du_nuage_non_connecte) {
    BancPousse b;
    b.deposer();
    b.etat->identifiants.remplacer(nullptr);
    auto reponse = b.appel("pousse_inscrire");
    EXPECT_FALSE(reponse.acceptee);
    EXPECT_EQ(reponse.json, R"({"genre":"non_connecte","message":"Connectez les messages dans Réglages."})");
}

TEST(PousseInscrire, sonde_inscrit_garde_le_releve_puis_n_envoie_plus_rien) {
    BancPousse b;
    b.deposer();
    auto inscrit = b.inscrire();
    ASSERT_TRUE(inscrit) << inscrit.error().message;
    EXPECT_TRUE(*inscrit);
    EXPECT_EQ(b.trajet(), (std::vector<std::string>{"relais GET /pousse", "nuage POST " + std::string(chemin_pousse),
                                                     "relais POST /pousse/devices"}));
    auto nuage = b.rulva.requetes_vers("POST", chemin_pousse);
    ASSERT_EQ(nuage.size(), 1u);
    EXPECT_EQ(nuage[0].en_tete("Authorization"), "Basic YW5hOm1kcC1hcHAtMQ==");
    ASSERT_EQ(b.relais.appareils().size(), 1u);
    EXPECT_EQ(b.relais.appareils()[0].pushToken, "jeton-1");
    EXPECT_EQ(lire(b.dossier / "inscription.json"),
              R"({"empreinte_jeton":")" + rulva::empreinte_sha512("jeton-1") + R"(","relais":")" + b.relais.adresse() +
                  R"(","deviceIdentifier":"appareil-1","signature":"signature-de-appareil-1","publicKey":"-----BEGIN PUBLIC KEY-----\ncle-usager\n-----END PUBLIC KEY-----"})");

    // The same token on the same relay: nothing at all is sent.
    b.vider_journaux();
    auto encore = b.inscrire();
    ASSERT_TRUE(encore);
    EXPECT_TRUE(*encore);
    EXPECT_TRUE(b.trajet().empty());
}

struct CasPerime {
    const char* nom;
    std::string nouveau_jeton;  // empty: the same token
    std::string suffixe_relais;
    friend void PrintTo(const CasPerime& c, std::ostream* os) { *os << c.nom; }
};
class RelevePerime : public testing::TestWithParam<CasPerime> {};
TEST_P(RelevePerime, retire_des_deux_cotes_avant_de_reinscrire) {
    BancPousse b;
    b.deposer();
    ASSERT_TRUE(b.inscrire());
    if (!GetParam().suffixe_relais.empty()) {
        auto releve = lire_inscription(*b.banc.app);
        ASSERT_TRUE(releve);
        releve->relais += GetParam().suffixe_relais;
        ecrire(b.dossier / "inscription.json", commun::ecrire_json(*releve));
    }
    if (!GetParam().nouveau_jeton.empty()) b.deposer(GetParam().nouveau_jeton);
    b.vider_journaux();
    auto inscrit = b.inscrire();
    ASSERT_TRUE(inscrit) << inscrit.error().message;
    EXPECT_TRUE(*inscrit);
    EXPECT_EQ(b.trajet(), (std::vector<std::string>{"relais GET /pousse", "nuage DELETE " + std::string(chemin_pousse),
                                                     "relais DELETE /pousse/devices",
                                                     "nuage POST " + std::string(chemin_pousse),
                                                     "relais POST /pousse/devices"}));
    ASSERT_EQ(b.relais.appareils().size(), 1u);
    EXPECT_EQ(b.relais.appareils()[0].deviceIdentifier, "appareil-2");
    auto releve = lire_inscription(*b.banc.app);
    ASSERT_TRUE(releve);
    EXPECT_EQ(releve->deviceIdentifier, "appareil-2");
    EXPECT_EQ(releve->relais, b.relais.adresse());
}
INSTANTIATE_TEST_SUITE_P(Cas, RelevePerime,
                         testing::Values(CasPerime{"nouveau_jeton", "jeton-2", ""},
                                         CasPerime{"relais_avec_barre_finale", "", "/"}),
                         [](const auto& info) { return std::string(info.param.nom); });

class RelaisAbsent : public testing::TestWithParam<int> {};
TEST_P(RelaisAbsent, faux_sans_toucher_au_nuage_ni_au_releve) {
    BancPousse b;
    b.deposer();
    ASSERT_TRUE(b.inscrire());
    const std::string avant = lire(b.dossier / "inscription.json");
    b.deposer("jeton-2");
    b.vider_journaux();
    b.syndicat.scripter("GET", "/pousse", ReponseFactice::texte(GetParam(), ""));
    auto inscrit = b.inscrire();
    ASSERT_TRUE(inscrit);
    EXPECT_FALSE(*inscrit);
    EXPECT_EQ(b.trajet(), (std::vector<std::string>{"relais GET /pousse"}));
    EXPECT_EQ(lire(b.dossier / "inscription.json"), avant);
}
INSTANTIATE_TEST_SUITE_P(Statuts, RelaisAbsent, testing::Values(404, 503));

struct CasErreur {
    const char* nom;
    std::function<void(BancPousse&)> preparer;
    std::string genre;
    std::function<std::string(BancPousse&)> message;
    friend void PrintTo(const CasErreur& c, std::ostream* os) { *os << c.nom; }
};
std::string hors_ligne(BancPousse&) { return std::string(texte_hors_ligne); }
class ErreurInscription : public testing::TestWithParam<CasErreur> {};
TEST_P(ErreurInscription, genre_et_texte_de_l_interface) {
    BancPousse b;
    b.deposer();
    GetParam().preparer(b);
    auto inscrit = b.inscrire();
    rulva::garde_reinitialiser(b.rulva.url_base());
    ASSERT_FALSE(inscrit);
    EXPECT_EQ(inscrit.error(), (ErreurTalk{GetParam().genre, GetParam().message(b)}));
    EXPECT_EQ(inscrit.error().message.find("jeton-1"), std::string::npos);
    EXPECT_EQ(inscrit.error().message.find("mdp-app-1"), std::string::npos);
    EXPECT_FALSE(fs::exists(b.dossier / "inscription.json"));
}
INSTANTIATE_TEST_SUITE_P(
    Cas, ErreurInscription,
    testing::Values(
        CasErreur{"nuage_refuse_avec_message",
                  [](BancPousse& b) {
                      b.rulva.scripter("POST", chemin_pousse,
                                       ReponseFactice::json(400, R"({"ocs":{"data":{"message":"Clé invalide"}}})"));
                  },
                  "autre",
                  [](BancPousse&) {
                      return std::string("réponse illisible de QuorvaneWeb : l'inscription aux notifications a été "
                                         "refusée (400 Bad Request) Clé invalide");
                  }},
        CasErreur{"nuage_refuse_sans_message",
                  [](BancPousse& b) { b.rulva.scripter("POST", chemin_pousse, ReponseFactice::json(400, "[]")); },
                  "autre",
                  [](BancPousse&) {
                      return std::string("réponse illisible de QuorvaneWeb : l'inscription aux notifications a été "
                                         "refusée (400 Bad Request) ");
                  }},
        CasErreur{"nuage_sans_signature",
                  [](BancPousse& b) {
                      b.rulva.scripter("POST", chemin_pousse,
                                       ReponseFactice::json(200, R"({"ocs":{"data":{"deviceIdentifier":"d","publicKey":"k"}}})"));
                  },
                  "autre",
                  [](BancPousse&) { return std::string("réponse illisible de QuorvaneWeb : inscription : signature manquant"); }},
        CasErreur{"nuage_refuse_par_la_garde",
                  [](BancPousse& b) { rulva::garde_apres(rulva::cle_origine(b.rulva.url_base()), 401, std::nullopt); },
                  "refuse", [](BancPousse&) { return rulva::afficher(rulva::ErreurRulva::refuse()); }},
        CasErreur{"nuage_retenu_par_la_garde",
                  [](BancPousse& b) {
                      rulva::garde_apres(rulva::cle_origine(b.rulva.url_base()), 429, std::chrono::seconds(600));
                  },
                  "hors_ligne", hors_ligne},
        CasErreur{"nuage_injoignable",
                  [](BancPousse& b) {
                      b.etat->identifiants.remplacer(std::make_shared<const rulva::Identifiants>(
                          rulva::Identifiants{"http://127.0.0.1:1", "ana", "mdp-app-1", "ana"}));
                  },
                  "hors_ligne", hors_ligne},
        CasErreur{"relais_403",
                  [](BancPousse& b) { b.syndicat.scripter("POST", "/pousse/devices", ReponseFactice::texte(403, "")); },
                  "refuse", [](BancPousse& b) { return "erreur 403 sur " + b.relais.adresse() + "/devices"; }},
        CasErreur{"relais_400",
                  [](BancPousse& b) { b.syndicat.scripter("POST", "/pousse/devices", ReponseFactice::texte(400, "")); },
                  "autre", [](BancPousse& b) { return "erreur 400 sur " + b.relais.adresse() + "/devices"; }},
        CasErreur{"relais_429",
                  [](BancPousse& b) { b.syndicat.scripter("POST", "/pousse/devices", ReponseFactice::texte(429, "")); },
                  "hors_ligne", hors_ligne},
        CasErreur{"relais_502",
                  [](BancPousse& b) { b.syndicat.scripter("POST", "/pousse/devices", ReponseFactice::texte(502, "")); },
                  "hors_ligne", hors_ligne},
        CasErreur{"relais_coupe",
                  [](BancPousse& b) { b.syndicat.scripter("POST", "/pousse/devices", ReponseFactice::coupure()); },
                  "hors_ligne", hors_ligne}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(PousseInscrire, un_echec_apres_le_retrait_garde_l_ancien_releve) {
    BancPousse b;
    b.deposer();
    ASSERT_TRUE(b.inscrire());
    const std::string avant = lire(b.dossier / "inscription.json");
    b.deposer("jeton-2");
    b.syndicat.scripter("POST", "/pousse/devices", ReponseFactice::texte(500, ""));
    ASSERT_FALSE(b.inscrire());
    EXPECT_EQ(lire(b.dossier / "inscription.json"), avant);
    // The next call removes it once more and registers again.
    b.vider_journaux();
    ASSERT_TRUE(b.inscrire());
    EXPECT_EQ(b.syndicat.requetes_vers("DELETE", "/pousse/devices").size(), 1u);
    EXPECT_EQ(lire_inscription(*b.banc.app)->empreinte_jeton, rulva::empreinte_sha512("jeton-2"));
}

struct CasReleve {
    const char* nom;
    std::string texte;
    bool lisible;
    friend void PrintTo(const CasReleve& c, std::ostream* os) { *os << c.nom; }
};
class LireInscription : public testing::TestWithParam<CasReleve> {};
TEST_P(LireInscription, les_cinq_textes_ou_rien) {
    BancPousse b;
    ecrire(b.dossier / "inscription.json", GetParam().texte);
    EXPECT_EQ(lire_inscription(*b.banc.app).has_value(), GetParam().lisible);
}
INSTANTIATE_TEST_SUITE_P(
    Cas, LireInscription,
    testing::Values(
        CasReleve{"complet_espaces_autour",
                  "\n {\"empreinte_jeton\":\"e\",\"relais\":\"r\",\"deviceIdentifier\":\"d\",\"signature\":\"s\","
                  "\"publicKey\":\"k\",\"autre\":1} \n",
                  true},
        CasReleve{"membre_manquant", R"({"empreinte_jeton":"e","relais":"r","deviceIdentifier":"d","signature":"s"})",
                  false},
        CasReleve{"membre_pas_un_texte",
                  R"({"empreinte_jeton":"e","relais":"r","deviceIdentifier":1,"signature":"s","publicKey":"k"})", false},
        CasReleve{"membre_en_double",
                  R"({"empreinte_jeton":"e","relais":"r","relais":"r","deviceIdentifier":"d","signature":"s","publicKey":"k"})",
                  false},
        CasReleve{"suite_apres_l_objet",
                  R"({"empreinte_jeton":"e","relais":"r","deviceIdentifier":"d","signature":"s","publicKey":"k"} x)",
                  false}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(PousseCible, prise_une_fois_et_un_fichier_vide_reste) {
    BancPousse b;
    ecrire(b.dossier / "cible", "  salle/abc\n");
    auto premiere = b.appel("pousse_cible");
    EXPECT_TRUE(premiere.acceptee);
    EXPECT_EQ(premiere.json, "\"salle/abc\"");
    EXPECT_FALSE(fs::exists(b.dossier / "cible"));
    EXPECT_EQ(b.appel("pousse_cible").json, "null");

    ecrire(b.dossier / "cible", "");
    EXPECT_EQ(b.appel("pousse_cible").json, "null");
    EXPECT_TRUE(fs::exists(b.dossier / "cible"));
}

TEST(PousseCible, un_dossier_pousse_lien_hors_des_donnees_ne_se_lit_pas) {
    BancPousse b;
    ecrire(b.banc.dossier / "ailleurs" / "cible", "secret");
    fs::create_directories(b.dossier.parent_path());
    fs::create_directory_symlink(b.banc.dossier / "ailleurs", b.dossier);
    EXPECT_EQ(b.appel("pousse_cible").json, "null");
    EXPECT_TRUE(fs::exists(b.banc.dossier / "ailleurs" / "cible"));
}

TEST(DesinscrirePousseAuDepart, l_effacement_de_l_appareil_retire_l_inscription) {
    BancPousse b;
    b.deposer();
    ASSERT_TRUE(b.inscrire());
    b.vider_journaux();
    auto reponse = b.appel("appareil_effacer");
    EXPECT_TRUE(reponse.acceptee) << reponse.json;
    auto nuage = b.rulva.requetes_vers("DELETE", chemin_pousse);
    ASSERT_EQ(nuage.size(), 1u);
    EXPECT_EQ(nuage[0].en_tete("Authorization"), "Basic YW5hOm1kcC1hcHAtMQ==");
    EXPECT_EQ(b.syndicat.requetes_vers("DELETE", "/pousse/devices").size(), 1u);
    EXPECT_TRUE(b.relais.appareils().empty());
    EXPECT_FALSE(fs::exists(b.dossier / "inscription.json"));
    // The push layer's own files stay.
    EXPECT_TRUE(fs::exists(b.dossier / "jeton"));
}

TEST(DesinscrirePousseAuDepart, sans_identifiants_seul_le_relais_et_sans_releve_rien) {
    BancPousse b;
    b.deposer();
    ASSERT_TRUE(b.inscrire());
    b.etat->identifiants.remplacer(nullptr);
    b.vider_journaux();
    desinscrire_pousse_au_depart(*b.banc.app);
    EXPECT_EQ(b.trajet(), (std::vector<std::string>{"relais DELETE /pousse/devices"}));
    EXPECT_FALSE(fs::exists(b.dossier / "inscription.json"));
    b.vider_journaux();
    desinscrire_pousse_au_depart(*b.banc.app);
    EXPECT_TRUE(b.trajet().empty());
}

}  // namespace
}  // namespace foliens::app::essais_app
