// `depart`: the start-up's chain in one answer, each part as its own command
// answers it, the account only after a status that succeeded, the offline
// copies only for the account that has them.

#include <gtest/gtest.h>

#include <foliens/app/commandes.hpp>
#include <foliens/app/familles.hpp>

#include <mutex>

#include "outils.hpp"

namespace foliens::app {
namespace {

using essais_app::appeler;
using essais_app::Banc;

struct CasDepart {
    std::string nom;
    bool statut_reussi;
    std::string compte;                // the account's answer
    std::vector<std::string> appels;   // the commands run, in order
    std::string reponse;               // the whole answer
};

void PrintTo(const CasDepart& cas, std::ostream* sortie) { *sortie << cas.nom; }

class Depart : public testing::TestWithParam<CasDepart> {};

TEST_P(Depart, donne_chaque_reponse_telle_quelle_et_s_arrete_ou_le_chargement_s_arrete) {
    const auto& cas = GetParam();
    std::mutex mutex;
    std::vector<std::string> appels;
    // The lock keeps the list whole whichever thread the dispatcher runs a stub on. The stubs hold
    // this lambda and the case by reference, so these locals are declared before the dispatcher
    // and outlive it.
    const auto noter = [&](Contexte& ctx) {
        std::lock_guard verrou(mutex);
        std::string appel(ctx.commande);
        // Two tests because there are two layers: the argument was read without error, and it
        // holds a value. A call with the path "moi" is noted as "app_relire moi", one without a
        // path as the bare command name.
        if (auto chemin = argument<std::optional<std::string>>(ctx, "chemin"); chemin && *chemin) appel += " " + **chemin;
        appels.push_back(appel);
    };
    auto table = std::make_shared<Table>();
    table->ajouter("demarrer", Mode::Tache, [&](Contexte& ctx) -> Issue {
        noter(ctx);
        return repondre_json_brut(R"({"racine":null,"detectee":null,"rulva":false})");
    });
    table->ajouter("rulva_etat", Mode::Tache, [&](Contexte& ctx) -> Issue {
        noter(ctx);
        // A rejection made of plain text must come out as a JSON string under "valeur", where the
        // one from `annonces_etat` comes out as an object.
        if (!cas.statut_reussi) return std::unexpected(rejet_texte("Trousseau verrouillé"));
        return repondre_json_brut(R"({"connecte":true})");
    });
    table->ajouter("annonces_etat", Mode::Tache, [&](Contexte& ctx) -> Issue {
        noter(ctx);
        // Rejects in every case, yet the account is still asked when the status succeeded: a
        // failure here does not stop the chain.
        return std::unexpected(rejet_talk("dossier", "Dossier absent"));
    });
    table->ajouter("compte", Mode::Tache, [&](Contexte& ctx) -> Issue {
        noter(ctx);
        return repondre_json_brut(cas.compte);
    });
    // Through the argument reader, as the command does: a bad argument would reject.
    table->ajouter("app_relire", Mode::Synchrone, [&](Contexte& ctx) -> Issue {
        noter(ctx);
        auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
        // A null result must stay in the answer as "valeur":null with "ok":true, and not be
        // dropped.
        if (chemin == "moi") return repondre_nul();
        return repondre_json_brut(R"({"donnees":{"a_repondre":[]},"hors_ligne":true,"quand_ms":1})");
    });
    enregistrer_commande_depart(*table);
    Banc banc;
    Repartiteur repartiteur(*banc.app, table);
    auto reponse = appeler(repartiteur, "depart");
    // The command itself is accepted even when some of its parts were rejected; their failures
    // travel inside the answer.
    EXPECT_TRUE(reponse.acceptee);
    EXPECT_EQ(reponse.json, cas.reponse);
    EXPECT_EQ(appels, cas.appels);
}

// Ends on a comma, so that a case continues straight with its "compte" key. It holds a successful
// status, which is why the last case spells out its own beginning.
const std::string debut =
    R"({"demarrer":{"ok":true,"valeur":{"racine":null,"detectee":null,"rulva":false}},)"
    R"("rulva_etat":{"ok":true,"valeur":{"connecte":true}},)"
    R"("annonces_etat":{"ok":false,"valeur":{"genre":"dossier","message":"Dossier absent"}},)";
const std::string moi = R"("moi":{"ok":true,"valeur":null})";
const std::string a_venir = R"("a-venir":{"ok":true,"valeur":{"donnees":{"a_repondre":[]},"hors_ligne":true,"quand_ms":1}})";
const std::vector<std::string> chaine{"demarrer", "rulva_etat", "annonces_etat", "compte"};
// Takes the list by value, so `chaine` itself stays unchanged for the other cases.
const auto avec = [](std::vector<std::string> debut, std::initializer_list<std::string> suite) {
    debut.insert(debut.end(), suite);
    return debut;
};
// Not a member, with the union's folders: both offline copies are read, "moi" then "a-venir".
const std::string conseiller = R"({"connecte":true,"membre":false,"syndicat":true})";
// Without the union's folders only "moi" is read.
const std::string sans_syndicat = R"({"connecte":true,"membre":false,"syndicat":false})";
// A member gets no offline copy, even with "syndicat" true.
const std::string un_membre = R"({"connecte":true,"membre":true,"syndicat":true})";
const std::string personne = R"({"connecte":false,"membre":false,"syndicat":false})";

// The case's name becomes the test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cas, Depart,
    testing::Values(
        CasDepart{"un_conseiller_avec_les_dossiers_du_syndicat", true, conseiller,
                  avec(chaine, {"app_relire moi", "app_relire a-venir"}),
                  debut + R"("compte":{"ok":true,"valeur":)" + conseiller + R"(},"relire":{)" + moi + "," + a_venir + "}}"},
        CasDepart{"un_conseiller_sans_les_dossiers_du_syndicat", true, sans_syndicat,
                  avec(chaine, {"app_relire moi"}),
                  debut + R"("compte":{"ok":true,"valeur":)" + sans_syndicat + R"(},"relire":{)" + moi + "}}"},
        CasDepart{"un_membre", true, un_membre, chaine,
                  debut + R"("compte":{"ok":true,"valeur":)" + un_membre + R"(},"relire":{}})"},
        CasDepart{"personne_de_connecte", true, personne, chaine,
                  debut + R"("compte":{"ok":true,"valeur":)" + personne + R"(},"relire":{}})"},
        CasDepart{"un_statut_en_echec_n_envoie_pas_le_compte", false, conseiller,
                  {"demarrer", "rulva_etat", "annonces_etat"},
                  R"({"demarrer":{"ok":true,"valeur":{"racine":null,"detectee":null,"rulva":false}},)"
                  R"("rulva_etat":{"ok":false,"valeur":"Trousseau verrouillé"},)"
                  R"("annonces_etat":{"ok":false,"valeur":{"genre":"dossier","message":"Dossier absent"}},)"
                  R"("compte":null,"relire":{}})"}),
    [](const auto& info) { return info.param.nom; });

TEST(Depart, est_dans_la_table_des_commandes) {
    EXPECT_NE(table_des_commandes()->trouver("depart"), nullptr);
}

}  // namespace
}  // namespace foliens::app
