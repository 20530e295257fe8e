// Updates against a fake feed, with packages signed by the minisign tool.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <foliens/plateforme/minisign.hpp>
#include <foliens/app/mises_a_jour.hpp>
#include <foliens/commun/base64.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/essais/serveur_factice.hpp>
#include <foliens/essais/fichiers_essais.hpp>

#include "outils.hpp"

namespace foliens::app {
namespace {

using essais::ecrire;
using essais::lire;

// A failed ASSERT here ends this helper alone: the failure is recorded, but the calling test or
// SetUp goes on. Input comes from /dev/null so that a command that prompts can't wait for a
// terminal.
void executer(const std::string& commande) {
    ASSERT_EQ(std::system((commande + " </dev/null >/dev/null 2>&1").c_str()), 0) << commande;
}

// A release key, another key, a package signed by `minisign`, a fake feed and
// an installed program in a temporary folder.
class MisesAJour : public testing::Test {
public:
    // The order matters: signer() needs the secret keys on disk, and annoncer() puts the current
    // signature in the feed, so it comes after publier(). Each test thus starts with program 0.1.0
    // installed and a valid 0.2.0 on offer.
    void SetUp() override {
        executer(std::string(FOLIENS_MINISIGN) + " -G -W -p " + (dossier / "cle.pub").string() + " -s " +
                 (dossier / "cle.sec").string());
        executer(std::string(FOLIENS_MINISIGN) + " -G -W -p " + (dossier / "autre.pub").string() + " -s " +
                 (dossier / "autre.sec").string());
        std::filesystem::create_directories(dossier / "installe");
        // The literal is split because a hex escape takes every hex digit that follows it: in
        // "\x7fELF" the E would become part of the escape.
        ecrire(programme(), "\x7f" "ELF ancien programme");
        // The {{target}} mark is left in the address for the code under test to fill in. The
        // scripts below answer on /app/linux/, so the tests also prove that replacement.
        reglages.flux = serveur.url_base() + "/app/{{target}}/latest.json";
        // The setting holds the whole public key file encoded in Base64, not just its key line.
        reglages.cle_base64 = commun::encoder_base64(lire(dossier / "cle.pub"));
        // Both the announced version and the version signed with the package are compared with
        // this one, which doesn't change after an installation.
        reglages.version_courante = "0.1.0";
        reglages.programme = programme();
        publier("\x7f" "ELF nouveau programme", "version:0.2.0");
        annoncer("0.2.0", "\"Corrections\"");
    }

    std::filesystem::path programme() const { return dossier / "installe" / "foliens"; }

    // Signs `contenu` with `cle` ("cle" or "autre"); `legacy`: the "Ed" form.
    std::string signer(std::string_view contenu, std::string_view commentaire, std::string_view cle = "cle",
                       bool legacy = false) {
        auto paquet = dossier / "paquet";
        ecrire(paquet, contenu);
        // The old signature goes first, so that what is read below can't be the one from an
        // earlier call.
        std::filesystem::remove(dossier / "paquet.minisig");
        // The comment passed to -t becomes minisign's trusted comment, which is signed too and
        // carries the package's version. It sits between single quotes in a shell command, so it
        // must not contain one.
        executer(std::string(FOLIENS_MINISIGN) + " -S " + (legacy ? "-l " : "") + "-s " +
                 (dossier / (std::string(cle) + ".sec")).string() + " -m " + paquet.string() + " -t '" +
                 std::string(commentaire) + "'");
        return lire(dossier / "paquet.minisig");
    }

    // Serves `servi` as the package, with the signature of `signe` (by default the same bytes).
    void publier(std::string servi, std::string_view commentaire, std::string_view cle = "cle", bool legacy = false,
                 std::optional<std::string> signe = std::nullopt) {
        // Signing comes before the move below, because `servi` is also what gets signed when
        // `signe` is absent. Nothing reaches the server here: the new bytes and signature are only
        // served after annoncer().
        signature = signer(signe.value_or(servi), commentaire, cle, legacy);
        paquet_servi = std::move(servi);
    }

