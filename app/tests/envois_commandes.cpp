// The pending-sends commands and their replay through the dispatcher.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <foliens/commun/ids.hpp>
#include <foliens/journal/envois.hpp>

#include "envois_banc.hpp"

namespace foliens::app {
namespace {

using nlohmann::json;
using essais::ReponseFactice;

// Each test gets a fresh bench, so its box, account and server notebook start anew. Tests act
// through commands, then compare the replies with the box on disk, the events and the requests
// received.
class CommandesEnvois : public ::testing::Test {
protected:
    essais_app::BancEnvois banc;

    // Reads the box from disk with the journal's own reader instead of envois_liste, so a check
    // does not rest on the command under test and can see each entry's key and error.
    std::vector<journal::Envoi> boite() {
        journal::ContexteBoite contexte;
        contexte.dossier = banc.banc.dossier / "donnees";
        return journal::lire_envois(contexte);
    }
    // Passes no "cle", so the key of the entry is made by the command. Returns the new entry's id.
    std::string garder(std::string chemin, json corps = json::object()) {
        return banc.ok("envoi_garder", {{"chemin", chemin}, {"corps", corps}, {"libelle", "Grief"}})
            .get<std::string>();
    }
};

// A key given in a recognised UUID form is stored character for character, capitals included; an
// absent or unrecognised one is replaced, not refused.
TEST_F(CommandesEnvois, garde_une_cle_uuid_telle_quelle_et_remplace_les_autres) {
    banc.compte("42");
    const std::string uuid = "3F1C9A2E-7B4D-4E8F-9A0B-1C2D3E4F5A6B";
    // Recognised: hyphenated, hyphenated in braces, 32 bare digits, and the urn:uuid: form. Braces
    // around bare digits are not, so that last key is replaced.
    const std::vector<std::pair<json, bool>> cas = {
        {json(), false},           {json("abc"), false},
        {json(uuid), true},        {json("{" + uuid + "}"), true},
        {json("3f1c9a2e7b4d4e8f9a0b1c2d3e4f5a6b"), true},
        {json("urn:uuid:" + uuid), true},
        {json("{3f1c9a2e7b4d4e8f9a0b1c2d3e4f5a6b}"), false},
    };
    for (const auto& [cle, gardee] : cas) {
        auto arguments = json{{"chemin", "griefs"}, {"corps", nullptr}, {"libelle", "L"}};
        // A null in the table stands for an argument left out, not for one sent as null.
        if (!cle.is_null())
            arguments["cle"] = cle;
        auto id = banc.ok("envoi_garder", arguments).get<std::string>();
        // New entries go to the end of the box, so the last one is the one just kept.
        auto envoi = boite().back();
        EXPECT_EQ(envoi.id, id);
        EXPECT_EQ(envoi.compte, "42");
        EXPECT_TRUE(envoi.corps.is_null());
        if (gardee)
            EXPECT_EQ(envoi.cle, cle.get<std::string>());
        else {
            // The replacement is a UUID of its own, never the entry's id reused.
            EXPECT_TRUE(commun::est_uuid_canonique(envoi.cle)) << envoi.cle;
            EXPECT_NE(envoi.cle, envoi.id);
        }
    }
    auto avant = boite().size();
    // A missing body is refused although an explicit null was accepted above, and a label must be
    // text. The unchanged size shows that neither refusal wrote anything.
    banc.refus("envoi_garder", {{"chemin", "griefs"}, {"libelle", "L"}});
    banc.refus("envoi_garder", {{"chemin", "griefs"}, {"corps", 1}, {"libelle", 3}});
    EXPECT_EQ(boite().size(), avant);
}

TEST_F(CommandesEnvois, un_corps_trop_imbrique_est_refuse_et_aucune_file_ne_se_perd) {
    banc.compte("42");
    auto premier = garder("griefs");
    json profond = json::array();
    // Starts from one empty array and wraps it once per allowed level, which ends one level too
    // deep: 126 arrays against the 125 named in the message.
    for (std::size_t i = 0; i < journal::profondeur_max_corps; ++i)
        profond = json::array({profond});
    EXPECT_EQ(banc.refus("envoi_garder", {{"chemin", "griefs"}, {"corps", profond}, {"libelle", "L"}}),
              json::parse(R"({"code":null,"genre":"serveur","message":"corps trop imbriqué pour la liste des envois )"
                          R"(en attente : au plus 125 niveaux de tableaux et d'objets","passagere":false})"));
    ASSERT_EQ(boite().size(), 1u);
    EXPECT_EQ(boite()[0].id, premier);

