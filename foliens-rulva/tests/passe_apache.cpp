// A synchronisation pass against a running Apache mod_dav, where it differs
// from the in-memory cloud: folder tags that do not change with what lies
// below them, no tag on PUT, weak tags for a second, real If-Match answers,
// name bytes kept as written (decomposed accents), and a MOVE that renames on
// the server's disk.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <foliens/commun/fichiers.hpp>
#include <foliens/essais/suite_apache.hpp>
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/rulva/garde.hpp>
#include <foliens/rulva/passe.hpp>
#include <foliens/rulva/scans.hpp>
#include <foliens/essais/fichiers_essais.hpp>

namespace foliens::rulva {
namespace {

namespace fs = std::filesystem;

using essais::ecrire;
using essais::lire;
ino_t inoeud(const fs::path& chemin) {
    struct stat s {};
    return ::stat(chemin.c_str(), &s) == 0 ? s.st_ino : 0;
}
// Tags of a version changed within the last second are weak, and a weak tag
// never meets If-Match: let them turn strong.
void laisser_vieillir() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }

class PasseApache : public essais::SuiteApache {
protected:
    void SetUp() override {
        SuiteApache::SetUp();
        if (IsSkipped()) return;
        garde_reinitialiser(apache_->url_base());
        dossier_ = std::string("Essai ") + testing::UnitTest::GetInstance()->current_test_info()->name();
        client_ = std::make_unique<ClientWebdav>(ouvrir());
        autre_ = std::make_unique<ClientWebdav>(ouvrir());
        ASSERT_TRUE(creer_dossiers(*client_));
        contexte_.dossier = local_.chemin() / "copie";
        contexte_.client = client_.get();
    }
    ClientWebdav ouvrir() const {
        auto c = client_webdav(Identifiants{apache_->url_base(), "ana", "mdp-ana", "ana"}, dossier_);
        EXPECT_TRUE(c);
        return std::move(*c);
    }
    fs::path ici(const std::string& p) const { return contexte_.dossier / p; }
    fs::path la_bas(const std::string& p) const { return apache_->dossier_compte("ana") / dossier_ / p; }
    ResultatRulva<Bilan> passe(bool autoriser = false) {
        contexte_.autoriser_suppressions = autoriser;
        journal_ = stable();
        auto issue = synchroniser_dossier(contexte_);
        return issue;
    }
    // The server's log once it stopped growing (bounded: 3 s).
    std::size_t stable() const {
        std::size_t n = apache_->requetes().size();
        for (int i = 0; i < 30; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::size_t m = apache_->requetes().size();
            if (m == n) break;
            n = m;
        }
        return n;
    }
    // "METHOD status path" of the requests of the last pass.
    std::vector<std::string> requetes_de_la_passe() const {
        stable();
        auto tout = apache_->requetes();
        return {tout.begin() + static_cast<std::ptrdiff_t>(std::min(journal_, tout.size())), tout.end()};
    }
    std::size_t compter(const std::vector<std::string>& lignes, std::string_view debut) const {
        return static_cast<std::size_t>(
            std::count_if(lignes.begin(), lignes.end(), [&](const std::string& l) { return l.starts_with(debut); }));
    }
    // Another device writes over the version it sees.
    void ecrire_ailleurs(const std::string& chemin, const std::string& contenu) {
        auto vu = telecharger(*autre_, chemin);
        std::optional<std::string_view> etag;
        if (vu) etag = vu->second;
        auto ecrit = envoyer(*autre_, chemin, contenu, etag);
        ASSERT_TRUE(ecrit) << afficher(ecrit.error());
    }