    // `notes` is pasted in as raw JSON, so a text must bring its own quotes ("\"Corrections\"")
    // while null is passed bare. The signature is encoded as it stands at this moment: any change
    // to it must be made before this call.
    void annoncer(std::string version, std::string notes, std::string url = "") {
        if (url.empty()) url = serveur.url_base() + "/paquet";
        flux = R"({"version":")" + version + R"(","notes":)" + notes + R"(,"pub_date":"2026-12-01T00:00:00Z",)" +
               R"("platforms":{"windows-x86_64":{"url":"x","signature":"y"},"linux-x86_64":{"url":")" + url +
               R"(","signature":")" + commun::encoder_base64(signature) + R"("}}})";
        // The status is read now, so a test that wants another one sets statut_paquet before
        // announcing.
        servir_paquet(essais::ReponseFactice::texte(statut_paquet, paquet_servi));
    }

    // Serves the feed as announced and `paquet` as the package's answer.
    void servir_paquet(essais::ReponseFactice paquet) {
        // Earlier answers are dropped, so a second announcement replaces the first instead of
        // queuing behind it. The feed has to be scripted again for the same reason.
        serveur.effacer_scripts();
        serveur.scripter("GET", "/app/linux/latest.json", essais::ReponseFactice::json(200, flux),
                         essais::Repetition::Toujours);
        serveur.scripter("GET", "/paquet", std::move(paquet), essais::Repetition::Toujours);
    }

    // The check and the installation are linked through `etat` only: the first keeps the offer
    // there, the second takes it out.
    Issue chercher() { return chercher_mise_a_jour(etat, reglages); }
    Issue installer() { return installer_mise_a_jour(*banc.app, etat, reglages); }

    essais_app::Banc banc;
    essais::DossierTemporaire dossier{"foliens-maj"};
    essais::ServeurFactice serveur;
    ReglagesMisesAJour reglages;
    EtatMisesAJour etat;
    // The text of the .minisig file before Base64 encoding, which lets a test alter it between
    // publier() and annoncer().
    std::string signature;
    std::string paquet_servi;
    int statut_paquet = 200;
    std::string flux;
};

TEST_F(MisesAJour, offre_une_version_plus_recente_et_la_garde) {
    auto offre = chercher();
    ASSERT_TRUE(offre.has_value()) << offre.error().json;
    // The answer carries the version and the notes only. The package's address stays in the kept
    // state, where the next test reads it.
    EXPECT_EQ(*offre, R"({"version":"0.2.0","notes":"Corrections"})");
    EXPECT_EQ(serveur.requetes_vers("GET", "/app/linux/latest.json").size(), 1u);
    ASSERT_TRUE(etat.gardee.lire().has_value());
    EXPECT_EQ(etat.gardee.lire()->version, "0.2.0");
}

TEST_F(MisesAJour, le_flux_est_celui_du_systeme_et_l_entree_celle_du_systeme_et_du_processeur) {
    EXPECT_TRUE(reglages_mises_a_jour_compiles(*banc.app).flux.ends_with("/app/{{target}}/latest.json"));
    struct Cas {
        const char* plateformes;
        // Holds the address expected in the kept offer, or the error message when no entry fits.
        const char* url_ou_erreur;
    };
    // The most specific entry wins: linux-x86_64-executable before linux-x86_64, and that one
    // before plain linux. Another system or another processor doesn't count, and the last message
    // expects the tests to run on x86_64.
    const Cas cas[] = {
        {R"({"linux":{"url":"u-systeme","signature":"s"},"linux-x86_64":{"url":"u-plateforme","signature":"s"}})",
         "u-plateforme"},
        {R"({"linux-x86_64":{"url":"u-plateforme","signature":"s"},)"
         R"("linux-x86_64-executable":{"url":"u-paquet","signature":"s"}})",
         "u-paquet"},
        {R"({"windows-x86_64":{"url":"x","signature":"s"},"linux-aarch64":{"url":"x","signature":"s"}})",
         "Vérification des mises à jour impossible : aucun paquet pour linux-x86_64 dans le flux"},
    };
    for (const auto& c : cas) {
        serveur.effacer_scripts();
        serveur.scripter("GET", "/app/linux/latest.json",
                         essais::ReponseFactice::json(200, std::string(R"({"version":"0.2.0","platforms":)") +
                                                               c.plateformes + "}"));
        auto offre = chercher();
        // An unexpected outcome fails in either branch, since no address in the table equals an
        // error message.
        if (offre) {
            EXPECT_EQ(etat.gardee.lire()->url, c.url_ou_erreur) << c.plateformes;
        } else {
            // Errors are JSON strings, so dump() adds the quotes and escapes that the plain text
            // in the table lacks.
            EXPECT_EQ(offre.error().json, nlohmann::json(c.url_ou_erreur).dump()) << c.plateformes;
        }
    }
}

