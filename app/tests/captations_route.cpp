// The recording road through the dispatcher against the fake union server: a
// recording left as a phone leaves it, its bookmarks and photos, the draft,
// the filing checks, the uploads and the deposit, the refusals, the account
// rule, forgetting and the sign-out selection.

#include <gtest/gtest.h>

#include <thread>

#include <foliens/commun/ids.hpp>
#include <foliens/essais/faux_syndicat_captations.hpp>

#include "captations_banc.hpp"

namespace foliens::app {
namespace {

using essais::ReponseFactice;
using essais_app::BancCaptations;
using essais_app::trames_adts;
using nlohmann::json;
namespace fs = std::filesystem;

// One identifier serves as the stem of the audio file, the record's `client_id`, the name of the
// folder for bookmarks and photos, and the key of the deposit. `SetUp` names the recording after
// it, so a draft or a filing sent with `ID` meets the file that the scan finds.
const std::string ID = "0b7e6c1a-9d2f-4c8e-a1b3-5f6d7e8f9a0b";

// The arguments of a filing that passes the checks, unless a test spoils one. The member's name
// carries outer spaces that the deposit must not show, and the bookmark at second 2 differs from
// the draft's at second 1, so the deposit reveals which list was kept.
json completee(const std::string& id, std::string accreditation = "s-12", std::string type = "grief") {
    return {{"completee",
             {{"client_id", id},
              {"accreditation", accreditation},
              {"type", type},
              {"membre_nom", "  Alex Tremblay "},
              {"note", "Suivi du grief."},
              {"confidentiel", false},
              {"transcrire", true},
              {"signets", json::array({{{"t", 2}, {"texte", "Début"}}})}}}};
}

// Each test starts with account 42 and one audio file in the recorder's folder, with no record
// written for it. A test that needs a record first sends a draft or writes one straight to disk.
class RouteCaptation : public ::testing::Test {
protected:
    BancCaptations banc;
    fs::path audio;

