/*
 * Drives the resumable upload client against a scriptable fake server and checks both the result
 * and the exact requests sent. Nearly every test builds its own bench, connects it, writes a file
 * of known bytes to a temporary folder and hands a Fichier to televerser_app, which records its
 * progress in that same object so that a later call can resume from it. The server's journal is
 * cleared between phases, so counts and indexes refer to the latest call alone. The last tests
 * call the single-step functions directly, for their error values and offset parsing.
 */
#include "banc.hpp"

#include <foliens/api/televersement.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/essais/fifo.hpp>

#include <gtest/gtest.h>

#include <fstream>

namespace foliens::api {
namespace {

using essais::Banc;
using foliens::essais::DossierTemporaire;
using foliens::essais::ReponseFactice;

std::filesystem::path fichier_de(const DossierTemporaire& d, std::size_t taille, const std::string& nom = "son.ogg") {
    auto p = d / nom;
    std::string octets(taille, '\0');
    // The pattern repeats every 251 bytes, so 4194304 falls 94 bytes into a period and the second
    // chunk does not begin like the first.
    for (std::size_t i = 0; i < taille; ++i) octets[i] = static_cast<char>(i * 31 % 251);
    // The temporary stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before the path is returned.
    std::ofstream(p, std::ios::binary) << octets;
    return p;
}

TEST(Televerser, envoie_un_fichier_de_cinq_mio_en_deux_morceaux) {
    Banc banc;
    banc.connecter();
    DossierTemporaire d;
    Fichier f{fichier_de(d, 5 * 1024 * 1024), "audio/ogg"};
    std::vector<std::pair<std::uint64_t, bool>> crochets;
    auto id = televerser_app(banc.client, f, [&](const Fichier& r, bool m) { crochets.emplace_back(r.offset, m); });
    ASSERT_TRUE(id) << afficher(id.error());
    EXPECT_TRUE(f.termine);
    EXPECT_TRUE(f.cle);
    // 5 MiB is 5242880 bytes: one full chunk of 4194304, then the remaining 1048576.
    auto patchs = banc.serveur.requetes_vers("PATCH", "/api/v1/app/televersements/" + *id);
    ASSERT_EQ(patchs.size(), 2u);
    EXPECT_EQ(patchs[0].en_tete("Upload-Offset"), "0");
    EXPECT_EQ(patchs[0].corps.size(), 4194304u);
    EXPECT_EQ(patchs[1].en_tete("Upload-Offset"), "4194304");
    EXPECT_EQ(patchs[1].corps.size(), 1048576u);
    auto creation = banc.serveur.requetes_vers("POST", "/api/v1/app/televersements")[0];
    EXPECT_EQ(creation.en_tete("Idempotency-Key"), f.cle);
    auto corps = nlohmann::json::parse(creation.corps);
    EXPECT_EQ(corps["nom"], "son.ogg");
    // Looks at the raw text because parsing loses the key order: "nom" has to be the first key of
    // the body.
    EXPECT_EQ(creation.corps.find("{\"nom\""), 0u);
    EXPECT_EQ(banc.serveur.televersement(*id)->octets.size(), 5u * 1024 * 1024);
    // The flag is true just after a chunk is accepted, with the offset already advanced; the calls
    // before the first chunk and the closing one carry false.
    EXPECT_EQ(crochets, (std::vector<std::pair<std::uint64_t, bool>>{
                            {0, false}, {0, false}, {4194304, true}, {5242880, true}, {5242880, false}}));
    // Done: no request, no hook.
    banc.serveur.vider_journal();
    crochets.clear();
    EXPECT_EQ(*televerser_app(banc.client, f, [&](const Fichier& r, bool m) { crochets.emplace_back(r.offset, m); }), *id);
    EXPECT_EQ(banc.serveur.nombre_de_requetes(), 0u);
    EXPECT_TRUE(crochets.empty());
}

TEST(Televerser, reprend_du_decalage_que_donne_head_et_suit_les_409) {
    Banc banc;
    banc.connecter();
    DossierTemporaire d;
    Fichier f{fichier_de(d, 5 * 1024 * 1024), "audio/ogg"};
    // The HTML body holds no JSON error, so the expected error has an empty code and the client's
    // own message.
    banc.serveur.scripter("PATCH", "/api/v1/app/televersements/*", ReponseFactice::texte(502, "<html>panne</html>"));
    auto premier = televerser_app(banc.client, f);
    ASSERT_FALSE(premier);
    EXPECT_EQ(premier.error(), ErreurApi::serveur(502, "", "téléversement refusé"));
    // The failed call leaves the upload id in f with offset 0, which is what lets the next call
    // resume instead of creating another upload.
    ASSERT_TRUE(f.televersement);
    EXPECT_EQ(f.offset, 0u);
    // The first chunk reached the server another way: the resume asks HEAD
    // and sends only what is missing.
    std::string debut(4194304, '\0');
    {
        std::ifstream flux(f.chemin, std::ios::binary);
        flux.read(debut.data(), 4194304);
    }
    // Moves the server to 4194304 behind the back of f, whose own offset stays 0.
    ASSERT_EQ(*envoyer_morceau(banc.client, *f.televersement, 0, debut), 4194304u);
    banc.serveur.vider_journal();
    auto id = televerser_app(banc.client, f);
    ASSERT_TRUE(id) << afficher(id.error());
    // No second POST: the id kept in f is reused, and HEAD corrects the stale offset before
    // anything is sent.
    EXPECT_EQ(banc.journal(), (std::vector<std::string>{"HEAD /api/v1/app/televersements/" + *id,
                                                         "PATCH /api/v1/app/televersements/" + *id}));
    EXPECT_EQ(banc.serveur.requetes()[1].en_tete("Upload-Offset"), "4194304");
    EXPECT_EQ(banc.serveur.televersement(*id)->octets.size(), 5u * 1024 * 1024);

    // Every offset a 409 gives is adopted, forward or back.
    Fichier g{fichier_de(d, 5 * 1024 * 1024, "g.bin"), "application/octet-stream"};
    // The scripted offset is false, as the server still holds nothing. PATCH at 0 gets 409 with
    // 4194304, PATCH there gets a real 409 back to 0, then the two chunks go through: 0, 4194304,
    // 0, 4194304.
    banc.serveur.scripter("PATCH", "/api/v1/app/televersements/*",
                          ReponseFactice::json(409, R"({"error":{"offset":4194304}})"));
    banc.serveur.vider_journal();
    ASSERT_TRUE(televerser_app(banc.client, g));
    std::vector<std::string> offsets;
    for (const auto& r : banc.serveur.requetes())
        if (r.methode == "PATCH") offsets.push_back(*r.en_tete("Upload-Offset"));
    EXPECT_EQ(offsets, (std::vector<std::string>{"0", "4194304", "0", "4194304"}));

    // A server that keeps answering the same offset: the driver gives up.
    Fichier h{fichier_de(d, 300, "b.bin"), "application/octet-stream"};
    // This script keeps answering, so it comes last on this bench. The 300 bytes fit in one chunk
    // and each 409 repeats offset 0, so no answer makes progress and the count reaches
    // REPONSES_SANS_AVANCEE.
    banc.serveur.scripter("PATCH", "/api/v1/app/televersements/*",
                          ReponseFactice::json(409, R"({"error":{"offset":0}})"), foliens::essais::Repetition::Toujours);
    auto boucle = televerser_app(banc.client, h);
    ASSERT_FALSE(boucle);
    EXPECT_EQ(boucle.error().genre, GenreErreurApi::Reponse);
    EXPECT_EQ(banc.serveur.requetes_vers("PATCH", "/api/v1/app/televersements/" + *h.televersement).size(),
              static_cast<std::size_t>(REPONSES_SANS_AVANCEE));
}

TEST(Televerser, un_fichier_vide_se_termine_sans_morceau) {
    Banc banc;
    banc.connecter();
    DossierTemporaire d;
    Fichier f{fichier_de(d, 0), "audio/ogg"};
    // After creation the offset 0 already equals the size, so the upload ends there; the id read
    // below shows that the creation did take place.
    ASSERT_TRUE(televerser_app(banc.client, f));
    EXPECT_TRUE(f.termine);
    EXPECT_EQ(banc.serveur.requetes_vers("PATCH", "/api/v1/app/televersements/" + *f.televersement).size(), 0u);
}

TEST(Televerser, un_fichier_qui_change_apres_la_mesure_de_sa_taille_n_est_pas_envoye) {
    Banc banc;
    banc.connecter();
    DossierTemporaire d;
    // Its size taken, then the file grew (or shrank) before its digest.
    for (std::uint64_t taille_notee : {100u, 200u}) {
        Fichier f{fichier_de(d, 150), "audio/ogg"};
        // Presets the size as if measured earlier: 100 stands for a file that grew to 150, 200 for
        // one that shrank to it.
        f.taille = taille_notee;
        auto issue = televerser_app(banc.client, f);
        ASSERT_FALSE(issue) << taille_notee;
        EXPECT_EQ(issue.error(), ErreurApi::reponse("lecture de " + f.chemin.string() +
                                                    " : le fichier a changé pendant sa lecture"));
        EXPECT_FALSE(f.televersement);
    }
    // The mismatch is found before the creation request, so no abandoned upload is left on the
    // server.
    EXPECT_EQ(banc.serveur.nombre_de_requetes(), 0u);
    // Giving the right size or leaving it out must prepare the same upload.
    EXPECT_EQ(*preparer_televersement(fichier_de(d, 150), 150), *preparer_televersement(fichier_de(d, 150)));
}

TEST(Televerser, le_fichier_remplace_pendant_l_envoi_ne_change_pas_ce_qui_part) {
    // Once hashed, the file named by the path is replaced before its bytes
    // are read: by another file of the same size, by a FIFO, by a folder.
    // What goes is the file that was hashed, read from where it was opened.
    enum class Remplacant { Fichier, Fifo, Dossier };
    for (Remplacant remplacant : {Remplacant::Fichier, Remplacant::Fifo, Remplacant::Dossier}) {
        Banc banc;
        banc.connecter();
        DossierTemporaire d;
        auto chemin = fichier_de(d, 300);
        // Read before the swap, since the path will no longer lead to these bytes.
        const std::string attendu = *foliens::commun::lire_fichier(chemin);
        auto remplacer = [&] {
            auto autre = d / "autre";
            // The same 300 bytes in length, so a size check could not tell the two files apart;
            // only the content can.
            if (remplacant == Remplacant::Fichier) std::ofstream(autre, std::ios::binary) << std::string(300, 'x');
            if (remplacant == Remplacant::Fifo) {
                // A failed ASSERT here leaves only the lambda, not the test.
                ASSERT_TRUE(foliens::essais::creer_fifo(autre));
            }
            if (remplacant == Remplacant::Dossier) {
                // A folder cannot be renamed over a regular file, so this case removes the file
                // first and skips the rename below.
                std::filesystem::remove(chemin);
                std::filesystem::create_directory(chemin);
                return;
            }
            std::filesystem::rename(autre, chemin);
        };
        Fichier f{chemin, "audio/ogg"};
        int appels = 0;
        std::expected<std::string, ErreurApi> id;
        // Opening a FIFO for reading waits for a writer, so a client that reopened the path would
        // hang; the timed wrapper turns that into a failure.
        ASSERT_TRUE(foliens::essais::revient_a_temps(chemin, [&] {
            id = televerser_app(banc.client, f, [&](const Fichier&, bool) {
                // Swaps once, at the first hook call, when no chunk has gone yet.
                if (++appels == 1) remplacer();
            });
        })) << static_cast<int>(remplacant);
        ASSERT_TRUE(id) << afficher(id.error());
        EXPECT_EQ(banc.serveur.televersement(*id)->octets, attendu) << static_cast<int>(remplacant);
    }
}

TEST(Televerser, un_fichier_disparu_se_dit_en_francais) {
    Banc banc;
    banc.connecter();
    DossierTemporaire d;
    // Its size still to read, or already noted (a recording's media).
    for (std::uint64_t taille : {0u, 10u}) {
        Fichier f{d / "parti.ogg", "audio/ogg"};
        f.taille = taille;
        auto issue = televerser_app(banc.client, f);
        ASSERT_FALSE(issue);
        // Both sizes must give the same text, whether the file is first missed while measuring or
        // later.
        EXPECT_EQ(afficher(issue.error()), "réponse inattendue de QuorvaneWeb : fichier ou dossier introuvable") << taille;
    }
    EXPECT_EQ(banc.serveur.nombre_de_requetes(), 0u);
}

TEST(Televerser, l_etat_et_les_morceaux_font_leurs_propres_erreurs) {
    Banc banc;
    banc.connecter();
    EXPECT_EQ(etat_televersement(banc.client, "absent").error(), ErreurApi::serveur(404, "", "téléversement introuvable"));
    // The id becomes part of the request path, where "../" would point at another route; only the
    // failure is checked, not its kind.
    EXPECT_FALSE(etat_televersement(banc.client, "../appareils"));
    banc.serveur.scripter("PATCH", "/api/v1/app/televersements/t", ReponseFactice::texte(204, ""));
    // The scripted 204 names no offset, so the new one is the offset sent plus the length: 10 + 3
    // = 13.
    EXPECT_EQ(*envoyer_morceau(banc.client, "t", 10, "abc"), 13u);
    // None of these yields an unsigned integer offset. 1e2 equals 100 but JSON parsing makes it a
    // floating-point number, so it is refused too, and the 409 comes back as a plain error.
    for (std::string corps : {R"({"error":{"offset":-1}})", R"({"error":{"offset":1.5}})", R"({"error":{"offset":1e2}})", "{}"}) {
        banc.serveur.scripter("PATCH", "/api/v1/app/televersements/t", ReponseFactice::json(409, corps));
        EXPECT_EQ(envoyer_morceau(banc.client, "t", 0, "a").error().statut, 409) << corps;
    }
}

TEST(UploadOffset, se_lit_en_decimal_non_signe) {
    // A leading "+" is accepted but needs digits after it. The largest 64-bit value passes, and
    // one more is refused rather than wrapped to 0.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cas = {
        {"12", 12}, {"+12", 12}, {"-1", std::nullopt}, {"+", std::nullopt}, {"1.5", std::nullopt},
        {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [texte, attendu] : cas) {
        auto lu = lire_upload_offset(commun::EnTetes{{{"upload-offset", texte}}});
        // Errors are flattened to nullopt so that one table covers both outcomes; the message is
        // checked only for the absent header, below.
        EXPECT_EQ(lu ? std::optional(*lu) : std::nullopt, attendu) << texte;
    }
    EXPECT_EQ(lire_upload_offset({}).error(), ErreurApi::reponse("Upload-Offset absent"));
}

}  // namespace
}  // namespace foliens::api
