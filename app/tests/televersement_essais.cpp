// Uploads to the union server through the dispatcher: the exact requests,
// chunking, every refusal, the single restart, the temporary copy of page
// bytes, and the stored names.

#include <gtest/gtest.h>

#include <foliens/app/televersement.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/hachage.hpp>

#include <sys/stat.h>

#include "envois_banc.hpp"

namespace foliens::app {
namespace {

using essais::ReponseFactice;
using nlohmann::json;
namespace fs = std::filesystem;

// One row of the table below: a name as the page or a path gives it, and the name that must come
// out. It stays an aggregate so that rows can be written with braces.
struct CasNomTeleversement {
    std::string entree, attendu;
};
// GoogleTest finds this by argument-dependent lookup when it names or reports a case. Dumping as
// JSON escapes quotes and control characters, but dump throws on invalid UTF-8, so every input in
// the table must be valid UTF-8.
void PrintTo(const CasNomTeleversement& cas, std::ostream* os) { *os << json(cas.entree).dump(); }

class NomDepose : public ::testing::TestWithParam<CasNomTeleversement> {};
TEST_P(NomDepose, garde_un_nom_sur) { EXPECT_EQ(nom_fichier_depose(GetParam().entree), GetParam().attendu); }

using essais_app::repete;

// Both slash and backslash end a folder part, and a name left empty becomes photo.jpg. Forbidden
// characters are replaced one for one by character, not by byte: U+0085 takes two bytes yet gives
// a single underscore. In the cut case, 125 two-byte letters plus ".pdf" make 254 bytes; one more
// letter would make 256.
INSTANTIATE_TEST_SUITE_P(
    Noms, NomDepose,
    ::testing::Values(CasNomTeleversement{"a/b\\Rapport: final?.pdf", "Rapport_ final_.pdf"}, CasNomTeleversement{"  ..cache.txt ", "cache.txt"},
                      CasNomTeleversement{"", "photo.jpg"}, CasNomTeleversement{" . ", "photo.jpg"}, CasNomTeleversement{"dossier/", "photo.jpg"},
                      CasNomTeleversement{"a\x01\u0085<b>|\"*.png", "a___b____.png"}, CasNomTeleversement{"Procès.pdf", "Procès.pdf"},
                      // Cut to 255 bytes at a character boundary, extension kept.
                      CasNomTeleversement{repete("é", 200) + ".pdf", repete("é", 125) + ".pdf"},
                      CasNomTeleversement{repete("x", 300), repete("x", 255)}));

TEST(TypeMime, par_extension) {
    // Case is ignored and only the last extension counts, so a.tar.gz is looked up as gz and finds
    // nothing. A leading dot alone, as in .pdf, starts a hidden name and not an extension.
    for (auto [nom, type] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"a.PDF", "application/pdf"}, {"a.JPG", "image/jpeg"}, {"a.jpeg", "image/jpeg"}, {"a.opus", "audio/ogg"},
             {"a.mp3", "audio/mpeg"}, {"a.webm", "audio/webm"}, {".pdf", std::nullopt}, {"a", std::nullopt},
             {"a.tar.gz", std::nullopt}, {"..", std::nullopt}})
        EXPECT_EQ(type_mime_extension(nom), type) << nom;
}

class Televersements : public ::testing::Test {
protected:
    essais_app::BancEnvois banc;
    fs::path fichier(const std::string& nom, std::size_t taille) {
        fs::path p = banc.banc.dossier / nom;
        std::string octets(taille, '\0');
        // The bytes run 0, 7, 14 and so on modulo 256, repeating after 256 bytes, so a chunk
        // stored at a shifted place shows when the contents are compared, unless the shift is a
        // multiple of 256.
        for (std::size_t i = 0; i < taille; ++i) octets[i] = static_cast<char>(i * 7);
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before its path is returned.
        std::ofstream(p, std::ios::binary) << octets;
        return p;
    }
    void SetUp() override { banc.connecter(); }
};

