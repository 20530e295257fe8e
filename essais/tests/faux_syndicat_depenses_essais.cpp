/*
 * Checks how the fake union server computes, stores and decides expense reports, receipts and paid
 * releases. The first test calls the calculator directly; the others post JSON over HTTP through
 * envoyer_depense, then look at the reply and, where creation matters, at the records the fake
 * holds. Each HTTP test builds its own FauxSyndicat, so record counts start from zero.
 */
#include <foliens/essais/faux_syndicat.hpp>
#include <foliens/essais/faux_syndicat_depenses.hpp>
#include <foliens/essais/faux_syndicat_dossiers.hpp>

#include "demande_app.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace fe = foliens::essais;
using nlohmann::json;

namespace {

// Posts one body with a token requested for this call alone and no revision. With no cle the
// Idempotency-Key header is left out, and statut is -1 when no answer came back.
fe::RecuApp envoyer_depense(fe::FauxSyndicat& faux, const std::string& chemin, const json& corps,
                            std::optional<std::string> cle = std::nullopt) {
    return fe::demander_app(faux, faux.emettre_jetons().acces, {"POST", chemin, corps.dump(), std::move(cle), std::nullopt});
}

}  // namespace

// 0.1 + 0.2 in floats is not 0.3: every amount is added in cents.
TEST(DepensesFaux, le_calcul_additionne_les_journees_en_cents) {
    // Numbers arrive as strings with a comma or a point ("0,10" and "0.20"), and both forms must
    // read alike; garde_enfants is a plain count.
    auto calcul = fe::DepensesFaux::calculer(json::parse(R"({
        "accreditation": "a1",
        "jours": [
            {"date": "2025-03-03", "diner": true, "souper": true, "km": "12,5", "divers": "0,10", "heures": "7,5"},
            {"date": "2025-03-04", "dejeuner": true, "coucher": true, "divers": "0.20", "garde_enfants": 2, "garde_periodes": ["soir"]}
        ],
        "salaire": "perdu", "taux_horaire": "31,05"})"));
    // Stops the test on a wrong count, because the lines below index both days.
    ASSERT_EQ(calcul["jours"].size(), 2u);
    // 17.25 + 25.00 meals, 12.5 km at 0.585 = 7.3125 → 7.31, 0.10 miscellaneous.
    EXPECT_EQ(calcul["jours"][0]["total"], "49.66");
    EXPECT_EQ(calcul["jours"][0]["montants"]["deplacement"], "7.31");
    // 12.50 + 120.00 + 2 children × 1 period × 10.00 + 0.20.
    EXPECT_EQ(calcul["jours"][1]["total"], "152.70");
    const auto& t = calcul["totaux"];
    EXPECT_EQ(t["divers"], "0.30");
    // Sum of the two day totals: 49.66 + 152.70.
    EXPECT_EQ(t["frais"], "202.36");
    EXPECT_EQ(t["heures"], "7.50");
    EXPECT_EQ(t["salaire"], "232.88");  // 7.5 h × 31.05 = 232.875 → 232.88
    // Expenses plus salary: 202.36 + 232.88.
    EXPECT_EQ(t["total"], "435.24");
}

TEST(DepensesFaux, un_rapport_repete_avec_la_meme_cle_est_depose_une_fois) {
    fe::FauxSyndicat faux;
    // The extra pair of braces around the day makes jours an array holding one object; without it
    // the day itself would become the value.
    const json corps = {{"accreditation", "a1"}, {"activite", "Arbitrage"}, {"jours", {{{"date", "2025-03-03"}, {"diner", true}}}}};
    auto premiere = envoyer_depense(faux, "depenses/rapports", corps, "cle-r");
    auto seconde = envoyer_depense(faux, "depenses/rapports", corps, "cle-r");
    EXPECT_EQ(premiere.statut, 201);
    EXPECT_EQ(seconde.corps, premiere.corps);
    EXPECT_EQ(premiere.corps["depense"]["montant"], "17.25");
    // An identical reply is not enough: the store must also hold a single record after both posts.
    EXPECT_EQ(faux.dossiers().dossiers("depenses").size(), 1u);
}

TEST(DepensesFaux, un_recu_sans_televersement_termine_est_refuse_et_rien_n_est_cree) {
    fe::FauxSyndicat faux;
    auto refus = envoyer_depense(faux, "depenses/recus", {{"accreditation", "a1"}, {"televersement", "tv-inconnu"}}, "cle-1");
    EXPECT_EQ(refus.statut, 422);
    EXPECT_EQ(refus.corps["error"]["code"], "TELEVERSEMENT_INCONNU");
    EXPECT_TRUE(faux.dossiers().dossiers("depenses").empty());
}

TEST(DepensesFaux, une_depense_approuvee_quitte_la_liste_et_un_refus_demande_un_motif) {
    fe::FauxSyndicat faux;
    (void)faux.dossiers().ajouter("a_approuver", {{"id", "d1"}, {"accreditation", "a1"}});
    (void)faux.dossiers().ajouter("a_approuver", {{"id", "d2"}, {"accreditation", "a1"}});
    // A refusal without motif must leave d1 undecided, otherwise the next call could not succeed.
    EXPECT_EQ(envoyer_depense(faux, "depenses/d1/approbation", {{"decision", "refuser"}}).statut, 422);
    auto refusee = envoyer_depense(faux, "depenses/d1/approbation", {{"decision", "refuser"}, {"motif", "Sans reçu"}});
    EXPECT_EQ(refusee.corps["depense"]["etat"]["libelle"], "Refusée");
    // d1 has already been refused, so a later approval conflicts instead of overturning the
    // decision.
    EXPECT_EQ(envoyer_depense(faux, "depenses/d1/approbation", {{"decision", "approuver"}}).statut, 409);
    auto approuvee = envoyer_depense(faux, "depenses/d2/approbation", {{"decision", "approuver"}});
    EXPECT_EQ(approuvee.corps["depense"]["etat"]["libelle"], "Approuvée");
}

TEST(DepensesFaux, une_liberation_prevue_deux_fois_avec_la_meme_cle_est_creee_une_fois) {
    fe::FauxSyndicat faux;
    const json corps = {{"accreditation", "a1"}, {"date", "2025-03-03"}, {"mode", "syndicat"}, {"heures", "7.50"}};
    auto premiere = envoyer_depense(faux, "liberations", corps, "cle-l");
    auto seconde = envoyer_depense(faux, "liberations", corps, "cle-l");
    EXPECT_EQ(premiere.statut, 201);
    EXPECT_EQ(seconde.corps, premiere.corps);
    // The request sends the code "syndicat"; the label to display is added by the fake.
    EXPECT_EQ(premiere.corps["mode_libelle"], "Le syndicat");
    EXPECT_EQ(faux.dossiers().dossiers("liberations").size(), 1u);
}
