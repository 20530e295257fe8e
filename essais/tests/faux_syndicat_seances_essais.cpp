/*
 * Drives the in-process fake union server through its application requests on meetings and checks
 * both the answers and what the fake stores. Each test builds its own fake, issues a token, seeds
 * a "seances" record directly in the store, then sends requests with that token. The revision
 * returned by one request feeds the next, so the order of calls within a test matters.
 */
#include <foliens/essais/faux_syndicat.hpp>
#include <foliens/essais/faux_syndicat_dossiers.hpp>
#include <foliens/essais/faux_syndicat_seances.hpp>

#include "demande_app.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace fe = foliens::essais;
using nlohmann::json;

namespace {

// The key comes before the revision, so a call that sends only a revision passes {} in the key's
// place.
fe::RecuApp envoyer_seance(fe::FauxSyndicat& faux, const std::string& jeton, const std::string& methode,
                           const std::string& chemin, const std::string& corps = "",
                           std::optional<std::string> cle = {}, std::optional<std::string> revision = {}) {
    return fe::demander_app(faux, jeton, {methode, chemin, corps, std::move(cle), std::move(revision)});
}

}  // namespace

TEST(SeancesFaux, un_geste_porte_la_revision_et_une_revision_perimee_est_refusee) {
    fe::FauxSyndicat faux;
    auto jeton = faux.emettre_jetons().acces;
    (void)faux.dossiers().ajouter("seances", json{{"id", "s 1"}, {"titre", "CE"}, {"accreditation", "a1"}});
    // The id holds a space, so the path carries it as %20, and the fake must decode it to find "s
    // 1".
    auto fiche = envoyer_seance(faux, jeton, "GET", "seances/s%201");
    ASSERT_EQ(fiche.statut, 200);
    // The seed gave neither a revision nor an agenda: the fake supplies "1", as a string, and an
    // empty array.
    EXPECT_EQ(fiche.corps["revision"], "1");
    EXPECT_EQ(fiche.corps["ordre_du_jour"], json::array());
    auto ajout = envoyer_seance(faux, jeton, "POST", "seances/s%201",
                                R"({"geste":"ordre_du_jour","action":"ajouter","titre":"Griefs","duree":20})", {}, "1");
    ASSERT_EQ(ajout.statut, 200);
    EXPECT_EQ(ajout.corps["revision"], "2");
    EXPECT_EQ(ajout.corps["ordre_du_jour"][0]["titre"], "Griefs");
    // The addition moved the record from "1" to "2", so sending "1" again is stale. The 409
    // carries the current record, from which a caller can start over.
    auto refus = envoyer_seance(faux, jeton, "POST", "seances/s%201", R"({"geste":"statut","statut":"annule"})", {}, "1");
    EXPECT_EQ(refus.statut, 409);
    EXPECT_EQ(refus.corps["error"]["code"], "MODIFIE_AILLEURS");
    EXPECT_EQ(refus.corps["error"]["courant"]["titre"], "CE");
}

TEST(SeancesFaux, une_action_du_proces_verbal_repetee_avec_sa_cle_est_consignee_une_fois) {
    fe::FauxSyndicat faux;
    auto jeton = faux.emettre_jetons().acces;
    (void)faux.dossiers().ajouter("seances", json{{"id", "s1"}, {"titre", "AG"}, {"ordre_du_jour", json::array({{{"id", "p1"}, {"titre", "Ouverture"}}})}});
    auto ouvert = envoyer_seance(faux, jeton, "POST", "seances/s1/pv", R"({"action":"state"})", "k0");
    ASSERT_EQ(ouvert.statut, 200);
    EXPECT_EQ(ouvert.corps["agenda"][0]["label"], "1");
    const std::string note = R"({"action":"note_create","agenda_item_id":"p1","body":"Quorum","client_uid":"k1"})";
    auto premiere = envoyer_seance(faux, jeton, "POST", "seances/s1/pv", note, "k1");
    // Same body and same key: the second answer must equal the first, and the minutes must still
    // hold one entry, not two.
    auto seconde = envoyer_seance(faux, jeton, "POST", "seances/s1/pv", note, "k1");
    EXPECT_EQ(seconde.corps, premiere.corps);
    EXPECT_EQ(faux.seances().proces_verbal("s1")["entries"].size(), 1u);
    auto revision = premiere.corps["meeting"]["revision"].get<long long>();
    auto inchange = envoyer_seance(faux, jeton, "GET", "seances/s1/pv/changements?depuis=" + std::to_string(revision));
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(inchange.corps, (json{{"inchange", true}}));
    // Starting from 0, behind the note's revision, the answer lists the entries instead of
    // "inchange".
    auto change = envoyer_seance(faux, jeton, "GET", "seances/s1/pv/changements?depuis=0");
    EXPECT_EQ(change.corps["entries"][0]["body"], "Quorum");
}

TEST(SeancesFaux, un_suivi_dont_l_id_revient_n_est_inscrit_qu_une_fois) {
    fe::FauxSyndicat faux;
    auto jeton = faux.emettre_jetons().acces;
    (void)faux.dossiers().ajouter("seances", json{{"id", "s1"}, {"titre", "AG"}});
    // No key is sent here, so the repeated id "u1" alone prevents a second entry, and the repeat
    // still answers 200.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(envoyer_seance(faux, jeton, "POST", "seances/s1/suivis", R"({"id":"u1","titre":"Lettre"})").statut, 200);
    EXPECT_EQ(faux.dossiers().dossiers("seances")[0]["suivis"].size(), 1u);
    EXPECT_EQ(envoyer_seance(faux, jeton, "POST", "seances/s1/suivis", "pas du json").statut, 400);
}
