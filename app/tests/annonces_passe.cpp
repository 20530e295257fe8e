// The send-pass driver: what it merges where, and how it ends.

#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>

#include <foliens/app/envois.hpp>
#include <foliens/app/notes_journal.hpp>
#include <foliens/journal/index.hpp>
#include <foliens/essais/fichiers_essais.hpp>

#include "envois_banc.hpp"

namespace foliens::app {
namespace {

using nlohmann::json;
using essais::ReponseFactice;

using essais::lire;

// Runs the send pass against the bench's fake server, with each test starting signed in and with
// the notebook "Paie" created. That creation already leaves two journal entries, folien:Paie and
// section:Paie/Notes, which the expected counts and key lists below include. The tests act through
// commands, then compare the answer with the journal on disk, the state in memory and what the
// server received.
class PasseAnnonces : public ::testing::Test {
protected:
    essais_app::BancEnvois banc;

    void SetUp() override {
        banc.connecter();
        banc.ok("creer_folien", {{"nom", "Paie"}});
    }

    // The journal is copied into a static so that the returned pointer outlives the call. The next
    // call overwrites that copy, so finish with one result before asking for another. Gives null
    // when no entry has the key.
    const journal::Entree* entree(const std::string& cle) {
        static journal::Journal copie;
        copie = copie_journal(*banc.etat)->journal;
        for (const auto& e : copie.entrees)
            if (e.cle == cle)
                return &e;
        return nullptr;
    }
};

TEST_F(PasseAnnonces, relancer_est_un_booleen_exige) {
    const std::string prefixe = "invalid args `relancer` for command `annonces_envoyer`: ";
    EXPECT_EQ(banc.refus("annonces_envoyer"),
              json(prefixe + "command annonces_envoyer missing required key relancer"));
    EXPECT_EQ(banc.refus("annonces_envoyer", {{"relancer", nullptr}}), json(prefixe + "invalid type: null, expected a boolean"));
    EXPECT_EQ(banc.refus("annonces_envoyer", {{"relancer", 1}}),
              json(prefixe + "invalid type: integer `1`, expected a boolean"));
}

TEST_F(PasseAnnonces, le_resultat_revient_au_journal_de_la_racine_d_origine) {
    auto autre = banc.banc.dossier / "autres";
    std::filesystem::create_directories(autre);
    // The user picks another root while the pass waits on the server.
    banc.ostrel.sur_ecriture([&](const essais::RequeteRecue&) {
        // The hook removes itself first, so the root changes during one write and the pass's later
        // writes go through untouched.
        banc.ostrel.sur_ecriture(nullptr);
        (void)fixer_racine(*banc.banc.app, *banc.etat, autre);
    });
    EXPECT_EQ(banc.ok("annonces_envoyer", {{"relancer", false}}), json::parse(R"({"en_attente":0,"bloquees":[]})"));
    // What was sent is removed from the journal of the root the pass started on, which ends as an
    // empty array; the newly picked root gets no journal file.
    EXPECT_EQ(lire(banc.racine / ".foliens/journal.json"), "[]");
    EXPECT_FALSE(std::filesystem::exists(autre / ".foliens/journal.json"));
    EXPECT_EQ(compter_annonces(*banc.etat).en_attente, 0u);
}

TEST_F(PasseAnnonces, une_relance_demandee_pendant_la_passe_tient_apres_la_fusion) {
    auto x = banc.ok("creer_note", {{"section", "Paie/Notes"}, {"titre", "X"}, {"position", 0}});
    auto y = banc.ok("creer_note", {{"section", "Paie/Notes"}, {"titre", "Y"}, {"position", 1}});
    // The failure is scripted for X's own page id, so the notebook, the section and Y are sent and
    // X stays behind, blocked with its text built as "message (code, status)".
    banc.serveur.scripter("PUT", "/api/v1/ostrel/pages/" + x["id"].get<std::string>(),
                          ReponseFactice::json(404, R"({"error":{"code":"INTROUVABLE","message":"Non."}})"));
    auto premier = banc.ok("annonces_envoyer", {{"relancer", false}});
    EXPECT_EQ(premier["bloquees"], json::parse(R"j([["Paie/Notes/X.md","Non. (INTROUVABLE, 404)"]])j"));

    // Y is saved again; while its request runs, the user asks for a new attempt.
    auto lue = banc.ok("lire_note", {{"chemin", y["chemin"]}});
    // Saving Y gives the second pass something to write. X is blocked and `relancer` is false, so
    // without this save no write would fire the hook.
    banc.ok("enregistrer_note", {{"chemin", y["chemin"]}, {"corps", "y"}, {"version", lue["version"]}});
    json pendant;
    banc.ostrel.sur_ecriture([&](const essais::RequeteRecue&) {
        banc.ostrel.sur_ecriture(nullptr);
        // This nested call unblocks X in the journal while the outer pass, begun when X was still
        // blocked, is waiting for its answer about Y.
        pendant = banc.ok("annonces_envoyer", {{"relancer", true}});
    });
    auto second = banc.ok("annonces_envoyer", {{"relancer", false}});
    EXPECT_EQ(pendant["bloquees"], json::array());  // its own pass was refused by the permit
    // Y has gone and X is the one entry waiting: merging the outer pass's result must not put back
    // the block it saw when it started.
    EXPECT_EQ(second, json::parse(R"({"en_attente":1,"bloquees":[]})"));
    const auto* relancee = entree("page:Paie/Notes/X.md");
    ASSERT_NE(relancee, nullptr);
    EXPECT_FALSE(relancee->bloquee);
    EXPECT_EQ(relancee->prochain, 0u);
}

// A second instance of the program on the same root: its own state, the same
// journal file. What each records, and the pass of one, keep the other's entries.
TEST_F(PasseAnnonces, deux_instances_sur_une_racine_gardent_les_entrees_l_une_de_l_autre) {
    Etat autre;
    // Reads the keys from disk at each call, so it shows what both instances wrote, whatever
    // either holds in memory.
    const auto cles = [&] {
        std::vector<std::string> cles;
        for (const auto& e : journal::charger_journal(banc.racine).entrees) cles.push_back(e.cle);
        return cles;
    };
    banc.ok("creer_note", {{"section", "Paie/Notes"}, {"titre", "X"}, {"position", 0}});
    ASSERT_TRUE(noter_annonces(autre, banc.racine, journal::IntentionPage{"Paie/Notes/Y.md"}));
    banc.ok("creer_note", {{"section", "Paie/Notes"}, {"titre", "Z"}, {"position", 1}});
    // Y stands between X and Z: the bench's later write kept the entry the other instance had
    // added and put its own after it.
    EXPECT_EQ(cles(), (std::vector<std::string>{"folien:Paie", "section:Paie/Notes", "page:Paie/Notes/X.md",
                                                "page:Paie/Notes/Y.md", "page:Paie/Notes/Z.md"}));
    // The other records a page while this one's pass waits on the server.
    banc.ostrel.sur_ecriture([&](const essais::RequeteRecue&) {
        banc.ostrel.sur_ecriture(nullptr);
        ASSERT_TRUE(noter_annonces(autre, banc.racine, journal::IntentionPage{"Paie/Notes/W.md"}));
    });
    banc.ok("annonces_envoyer", {{"relancer", false}});
    const auto apres = cles();
    // W was recorded after the pass had begun, so the final merge has to keep it, while X, which
    // was sent, has to be gone.
    EXPECT_NE(std::find(apres.begin(), apres.end(), "page:Paie/Notes/W.md"), apres.end());
    EXPECT_EQ(std::find(apres.begin(), apres.end(), "page:Paie/Notes/X.md"), apres.end());
}

TEST_F(PasseAnnonces, un_appareil_retire_arrete_la_passe_et_garde_ce_qui_a_ete_appris) {
    // The notebook is sent before its sections, so its own PUT succeeds and the section's PUT is
    // the one that meets the 401.
    banc.serveur.scripter("PUT", "/api/v1/ostrel/sections/*",
                          ReponseFactice::json(401, R"({"error":{"code":"APPAREIL_REVOQUE","message":"x"}})"));
    auto refus = banc.refus("annonces_envoyer", {{"relancer", false}});
    EXPECT_EQ(refus, "Cet appareil a été retiré de votre compte QuorvaneWeb.");
    // The notebook was created before the refusal: its index is kept.
    auto index = journal::charger_index(banc.racine, "Paie", "Mon espace/Foliens");
    ASSERT_TRUE(index);
    EXPECT_EQ(banc.ostrel.objets("foliens").count(index->arbre.folien.id), 1u);
    // The device was wiped then and there; the notebook's journal stays on
    // disk with the section entry as it was, to be sent once signed in again.
    EXPECT_EQ(banc.evenements("appareil-revoque"), (std::vector<std::string>{"null"}));
    auto journal = journal::charger_journal(banc.racine);
    auto section = std::find_if(journal.entrees.begin(), journal.entrees.end(),
                                [](const journal::Entree& e) { return e.cle == "section:Paie/Notes"; });
    ASSERT_NE(section, journal.entrees.end());
    // The refusal concerns the device, not the section, so the entry carries neither a block nor
    // an error, unlike a page answered with 404.
    EXPECT_FALSE(section->bloquee);
    EXPECT_EQ(section->erreur, std::nullopt);
    // The wipe forgot the root in memory: nothing is counted for it any more.
    EXPECT_EQ(banc.evenements("annonces"), (std::vector<std::string>{R"([{"en_attente":0,"bloquees":[]},false])"}));
    // Signed out now: the next run sends nothing.
    banc.serveur.vider_journal();
    // `appel` takes either outcome, since the check is on the request count; the answer is printed
    // if something was sent.
    auto suivante = banc.appel("annonces_envoyer", json{{"relancer", false}});
    EXPECT_EQ(banc.serveur.nombre_de_requetes(), 0u) << suivante.json;
}

TEST_F(PasseAnnonces, rafraichit_chaque_folien_du_journal_une_fois_par_ordre_d_octets) {
    banc.ok("creer_folien", {{"nom", "B"}});
    banc.ok("creer_folien", {{"nom", "A"}});
    // The server holds both notebooks under the paths of the local ones, so the pass has trees to
    // read. B was created before A, which makes creation order differ from the expected order.
    banc.ostrel.ajouter_folien("00000000-0000-4000-8000-00000000000b", "B", "Mon espace/Foliens/B");
    banc.ostrel.ajouter_folien("00000000-0000-4000-8000-00000000000a", "A", "Mon espace/Foliens/A");
    banc.serveur.vider_journal();
    banc.ok("annonces_envoyer", {{"relancer", false}});
    std::vector<std::string> lectures;
    for (const auto& requete : banc.serveur.requetes())
        if (requete.methode == "GET")
            lectures.push_back(requete.chemin);
    // One listing, then A's tree before B's. Paie is not on the server when the pass begins, and
    // no tree is read for it.
    EXPECT_EQ(lectures, (std::vector<std::string>{"/api/v1/ostrel/foliens",
                                                  "/api/v1/ostrel/foliens/00000000-0000-4000-8000-00000000000a/arbre",
                                                  "/api/v1/ostrel/foliens/00000000-0000-4000-8000-00000000000b/arbre"}));
}

TEST_F(PasseAnnonces, deconnecte_la_relance_debloque_sans_rien_envoyer) {
    // Refusing the notebook blocks its entry alone; its section waits behind it unblocked. Once
    // the block is lifted both count as waiting, hence the 2 further down.
    banc.serveur.scripter("PUT", "/api/v1/ostrel/foliens/*",
                          ReponseFactice::json(403, R"({"error":{"code":"INTERDIT","message":"Non."}})"));
    EXPECT_EQ(banc.ok("annonces_envoyer", {{"relancer", false}})["bloquees"].size(), 1u);
    ASSERT_TRUE(api::revoquer_jetons(*banc.etat->client));
    banc.serveur.vider_journal();
    EXPECT_EQ(banc.ok("annonces_envoyer", {{"relancer", false}})["bloquees"].size(), 1u);
    EXPECT_EQ(banc.ok("annonces_envoyer", {{"relancer", true}}), json::parse(R"({"en_attente":2,"bloquees":[]})"));
    EXPECT_EQ(banc.serveur.nombre_de_requetes(), 0u);
    // Signed out, a refresh answers false instead of being refused.
    EXPECT_EQ(banc.ok("actualiser_index", {{"folien", "Paie"}}), false);
}

TEST_F(PasseAnnonces, actualiser_index_dit_si_les_dossiers_du_serveur_ont_change) {
    EXPECT_EQ(banc.ok("actualiser_index", {{"folien", "Paie"}}), false);  // not on the server yet
    banc.ok("annonces_envoyer", {{"relancer", false}});
    // With the index file gone, the next refresh finds a difference and answers true; the one
    // after it compares with the index just rebuilt and answers false.
    std::filesystem::remove(journal::chemin_index(banc.racine, "Paie"));
    EXPECT_EQ(banc.ok("actualiser_index", {{"folien", "Paie"}}), true);
    EXPECT_EQ(banc.ok("actualiser_index", {{"folien", "Paie"}}), false);
    EXPECT_EQ(banc.ok("annonces_etat"), json::parse(R"({"en_attente":0,"bloquees":[]})"));
}

}  // namespace
}  // namespace foliens::app
