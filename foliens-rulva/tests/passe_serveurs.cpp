// The roads of the synchronisation, each run against every real WebDAV server
// a union may use: Apache mod_dav, nginx (DAV + dav-ext: listings without
// tags, folder requests only with a final "/") and lighttpd (mod_webdav).
// Each test starts its own server in a private folder on a free port; a
// server not installed skips its tests, saying so.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <foliens/essais/apache_dav.hpp>
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/essais/fichiers_essais.hpp>
#include <foliens/essais/pairs_dav.hpp>
#include <foliens/essais/serveur_dav.hpp>
#include <foliens/rulva/garde.hpp>
#include <foliens/rulva/passe.hpp>
#include <foliens/rulva/scans.hpp>

namespace foliens::rulva {
namespace {

namespace fs = std::filesystem;

using essais::ecrire;
using essais::lire;

using Pair = essais::PairDav;
const auto& pairs = essais::pairs_dav;

// One local folder in step with one cloud folder on one server.
struct BancDav {
    essais::ServeurDav& serveur;
    essais::DossierTemporaire local{"foliens-routes_dav"};
    std::unique_ptr<ClientWebdav> client;
    ContexteSynchro contexte;
    std::size_t journal = 0;  // log lines before the last pass

    explicit BancDav(essais::ServeurDav& s) : serveur(s) {
        garde_reinitialiser(serveur.url_base());
        auto c = client_webdav(Identifiants{serveur.url_base(), "ana", "mdp-ana", "ana"}, "Mon espace/Foliens");
        if (c) client = std::make_unique<ClientWebdav>(std::move(*c));
        contexte.dossier = local / "copie";
        contexte.client = client.get();
    }
    fs::path ici(const std::string& p) const { return contexte.dossier / p; }
    fs::path la_bas(const std::string& p) const { return serveur.dossier_compte("ana") / "Mon espace/Foliens" / p; }
    // A pass that must succeed, its report; `comptee`: its requests are then
    // read in `requetes_de_la_passe` (lighttpd writes its log about once a
    // second, so only the passes that count wait for it).
    Bilan reussie(const char* quand, bool comptee = false) {
        if (comptee) journal = serveur.requetes_repondues().size();
        auto bilan = synchroniser_dossier(contexte);
        EXPECT_TRUE(bilan) << quand << " : " << (bilan ? "" : afficher(bilan.error()));
        return bilan ? *bilan : Bilan{};
    }
    // "METHOD status path" of the last pass's requests.
    std::vector<std::string> requetes_de_la_passe() const {
        auto tout = serveur.requetes_repondues();
        return {tout.begin() + static_cast<std::ptrdiff_t>(std::min(journal, tout.size())), tout.end()};
    }
    // Another client's write on the server, a second later than anything
    // before it: no server tells apart two versions within the same second
    // (a weak tag, a last-modified), nor does any client.
    void ailleurs(const std::string& p, std::string_view contenu) {
        laisser_vieillir();
        serveur.deposer("ana", fs::path("Mon espace/Foliens") / p, contenu);
    }
    static void laisser_vieillir() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }
};

// No transfer, no change: listings only.
void que_des_listes(const std::vector<std::string>& lignes, const char* quand) {
    for (const auto& l : lignes) EXPECT_TRUE(l.starts_with("PROPFIND 207 ")) << quand << " : " << l;
}

std::size_t copies_de_conflit(const fs::path& dossier) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dossier))
        n += e.path().filename().string().find("conflicted copy") != std::string::npos;
    return n;
}

// "p.md" in step, then edited on both sides: the pass that meets the conflict.
Bilan conflit_des_deux_cotes(BancDav& b) {
    ecrire(b.ici("p.md"), "origine");
    b.reussie("première");
    b.reussie("deuxième");
    b.ailleurs("p.md", "revu là-bas");
    ecrire(b.ici("p.md"), "revu ici, plus long");
    return b.reussie("conflit");
}

struct RouteDav {
    const char* nom;
    std::function<void(BancDav&)> parcourir;
    friend void PrintTo(const RouteDav& r, std::ostream* os) { *os << r.nom; }
};

const std::string nom_ete_nfd = "E\xCC\x81te\xCC\x81.md", nom_ete_nfc = "\xC3\x89t\xC3\xA9.md";
const std::string nom_reunions_nfd = "Re\xCC\x81unions", nom_reunions_nfc = "R\xC3\xA9unions";