    void SetUp() override {
        banc.envois.connecter();
        banc.envois.compte("42");
        // The 431 frames are read back as 10 seconds, the duration the scan must report. At 23
        // bytes a frame the file weighs 431 * 23 = 9913 bytes, the size announced when its upload
        // is created.
        audio = banc.enregistrement(ID + ".aac", trames_adts(431));
    }
    // The audio path is a parameter so that a test can point the draft at a file the command must
    // refuse, while the other fields stay valid.
    json brouillon(const std::string& id, const fs::path& chemin) {
        return {{"brouillon",
                 {{"client_id", id},
                  {"enregistre_le", "2026-03-04T09:10:11-05:00"},
                  {"duree_s", 10},
                  {"signets", json::array({{{"t", 1}, {"texte", "a"}}})},
                  {"audio", chemin.string()}}}};
    }
    // The bytes travel as a JSON array of numbers, and the answer is the path of the stored photo.
    // The default content is four bytes long, which the total of the draft's summary counts on.
    json photo(const std::string& nom, std::string octets = "JPEG") {
        return banc.ok("captation_photo", {{"clientId", ID}, {"nom", nom}, {"octets", json(std::vector<std::uint8_t>(
                                                                                      octets.begin(), octets.end()))}});
    }
};

// The steps build on each other: the photo numbers depend on what the folder already holds, the
// summary on the photos, and the deposit on the uploads. A step inserted or moved here changes the
// numbers expected further down.
TEST_F(RouteCaptation, du_telephone_au_serveur) {
    // The terrain recorder on the desktop is not reached here: the shell answers it.
    // The scan finds the phone's file (its ADTS duration), under its own stem.
    auto liste = banc.ok("captations_locales");
    ASSERT_EQ(liste.size(), 1u);
    EXPECT_EQ(liste[0]["client_id"], ID);
    EXPECT_EQ(liste[0]["duree_s"], 10);
    // No draft has been sent yet, so this entry is rebuilt from the audio file alone, and the flag
    // says so.
    EXPECT_EQ(liste[0]["recuperee"], true);

    // Bookmarks, then photos numbered by the folder's entries.
    EXPECT_TRUE(banc.ok("captation_signets", {{"clientId", ID}, {"signets", json::array({{{"t", 1}, {"texte", "a"}}})}})
                    .is_null());
    // The bookmarks file is the first entry of the folder, which is why the first photo below is
    // number 2. The text is compact JSON with its keys sorted.
    EXPECT_EQ(commun::lire_fichier(banc.captations / ID / "signets.json").value_or(""), R"([{"t":1,"texte":"a"}])");
    // With `signets.json` as the only entry, the number is 1 + 1 = 2. The extension comes from the
    // given name, in lower case.
    EXPECT_EQ(fs::path(photo("IMG.PNG").get<std::string>()), banc.captations / ID / "photo-2.png");
    // A name without an extension falls back to `jpg`, and its directory part does not reach the
    // stored file name.
    EXPECT_EQ(fs::path(photo("dossier/sans").get<std::string>()).filename(), "photo-3.jpg");
    // A file put there by hand counts too: `signets.json`, two photos and this one make four
    // entries, so the next photo is number 5 and overwrites nothing.
    std::ofstream(banc.captations / ID / "photo-4.jpg") << "pris";
    EXPECT_EQ(fs::path(photo("c.jpg").get<std::string>()).filename(), "photo-5.jpg");
    // Removed again so that three photos of four bytes remain, numbered 2, 3 and 5. The summary
    // and the uploads below rely on exactly these.
    fs::remove(banc.captations / ID / "photo-4.jpg");

    // The draft replaces the rebuilt record, keeping `recuperee`.
    auto resume = banc.ok("captation_brouillon", brouillon(ID, audio));
    EXPECT_EQ(resume["etat"], "a_completer");
    EXPECT_EQ(resume["photos"], 3);
    EXPECT_EQ(resume["envoye"], 0);
    // The audio's 9913 bytes and three photos of 4 bytes make 9925. Nothing has been uploaded yet,
    // so `envoye` is still 0.
    EXPECT_EQ(resume["total"], fs::file_size(audio) + 4 + 4 + 4);
    auto fiche = banc.fiche(ID);
    ASSERT_TRUE(fiche);
    EXPECT_TRUE(fiche->recuperee);
    // Reading the record and writing it out again gives the same bytes as on disk, so a rewrite
    // without a change leaves the file identical.
    EXPECT_EQ(*texte_fiche_captation(*fiche), banc.fiche_texte(ID));

    // Filing: the checks in their order, nothing written before they pass.
    auto avant = banc.fiche_texte(ID);
    // Each refusal leaves the later fields wrong as well, which proves the order: accreditation,
    // then type, then the form of the identifier, then the existence of the recording. Swapping
    // two checks would change one of these texts.
    EXPECT_EQ(banc.refus("captation_completer", completee("a/b", "", "")), "Choisissez le syndicat où déposer l'enregistrement.");
    EXPECT_EQ(banc.refus("captation_completer", completee("a/b", "s", "")), "Choisissez le type de rencontre.");
    EXPECT_EQ(banc.refus("captation_completer", completee("a/b")), "Identifiant de captation invalide.");
    EXPECT_EQ(banc.refus("captation_completer", completee("inconnu")), "Cet enregistrement n'est plus sur le téléphone.");
    EXPECT_EQ(banc.fiche_texte(ID), avant);

    // Filed: queued, stamped with the account, and sent by the pass it starts.
    auto filed = banc.ok("captation_completer", completee(ID));
    // The answer describes the record as it was queued. The sending goes on after it, so the final
    // state has to be awaited on disk.
    EXPECT_EQ(filed["etat"], "en_attente");
    ASSERT_TRUE(essais_app::attendre_que([&] {
        auto f = banc.fiche(ID);
        return f && f->etat == "envoyee";
    }));
    // Read again once the state is `envoyee`, because the upload identifiers and the server's id
    // are filled in during the pass.
    auto envoyee = *banc.fiche(ID);
    EXPECT_EQ(envoyee.compte, "42");
    EXPECT_FALSE(envoyee.erreur);
    EXPECT_EQ(envoyee.serveur_id, "cap-1");
    // Once the deposit is accepted, the audio and the folder of bookmarks and photos are deleted.
    // The small JSON record outlives them.
    EXPECT_FALSE(fs::exists(audio));
    EXPECT_FALSE(fs::exists(banc.captations / ID));

    // Uploads: audio first, then the photos in order, with their bytes.
    auto creations = banc.envois.serveur.requetes_vers("POST", "/api/v1/app/televersements");
    // One creation for the audio and one for each of the three photos. A fifth would mean that a
    // file was announced twice.
    ASSERT_EQ(creations.size(), 4u);
    auto premiere = json::parse(creations[0].corps);
    EXPECT_EQ(premiere["nom"], ID + ".aac");
    EXPECT_EQ(premiere["type_mime"], "audio/aac");
    EXPECT_EQ(premiere["taille"], 431u * 23u);
    EXPECT_EQ(json::parse(creations[1].corps)["nom"], "photo-2.png");
    EXPECT_EQ(json::parse(creations[3].corps)["nom"], "photo-5.jpg");
    EXPECT_TRUE(commun::est_uuid_canonique(creations[0].en_tete("Idempotency-Key").value_or("")));
    // These are assertions because the identifiers are dereferenced below; a missing one has to
    // end the test here.
    ASSERT_TRUE(envoyee.audio.televersement && envoyee.audio.termine);
    ASSERT_EQ(envoyee.photos.size(), 3u);
    auto tv = banc.envois.serveur.televersement(*envoyee.audio.televersement);
    ASSERT_TRUE(tv);
    EXPECT_EQ(tv->octets, trames_adts(431));

    // The deposit: eleven sorted members, the composed note, the client id as key.
    auto depots = banc.envois.serveur.captations().depots();
    ASSERT_EQ(depots.size(), 1u);
    EXPECT_EQ(depots[0].cle, ID);
    // The body is compared as a whole, so an added, renamed or reordered member fails. The
    // member's name has no key of its own: it is trimmed and put at the head of the note. The
    // bookmarks are those of the filing, not those of the draft.
    EXPECT_EQ(depots[0].corps,
              R"({"accreditation":"s-12","audio":")" + *envoyee.audio.televersement + R"(","client_id":")" + ID +
                  R"(","confidentiel":false,"duree_s":10,"enregistre_le":"2026-03-04T09:10:11-05:00",)"
                  R"("note":"Personne rencontrée : Alex Tremblay\n\nSuivi du grief.","photos":[")" +
                  *envoyee.photos[0].televersement + R"(",")" + *envoyee.photos[1].televersement + R"(",")" +
                  *envoyee.photos[2].televersement +
                  R"("],"signets":[{"t":2,"texte":"Début"}],"transcrire":true,"type":"grief"})");
    // The record stays as a trace; the event carried the progress.
    EXPECT_FALSE(banc.envois.evenements("captations").empty());
    EXPECT_EQ(banc.ok("captation_fiche", {{"clientId", ID}})["etat"], "envoyee");
}