TEST_F(MisesAJour, sans_version_plus_recente_repond_nul_et_vide_l_etat) {
    // Fills the state first, so that the first pass of the loop shows it being emptied.
    ASSERT_TRUE(chercher().has_value());
    // The same version, a pre-release of it and an older one: 0.1.0-rc.1 ranks below 0.1.0, so it
    // is no update either.
    for (auto version : {"0.1.0", "0.1.0-rc.1", "0.0.9"}) {
        annoncer(version, "null");
        EXPECT_EQ(chercher().value(), "null") << version;
        EXPECT_FALSE(etat.gardee.lire().has_value());
    }
    EXPECT_EQ(installer().error().json, "\"Aucune mise à jour à installer.\"");
    // A reply 204 after an offer answers null and empties the state.
    annoncer("0.2.0", "null");
    // The loop left the state empty, so a new offer is needed before the 204 can be seen to remove
    // it.
    ASSERT_NE(chercher().value(), "null");
    serveur.effacer_scripts();
    serveur.scripter("GET", "/app/linux/latest.json", essais::ReponseFactice::texte(204, ""));
    EXPECT_EQ(chercher().value(), "null");
    EXPECT_FALSE(etat.gardee.lire().has_value());
}

TEST_F(MisesAJour, des_notes_absentes_s_ecrivent_nul) {
    annoncer("0.2.0", "null");
    // The notes come back as a JSON null, not as the text "null".
    EXPECT_EQ(chercher().value(), R"({"version":"0.2.0","notes":null})");
}

TEST_F(MisesAJour, une_verification_ratee_garde_la_mise_a_jour_precedente) {
    ASSERT_TRUE(chercher().has_value());
    serveur.effacer_scripts();
    serveur.scripter("GET", "/app/linux/latest.json", essais::ReponseFactice::texte(500, "panne"));
    EXPECT_EQ(chercher().error().json, "\"Vérification des mises à jour impossible : le flux a répondu 500\"");
    // Added without clearing the scripts: the second check must get this cut-off JSON, after the
    // 500 has served the first.
    serveur.scripter("GET", "/app/linux/latest.json", essais::ReponseFactice::json(200, "{\"version\":"));
    EXPECT_EQ(chercher().error().json, "\"Vérification des mises à jour impossible : flux illisible\"");
    EXPECT_TRUE(etat.gardee.lire().has_value());
    // Clearing the scripts also removed the package's answer, so it is put back for the
    // installation, which relies on the offer kept from the first check.
    serveur.scripter("GET", "/paquet", essais::ReponseFactice::texte(200, "\x7f" "ELF nouveau programme"),
                     essais::Repetition::Toujours);
    EXPECT_TRUE(installer().has_value());
}

TEST_F(MisesAJour, une_clé_illisible_empeche_de_preparer_la_verification) {
    // The spaces and the accented letter are outside the Base64 alphabet, so decoding fails and
    // the error names the key rather than the feed.
    reglages.cle_base64 = "pas une clé";
    EXPECT_EQ(chercher().error().json,
              "\"clé de mise à jour invalide : clé publique minisign : caractère Base64 invalide\"");
}