const RouteDav routes_dav[] = {
    {"premiere_synchro_dans_les_deux_sens_puis_un_repos_sans_transfert",
     [](BancDav& b) {
         const std::string gros(5u << 20, 'g');
         ecrire(b.ici("classeur/sous/page.md"), "page profonde");
         ecrire(b.ici(nom_reunions_nfd + "/" + nom_ete_nfd), "été ici");
         ecrire(b.ici("vide.txt"), "");
         ecrire(b.ici("gros.bin"), gros);
         fs::create_directories(b.ici("classeur/vide"));
         b.serveur.deposer("ana", fs::path("Mon espace/Foliens/là-bas/notes") / "n.md", "de là-bas");
         b.serveur.deposer("ana", fs::path("Mon espace/Foliens") / ("No" + std::string("e\xCC\x88") + "l.md"), "noël");
         const Bilan un = b.reussie("première");
         EXPECT_EQ(un.erreurs, std::vector<std::string>{});
         EXPECT_EQ(un.envoyes, 4u);
         EXPECT_EQ(un.telecharges, 2u);
         EXPECT_EQ(lire(b.la_bas("classeur/sous/page.md")), "page profonde");
         EXPECT_EQ(lire(b.la_bas(nom_reunions_nfc + "/" + nom_ete_nfc)), "été ici");
         EXPECT_EQ(lire(b.la_bas("vide.txt")), "");
         EXPECT_EQ(lire(b.la_bas("gros.bin")), gros);
         EXPECT_TRUE(fs::is_directory(b.la_bas("classeur/vide")));
         EXPECT_EQ(lire(b.ici("là-bas/notes/n.md")), "de là-bas");
         EXPECT_EQ(lire(b.ici("No\xC3\xABl.md")), "noël");
         // The second pass reads back what the uploads did not answer; then at rest.
         const Bilan deux = b.reussie("deuxième");
         EXPECT_EQ(deux.telecharges + deux.envoyes, 0u);
         const Bilan repos = b.reussie("au repos", true);
         EXPECT_EQ(repos, Bilan{});
         que_des_listes(b.requetes_de_la_passe(), "au repos");
         EXPECT_FALSE(b.requetes_de_la_passe().empty());
     }},
    {"modifier_synchroniser_deux_fois_sans_copie_de_conflit",
     [](BancDav& b) {
         ecrire(b.ici("notes/a.md"), "v1");
         b.reussie("première");
         b.reussie("deuxième");
         for (const char* version : {"v2 plus longue", "v3"}) {
             BancDav::laisser_vieillir();
             ecrire(b.ici("notes/a.md"), version);
             const Bilan bilan = b.reussie(version);
             EXPECT_EQ(bilan.envoyes, 1u) << version;
             EXPECT_TRUE(bilan.conflits.empty()) << version;
             EXPECT_EQ(bilan.erreurs, std::vector<std::string>{}) << version;
             EXPECT_EQ(lire(b.la_bas("notes/a.md")), version);
         }
         const Bilan repos = b.reussie("au repos", true);
         EXPECT_EQ(repos, Bilan{});
         que_des_listes(b.requetes_de_la_passe(), "au repos");
         EXPECT_EQ(copies_de_conflit(b.contexte.dossier), 0u);
     }},
    {"une_modification_profonde_sur_le_serveur_descend",
     [](BancDav& b) {
         ecrire(b.ici("a/b/c/x.md"), "x d'origine");
         ecrire(b.ici("a/y.md"), "y");
         b.reussie("première");
         b.reussie("deuxième");
         b.ailleurs("a/b/c/x.md", "x revu là-bas");
         const Bilan bilan = b.reussie("descente");
         EXPECT_EQ(bilan.telecharges, 1u);
         EXPECT_EQ(bilan.envoyes, 0u);
         EXPECT_EQ(lire(b.ici("a/b/c/x.md")), "x revu là-bas");
         EXPECT_EQ(b.reussie("au repos"), Bilan{});
     }},
    {"suppressions_et_renommages_dans_les_deux_sens",
     [](BancDav& b) {
         for (const char* p : {"ici/efface.md", "la/efface.md", "garde.md", "vieux/p.md", "dossier/q.md"})
             ecrire(b.ici(p), std::string("texte de ") + p);
         b.reussie("première");
         b.reussie("deuxième");
         BancDav::laisser_vieillir();
         // Deleted here, deleted there; deleted there, deleted here.
         fs::remove(b.ici("ici/efface.md"));
         fs::remove(b.la_bas("la/efface.md"));
         // Renamed on the server: the new name comes down, the old one goes.
         fs::rename(b.la_bas("vieux"), b.la_bas("neuf"));
         // Renamed here through the application: one MOVE of the folder.
         fs::rename(b.ici("dossier"), b.ici("Dossier renommé"));
         ASSERT_TRUE(noter_deplacement(b.contexte.dossier, "dossier", "Dossier renommé"));
         const Bilan bilan = b.reussie("suppressions", true);
         EXPECT_EQ(bilan.erreurs, std::vector<std::string>{});
         EXPECT_EQ(bilan.deplaces, 1u);
         EXPECT_FALSE(fs::exists(b.la_bas("ici/efface.md")));
         EXPECT_FALSE(fs::exists(b.ici("la/efface.md")));
         EXPECT_EQ(lire(b.ici("neuf/p.md")), "texte de vieux/p.md");
         EXPECT_FALSE(fs::exists(b.ici("vieux/p.md")));
         EXPECT_EQ(lire(b.la_bas("Dossier renommé/q.md")), "texte de dossier/q.md");
         EXPECT_FALSE(fs::exists(b.la_bas("dossier")));
         EXPECT_EQ(lire(b.la_bas("garde.md")), "texte de garde.md");
         const auto lignes = b.requetes_de_la_passe();
         EXPECT_EQ(std::count_if(lignes.begin(), lignes.end(), [](const std::string& l) { return l.starts_with("MOVE 20"); }),
                   1);
         for (const auto& l : lignes) EXPECT_FALSE(l.starts_with("MOVE 3") || l.starts_with("MOVE 4")) << l;
         // Emptied folders go too, on both sides, at the next pass at most.
         b.reussie("suite");
         EXPECT_FALSE(fs::exists(b.ici("vieux")));
         EXPECT_FALSE(fs::exists(b.la_bas("ici")) && !fs::is_empty(b.la_bas("ici")));
         const Bilan repos = b.reussie("au repos");
         EXPECT_EQ(repos.envoyes + repos.telecharges + repos.supprimes_distants + repos.supprimes_locaux, 0u);
     }},
    {"les_deux_cotes_modifies_donnent_une_seule_copie",
     [](BancDav& b) {
         const Bilan bilan = conflit_des_deux_cotes(b);
         ASSERT_EQ(bilan.conflits.size(), 1u);
         EXPECT_EQ(lire(b.ici(bilan.conflits[0])), "revu ici, plus long");
         EXPECT_EQ(lire(b.ici("p.md")), "revu là-bas");
         EXPECT_EQ(lire(b.la_bas("p.md")), "revu là-bas");
         const Bilan suite = b.reussie("suite");
         EXPECT_TRUE(suite.conflits.empty());
         EXPECT_EQ(b.reussie("au repos"), Bilan{});
         EXPECT_EQ(copies_de_conflit(b.contexte.dossier), 1u);
         EXPECT_FALSE(fs::exists(b.la_bas(bilan.conflits[0])));
     }},
    {"apres_un_conflit_une_modification_locale_monte_sans_copie",
     [](BancDav& b) {
         ASSERT_EQ(conflit_des_deux_cotes(b).conflits.size(), 1u);
         // The cloud's version, kept under the name, is edited here: it goes up.
         ecrire(b.ici("p.md"), "revu là-bas puis ici");
         const Bilan bilan = b.reussie("modification locale");
         EXPECT_TRUE(bilan.conflits.empty());
         EXPECT_EQ(bilan.envoyes, 1u);
         EXPECT_EQ(lire(b.la_bas("p.md")), "revu là-bas puis ici");
         EXPECT_EQ(copies_de_conflit(b.contexte.dossier), 1u);
     }},
};