TEST_F(RouteCaptation, un_depot_refuse_garde_l_enregistrement_en_attente) {
    banc.ok("captation_brouillon", brouillon(ID, audio));
    // The script covers the deposit route alone, so the uploads succeed and each pass fails at its
    // last step.
    banc.envois.serveur.scripter("POST", "/api/v1/app/captations", ReponseFactice::texte(404, ""),
                                 essais::Repetition::Toujours);
    banc.ok("captation_completer", completee(ID));
    // The command answers once its pass is over, so the record can be read at once, without
    // polling.
    EXPECT_TRUE(banc.ok("captations_envoyer").is_null());
    auto f = banc.fiche(ID);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->etat, "en_attente");
    EXPECT_EQ(f->erreur, "QuorvaneWeb n'accepte pas encore les dépôts depuis l'app (mise à jour du serveur à venir).");
    // The uploads are cleared, at most twice in the recording's life.
    EXPECT_FALSE(f->audio.televersement);
    // The filing started a pass and the command above ran one, so one or two refusals may be
    // counted by now. Only the lower bound is certain.
    EXPECT_GE(f->recommences, 1);
    EXPECT_TRUE(fs::exists(audio));
    // Two more passes bring the refusals to at least three. The first two each clear the uploads
    // and raise the counter; from the third on, the counter stays at 2 and the finished uploads
    // are kept.
    banc.ok("captations_envoyer");
    banc.ok("captations_envoyer");
    f = banc.fiche(ID);
    EXPECT_EQ(f->recommences, 2);
    EXPECT_TRUE(f->audio.termine);  // kept once the restarts are spent
}

