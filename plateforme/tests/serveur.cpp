// The loopback transport, driven over HTTP against the stand-in program.

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <thread>

#include <foliens/commun/version.hpp>

#include "processus.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace foliens::plateforme::essais;

namespace {

class ServeurEssai : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dossier.chemin() / "permis/sous");
        fs::create_directories(dossier.chemin() / "autre");
        ecrire_tout(dossier.chemin() / "permis/image.png", "\x89PNG\r\n\x1a\n");
        ecrire_tout(dossier.chemin() / "autre/secret.txt", "secret");
        fs::create_symlink(dossier.chemin() / "autre/secret.txt", dossier.chemin() / "permis/lien.txt");
        sortie = dossier.chemin() / "sortie.txt";
        programme.emplace(FOLIENS_HOTE_ESSAI, std::vector<std::string>{"--servir", "0"},
                          std::vector<std::pair<std::string, std::string>>{
                              {"FOLIENS_ESSAI_DOSSIER", (dossier.chemin() / "permis").string()}},
                          sortie);
        ASSERT_TRUE(programme->demarre());
        auto ligne = attendre_ligne(sortie, "Foliens sert http://127.0.0.1:", 60s);
        ASSERT_TRUE(ligne) << lire_tout(sortie.string() + ".err");
        port = std::stoi(ligne->substr(ligne->rfind(':') + 1));
        ASSERT_TRUE(attendre_ligne(sortie, "demarrage", 60s));
    }

    void TearDown() override {
        programme->terminer();
        EXPECT_EQ(programme->attendre(60s), 0) << lire_tout(sortie.string() + ".err");
    }

    httplib::Client client() { return httplib::Client("127.0.0.1", port); }

    DossierTemporaire dossier;
    fs::path sortie;
    std::optional<Processus> programme;
    int port = 0;
};

TEST_F(ServeurEssai, sert_la_page_avec_sa_politique_partout) {
    auto c = client();
    for (const char* chemin : {"/", "/index.html", "/agenda/semaine"}) {
        auto r = c.Get(chemin);
        ASSERT_TRUE(r) << chemin;
        EXPECT_EQ(r->status, 200);
        EXPECT_NE(r->body.find("<div id=\"app\"></div>"), std::string::npos);
        EXPECT_NE(r->get_header_value("Content-Security-Policy").find("script-src 'self' 'sha256-"),
                  std::string::npos);
    }
}

TEST_F(ServeurEssai, repond_aux_commandes_par_leur_valeur_ou_leur_rejet) {
    struct Cas {
        const char* nom;  // as the page encodes it
        int statut;
        std::string corps;
    };
    const Cas cas[] = {
        {"version_app", 200, "\"" + std::string(foliens::commun::version_foliens()) + "\""},
        {"essai_lent", 200, "\"fini\""},
        {"plugin%3Aapp%7Cversion", 200, "\"" + std::string(foliens::commun::version_foliens()) + "\""},
        {"plugin%3Anotification%7Cis_permission_granted", 200, "true"},
        {"plugin%3Adeep-link%7Cget_current", 200, "null"},
        {"plugin%3Aterrain%7Cnumeriser", 422, "\"Offert sur le téléphone seulement pour l'instant.\""},
        {"plugin%3Adialog%7Csave", 422, "\"Command plugin:dialog|save not allowed by ACL\""},
        {"plugin%3Aterrain%7Cautre", 422, "\"Command plugin:terrain|autre not allowed by ACL\""},
        {"plugin%3Amenu%7Cnew", 422, "\"Command plugin:menu|new not found\""},
        {"inconnue", 422, "\"Command inconnue not found\""},
        {"fichier_depose", 422,
         R"({"code":null,"genre":"serveur","message":"Fichier déposé illisible.","passagere":false})"},
    };
    auto c = client();
    for (const auto& cas_ : cas) {
        auto r = c.Post((std::string("/ipc/") + cas_.nom).c_str(), "{}", "application/json");
        ASSERT_TRUE(r) << cas_.nom;
        EXPECT_EQ(r->status, cas_.statut) << cas_.nom;
        EXPECT_EQ(r->body, cas_.corps) << cas_.nom;
    }
}

TEST_F(ServeurEssai, passe_le_corps_brut_et_l_en_tete_du_nom_intacts) {
    auto c = client();
    httplib::Headers entetes{{"x-nom", "d%C3%A9p%C3%B4t%201%2B1.txt"}};
    auto r = c.Post("/ipc/fichier_depose", entetes, std::string("\0\1\2\3\4", 5), "application/octet-stream");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "\"d%C3%A9p%C3%B4t%201%2B1.txt:5\"");
}

TEST_F(ServeurEssai, refuse_une_autre_origine_ou_un_autre_hote) {
    auto c = client();
    auto etrangere = c.Post("/ipc/version_app", httplib::Headers{{"Origin", "https://exemple.org"}}, "{}",
                            "application/json");
    ASSERT_TRUE(etrangere);
    EXPECT_EQ(etrangere->status, 403);
    auto intersite = c.Post("/ipc/version_app", httplib::Headers{{"Sec-Fetch-Site", "cross-site"}}, "{}",
                            "application/json");
    ASSERT_TRUE(intersite);
    EXPECT_EQ(intersite->status, 403);
    auto propre = c.Post("/ipc/version_app",
                         httplib::Headers{{"Origin", "http://127.0.0.1:" + std::to_string(port)}}, "{}",
                         "application/json");
    ASSERT_TRUE(propre);
    EXPECT_EQ(propre->status, 200);
    c.set_default_headers({{"Host", "exemple.org"}});
    auto hote = c.Get("/");
    ASSERT_TRUE(hote);
    EXPECT_EQ(hote->status, 403);
}

TEST_F(ServeurEssai, sert_les_fichiers_permis_seulement) {
    auto c = client();
    std::string base = "/fichier" + dossier.chemin().string();
    const std::pair<std::string, int> cas[] = {
        {base + "/permis/image.png", 200},
        {base + "/permis/lien.txt", 403},
        {base + "/permis/sous", 403},
        {base + "/autre/secret.txt", 403},
        {base + "/permis/absent.png", 404},
        {base + "/permis/%2E%2E/autre/secret.txt", 403},
    };
    for (const auto& [chemin, statut] : cas) {
        auto r = c.Get(chemin.c_str());
        ASSERT_TRUE(r) << chemin;
        EXPECT_EQ(r->status, statut) << chemin;
        if (statut == 200) {
            EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
        }
    }
}

TEST_F(ServeurEssai, pousse_les_evenements_en_flux) {
    std::atomic<bool> ouvert{false};
    std::string recu;
    std::thread lecteur([&] {
        auto c = client();
        c.set_read_timeout(30, 0);
        c.Get("/evenements", [&](const char* donnees, size_t taille) {
            recu.append(donnees, taille);
            ouvert = true;
            return recu.find("event: synchro\n") == std::string::npos;
        });
    });
    for (int i = 0; i < 600 && !ouvert; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(ouvert);
    auto c = client();
    auto r = c.Post("/ipc/essai_retour", R"({"id":1,"ok":true,"valeur":"x"})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    lecteur.join();
    EXPECT_NE(recu.find("event: synchro\ndata: {\"etat\":\"essai\",\"n\":1}\n\n"), std::string::npos) << recu;
}

}  // namespace