TEST_F(Televersements, envoie_en_morceaux_de_quatre_mio) {
    // One byte more than 4 MiB (4194304), the smallest size that needs a second chunk.
    auto p = fichier("grand.pdf", 4194305);
    auto id = banc.ok("app_televerser", {{"chemin", p.string()}}).get<std::string>();
    auto creations = banc.serveur.requetes_vers("POST", "/api/v1/app/televersements");
    ASSERT_EQ(creations.size(), 1u);
    auto octets = commun::lire_fichier(p).value_or("");
    json attendu = {{"nom", "grand.pdf"}, {"sha256", commun::sha256_hex(octets)}, {"taille", 4194305},
                    {"type_mime", "application/pdf"}};
    // Compared as text, so an added, missing or differently typed member fails. nlohmann's default
    // object sorts its keys, which fixes the order whatever the order written above.
    EXPECT_EQ(creations[0].corps, attendu.dump());
    auto morceaux = banc.serveur.requetes_vers("PATCH", "/api/v1/app/televersements/" + id);
    // ASSERT rather than EXPECT: the lines below index both entries and must not run on a shorter
    // list.
    ASSERT_EQ(morceaux.size(), 2u);
    EXPECT_EQ(morceaux[0].en_tete("Upload-Offset"), "0");
    EXPECT_EQ(morceaux[0].corps.size(), 4194304u);
    EXPECT_EQ(morceaux[1].en_tete("Upload-Offset"), "4194304");
    EXPECT_EQ(morceaux[1].corps.size(), 1u);
    EXPECT_EQ(banc.serveur.televersement(id)->octets, octets);
}

TEST_F(Televersements, refus_avant_tout_envoi) {
    auto p = fichier("a.pdf", 2000000);
    auto vide = fichier("vide.pdf", 0);
    auto inconnu = fichier("a.xyz", 10);
    fs::create_directories(banc.banc.dossier / "dossier.pdf");
    // The link points to a PDF that would be accepted, so a refusal can only come from the link
    // itself.
    fs::create_symlink(p, banc.banc.dossier / "lien.pdf");
    ::mkfifo((banc.banc.dossier / "fifo.pdf").c_str(), 0600);
    struct Cas {
        json arguments;
        std::string message;
    };
    // Limits are shown in whole megabytes rounded down: 1048575 bytes is one short of 1 MiB, hence
    // "0 Mo". An empty typeMime counts as none given, and the types list is compared with case, so
    // APPLICATION/PDF does not admit application/pdf.
    for (const auto& cas : std::vector<Cas>{
             {{{"chemin", (banc.banc.dossier / "absent.pdf").string()}}, "Fichier introuvable."},
             {{{"chemin", (banc.banc.dossier / "dossier.pdf").string()}}, "Ce n'est pas un fichier."},
             {{{"chemin", (banc.banc.dossier / "lien.pdf").string()}}, "Ce n'est pas un fichier."},
             {{{"chemin", (banc.banc.dossier / "fifo.pdf").string()}}, "Ce n'est pas un fichier."},
             {{{"chemin", vide.string()}}, "Ce fichier est vide."},
             {{{"chemin", p.string()}, {"tailleMax", 1048575}}, "Ce fichier dépasse 0 Mo."},
             {{{"chemin", p.string()}, {"tailleMax", 0}}, "Ce fichier dépasse 0 Mo."},
             {{{"chemin", inconnu.string()}}, "Type de fichier non accepté."},
             {{{"chemin", inconnu.string()}, {"typeMime", ""}}, "Type de fichier non accepté."},
             {{{"chemin", p.string()}, {"types", {"APPLICATION/PDF"}}}, "Type de fichier non accepté."},
         }) {
        auto refus = banc.refus("app_televerser", cas.arguments);
        EXPECT_EQ(refus, json({{"code", nullptr}, {"genre", "serveur"}, {"message", cas.message}, {"passagere", false}}))
            << cas.arguments;
    }
    // Checked once for all the cases above, so it must stay before the accepted uploads that
    // follow.
    EXPECT_EQ(banc.serveur.nombre_de_requetes(), 0u);
    // A size equal to the limit passes; a given type needs no extension.
    EXPECT_TRUE(banc.appel("app_televerser", {{"chemin", p.string()}, {"tailleMax", 2000000}, {"types", json::array()}}).acceptee);
    // The same file was refused in the loop for its unknown extension; only the stated type
    // changes the outcome.
    EXPECT_TRUE(banc.appel("app_televerser", {{"chemin", inconnu.string()}, {"typeMime", "text/x"}}).acceptee);
}

