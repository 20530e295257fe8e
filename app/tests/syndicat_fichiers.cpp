// Union files through the dispatcher: the stable names, reuse and refresh,
// the mark of origin, and opening only what lies in the files folder.

#include <gtest/gtest.h>

#include <fstream>

#include <foliens/app/syndicat.hpp>
#include <foliens/commun/attributs.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/essais/faux_syndicat_donnees.hpp>
#include <foliens/essais/fifo.hpp>

#include "envois_banc.hpp"

namespace foliens::app {
namespace {

using essais::ReponseFactice;
using nlohmann::json;
namespace fs = std::filesystem;

struct CasNomSyndicat {
    std::string titre;
    std::string attendu;
};
// GoogleTest calls this to print a failing case. Going through JSON escapes the control characters
// of the titles, which would be unreadable otherwise.
void PrintTo(const CasNomSyndicat& cas, std::ostream* os) { *os << json(cas.titre).dump(); }

class NomFichier : public ::testing::TestWithParam<CasNomSyndicat> {};

TEST_P(NomFichier, donne_un_nom_sur) { EXPECT_EQ(nom_fichier_app(GetParam().titre), GetParam().attendu); }

using essais_app::repete;

// Characters that a file name cannot carry leave nothing, control characters and the no-break
// space become spaces, and the spaces around the name and its trailing dots go. The trim also
// follows the cut to 80: of 83 characters, 79 a's and a space remain, then the space goes. The
// literal is split after \x01 because \x01c would be read as one character.
INSTANTIATE_TEST_SUITE_P(
    Titres, NomFichier,
    ::testing::Values(CasNomSyndicat{"  Rapport: final?.  ", "Rapport final"}, CasNomSyndicat{"....", ""}, CasNomSyndicat{"/\\:*?\"<>|", ""},
                      CasNomSyndicat{"a\tb\x01" "c\u0085d\u00a0e", "a b c d e"}, CasNomSyndicat{"Procès verbal", "Procès verbal"},
                      CasNomSyndicat{"..", ""}, CasNomSyndicat{repete("x", 100), repete("x", 80)},
                      CasNomSyndicat{repete("a", 79) + " ..b", repete("a", 79)},
                      // 80 four-byte characters: cut to whole characters under the byte limit.
                      CasNomSyndicat{repete("\U0001D11E", 80), repete("\U0001D11E", octets_nom_fichier / 4)}));

// Everything but ASCII letters and digits is removed before the cut to five, so ".tar.gz" gives
// "targz" and "éè!" an empty extension. Case is kept.
TEST(ExtensionFichier, garde_cinq_lettres_ou_chiffres_ascii) {
    for (auto [extension, attendue] : std::vector<std::pair<std::string, std::string>>{
             {"PDF", "PDF"}, {".tar.gz", "targz"}, {"docx2025", "docx2"}, {"éè!", ""}, {"", ""}})
        EXPECT_EQ(extension_fichier_app(extension), attendue) << extension;
}

class FichiersSyndicat : public ::testing::Test {
protected:
    essais_app::BancEnvois banc;
    // Built from `banc`, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    fs::path fichiers = banc.banc.dossier / "cache" / "syndicat" / "fichiers";

