/*
 * Checks which paths a `Portee` lets through after folders and single files have been allowed, and
 * how percent escapes are decoded. The fixture builds a real tree with symbolic links, because the
 * answer depends on where a path leads on disk and not on its spelling. Tests using the fixture's
 * `portee` start from its two permissions; those that create their own `Portee` start with none,
 * so only what they allow themselves counts.
 */
#include <foliens/plateforme/portee.hpp>

#include <gtest/gtest.h>

#include "processus.hpp"

namespace fs = std::filesystem;
using namespace foliens::plateforme;
using foliens::plateforme::essais::DossierTemporaire;
using foliens::plateforme::essais::ecrire_tout;

namespace {

struct Cas {
    const char* demande;  // relative to the temporary folder, or absolute when it starts with '/'
    // Empty when the path must resolve; otherwise the exact error expected.
    std::optional<ErreurPortee> erreur;
};

// GoogleTest creates a new fixture object for each test, so the tree and the permissions are
// rebuilt each time and one test cannot affect another.
class PorteeEssai : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path& t = dossier.chemin();
        fs::create_directories(t / "permis/sous");
        // The name begins with "permis" without being inside it, which catches a comparison of
        // text prefixes instead of path components.
        fs::create_directories(t / "permisx");
        fs::create_directories(t / "autre");
        ecrire_tout(t / "permis/a.png", "a");
        ecrire_tout(t / "permis/sous/b.txt", "b");
        ecrire_tout(t / "permisx/c.txt", "c");
        ecrire_tout(t / "autre/s.txt", "s");
        ecrire_tout(t / "autre/t.txt", "t");
        // The two links to files in "autre" differ only in their target: "s.txt" is allowed singly
        // below and "t.txt" is not, so one must resolve and the other must be refused.
        fs::create_symlink(t / "autre/s.txt", t / "permis/lien_dehors");
        fs::create_symlink(t / "autre", t / "permis/dossier_dehors");
        fs::create_symlink(t / "autre/t.txt", t / "permis/lien_t");
        fs::create_symlink(t / "permis/a.png", t / "permis/sous/lien_dedans");
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // permissions.
        ASSERT_TRUE(portee.autoriser_dossier(t / "permis"));
        ASSERT_TRUE(portee.autoriser_fichier(t / "autre/s.txt"));
    }

    DossierTemporaire dossier;
    Portee portee;
};

TEST_F(PorteeEssai, sert_les_fichiers_des_dossiers_permis_et_rien_d_autre) {
    const Cas cas[] = {
        {"permis/a.png", std::nullopt},
        {"permis/sous/b.txt", std::nullopt},
        {"permis/sous/lien_dedans", std::nullopt},
        {"permis/sous/../a.png", std::nullopt},
        {"autre/s.txt", std::nullopt},                       // a single file allowed
        {"autre/t.txt", ErreurPortee::NonAutorise},          // its neighbour is not
        {"permis/../autre/t.txt", ErreurPortee::NonAutorise},  // ../ escape
        {"permis/lien_dehors", std::nullopt},                 // leads to the allowed single file
        {"permis/lien_t", ErreurPortee::NonAutorise},         // symbolic link escape
        {"permis/dossier_dehors/t.txt", ErreurPortee::NonAutorise},
        {"permisx/c.txt", ErreurPortee::NonAutorise},         // prefix but not a component
        {"permis", ErreurPortee::Dossier},                    // no listings
        {"permis/sous", ErreurPortee::Dossier},
        {"permis/absent.txt", ErreurPortee::Introuvable},
        {"/permis/a.png", ErreurPortee::Introuvable},
    };
    for (const auto& c : cas) {
        // A request starting with "/" is used as it stands, so "/permis/a.png" is sought at the
        // root of the file system and not in the temporary tree.
        fs::path demande = c.demande[0] == '/' ? fs::path(c.demande) : dossier.chemin() / c.demande;
        auto r = portee.resoudre(demande);
        if (c.erreur) {
            ASSERT_FALSE(r) << c.demande;
            EXPECT_EQ(r.error(), *c.erreur) << c.demande;
        } else {
            ASSERT_TRUE(r) << c.demande << " : " << texte_erreur(r.error());
            // Compares the identity of the files and not their paths, since the result may be
            // spelled differently from a request holding ".." or a link.
            EXPECT_TRUE(fs::equivalent(*r, demande)) << c.demande;
        }
    }
}

TEST_F(PorteeEssai, refuse_les_chemins_relatifs) {
    EXPECT_EQ(portee.resoudre("permis/a.png").error(), ErreurPortee::CheminInvalide);
    EXPECT_EQ(portee.resoudre("").error(), ErreurPortee::CheminInvalide);
    EXPECT_FALSE(portee.autoriser_dossier("relatif"));
}

TEST_F(PorteeEssai, un_dossier_permis_par_un_lien_permet_sa_vraie_place) {
    Portee p;
    // Permission is given through the link alone, yet the file must be reachable by both its real
    // path and the linked one.
    fs::create_symlink(dossier.chemin() / "permisx", dossier.chemin() / "vers_permisx");
    ASSERT_TRUE(p.autoriser_dossier(dossier.chemin() / "vers_permisx"));
    EXPECT_TRUE(p.resoudre(dossier.chemin() / "permisx/c.txt"));
    EXPECT_TRUE(p.resoudre(dossier.chemin() / "vers_permisx/c.txt"));
    // The fixture's `portee` allows this folder, but `p` is a separate object and shares none of
    // its permissions.
    EXPECT_FALSE(p.resoudre(dossier.chemin() / "permis/a.png"));
}

TEST_F(PorteeEssai, un_dossier_pas_encore_cree_est_permis_quand_il_apparait) {
    Portee p;
    // Nothing is allowed again after the folder is created, so the success at the end must come
    // from this early permission.
    ASSERT_TRUE(p.autoriser_dossier(dossier.chemin() / "plus_tard"));
    EXPECT_EQ(p.resoudre(dossier.chemin() / "plus_tard/x.txt").error(), ErreurPortee::Introuvable);
    fs::create_directories(dossier.chemin() / "plus_tard");
    ecrire_tout(dossier.chemin() / "plus_tard/x.txt", "x");
    EXPECT_TRUE(p.resoudre(dossier.chemin() / "plus_tard/x.txt"));
}

TEST(DecodagePourcent, decode_les_echappements_et_refuse_les_mauvais) {
    EXPECT_EQ(decoder_pourcent("/home/u/image%201.png").value(), "/home/u/image 1.png");
    // Escapes are decoded byte by byte: the first two form one UTF-8 letter, and "%2F" becomes an
    // ordinary "/".
    EXPECT_EQ(decoder_pourcent("%C3%A9%2F").value(), "\xC3\xA9/");
    // Cut short, cut short, not hexadecimal, and a well-formed escape for the zero byte, which
    // would end the path early in C functions.
    for (const char* mauvais : {"%", "%2", "%zz", "a%00b"})
        EXPECT_FALSE(decoder_pourcent(mauvais)) << mauvais;
}

}  // namespace
