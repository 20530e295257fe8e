// The union-data task on a manual clock against the fake union server: its
// schedule, a pass with a stale cursor, the generation checks, the replay
// after a good pass, and the wipes on revocation and on an account change.

#include <gtest/gtest.h>

#include <fstream>

#include <foliens/api/client.hpp>
#include <foliens/app/syndicat.hpp>
#include <foliens/journal/envois.hpp>

#include "synchro_banc.hpp"

namespace foliens::app {
namespace {

using namespace std::chrono_literals;
using essais::ReponseFactice;
using essais::Repetition;
using nlohmann::json;

// The query string is compared whole, so the order of the kinds matters. Without `depuis` or
// `visibles` after it, this is the query of a full pass.
const std::string types = "types=griefs,echeances,seances,taches,captations,audiences";

// Each 500 doubles the wait from 120 s up to 900 s, where doubling would give 960. A 404 and a 429
// have waits of their own, whatever the streak before them, and a good pass returns to 60 s and
// clears the error.
TEST(TacheSynchro, suit_son_calendrier_sur_l_horloge_injectee) {
    essais_app::BancSynchro banc;
    banc.connecter();
    banc.serveur.scripter("GET", "/api/v1/app/changements", ReponseFactice::json(500, "{}"), Repetition::Toujours);
    banc.demarrer();
    EXPECT_EQ(banc.pause(), 5s);
    std::size_t n = 0;
    // Moves the clock exactly to the deadline the task waits for, checks that one request more has
    // come, and returns the next wait. `n` keeps the total for the later checks.
    auto passe = [&] {
        banc.horloge->avancer(*banc.horloge->prochaine_echeance());
        EXPECT_EQ(banc.changements(++n).size(), n);
        return banc.pause();
    };
    std::vector<commun::Duree> attentes;
    for (int i = 0; i < 5; ++i) attentes.push_back(passe());
    EXPECT_EQ(attentes, (std::vector<commun::Duree>{120s, 240s, 480s, 900s, 900s}));
    EXPECT_TRUE(banc.synchro->erreur.lire());

    banc.serveur.effacer_scripts();
    banc.serveur.scripter("GET", "/api/v1/app/changements", ReponseFactice::json(404, "{}"), Repetition::Toujours);
    EXPECT_EQ(passe(), 300s);
    banc.serveur.effacer_scripts();
    banc.serveur.scripter("GET", "/api/v1/app/changements", ReponseFactice::json(429, "{}"), Repetition::Toujours);
    EXPECT_EQ(passe(), 600s);
    banc.serveur.effacer_scripts();
    EXPECT_EQ(passe(), 60s);
    EXPECT_FALSE(banc.synchro->erreur.lire());

    // A wake-up during a long wait ends it, but passes stay 60 s apart.
    banc.serveur.scripter("GET", "/api/v1/app/changements", ReponseFactice::json(404, "{}"), Repetition::Toujours);
    EXPECT_EQ(passe(), 300s);
    banc.horloge->avancer(10s);
    // Ten seconds into the 300 s wait, the call shortens what is left to 60 - 10 = 50 s. After 49
    // s more, at second 59, nothing has gone out; the last second releases the request.
    banc.ok("synchro_maintenant");
    EXPECT_TRUE(banc.attendre_pause(50s));
    banc.horloge->avancer(49s);
    EXPECT_EQ(banc.changements(n).size(), n);
    banc.horloge->avancer(1s);
    EXPECT_EQ(banc.changements(n + 1).size(), n + 1);
}

TEST(TacheSynchro, une_passe_reprend_un_curseur_perime_puis_rejoue_les_envois) {
    // Declared before the bench, so it is destroyed after it: the hook given to the bench's server
    // writes here by reference.
    std::string curseur_apres_reprise = "<pas lu>";
    essais_app::BancSynchro banc;
    banc.compte("42");
    banc.connecter();
    // The cursor holds a space, a slash and an accent to check its percent-encoding in the query.
    // The null `visibles_ms` goes with the `visibles=1` of the first request.
    banc.ecrire("avancement.json", R"({"curseur":"a b/é","quand_ms":1,"visibles_ms":null})");
    banc.ecrire("griefs.json", R"({"g1":{"id":"g1","t":0}})");
    banc.ecrire("seances.json", R"({"s9":{"id":"s9"}})");
    auto& donnees = banc.serveur.donnees();
    // Page one lists t2 both as an object and as a tombstone, and brings a kind that is not among
    // those asked for.
    donnees.page("", json::parse(R"({"objets":{"griefs":[{"id":"g2","t":1},{"id":"g1","t":2}],)"
                                 R"("taches":[{"id":"t1"},{"id":"t2"}],"inconnu":[{"id":"x"}]},)"
                                 R"("pierres_tombales":[{"id":"t2","type":"taches"}],"curseur":"c1","encore":true})"));
    // Page two carries entries whose id is a number, which must leave no trace, a tombstone
    // without a type, and the visible lists, one as plain ids and one as objects.
    donnees.page("c1", json::parse(R"({"objets":{"audiences":[{"id":"a1","n":"é"},{"id":"a2"},{"id":5}]},)"
                                   R"("pierres_tombales":[{"id":"g2"},{"id":7}],)"
                                   R"("visibles":{"griefs":["g1"],"audiences":[{"id":"a1"}]},"curseur":"c2","encore":false})"));
    donnees.sur_changements([&](const essais::RequeteRecue& r) {
        if (!r.parametre("depuis")) curseur_apres_reprise = banc.fichier("avancement.json");
    });
    auto id = banc.ok("envoi_garder", {{"chemin", "griefs/3"}, {"corps", {{"x", 1}}}, {"libelle", "Grief"}});
    journal::ContexteBoite boite;
    boite.dossier = banc.banc.dossier / "donnees";
    auto cle = journal::lire_envois(boite)[0].cle;

    banc.demarrer();
    EXPECT_EQ(banc.pause(), 5s);
    banc.horloge->avancer(5s);
    auto recues = banc.changements(3);
    ASSERT_EQ(recues.size(), 3u);
    EXPECT_EQ(recues[0].requete, types + "&depuis=a%20b%2F%C3%A9&visibles=1");
    EXPECT_EQ(recues[1].requete, types);
    EXPECT_EQ(recues[2].requete, types + "&depuis=c1");
    // The cursor is already null on disk when the full request goes out, so the refused one is not
    // left there to be tried again. `quand_ms` keeps its old value.
    EXPECT_EQ(curseur_apres_reprise, R"({"curseur":null,"quand_ms":1,"visibles_ms":null})");

    EXPECT_EQ(banc.pause(), 60s);  // the replay's wake-up, then the spacing
    // The manual clock in milliseconds after the 5 s advance: 1700000000000 + 5000.
    const std::string q = "1700000005000";
    // g1 has the t that page one brought, and g2 is gone: page two buries it and leaves it out of
    // the visible griefs.
    EXPECT_EQ(banc.fichier("griefs.json"), R"({"g1":{"id":"g1","t":2}})");
    // The full pass starts from nothing, so s9, which no page brought back, disappears. This file
    // existed and is rewritten empty, whereas `echeances.json` below did not exist and is not
    // created.
    EXPECT_EQ(banc.fichier("seances.json"), "{}");
    // Tombstones win over the objects of the same page, so t2 is not kept.
    EXPECT_EQ(banc.fichier("taches.json"), R"({"t1":{"id":"t1"}})");
    EXPECT_EQ(banc.fichier("audiences.json"), R"({"a1":{"id":"a1","n":"é"}})");
    EXPECT_EQ(banc.fichier("echeances.json"), "<absent>");
    EXPECT_EQ(banc.fichier("avancement.json"), R"({"curseur":"c2","quand_ms":)" + q + R"(,"visibles_ms":)" + q + "}");
    // One event for each page, naming the kinds it changed: the first includes seances, emptied by
    // the restart, the second griefs, because g2 left.
    EXPECT_EQ(banc.evenements("synchro-app"),
              (std::vector<std::string>{R"({"types":["griefs","seances","taches"],"quand_ms":)" + q + "}",
                                        R"({"types":["audiences","griefs"],"quand_ms":)" + q + "}"}));
    auto envoi = banc.serveur.requetes_vers("POST", "/api/v1/app/griefs/3");
    ASSERT_EQ(envoi.size(), 1u);
    EXPECT_EQ(envoi[0].en_tete("Idempotency-Key"), cle);
    EXPECT_EQ(envoi[0].corps, R"({"x":1})");
    EXPECT_EQ(banc.evenements("envois-partis"), (std::vector<std::string>{"1"}));
    EXPECT_NE(id, json());

    // Read back through the dispatcher.
    EXPECT_EQ(banc.appel("synchro_etat").json,
              R"({"quand_ms":)" + q + R"(,"visibles_ms":)" + q +
                  R"(,"erreur":null,"objets":{"audiences":1,"captations":0,"echeances":0,"griefs":1,"seances":0,"taches":1}})");
}

// The pages of a pass are gathered first and written at its end, so the cursor on disk does not
// run ahead of the objects. A server error on a later page still keeps the pages already received.
TEST(TacheSynchro, une_passe_ecrit_ses_genres_une_fois_puis_le_curseur_qu_ils_couvrent) {
    essais_app::BancSynchro banc;
    banc.connecter();
    banc.ecrire("avancement.json", R"({"curseur":"c0","quand_ms":1,"visibles_ms":1})");
    banc.ecrire("griefs.json", R"({"g0":{"id":"g0"}})");
    auto& donnees = banc.serveur.donnees();
    donnees.page("c0", json::parse(R"({"objets":{"griefs":[{"id":"g1"}]},"curseur":"c1","encore":true})"));
    donnees.page("c1", json::parse(R"({"objets":{"griefs":[{"id":"g2"}]},"curseur":"c2","encore":true})"));
    std::string griefs_pendant, avancement_pendant;
    donnees.sur_changements([&](const essais::RequeteRecue& r) {
        if (r.parametre("depuis") != "c1") return;
        griefs_pendant = banc.fichier("griefs.json");
        avancement_pendant = banc.fichier("avancement.json");
        // The third page fails: the pass ends on a server error.
        banc.serveur.scripter("GET", "/api/v1/app/changements", ReponseFactice::json(500, "{}"), Repetition::Toujours);
    });
    banc.demarrer();
    banc.horloge->avancer(banc.pause());
    EXPECT_EQ(banc.changements(3).size(), 3u);
    EXPECT_EQ(banc.pause(), 120s);
    // Nothing was written while the pages came in...
    EXPECT_EQ(griefs_pendant, R"({"g0":{"id":"g0"}})");
    EXPECT_EQ(avancement_pendant, R"({"curseur":"c0","quand_ms":1,"visibles_ms":1})");
    // ...then what the two pages brought, and the cursor that covers them.
    EXPECT_EQ(banc.fichier("griefs.json"), R"({"g0":{"id":"g0"},"g1":{"id":"g1"},"g2":{"id":"g2"}})");
    // The request that failed was the one from c2, so c2 covers exactly g1 and g2 and the next
    // pass can resume there.
    EXPECT_EQ(lire_avancement(banc.synchro_dossier).curseur, "c2");
    EXPECT_EQ(banc.evenements("synchro-app").size(), 2u);
}

// Request 1 has no cursor and gets c1, request 50 asks from c49 and gets c50, so the cap leaves
// c50 saved although the server announced more. Reaching it counts as a good pass, hence 60 s.
TEST(TacheSynchro, une_page_sans_fin_s_arrete_a_cinquante_requetes_ou_sur_le_meme_curseur) {
    essais_app::BancSynchro banc;
    banc.connecter();
    auto& donnees = banc.serveur.donnees();
    for (int i = 0; i < 60; ++i)
        donnees.page(i == 0 ? "" : "c" + std::to_string(i),
                     json{{"curseur", "c" + std::to_string(i + 1)}, {"encore", true}});
    banc.demarrer();
    banc.horloge->avancer(banc.pause());
    EXPECT_EQ(banc.changements(50).size(), 50u);
    EXPECT_EQ(banc.pause(), 60s);
    EXPECT_EQ(banc.changements(50).size(), 50u);
    EXPECT_EQ(lire_avancement(banc.synchro_dossier).curseur, "c50");

    // The next pass goes on from there; the same cursor again ends it.
    donnees.page("c50", json{{"curseur", "c50"}, {"encore", true}});
    banc.horloge->avancer(60s);
    EXPECT_EQ(banc.changements(51).size(), 51u);
    EXPECT_EQ(banc.pause(), 60s);
    EXPECT_EQ(banc.changements(51).size(), 51u);
}

// The hook erases the cache while the request is being answered. The task must notice the erase
// and drop the reply, or it would write back what was just wiped.
TEST(TacheSynchro, un_effacement_entre_la_requete_et_la_reponse_n_ecrit_rien) {
    essais_app::BancSynchro banc;
    banc.connecter();
    banc.ecrire("avancement.json", R"({"curseur":"ancien","quand_ms":1,"visibles_ms":1})");
    banc.ecrire("griefs.json", R"({"g":{"id":"g"}})");
    banc.serveur.donnees().page("", json::parse(R"({"objets":{"griefs":[{"id":"n"}]},"curseur":"c"})"));
    banc.serveur.donnees().sur_changements([&](const essais::RequeteRecue&) { effacer_cache_synchro(*banc.banc.app); });
    banc.demarrer();
    banc.horloge->avancer(banc.pause());
    // One request only: after the erase, the 410 does not start the full request that a stale
    // cursor otherwise brings within the same pass.
    EXPECT_EQ(banc.changements(1).size(), 1u);  // 410 on the old cursor, after the erase
    EXPECT_EQ(banc.pause(), 60s);
    banc.horloge->avancer(60s);
    EXPECT_EQ(banc.changements(2)[1].requete, types);  // full, answered after another erase
    EXPECT_EQ(banc.pause(), 60s);
    EXPECT_FALSE(std::filesystem::exists(banc.synchro_dossier));
    EXPECT_TRUE(banc.evenements("synchro-app").empty());
    EXPECT_FALSE(banc.synchro->erreur.lire());
}

// No tokens, a member's scopes, or scopes without write access: each case waits 60 s without a
// request. An error left from before is cleared all the same.
TEST(TacheSynchro, sans_jetons_en_membre_ou_sans_portee_d_ecriture_rien_n_est_tire) {
    for (std::optional<std::string> portees : {std::optional<std::string>{}, std::optional<std::string>{"membre mcp:write"},
                                               std::optional<std::string>{"mcp:read captations:deposer"}}) {
        essais_app::BancSynchro banc;
        if (portees) {
            auto emis = banc.serveur.emettre_jetons(*portees);
            (void)api::conserver_jetons(*banc.etat->client, api::Jetons{emis.acces, emis.rafraichissement,
                                                                        api::maintenant_s(*banc.etat->client) + 3600,
                                                                        *portees, std::nullopt});
        }
        banc.synchro->erreur.remplacer("ancienne");
        banc.demarrer();
        banc.horloge->avancer(banc.pause());
        EXPECT_TRUE(banc.attendre_pause(60s)) << portees.value_or("sans jetons");
        EXPECT_EQ(banc.serveur.requetes_vers("GET", "/api/v1/app/changements").size(), 0u);
        EXPECT_FALSE(banc.synchro->erreur.lire());
        EXPECT_FALSE(std::filesystem::exists(banc.synchro_dossier));
    }
}

TEST(TacheSynchro, un_appareil_revoque_ne_laisse_rien_de_lisible_hors_ligne) {
    essais_app::BancSynchro banc;
    banc.connecter();
    api::definir_appareil(*banc.etat->client, "0b6c9f6e-6f7e-4c8e-9d61-3d1c2b7a5e41");
    banc.serveur.donnees().deposer_fichier("pieces/1", "P");
    // With the next lines this leaves the three sorts of local copies the wipe must reach: a read
    // answer, a downloaded file and a synchronised kind.
    banc.ok("app_lire", {{"chemin", "agenda"}});
    auto fichier = banc.ok("app_fichier", {{"chemin", "pieces/1"}, {"extension", "pdf"}}).get<std::string>();
    banc.ecrire("griefs.json", R"({"g":{"id":"g"}})");
    ASSERT_TRUE(std::filesystem::exists(fichier));
    banc.serveur.revoquer_appareil("0b6c9f6e-6f7e-4c8e-9d61-3d1c2b7a5e41");

    banc.demarrer();
    banc.horloge->avancer(banc.pause());
    EXPECT_EQ(banc.changements(1).size(), 1u);
    EXPECT_EQ(banc.pause(), 60s);
    EXPECT_FALSE(std::filesystem::exists(banc.banc.dossier / "cache" / "syndicat"));
    EXPECT_FALSE(api::est_connecte(*banc.etat->client));
    EXPECT_EQ(banc.synchro->erreur.lire(), "Cet appareil a été retiré de votre compte QuorvaneWeb.");
    EXPECT_EQ(banc.evenements("appareil-revoque"), (std::vector<std::string>{"null"}));
    EXPECT_EQ(banc.appel("app_relire", json{{"chemin", "agenda"}}).json, "null");
}

// Unlike the 500 on a third page, which keeps the first two, a revocation throws away what the
// pass has gathered: the local data have just been wiped and must not come back.
TEST(TacheSynchro, une_revocation_au_milieu_d_une_passe_n_en_laisse_rien_ecrire) {
    essais_app::BancSynchro banc;
    banc.connecter();
    const std::string appareil = "1d2c3b4a-5e6f-4a7b-8c9d-0e1f2a3b4c5d";
    api::definir_appareil(*banc.etat->client, appareil);
    auto& donnees = banc.serveur.donnees();
    donnees.page("", json::parse(R"({"objets":{"griefs":[{"id":"g1"}]},"curseur":"c1","encore":true})"));
    donnees.page("c1", json::parse(R"({"objets":{"griefs":[{"id":"g2"}]},"curseur":"c2","encore":true})"));
    donnees.sur_changements([&](const essais::RequeteRecue& r) {
        if (r.parametre("depuis") == "c1") banc.serveur.revoquer_appareil(appareil);
    });
    banc.demarrer();
    banc.horloge->avancer(banc.pause());
    // A revoked request is not repeated, so three requests mean that the page of c1 was still
    // answered and that the request from c2 met the revocation.
    EXPECT_EQ(banc.changements(3).size(), 3u);
    EXPECT_EQ(banc.pause(), 60s);
    EXPECT_EQ(banc.synchro->erreur.lire(), "Cet appareil a été retiré de votre compte QuorvaneWeb.");
    EXPECT_EQ(banc.evenements("appareil-revoque"), (std::vector<std::string>{"null"}));
    EXPECT_FALSE(std::filesystem::exists(banc.synchro_dossier));
    EXPECT_TRUE(banc.evenements("synchro-app").empty());
}

TEST(TacheSynchro, un_changement_de_compte_repart_de_zero_avec_le_seul_nouveau_compte) {
    essais_app::BancSynchro banc;
    banc.connecter();
    banc.ecrire("avancement.json", R"({"curseur":"c41","quand_ms":1,"visibles_ms":1})");
    banc.ecrire("griefs.json", R"({"g41":{"id":"g41"}})");
    // No previous identity is no change.
    banc.ok("compte");
    EXPECT_EQ(banc.fichier("griefs.json"), R"({"g41":{"id":"g41"}})");
    // Now that an identity is known, the same command finds a different account and erases the
    // whole folder, the answer read on the next line included.
    banc.compte("41");
    banc.ok("app_lire", {{"chemin", "agenda"}});
    banc.ok("compte");
    EXPECT_FALSE(std::filesystem::exists(banc.banc.dossier / "cache" / "syndicat"));

    banc.serveur.donnees().page("", json::parse(R"({"objets":{"griefs":[{"id":"g42"}]},"curseur":"k"})"));
    banc.demarrer();  // woken by the account refresh: no first wait
    EXPECT_EQ(banc.changements(1)[0].requete, types);
    EXPECT_EQ(banc.pause(), 60s);
    EXPECT_EQ(banc.fichier("griefs.json"), R"({"g42":{"id":"g42"}})");
}

}  // namespace
}  // namespace foliens::app