    void SetUp() override { banc.connecter(); }
    std::string telecharger(const json& arguments) { return banc.ok("app_fichier", arguments).get<std::string>(); }
    std::size_t envois(const std::string& chemin) {
        return banc.serveur.requetes_vers("GET", "/api/v1/app/" + chemin).size();
    }
};

TEST_F(FichiersSyndicat, garde_le_fichier_sous_un_nom_stable_et_le_marque) {
    banc.serveur.donnees().deposer_fichier("pieces/7", "%PDF-1");
    auto chemin = telecharger({{"chemin", "pieces/7"}, {"extension", "pdf"}});
    // The name is the hash of the requested path plus the extension, so the same request finds its
    // file again.
    EXPECT_EQ(fs::path(chemin), fichiers / (commun::hachage_texte("pieces/7") + ".pdf"));
    EXPECT_EQ(commun::lire_fichier(chemin).value_or(""), "%PDF-1");
    EXPECT_EQ(commun::lire_attribut(chemin, "user.xdg.origin.url"), banc.serveur.url_base() + "/api/v1/app/pieces/7");
    EXPECT_FALSE(fs::exists(chemin + ":Zone.Identifier"));
    // Only the owner has access, to the two folders as well as to the file.
    for (const auto& [p, mode] : {std::pair{fichiers.parent_path(), fs::perms(0700)}, std::pair{fichiers, fs::perms(0700)},
                                  std::pair{fs::path(chemin), fs::perms(0600)}})
        EXPECT_EQ(fs::status(p).permissions(), mode) << p;

    // Reused without a request; with a display name, inside the key folder.
    EXPECT_EQ(telecharger({{"chemin", "pieces/7"}, {"extension", "pdf"}, {"rafraichir", nullptr}}), chemin);
    EXPECT_EQ(envois("pieces/7"), 1u);
    auto nomme = telecharger({{"chemin", "pieces/7"}, {"extension", "pdf"}, {"nom", "Procès verbal"}});
    // A named file goes into a folder called after the hash alone, so two pieces with the same
    // title do not collide: hash/Procès verbal.pdf beside hash.pdf.
    EXPECT_EQ(fs::path(nomme), fs::path(chemin).replace_extension() / "Procès verbal.pdf");
    // Both the name and the extension are reduced to nothing, so the form without a title is used
    // again: the hash, then a dot with no extension after it.
    auto vide = telecharger({{"chemin", "pieces/7"}, {"extension", "éé"}, {"nom", "..."}});
    EXPECT_EQ(fs::path(vide).filename(), fs::path(chemin).stem().string() + ".");

    // A refresh downloads again; a failed one keeps the old file and rejects.
    banc.serveur.donnees().deposer_fichier("pieces/7", "%PDF-2");
    EXPECT_EQ(telecharger({{"chemin", "pieces/7"}, {"extension", "pdf"}, {"rafraichir", true}}), chemin);
    EXPECT_EQ(commun::lire_fichier(chemin).value_or(""), "%PDF-2");
    banc.serveur.scripter("GET", "/api/v1/app/pieces/7", ReponseFactice::json(500, "{}"));
    auto rejet = banc.refus("app_fichier", {{"chemin", "pieces/7"}, {"extension", "pdf"}, {"rafraichir", true}});
    EXPECT_EQ(rejet["genre"], "serveur");
    EXPECT_TRUE(rejet["passagere"].get<bool>());
    EXPECT_EQ(commun::lire_fichier(chemin).value_or(""), "%PDF-2");
    // No temporary file stays beside the targets.
    for (const auto& entree : fs::recursive_directory_iterator(fichiers))
        EXPECT_FALSE(entree.path().filename().string().starts_with(".")) << entree.path();
}

// Eighty characters of four bytes make 320 bytes, more than the 255 a file name may have on common
// Linux file systems. The title is cut so that the whole name, ".docx" included, stays within 237
// bytes.
TEST_F(FichiersSyndicat, un_titre_de_quatre_vingts_caracteres_longs_se_telecharge) {
    banc.serveur.donnees().deposer_fichier("pv", "x");
    auto chemin = telecharger({{"chemin", "pv"}, {"extension", "docx"}, {"nom", repete("\U0001D11E", 80)}});
    EXPECT_LE(fs::path(chemin).filename().string().size(), 255u - 18u);
    EXPECT_EQ(commun::lire_fichier(chemin).value_or(""), "x");
}

TEST_F(FichiersSyndicat, n_ouvre_que_les_fichiers_reguliers_du_dossier) {
    banc.serveur.donnees().deposer_fichier("a", "A");
    auto chemin = fs::path(telecharger({{"chemin", "a"}, {"extension", "pdf"}}));
    auto ouvrir = [&](const fs::path& p) { return banc.appel("app_ouvrir_fichier", json{{"chemin", p.string()}}); };

    auto reponse = ouvrir(chemin);
    EXPECT_TRUE(reponse.acceptee) << reponse.json;
    // This path goes through `..` but ends up inside the folder. It is accepted, and the opener
    // gets the resolved path, the same as for the first call.
    reponse = ouvrir(fichiers / ".." / "fichiers" / chemin.filename());
    EXPECT_TRUE(reponse.acceptee) << reponse.json;
    auto appels = banc.banc.ouvreur->appels();
    ASSERT_EQ(appels.size(), 2u);
    EXPECT_EQ(appels[0], "ouvrir " + fs::canonical(chemin).string());
    EXPECT_EQ(appels[1], appels[0]);

    // A downloaded launcher is only shown in its folder.
    banc.serveur.donnees().deposer_fichier("lanceur", "[Desktop Entry]");
    // A .desktop file can start a program when opened, so the opener is asked to show it instead.
    auto lanceur = telecharger({{"chemin", "lanceur"}, {"extension", "desktop"}});
    EXPECT_TRUE(ouvrir(lanceur).acceptee);
    EXPECT_EQ(banc.banc.ouvreur->appels().back(), "montrer " + fs::canonical(lanceur).string());

    std::ofstream(banc.banc.dossier / "dehors.pdf") << "d";
    fs::create_symlink(banc.banc.dossier / "dehors.pdf", fichiers / "lien.pdf");
    fs::create_directories(fichiers / "dossier");
    ASSERT_TRUE(foliens::essais::creer_fifo(fichiers / "tube.pdf"));
    const std::string etranger = R"("Ce fichier ne vient pas de QuorvaneWeb.")";
    // Each is refused for its own reason: a link that leads outside, a directory, a FIFO, a file
    // outside, and a path that climbs three levels from cache/syndicat/fichiers back to the root
    // of the bench.
    for (auto refuse : {fichiers / "lien.pdf", fichiers / "dossier", fichiers / "tube.pdf", banc.banc.dossier / "dehors.pdf",
                        fichiers / ".." / ".." / ".." / "dehors.pdf"}) {
        reponse = ouvrir(refuse);
        EXPECT_FALSE(reponse.acceptee) << refuse;
        EXPECT_EQ(json::parse(reponse.json)["message"], "Ce fichier ne vient pas de QuorvaneWeb.") << refuse;
    }
    EXPECT_EQ(json::parse(ouvrir(fichiers / "absent.pdf").json)["message"], "Fichier introuvable.");
    // Two files opened and one shown: the refused paths did not reach the opener.
    EXPECT_EQ(banc.banc.ouvreur->appels().size(), 3u);

    // With the files folder gone there is nothing to compare a path with, so the rejection speaks
    // of the cache and not of the file.
    fs::remove_all(fichiers);
    reponse = ouvrir(banc.banc.dossier / "dehors.pdf");
    EXPECT_EQ(reponse.json, R"({"code":null,"genre":"serveur","message":"cache introuvable","passagere":false})");
}

// The unnamed download creates the flat file but not the key folder, so a link can take that
// folder's place. Following it would write Note.pdf into `ailleurs`, outside the cache; the
// command must refuse before it writes anything there.
TEST_F(FichiersSyndicat, un_dossier_de_cle_remplace_par_un_lien_n_est_pas_suivi) {
    banc.serveur.donnees().deposer_fichier("b", "B");
    auto chemin = fs::path(telecharger({{"chemin", "b"}, {"extension", "pdf"}}));
    auto cle = fichiers / chemin.stem();
    fs::create_directories(banc.banc.dossier / "ailleurs");
    fs::create_directory_symlink(banc.banc.dossier / "ailleurs", cle);
    auto rejet = banc.refus("app_fichier", {{"chemin", "b"}, {"extension", "pdf"}, {"nom", "Note"}});
    EXPECT_EQ(rejet["message"], "Ce fichier ne vient pas de QuorvaneWeb.");
    EXPECT_TRUE(fs::is_empty(banc.banc.dossier / "ailleurs"));
}

TEST_F(FichiersSyndicat, un_fichier_va_droit_sur_le_disque_et_au_dela_de_512_mio_rien_n_est_garde) {
    // A body of 3 MiB arrives in many pieces, each written as it comes.
    std::string octets;
    // 196608 blocks of 16 bytes make the 3 MiB.
    for (int i = 0; i < (3 << 20) / 16; ++i) octets += "0123456789abcdef";
    banc.serveur.donnees().deposer_fichier("pieces/gros", octets);
    auto chemin = telecharger({{"chemin", "pieces/gros"}, {"extension", "bin"}});
    EXPECT_EQ(commun::lire_fichier(chemin).value_or(""), octets);

    // Refreshed from a server that announces more than the bound: refused at
    // once, the file in place untouched, no partial file beside it.
    ReponseFactice annonce{200, {}, "debut", "application/octet-stream"};
    // Only the announced length is over the bound, by one byte; the body itself is five bytes. The
    // refusal therefore rests on the header, not on counting what arrives.
    annonce.longueur_annoncee = taille_max_fichier_syndicat + 1;
    banc.serveur.scripter("GET", "/api/v1/app/pieces/gros", annonce);
    auto rejet = banc.refus("app_fichier", {{"chemin", "pieces/gros"}, {"extension", "bin"}, {"rafraichir", true}});
    EXPECT_EQ(rejet["message"], "réponse inattendue de QuorvaneWeb : réponse trop volumineuse (plus de 512 Mio)");
    EXPECT_EQ(commun::lire_fichier(chemin).value_or(""), octets);
    // A refusal of the server leaves nothing either; its envelope still reads.
    banc.serveur.scripter("GET", "/api/v1/app/pieces/neuf",
                          ReponseFactice::json(404, R"({"error":{"code":"INTROUVABLE","message":"Absent."}})"));
    EXPECT_EQ(banc.refus("app_fichier", {{"chemin", "pieces/neuf"}, {"extension", "bin"}})["code"], "INTROUVABLE");
    // The listing covers both refusals: no partial file for pieces/gros and nothing at all for
    // pieces/neuf.
    std::vector<std::string> noms;
    for (const auto& e : fs::directory_iterator(fichiers)) noms.push_back(e.path().filename().string());
    EXPECT_EQ(noms, (std::vector<std::string>{fs::path(chemin).filename().string()}));
}

}  // namespace
}  // namespace foliens::app