class Routes : public testing::TestWithParam<std::tuple<Pair, RouteDav>> {};

TEST_P(Routes, tiennent) {
    const auto& [pair, route] = GetParam();
    if (!pair.disponible()) GTEST_SKIP() << pair.nom << " absent (scripts/dependances.sh l'installe)";
    auto serveur = pair.lancer();
    BancDav banc(*serveur);
    ASSERT_TRUE(banc.client);
    route.parcourir(banc);
}

// One suite per server: each runs as its own test entry, beside the others.
std::string nom_du_cas(const testing::TestParamInfo<std::tuple<Pair, RouteDav>>& info) {
    return std::get<1>(info.param).nom;
}
INSTANTIATE_TEST_SUITE_P(Apache, Routes, testing::Combine(testing::Values(pairs[0]), testing::ValuesIn(routes_dav)), nom_du_cas);
INSTANTIATE_TEST_SUITE_P(Nginx, Routes, testing::Combine(testing::Values(pairs[1]), testing::ValuesIn(routes_dav)), nom_du_cas);
INSTANTIATE_TEST_SUITE_P(Lighttpd, Routes, testing::Combine(testing::Values(pairs[2]), testing::ValuesIn(routes_dav)),
                         nom_du_cas);

// lighttpd answers a download with no tag of its own, and takes its length
// (and, for a file replaced by a rename, the file it opens) from a stat cache
// kept for the wall-clock second: a file changed on its disk right after a
// download, within that second, is listed anew but served as it was seen.
// Each case: a download, a change on the server's disk at once, then passes.
struct ChangeSurDisque {
    const char* nom;
    std::string contenu;
    bool par_renommage;  // as an editor saves: a new file renamed over the old one
    friend void PrintTo(const ChangeSurDisque& c, std::ostream* os) { *os << c.nom; }
};

