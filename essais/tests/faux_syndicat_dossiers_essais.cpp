#include <foliens/essais/faux_syndicat.hpp>
#include <foliens/essais/faux_syndicat_dossiers.hpp>

#include <foliens/commun/http.hpp>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace fc = foliens::commun;
namespace fe = foliens::essais;
using nlohmann::json;

namespace {

struct RecuDossier {
    long statut = -1;
    json corps;
};

struct EnvoiDossier {
    std::string methode, chemin, corps;
    std::optional<std::string> cle, revision;
};

RecuDossier envoyer_dossier(fe::FauxSyndicat& faux, const std::string& jeton, const EnvoiDossier& e) {
    auto client = *fc::ClientHttp::creer();
    fc::Requete requete;
    requete.methode = e.methode;
    requete.url = faux.url_base() + "/api/v1/app/" + e.chemin;
    requete.en_tetes.ajouter("X-Quorvane-App", fe::ReglagesFauxSyndicat{}.version_acceptee);
    requete.en_tetes.ajouter("Authorization", "Bearer " + jeton);
    requete.en_tetes.ajouter("Content-Type", "application/json");
    if (e.cle) requete.en_tetes.ajouter("Idempotency-Key", *e.cle);
    if (e.revision) requete.en_tetes.ajouter("If-Match", *e.revision);
    requete.corps = e.corps;
    auto reponse = client.executer(requete);
    if (!reponse) return {};
    return {reponse->statut, json::parse(reponse->corps, nullptr, false)};
}

}  // namespace

TEST(DossiersFaux, une_creation_repetee_avec_la_meme_cle_rend_la_premiere_reponse) {
    fe::FauxSyndicat faux;
    auto jeton = faux.emettre_jetons().acces;
    auto premiere = envoyer_dossier(faux, jeton, {"POST", "mesures", R"({"genre":"suspension"})", "cle-1", {}});
    auto seconde = envoyer_dossier(faux, jeton, {"POST", "mesures", R"({"genre":"suspension"})", "cle-1", {}});
    auto autre = envoyer_dossier(faux, jeton, {"POST", "mesures", R"({"genre":"suspension"})", "cle-2", {}});
    EXPECT_EQ(premiere.statut, 201);
    EXPECT_EQ(seconde.statut, 201);
    EXPECT_EQ(seconde.corps, premiere.corps);
    EXPECT_NE(autre.corps["id"], premiere.corps["id"]);
    EXPECT_EQ(faux.dossiers().dossiers("mesures").size(), 2u);
}

TEST(DossiersFaux, un_id_du_client_deja_tenu_ne_cree_rien) {
    fe::FauxSyndicat faux;
    auto jeton = faux.emettre_jetons().acces;
    const std::string corps = R"({"id":"t-1","titre":"Appeler","porteur":42,"accreditation":"a1"})";
    EXPECT_EQ(envoyer_dossier(faux, jeton, {"POST", "taches", corps, {}, {}}).statut, 201);
    EXPECT_EQ(envoyer_dossier(faux, jeton, {"POST", "taches", corps, {}, {}}).statut, 200);
    ASSERT_EQ(faux.dossiers().dossiers("taches").size(), 1u);
    auto liste = envoyer_dossier(faux, jeton, {"GET", "taches?quand=ouvertes&qui=moi&accreditation=a1", "", {}, {}});
    ASSERT_EQ(liste.corps["taches"].size(), 1u);
    EXPECT_EQ(liste.corps["taches"][0]["porteur"], (json{{"id", 42}, {"nom", "Camille Roy"}}));
    EXPECT_EQ(liste.corps["taches"][0]["groupe"], "sans-date");
    EXPECT_EQ(liste.corps["compte"], (json{{"miennes", 1}, {"retard", 0}, {"ouvertes", 1}, {"sans_porteur", 0}}));
}

TEST(DossiersFaux, une_revision_perimee_est_refusee_avec_le_dossier_courant) {
    fe::FauxSyndicat faux;
    auto jeton = faux.emettre_jetons().acces;
    (void)faux.dossiers().ajouter("griefs", json{{"id", "g 1"}, {"objet", "Horaire"}});
    auto lu = envoyer_dossier(faux, jeton, {"GET", "griefs/g%201", "", {}, {}});
    ASSERT_EQ(lu.corps["revision"], "1");
    auto change = envoyer_dossier(faux, jeton, {"PATCH", "griefs/g%201", R"({"objet":"Paie"})", {}, std::string("1")});
    EXPECT_EQ(change.statut, 200);
    EXPECT_EQ(change.corps["revision"], "2");
    auto refus = envoyer_dossier(faux, jeton, {"PATCH", "griefs/g%201", R"({"objet":"Congé"})", {}, std::string("1")});
    EXPECT_EQ(refus.statut, 409);
    EXPECT_EQ(refus.corps["error"]["code"], "MODIFIE_AILLEURS");
    EXPECT_EQ(refus.corps["error"]["courant"]["objet"], "Paie");
    EXPECT_EQ(refus.corps["error"]["revision"], "2");
    EXPECT_EQ(faux.dossiers().dossiers("griefs")[0]["objet"], "Paie");
}

TEST(DossiersFaux, le_fil_des_changements_donne_les_genres_tenus) {
    fe::FauxSyndicat faux;
    auto jeton = faux.emettre_jetons().acces;
    EXPECT_EQ(envoyer_dossier(faux, jeton, {"GET", "changements?types=taches", "", {}, {}}).corps["objets"], json::object());
    (void)faux.dossiers().ajouter("taches", json{{"id", "t1"}, {"titre", "Appeler"}});
    auto page = envoyer_dossier(faux, jeton, {"GET", "changements?types=taches", "", {}, {}});
    EXPECT_EQ(page.corps["objets"]["taches"][0]["id"], "t1");
    EXPECT_EQ(page.corps["encore"], false);
}
