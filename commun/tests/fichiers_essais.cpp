/*
 * Exercises the path-based file functions: atomic writing, bounded reading, folder creation and
 * removal. Failures are injected through a system object passed in the write options, which stands
 * between the writer and the real calls. After a write the tests look at the target's content and
 * often count the folder's entries, since a forgotten temporary file is as much a failure as a
 * damaged target. The last test uses no injection and kills a real writing process.
 */
#include <foliens/commun/fichiers.hpp>

#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/essais/fifo.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fc = foliens::commun;
namespace fs = std::filesystem;

namespace {

// Hidden files count too, so a leftover temporary file raises the result above the expected
// number.
std::size_t nombre_d_entrees(const fs::path& dossier) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dossier))
        ++n;
    return n;
}

mode_t mode_de(const fs::path& chemin) {
    // Zeroed first: if stat fails the mode reads as 0 and matches none of the expected modes.
    struct stat etat{};
    ::stat(chemin.c_str(), &etat);
    return etat.st_mode & 07777;
}

// Injects failures into the write path.
struct SystemePiege : fc::SystemeFichiers {
    int erreur_ecriture = 0;       // errno returned by every write
    int interruptions = 0;         // EINTR before the first real write
    bool octet_par_octet = false;  // short writes
    bool sans_renameat2 = false;   // file system without RENAME_NOREPLACE

    ssize_t ecrire(int fd, const void* donnees, std::size_t taille) override {
        // A set error comes before everything else and is never used up, while interruptions count
        // down to zero and then let writes through.
        if (erreur_ecriture != 0) {
            errno = erreur_ecriture;
            return -1;
        }
        if (interruptions > 0) {
            --interruptions;
            errno = EINTR;
            return -1;
        }
        // At most one byte goes through per call, and the real count is returned, so the writer
        // has to loop over the rest. An empty write stays empty.
        return fc::SystemeFichiers::ecrire(fd, donnees, octet_par_octet ? std::min<std::size_t>(taille, 1) : taille);
    }
    int renommer_sans_remplacer(const char* source, const char* cible) override {
        if (sans_renameat2) {
            // EINVAL is what renameat2 gives when the file system does not support the flag. The
            // writer must then reach the same no-replace result by another way.
            errno = EINVAL;
            return -1;
        }
        return fc::SystemeFichiers::renommer_sans_remplacer(source, cible);
    }
};

} // namespace

TEST(Fichiers, ecrit_atomiquement_en_0600_sans_laisser_de_temporaire) {
    foliens::essais::DossierTemporaire dossier;
    auto cible = dossier / "etat.json";
    ASSERT_TRUE(fc::ecrire_atomiquement(cible, "{\"a\":1}"));
    EXPECT_EQ(mode_de(cible), 0600u);
    // The second write replaces a short file with a much longer one; the single entry counted
    // below shows that it left nothing beside it.
    ASSERT_TRUE(fc::ecrire_atomiquement(cible, std::string(100000, 'x')));
    EXPECT_EQ(*fc::lire_fichier(cible), std::string(100000, 'x'));
    EXPECT_EQ(nombre_d_entrees(dossier.chemin()), 1u);
}

TEST(Fichiers, refuse_de_remplacer_quand_on_le_demande) {
    // The same outcome is required with and without the no-replace rename: the first write
    // creates, the second fails as already existing and leaves "premier".
    for (bool sans_renameat2 : {false, true}) {
        foliens::essais::DossierTemporaire dossier;
        SystemePiege systeme;
        systeme.sans_renameat2 = sans_renameat2;
        fc::OptionsEcriture options{0644, fc::Ecrasement::Refuse, &systeme};
        auto cible = dossier / "page.md";
        ASSERT_TRUE(fc::ecrire_atomiquement(cible, "premier", options));
        auto seconde = fc::ecrire_atomiquement(cible, "second", options);
        ASSERT_FALSE(seconde);
        EXPECT_TRUE(seconde.error().existe_deja());
        EXPECT_EQ(*fc::lire_fichier(cible), "premier");
        EXPECT_EQ(nombre_d_entrees(dossier.chemin()), 1u) << sans_renameat2;
    }
}

TEST(Fichiers, un_disque_plein_laisse_l_ancien_contenu_et_aucun_temporaire) {
    foliens::essais::DossierTemporaire dossier;
    auto cible = dossier / "envois.json";
    // Written with the real system, so there is an old content to lose before the failing object
    // comes in.
    ASSERT_TRUE(fc::ecrire_atomiquement(cible, "ancien"));
    SystemePiege systeme;
    systeme.erreur_ecriture = ENOSPC;
    auto ecrit = fc::ecrire_atomiquement(cible, "nouveau", {0600, fc::Ecrasement::Remplace, &systeme});
    ASSERT_FALSE(ecrit);
    EXPECT_EQ(ecrit.error().numero, ENOSPC);
    EXPECT_EQ(fc::afficher(ecrit.error()), "écriture de " + cible.string() + " impossible : plus de place sur le disque");
    EXPECT_EQ(*fc::lire_fichier(cible), "ancien");
    EXPECT_EQ(nombre_d_entrees(dossier.chemin()), 1u);
}

TEST(Fichiers, reprend_apres_une_interruption_et_les_ecritures_partielles) {
    foliens::essais::DossierTemporaire dossier;
    SystemePiege systeme;
    // Three calls fail with EINTR, then "abcdef" goes out in six writes of one byte. Giving up on
    // EINTR would fail the write, and ignoring the short count would lose letters.
    systeme.interruptions = 3;
    systeme.octet_par_octet = true;
    auto cible = dossier / "a";
    ASSERT_TRUE(fc::ecrire_atomiquement(cible, "abcdef", {0600, fc::Ecrasement::Remplace, &systeme}));
    EXPECT_EQ(*fc::lire_fichier(cible), "abcdef");
}