TEST_F(RouteCaptation, le_brouillon_n_admet_que_le_fichier_de_l_enregistreur) {
    fs::path ailleurs = banc.donnees / "secret.aac";
    std::ofstream(ailleurs) << "x";
    fs::create_symlink(ailleurs, banc.enregistreur / "lien.aac");
    std::ofstream(banc.enregistreur / "note.txt") << "x";
    // In turn: a file outside the recorder's folder, a link inside it that leads out, a wrong
    // extension, a path that climbs out through `..`, and a missing file. The identifier `a/b` is
    // invalid too, so the text also proves that the path is checked before the identifier.
    for (const fs::path& chemin : {ailleurs, banc.enregistreur / "lien.aac", banc.enregistreur / "note.txt",
                                   banc.enregistreur / ".." / "secret.aac", banc.enregistreur / "absent.aac"})
        EXPECT_EQ(banc.refus("captation_brouillon", brouillon("a/b", chemin)),
                  "Le fichier de l'enregistrement est introuvable.")
            << chemin;
    EXPECT_EQ(banc.refus("captation_brouillon", brouillon("a.b", audio)), "Identifiant de captation invalide.");
    // Ill-typed records are the shell's argument refusals.
    auto fractionnaire = brouillon(ID, audio);
    // The duration must be a whole number. Only the start of the refusal is compared, since the
    // rest is the decoder's own wording.
    fractionnaire["brouillon"]["duree_s"] = 1.5;
    EXPECT_TRUE(banc.refus("captation_brouillon", fractionnaire)
                    .get<std::string>()
                    .starts_with("invalid args `brouillon` for command `captation_brouillon`: "));
    auto reponse = banc.envois.appel("captation_brouillon", json::object());
    EXPECT_FALSE(reponse.acceptee);
    // The arguments are written as raw text because a `nlohmann::json` object keeps one value per
    // key and could not carry `client_id` twice.
    plateforme::Appel double_champ;
    double_champ.nom = "captation_brouillon";
    double_champ.arguments = R"({"brouillon":{"client_id":"a","client_id":"b","enregistre_le":"t","duree_s":1,"signets":[],"audio":")" +
                             audio.string() + R"("}})";
    auto refus = essais_app::appeler(*banc.envois.repartiteur, double_champ);
    EXPECT_FALSE(refus.acceptee);
    EXPECT_NE(refus.json.find("duplicate field `client_id`"), std::string::npos) << refus.json;
    // The array form is read like the object.
    auto tableau = banc.ok("captation_brouillon",
                           {{"brouillon", json::array({ID, "t", 3, json::array(), audio.string()})}});
    // The array gives the fields by position: identifier, date, duration, bookmarks, audio. The
    // duration of 3 is the caller's, although the file itself measures 10 seconds.
    EXPECT_EQ(tableau["duree_s"], 3);
    // The call with the doubled field named `a` first; its refusal must come before any record is
    // written.
    EXPECT_FALSE(fs::exists(banc.captations / "a.json"));
}

TEST_F(RouteCaptation, les_enregistrements_d_un_autre_compte_ne_se_voient_ni_ne_s_oublient) {
    // The record is read if there is one; otherwise a draft creates it and it is read again. The
    // changes below then start from a complete record instead of one filled in by hand.
    auto autre = *lire_fiche_captation(banc.captations, ID).or_else([&] {
        banc.ok("captation_brouillon", brouillon(ID, audio));
        return lire_fiche_captation(banc.captations, ID);
    });
    // Accreditation, type and state are set as for a recording ready to go, so the account alone
    // can explain why it is left out.
    autre.compte = "7";
    autre.etat = "en_attente";
    autre.accreditation = "s";
    autre.type = "t";
    banc.ecrire(autre);
    // The audio still lies in the recorder's folder, yet the scan must neither list it nor rebuild
    // it as a recovered recording of account 42.
    EXPECT_TRUE(banc.ok("captations_locales").empty());
    // The refusal is word for word the one for an unknown identifier, so the caller cannot tell
    // that the recording exists under another account.
    EXPECT_EQ(banc.refus("captation_fiche", {{"clientId", ID}}), "Cet enregistrement n'est plus sur le téléphone.");
    EXPECT_EQ(banc.refus("captation_oublier", {{"clientId", ID}}), "Cet enregistrement n'est plus sur le téléphone.");
    EXPECT_TRUE(fs::exists(banc.captations / (ID + ".json")));
    EXPECT_TRUE(fs::exists(audio));
    // Not sent by this account's pass, and not counted at sign-out.
    banc.ok("captations_envoyer");
    EXPECT_EQ(banc.fiche(ID)->etat, "en_attente");
    EXPECT_EQ(banc.ok("attente_deconnexion"), 0);
}

