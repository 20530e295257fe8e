// Recording records and the local scan: the identifier rule, the record file
// byte for byte, lenient and strict reading, the listing, the summary, the
// media types, the deletion of media, and the scan of the recorder's folder
// (ADTS durations, age, identifiers, start times).

#include <gtest/gtest.h>

#include <foliens/commun/ids.hpp>
#include <foliens/essais/fifo.hpp>

#include "captations_banc.hpp"

namespace foliens::app {
namespace {

using essais_app::BancCaptations;
using essais_app::trames_adts;
using essais_app::vieillir;
namespace fs = std::filesystem;

Captation exemple(std::string id = "abc-9") {
    Captation c;
    c.client_id = std::move(id);
    c.enregistre_le = "2026-01-02T03:04:05-05:00";
    c.duree_s = 12;
    c.signets = {{3, "Début"}};
    c.audio = fichier_media("/x/a.aac");
    c.etat = std::string(ETAT_A_COMPLETER);
    return c;
}

TEST(Captation, regle_des_identifiants) {
    for (std::string id : {"abc", "A-z-0-9", "3f2a-b"}) EXPECT_TRUE(identifiant_captation_valide(id)) << id;
    for (std::string id : {"", "a_b", "a.b", "a b", "é", "a/b", "a\\b", ".."})
        EXPECT_FALSE(identifiant_captation_valide(id)) << id;
    EXPECT_EQ(chemin_fiche_captation("/d", "a.b").error(), "Identifiant de captation invalide.");
    EXPECT_EQ(*chemin_fiche_captation("/d", "Ab-1"), fs::path("/d/Ab-1.json"));
}

TEST(Captation, s_ecrit_en_dix_huit_cles_indentees_et_se_relit_egale) {
    const std::string attendu = R"({
  "client_id": "abc-9",
  "accreditation": "",
  "type": "",
  "membre_nom": "",
  "note": "",
  "confidentiel": true,
  "transcrire": true,
  "enregistre_le": "2026-01-02T03:04:05-05:00",
  "duree_s": 12,
  "signets": [
    {
      "t": 3,
      "texte": "Début"
    }
  ],
  "audio": {
    "chemin": "/x/a.aac",
    "type_mime": "audio/aac",
    "cle": null,
    "televersement": null,
    "offset": 0,
    "taille": 0,
    "termine": false
  },
  "photos": [],
  "etat": "a_completer",
  "erreur": null,
  "serveur_id": null,
  "recuperee": false,
  "recommences": 0,
  "compte": null
})";
    auto texte = texte_fiche_captation(exemple());
    ASSERT_TRUE(texte);
    EXPECT_EQ(*texte, attendu);
    EXPECT_EQ(analyser_fiche_captation(*texte), exemple());

    auto invalide = exemple();
    invalide.audio.chemin = std::string("/x/\xff.aac");
    EXPECT_EQ(texte_fiche_captation(invalide).error(), "path contains invalid UTF-8 characters");
}

TEST(Captation, une_fiche_plus_grande_que_ce_qui_se_relit_n_est_pas_ecrite) {
    // One byte over what the readers take: a record that no list would show
    // again nor the sender find stays unwritten, the earlier one kept.
    essais::DossierTemporaire d;
    auto c = exemple();
    ASSERT_TRUE(ecrire_fiche_captation(d.chemin(), c));
    const std::string avant = *commun::lire_fichier(d / "abc-9.json");
    auto grande = c;
    grande.note = std::string(taille_max_fiche + 1 - texte_fiche_captation(c)->size(), 'n');
    auto ecrit = ecrire_fiche_captation(d.chemin(), grande);
    ASSERT_FALSE(ecrit);
    EXPECT_EQ(ecrit.error(),
              "écriture de " + (d / "abc-9.json").string() + " impossible : fichier trop volumineux (plus de 16 Mo)");
    EXPECT_EQ(*commun::lire_fichier(d / "abc-9.json"), avant);
}

