// The WebDAV client against a running Apache mod_dav.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <foliens/essais/suite_apache.hpp>
#include <foliens/rulva/garde.hpp>
#include <foliens/rulva/webdav.hpp>

namespace foliens::rulva {
namespace {

// Exercises the client's folder creation, upload, listing, download, move and delete over real
// HTTP, checking how Apache's statuses and tags come back as results. Each test builds a client
// for the account "ana", has creer_dossiers make its folder before writing there, then compares
// results with listings, downloads or the disk. The request guard remembers a refusal by origin,
// beyond the client that caused it, so SetUp resets it before each test that is not skipped.
class ContreApache : public essais::SuiteApache {
protected:
    void SetUp() override {
        SuiteApache::SetUp();
        // A skip raised in the base SetUp only returns from that function; this check keeps a
        // skipped test from going on to use apache_.
        if (IsSkipped()) return;
        garde_reinitialiser(apache_->url_base());
    }
    // Building the client sends no WebDAV request, so a wrong password passes here and shows only
    // at the first operation.
    static ClientWebdav client(std::string serveur, std::string dossier, std::string mdp = "mdp-ana") {
        auto c = client_webdav(Identifiants{std::move(serveur), "ana", std::move(mdp), "ana"}, dossier);
        EXPECT_TRUE(c);
        return std::move(*c);
    }
};

TEST_F(ContreApache, chaque_operation_et_ses_statuts) {
    // The outer slashes are dropped, leaving "Mon espace/Foliens"; creer_dossiers then sends two
    // MKCOLs, "Mon espace/" before "Mon espace/Foliens/".
    auto c = client(apache_->url_base(), "/Mon espace/Foliens/");
    // The folder does not exist yet: listed as nothing.
    auto absent = lister(c, "");
    ASSERT_TRUE(absent) << afficher(absent.error());
    EXPECT_FALSE(*absent);
    ASSERT_TRUE(creer_dossiers(c));
    ASSERT_TRUE(creer_dossiers(c));  // 405: already there
    ASSERT_TRUE(creer_dossier_distant(c, "sous"));
    ASSERT_TRUE(creer_dossier_distant(c, "sous"));
    // A single MKCOL goes out for the whole path, so the parent "manque" is not created;
    // verifier_statut has no case for 409 and returns the generic error.
    EXPECT_EQ(creer_dossier_distant(c, "manque/x").error().genre, ErreurRulva::Genre::Http);  // 409

    auto ecrit = envoyer(c, "sous/a.md", "un", std::nullopt);
    ASSERT_TRUE(ecrit) << afficher(ecrit.error());
    // Without an expected tag the PUT carries If-None-Match: *, so an existing file answers 412
    // and keeps "un".
    EXPECT_EQ(envoyer(c, "sous/a.md", "deux", std::nullopt).error(), ErreurRulva::modifie_ailleurs("sous/a.md"));
    auto lu = telecharger(c, "sous/a.md");
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->first, "un");
    EXPECT_FALSE(lu->second.empty());
    EXPECT_EQ(lu->second.find('"'), std::string::npos);
    EXPECT_EQ(telecharger(c, "rien.md").error(), ErreurRulva::introuvable("rien.md"));

    auto liste = lister(c, "sous");
    ASSERT_TRUE(liste && *liste);
    ASSERT_EQ((*liste)->entrees.size(), 1u);
    EXPECT_EQ((*liste)->entrees[0].chemin, "sous/a.md");
    EXPECT_EQ((*liste)->entrees[0].taille, 2u);
    EXPECT_FALSE((*liste)->etag.empty());
    auto fichier = lister(c, "sous/a.md");  // a file: its tag, no entries
    ASSERT_TRUE(fichier && *fichier);
    EXPECT_TRUE((*fichier)->entrees.empty());
    // The GET header and the listing must give the same bare tag, since sous_precondition compares
    // a kept tag with a fresh listing.
    EXPECT_EQ((*fichier)->etag, lu->second);

    ASSERT_TRUE(envoyer(c, "b.md", "b", std::nullopt));
    // Overwrite F makes the occupied target a 412, and the error names the source, not the target.
    EXPECT_EQ(deplacer(c, "sous/a.md", "b.md").error(), ErreurRulva::modifie_ailleurs("sous/a.md"));
    EXPECT_EQ(deplacer(c, "rien.md", "c.md").error(), ErreurRulva::introuvable("rien.md"));
    ASSERT_TRUE(deplacer(c, "sous/a.md", "c.md"));
    ASSERT_TRUE(supprimer(c, "c.md"));
    ASSERT_TRUE(supprimer(c, "c.md"));  // 404: already gone