TEST(Fichiers, la_lecture_dit_en_francais_pourquoi_elle_echoue) {
    foliens::essais::DossierTemporaire dossier;
    auto absent = fc::lire_fichier(dossier / "absent.json");
    ASSERT_FALSE(absent);
    EXPECT_TRUE(absent.error().introuvable());
    EXPECT_EQ(fc::afficher(absent.error()),
              "lecture de " + (dossier / "absent.json").string() + " impossible : fichier ou dossier introuvable");
    auto dossier_lu = fc::lire_fichier(dossier.chemin());
    ASSERT_FALSE(dossier_lu);
    EXPECT_EQ(dossier_lu.error().numero, EISDIR);
    // An empty file reads as a success with an empty string, which must stay distinct from an
    // error.
    ASSERT_TRUE(fc::ecrire_atomiquement(dossier / "vide", ""));
    EXPECT_EQ(*fc::lire_fichier(dossier / "vide"), "");
    // A FIFO in a state file's place answers at once; a file past the bound is
    // refused before its body is read (a sparse one here).
    const auto fifo = dossier / "etat.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::expected<std::string, fc::ErreurFichier> lu;
    ASSERT_TRUE(foliens::essais::revient_a_temps(fifo, [&] { lu = fc::lire_fichier(fifo); }));
    EXPECT_EQ(lu.error().refus, fc::Refus::PasUnFichier);
    // Growing the file this way allocates no data blocks on common file systems, so going one byte
    // past the bound costs neither time nor space.
    std::filesystem::resize_file(dossier / "vide", fc::taille_max_lecture + 1);
    EXPECT_EQ(fc::lire_fichier(dossier / "vide").error().refus, fc::Refus::TropGrand);
    std::filesystem::resize_file(dossier / "vide", 0);
    // The writer does not create missing parent folders; that is left to creer_dossiers.
    EXPECT_FALSE(fc::ecrire_atomiquement(dossier / "pas" / "la", "x"));

    ASSERT_TRUE(fc::supprimer_fichier(dossier / "vide"));
    EXPECT_TRUE(fc::supprimer_fichier(dossier / "vide"));  // already gone: fine by default
    EXPECT_TRUE(fc::supprimer_fichier(dossier / "vide", fc::Absence::Refusee).error().introuvable());
}

TEST(Fichiers, cree_les_dossiers_en_0700_recursivement) {
    foliens::essais::DossierTemporaire dossier;
    auto profond = dossier / "a" / "b" / "c";
    ASSERT_TRUE(fc::creer_dossiers(profond));
    ASSERT_TRUE(fc::creer_dossiers(profond));  // already there
    // The folders made on the way get the same private mode as the last one.
    EXPECT_EQ(mode_de(dossier / "a"), 0700u);
    EXPECT_EQ(mode_de(profond), 0700u);
    ASSERT_TRUE(fc::ecrire_atomiquement(dossier / "fichier", "x"));
    // A regular file stands where a folder is needed, which gives ENOTDIR and not a claim that the
    // path already exists.
    auto bloque = fc::creer_dossiers(dossier / "fichier" / "sous");
    ASSERT_FALSE(bloque);
    EXPECT_EQ(bloque.error().numero, ENOTDIR);
}

// A writer killed at any moment leaves either the old or the new contents.
TEST(Fichiers, un_ecrivain_tue_ne_laisse_jamais_de_fichier_dechire) {
    foliens::essais::DossierTemporaire dossier;
    auto cible = dossier / "etat.json";
    // Each content is a single letter at a fixed size of 262144 bytes, so a mixture of the two or
    // a cut file equals neither.
    const std::string a(256 * 1024, 'a');
    const std::string b(256 * 1024, 'b');
    ASSERT_TRUE(fc::ecrire_atomiquement(cible, a));
    for (int tour = 0; tour < 12; ++tour) {
        int tube[2];
        ASSERT_EQ(::pipe(tube), 0);
        pid_t enfant = ::fork();
        ASSERT_GE(enfant, 0);
        if (enfant == 0) {
            ::close(tube[0]);
            // The child writes without end, starting with b because the file begins as a, and only
            // the kill stops it. It leaves through _exit on failure, so that it runs neither the
            // parent's destructors, which own the temporary folder, nor the rest of the tests.
            for (long i = 0;; ++i) {
                if (!fc::ecrire_atomiquement(cible, i % 2 == 0 ? b : a))
                    ::_exit(2);
                // Signals the parent once, after the first complete write, so that the kill falls
                // among running writes and not during start-up.
                if (i == 0)
                    (void)!::write(tube[1], "x", 1);
            }
        }
        ::close(tube[1]);
        char signal_pret;
        // The parent has closed its own writing end, so if the child dies early this read returns
        // 0 and fails the assertion instead of waiting forever. The pause that follows grows from
        // 500 to 19200 microseconds over the twelve rounds.
        ASSERT_EQ(::read(tube[0], &signal_pret, 1), 1);
        ::close(tube[0]);
        ::usleep(static_cast<useconds_t>(500 + 1700 * tour));  // lands at a different point each round
        ::kill(enfant, SIGKILL);
        int statut = 0;
        ::waitpid(enfant, &statut, 0);
        // A child that left by itself after a failed write exits with code 2, which is not a death
        // by signal and fails here.
        ASSERT_TRUE(WIFSIGNALED(statut));
        auto lu = fc::lire_fichier(cible);
        ASSERT_TRUE(lu);
        // A plain truth check with the size as message, because an equality check would print both
        // long strings.
        EXPECT_TRUE(*lu == a || *lu == b) << "tour " << tour << ", " << lu->size() << " octets";
    }
}