TEST(Captation, lecture_des_valeurs_absentes_et_refus) {
    const std::string minimal =
        R"({"client_id":"a","confidentiel":false,"transcrire":true,"enregistre_le":"t","duree_s":1,)"
        R"("signets":[],"audio":{"chemin":"/a.aac","type_mime":"audio/aac"},"photos":[],"etat":"en_attente"})";
    auto lue = analyser_fiche_captation(minimal);
    ASSERT_TRUE(lue);
    EXPECT_EQ(lue->accreditation, "");
    EXPECT_FALSE(lue->erreur || lue->serveur_id || lue->compte || lue->recuperee);
    EXPECT_EQ(lue->recommences, 0);
    for (std::string casse : {
             R"({"client_id":"a","transcrire":true,"enregistre_le":"t","duree_s":1,"signets":[],"audio":{"chemin":"/a","type_mime":"x"},"photos":[],"etat":"e"})",
             R"({"client_id":"a","client_id":"b","confidentiel":false,"transcrire":true,"enregistre_le":"t","duree_s":1,"signets":[],"audio":{"chemin":"/a","type_mime":"x"},"photos":[],"etat":"e"})",
             R"({"client_id":"a","confidentiel":false,"transcrire":true,"enregistre_le":"t","duree_s":1.5,"signets":[],"audio":{"chemin":"/a","type_mime":"x"},"photos":[],"etat":"e"})",
         })
        EXPECT_FALSE(analyser_fiche_captation(casse)) << casse;
}

TEST(Captation, liste_par_date_decroissante_sans_les_intrus) {
    BancCaptations banc;
    auto a = exemple("a"), b = exemple("b"), c = exemple("c");
    a.enregistre_le = "2026-01-01T10:00:00+00:00";
    b.enregistre_le = "2026-01-02T09:00:00+00:00";
    c.enregistre_le = "2026-01-02T09:00:00+00:00";
    for (const auto& x : {a, b, c}) banc.ecrire(x);
    std::ofstream(banc.captations / "casse.json") << "{";
    std::ofstream(banc.captations / "d.JSON") << *texte_fiche_captation(exemple("d"));
    fs::create_directories(banc.captations / "e.json");
    // A record whose identifier breaks the rule is never listed (nor deleted).
    auto mauvais = exemple("x");
    mauvais.client_id = "../x";
    std::ofstream(banc.captations / "x.json") << *texte_fiche_captation(mauvais);

    std::vector<std::string> ids;
    for (const auto& f : lister_fiches_dossier(banc.captations)) ids.push_back(f.client_id);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[2], "a");
    EXPECT_TRUE(ids[0] != "a" && ids[1] != "a");
}

TEST(Captation, types_mime_des_medias) {
    for (auto [nom, type] : std::vector<std::pair<std::string, std::string>>{
             {"a.webm", "audio/webm"}, {"a.AAC", "audio/aac"}, {"a.m4a", "audio/mp4"}, {"a.mp4", "audio/mp4"},
             {"a.png", "image/png"}, {"a.webp", "image/webp"}, {"a.HEIC", "image/heic"}, {"a.jpg", "image/jpeg"},
             {"a", "image/jpeg"}, {".aac", "image/jpeg"}, {"a.\xff", "image/jpeg"}})
        EXPECT_EQ(type_mime_media(nom), type) << nom;
}

TEST(Captation, resume_compte_les_octets_envoyes_et_a_envoyer) {
    BancCaptations banc;
    auto audio = banc.enregistrement("r.aac", std::string(100, 'a'));
    auto c = exemple("r");
    c.audio = fichier_media(audio);
    c.audio.termine = true;  // taille 0: the file's current size in both counts
    Fichier photo = fichier_media(banc.donnees / "absente.jpg");
    photo.taille = 50;
    photo.offset = 20;
    c.photos = {photo};
    EXPECT_EQ(resume_captation(c).dump(),
              R"({"client_id":"r","accreditation":"","type":"","membre_nom":"","enregistre_le":"2026-01-02T03:04:05-05:00",)"
              R"("duree_s":12,"photos":1,"signets":1,"etat":"a_completer","erreur":null,"recuperee":false,"envoye":120,"total":150})");
}