    auto intrus = client(apache_->url_base(), "Mon espace", "faux");
    EXPECT_EQ(lister(intrus, "").error(), ErreurRulva::refuse());
    // This client's password is right: the refusal comes from the one given to intrus on the same
    // origin.
    EXPECT_EQ(lister(c, "").error(), ErreurRulva::refuse());  // the guard now refuses the origin
    garde_reinitialiser(apache_->url_base());
    EXPECT_TRUE(lister(c, ""));
}

TEST_F(ContreApache, etiquettes_faibles_puis_fortes_d_une_meme_version) {
    auto c = client(apache_->url_base(), "etiquettes");
    ASSERT_TRUE(creer_dossiers(c));
    ASSERT_TRUE(envoyer(c, "v.md", "v1", std::nullopt));
    // Changed within the last second: Apache gives a weak tag.
    auto faible = lister(c, "v.md");
    ASSERT_TRUE(faible && *faible);
    const std::string etiquette = (*faible)->etag;
    ASSERT_FALSE(etiquette.empty());
    EXPECT_FALSE(etiquette.starts_with("W/"));
    // Waiting past one second lets Apache turn the tag strong; etag_nu drops the W/ mark, so both
    // readings must be equal.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    auto forte = lister(c, "v.md");
    ASSERT_TRUE(forte && *forte);
    EXPECT_EQ((*forte)->etag, etiquette);
    // The tag read weak is the one the precondition matches.
    auto ecrit = envoyer(c, "v.md", "v2", std::string_view(etiquette));
    ASSERT_TRUE(ecrit) << afficher(ecrit.error());
    // The file now holds v2, so the listing made after the 412 shows another tag and the request
    // is not sent again.
    EXPECT_EQ(envoyer(c, "v.md", "v3", std::string_view(etiquette)).error(), ErreurRulva::modifie_ailleurs("v.md"));
}

TEST_F(ContreApache, noms_particuliers_dans_les_deux_sens_et_compte_sous_un_chemin) {
    const std::vector<std::string> serveurs = {apache_->url_base(), apache_->url_nuage()};
    for (std::size_t i = 0; i < serveurs.size(); ++i) {
        const std::string& serveur = serveurs[i];
        // The index keeps the rounds apart ("noms 0", "noms 1"): in a shared folder the second
        // round's creations would meet existing files.
        auto c = client(serveur, "noms " + std::to_string(i));
        ASSERT_TRUE(creer_dossiers(c));
        // Left unencoded, "#" or "?" would cut the path short and "%" would start an escape; each
        // file contains its own name, so a mix-up shows on download.
        const std::vector<std::string> noms = {"a b.md", "\xC3\xA9t\xC3\xA9.md", "# ? % + & ' @.md", "x+y&z.md"};
        for (const auto& nom : noms) ASSERT_TRUE(envoyer(c, nom, nom, std::nullopt)) << nom;
        auto liste = lister(c, "");
        ASSERT_TRUE(liste && *liste) << serveur;
        std::vector<std::string> lus;
        for (const auto& e : (*liste)->entrees) lus.push_back(e.chemin);
        std::sort(lus.begin(), lus.end());
        auto attendus = noms;
        std::sort(attendus.begin(), attendus.end());
        EXPECT_EQ(lus, attendus) << serveur;
        for (const auto& nom : noms) EXPECT_EQ(telecharger(c, nom)->first, nom);
    }
    // On disk under the account's folder, with the names as given.
    EXPECT_TRUE(std::filesystem::exists(apache_->dossier_compte("ana") / "noms 1" / "\xC3\xA9t\xC3\xA9.md"));
}

TEST_F(ContreApache, l_effacement_d_un_dossier_dont_un_membre_reste_echoue) {
    // A member the server cannot remove (here a folder it may not write):
    // Apache answers the folder's DELETE 207, each member that stayed with
    // its error, and the folder is still there.
    auto c = client(apache_->url_base(), "restes");
    ASSERT_TRUE(creer_dossiers(c));
    ASSERT_TRUE(creer_dossier_distant(c, "d"));
    ASSERT_TRUE(creer_dossier_distant(c, "d/sous"));
    ASSERT_TRUE(envoyer(c, "d/a.md", "a", std::nullopt));
    ASSERT_TRUE(envoyer(c, "d/sous/x.md", "x", std::nullopt));
    const auto sous = apache_->dossier_compte("ana") / "restes" / "d" / "sous";
    // Removing x.md needs write permission on its folder; read and execute stay so that its
    // contents can still be reached.
    std::filesystem::permissions(sous, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                           std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    // A 207 lies within 200–299, so verifier_statut alone would take it for success;
    // verifier_statut_entier turns it into an error first.
    auto efface = supprimer(c, "d", std::nullopt, true);
    std::filesystem::permissions(sous, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    EXPECT_FALSE(efface);
    EXPECT_TRUE(telecharger(c, "d/sous/x.md"));
}

}  // namespace
}  // namespace foliens::rulva