    std::string dossier_;
    essais::DossierTemporaire local_{"foliens-passe-apache"};
    std::unique_ptr<ClientWebdav> client_, autre_;
    ContexteSynchro contexte_;
    std::size_t journal_ = 0;
};

TEST_F(PasseApache, la_garde_arrete_onze_effacements_puis_la_permission_les_laisse_passer) {
    for (int i = 0; i < 12; ++i) ecrire(ici("f" + std::to_string(i) + ".txt"), "x" + std::to_string(i));
    auto premiere = passe();
    ASSERT_TRUE(premiere) << afficher(premiere.error());
    ASSERT_EQ(premiere->envoyes, 12u);
    ASSERT_TRUE(passe());  // no tag on PUT: the tags come with one download each
    laisser_vieillir();
    for (int i = 0; i < 11; ++i) fs::remove(ici("f" + std::to_string(i) + ".txt"));

    // 11 of 12 recorded files: refused, nothing sent.
    auto arretee = passe();
    ASSERT_FALSE(arretee);
    EXPECT_EQ(arretee.error(), ErreurRulva::suppression_massive(0, 11));
    EXPECT_EQ(compter(requetes_de_la_passe(), "DELETE"), 0u);
    EXPECT_TRUE(fs::exists(la_bas("f0.txt")));

    // Allowed: each DELETE carries the recorded tag, which Apache accepts.
    auto permise = passe(true);
    ASSERT_TRUE(permise) << afficher(permise.error());
    EXPECT_EQ(permise->supprimes_distants, 11u);
    EXPECT_TRUE(permise->erreurs.empty());
    EXPECT_EQ(compter(requetes_de_la_passe(), "DELETE 204"), 11u);
    EXPECT_FALSE(fs::exists(la_bas("f0.txt")));
    EXPECT_EQ(lire(la_bas("f11.txt")), "x11");
}

TEST_F(PasseApache, un_dossier_renomme_ici_devient_un_seul_move) {
    ecrire(ici("classeur/a.md"), "page a");
    ecrire(ici("classeur/sous/b.txt"), "fichier b");
    ASSERT_TRUE(passe());
    ASSERT_TRUE(passe());  // the tags, downloaded
    const ino_t avant = inoeud(la_bas("classeur/a.md"));
    ASSERT_NE(avant, 0u);

    fs::rename(ici("classeur"), ici("Classeur renommé"));
    ASSERT_TRUE(noter_deplacement(contexte_.dossier, "classeur", "Classeur renommé"));
    auto bilan = passe();
    ASSERT_TRUE(bilan) << afficher(bilan.error());
    EXPECT_EQ(bilan->deplaces, 1u);
    EXPECT_EQ(bilan->envoyes + bilan->telecharges + bilan->supprimes_distants + bilan->supprimes_locaux, 0u);
    EXPECT_TRUE(bilan->erreurs.empty());
    const auto lignes = requetes_de_la_passe();
    EXPECT_EQ(compter(lignes, "MOVE 201"), 1u);
    EXPECT_EQ(compter(lignes, "PUT") + compter(lignes, "DELETE") + compter(lignes, "MKCOL"), 0u);
    // Renamed on the server's disk, not written again.
    EXPECT_EQ(inoeud(la_bas("Classeur renommé/a.md")), avant);
    EXPECT_EQ(lire(la_bas("Classeur renommé/sous/b.txt")), "fichier b");
    EXPECT_FALSE(fs::exists(la_bas("classeur")));
    EXPECT_TRUE(lire_deplacements(contexte_.dossier).empty());
    // Nothing left to do.
    auto suite = passe();
    ASSERT_TRUE(suite);
    EXPECT_EQ(*suite, Bilan{});
}

TEST_F(PasseApache, modifier_synchroniser_deux_fois_ne_fait_aucune_copie_de_conflit) {
    // Apache answers PUT 201 without a tag: the pass reads the tags back, one
    // listing for the folder's three files, one Depth 0 for the lone page.
    for (const char* p : {"notes/a.md", "notes/b.md", "notes/c.txt", "p.md"}) ecrire(ici(p), std::string("v1 ") + p);
    auto premiere = passe();
    ASSERT_TRUE(premiere) << afficher(premiere.error());
    EXPECT_EQ(premiere->envoyes, 4u);
    const auto lignes = requetes_de_la_passe();
    EXPECT_EQ(compter(lignes, "PUT 201"), 4u);
    EXPECT_EQ(compter(lignes, "PROPFIND 207"), 3u);
    auto etat = charger_etat(contexte_.dossier);
    for (const char* p : {"notes/a.md", "notes/b.md", "notes/c.txt", "p.md"}) {
        auto vu = decrire(*client_, p);
        ASSERT_TRUE(vu && *vu);
        EXPECT_EQ(etat->entrees.at(p).etag, (*vu)->etag) << p;
        EXPECT_FALSE((*vu)->etag.empty());
    }

    // Edit, pass, edit, pass: each edit goes up over the version it replaces.
    for (const char* version : {"v2", "v3"}) {
        laisser_vieillir();
        ecrire(ici("notes/a.md"), version);
        auto bilan = passe();
        ASSERT_TRUE(bilan) << afficher(bilan.error());
        EXPECT_EQ(bilan->envoyes, 1u) << version;
        EXPECT_TRUE(bilan->conflits.empty()) << version;
        EXPECT_TRUE(bilan->erreurs.empty()) << version;
        EXPECT_EQ(lire(la_bas("notes/a.md")), version);
        EXPECT_EQ(lire(ici("notes/a.md")), version);
        EXPECT_EQ(compter(requetes_de_la_passe(), "GET"), 0u) << version;
    }
    // Nothing comes down again at rest.
    auto repos = passe();
    ASSERT_TRUE(repos);
    EXPECT_EQ(*repos, Bilan{});
    EXPECT_EQ(compter(requetes_de_la_passe(), "GET"), 0u);
    std::size_t copies = 0;
    for (const auto& e : fs::recursive_directory_iterator(contexte_.dossier))
        copies += e.path().filename().string().find("conflicted copy") != std::string::npos;
    EXPECT_EQ(copies, 0u);
}

TEST_F(PasseApache, une_modification_dans_la_seconde_de_l_envoi_ne_fait_aucune_copie) {
    // Within a second of its write Apache's tag is weak, and If-Match refuses
    // it: the cloud still holds the recorded bytes, so no conflict copy; the
    // edit goes up at once under the If header.
    ecrire(ici("p.md"), "v1");
    ASSERT_TRUE(passe());
    ecrire(ici("p.md"), "v2");
    auto vite = passe();
    ASSERT_TRUE(vite) << afficher(vite.error());
    EXPECT_TRUE(vite->conflits.empty());
    EXPECT_TRUE(vite->erreurs.empty());
    EXPECT_EQ(lire(la_bas("p.md")), "v2");
    laisser_vieillir();
    auto suite = passe();
    ASSERT_TRUE(suite) << afficher(suite.error());
    EXPECT_TRUE(suite->conflits.empty());
    EXPECT_EQ(lire(la_bas("p.md")), "v2");
    EXPECT_EQ(lire(ici("p.md")), "v2");
    EXPECT_EQ(std::distance(fs::directory_iterator(contexte_.dossier), fs::directory_iterator()), 2);  // p.md, .foliens
}

TEST_F(PasseApache, un_fichier_tout_juste_recu_et_son_dossier_partent_dans_la_passe) {
    // Within a second of a change Apache's tags are weak, and If-Match never
    // meets a weak tag: the file just downloaded, then the folder just
    // emptied, go under the If header in the same pass, with no wait.
    apache_->deposer("ana", fs::path(dossier_) / "d/a.md", "de là-bas");
    ASSERT_TRUE(passe());
    ASSERT_EQ(lire(ici("d/a.md")), "de là-bas");
    fs::remove_all(ici("d"));
    auto bilan = passe();
    ASSERT_TRUE(bilan) << afficher(bilan.error());
    EXPECT_EQ(bilan->supprimes_distants, 1u);
    EXPECT_FALSE(fs::exists(la_bas("d")));
    EXPECT_FALSE(charger_etat(contexte_.dossier)->entrees.contains("d"));
}

TEST_F(PasseApache, une_modification_deux_dossiers_plus_bas_descend) {
    ecrire(ici("a/b/x.md"), "x d'origine");
    ecrire(ici("a/b/y.txt"), "y d'origine");
    ecrire(ici("a/z.md"), "z d'origine");
    ASSERT_TRUE(passe());
    laisser_vieillir();
    auto repos = passe();
    ASSERT_TRUE(repos) << afficher(repos.error());
    EXPECT_EQ(*repos, Bilan{});
    // At rest: one listing per folder (Apache's folder tags are not recursive).
    EXPECT_EQ(requetes_de_la_passe(), (std::vector<std::string>{
                                          "PROPFIND 207 /remote.php/dav/files/ana/" + dossier_ + "/",
                                          "PROPFIND 207 /remote.php/dav/files/ana/" + dossier_ + "/a",
                                          "PROPFIND 207 /remote.php/dav/files/ana/" + dossier_ + "/a/b",
                                      }));
    // Another device edits below "a": the root's tag does not move.
    auto ailleurs_sans_bouger_la_racine = [&](const std::string& chemin, const std::string& contenu) {
        auto racine_avant = lister(*client_, "");
        ASSERT_TRUE(racine_avant && *racine_avant);
        ecrire_ailleurs(chemin, contenu);
        auto racine = lister(*client_, "");
        ASSERT_TRUE(racine && *racine);
        ASSERT_EQ((*racine)->etag, (*racine_avant)->etag) << "the root's tag moved: nothing would be hidden";
    };
    ASSERT_NO_FATAL_FAILURE(ailleurs_sans_bouger_la_racine("a/b/x.md", "x revu ailleurs"));
    auto descendu = passe();
    ASSERT_TRUE(descendu) << afficher(descendu.error());
    EXPECT_EQ(descendu->telecharges, 1u);
    EXPECT_EQ(lire(ici("a/b/x.md")), "x revu ailleurs");

    // Deleted here, edited there: the edit comes back down, nothing deleted.
    ASSERT_NO_FATAL_FAILURE(ailleurs_sans_bouger_la_racine("a/b/y.txt", "y revu ailleurs"));
    fs::remove(ici("a/b/y.txt"));
    auto revu = passe();
    ASSERT_TRUE(revu) << afficher(revu.error());
    EXPECT_EQ(revu->telecharges, 1u);
    EXPECT_EQ(compter(requetes_de_la_passe(), "DELETE"), 0u);
    EXPECT_EQ(lire(ici("a/b/y.txt")), "y revu ailleurs");

    // Edited on both sides: the cloud's bytes take the name, ours stay beside.
    ASSERT_NO_FATAL_FAILURE(ailleurs_sans_bouger_la_racine("a/z.md", "z revu ailleurs"));
    ecrire(ici("a/z.md"), "z revu ici");
    auto bilan = passe();
    ASSERT_TRUE(bilan) << afficher(bilan.error());
    ASSERT_EQ(bilan->conflits.size(), 1u);
    EXPECT_EQ(lire(ici(bilan->conflits[0])), "z revu ici");
    EXPECT_EQ(lire(ici("a/z.md")), "z revu ailleurs");
    EXPECT_EQ(lire(la_bas("a/z.md")), "z revu ailleurs");
    EXPECT_TRUE(bilan->erreurs.empty());
}

TEST_F(PasseApache, les_noms_decomposes_du_serveur_gardent_leur_orthographe) {
    // Apache keeps name bytes: names written decomposed on its disk.
    const std::string ete_nfd = "E\xCC\x81te\xCC\x81.md", ete_nfc = "\xC3\x89t\xC3\xA9.md";
    const std::string reunions_nfd = "Re\xCC\x81unions", reunions_nfc = "R\xC3\xA9unions";
    auto deposer = [&](const std::string& p, std::string_view texte) { apache_->deposer("ana", fs::path(dossier_) / p, texte); };
    deposer(ete_nfd, "été");
    deposer(reunions_nfd + "/ordre du jour.md", "ordre");
    auto bilan = passe();
    ASSERT_TRUE(bilan) << afficher(bilan.error());
    EXPECT_EQ(bilan->erreurs, std::vector<std::string>{});
    EXPECT_EQ(bilan->telecharges, 2u);
    EXPECT_EQ(lire(ici(ete_nfc)), "été");
    EXPECT_EQ(lire(ici(reunions_nfc + "/ordre du jour.md")), "ordre");
    EXPECT_EQ(compter(requetes_de_la_passe(), "GET 404") + compter(requetes_de_la_passe(), "PROPFIND 404"), 0u);

    // An edit here goes up to the server's own spelling: no second name there.
    laisser_vieillir();
    ecrire(ici(reunions_nfc + "/ordre du jour.md"), "ordre revu");
    auto envoi = passe();
    ASSERT_TRUE(envoi) << afficher(envoi.error());
    EXPECT_EQ(envoi->envoyes, 1u);
    EXPECT_EQ(envoi->erreurs, std::vector<std::string>{});
    EXPECT_TRUE(envoi->conflits.empty());
    EXPECT_EQ(lire(la_bas(reunions_nfd + "/ordre du jour.md")), "ordre revu");
    EXPECT_FALSE(fs::exists(la_bas(reunions_nfc)));

    // Twins that only differ by composition: one line each pass, one of them
    // synchronised, and no failing request.
    deposer("No\xC3\xABl.md", "composé");
    deposer("Noe\xCC\x88l.md", "décomposé");
    for (int tour = 0; tour < 2; ++tour) {
        auto jumeaux = passe();
        ASSERT_TRUE(jumeaux) << afficher(jumeaux.error());
        ASSERT_EQ(jumeaux->erreurs.size(), 1u) << tour << testing::PrintToString(jumeaux->erreurs);
        EXPECT_TRUE(jumeaux->erreurs[0].starts_with("No\xC3\xABl.md : deux noms")) << jumeaux->erreurs[0];
        EXPECT_EQ(compter(requetes_de_la_passe(), "GET 404") + compter(requetes_de_la_passe(), "PUT"), 0u);
    }
    EXPECT_EQ(lire(ici("No\xC3\xABl.md")), "composé");
    EXPECT_EQ(lire(la_bas("Noe\xCC\x88l.md")), "décomposé");
}

}  // namespace
}  // namespace foliens::rulva
