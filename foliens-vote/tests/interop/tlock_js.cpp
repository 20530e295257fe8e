// Interoperability with tlock-js (drand's JavaScript timelock library), run
// off line in Node.js with a chain client stub that serves the quicknet chain
// information and the published beacon of round 746511.

#include "dechiffreur.hpp"
#include "outils_essai.hpp"

#include <foliens/vote/verrou.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdlib.h>

namespace foliens::vote {
namespace {

constexpr std::string_view SIGNATURE_746511 =
    "a9080432fbe9dd72d25a78c092f6d507a418fd9f985f8b5e99ac380dc63d6d203198f4160e353055e9fbd8fccdfdbd37";

struct Dossier {
    std::filesystem::path chemin;
    Dossier() {
        std::string modele = (std::filesystem::temp_directory_path() / "foliens-tlock-XXXXXX").string();
        chemin = mkdtemp(modele.data());
    }
    ~Dossier() { std::filesystem::remove_all(chemin); }
};

void ecrire(const std::filesystem::path& chemin, std::string_view contenu) {
    std::ofstream(chemin, std::ios::binary) << contenu;
}

std::string lire(const std::filesystem::path& chemin) {
    std::ifstream lecture(chemin, std::ios::binary);
    return {std::istreambuf_iterator<char>(lecture), std::istreambuf_iterator<char>()};
}

// Runs the Node.js peer; its output (and tlock-js's log) lands in the failure message.
::testing::AssertionResult tlock_js(const std::string& arguments) {
    std::string commande = "node '" FOLIENS_VOTE_JS "/tlock.mjs' " + arguments + " 2>&1";
    FILE* tube = popen(commande.c_str(), "r");
    if (!tube) return ::testing::AssertionFailure() << "popen";
    std::string sortie;
    char tampon[4096];
    std::size_t n;
    while ((n = fread(tampon, 1, sizeof tampon, tube)) > 0) sortie.append(tampon, n);
    int code = pclose(tube);
    if (code != 0) return ::testing::AssertionFailure() << commande << "\n" << sortie;
    return ::testing::AssertionSuccess();
}

std::string contenu_de_taille(std::size_t taille) {
    std::string contenu(taille, '\0');
    for (std::size_t i = 0; i < taille; ++i) contenu[i] = static_cast<char>((i * 131 + 7) & 0xff);
    return contenu;
}

TEST(TlockJs, dechiffre_nos_fichiers) {
    Dossier dossier;
    // Empty, short, a 1 KiB ballot, more than one 64 KiB chunk, and the two
    // sizes whose armoured body is a multiple of 64 characters (the last full
    // line without, then with padding).
    auto vide = verrouiller_ronde(746511, {});
    ASSERT_TRUE(vide);
    std::size_t base = essai::desarmurer(*vide)->size();
    std::vector<std::size_t> tailles{0, 5, 1024, 70000};
    for (std::size_t reste : {0u, 47u}) tailles.push_back((reste + 48 - base % 48) % 48);
    for (std::size_t taille : tailles) {
        std::string clair = contenu_de_taille(taille);
        auto armure = verrouiller_ronde(746511, essai::octets_de(clair));
        ASSERT_TRUE(armure);
        ecrire(dossier.chemin / "verrou.age", *armure);
        ASSERT_TRUE(tlock_js("dechiffrer '" + (dossier.chemin / "verrou.age").string() + "' '" +
                             (dossier.chemin / "clair").string() + "'"))
            << taille;
        EXPECT_EQ(lire(dossier.chemin / "clair"), clair) << taille;
    }
}

TEST(TlockJs, nous_ouvrons_ses_fichiers) {
    Dossier dossier;
    for (std::size_t taille : {std::size_t{5}, std::size_t{1024}, std::size_t{70000}}) {
        std::string clair = contenu_de_taille(taille);
        ecrire(dossier.chemin / "clair", clair);
        ASSERT_TRUE(tlock_js("chiffrer 746511 '" + (dossier.chemin / "clair").string() + "' '" +
                             (dossier.chemin / "verrou.age").string() + "'"));
        auto ouvert = essai::ouvrir_verrou(lire(dossier.chemin / "verrou.age"), essai::depuis_hex(SIGNATURE_746511));
        ASSERT_TRUE(ouvert) << ouvert.error();
        EXPECT_EQ(std::string(ouvert->clair.begin(), ouvert->clair.end()), clair) << taille;
    }
}

}  // namespace
}  // namespace foliens::vote
