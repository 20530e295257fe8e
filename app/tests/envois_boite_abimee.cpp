// The box of pending sends as a hostile page, a careless user or a crash
// leaves it: whatever stands at "envois.json", every command answers, the
// entries that read stay pending, what does not read is kept aside and told
// once, nothing from outside the data folder is sent.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

#include <foliens/essais/fifo.hpp>
#include <foliens/journal/envois.hpp>

#include "envois_banc.hpp"

namespace foliens::app {
namespace {

using essais::ReponseFactice;
using nlohmann::json;
namespace fs = std::filesystem;

journal::Envoi entree_boite(std::string id, std::string chemin, json corps = json::object()) {
    journal::Envoi envoi;
    envoi.id = id;
    envoi.chemin = std::move(chemin);
    envoi.corps = std::move(corps);
    envoi.cle = "cle-" + id;
    envoi.libelle = "Grief " + id;
    envoi.cree_ms = 1;
    envoi.compte = "42";
    return envoi;
}

// One entry's JSON text, as the box writes it.
std::string texte_entree(const journal::Envoi& envoi) {
    const std::string liste = journal::json_envois({envoi});
    return liste.substr(1, liste.size() - 2);
}

std::vector<std::string> ids_de(const json& liste) {
    std::vector<std::string> ids;
    for (const auto& e : liste) ids.push_back(e["id"].get<std::string>());
    return ids;
}

struct BancBoite {
    essais_app::BancEnvois banc;
    fs::path donnees = banc.banc.dossier / "donnees";
    fs::path boite = donnees / "envois.json";

    BancBoite() {
        banc.compte("42");
        banc.connecter();
        banc.serveur.scripter("POST", "/api/v1/app/*", ReponseFactice::json(201, "{}"), essais::Repetition::Toujours);
    }

    // The box's commands and their neighbours all answer, within the bound of
    // each call, and see the same pending entries.
    void tout_repond(const std::vector<std::string>& attendus) {
        EXPECT_EQ(ids_de(banc.ok("envois_liste")), attendus);
        EXPECT_EQ(banc.ok("attente_deconnexion"), attendus.size());
        auto nouvel = banc.ok("envoi_garder", {{"chemin", "taches"}, {"corps", {{"t", 1}}}, {"libelle", "T"}});
        auto avec = attendus;
        avec.push_back(nouvel.get<std::string>());
        EXPECT_EQ(ids_de(banc.ok("envois_liste")), avec);
        EXPECT_EQ(banc.ok("envoi_abandonner", {{"id", nouvel}}), json());
        EXPECT_EQ(ids_de(banc.ok("envois_liste")), attendus);
        EXPECT_TRUE(banc.ok("version_app").is_string());
    }