TEST_F(MisesAJour, installe_un_paquet_signe_et_redemarre) {
    // Both minisign forms must be accepted: the default one signs a hash of the file, the legacy
    // one the file itself.
    for (bool legacy : {false, true}) {
        publier("\x7f" "ELF nouveau programme", "version:0.2.0", "cle", legacy);
        annoncer("0.2.0", "null");
        ASSERT_TRUE(chercher().has_value());
        auto installe = installer();
        ASSERT_TRUE(installe.has_value()) << installe.error().json;
        EXPECT_EQ(lire(programme()), "\x7f" "ELF nouveau programme");
        struct stat etat_fichier{};
        ASSERT_EQ(::stat(programme().c_str(), &etat_fichier), 0);
        // The installed file must be executable for owner, group and others, whatever the mode of
        // the file it replaces.
        EXPECT_EQ(etat_fichier.st_mode & 0111, 0111u);
        // Puts the old bytes back, so that the second pass proves a replacement of its own.
        ecrire(programme(), "\x7f" "ELF ancien programme");
    }
    // One restart for each of the two passes, counted by the test bench.
    EXPECT_EQ(banc.redemarrages, 2);
    // The update was taken by the installation.
    EXPECT_EQ(installer().error().json, "\"Aucune mise à jour à installer.\"");
}

struct CasRefus {
    std::string nom;
    // Runs after SetUp and before the check, on a fixture that already offers a valid package. A
    // case therefore changes only what should cause its refusal.
    std::function<void(MisesAJour&)> preparer;
    std::string texte;
};

// ctest and failures name the case, not its bytes.
void PrintTo(const CasRefus& cas, std::ostream* sortie) { *sortie << cas.nom; }

class PaquetsRefuses : public MisesAJour, public testing::WithParamInterface<CasRefus> {};

TEST_P(PaquetsRefuses, ne_touche_pas_au_programme_installe) {
    GetParam().preparer(*this);
    // The check succeeds in every case: the feed itself is sound, and the refusal belongs to the
    // installation.
    ASSERT_TRUE(chercher().has_value());
    EXPECT_EQ(installer().error().json, nlohmann::json("Mise à jour impossible : " + GetParam().texte).dump());
    EXPECT_EQ(lire(programme()), "\x7f" "ELF ancien programme");
    EXPECT_EQ(banc.redemarrages, 0);
    // A failed installation drops its update: a new check is needed.
    EXPECT_EQ(installer().error().json, "\"Aucune mise à jour à installer.\"");
}