TEST(Captation, ne_supprime_des_medias_que_dans_leurs_dossiers) {
    BancCaptations banc;
    auto audio = banc.enregistrement("s.aac", "x");
    fs::path ailleurs = banc.donnees / "precieux.txt";
    std::ofstream(ailleurs) << "garder";
    fs::create_directories(banc.captations / "s");
    std::ofstream(banc.captations / "s" / "photo-1.jpg") << "p";
    auto c = exemple("s");
    c.audio = fichier_media(audio);
    c.photos = {fichier_media(banc.captations / "s" / "photo-1.jpg"), fichier_media(ailleurs)};
    supprimer_captation(*banc.envois.banc.app, c);
    EXPECT_FALSE(fs::exists(audio));
    EXPECT_FALSE(fs::exists(banc.captations / "s"));
    EXPECT_TRUE(fs::exists(ailleurs));

    // An identifier that breaks the rule deletes no folder.
    fs::create_directories(banc.captations / "garde");
    auto mauvais = exemple("x");
    mauvais.client_id = "";
    mauvais.audio = fichier_media(ailleurs);
    supprimer_captation(*banc.envois.banc.app, mauvais);
    EXPECT_TRUE(fs::exists(banc.captations));
    EXPECT_TRUE(fs::exists(banc.captations / "garde"));
    EXPECT_TRUE(fs::exists(ailleurs));
}

TEST(DureeAdts, lit_les_entetes_des_trames) {
    essais::DossierTemporaire dossier{"adts"};
    auto ecrire = [&](const std::string& nom, const std::string& octets) {
        fs::path p = dossier / nom;
        std::ofstream(p, std::ios::binary) << octets;
        return p;
    };
    // 431 frames of 1024 samples at 44100 Hz: 10.008 s.
    EXPECT_EQ(duree_adts(ecrire("a.aac", trames_adts(431))), 10u);
    // Frames longer than the read buffer are skipped by seeking.
    EXPECT_EQ(duree_adts(ecrire("b.aac", trames_adts(44, 8000))), 1u);
    // Not ADTS: size / 8000.
    EXPECT_EQ(duree_adts(ecrire("c.m4a", std::string(24000, '\0'))), 3u);
    // A bad frame after good ones stops the walk with what was counted.
    EXPECT_EQ(duree_adts(ecrire("d.aac", trames_adts(87) + std::string(40000, 'x'))), 2u);
    EXPECT_EQ(duree_adts(dossier / "absent.aac"), 0u);
}

TEST(InstantUtc, s_ecrit_sur_deux_chiffres_avec_decalage_nul) {
    EXPECT_EQ(texte_instant_utc(0), "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(texte_instant_utc(-5), "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(texte_instant_utc(1767323045), "2026-01-02T03:04:05+00:00");
}

class Recuperation : public ::testing::Test {
protected:
    BancCaptations banc;
    Application& app() { return *banc.envois.banc.app; }
};

TEST_F(Recuperation, donne_une_fiche_aux_fichiers_orphelins) {
    auto a = banc.enregistrement("3f2a-b.aac", trames_adts(431));
    banc.enregistrement("recent.aac", trames_adts(10), 10);
    banc.enregistrement("X.M4A", std::string(16000, 'm'));
    banc.enregistrement("a_b.webm", std::string(8000, 'w'));
    banc.enregistrement("vide.aac", "");
    banc.enregistrement("son.mp3", "x");
    banc.enregistrement("sans", "x");
    fs::create_directories(banc.enregistreur / "dossier.aac");
    fs::create_symlink(a, banc.enregistreur / "lien.aac");
    // Already named by a record of another folder: not taken again.
    auto connu = exemple("connu");
    connu.audio = fichier_media("/ailleurs/connu.aac");
    connu.compte = "99";
    banc.ecrire(connu);
    banc.enregistrement("connu.aac", "x");
    // Bookmarks left by the capture.
    fs::create_directories(banc.captations / "3f2a-b");
    std::ofstream(banc.captations / "3f2a-b" / "signets.json") << R"([{"t":4,"texte":"Ici"}])";
    std::ofstream(banc.captations / "3f2a-b" / "photo-1.jpg") << "p";

    EXPECT_TRUE(recuperer_captations(app()));

    auto fiches = lister_fiches_dossier(banc.captations);
    ASSERT_EQ(fiches.size(), 4u);
    auto f = banc.fiche("3f2a-b");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->duree_s, 10u);
    EXPECT_EQ(f->etat, "a_completer");
    EXPECT_TRUE(f->recuperee && f->confidentiel && f->transcrire);
    EXPECT_FALSE(f->compte);
    EXPECT_EQ(f->signets, (std::vector<Signet>{{4, "Ici"}}));
    ASSERT_EQ(f->photos.size(), 1u);
    EXPECT_EQ(f->audio.type_mime, "audio/aac");
    auto ecrit = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::file_clock::to_sys(fs::last_write_time(a)).time_since_epoch())
                     .count();
    EXPECT_EQ(f->enregistre_le, texte_instant_utc(ecrit - 10));
    for (const auto& fiche : fiches) {
        auto nom = fiche.audio.chemin.filename().string();
        if (nom == "X.M4A") {
            EXPECT_EQ(fiche.duree_s, 2u);
            EXPECT_EQ(fiche.client_id, "X");
        }
        // A stem outside the rule gets a new UUID.
        if (nom == "a_b.webm") {
            EXPECT_TRUE(commun::est_uuid_canonique(fiche.client_id)) << fiche.client_id;
        }
    }
    // A second run finds nothing more; the young file waits.
    EXPECT_FALSE(recuperer_captations(app()));
}

