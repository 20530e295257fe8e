// The chat commands through the dispatcher against the fake chat service:
// the chat files (merge, names, set-aside, permissions), the connection status
// and room list, the outbox with its attempts and passes, and the wipe.

#include <csignal>
#include <fstream>
#include <condition_variable>
#include <functional>
#include <limits>
#include <thread>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include <foliens/app/talk_commandes.hpp>
#include <foliens/app/talk_stockage.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/essais/faux_talk.hpp>
#include <foliens/essais/fifo.hpp>
#include <foliens/journal/envois.hpp>

#include "banc_talk.hpp"

namespace foliens::app {
namespace {

using essais_app::api_talk;

using essais::FauxTalk;
using essais::Panne;
using essais_app::Banc;
using nlohmann::json;

// Route of room "abc" on the fake. The send is a POST here and the lookup of a reference is a GET
// on the same path, so the tests tell them apart by the method.
const std::string chemin_post = api_talk + "/v1/chat/abc";

using essais_app::lire_tout;

// Adds to the shared bench the views these tests assert on: the requests the fake recorded, and
// the outbox as it stands on disk rather than as a command answers it.
struct BancTalk : essais_app::BancTalkCommun {
    using BancTalkCommun::BancTalkCommun;
    // Counts over the whole life of the bench, with an exact match on the path. A test that wants
    // the effect of one step has to compare with a count taken before it.
    std::size_t compter(std::string_view methode, std::string_view chemin) const {
        std::size_t n = 0;
        for (const auto& r : faux.requetes())
            if (r.methode == methode && r.chemin == chemin) ++n;
        return n;
    }
    // Gives "METHOD path" in the order the fake received them. Passing a count taken earlier with
    // `nombre_de_requetes()` leaves what came after it, which is how a test proves that a lookup
    // went before a post.
    std::vector<std::string> journal(std::size_t depuis = 0) const {
        std::vector<std::string> lignes;
        // One copy serves both the bound and the indexing, so a request recorded meanwhile cannot
        // shift them.
        auto requetes = faux.requetes();
        for (std::size_t i = depuis; i < requetes.size(); ++i) lignes.push_back(requetes[i].methode + " " + requetes[i].chemin);
        return lignes;
    }
    // Parses without exceptions: a damaged file gives a discarded value, which equals no array, so
    // the comparison in the test fails instead of the parse throwing.
    json file() const { return json::parse(lire_tout(compte() / "envoi.json"), nullptr, false); }
};

// The merge is keyed by id, so the other fields can keep their defaults. Tests that need a system
// notice fill in the rest themselves.
Message message_id(std::int64_t id, std::string texte = "m") {
    Message m;
    m.id = id;
    m.message = std::move(texte);
    return m;
}

// Keeps the order of the messages, so comparing the result checks the sorting as well as the
// content.
std::vector<std::int64_t> ids(const std::vector<Message>& messages) {
    std::vector<std::int64_t> sortie;
    for (const auto& m : messages) sortie.push_back(m.id);
    return sortie;
}

// ---- the chat files ----------------------------------------------------------------

TEST(StockageTalk, la_fusion_remplace_par_id_trie_garde_les_300_plus_hauts_et_suit_le_curseur) {
    CacheMessages copie;
    // Fills the copy right up to the bound of 300, so that each new id must push an old one out.
    for (std::int64_t id = 1; id <= 300; ++id) copie.messages.push_back(message_id(id));
    rulva::PageMessages lot;
    // Added from 305 down to 301: the batch arrives in descending order and the merge has to sort
    // it.
    for (std::int64_t id = 305; id >= 301; --id) lot.messages.push_back(message_id(id));
    // A second 303 in the same batch. Within one batch too the later message wins, and it must not
    // add a line.
    lot.messages.push_back(message_id(303, "plus tard"));
    CacheMessages fusion = fusionner_copie(copie, lot, false);
    ASSERT_EQ(fusion.messages.size(), 300u);
    // Ids 1 to 305 make 305 distinct messages; keeping the highest 300 drops 1 to 5, so the first
    // one left is 6.
    EXPECT_EQ(fusion.messages.front().id, 6);
    EXPECT_EQ(fusion.messages.back().id, 305);
    // Position 297 counted from id 6 is id 303.
    EXPECT_EQ(fusion.messages[297].message, "plus tard");  // the later one, once
    EXPECT_EQ(fusion.curseur, 305);  // no cursor yet: started from the last id (300)

    // A single message (a send) never moves the cursor; history never lowers it.
    EXPECT_EQ(fusionner_copie(fusion, lot_d_un(message_id(900)), true).curseur, 305);
    EXPECT_EQ(fusionner_copie(fusion, lot_d_un(message_id(10)), false).curseur, 305);
    // The read marker: kept when absent, replaced (even smaller) when present.
    fusion.dernier_lu_commun = 50;
    // A page without messages but with a read marker, so that the marker is the one thing that can
    // change in the merge.
    rulva::PageMessages marque;
    marque.dernier_lu_commun = 7;
    EXPECT_EQ(fusionner_copie(fusion, rulva::PageMessages{}, false).dernier_lu_commun, 50);
    EXPECT_EQ(fusionner_copie(fusion, marque, false).dernier_lu_commun, 7);
}

TEST(StockageTalk, un_avis_de_modification_porte_le_message_modifie) {
    CacheMessages copie;
    // The cached text that the first notice below has to replace, although the batch holds no
    // message of id 4 itself.
    copie.messages = {message_id(4, "avant")};
    Message avis = message_id(9, "modifié");
    avis.systemMessage = "message_edited";
    // The notice has its own id, 9, and carries the edited message as its parent. The merge must
    // store both: 9 as a new message, and the new text under 4.
    avis.parent = {{"id", 4}, {"message", "après"}};
    Message sans_message = message_id(10);
    sans_message.systemMessage = "message_deleted";
    // A parent with an id but no text. It must not replace message 4, whose text comes from the
    // first notice.
    sans_message.parent = {{"id", 4}};
    Message id_nul = message_id(11);
    id_nul.systemMessage = "reaction";
    // Id 0 is no message id: the parent is ignored even though it has a text, and the expected ids
    // below hold no 0.
    id_nul.parent = {{"id", 0}, {"message", "x"}};
    rulva::PageMessages lot;
    lot.messages = {avis, sans_message, id_nul};
    CacheMessages fusion = fusionner_copie(copie, lot, false);
    EXPECT_EQ(ids(fusion.messages), (std::vector<std::int64_t>{4, 9, 10, 11}));
    EXPECT_EQ(fusion.messages[0].message, "après");
    EXPECT_EQ(fusion.curseur, 11);  // carried messages do not count
}

// One token or name to turn into a file name. The two long cases show why the printer shortens:
// googletest finds `PrintTo` through the type's namespace and uses it in the case's description.
struct CasNomTalk {
    std::string nom;
    std::string extension;
    std::string attendu;  // empty: only the bounds are checked
    // Twenty bytes are ten whole "é" in the accented case, so the shortened text does not end
    // inside a character.
    friend void PrintTo(const CasNomTalk& c, std::ostream* os) { *os << c.nom.substr(0, 20) << c.extension; }
};
class NomsTalk : public testing::TestWithParam<CasNomTalk> {};
// The rules that hold for each name whatever the input: it fits the 255 bytes a file name may
// have, keeps its extension even when the stem is cut, and has no slash that would lead to another
// folder.
TEST_P(NomsTalk, restent_dans_leur_segment_et_sous_255_octets) {
    const auto& c = GetParam();
    const std::string nom = nom_fichier_talk(c.nom, c.extension);
    // The exact name is compared when the case gives one; the accented case is left to the general
    // rules below.
    if (!c.attendu.empty()) {
        EXPECT_EQ(nom, c.attendu);
    }
    EXPECT_LE(nom.size(), 255u);
    EXPECT_TRUE(nom.ends_with(c.extension));
    EXPECT_EQ(nom.find('/'), std::string::npos);
    EXPECT_EQ(commun::couper_utf8(nom, nom.size()).size(), nom.size());  // no cut character
}
// A stem of 300 letters keeps 250, because ".json" takes 5 of the 255 bytes. ".." alone would name
// the parent folder and becomes "__", while in "../../x" replacing the slashes is enough and the
// dots stay. An empty name becomes "_".
INSTANTIATE_TEST_SUITE_P(Cas, NomsTalk,
                         testing::Values(CasNomTalk{"a/b:c", ".json", "a_b_c.json"}, CasNomTalk{"..", "", "__"},
                                         CasNomTalk{"", ".json", "_.json"}, CasNomTalk{"../../x", ".json", ".._.._x.json"},
                                         CasNomTalk{std::string(300, 'a'), ".json", std::string(250, 'a') + ".json"},
                                         CasNomTalk{[] {
                                                    // 200 characters of two bytes make 400 bytes, well
                                                    // over the 250 left beside ".json", so the stem has
                                                    // to be cut between two characters.
                                                    std::string s;
                                                    for (int i = 0; i < 200; ++i) s += "é";
                                                    return s;
                                                }(),
                                                ".json", ""}));

TEST(StockageTalk, une_copie_non_ecrite_rend_la_fusion_et_ne_laisse_rien) {
    BancTalk b;
    std::filesystem::create_directories(b.compte());
    // A plain file where the folder should be makes the write fail whatever rights the tests run
    // with, which removing permissions would not do for root.
    std::ofstream(b.compte() / "messages") << "pas un dossier";
    CacheMessages fusion = fusionner_messages(*b.banc.app, *b.talk, generation_talk(*b.talk), "ana", "abc",
                                              lot_d_un(message_id(3)), false);
    // The caller still gets the merged messages: the copy on disk is a convenience, and failing to
    // write it does not lose the answer.
    EXPECT_EQ(ids(fusion.messages), std::vector<std::int64_t>{3});
    EXPECT_EQ(lire_tout(b.compte() / "messages"), "pas un dossier");
    // The file planted above is the sole entry, so the failed write left no temporary file beside
    // it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(b.compte()), {}), 1);
}

TEST(StockageTalk, dossiers_0700_fichiers_0600_et_rien_apres_un_effacement) {
    BancTalk b;
    // The generation is read before the wipe and handed to the writes after it. That is the order
    // of a command that started, was overtaken by the wipe, and then tries to write its result.
    const std::uint64_t avant = generation_talk(*b.talk);
    (void)fusionner_messages(*b.banc.app, *b.talk, avant, "ana", "abc", lot_d_un(message_id(1)), false);
    struct stat s {};
    ASSERT_EQ(::stat(b.compte().c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((b.compte() / "messages" / "abc.json").c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);

    // Gives the wipe something to remove on the cache side. The two sides end differently: the
    // data folder "talk" goes entirely, the cache folder "talk" stays and is emptied.
    std::filesystem::create_directories(b.banc.dossier / "cache" / "talk" / "fichiers");
    effacer_caches_talk(*b.banc.app, *b.talk);
    EXPECT_FALSE(std::filesystem::exists(b.banc.dossier / "donnees" / "talk"));
    EXPECT_TRUE(std::filesystem::is_empty(b.banc.dossier / "cache" / "talk"));
    // Work started before the wipe writes nothing after it.
    (void)fusionner_messages(*b.banc.app, *b.talk, avant, "ana", "abc", lot_d_un(message_id(2)), false);
    // The outbox reports the stale generation by returning false. The merge above reports nothing,
    // so for it the missing folder is the proof.
    EXPECT_FALSE(ecrire_file_envoi(*b.banc.app, *b.talk, avant, "ana", {}));
    EXPECT_FALSE(std::filesystem::exists(b.banc.dossier / "donnees" / "talk"));
}

TEST(StockageTalk, une_file_illisible_est_mise_de_cote_jamais_ecrasee) {
    BancTalk b;
    std::filesystem::create_directories(b.compte());
    std::ofstream(b.compte() / "envoi.json") << "{abîmé";
    // Reading does not move anything: the damaged file reads as an empty outbox, and it is the
    // next write that sets it aside before replacing it.
    EXPECT_TRUE(lire_file_envoi(*b.banc.app, "ana").empty());
    ASSERT_TRUE(ecrire_file_envoi(*b.banc.app, *b.talk, generation_talk(*b.talk), "ana", {}));
    EXPECT_EQ(lire_tout(b.compte() / "envoi.illisible.json"), "{abîmé");
    EXPECT_EQ(lire_tout(b.compte() / "envoi.json"), "[]");
    // Valid JSON this time, but its element is no outbox entry. It counts as unreadable too, and
    // gets a numbered name because the first one is taken; the earlier set-aside file keeps its
    // bytes.
    std::ofstream(b.compte() / "envoi.json") << "[1]";
    ASSERT_TRUE(ecrire_file_envoi(*b.banc.app, *b.talk, generation_talk(*b.talk), "ana", {}));
    EXPECT_EQ(lire_tout(b.compte() / "envoi.illisible.json"), "{abîmé");
    EXPECT_EQ(lire_tout(b.compte() / "envoi.illisible (2).json"), "[1]");
    // Two successful writes, two events.
    EXPECT_EQ(b.evenements("talk-envoi").size(), 2u);
}

TEST(StockageTalk, sans_place_pour_la_mettre_de_cote_rien_n_est_mis_en_file_ni_envoye) {
    BancTalk b;
    std::filesystem::create_directories(b.compte());
    std::ofstream(b.compte() / "envoi.json") << "illisible";
    std::ofstream(b.compte() / "envoi.illisible.json") << "x";
    // Takes the names from "(2)" to "(1000)" besides the plain one, a thousand in all, after which
    // the search for a free name gives up.
    for (int i = 2; i <= 1000; ++i) std::ofstream(b.compte() / ("envoi.illisible (" + std::to_string(i) + ").json")) << "x";
    auto reponse = b.appel("talk_envoyer", {{"token", "abc"}, {"message", "Bonjour"}});
    EXPECT_FALSE(reponse.acceptee);
    auto rejet = json::parse(reponse.json);
    EXPECT_EQ(rejet["genre"], "autre");
    EXPECT_TRUE(rejet["message"].get<std::string>().starts_with("La file d'envoi n'a pas pu être écrite : "))
        << rejet;
    // With no name free the write is refused rather than the damaged file overwritten, so its
    // bytes are still in place.
    EXPECT_EQ(lire_tout(b.compte() / "envoi.json"), "illisible");
    // The entry could not be kept on disk, so the message does not leave either: the queue is
    // written before the post.
    EXPECT_EQ(b.compter("POST", chemin_post), 0u);
    // "talk-envoi" carries what the disk holds: nothing readable.
    ASSERT_EQ(b.evenements("talk-envoi").size(), 1u);
    EXPECT_EQ(b.evenements("talk-envoi")[0], json::array());
}

TEST(StockageTalk, une_fifo_a_la_place_d_un_fichier_se_lit_vide_sans_bloquer) {
    // One file replaced by a FIFO and the command that reads it.
    struct Cas {
        std::string fichier;
        std::string commande;
        json arguments;
        std::string attendu;  // the answer's member that reads as empty
    };
    // `talk_file` answers with the list itself, so it has no member to look into and its `attendu`
    // is empty.
    const std::vector<Cas> cas = {
        {"salles.json", "talk_salles_gardees", json::object(), "salles"},
        {"messages/abc.json", "talk_messages_gardes", {{"token", "abc"}}, "messages"},
        {"envoi.json", "talk_file", json::object(), ""},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.fichier);
        BancTalk b;
        const auto fifo = b.compte() / c.fichier;
        // Creates the parent of the FIFO and not the account folder alone, since one case lies
        // inside "messages".
        std::filesystem::create_directories(fifo.parent_path());
        ASSERT_TRUE(essais::creer_fifo(fifo));
        plateforme::Reponse reponse;
        // Opening a FIFO for reading normally blocks until a writer comes. The call therefore runs
        // under a helper that fails the test when it does not return in time, instead of hanging
        // the suite.
        ASSERT_TRUE(essais::revient_a_temps(fifo, [&] { reponse = b.appel(c.commande, c.arguments); }));
        ASSERT_TRUE(reponse.acceptee) << reponse.json;
        const json lu = json::parse(reponse.json);
        EXPECT_EQ(c.attendu.empty() ? lu : lu[c.attendu], json::array());
    }
    // The outbox in its place is set aside, and the message goes out once.
    BancTalk b;
    std::filesystem::create_directories(b.compte());
    ASSERT_TRUE(essais::creer_fifo(b.compte() / "envoi.json"));
    plateforme::Reponse reponse;
    ASSERT_TRUE(essais::revient_a_temps(b.compte() / "envoi.json", [&] {
        reponse = b.appel("talk_envoyer", {{"token", "abc"}, {"message", "Bonjour"}});
    }));
    ASSERT_TRUE(reponse.acceptee) << reponse.json;
    // The FIFO itself was renamed, without being read, and a regular file took its place for the
    // queue.
    EXPECT_TRUE(std::filesystem::is_fifo(b.compte() / "envoi.illisible.json"));
    EXPECT_EQ(b.compter("POST", chemin_post), 1u);
    EXPECT_EQ(b.file(), json::array());
}

// Links in the chat's folder lead nowhere: an outbox that is a link to a
// file elsewhere is neither read nor sent nor written through, and an account
// folder, a "messages" folder or a room's copy that is a link (out of the
// data folder, or to another folder inside it) is neither read nor written.
TEST(StockageTalk, un_lien_dans_le_dossier_des_messages_n_est_ni_lu_ni_suivi) {
    // A complete, well-formed entry. If the application followed the link it would accept this
    // outbox and post "planqué", so the absence of that message is meaningful.
    const json planque = json::array({{{"token", "abc"}, {"message", "planqué"}, {"reponse_a", nullptr}, {"fil", nullptr},
                                        {"titre_fil", nullptr}, {"reference_id", "P"}, {"cree_ms", 0}, {"essais", 0},
                                        {"erreur", nullptr}}});
    {
        BancTalk b;
        std::filesystem::create_directories(b.compte());
        const auto dehors = b.banc.dossier / "dehors.json";
        std::ofstream(dehors) << planque.dump();
        std::filesystem::create_symlink(dehors, b.compte() / "envoi.json");
        EXPECT_EQ(b.ok("talk_file"), json::array());
        // The pass reads the outbox by its own route, so it is checked as well as the command.
        relancer_file(*b.banc.app);
        EXPECT_EQ(b.compter("POST", chemin_post), 0u);
        // A message sent: the link is set aside as it is, the file outside untouched.
        (void)b.ok("talk_envoyer", {{"token", "abc"}, {"message", "Bonjour"}});
        // Exactly one message: the new one. Had the link been followed during the write, "planqué"
        // could have gone with it.
        EXPECT_EQ(b.faux.messages("abc").size(), 1u);
        EXPECT_EQ(lire_tout(dehors), planque.dump());
        EXPECT_TRUE(std::filesystem::is_symlink(b.compte() / "envoi.illisible.json"));
        // The new outbox is a file of its own, so later writes cannot reach the target of the
        // link.
        EXPECT_FALSE(std::filesystem::is_symlink(b.compte() / "envoi.json"));
    }
    // The link is placed at each level of the path in turn: the account folder, to a target
    // outside or inside the data folder, then "messages", then the single room's copy.
    for (const std::string lien : {"compte_dehors", "compte_dedans", "messages", "copie"}) {
        SCOPED_TRACE(lien);
        BancTalk b;
        const auto talk = b.banc.dossier / "donnees" / "talk";
        // The inner target shows that staying under the data folder is not enough: a link to
        // another account's folder is refused too.
        const auto ailleurs = lien == "compte_dedans" ? talk / "autre" : b.banc.dossier / "ailleurs";
        std::filesystem::create_directories(ailleurs / "messages");
        // The target holds valid files at each place a followed link could lead, for the outbox as
        // for the room's copy, so a wrong read would show up as message 9 or as "planqué".
        std::ofstream(ailleurs / "envoi.json") << planque.dump();
        std::ofstream(ailleurs / "messages" / "abc.json") << R"({"messages":[{"id":9}],"dernier_lu_commun":0})";
        std::ofstream(ailleurs / "abc.json") << R"({"messages":[{"id":9}],"dernier_lu_commun":0})";
        std::filesystem::create_directories(talk);
        if (lien == "compte_dehors") {
            std::filesystem::create_directory_symlink(ailleurs, b.compte());
        } else if (lien == "compte_dedans") {
            std::filesystem::create_directory_symlink("autre", b.compte());  // stays beneath the data folder
        } else if (lien == "messages") {
            std::filesystem::create_directories(b.compte());
            std::filesystem::create_directory_symlink(ailleurs / "messages", b.compte() / "messages");
        } else {
            // Here the folders are real and the last component alone is a link, which a check of
            // the folders would let pass.
            std::filesystem::create_directories(b.compte() / "messages");
            std::filesystem::create_symlink(ailleurs / "abc.json", b.compte() / "messages" / "abc.json");
        }
        // The three files joined into one string; comparing it again after the commands shows
        // whether any of them was written through a link.
        const auto avant = lire_tout(ailleurs / "envoi.json") + lire_tout(ailleurs / "messages" / "abc.json") +
                           lire_tout(ailleurs / "abc.json");
        EXPECT_EQ(b.ok("talk_messages_gardes", {{"token", "abc"}})["messages"], json::array());
        (void)b.ok("talk_salles");
        (void)b.ok("talk_messages", {{"token", "abc"}});
        relancer_file(*b.banc.app);
        (void)b.appel("talk_envoyer", {{"token", "abc"}, {"message", "Bonjour"}});
        EXPECT_EQ(lire_tout(ailleurs / "envoi.json") + lire_tout(ailleurs / "messages" / "abc.json") +
                      lire_tout(ailleurs / "abc.json"),
                  avant);
        // `talk_salles` saves its list in the account folder. Through a linked account folder that
        // file would have appeared in the target.
        EXPECT_FALSE(std::filesystem::exists(ailleurs / "salles.json"));
        // Zero or one are both accepted, because a linked account folder leaves no place to queue
        // the message and the command may refuse, whereas a link further down does not concern the
        // outbox.
        EXPECT_LE(b.faux.messages("abc").size(), 1u);  // "planqué" never went out
        for (const auto& m : b.faux.messages("abc")) EXPECT_EQ(m["message"], "Bonjour");
    }
}

// One file per room token, whatever the token: those that made the same
// file-safe name get names of their own; an ordinary token keeps its name.
TEST(StockageTalk, chaque_jeton_a_sa_propre_copie) {
    // Tokens chosen to collide once made file-safe: several differ by a single forbidden
    // character, and the two long ones share their first 300 letters, more than a name can hold.
    // The explicit length 3 keeps the zero byte inside "a\0b", which a plain literal would cut.
    const std::vector<std::string> jetons = {".",  "/",   "",    std::string(1, '\0'), std::string("a\0b", 3),
                                             "a\\b", "a_b", "..", std::string(300, 'a'), std::string(300, 'a') + "b",
                                             "abc"};
    std::set<std::string> noms;
    for (const std::string& jeton : jetons) {
        const std::string nom = nom_distinct_talk(jeton, ".json");
        EXPECT_LE(nom.size(), 255u);
        EXPECT_EQ(nom.find('/'), std::string::npos);
        // A zero byte would end the name early in the system calls, so two different tokens could
        // open the same file.
        EXPECT_EQ(nom.find('\0'), std::string::npos);
        EXPECT_TRUE(nom.ends_with(".json"));
        noms.insert(nom);
    }
    // A set drops duplicates, so equal sizes mean that each token got a name different from the
    // others.
    EXPECT_EQ(noms.size(), jetons.size());
    EXPECT_EQ(nom_distinct_talk("abc", ".json"), "abc.json");
    // "a_b" is what "a\b" would become once made safe. The ordinary token keeps the plain name,
    // and it is the altered ones that must differ.
    EXPECT_EQ(nom_distinct_talk("a_b", ".json"), "a_b.json");
    EXPECT_EQ(nom_distinct_talk("9"), "9");

    // Two rooms whose tokens once shared "a_b.json" keep their own copies.
    BancTalk b;
    const std::uint64_t generation = generation_talk(*b.talk);
    (void)fusionner_messages(*b.banc.app, *b.talk, generation, "ana", std::string("a\0b", 3), lot_d_un(message_id(1)),
                             false);
    (void)fusionner_messages(*b.banc.app, *b.talk, generation, "ana", "a\\b", lot_d_un(message_id(2)), false);
    (void)fusionner_messages(*b.banc.app, *b.talk, generation, "ana", "a_b", lot_d_un(message_id(3)), false);
    // The three rooms are written before the first is read back, so a shared file would show the
    // id written last, 3, in place of 1.
    EXPECT_EQ(ids(lire_cache_messages(*b.banc.app, "ana", std::string("a\0b", 3)).messages), std::vector<std::int64_t>{1});
    EXPECT_EQ(ids(lire_cache_messages(*b.banc.app, "ana", "a\\b").messages), std::vector<std::int64_t>{2});
    EXPECT_EQ(ids(lire_cache_messages(*b.banc.app, "ana", "a_b").messages), std::vector<std::int64_t>{3});
    EXPECT_TRUE(std::filesystem::exists(b.compte() / "messages" / "a_b.json"));
}

// ---- the frame, the status and the rooms --------------------------------------------

TEST(CommandesTalk, sans_identifiants_tout_refuse_non_connecte_et_rien_ne_part) {
    // False builds the bench without credentials.
    BancTalk b(false);
    // The message to send is blank on purpose: the missing connection has to be reported before
    // the arguments are judged, otherwise this command would answer "Message vide.".
    const std::vector<std::pair<std::string, json>> commandes = {
        {"talk_salles", json::object()},
        {"talk_salles_gardees", json::object()},
        {"talk_salle", {{"token", "abc"}}},
        {"talk_participants", {{"token", "abc"}}},
        {"talk_envoyer", {{"token", "abc"}, {"message", "   "}}},
        {"talk_renvoyer", {{"referenceId", "r"}}},
        {"talk_abandonner", {{"referenceId", "r"}}},
        {"talk_file", json::object()},
    };
    for (const auto& [nom, arguments] : commandes) {
        auto reponse = b.appel(nom, arguments);
        EXPECT_FALSE(reponse.acceptee) << nom;
        EXPECT_EQ(reponse.json, R"({"genre":"non_connecte","message":"Connectez les messages dans Réglages."})")
            << nom;
    }
    // The status is the one command here that answers while disconnected, since the interface asks
    // it whether there is a connection.
    EXPECT_EQ(b.ok("talk_etat"), json::parse(R"({"connecte":false,"uid":null,"serveur":null,"capacites":null})"));
    EXPECT_EQ(b.faux.nombre_de_requetes(), 0u);
    // No event either, so a refused command did not announce an outbox or a room.
    EXPECT_TRUE(b.banc.evenements.empty());
}

TEST(CommandesTalk, l_etat_lit_les_capacites_une_fois_par_compte) {
    BancTalk b;
    auto etat = b.ok("talk_etat");
    EXPECT_EQ(etat["connecte"], true);
    EXPECT_EQ(etat["serveur"], b.faux.url_base());
    EXPECT_TRUE(etat["capacites"].is_object());
    // A null `rafraichir` counts as absent: the answer is the same and the count below stays at
    // one request.
    EXPECT_EQ(b.ok("talk_etat", {{"rafraichir", nullptr}}), etat);
    EXPECT_EQ(b.compter("GET", "/ocs/v2.php/cloud/capabilities"), 1u);
    (void)b.ok("talk_etat", {{"rafraichir", true}});
    // An explicit true bypasses what was remembered, and costs one more request.
    EXPECT_EQ(b.compter("GET", "/ocs/v2.php/cloud/capabilities"), 2u);
    // After a wipe the next status reads them again.
    effacer_caches_talk(*b.banc.app, *b.talk);
    (void)b.ok("talk_etat");
    EXPECT_EQ(b.compter("GET", "/ocs/v2.php/cloud/capabilities"), 3u);
}

TEST(CommandesTalk, la_liste_des_salles_en_ligne_puis_hors_ligne_depuis_la_copie) {
    BancTalk b;
    auto en_ligne = b.ok("talk_salles");
    ASSERT_EQ(en_ligne["salles"].size(), 1u);
    EXPECT_EQ(en_ligne["salles"][0]["token"], "abc");
    EXPECT_EQ(en_ligne["hors_ligne"], false);
    // Kept as raw bytes, so that the comparison after the outage can show that the copy was not
    // rewritten at all.
    const std::string copie = lire_tout(b.compte() / "salles.json");
    EXPECT_EQ(json::parse(copie)["quand_ms"], en_ligne["quand_ms"]);
    auto gardees = b.ok("talk_salles_gardees");
    EXPECT_EQ(gardees["salles"], en_ligne["salles"]);
    // The kept list is not marked off line: this command reads the copy by design, without having
    // tried the service.
    EXPECT_EQ(gardees["hors_ligne"], false);

    // Without a count the fault serves one request, so the refusal further down meets its own
    // fault and not this one.
    b.faux.panne("GET", api_talk + "/v4/room", Panne{Panne::Genre::Statut, 503});
    auto hors_ligne = b.ok("talk_salles");
    EXPECT_EQ(hors_ligne["hors_ligne"], true);
    EXPECT_EQ(hors_ligne["salles"], en_ligne["salles"]);
    // The date is that of the copy, not of the failed attempt, which tells how old the list is.
    EXPECT_EQ(hors_ligne["quand_ms"], en_ligne["quand_ms"]);
    EXPECT_EQ(lire_tout(b.compte() / "salles.json"), copie);

    // A refusal rejects even with a copy.
    b.faux.panne("GET", api_talk + "/v4/room", Panne{Panne::Genre::Statut, 403});
    auto refus = b.appel("talk_salles");
    EXPECT_FALSE(refus.acceptee);
    // A 503 means the service cannot answer now, and the copy stands in. A 403 is an answer, and
    // hiding it behind the copy would leave the user with rooms he may no longer read.
    EXPECT_EQ(json::parse(refus.json)["genre"], "refuse");
}

// The service answered, with more than the bound: the copy is not answered as
// if off line, the reply is named too large.
TEST(CommandesTalk, une_liste_trop_grande_n_est_pas_hors_ligne) {
    BancTalk b;
    (void)b.ok("talk_salles");
    // Twenty descriptions of 1,000 bytes make at least 20,000 bytes, twice the limit set below.
    for (int i = 0; i < 20; ++i) b.faux.ajouter_salle({{"token", "s" + std::to_string(i)}, {"description", std::string(1000, 'd')}});
    rulva::ReglagesTalk petit;
    petit.taille_max_reponse = 10'000;
    definir_reglages_talk(petit);
    auto refus = b.appel("talk_salles");
    // The settings outlive the test, so they are put back before the first assertion that could
    // leave the function, or the later tests would run with the small limit.
    definir_reglages_talk({});
    ASSERT_FALSE(refus.acceptee);
    const json rejet = json::parse(refus.json);
    EXPECT_EQ(rejet["genre"], "autre");
    EXPECT_NE(rejet["message"].get<std::string>().find("réponse trop volumineuse (plus de 10000 octets)"),
              std::string::npos)
        << rejet;
}

TEST(CommandesTalk, les_participants_sont_les_usagers_tries_sans_casse) {
    BancTalk b;
    // The guest is left out of the answer. "Alice" and "alice" are equal without case and both
    // come before "bob", though "bob" is given first. Of the types given, the number 1 makes a
    // moderator and the string "2" does not.
    b.faux.fixer_participants("abc", {{{"actorType", "users"}, {"actorId", "b"}, {"displayName", "bob"}},
                                      {{"actorType", "users"}, {"actorId", "A"}, {"displayName", "Alice"}, {"participantType", 1}},
                                      {{"actorType", "guests"}, {"actorId", "g"}, {"displayName", "Invité"}},
                                      {{"actorType", "users"}, {"actorId", "a"}, {"displayName", "alice"}, {"participantType", "2"}}});
    EXPECT_EQ(b.ok("talk_participants", {{"token", "abc"}}),
              json::parse(R"([{"uid":"A","nom":"Alice","moderateur":true},{"uid":"a","nom":"alice","moderateur":false},)"
                          R"({"uid":"b","nom":"bob","moderateur":false}])"));
    // A room the service does not know is answered with null, not rejected.
    EXPECT_TRUE(b.ok("talk_salle", {{"token", "disparue"}}).is_null());
}

// ---- the outbox ------------------------------------------------------------------------

TEST(EnvoiTalk, un_message_vide_ne_laisse_ni_fichier_ni_evenement) {
    BancTalk b;
    // Spaces, tabs and line ends count as blank, so nothing is left once they are trimmed.
    auto reponse = b.appel("talk_envoyer", {{"token", "abc"}, {"message", " \t\n "}});
    EXPECT_FALSE(reponse.acceptee);
    EXPECT_EQ(reponse.json, R"({"genre":"autre","message":"Message vide."})");
    // Not even the account folder exists: the text is checked before anything touches the disk.
    EXPECT_FALSE(std::filesystem::exists(b.compte()));
    EXPECT_TRUE(b.banc.evenements.empty());
}

TEST(EnvoiTalk, envoye_tout_de_suite_deux_ecritures_de_la_file_et_le_corps_exact) {
    BancTalk b;
    std::string titre;
    // Each of these characters takes four bytes in UTF-8, so a limit counted in bytes would give
    // another result than one counted in characters.
    for (int i = 0; i < 250; ++i) titre += "😀";
    auto reponse = b.ok("talk_envoyer", {{"token", "abc"}, {"message", "  Bonjour  "}, {"reponseA", nullptr},
                                         {"titreFil", titre}});
    EXPECT_EQ(reponse["message"]["message"], "Bonjour");
    // The answer shows the entry as it was queued. The counter goes up on a failed attempt, as the
    // next test shows.
    EXPECT_EQ(reponse["en_attente"]["essais"], 0);
    const std::string reference = reponse["en_attente"]["reference_id"];
    EXPECT_EQ(reference.size(), 64u);
    std::string deux_cents;
    // The title is cut to 200 characters, which are 800 bytes here.
    for (int i = 0; i < 200; ++i) deux_cents += "😀";
    EXPECT_EQ(reponse["en_attente"]["titre_fil"], deux_cents);
    auto envois = b.evenements("talk-envoi");
    // One event when the entry is queued, with one element, and one when it has left, with the
    // list empty.
    ASSERT_EQ(envois.size(), 2u);
    EXPECT_EQ(envois[0].size(), 1u);
    EXPECT_EQ(envois[1], json::array());
    // The sent message is in the command's own answer, so it is not announced a second time; a
    // pass does announce it.
    EXPECT_TRUE(b.evenements("talk-messages").empty());
    auto requetes = b.faux.requetes();
    // A single request: a message just created cannot be on the service yet, so it is posted
    // without a lookup.
    ASSERT_EQ(requetes.size(), 1u);
    // The keys of a `json` object are sorted, so the two texts can be compared whole. The null
    // `reponseA` must leave no key in the body.
    EXPECT_EQ(requetes[0].corps, json({{"message", "Bonjour"}, {"referenceId", reference}, {"threadTitle", deux_cents}}).dump());
    EXPECT_EQ(b.file(), json::array());
    auto copie = json::parse(lire_tout(b.compte() / "messages" / "abc.json"));
    // The reference is saved with the message in the room's copy, which ties it to the outbox
    // entry.
    EXPECT_EQ(copie["messages"][0]["referenceId"], reference);
}

TEST(EnvoiTalk, service_coupe_garde_l_entree_puis_la_passe_la_verifie_et_l_envoie_une_fois) {
    BancTalk b;
    // 503 is a passing failure: the command succeeds, with no message but with the entry that
    // waits.
    b.faux.panne("POST", chemin_post, Panne{Panne::Genre::Statut, 503});
    auto reponse = b.ok("talk_envoyer", {{"token", "abc"}, {"message", "Bonjour"}});
    EXPECT_TRUE(reponse["message"].is_null());
    EXPECT_EQ(reponse["en_attente"]["essais"], 1);
    // `erreur` stays null because the service refused nothing. That is what lets the next pass try
    // the entry without being asked.
    EXPECT_TRUE(reponse["en_attente"]["erreur"].is_null());
    EXPECT_EQ(b.file()[0]["essais"], 1);
    const std::size_t avant = b.faux.nombre_de_requetes();
    // As after a restart: nothing remembered but the file.
    b.talk->essayees.avec([](auto& essayees) { essayees.clear(); });
    b.oublier_evenements();
    relancer_file(*b.banc.app);
    // The GET comes first since the earlier attempt might have reached the service. It finds
    // nothing, so the POST follows.
    EXPECT_EQ(b.journal(avant), (std::vector<std::string>{"GET " + chemin_post, "POST " + chemin_post}));
    EXPECT_EQ(b.file(), json::array());
    ASSERT_EQ(b.evenements("talk-messages").size(), 1u);
    EXPECT_EQ(b.faux.messages("abc").size(), 1u);
    // With the queue empty, another pass sends nothing.
    relancer_file(*b.banc.app);
    EXPECT_EQ(b.faux.messages("abc").size(), 1u);
}

TEST(EnvoiTalk, une_entree_abimee_est_mise_de_cote_seule_et_les_bonnes_partent_une_fois) {
    struct Cas {
        std::string nom;
        // Takes the sound queue and returns the bytes to put in its place.
        std::function<std::string(json)> abimer;
        std::vector<std::string> partent;
    };
    const std::vector<Cas> cas = {
        {"une entrée du mauvais type",
         [](json file) {
             // Inserted between the two good entries, so that the ones on both sides of the damage
             // have to survive.
             file.insert(file.begin() + 1, json{{"referenceId", 5}});
             return file.dump();
         },
         {"un", "deux"}},
        {"un fichier coupé",
         [](json file) {
             std::string octets = file.dump();
             // Five bytes take the closing bracket, the closing brace and a part of the last
             // value. The second entry never closes, so "un" alone can be recovered.
             return octets.substr(0, octets.size() - 5);
         },
         {"un"}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        BancTalk b;
        // Two faults, one for each send below, keep both messages in the queue.
        b.faux.panne("POST", chemin_post, Panne{Panne::Genre::Statut, 503}, 2);
        (void)b.ok("talk_envoyer", {{"token", "abc"}, {"message", "un"}});
        (void)b.ok("talk_envoyer", {{"token", "abc"}, {"message", "deux"}});
        ASSERT_EQ(b.file().size(), 2u);
        const std::string abimee = c.abimer(b.file());
        std::ofstream(b.compte() / "envoi.json", std::ios::binary | std::ios::trunc) << abimee;
        b.talk->essayees.avec([](auto& essayees) { essayees.clear(); });
        b.oublier_evenements();
        // The first pass repairs the queue and sends; the second shows that neither the messages
        // nor the notice are repeated.
        relancer_file(*b.banc.app);
        relancer_file(*b.banc.app);
        std::vector<std::string> partis;
        for (const auto& m : b.faux.messages("abc")) partis.push_back(m["message"].get<std::string>());
        EXPECT_EQ(partis, c.partent);
        EXPECT_EQ(b.file(), json::array());
        // Kept whole aside, and told once.
        EXPECT_EQ(lire_tout(b.compte() / "envoi.illisible.json"), abimee);
        auto avis = b.evenements("envois-illisibles");
        ASSERT_EQ(avis.size(), 1u);
        EXPECT_EQ(avis[0], std::string(journal::debut_avis_envois_illisibles) +
                               (b.compte() / "envoi.illisible.json").string());
    }
}

TEST(EnvoiTalk, une_reponse_perdue_est_retrouvee_par_sa_reference_sans_second_envoi) {
    BancTalk b;
    // The fake stores the message and then cuts the connection. The application sees a failure
    // although the message arrived, the case the references exist for.
    b.faux.panne("POST", chemin_post, Panne{Panne::Genre::CoupureApres});
    auto reponse = b.ok("talk_envoyer", {{"token", "abc"}, {"message", "Bonjour"}});
    EXPECT_EQ(reponse["en_attente"]["essais"], 1);
    ASSERT_EQ(b.faux.messages("abc").size(), 1u);
    relancer_file(*b.banc.app);
    // Still the first POST: the pass found the reference on the service and dropped the entry.
    EXPECT_EQ(b.compter("POST", chemin_post), 1u);
    EXPECT_EQ(b.file(), json::array());
    EXPECT_EQ(b.faux.messages("abc").size(), 1u);
}

TEST(EnvoiTalk, un_refus_reste_de_cote_jusqu_a_renvoyer) {
    BancTalk b;
    b.faux.panne("POST", chemin_post, Panne{Panne::Genre::Statut, 403});
    auto reponse = b.ok("talk_envoyer", {{"token", "abc"}, {"message", "Bonjour"}});
    EXPECT_EQ(reponse["en_attente"]["essais"], 1);
    // A refusal sets `erreur`, unlike a passing failure. The next pass leaves such an entry alone,
    // so the count of posts does not move.
    EXPECT_TRUE(reponse["en_attente"]["erreur"].is_string());
    relancer_file(*b.banc.app);
    EXPECT_EQ(b.compter("POST", chemin_post), 1u);
    // The explicit command is what takes a refused entry up again; its fault was used up, so this
    // post succeeds.
    EXPECT_TRUE(b.ok("talk_renvoyer", {{"referenceId", reponse["en_attente"]["reference_id"]}}).is_null());
    EXPECT_EQ(b.compter("POST", chemin_post), 2u);
    EXPECT_EQ(b.file(), json::array());
    // An unknown reference: null, the file rewritten, "talk-envoi" emitted.
    b.oublier_evenements();
    EXPECT_TRUE(b.ok("talk_abandonner", {{"referenceId", "inconnue"}}).is_null());
    EXPECT_EQ(b.evenements("talk-envoi").size(), 1u);
}

// An entry for room "abc" with no attempt counted; giving `erreur` makes it one the service
// refused.
EnAttente entree_file(std::string reference, std::optional<std::string> erreur = std::nullopt) {
    EnAttente e;
    e.token = "abc";
    // Must come before the next line, which moves `reference` away.
    e.message = "texte " + reference;
    e.reference_id = std::move(reference);
    e.erreur = std::move(erreur);
    return e;
}

// An entry whose post left with no outcome noted (its process killed), in a
// room where other messages came after it, a page's worth and more: the
// pass finds it further back and posts nothing again.
TEST(EnvoiTalk, la_verification_retrouve_un_message_parti_au_dela_des_plus_recents) {
    // Three messages leave the sought one among the most recent; 120 push it out of the first
    // page, so the lookup must go on to older ones.
    for (const int apres : {3, 120}) {
        SCOPED_TRACE(apres);
        BancTalk b;
        EnAttente e = entree_file("R");
        // One attempt without outcome is what makes the pass look before it posts.
        e.essais = 1;
        // 0 is the generation of a bench that has seen no wipe. With any other value the write
        // would be refused.
        ASSERT_TRUE(ecrire_file_envoi(*b.banc.app, *b.talk, 0, "ana", {e}));
        // Posts through the client library, past the outbox, so the message is on the service
        // while the entry in the file knows nothing of it.
        auto client = rulva::client_talk(
            rulva::Identifiants{b.faux.url_base() + "/", b.faux.login(), b.faux.mot_de_passe(), "ana"}, reglages_talk());
        ASSERT_TRUE(client);
        ASSERT_TRUE(rulva::envoyer_message(*client, "abc", e.message, std::nullopt, std::nullopt, std::nullopt, "R"));
        for (int i = 0; i < apres; ++i)
            ASSERT_TRUE(rulva::envoyer_message(*client, "abc", "autre", std::nullopt, std::nullopt, std::nullopt,
                                               "A" + std::to_string(i)));
        relancer_file(*b.banc.app);
        std::size_t postes = 0;
        // Counts each copy of the message: a pass that stopped at the first page would have posted
        // again, and 2 would show here.
        for (const auto& m : b.faux.messages("abc")) postes += m["referenceId"] == "R";
        EXPECT_EQ(postes, 1u);
        EXPECT_EQ(b.file(), json::array());
    }
}

// Messages after the entry's post whose stamps no count of milliseconds
// holds: a far future one is no older than the entry (the lookup goes on to
// the pages before), a far past one is; either way the post is found once.
TEST(EnvoiTalk, la_verification_lit_les_horodatages_demesures_sans_reposter) {
    struct Cas {
        std::int64_t horodatage;
        int apres;
    };
    // Stamps are in seconds and entries in milliseconds, so comparing them takes a factor of
    // 1,000, which overflows 64 bits for both extremes. The future stamp gets 120 messages, to
    // force the reading of older pages; the past one gets three, so that the post is still on the
    // first.
    for (const Cas c : {Cas{std::numeric_limits<std::int64_t>::max(), 120}, Cas{std::numeric_limits<std::int64_t>::min(), 3}}) {
        SCOPED_TRACE(c.horodatage);
        BancTalk b;
        EnAttente e = entree_file("R");
        e.essais = 1;
        // The same instant as the stamp 1'797'000'000 given to the post below, in milliseconds.
        e.cree_ms = 1'797'000'000'000;
        ASSERT_TRUE(ecrire_file_envoi(*b.banc.app, *b.talk, 0, "ana", {e}));
        // Puts the message straight into the fake without a request, so any POST counted at the
        // end would come from the pass.
        b.faux.poster("abc", {{"message", e.message}, {"referenceId", "R"}, {"timestamp", 1'797'000'000}, {"actorId", "ana"}});
        for (int i = 0; i < c.apres; ++i) b.faux.poster("abc", {{"message", "autre"}, {"timestamp", c.horodatage}});
        relancer_file(*b.banc.app);
        std::size_t postes = 0;
        // The default value is needed because the other messages are stored without a reference.
        for (const auto& m : b.faux.messages("abc")) postes += m.value("referenceId", "") == "R";
        EXPECT_EQ(postes, 1u);
        EXPECT_EQ(b.compter("POST", chemin_post), 0u);
        EXPECT_EQ(b.file(), json::array());
    }
}

TEST(EnvoiTalk, la_passe_saute_le_refuse_et_s_arrete_au_premier_echec_passager) {
    BancTalk b;
    // A already carries an error, so the pass goes over it, and the first POST, which meets the
    // fault, is B's.
    ASSERT_TRUE(ecrire_file_envoi(*b.banc.app, *b.talk, 0, "ana",
                                  {entree_file("A", "refusé"), entree_file("B"), entree_file("C")}));
    // B refused: C is still sent in the same pass.
    b.faux.panne("POST", chemin_post, Panne{Panne::Genre::Statut, 400});
    relancer_file(*b.banc.app);
    auto file = b.file();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[1]["reference_id"], "B");
    // A and B stay in their order, and B now has its own error. One refused message does not hold
    // up those behind it.
    EXPECT_TRUE(file[1]["erreur"].is_string());
    EXPECT_EQ(b.faux.messages("abc").size(), 1u);

    // A transient failure ends the pass: D waits.
    ASSERT_TRUE(ecrire_file_envoi(*b.banc.app, *b.talk, 0, "ana", {entree_file("C2"), entree_file("D")}));
    b.faux.panne("POST", chemin_post, Panne{Panne::Genre::Statut, 502});
    const auto posts = b.compter("POST", chemin_post);
    relancer_file(*b.banc.app);
    // One more post for two waiting entries: after a 502 the service is taken as unavailable, and
    // trying D would fail for the same reason.
    EXPECT_EQ(b.compter("POST", chemin_post), posts + 1);
    EXPECT_EQ(b.file().size(), 2u);
    EXPECT_EQ(b.file()[0]["essais"], 1);
}

// Nothing new can be created in the account's folder (ENOSPC): neither the
// outbox's temporary sibling nor its journal. With `journal_permis` the
// journal alone can be created, and takes its first write only (the disk
// full after it).
class FileSansPlace final : public commun::SystemeFichiers {
public:
    // Changed between two passes on the same object, so one test goes from a disk with no room at
    // all to one that takes a single note.
    bool journal_permis = false;
    int ouvrir(const char* chemin, int drapeaux, mode_t mode) override {
        // Temporary files are recognised by the leading dot in the account's folder. Opening files
        // that exist is left alone, so the outbox can still be read.
        if ((drapeaux & O_CREAT) && std::string_view(chemin).find("/talk/ana/.") != std::string_view::npos) {
            errno = ENOSPC;
            return -1;
        }
        return commun::SystemeFichiers::ouvrir(chemin, drapeaux, mode);
    }
    int ouvrir_a(int dossier, const char* nom, int drapeaux, mode_t mode) override {
        const bool journal_ici = std::string_view(nom) == "envoi.journal";
        // Here the name is relative to an open folder, so the folder has to be identified by its
        // descriptor.
        if ((drapeaux & O_CREAT) && dans_le_compte(dossier) && !(journal_permis && journal_ici)) {
            errno = ENOSPC;
            return -1;
        }
        const int fd = commun::SystemeFichiers::ouvrir_a(dossier, nom, drapeaux, mode);
        // Remembers which descriptor is the journal, the one thing `ecrire` can go by.
        if (fd >= 0 && journal_ici) journal = fd;
        return fd;
    }
    ssize_t ecrire(int descripteur, const void* donnees, std::size_t taille) override {
        // The counter moves for the journal alone, thanks to the order of the two conditions: the
        // first write passes, the following ones fail.
        if (descripteur == journal && ecrits++ > 0) {
            errno = ENOSPC;
            return -1;
        }
        return commun::SystemeFichiers::ecrire(descripteur, donnees, taille);
    }

private:
    // On Linux the entry in /proc/self/fd is a link to the open folder. If it cannot be read the
    // path is empty, and the answer is false.
    static bool dans_le_compte(int dossier) {
        std::error_code code;
        return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(dossier), code).filename() == "ana";
    }
    int journal = -1;
    int ecrits = 0;
};

// A post that cannot be noted on disk first does not leave (after a kill
// nothing would tell that it may have); one noted whose outcome cannot be is
// looked up first by the next pass, never posted twice.
TEST(EnvoiTalk, une_file_non_ecrite_ne_poste_rien_ou_une_seule_fois_et_la_passe_suivante_verifie_d_abord) {
    BancTalk b;
    ASSERT_TRUE(ecrire_file_envoi(*b.banc.app, *b.talk, 0, "ana", {entree_file("A"), entree_file("B")}));
    // The outbox lock file is there, as the command that wrote the outbox left it.
    ASSERT_TRUE(tenir_boite_talk(*b.banc.app, *b.talk, "ana").fichier);
    FileSansPlace sans_place;
    definir_systeme_talk(&sans_place);
    relancer_file(*b.banc.app);
    // No note could be written, so neither message left, and both entries are still there.
    EXPECT_EQ(b.compter("POST", chemin_post), 0u);
    EXPECT_EQ(b.file().size(), 2u);
    // The attempt noted, then the disk full: A posted once, the pass ended.
    sans_place.journal_permis = true;
    relancer_file(*b.banc.app);
    // The seam is a plain pointer to a local object, so it is taken out before the object ends.
    definir_systeme_talk(nullptr);
    EXPECT_EQ(b.compter("POST", chemin_post), 1u);
    // A's post could be noted beforehand, but not its outcome. B had not left when the failed
    // write ended the pass.
    EXPECT_EQ(b.faux.messages("abc").size(), 1u);
    // As after a restart: the next pass looks A up, finds it, and sends B.
    // B was noted with A, in the same write: it is looked up too before it leaves.
    b.talk->essayees.avec([](auto& essayees) { essayees.clear(); });
    const std::size_t avant = b.faux.nombre_de_requetes();
    relancer_file(*b.banc.app);
    EXPECT_EQ(b.journal(avant),
              (std::vector<std::string>{"GET " + chemin_post, "GET " + chemin_post, "POST " + chemin_post}));
    EXPECT_EQ(b.file(), json::array());
    // One GET finds A, one GET does not find B, and one POST sends B: two messages on the service,
    // each once.
    EXPECT_EQ(b.faux.messages("abc").size(), 2u);
}

/// The sender of the test below, in a process of its own (started by it:
/// a disabled case, never run alone): an application on the given data
/// folder and the fake's address, which sends "Bonjour" with `talk_envoyer`
/// or runs one outbox pass.
TEST(EnvoiTalk, DISABLED_expediteur_d_un_autre_processus) {
    // The instructions come through the environment, one value per line; the parent test builds
    // them in the order in which they are read here.
    const char* consigne = std::getenv("FOLIENS_ESSAI_EXPEDITEUR");
    ASSERT_NE(consigne, nullptr);
    std::istringstream lignes(consigne);
    std::string dossier, serveur, login, mot_de_passe, mode;
    // This order must match the string assembled in the parent test: folder, address, login,
    // password, mode.
    std::getline(lignes, dossier);
    std::getline(lignes, serveur);
    std::getline(lignes, login);
    std::getline(lignes, mot_de_passe);
    std::getline(lignes, mode);
    Parametres parametres;
    parametres.dossiers.donnees = std::filesystem::path(dossier) / "donnees";
    parametres.dossiers.cache = std::filesystem::path(dossier) / "cache";
    // Nobody listens to the events of this process.
    parametres.emettre = [](std::string_view, std::string) {};
    Application app(std::move(parametres));
    auto etat = std::make_shared<Etat>();
    (void)etat->identifiants.remplacer(
        std::make_shared<const rulva::Identifiants>(rulva::Identifiants{serveur, login, mot_de_passe, "ana"}));
    (void)app.etats().gerer(etat);
    (void)app.etats().gerer(std::make_shared<EtatTalk>());
    // The command queues its message itself, while the pass works from an outbox the parent has
    // already written.
    if (mode == "commande") {
        Repartiteur repartiteur(app, table_des_commandes());
        (void)essais_app::appeler(repartiteur, "talk_envoyer", json{{"token", "abc"}, {"message", "Bonjour"}}.dump());
    } else {
        relancer_file(app);
    }
}

// The sender killed (kill -9) while the service has stored its message and
// holds the reply: the next process looks the reference up before posting,
// and the service holds the message once. Through the command and through a
// pass; the sender is another process on the same files, the service stays
// in this one.
TEST(EnvoiTalk, tue_pendant_que_le_service_tient_sa_reponse_le_message_n_est_poste_qu_une_fois) {
    for (const std::string mode : {"commande", "passe"}) {
        SCOPED_TRACE(mode);
        BancTalk b;
        if (mode == "passe") {
            ASSERT_TRUE(ecrire_file_envoi(*b.banc.app, *b.talk, 0, "ana", {entree_file("A")}));
        }
        // The message is stored at once and the reply held for 60 seconds, a window in which the
        // sender is certain to have no outcome.
        b.faux.panne("POST", chemin_post, Panne{Panne::Genre::TenueApres, 0, {}, {}, std::chrono::seconds(60)});
        const std::string consigne = "FOLIENS_ESSAI_EXPEDITEUR=" + b.banc.dossier.chemin().string() + "\n" +
                                     b.faux.url_base() + "/\n" + b.faux.login() + "\n" + b.faux.mot_de_passe() +
                                     "\n" + mode;
        const pid_t enfant =
            essais_app::lancer_cas_desactive("EnvoiTalk.DISABLED_expediteur_d_un_autre_processus", consigne);
        ASSERT_GT(enfant, 0);
        // Waits for the message to be stored, so the kill falls between the arrival of the post
        // and its reply. The result is kept and not asserted yet, so that the child is killed and
        // reaped even when the wait fails.
        const bool stocke = essais_app::attendre_que([&] { return b.faux.messages("abc").size() == 1; });
        ::kill(enfant, SIGKILL);
        int statut = 0;
        ::waitpid(enfant, &statut, 0);
        ASSERT_TRUE(stocke);
        // The child ended by the signal: it had not finished by itself, so it had not noted an
        // outcome.
        ASSERT_TRUE(WIFSIGNALED(statut));
        // The next process: only the files are left.
        relancer_file(*b.banc.app);
        // The fake lives in this process and also counted the child's post. One in all means that
        // the pass here found the message by its reference.
        EXPECT_EQ(b.compter("POST", chemin_post), 1u);
        EXPECT_EQ(b.faux.messages("abc").size(), 1u);
        EXPECT_EQ(b.file(), json::array());
        // The pass has brought the child's notes into the outbox and removed the journal, so no
        // later pass takes them up again.
        EXPECT_FALSE(std::filesystem::exists(b.compte() / "envoi.journal"));
    }
}

// While a pass of this instance works from the outbox it read (at its first
// note of an attempt), another instance of the program on the same data
// folder runs `pendant`; it is waited for until it has ended or reached the
// outbox lock, and joined by `finir`.
class AutreInstancePendantLaPasse final : public commun::SystemeFichiers {
public:
    std::function<void()> pendant;
    int ouvrir_a(int dossier, const char* nom, int drapeaux, mode_t mode) override {
        // The first opening of the journal is the trigger: the pass has read the outbox and has
        // not written it back.
        if (std::string_view(nom) == "envoi.journal" && !lance_) {
            {
                std::lock_guard garde(mutex_);
                // Set before the thread starts, because the other instance goes through this same
                // object and its own opening of the journal must not start a third one.
                lance_ = true;
                id_passe_ = std::this_thread::get_id();
            }
            autre_ = std::thread([this] {
                pendant();
                signaler();
            });
            std::unique_lock garde(mutex_);
            (void)signal_.wait_for(garde, essais_app::limite_attente, [&] { return signale_; });
        }
        return commun::SystemeFichiers::ouvrir_a(dossier, nom, drapeaux, mode);
    }
    int verrouiller(int descripteur, int operation) override {
        bool autre = false;
        {
            std::lock_guard garde(mutex_);
            autre = lance_ && id_passe_ != std::this_thread::get_id();
        }
        // Signals before asking for the lock: the pass holds it while it waits here, so signalling
        // afterwards would leave the two waiting for each other until the limit.
        if (autre) signaler();
        return commun::SystemeFichiers::verrouiller(descripteur, operation);
    }
    // To be called once the pass has returned, since the other thread may need the lock the pass
    // held, and before this object goes: destroying a thread that was not joined ends the program.
    void finir() {
        if (autre_.joinable()) autre_.join();
    }

private:
    void signaler() {
        std::lock_guard garde(mutex_);
        signale_ = true;
        signal_.notify_all();
    }
    bool lance_ = false;
    std::thread autre_;
    std::mutex mutex_;
    std::condition_variable signal_;
    std::thread::id id_passe_;  // the thread of this instance's pass
    bool signale_ = false;
};

// A pass that wrote back the list it read at its start would erase what another instance queued
// meanwhile.
TEST(EnvoiTalk, un_message_garde_par_une_autre_instance_pendant_une_passe_reste_dans_la_file) {
    BancTalk b;
    ASSERT_TRUE(ecrire_file_envoi(*b.banc.app, *b.talk, 0, "ana", {entree_file("A")}));
    // The other instance: its own application and states on the same folders.
    Parametres parametres;
    parametres.dossiers.donnees = b.banc.dossier / "donnees";
    parametres.dossiers.cache = b.banc.dossier / "cache";
    parametres.emettre = [](std::string_view, std::string) {};
    Application autre(std::move(parametres));
    auto etat = std::make_shared<Etat>();
    (void)etat->identifiants.remplacer(b.etat->identifiants.lire());
    (void)autre.etats().gerer(etat);
    (void)autre.etats().gerer(std::make_shared<EtatTalk>());
    Repartiteur repartiteur(autre, table_des_commandes());
    // Both posts fail for now: each message waits in the outbox.
    b.faux.panne("POST", chemin_post, Panne{Panne::Genre::Statut, 503, {}, {}, {}}, 2);
    // Declared after the second application and its dispatcher, which the thread it starts goes on
    // using.
    AutreInstancePendantLaPasse seam;
    seam.pendant = [&] {
        (void)essais_app::appeler(repartiteur, "talk_envoyer", json{{"token", "abc"}, {"message", "Bonjour"}}.dump());
    };
    definir_systeme_talk(&seam);
    relancer_file(*b.banc.app);
    // Before the seam is taken out, since the other instance is still working through it.
    seam.finir();
    definir_systeme_talk(nullptr);
    std::vector<std::string> messages;
    for (const auto& e : b.file()) messages.push_back(e["message"].get<std::string>());
    // Both are kept: "texte A", which the pass failed to send, and the one queued while it ran.
    EXPECT_EQ(messages, (std::vector<std::string>{"texte A", "Bonjour"}));
}

// The process "dies" at the n-th write of the outbox's journal (the seam
// throws: what the disk holds stays, nothing more is written), after the
// posts before it left; the next process sends every message exactly once.
// A clean pass notes its posts in one fsync per group, not one per message.
class MortAuJournal final : public commun::SystemeFichiers {
public:
    // The counter is raised before it is compared and starts at 1, so 0 matches no write.
    std::size_t mort_a = 0;  // 0: never
    std::size_t synchronisations = 0;
    int ouvrir_a(int dossier, const char* nom, int drapeaux, mode_t mode) override {
        const int fd = commun::SystemeFichiers::ouvrir_a(dossier, nom, drapeaux, mode);
        if (fd >= 0 && std::string_view(nom) == "envoi.journal") journal = fd;
        return fd;
    }
    ssize_t ecrire(int descripteur, const void* donnees, std::size_t taille) override {
        // The exception leaves before the write reaches the disk. The test does not catch it, so
        // `relancer_file` has to contain it.
        if (descripteur == journal && ++ecritures == mort_a) throw std::runtime_error("tué");
        return commun::SystemeFichiers::ecrire(descripteur, donnees, taille);
    }
    int synchroniser(int descripteur) override {
        // Counts each fsync made through the seam, whatever the file, hence the margin the test
        // allows beyond one per group.
        ++synchronisations;
        return commun::SystemeFichiers::synchroniser(descripteur);
    }

private:
    int journal = -1;
    std::size_t ecritures = 0;
};

TEST(EnvoiTalk, une_passe_tuee_a_chaque_ecriture_de_son_journal_n_envoie_chaque_message_qu_une_fois) {
    // Forty messages go in groups of 16, 16 and 8, which gives two full groups and a partial one.
    constexpr std::size_t nombre = 40;
    std::vector<EnAttente> file;
    for (std::size_t i = 0; i < nombre; ++i) file.push_back(entree_file("R" + std::to_string(i)));
    // Writes: 1 the first group noted, 2–17 its outcomes, 18 the next group…
    for (const std::size_t mort_a : {1u, 2u, 9u, 17u, 18u, 19u, 34u, 35u, 36u}) {
        SCOPED_TRACE(mort_a);
        BancTalk b;
        ASSERT_TRUE(ecrire_file_envoi(*b.banc.app, *b.talk, 0, "ana", file));
        MortAuJournal mort;
        mort.mort_a = mort_a;
        definir_systeme_talk(&mort);
        relancer_file(*b.banc.app);
        definir_systeme_talk(nullptr);
        b.talk->essayees.avec([](auto& essayees) { essayees.clear(); });
        relancer_file(*b.banc.app);
        // A multiset keeps duplicates, so a message sent twice shows in the total and in its own
        // count.
        std::multiset<std::string> references;
        for (const auto& m : b.faux.messages("abc")) references.insert(m["referenceId"].get<std::string>());
        EXPECT_EQ(references.size(), nombre);
        for (const auto& e : file) EXPECT_EQ(references.count(e.reference_id), 1u) << e.reference_id;
        EXPECT_EQ(b.file(), json::array());
    }
    BancTalk b;
    ASSERT_TRUE(ecrire_file_envoi(*b.banc.app, *b.talk, 0, "ana", file));
    // The same class with its default of 0 dies nowhere and just counts.
    MortAuJournal compte;
    definir_systeme_talk(&compte);
    relancer_file(*b.banc.app);
    definir_systeme_talk(nullptr);
    EXPECT_EQ(b.faux.messages("abc").size(), nombre);
    // Three groups noted, then the outbox and the room's copy written.
    EXPECT_LE(compte.synchronisations, 3u + 4u);
}

// A pass of many messages writes the outbox once, not once per message, and
// tells the interface at once, then at most every interval, then at the end.
TEST(EnvoiTalk, une_longue_passe_ecrit_la_file_une_fois_et_l_annonce_sans_la_repeter) {
    BancTalk b;
    std::vector<EnAttente> file;
    for (int i = 0; i < 40; ++i) file.push_back(entree_file("R" + std::to_string(i)));
    ASSERT_TRUE(ecrire_file_envoi(*b.banc.app, *b.talk, 0, "ana", file));
    b.oublier_evenements();
    relancer_file(*b.banc.app);
    EXPECT_EQ(b.faux.messages("abc").size(), 40u);
    EXPECT_EQ(b.file(), json::array());
    // Each message is announced, since the open room has to show it, whereas the state of the
    // queue is announced at intervals.
    EXPECT_EQ(b.evenements("talk-messages").size(), 40u);
    auto envois = b.evenements("talk-envoi");
    ASSERT_GE(envois.size(), 2u);
    // The first announcement comes right after the first message has left, with 39 of the 40 still
    // waiting.
    EXPECT_EQ(envois.front().size(), 39u);
    EXPECT_EQ(envois.back(), json::array());
    // One event per message would give at least 40.
    EXPECT_LT(envois.size(), 40u);
    auto copie = json::parse(lire_tout(b.compte() / "messages" / "abc.json"));
    EXPECT_EQ(copie["messages"].size(), 40u);
}

TEST(EnvoiTalk, la_premiere_passe_vient_20_s_apres_le_depart) {
    BancTalk b;
    ASSERT_TRUE(ecrire_file_envoi(*b.banc.app, *b.talk, 0, "ana", {entree_file("A")}));
    auto horloge = std::make_shared<commun::HorlogeManuelle>();
    // Declared before the loop's thread and so destroyed after it: the thread is joined while the
    // manual clock is still in place.
    commun::GardeHorloge garde(horloge);
    std::jthread boucle([&](std::stop_token arret) { relancer_periodiquement(*b.banc.app, arret); });
    // The loop has to be waiting before time moves, or the advance would pass before its wait
    // began and the count of seconds would be off.
    ASSERT_TRUE(horloge->attendre_attentes(1));
    horloge->avancer(std::chrono::seconds(19));
    EXPECT_EQ(b.faux.nombre_de_requetes(), 0u);
    horloge->avancer(std::chrono::seconds(1));
    ASSERT_TRUE(essais_app::attendre_que([&] { return b.faux.messages("abc").size() == 1; }));
    // The loop is back in its wait, so the pass is over and the stop below does not cut into it.
    ASSERT_TRUE(horloge->attendre_attentes(1));
    boucle.request_stop();
    // Moves time past the next wait, so the loop wakes and sees the stop, and the thread can be
    // joined at the end of the test.
    horloge->avancer(std::chrono::seconds(20));
}

TEST(EnvoiTalk, au_depart_deux_messages_non_envoyes_sont_comptes_et_tout_est_efface) {
    BancTalk b;
    // Ten faults, more than the two sends use, so nothing can leave during the test.
    b.faux.panne("POST", chemin_post, Panne{Panne::Genre::Statut, 503}, 10);
    (void)b.ok("talk_envoyer", {{"token", "abc"}, {"message", "un"}});
    (void)b.ok("talk_envoyer", {{"token", "abc"}, {"message", "deux"}});
    ASSERT_EQ(b.file().size(), 2u);
    const auto suivis = b.talk->suivis.load();
    // The count is what tells the user how many messages leaving will lose, so it has to be taken
    // before the files are erased.
    EXPECT_EQ(vider_talk_au_depart(*b.banc.app), 2u);
    EXPECT_FALSE(std::filesystem::exists(b.banc.dossier / "donnees" / "talk"));
    // Leaving the account raises this number by one; the value is read beforehand because the
    // bench may not start at 0.
    EXPECT_EQ(b.talk->suivis.load(), suivis + 1);
}

}  // namespace
}  // namespace foliens::app