INSTANTIATE_TEST_SUITE_P(
    Cas, PaquetsRefuses,
    testing::Values(
        CasRefus{"octets_modifies",
                 [](MisesAJour& m) {
                     // The signature is a real one, made with the right key, but over the last
                     // argument and not over the bytes served.
                     m.publier("\x7f" "ELF programme piégé", "version:0.2.0", "cle", false,
                               std::string("\x7f" "ELF nouveau programme"));
                     m.annoncer("0.2.0", "null");
                 },
                 "signature invalide"},
        CasRefus{"octets_modifies_legacy",
                 [](MisesAJour& m) {
                     m.publier("\x7f" "ELF programme piégé", "version:0.2.0", "cle", true,
                               std::string("\x7f" "ELF nouveau programme"));
                     m.annoncer("0.2.0", "null");
                 },
                 "signature invalide"},
        CasRefus{"autre_cle",
                 [](MisesAJour& m) {
                     m.publier("\x7f" "ELF nouveau programme", "version:0.2.0", "autre");
                     m.annoncer("0.2.0", "null");
                 },
                 "signature faite avec une autre clé"},
        CasRefus{"commentaire_falsifie",
                 [](MisesAJour& m) {
                     m.publier("\x7f" "ELF nouveau programme", "version:0.0.1");
                     auto position = m.signature.find("version:0.0.1");
                     // Both texts are 13 characters long. The package's own signature still
                     // matches; what breaks is the second signature, which covers the trusted
                     // comment. The edit comes before annoncer() encodes the text.
                     m.signature.replace(position, 13, "version:0.2.0");
                     m.annoncer("0.2.0", "null");
                 },
                 "commentaire de confiance falsifié"},
        CasRefus{"retour_en_arriere",
                 [](MisesAJour& m) {
                     // The signature is valid, but 0.0.9 is below the installed 0.1.0. It also
                     // differs from the announced 0.2.0, so the expected message shows that the
                     // comparison with the installed version comes first.
                     m.publier("\x7f" "ELF vieux programme", "version:0.0.9");
                     m.annoncer("0.2.0", "null");
                 },
                 "le paquet (0.0.9) n'est pas plus récent que la version installée (0.1.0)"},
        CasRefus{"autre_version_que_l_annonce",
                 [](MisesAJour& m) {
                     // 0.3.0 is newer than 0.1.0 and passes that comparison, then fails because
                     // the feed announced 0.2.0.
                     m.publier("\x7f" "ELF nouveau programme", "version:0.3.0");
                     m.annoncer("0.2.0", "null");
                 },
                 "le paquet (0.3.0) n'est pas la version annoncée (0.2.0)"},
        CasRefus{"sans_version_signee",
                 [](MisesAJour& m) {
                     m.publier("\x7f" "ELF nouveau programme", "timestamp:1");
                     m.annoncer("0.2.0", "null");
                 },
                 "le paquet signé ne dit pas sa version"},
        CasRefus{"pas_un_programme",
                 [](MisesAJour& m) {
                     // Correctly signed and versioned, so only the content is at fault: it doesn't
                     // begin with the ELF mark.
                     m.publier("#!/bin/sh\nrm -rf ~", "version:0.2.0");
                     m.annoncer("0.2.0", "null");
                 },
                 "le paquet n'est pas un programme"},
        CasRefus{"trop_grand", [](MisesAJour& m) { m.reglages.taille_maximum = 8; },
                 "taille limite dépassée (8 octets)"},
        CasRefus{"annonce_trop_grand",
                 [](MisesAJour& m) {
                     // The bytes sent stay below the limit, then the connection
                     // ends: refused on the announced length, not read as a cut.
                     m.reglages.taille_maximum = 100;
                     essais::ReponseFactice annonce = essais::ReponseFactice::texte(200, m.paquet_servi);
                     // One byte over the limit of 100, while the body itself has 22.
                     annonce.longueur_annoncee = 101;
                     m.servir_paquet(std::move(annonce));
                 },
                 "taille limite dépassée (100 octets)"},
        CasRefus{"serveur_muet",
                 [](MisesAJour& m) {
                     // The package's server accepts the request, then says
                     // nothing for a minute: the wait is given up long before.
                     m.reglages.delai_paquet = std::chrono::seconds(1);
                     essais::ReponseFactice muette = essais::ReponseFactice::texte(200, m.paquet_servi);
                     muette.delai = std::chrono::minutes(1);
                     m.servir_paquet(std::move(muette));
                 },
                 "délai dépassé : aucune réponse en 1000 ms"},
        CasRefus{"statut_d_erreur",
                 [](MisesAJour& m) {
                     // Set before annoncer(), which reads it when it scripts the package's answer.
                     m.statut_paquet = 404;
                     m.annoncer("0.2.0", "null");
                 },
                 "le téléchargement a répondu 404"},
        CasRefus{"adresse_en_clair", [](MisesAJour& m) { m.annoncer("0.2.0", "null", "http://exemple.org/paquet"); },
                 "adresse non chiffrée refusée : http://exemple.org/paquet"}),
    [](const auto& info) { return info.param.nom; });

TEST(Versions, suivent_l_ordre_semantique) {
    struct Cas {
        std::string a, b;
        // The sign of a compared with b: 1, 0 or -1, and empty when one of the texts isn't a valid
        // version.
        std::optional<int> ordre;
    };
    // Numbers compare as numbers (16 above 9, rc.10 above rc.2), and a numeric identifier ranks
    // below a word (alpha.1 below alpha.beta). A leading v is accepted, but a missing part ("1.0")
    // or a leading zero ("01.0.0") gives no order at all.
    for (const auto& [a, b, ordre] : {
             Cas{"0.1.16", "0.1.9", 1}, Cas{"1.0.0", "1.0.0", 0}, Cas{"1.0.0-alpha", "1.0.0", -1},
             Cas{"1.0.0-alpha.1", "1.0.0-alpha.beta", -1}, Cas{"1.0.0-rc.10", "1.0.0-rc.2", 1},
             Cas{"v2.0.0", "1.9.9+build.5", 1}, Cas{"1.0", "1.0.0", std::nullopt}, Cas{"01.0.0", "1.0.0", std::nullopt},
         }) {
        EXPECT_EQ(comparer_versions(a, b), ordre) << a << " " << b;
    }
}

}  // namespace
}  // namespace foliens::app