const ChangeSurDisque changements_lighttpd[] = {
    {"remplace_plus_long", "remplacé sur le serveur par un texte plus long", true},
    {"reecrit_plus_long", "réécrit sur place, un texte plus long", false},
    {"reecrit_plus_court", "court", false},
};

class CacheLighttpd : public testing::TestWithParam<ChangeSurDisque> {};

TEST_P(CacheLighttpd, aucun_changement_perdu) {
    const auto& cas = GetParam();
    const Pair& pair = pairs[2];
    if (!pair.disponible()) GTEST_SKIP() << pair.nom << " absent (scripts/dependances.sh l'installe)";
    auto serveur = pair.lancer();
    BancDav b(*serveur);
    ASSERT_TRUE(b.client);
    const std::string origine = "version d'origine du fichier";
    ecrire(b.ici("n.md"), origine);
    b.reussie("première");
    b.reussie("deuxième");
    // The download and the change within one second of the server's clock.
    const auto dans_la_seconde = std::chrono::system_clock::now().time_since_epoch() % std::chrono::seconds(1);
    if (dans_la_seconde > std::chrono::milliseconds(700))
        std::this_thread::sleep_for(std::chrono::seconds(1) - dans_la_seconde);
    ASSERT_TRUE(telecharger(*b.client, "n.md"));
    if (cas.par_renommage) {
        serveur->deposer("ana", "Mon espace/Foliens/.n.md.tmp", cas.contenu);
        fs::rename(b.la_bas(".n.md.tmp"), b.la_bas("n.md"));
    } else {
        serveur->deposer("ana", "Mon espace/Foliens/n.md", cas.contenu);
    }
    // The pass that meets the cache: the local file is either the old one or
    // the new one, never the old bytes taken for the new version.
    (void)synchroniser_dossier(b.contexte);
    const std::string apres = lire(b.ici("n.md"));
    EXPECT_TRUE(apres == origine || apres == cas.contenu) << apres;
    // Past that second, the server serves what it lists.
    BancDav::laisser_vieillir();
    b.reussie("suite");
    EXPECT_EQ(lire(b.ici("n.md")), cas.contenu);
    EXPECT_EQ(lire(b.la_bas("n.md")), cas.contenu);
    EXPECT_EQ(b.reussie("au repos"), Bilan{});
    EXPECT_EQ(copies_de_conflit(b.contexte.dossier), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lighttpd, CacheLighttpd, testing::ValuesIn(changements_lighttpd),
                         [](const testing::TestParamInfo<ChangeSurDisque>& info) { return std::string(info.param.nom); });

}  // namespace
}  // namespace foliens::rulva