TEST_F(Televersements, recommence_une_seule_fois_un_televersement_perdu) {
    auto p = fichier("b.pdf", 100);
    // The path ends in a wildcard because the upload's id is unknown until the server creates it.
    banc.serveur.scripter("PATCH", "/api/v1/app/televersements/*",
                          ReponseFactice::json(410, R"({"error":{"code":"PARTI","message":"expiré"}})"));
    EXPECT_TRUE(banc.appel("app_televerser", {{"chemin", p.string()}}).acceptee);
    auto creations = banc.serveur.requetes_vers("POST", "/api/v1/app/televersements");
    ASSERT_EQ(creations.size(), 2u);
    // The restart must be a new creation to the server; under the same key it could be answered
    // with the upload just lost.
    EXPECT_NE(creations[0].en_tete("Idempotency-Key"), creations[1].en_tete("Idempotency-Key"));

    // A second loss is final, with the server's words.
    banc.serveur.vider_journal();
    // Two scripted replies: one for the first attempt, one for its restart. The journal was
    // emptied before, so the two creations counted below belong to this call alone.
    banc.serveur.scripter("PATCH", "/api/v1/app/televersements/*",
                          ReponseFactice::json(404, R"({"error":{"code":"TELEVERSEMENT_INCONNU","message":"inconnu"}})"), 2);
    auto refus = banc.refus("app_televerser", {{"chemin", p.string()}});
    EXPECT_EQ(refus["message"], "inconnu (TELEVERSEMENT_INCONNU, 404)");
    EXPECT_EQ(banc.serveur.requetes_vers("POST", "/api/v1/app/televersements").size(), 2u);

    // A refused creation is never restarted.
    banc.serveur.vider_journal();
    banc.serveur.scripter("POST", "/api/v1/app/televersements",
                          ReponseFactice::json(422, R"({"error":{"code":"SHA256_INCORRECT","message":"x"}})"));
    EXPECT_FALSE(banc.appel("app_televerser", {{"chemin", p.string()}}).acceptee);
    EXPECT_EQ(banc.serveur.requetes_vers("POST", "/api/v1/app/televersements").size(), 1u);
}

TEST_F(Televersements, suit_le_decalage_du_serveur) {
    auto p = fichier("c.pdf", 300);
    // 409 with the server's offset: sending goes on from there.
    banc.serveur.scripter("PATCH", "/api/v1/app/televersements/*",
                          ReponseFactice::json(409, R"({"error":{"code":"OFFSET_INCORRECT","offset":0}})"));
    auto id = banc.ok("app_televerser", {{"chemin", p.string()}}).get<std::string>();
    // Both sends carry the id the command returned: the refused one and the one that resumed at
    // offset 0, within the same upload.
    EXPECT_EQ(banc.serveur.requetes_vers("PATCH", "/api/v1/app/televersements/" + id).size(), 2u);
    EXPECT_EQ(banc.serveur.televersement(id)->octets.size(), 300u);
}

TEST_F(Televersements, les_octets_de_la_page_passent_par_une_copie_retiree) {
    auto id = banc.ok("app_televerser_octets", {{"nom", "../Reçu: mars.png"}, {"octets", {1, 2, 3}}}).get<std::string>();
    auto creation = json::parse(banc.serveur.requetes_vers("POST", "/api/v1/app/televersements")[0].corps);
    std::string nom = creation["nom"];
    EXPECT_TRUE(nom.ends_with("-Reçu_ mars.png")) << nom;
    // The suffix check alone would accept a prefix of any length; this fixes it at 36 bytes and a
    // dash. Sizes are in bytes on both sides, so the two-byte ç counts equally.
    EXPECT_EQ(nom.size(), 36 + 1 + std::string("Reçu_ mars.png").size());
    EXPECT_EQ(creation["type_mime"], "image/png");
    EXPECT_EQ(banc.serveur.televersement(id)->octets, "\x01\x02\x03");
    fs::path copies = banc.banc.dossier / "donnees" / "televersements";
    // is_empty throws when the path does not exist, so this also requires the folder itself to
    // remain once its copy is gone.
    EXPECT_TRUE(fs::is_empty(copies));

    // Empty content gets the same message as an empty file on disk, and the refusal must leave no
    // copy behind either.
    auto refus = banc.refus("app_televerser_octets", {{"nom", "x.png"}, {"octets", json::array()}});
    EXPECT_EQ(refus["message"], "Ce fichier est vide.");
    EXPECT_TRUE(fs::is_empty(copies));
    // A long name still makes a copy under the file-system limit.
    EXPECT_TRUE(banc.appel("app_televerser_octets", {{"nom", repete("é", 200) + ".png"}, {"octets", {1}}}).acceptee);
    EXPECT_TRUE(fs::is_empty(copies));
}

TEST_F(Televersements, les_copies_de_plus_d_un_jour_partent_au_demarrage) {
    fs::path copies = banc.banc.dossier / "donnees" / "televersements";
    // No upload has run in this test, so the folder is made here before files are placed in it.
    fs::create_directories(copies);
    std::ofstream(copies / "vieille") << "x";
    std::ofstream(copies / "recente") << "x";
    // An hour past the one-day limit, so the time the test takes cannot change the result. The
    // file clock is used because last_write_time expects its time points.
    fs::last_write_time(copies / "vieille", fs::file_time_type::clock::now() - std::chrono::hours(25));
    purger_televersements(*banc.banc.app);
    EXPECT_FALSE(fs::exists(copies / "vieille"));
    EXPECT_TRUE(fs::exists(copies / "recente"));
}

}  // namespace
}  // namespace foliens::app