TEST_F(RouteCaptation, oublier_et_la_selection_de_la_deconnexion) {
    // Writes a record and its one-byte audio directly, without the commands, because a state such
    // as `envoi` or a foreign account has to be set at will. It returns the audio path, to check
    // later whether the file survived.
    auto fiche = [&](std::string id, std::string etat, std::optional<std::string> compte, std::string acc = "s") {
        Captation c;
        c.client_id = id;
        c.enregistre_le = "2026-01-01T00:00:00+00:00";
        c.accreditation = acc;
        c.type = "grief";
        c.etat = etat;
        c.compte = compte;
        fs::path a = banc.enregistrement(id + ".aac", "x");
        c.audio = fichier_media(a);
        banc.ecrire(c);
        return a;
    };
    auto a1 = fiche("a1", "en_attente", std::nullopt);
    auto a2 = fiche("a2", "envoi", "42");
    auto a3 = fiche("a3", "a_completer", "42");
    auto a4 = fiche("a4", "en_attente", "7");
    auto a5 = fiche("a5", "envoyee", "42");
    auto a6 = fiche("a6", "en_attente", "42", "");
    // Only `a1`, queued without an account, and `a2`, caught while sending, count. The others drop
    // out as a draft, another account's recording, one already sent, and one without an
    // accreditation.
    EXPECT_EQ(compter_captations_en_attente(*banc.envois.banc.app), 2u);
    oublier_captations_compte(*banc.envois.banc.app);
    for (auto [id, reste] : std::vector<std::pair<std::string, bool>>{
             {"a1", false}, {"a2", false}, {"a3", true}, {"a4", true}, {"a5", true}, {"a6", true}})
        EXPECT_EQ(fs::exists(banc.captations / (id + ".json")), reste) << id;
    // The audio goes with its record. For the other account's recording, both stay.
    EXPECT_FALSE(fs::exists(a1));
    EXPECT_TRUE(fs::exists(a4));
    // With nobody signed in nothing counts.
    fs::remove(banc.donnees / "usager");
    EXPECT_EQ(compter_captations_en_attente(*banc.envois.banc.app), 0u);

    // Forgetting twice answers null twice.
    banc.envois.compte("42");
    EXPECT_TRUE(banc.ok("captation_oublier", {{"clientId", "a3"}}).is_null());
    // A well-formed identifier without a record is no error, so a repeated request ends like the
    // first. A malformed one is still refused, as the last check shows.
    EXPECT_TRUE(banc.ok("captation_oublier", {{"clientId", "a3"}}).is_null());
    EXPECT_FALSE(fs::exists(a3));
    EXPECT_EQ(banc.refus("captation_oublier", {{"clientId", "a.3"}}), "Identifiant de captation invalide.");
}

TEST_F(RouteCaptation, la_passe_demandee_commence_apres_l_appel_et_s_arrete_si_l_enregistrement_part) {
    banc.ok("captation_brouillon", brouillon(ID, audio));
    // A slow first chunk keeps the first pass busy.
    ReponseFactice lente = ReponseFactice::coupure();
    // `coupure` builds a reply that breaks the connection. Turned into a normal one, it answers
    // 204 after a second and a half, with the file's full size as the offset, so the client takes
    // the audio as received in one piece.
    lente.couper = false;
    lente.statut = 204;
    lente.delai = std::chrono::milliseconds(1500);
    lente.en_tetes.emplace_back("Upload-Offset", std::to_string(fs::file_size(audio)));
    banc.envois.serveur.scripter("PATCH", "/api/v1/app/televersements/*", lente);
    banc.ok("captation_completer", completee(ID));
    // Waiting until the server has logged the PATCH places the forgetting in the middle of the
    // upload. Without this wait it could run before the pass had touched the recording.
    ASSERT_TRUE(essais_app::attendre_que([&] {
        for (const auto& r : banc.envois.serveur.requetes())
            if (r.methode == "PATCH") return true;
        return false;
    }));
    // Forgotten while its audio goes up: the pass writes it back nowhere.
    banc.ok("captation_oublier", {{"clientId", ID}});
    // A second recording filed meanwhile is sent by the pass `captations_envoyer` waits for.
    const std::string id2 = "b2";
    auto audio2 = banc.enregistrement(id2 + ".aac", trames_adts(10));
    banc.ok("captation_brouillon", brouillon(id2, audio2));
    // The record is queued by hand, because `captation_completer` would start a pass of its own.
    // Only the pass behind `captations_envoyer` is then left to find it.
    auto c2 = *banc.fiche(id2);
    c2.accreditation = "s";
    c2.type = "t";
    c2.etat = "en_attente";
    banc.ecrire(c2);
    EXPECT_TRUE(banc.ok("captations_envoyer").is_null());
    // No polling is needed: the command returns after a pass that began once it was called, not
    // after the one already busy with the first recording.
    EXPECT_EQ(banc.fiche(id2)->etat, "envoyee");
    EXPECT_FALSE(fs::exists(banc.captations / (ID + ".json")));
    // The single deposit is that of `b2`. A second one would mean that the forgotten recording had
    // been sent all the same.
    EXPECT_EQ(banc.envois.serveur.captations().depots().size(), 1u);
}

}  // namespace
}  // namespace foliens::app