TEST_F(Recuperation, un_nom_de_fiche_pris_donne_un_uuid) {
    fs::create_directories(banc.captations);
    std::ofstream(banc.captations / "abc.json") << "pas une fiche";
    banc.enregistrement("abc.aac", trames_adts(5));
    EXPECT_TRUE(recuperer_captations(app()));
    auto fiches = lister_fiches_dossier(banc.captations);
    ASSERT_EQ(fiches.size(), 1u);
    EXPECT_TRUE(commun::est_uuid_canonique(fiches[0].client_id));
    EXPECT_EQ(commun::lire_fichier(banc.captations / "abc.json").value_or(""), "pas une fiche");
}

TEST_F(Recuperation, un_nom_trop_long_pour_sa_fiche_donne_un_uuid) {
    // 250 letters make a record name of 255 bytes; 251 (a recorder file name
    // of 255 bytes) would make one the system refuses.
    const std::string court(250, 'a'), long_(251, 'b');
    banc.enregistrement(court + ".aac", trames_adts(5));
    banc.enregistrement(long_ + ".aac", trames_adts(5));
    EXPECT_TRUE(recuperer_captations(app()));
    auto fiches = lister_fiches_dossier(banc.captations);
    ASSERT_EQ(fiches.size(), 2u);
    for (const auto& fiche : fiches) {
        if (fiche.audio.chemin.stem() == court) {
            EXPECT_EQ(fiche.client_id, court);
        } else {
            EXPECT_TRUE(commun::est_uuid_canonique(fiche.client_id)) << fiche.client_id;
        }
    }
}

TEST_F(Recuperation, un_tube_a_la_place_des_signets_ou_d_une_fiche_ne_bloque_rien) {
    banc.enregistrement("tube.aac", trames_adts(5));
    fs::create_directories(banc.captations / "tube");
    const fs::path signets = banc.captations / "tube" / "signets.json";
    const fs::path fiche = banc.captations / "fifo.json";
    ASSERT_TRUE(foliens::essais::creer_fifo(signets));
    ASSERT_TRUE(foliens::essais::creer_fifo(fiche));
    bool trouve = false;
    EXPECT_TRUE(foliens::essais::revient_a_temps(signets, [&] { trouve = recuperer_captations(app()); }));
    EXPECT_TRUE(trouve);
    auto f = banc.fiche("tube");
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->signets.empty());
    EXPECT_TRUE(foliens::essais::revient_a_temps(fiche, [&] { EXPECT_FALSE(lire_fiche_captation(banc.captations, "fifo")); }));
}

TEST_F(Recuperation, sans_dossier_de_l_enregistreur_ne_fait_rien) {
    fs::remove_all(banc.donnees / "files");
    fs::remove_all(banc.captations);
    EXPECT_FALSE(recuperer_captations(app()));
    EXPECT_TRUE(fs::is_directory(banc.captations));
    EXPECT_TRUE(fs::is_empty(banc.captations));
}

}  // namespace
}  // namespace foliens::app
