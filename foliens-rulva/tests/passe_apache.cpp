// A synchronisation pass against a running Apache mod_dav, where it differs
// from the in-memory cloud: folder tags that do not change with what lies
// below them, no tag on PUT, weak tags for a second, real If-Match answers,
// and a MOVE that renames on the server's disk.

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

TEST_F(PasseApache, une_modification_cachee_par_l_etiquette_du_dossier_rencontre_le_412) {
    ecrire(ici("sous/a.md"), "a d'origine");
    ecrire(ici("sous/b.md"), "b d'origine");
    ASSERT_TRUE(passe());
    laisser_vieillir();
    ASSERT_TRUE(passe());  // the tags, downloaded; the root's tag kept
    auto repos = passe();
    ASSERT_TRUE(repos);
    EXPECT_EQ(requetes_de_la_passe(), (std::vector<std::string>{"PROPFIND 207 /remote.php/dav/files/ana/" + dossier_ + "/"}));
    // Another device edits a page below "sous": the root's tag does not move,
    // so the pass plans from the record.
    auto ailleurs_sans_bouger_la_racine = [&](const std::string& chemin, const std::string& contenu) {
        const std::string racine_avant = charger_etat(contexte_.dossier)->racine_etag;
        ASSERT_FALSE(racine_avant.empty());
        ecrire_ailleurs(chemin, contenu);
        auto racine = lister(*client_, "");
        ASSERT_TRUE(racine && *racine);
        ASSERT_EQ((*racine)->etag, racine_avant) << "the root's tag moved: nothing would be hidden";
    };

    // Deleted here over the recorded version: the DELETE is refused, the
    // cloud's edit kept, nothing counted; the next pass looks again and brings
    // it down.
    ASSERT_NO_FATAL_FAILURE(ailleurs_sans_bouger_la_racine("sous/b.md", "b revu ailleurs"));
    fs::remove(ici("sous/b.md"));
    auto efface = passe();
    ASSERT_TRUE(efface) << afficher(efface.error());
    EXPECT_EQ(compter(requetes_de_la_passe(), "DELETE 412"), 1u);
    EXPECT_EQ(*efface, Bilan{});
    EXPECT_EQ(lire(la_bas("sous/b.md")), "b revu ailleurs");
    auto revu = passe();
    ASSERT_TRUE(revu) << afficher(revu.error());
    EXPECT_EQ(revu->telecharges, 1u);
    EXPECT_EQ(lire(ici("sous/b.md")), "b revu ailleurs");

    // Edited here too: the upload is refused, the cloud's bytes take the name
    // and ours stay beside.
    ASSERT_NO_FATAL_FAILURE(ailleurs_sans_bouger_la_racine("sous/a.md", "a revu ailleurs"));
    ecrire(ici("sous/a.md"), "a revu ici");
    auto bilan = passe();
    ASSERT_TRUE(bilan) << afficher(bilan.error());
    EXPECT_EQ(compter(requetes_de_la_passe(), "PUT 412"), 1u);
    ASSERT_EQ(bilan->conflits.size(), 1u);
    EXPECT_EQ(lire(ici(bilan->conflits[0])), "a revu ici");
    EXPECT_EQ(lire(ici("sous/a.md")), "a revu ailleurs");
    EXPECT_EQ(lire(la_bas("sous/a.md")), "a revu ailleurs");
    EXPECT_EQ(bilan->envoyes, 0u);
    EXPECT_TRUE(bilan->erreurs.empty());
}

}  // namespace
}  // namespace foliens::rulva
