// The dispatcher: name matching, argument decoding and its texts, injected
// states, synchronous and task commands, answers and rejections.

#include <gtest/gtest.h>

#include <foliens/app/commandes.hpp>
#include <foliens/app/mises_a_jour.hpp>
#include <foliens/commun/essayer.hpp>

#include "outils.hpp"

namespace foliens::app {
namespace {

using essais_app::appeler;
using essais_app::Banc;
using essais_app::limite_attente;
using essais_app::RetourAppel;

// A command taking one argument of each wire type.
std::shared_ptr<Table> table_d_essai(std::shared_ptr<std::promise<void>> feu = nullptr) {
    // The table holds three commands: a synchronous echo of its arguments, a task that fails, and
    // a task that waits for `feu`. The last needs a real promise, so a table built without one
    // must not be asked for `essai_attente`.
    auto table = std::make_shared<Table>();
    table->ajouter("essai_arguments", Mode::Synchrone, [](Contexte& ctx) -> Issue {
        // `ESSAYER` leaves the command at the first failure, so the order of these reads decides
        // which key a refusal names. `{"texte":5}` lacks four required keys, yet only `texte` is
        // reported.
        auto texte = ESSAYER(argument<std::string>(ctx, "texte"));
        // A missing key and an explicit null both give an empty option. This is the one argument
        // here that may be left out.
        auto option = ESSAYER(argument<std::optional<std::string>>(ctx, "option"));
        auto position = ESSAYER(argument<std::uint32_t>(ctx, "position"));
        auto id = ESSAYER(argument<std::int64_t>(ctx, "id"));
        auto octets = ESSAYER(argument<Octets>(ctx, "octets"));
        // A raw JSON argument accepts null as a value; only a missing key is refused.
        auto corps = ESSAYER(argument<nlohmann::json>(ctx, "corps"));
        // The ordered variant keeps the keys as they are inserted, so the expected texts can be
        // compared byte for byte in this order.
        nlohmann::ordered_json echo;
        echo["texte"] = texte;
        echo["option"] = option ? nlohmann::ordered_json(*option) : nlohmann::ordered_json(nullptr);
        echo["position"] = position;
        echo["id"] = id;
        echo["octets"] = octets;
        echo["corps"] = corps;
        return repondre(echo);
    });
    // The failure is a structured error, not a text, and so reaches the caller as an object.
    table->ajouter("essai_erreur", Mode::Tache, [](Contexte&) -> Issue {
        return std::unexpected(rejet_commande(erreur_serveur("Type de fichier non accepté.")));
    });
    // The shared pointer is captured by value, so the promise lives as long as the command that
    // waits on it.
    table->ajouter("essai_attente", Mode::Tache, [feu](Contexte&) -> Issue {
        // The bounded wait turns a test that never gives the signal into a refusal instead of a
        // hang. `get_future` may be called once per promise, so this command can run once per
        // table.
        if (feu->get_future().wait_for(limite_attente) != std::future_status::ready)
            return std::unexpected(rejet_texte("le test n'a pas donné le feu"));
        return repondre(nlohmann::json("fini"));
    });
    return table;
}

// One row of the decoding table. `json` is the complete answer text; for a refusal that is a JSON
// string, with its outer quotes included.
struct CasArgument {
    // GoogleTest builds the test name from this, so it must be unique and hold only letters,
    // digits and underscores.
    std::string nom;
    std::string arguments;
    bool acceptee;
    std::string json;
};

// ctest and failures name the case, not its bytes.
void PrintTo(const CasArgument& cas, std::ostream* sortie) { *sortie << cas.nom; }

class ArgumentsEnvoyes : public testing::TestWithParam<CasArgument> {};

// Each case gets its own bench and dispatcher. Comparing the whole answer pins the wording of the
// refusals as well as the verdict.
TEST_P(ArgumentsEnvoyes, decode_chaque_type_avec_les_textes_du_lecteur) {
    Banc banc;
    Repartiteur repartiteur(*banc.app, table_d_essai());
    auto reponse = appeler(repartiteur, "essai_arguments", GetParam().arguments);
    EXPECT_EQ(reponse.acceptee, GetParam().acceptee);
    EXPECT_EQ(reponse.json, GetParam().json);
}

// The braces are left out so that a case can append further keys before closing the object.
const std::string base = R"("texte":"a","position":7,"id":-3,"octets":[0,255],"corps":{"x":1})";
// Opens the JSON string and the backtick around the key. Each case continues with the key's name
// and closes both.
const std::string prefixe = "\"invalid args `";

// The numeric cases sit just past the limits: 4294967296 is one above the largest u32 and
// 9223372036854775808 one above the largest i64. A whole number out of range is an `invalid
// value`, while a fraction or a text is an `invalid type`. An unknown key is ignored, and a
// payload that is not an object counts as lacking the first key read.
INSTANTIATE_TEST_SUITE_P(
    Cas, ArgumentsEnvoyes,
    testing::Values(
        CasArgument{"complet", "{" + base + R"(,"option":"o","inconnu":true})", true,
                    R"({"texte":"a","option":"o","position":7,"id":-3,"octets":[0,255],"corps":{"x":1}})"},
        CasArgument{"optionnel_nul", "{" + base + R"(,"option":null})", true,
                    R"({"texte":"a","option":null,"position":7,"id":-3,"octets":[0,255],"corps":{"x":1}})"},
        CasArgument{"json_nul_present", R"({"texte":"a","position":7,"id":-3,"octets":[],"corps":null})", true,
                    R"({"texte":"a","option":null,"position":7,"id":-3,"octets":[],"corps":null})"},
        CasArgument{"cle_manquante", R"({"texte":"a","id":1,"octets":[],"corps":1})", false,
                    prefixe + "position` for command `essai_arguments`: command essai_arguments missing required key position\""},
        CasArgument{"json_manquant", R"({"texte":"a","position":1,"id":1,"octets":[]})", false,
                    prefixe + "corps` for command `essai_arguments`: command essai_arguments missing required key corps\""},
        CasArgument{"texte_d_un_autre_type", R"({"texte":5})", false,
                    prefixe + "texte` for command `essai_arguments`: invalid type: integer `5`, expected a string\""},
        CasArgument{"u32_negatif", R"({"texte":"a","position":-1})", false,
                    prefixe + "position` for command `essai_arguments`: invalid value: integer `-1`, expected u32\""},
        CasArgument{"u32_trop_grand", R"({"texte":"a","position":4294967296})", false,
                    prefixe + "position` for command `essai_arguments`: invalid value: integer `4294967296`, expected u32\""},
        CasArgument{"i64_fraction", R"({"texte":"a","position":1,"id":1.5})", false,
                    prefixe + "id` for command `essai_arguments`: invalid type: floating point `1.5`, expected i64\""},
        CasArgument{"i64_trop_grand", R"({"texte":"a","position":1,"id":9223372036854775808})", false,
                    prefixe + "id` for command `essai_arguments`: invalid value: integer `9223372036854775808`, expected i64\""},
        CasArgument{"octet_hors_limite", R"({"texte":"a","position":1,"id":1,"octets":[1,300]})", false,
                    prefixe + "octets` for command `essai_arguments`: invalid value: integer `300`, expected u8\""},
        CasArgument{"octets_en_texte", R"({"texte":"a","position":1,"id":1,"octets":"abc"})", false,
                    prefixe + "octets` for command `essai_arguments`: invalid type: string \\\"abc\\\", expected a sequence\""},
        CasArgument{"charge_qui_n_est_pas_un_objet", "[1,2]", false,
                    prefixe + "texte` for command `essai_arguments`: command essai_arguments missing required key texte\""}),
    [](const auto& info) { return info.param.nom; });

TEST(Repartiteur, refuse_un_corps_brut_la_ou_une_valeur_est_attendue) {
    Banc banc;
    Repartiteur repartiteur(*banc.app, table_d_essai());
    plateforme::Appel appel;
    appel.nom = "essai_arguments";
    // A raw body takes the place of JSON arguments. The refusal says so, instead of calling the
    // key missing as it would for an empty object.
    appel.corps = "octets";
    auto reponse = appeler(repartiteur, std::move(appel));
    EXPECT_FALSE(reponse.acceptee);
    EXPECT_EQ(reponse.json, "\"invalid args `texte` for command `essai_arguments`: command essai_arguments expected a "
                            "value for key texte but the IPC call used a bytes payload\"");
}

TEST(Repartiteur, refuse_les_noms_hors_de_la_table_tels_quels) {
    Banc banc;
    Repartiteur repartiteur(*banc.app, table_des_commandes());
    // Near misses of a real command: another case, one letter more, a space before or after, then
    // a plugin name and the empty name. The match is exact, with no trimming, and the refusal
    // repeats the name as received.
    for (std::string nom : {"Version_app", "version_apps", " version_app", "version_app ", "plugin:terrain|numeriser", ""}) {
        auto reponse = appeler(repartiteur, nom);
        EXPECT_FALSE(reponse.acceptee) << nom;
        EXPECT_EQ(reponse.json, nlohmann::json("Command " + nom + " not found").dump()) << nom;
    }
}

TEST(Repartiteur, une_commande_synchrone_repond_avant_de_rendre_la_main) {
    Parametres parametres;
    // The pre-release suffix must come back untouched, which a reader that kept only the three
    // numbers would lose.
    parametres.version = "1.2.3-rc.1";
    Banc banc(std::move(parametres));
    Repartiteur repartiteur(*banc.app, table_des_commandes());
    std::optional<plateforme::Reponse> recue;
    plateforme::Appel appel;
    appel.nom = "version_app";
    repartiteur.repartir(std::move(appel), [&](plateforme::Reponse r) { recue = std::move(r); });
    // Nothing waits between the call and this check, so the test passes only if the callback ran
    // inside `repartir`.
    ASSERT_TRUE(recue.has_value());
    EXPECT_TRUE(recue->acceptee);
    EXPECT_EQ(recue->json, "\"1.2.3-rc.1\"");
}

TEST(Repartiteur, une_tache_ne_bloque_pas_l_appelant) {
    Banc banc;
    auto feu = std::make_shared<std::promise<void>>();
    Repartiteur repartiteur(*banc.app, table_d_essai(feu));
    RetourAppel retour;
    plateforme::Appel appel;
    appel.nom = "essai_attente";
    // The command waits for the test; the dispatcher must return first.
    repartiteur.repartir(std::move(appel), retour.repondre());
    // The signal is given only after `repartir` has returned. A dispatcher that ran the task on
    // the calling thread would wait for it until the limit and then get the refusal instead of
    // `fini`.
    feu->set_value();
    auto reponse = retour.attendre("essai_attente");
    EXPECT_TRUE(reponse.acceptee);
    EXPECT_EQ(reponse.json, "\"fini\"");
}

TEST(Repartiteur, rejette_un_enregistrement_par_un_objet_aux_cles_triees) {
    Banc banc;
    Repartiteur repartiteur(*banc.app, table_d_essai());
    auto reponse = appeler(repartiteur, "essai_erreur");
    EXPECT_FALSE(reponse.acceptee);
    // The keys come out in alphabetical order, and `code` is present as null rather than left out.
    // Refused arguments, by contrast, are rejected with a plain string.
    EXPECT_EQ(reponse.json, R"({"code":null,"genre":"serveur","message":"Type de fichier non accepté.","passagere":false})");
}

TEST(Repartiteur, un_etat_non_enregistre_est_refuse_avec_le_texte_de_la_coquille) {
    Banc banc;  // no set-up: no state registered
    Repartiteur repartiteur(*banc.app, table_des_commandes());
    // Each state under its own key: `envois` for the pending-sends box.
    const std::pair<const char*, const char*> cas[] = {
        {"installer_mise_a_jour", "etat"}, {"envoi_garder", "envois"},       {"envois_liste", "envois"},
        {"attente_deconnexion", "envois"}, {"envoi_abandonner", "envois"},
    };
    // Each command is refused for its missing state, and the refusal names the key under which
    // that command asks for it, so a renamed key shows up here.
    for (const auto& [commande, cle] : cas) {
        auto reponse = appeler(repartiteur, commande);
        EXPECT_FALSE(reponse.acceptee);
        EXPECT_EQ(reponse.json, std::string("\"state not managed for field `") + cle + "` on command `" + commande +
                                    "`. You must call `.manage()` before using this command\"");
    }
}

TEST(Repartiteur, retient_les_appels_pendant_la_mise_en_place) {
    Banc banc;
    Repartiteur repartiteur(*banc.app, table_des_commandes());
    // From here on calls are kept back, even those of synchronous commands, so the callback must
    // not have run when `repartir` returns.
    repartiteur.retenir();
    std::optional<plateforme::Reponse> recue;
    plateforme::Appel appel;
    appel.nom = "version_app";
    repartiteur.repartir(std::move(appel), [&](plateforme::Reponse r) { recue = std::move(r); });
    EXPECT_FALSE(recue.has_value());
    repartiteur.liberer();
    // Checked right after `liberer`, so the retained synchronous call has to be answered before
    // that function returns.
    ASSERT_TRUE(recue.has_value());
    EXPECT_TRUE(recue->acceptee);
}

TEST(Table, garde_le_premier_enregistrement_d_un_nom) {
    Table table;
    EXPECT_TRUE(table.ajouter("compte", Mode::Tache, [](Contexte&) -> Issue { return repondre_nul(); }));
    // The second registration is turned down and changes nothing: the mode stays `Tache`, not the
    // `Synchrone` offered here.
    EXPECT_FALSE(table.ajouter("compte", Mode::Synchrone, [](Contexte&) -> Issue { return repondre_nul(); }));
    ASSERT_NE(table.trouver("compte"), nullptr);
    EXPECT_EQ(table.trouver("compte")->mode, Mode::Tache);
    // The lookup takes whole names, so a prefix of a registered one finds nothing.
    EXPECT_EQ(table.trouver("compt"), nullptr);
}

}  // namespace
}  // namespace foliens::app