    // Two boxes found unreadable in turn are both set aside, each under its own name.
    const auto dossier = banc.banc.dossier / "donnees";
    std::filesystem::copy_file(dossier / "envois.json", dossier / "premiere.json");
    // One byte after the closing bracket is enough to make the box unreadable as a whole. The next
    // garder meets the damage, sets the file aside and writes a new box.
    std::ofstream(dossier / "envois.json", std::ios::app) << "x";
    auto second = garder("depenses");
    std::filesystem::copy_file(dossier / "envois.json", dossier / "seconde.json");
    std::ofstream(dossier / "envois.json", std::ios::app) << "x";
    garder("taches");
    auto lire = [](const std::filesystem::path& chemin) {
        std::ifstream flux(chemin, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(flux), {});
    };
    // The file set aside keeps its damaged bytes exactly, the added "x" included, and the second
    // takes the suffix (2) instead of overwriting the first.
    EXPECT_EQ(lire(dossier / "envois.illisible.json"), lire(dossier / "premiere.json") + "x");
    EXPECT_EQ(lire(dossier / "envois.illisible (2).json"), lire(dossier / "seconde.json") + "x");
    EXPECT_NE(lire(dossier / "envois.illisible (2).json").find(second), std::string::npos);
    EXPECT_EQ(banc.evenements("envois-illisibles").size(), 2u);
}

TEST_F(CommandesEnvois, liste_compte_et_abandonne_pour_le_compte_courant) {
    // Kept before any account is known: it is neither listed nor counted until an account exists,
    // then shows up under account 42.
    banc.ok("envoi_garder", {{"chemin", "griefs"}, {"corps", 1}, {"libelle", "sans compte"}});
    EXPECT_EQ(banc.ok("envois_liste"), json::array());
    EXPECT_EQ(banc.ok("attente_deconnexion"), 0);
    banc.compte("42");
    auto liste = banc.ok("envois_liste");
    ASSERT_EQ(liste.size(), 1u);
    EXPECT_EQ(liste[0]["compte"], "42");
    garder("depenses");
    EXPECT_EQ(banc.ok("attente_deconnexion"), 2);
    EXPECT_EQ(banc.ok("envoi_abandonner", {{"id", liste[0]["id"]}}), json());
    // Giving up an unknown id succeeds and changes nothing: of two entries, only the one really
    // given up is gone.
    EXPECT_EQ(banc.ok("envoi_abandonner", {{"id", "inconnu"}}), json());
    EXPECT_EQ(banc.ok("envois_liste").size(), 1u);
}

// Three entries meet one success, then a passing failure. The run stops at the second, so the
// third is not tried and both stay without an error, ready for the next run.
TEST_F(CommandesEnvois, le_rejeu_envoie_dans_l_ordre_et_s_arrete_sur_un_echec_passager) {
    banc.compte("42");
    banc.connecter();
    auto premier = garder("griefs", {{"b", 1}, {"a", 2}});
    auto second = garder("depenses");
    garder("taches");
    banc.serveur.scripter("POST", "/api/v1/app/griefs", ReponseFactice::json(201, R"({"z":1,"a":{"d":0,"c":1}})"));
    // Two 503 answers cover the first try and its single retry, so the run gives up on this entry
    // after one pause of 3 s.
    banc.serveur.scripter("POST", "/api/v1/app/depenses", ReponseFactice::json(503, "{}"), 2);

    auto envoyes = banc.ok("envois_rejouer");
    // Compared as text: object keys come out sorted at every depth, so the server's "z" before "a"
    // is returned as "a" before "z". The body sent to griefs is sorted the same way.
    EXPECT_EQ(envoyes.dump(),
              R"([{"chemin":"griefs","id":")" + premier + R"(","reponse":{"a":{"c":1,"d":0},"z":1}}])");
    // The payload is the number of entries sent in this run.
    EXPECT_EQ(banc.evenements("envois-partis"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(banc.horloge->pauses(), (std::vector<commun::Duree>{std::chrono::seconds(3)}));
    auto restants = boite();
    ASSERT_EQ(restants.size(), 2u);
    EXPECT_EQ(restants[0].id, second);
    EXPECT_FALSE(restants[0].erreur);
    EXPECT_FALSE(restants[1].erreur);
    auto requetes = banc.serveur.requetes_vers("POST", "/api/v1/app/depenses");
    ASSERT_EQ(requetes.size(), 2u);
    // The retry must carry the key of the first try, so that the server can recognise the same
    // write instead of recording it twice.
    EXPECT_EQ(requetes[0].en_tete("Idempotency-Key"), restants[0].cle);
    EXPECT_EQ(requetes[1].en_tete("Idempotency-Key"), restants[0].cle);
    EXPECT_EQ(banc.serveur.requetes_vers("POST", "/api/v1/app/griefs")[0].corps, R"({"a":2,"b":1})");

    // The next run sends the rest with the same keys.
    EXPECT_EQ(banc.ok("envois_rejouer").size(), 2u);
    // Index 2 is the third request to depenses, after the two that met a 503.
    EXPECT_EQ(banc.serveur.requetes_vers("POST", "/api/v1/app/depenses")[2].en_tete("Idempotency-Key"),
              restants[0].cle);
    EXPECT_TRUE(boite().empty());
}

// A refusal that a retry cannot cure is written on its entry and the run goes on: depenses still
// leaves. Later runs skip the marked entry, so griefs is requested only once.
TEST_F(CommandesEnvois, un_refus_durable_reste_dans_la_boite_et_n_est_plus_envoye) {
    banc.compte("42");
    banc.connecter();
    garder("griefs");
    garder("depenses");
    banc.serveur.scripter(
        "POST", "/api/v1/app/griefs",
        ReponseFactice::json(409, R"({"error":{"code":"MODIFIE_AILLEURS","message":"Changé ailleurs."}})"));
    EXPECT_EQ(banc.ok("envois_rejouer").size(), 1u);
    auto restants = boite();
    ASSERT_EQ(restants.size(), 1u);
    // The stored text is the server's message followed by its code and the HTTP status.
    EXPECT_EQ(restants[0].erreur, "Changé ailleurs. (MODIFIE_AILLEURS, 409)");
    EXPECT_EQ(banc.ok("envois_rejouer"), json::array());
    EXPECT_EQ(banc.serveur.requetes_vers("POST", "/api/v1/app/griefs").size(), 1u);
}

// 426 and a revoked device concern the whole application, not one write. The run stops at the
// first entry, marks none as refused and never reaches depenses.
TEST_F(CommandesEnvois, une_app_perimee_ou_un_appareil_retire_arrete_le_rejeu_sans_rien_refuser) {
    banc.compte("42");
    for (auto reponse : {ReponseFactice::json(426, "{}"),
                         ReponseFactice::json(401, R"({"error":{"code":"APPAREIL_REVOQUE","message":"x"}})")}) {
        // Signs in again each round, so both answers are met with newly issued tokens.
        banc.connecter();
        garder("griefs");
        garder("depenses");
        banc.serveur.scripter("POST", "/api/v1/app/griefs", reponse);
        EXPECT_EQ(banc.ok("envois_rejouer"), json::array());
        // The failure text reads erreur only when the check fails, that is, when it holds a value.
        for (const auto& envoi : boite())
            EXPECT_FALSE(envoi.erreur) << *envoi.erreur;
        EXPECT_TRUE(banc.serveur.requetes_vers("POST", "/api/v1/app/depenses").empty());
        // Empties the box so the next round starts with its own two entries only.
        for (const auto& envoi : boite())
            banc.ok("envoi_abandonner", {{"id", envoi.id}});
    }
}

// Such paths are accepted when kept and refused at replay, before any request is made. Each
// refusal marks its own entry, and the valid one behind them still leaves.
TEST_F(CommandesEnvois, un_chemin_qui_sortirait_de_l_app_n_est_jamais_envoye) {
    banc.compte("42");
    banc.connecter();
    garder("../ostrel/foliens/x");
    garder("https://ailleurs.exemple/vol");
    garder("griefs");
    EXPECT_EQ(banc.ok("envois_rejouer").size(), 1u);
    auto restants = boite();
    ASSERT_EQ(restants.size(), 2u);
    EXPECT_EQ(restants[0].erreur, "chemin refusé : ../ostrel/foliens/x");
    EXPECT_EQ(restants[1].erreur, "chemin refusé : https://ailleurs.exemple/vol");
    // Checks each request the server received, whatever its method, so a path that escaped the
    // application's prefix would show here.
    for (const auto& requete : banc.serveur.requetes())
        EXPECT_EQ(requete.chemin, "/api/v1/app/griefs");
}

}  // namespace
}  // namespace foliens::app
