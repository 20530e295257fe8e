/*
 * Tests member search and disciplinary measures on the fake server: creation, expiry, filters,
 * counts and attached documents. tenir_membres first fills the store, because a measure is posted
 * with a member id alone and the fake completes it from the members held. Requests then go through
 * demander_mesures, and the replies are checked against those records.
 */
#include <foliens/essais/faux_syndicat.hpp>
#include <foliens/essais/faux_syndicat_dossiers.hpp>

#include "demande_app.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace fe = foliens::essais;
using nlohmann::json;

namespace {

// An empty cle means that no Idempotency-Key is sent, and no revision is ever sent. A token is
// requested for each call.
fe::RecuApp demander_mesures(fe::FauxSyndicat& faux, const std::string& methode, const std::string& chemin,
                             const std::string& corps = "", const std::string& cle = "") {
    return fe::demander_app(faux, faux.emettre_jetons().acces,
                            {methode, chemin, corps, cle.empty() ? std::nullopt : std::optional(cle), std::nullopt});
}

// Holds the same person, u7, under both a1 and b2, and u8 under a1 only, so a search that ignores
// the accreditation gives a wrong count.
void tenir_membres(fe::FauxSyndicat& faux) {
    for (auto union_ : {"a1", "b2"})
        (void)faux.dossiers().ajouter("membres", json{{"id", "u7"}, {"nom", "Léa Tremblay"}, {"departement", "Entrepôt"},
                                                      {"accreditation", union_}});
    (void)faux.dossiers().ajouter("membres", json{{"id", "u8"}, {"nom", "Luc Roy"}, {"accreditation", "a1"}});
}

}  // namespace

TEST(MesuresFaux, la_recherche_de_membres_repond_par_syndicat_sans_casse) {
    fe::FauxSyndicat faux;
    tenir_membres(faux);
    for (auto union_ : {"a1", "b2"}) {
        // The query is LÉA in percent-encoded UTF-8, while the name held is Léa: case must be
        // ignored for accented letters too.
        auto r = demander_mesures(faux, "GET", std::string("membres?accreditation=") + union_ + "&q=L%C3%89A");
        ASSERT_EQ(r.statut, 200);
        ASSERT_EQ(r.corps["membres"].size(), 1u) << union_;
        EXPECT_EQ(r.corps["membres"][0]["id"], "u7");
    }
    // Luc exists, but only in a1.
    EXPECT_EQ(demander_mesures(faux, "GET", "membres?accreditation=b2&q=Luc").corps["membres"].size(), 0u);
}

TEST(MesuresFaux, une_mesure_creee_une_fois_par_cle_avec_son_membre_sa_caducite_et_ses_comptes) {
    fe::FauxSyndicat faux;
    tenir_membres(faux);
    // The two adjacent literals join into one JSON text.
    const std::string corps =
        R"({"membre":"u7","type":"suspension","libelle":"Suspension de 3 jours","date":"2026-03-03","motif":"Retards",)"
        R"("statut":"non_contestee","grief":null,"caducite_mois":18})";
    auto premiere = demander_mesures(faux, "POST", "mesures", corps, "cle-1");
    auto seconde = demander_mesures(faux, "POST", "mesures", corps, "cle-1");
    ASSERT_EQ(premiere.statut, 201);
    EXPECT_EQ(seconde.corps, premiere.corps);
    ASSERT_EQ(faux.dossiers().dossiers("mesures").size(), 1u);
    // A lapsed one: its expiry date is past.
    (void)demander_mesures(faux, "POST", "mesures",
                           R"({"membre":"u8","type":"avis_ecrit","date":"2020-01-01","statut":"contestee","caducite_date":"2021-01-01"})",
                           "cle-2");
    auto actives = demander_mesures(faux, "GET", "mesures?etat=actives&q=l%C3%A9a");
    ASSERT_EQ(actives.corps["mesures"].size(), 1u);
    const auto& m = actives.corps["mesures"][0];
    // Built from the bare "u7" of the request; the accreditation is not part of it.
    EXPECT_EQ(m["membre"], (json{{"id", "u7"}, {"nom", "Léa Tremblay"}, {"departement", "Entrepôt"}}));
    EXPECT_EQ(m["caducite"]["mois"], 18);
    // True here, where the 18 months came with the request.
    EXPECT_EQ(m["caducite"]["saisie"], true);
    EXPECT_EQ(m["caduque"], false);
    EXPECT_EQ(m["type_libelle"], "Suspension");
    auto toutes = demander_mesures(faux, "GET", "mesures?etat=caduques");
    ASSERT_EQ(toutes.corps["mesures"].size(), 1u);
    EXPECT_EQ(toutes.corps["mesures"][0]["caduque"], true);
    // The counts ignore the etat filter: the list holds one lapsed measure, yet toutes is 2. The
    // lapsed one was posted as contestee, but that count is 0, so the two status counts cover
    // active measures only.
    EXPECT_EQ(toutes.corps["comptes"],
              (json{{"actives", 1}, {"contestee", 0}, {"non_contestee", 1}, {"caduques", 1}, {"toutes", 2}}));
}

// Both documents point at the same id and differ only in target type, so matching on the id alone
// would return two.
TEST(MesuresFaux, une_mesure_lue_porte_ses_pieces) {
    fe::FauxSyndicat faux;
    tenir_membres(faux);
    auto id = demander_mesures(faux, "POST", "mesures", R"({"membre":"u7","type":"avis_verbal"})", "cle-1").corps["id"];
    // The get<std::string>() below would throw on anything but a string.
    ASSERT_TRUE(id.is_string());
    (void)faux.dossiers().ajouter("pieces", json{{"cible", {{"type", "mesure"}, {"id", id}}}, {"titre", "Lettre"}});
    (void)faux.dossiers().ajouter("pieces", json{{"cible", {{"type", "grief"}, {"id", id}}}, {"titre", "Autre"}});
    auto lue = demander_mesures(faux, "GET", "mesures/" + id.get<std::string>());
    ASSERT_EQ(lue.statut, 200);
    ASSERT_EQ(lue.corps["pieces"].size(), 1u);
    EXPECT_EQ(lue.corps["pieces"][0]["titre"], "Lettre");
    EXPECT_EQ(lue.corps["puis_verser"], true);
    EXPECT_EQ(demander_mesures(faux, "GET", "mesures/absente").statut, 404);
}
