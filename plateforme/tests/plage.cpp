/*
 * Checks how a Range header is read against a file's size, the header texts that answer it, and
 * reads from an opened file. Ranges name their first and last byte, both included, whereas `lire`
 * takes an offset and a length: the range 3-6 corresponds to `lire(3, 4)`. Real files, a pipe and
 * a link in a temporary folder show what `FichierLu` agrees to open.
 */
#include <foliens/plateforme/plage.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "processus.hpp"

namespace fs = std::filesystem;
using namespace foliens::plateforme;
using foliens::plateforme::essais::DossierTemporaire;
using foliens::plateforme::essais::ecrire_tout;

namespace {

constexpr DemandePlage plage_entiere{GenrePlage::Entier, {}};
constexpr DemandePlage plage_refusee{GenrePlage::HorsLimites, {}};
// Both bounds are included, so (0, 9) stands for ten bytes and (99, 99) for one.
constexpr DemandePlage plage_partielle(std::uint64_t debut, std::uint64_t fin) {
    return {GenrePlage::Partielle, {debut, fin}};
}

TEST(Plage, chaque_forme_d_entete_donne_sa_plage_sur_un_fichier_de_cent_octets) {
    // With 100 bytes the valid positions are 0 to 99: "bytes=-10" starts at 100 - 10 = 90, and the
    // end of "bytes=90-500" is cut to 99. Only an empty header gives the whole file; an ill-formed
    // one is refused like one out of bounds, not ignored.
    const std::pair<const char*, DemandePlage> cas[] = {
        {"", plage_entiere},
        {"bytes=0-9", plage_partielle(0, 9)},            // first bytes
        {"bytes=40-59", plage_partielle(40, 59)},        // middle
        {"bytes=99-99", plage_partielle(99, 99)},        // the last byte alone
        {"bytes=-10", plage_partielle(90, 99)},          // suffix
        {"bytes=-500", plage_partielle(0, 99)},          // a suffix longer than the file: all of it
        {"bytes=50-", plage_partielle(50, 99)},          // open-ended
        {"bytes=90-500", plage_partielle(90, 99)},       // end cut at the file's end
        {"bytes=100-", plage_refusee},                   // past the end
        {"bytes=100-200", plage_refusee},
        {"bytes=-0", plage_refusee},                     // an empty suffix
        {"bytes=0-9, 20-29", plage_partielle(0, 9)},     // several: the first one alone
        {"bytes=-5,0-1", plage_partielle(95, 99)},
        {"bytes=0-9,x", plage_refusee},                  // one ill-formed element spoils the set
        {"bytes=9-0", plage_refusee},                    // ill-formed: start after end
        {"bytes=-", plage_refusee},
        {"bytes=a-b", plage_refusee},
        {"bytes=+1-2", plage_refusee},
        {"bytes 0-9", plage_refusee},
        {"items=0-9", plage_refusee},
        {"bytes=99999999999999999999-", plage_refusee},  // beyond 64 bits
    };
    for (const auto& [entete, attendu] : cas)
        EXPECT_EQ(lire_plage(entete, 100), attendu) << entete;
}

TEST(Plage, un_fichier_vide_refuse_toute_plage_et_se_sert_entier) {
    EXPECT_EQ(lire_plage("", 0), plage_entiere);
    // With size 0 there is no valid position, so even a start of 0 lies past the end.
    EXPECT_EQ(lire_plage("bytes=0-", 0), plage_refusee);
    EXPECT_EQ(lire_plage("bytes=-1", 0), plage_refusee);
}

TEST(Plage, les_entetes_de_reponse_disent_la_plage_et_la_taille) {
    // The total size follows the slash; when the range is refused, a star takes the place of the
    // bounds.
    EXPECT_EQ(content_range({40, 59}, 100), "bytes 40-59/100");
    EXPECT_EQ(content_range_hors_limites(100), "bytes */100");
}

TEST(Plage, la_lecture_s_en_tient_a_la_fenetre_et_refuse_ce_qui_n_est_pas_un_fichier) {
    DossierTemporaire dossier;
    ecrire_tout(dossier.chemin() / "f.bin", "0123456789");
    auto f = FichierLu::ouvrir(dossier.chemin() / "f.bin");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->taille(), 10u);
    EXPECT_EQ(f->lire(3, 4).value(), "3456");
    // A length beyond the end is cut: only two bytes remain from offset 8. Reading exactly at the
    // end succeeds with an empty text and is not an error.
    EXPECT_EQ(f->lire(8, 100).value(), "89");
    EXPECT_EQ(f->lire(10, 1).value(), "");

    fs::create_directories(dossier.chemin() / "d");
    // A plain blocking open of a pipe for reading waits for a writer, and none exists here, so
    // `ouvrir` must also return without hanging.
    ASSERT_EQ(::mkfifo((dossier.chemin() / "tube").c_str(), 0600), 0);
    // The target is the same file that opened successfully above, so the refusal can only come
    // from the path being a link.
    fs::create_symlink(dossier.chemin() / "f.bin", dossier.chemin() / "lien");
    for (const char* nom : {"d", "tube", "lien", "absent"})
        EXPECT_FALSE(FichierLu::ouvrir(dossier.chemin() / nom)) << nom;
}

}  // namespace