    // One notice, naming a file that is kept beside the box.
    fs::path avis_unique() {
        auto avis = banc.evenements("envois-illisibles");
        EXPECT_EQ(avis.size(), 1u);
        if (avis.empty()) return {};
        auto texte = json::parse(avis[0]).get<std::string>();
        EXPECT_TRUE(texte.starts_with(journal::debut_avis_envois_illisibles)) << texte;
        fs::path mis = texte.substr(journal::debut_avis_envois_illisibles.size());
        EXPECT_EQ(mis.parent_path(), donnees);
        EXPECT_TRUE(fs::exists(fs::symlink_status(mis))) << mis;
        return mis;
    }
};

std::string lire_octets_de(const fs::path& chemin) {
    std::ifstream flux(chemin, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(flux), {});
}

TEST(BoiteAbimee, ce_qui_n_est_pas_un_fichier_ordinaire_est_mis_de_cote_sans_etre_lu_ni_suivi) {
    enum class Genre { Fifo, Lien, LienMort, Dossier, Enorme };
    for (Genre genre : {Genre::Fifo, Genre::Lien, Genre::LienMort, Genre::Dossier, Genre::Enorme}) {
        SCOPED_TRACE(static_cast<int>(genre));
        BancBoite b;
        fs::create_directories(b.donnees);
        const fs::path dehors = b.banc.banc.dossier / "dehors.json";
        std::ofstream(dehors, std::ios::binary) << journal::json_envois({entree_boite("DEHORS-9", "griefs")});
        switch (genre) {
            case Genre::Fifo: ASSERT_TRUE(essais::creer_fifo(b.boite)); break;
            case Genre::Lien: fs::create_symlink(dehors, b.boite); break;
            case Genre::LienMort: fs::create_symlink(b.banc.banc.dossier / "absent.json", b.boite); break;
            case Genre::Dossier: fs::create_directories(b.boite / "x"); break;
            case Genre::Enorme:
                // 600 MB, sparse: above the box's bound, refused before any read.
                std::ofstream(b.boite, std::ios::binary) << "[";
                fs::resize_file(b.boite, 600'000'000);
                break;
        }
        // Many calls at once, as a page would make them: none blocks, none holds a worker.
        std::vector<std::future<plateforme::Reponse>> appels;
        ASSERT_TRUE(essais::revient_a_temps(b.boite, [&] {
            for (int i = 0; i < 30; ++i)
                appels.push_back(std::async(std::launch::async, [&] { return b.banc.appel("envois_liste"); }));
            for (auto& appel : appels) {
                auto reponse = appel.get();
                EXPECT_TRUE(reponse.acceptee) << reponse.json;
                EXPECT_EQ(json::parse(reponse.json), json::array());
            }
        }, std::chrono::seconds(60)));
        b.tout_repond({});
        auto mis = b.avis_unique();
        EXPECT_EQ(mis.filename(), "envois.illisible.json");
        switch (genre) {
            case Genre::Fifo: EXPECT_TRUE(fs::is_fifo(mis)); break;
            case Genre::Lien:
            case Genre::LienMort: EXPECT_TRUE(fs::is_symlink(mis)); break;
            case Genre::Dossier: EXPECT_TRUE(fs::is_directory(mis / "x")); break;
            case Genre::Enorme: EXPECT_EQ(fs::file_size(mis), 600'000'000u); break;
        }
        // Nothing from outside was listed or sent; the outside file is untouched.
        EXPECT_EQ(b.banc.ok("envois_rejouer"), json::array());
        for (const auto& requete : b.banc.serveur.requetes()) EXPECT_EQ(requete.corps.find("DEHORS"), std::string::npos);
        EXPECT_EQ(lire_octets_de(dehors), journal::json_envois({entree_boite("DEHORS-9", "griefs")}));
        EXPECT_FALSE(fs::is_symlink(b.boite));
    }
}

TEST(BoiteAbimee, les_entrees_qui_se_lisent_restent_en_attente_et_le_reste_est_garde_de_cote) {
    const std::string un = texte_entree(entree_boite("un", "griefs"));
    const std::string deux = texte_entree(entree_boite("deux", "depenses"));
    const std::string trois = texte_entree(entree_boite("trois", "taches"));
    struct Cas {
        std::string nom;
        std::string texte;
        std::vector<std::string> restent;
    };
    const std::vector<Cas> cas = {
        {"une entrée du mauvais type", "[" + un + R"(,{"id":"x","chemin":3},)" + deux + "," + trois + "]",
         {"un", "deux", "trois"}},
        {"une entrée qui n'est pas un objet", "[" + un + ",[1,2]," + deux + "]", {"un", "deux"}},
        {"un fichier coupé", "[" + un + "," + deux + "," + trois.substr(0, trois.size() / 2), {"un", "deux"}},
        {"des octets après la liste", "[" + un + "]\x01\xff", {"un"}},
        {"des octets au hasard", std::string("\x89PNG\r\n\x1a\n\0\xff", 10), {}},
        {"un objet au lieu d'une liste", "{\"envois\":[" + un + "]}", {}},
        {"un fichier vide", "", {}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        BancBoite b;
        fs::create_directories(b.donnees);
        std::ofstream(b.boite, std::ios::binary) << c.texte;
        b.tout_repond(c.restent);
        auto mis = b.avis_unique();
        EXPECT_EQ(lire_octets_de(mis), c.texte);  // kept whole, as it was
        // The box was rewritten with what reads: no second notice.
        EXPECT_EQ(ids_de(b.banc.ok("envois_liste")), c.restent);
        EXPECT_EQ(b.banc.evenements("envois-illisibles").size(), 1u);
        // The good entries leave, each once by its key.
        EXPECT_EQ(b.banc.ok("envois_rejouer").size(), c.restent.size());
        for (const auto& id : c.restent) {
            std::size_t fois = 0;
            for (const auto& requete : b.banc.serveur.requetes())
                fois += requete.en_tete("Idempotency-Key") == "cle-" + id;
            EXPECT_EQ(fois, 1u) << id;
        }
        EXPECT_EQ(b.banc.ok("envois_liste"), json::array());
    }
}

TEST(BoiteAbimee, une_entree_trop_grande_est_refusee_a_la_garde_et_une_boite_trop_pleine_aussi) {
    BancBoite b;
    const std::string gros(journal::octets_max_envoi, 'x');
    auto refus = b.banc.refus("envoi_garder", {{"chemin", "griefs"}, {"corps", gros}, {"libelle", "L"}});
    EXPECT_EQ(refus["message"], "envoi trop volumineux pour la liste des envois en attente : au plus 4 Mio");
    EXPECT_EQ(refus["genre"], "serveur");
    refus = b.banc.refus("envoi_garder", {{"chemin", std::string(journal::octets_max_chemin_envoi + 1, 'g')},
                                          {"corps", nullptr}, {"libelle", "L"}});
    EXPECT_EQ(refus["message"], "chemin trop long pour la liste des envois en attente : au plus 8192 octets");
    EXPECT_FALSE(fs::exists(b.boite));

    // A box near its bound: a new entry would take it above.
    fs::create_directories(b.donnees);
    std::ofstream(b.boite, std::ios::binary) << journal::json_envois(
        {entree_boite("plein", "griefs", std::string(journal::octets_max_boite - (1u << 20), 'x'))});
    refus = b.banc.refus("envoi_garder", {{"chemin", "griefs"}, {"corps", std::string(2u << 20, 'y')},
                                          {"libelle", "L"}});
    EXPECT_EQ(refus["message"],
              "liste des envois en attente pleine : au plus 32 Mio ; envoyez ou abandonnez d'abord des envois en attente");
    EXPECT_EQ(ids_de(b.banc.ok("envois_liste")), (std::vector<std::string>{"plein"}));

    // A box written before these bounds: one entry above them, another with a
    // path far above its bound. Each is refused alone, the 23 after them leave, nothing stops the run.
    std::vector<journal::Envoi> ancienne = {
        entree_boite("un", "griefs"),
        entree_boite("gros", "griefs", std::string(journal::octets_max_envoi, 'x')),
        entree_boite("long", std::string(200'000, 'g')),
    };
    for (int i = 0; i < 23; ++i) ancienne.push_back(entree_boite("apres-" + std::to_string(i), "griefs"));
    std::ofstream(b.boite, std::ios::binary | std::ios::trunc) << journal::json_envois(ancienne);

    EXPECT_EQ(b.banc.ok("envois_rejouer").size(), 24u);
    auto restants = b.banc.ok("envois_liste");
    ASSERT_EQ(ids_de(restants), (std::vector<std::string>{"gros", "long"}));
    EXPECT_EQ(restants[0]["erreur"], "envoi trop volumineux : au plus 4 Mio");
    EXPECT_EQ(restants[1]["erreur"], "chemin trop long : au plus 8192 octets");
    for (const auto& requete : b.banc.serveur.requetes()) EXPECT_LT(requete.cible().size(), 100u);
    // Given up like any refused entry.
    for (const auto& e : restants) b.banc.ok("envoi_abandonner", {{"id", e["id"]}});
    b.tout_repond({});
    EXPECT_TRUE(b.banc.evenements("envois-illisibles").empty());
}

}  // namespace
}  // namespace foliens::app
