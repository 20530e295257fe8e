// The page road end to end: notebook, section and page commands through the
// dispatcher, then the send pass against the fake union server.

#include <gtest/gtest.h>

#include <fstream>

#include <foliens/journal/index.hpp>
#include <foliens/essais/fichiers_essais.hpp>

#include "envois_banc.hpp"

namespace foliens::app {
namespace {

using nlohmann::json;

using essais::lire;

// Creates a notebook, a section and a page, saves the page, then checks one send pass from both
// ends: the requests the server received, and afterwards the objects it holds, the local index,
// the journal and the event.
TEST(RouteDUnePage, la_page_enregistree_part_au_serveur_avec_son_folien_et_sa_section) {
    essais_app::BancEnvois banc;
    banc.connecter();
    banc.ok("creer_folien", {{"nom", "Paie"}});
    banc.ok("creer_section", {{"conteneur", "Paie"}, {"nom", "Réunions"}});
    auto page = banc.ok("creer_note", {{"section", "Paie/Réunions"}, {"titre", "Ordre du jour"}, {"position", 0}});
    auto lue = banc.ok("lire_note", {{"chemin", page["chemin"]}});
    banc.ok("enregistrer_note", {{"chemin", page["chemin"]}, {"corps", "# Ordre\n"}, {"version", lue["version"]}});
    banc.serveur.vider_journal();

    EXPECT_EQ(banc.ok("annonces_envoyer", {{"relancer", false}}), json::parse(R"({"en_attente":0,"bloquees":[]})"));

    // The requests, in order, with their exact bodies and headers.
    std::vector<essais::RequeteRecue> ecritures;
    // The pass also reads from the server; those GETs are left out so that the positions below
    // count writes alone.
    for (const auto& requete : banc.serveur.requetes())
        if (requete.methode != "GET")
            ecritures.push_back(requete);
    // Four writes: the notebook, the Notes section that came with it, Réunions, then the page.
    // This has to be an ASSERT because the indexes 0 to 3 are used right after.
    ASSERT_EQ(ecritures.size(), 4u);
    // Returns what follows "/api/v1/ostrel/<genre>/" in the path of write `i`. The notebook and
    // section ids are learned this way, while the page's was already given by creer_note.
    auto id = [&](std::size_t i, std::string_view genre) {
        std::string prefixe = "/api/v1/ostrel/" + std::string(genre) + "/";
        EXPECT_TRUE(ecritures[i].chemin.starts_with(prefixe)) << ecritures[i].chemin;
        return ecritures[i].chemin.substr(prefixe.size());
    };
    auto folien = id(0, "foliens"), notes = id(1, "sections"), reunions = id(2, "sections");
    EXPECT_EQ(id(3, "pages"), page["id"]);
    // Bodies are compared as text, so key order and spacing count: keys are alphabetical and there
    // are no spaces.
    EXPECT_EQ(ecritures[0].corps, R"({"nom":"Paie","rulva_chemin":"Mon espace/Foliens/Paie"})");
    EXPECT_EQ(ecritures[1].corps, R"({"folien_id":")" + folien +
                                      R"(","groupe_id":null,"nom":"Notes","position":0,"rulva_chemin":"Mon espace/Foliens/Paie/Notes"})");
    // Notes already holds position 0, so Réunions gets position 1.
    EXPECT_EQ(ecritures[2].corps, R"({"folien_id":")" + folien +
                                      R"(","groupe_id":null,"nom":"Réunions","position":1,"rulva_chemin":"Mon espace/Foliens/Paie/Réunions"})");
    // The page names its section by the id used in the third write, so the section has to reach
    // the server before it.
    EXPECT_EQ(ecritures[3].corps,
              R"({"parent_id":null,"position":0,"rulva_chemin":"Mon espace/Foliens/Paie/Réunions/Ordre du jour.md","section_id":")" +
                  reunions + R"(","titre":"Ordre du jour"})");
    for (const auto& requete : ecritures) {
        EXPECT_EQ(requete.methode, "PUT");
        EXPECT_EQ(requete.en_tete("Content-Type"), "application/json");
        EXPECT_EQ(requete.en_tete("X-Quorvane-App"), "0.1.16");
        EXPECT_TRUE(requete.en_tete("Authorization").value_or("").starts_with("Bearer "));
        EXPECT_FALSE(requete.en_tete("Idempotency-Key"));
        EXPECT_FALSE(requete.en_tete("If-Match"));
    }

    // What the server holds, the index file, the journal and the event.
    EXPECT_TRUE(banc.ostrel.objets("foliens").contains(folien));
    EXPECT_EQ(banc.ostrel.objets("sections").size(), 2u);
    EXPECT_EQ(banc.ostrel.objets("pages").at(page["id"].get<std::string>())["section_id"], reunions);
    auto index = journal::charger_index(banc.racine, "Paie", "Mon espace/Foliens");
    ASSERT_TRUE(index);
    // The index must record the very ids used in the request paths, with the sections in position
    // order.
    EXPECT_EQ(index->arbre.folien.id, folien);
    ASSERT_EQ(index->arbre.sections.size(), 2u);
    EXPECT_EQ(index->arbre.sections[0].id, notes);
    EXPECT_EQ(index->arbre.sections[1].id, reunions);
    EXPECT_EQ(lire(banc.racine / ".foliens" / "journal.json"), "[]");
    // One event for the whole pass, not one per write.
    EXPECT_EQ(banc.evenements("annonces"), (std::vector<std::string>{R"([{"en_attente":0,"bloquees":[]},true])"}));
}

}  // namespace
}  // namespace foliens::app
