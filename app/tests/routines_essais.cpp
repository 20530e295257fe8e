// Safe names, notebooks of journal keys, chat participants, changed copies.

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>

#include <foliens/app/routines.hpp>
#include <foliens/essais/dossier_temporaire.hpp>

namespace foliens::app {
namespace {

TEST(NomSur, garde_les_alphanumeriques_et_remplace_le_reste_un_pour_un) {
    // Replacement counts characters, not bytes: ": " gives two underscores, while the four-byte
    // emoji gives one.
    struct Cas {
        std::string entree, sortie;
    };
    // In the invalid-byte case the literal is cut after \xff because a hex escape takes every hex
    // digit that follows, and "b" is one.
    for (const auto& [entree, sortie] : {
             Cas{"Équipe 2/Été: réunion#1", "Équipe_2_Été__réunion_1"},
             Cas{"a.b-c_d", "a.b-c_d"},
             Cas{"E\u0301", "E_"},           // combining accent: not normalised
             Cas{"\u00c9", "\u00c9"},
             Cas{"٣٤ 𝟙 Ⅻ 日本", "٣٤_𝟙_Ⅻ_日本"},  // digits, numbers and letters of any script
             Cas{"\\~ 😀\t", "_____"},
             Cas{"a\xff" "b", "a_b"},        // an invalid byte counts as one character
             Cas{"...", "..."},
             // Never a name that means the folder itself or its parent.
             Cas{"", "_"},
             Cas{".", "_"},
             Cas{"..", "__"},
         }) {
        EXPECT_EQ(nom_sur(entree), sortie) << entree;
    }
}

TEST(FoliensDesCles, donne_le_premier_segment_des_chemins_connus) {
    // The transparent comparator std::less<> lets the lookup below search with a string_view
    // without building a string.
    std::map<std::string, std::string, std::less<>> journal = {{"page:1", "Comité/Notes/Ordre du jour"},
                                                              {"folien:2", "Archives"}};
    std::vector<std::string> cles = {"page:1", "absente", "folien:2", "page:1"};
    auto foliens = foliens_des_cles(cles, [&](std::string_view cle) -> std::optional<std::string> {
        auto trouve = journal.find(cle);
        if (trouve == journal.end()) return std::nullopt;
        return trouve->second;
    });
    // Order and repetitions are kept and the unknown key is skipped, so four keys give three
    // names. "Archives" has no slash and is its own first segment.
    EXPECT_EQ(foliens, (std::vector<std::string>{"Comité", "Archives", "Comité"}));
}

TEST(Participants, ne_garde_que_les_utilisateurs_et_leur_role_de_moderateur) {
    auto liste = nlohmann::json::parse(R"([
        {"actorType": "guests", "actorId": "g", "displayName": "Invité", "participantType": 1},
        {"actorType": "users", "actorId": "ana", "participantType": 2},
        {"actorType": "users", "actorId": "bo", "displayName": "Bo", "participantType": 3},
        {"actorType": "Users", "actorId": "cy", "participantType": 1},
        {"actorType": "users", "actorId": 5, "displayName": "Dé", "participantType": 1.0},
        {"actorType": "users", "actorId": "ed", "participantType": -1},
        {"actorType": "users", "actorId": "fa", "participantType": 1},
        "pas un objet",
        {"actorId": "sans type"}
    ])");
    std::vector<nlohmann::json> valeurs(liste.begin(), liste.end());
    // Types are matched strictly. "Users" with a capital is dropped, as are the non-object and the
    // entry without a type. A numeric actorId leaves the uid empty but keeps the person. Only the
    // integers 1 and 2 make a moderator: 1.0, 3 and -1 do not.
    EXPECT_EQ(filtrer_participants_utilisateurs(valeurs),
              (std::vector<Participant>{{"ana", "", true}, {"bo", "Bo", false}, {"", "Dé", false}, {"ed", "", false},
                                        {"fa", "", true}}));
    // The keys keep the order uid, nom, moderateur; a plain nlohmann::json object would sort them
    // alphabetically.
    EXPECT_EQ(en_json(Participant{"ana", "Ana", true}).dump(), R"({"uid":"ana","nom":"Ana","moderateur":true})");
}

TEST(ChangeDepuisEnvoi, compare_la_date_de_modification_a_la_milliseconde) {
    essais::DossierTemporaire dossier;
    auto copie = dossier / "copie.odt";
    std::ofstream(copie) << "x";
    // Modified at 1 700 000 000 123.4 ms.
    timespec temps[2] = {{1'700'000'000, 123'400'000}, {1'700'000'000, 123'400'000}};
    // The times are set after the write, which would otherwise update them. The second element is
    // the modification time, and its 123.4 ms must be cut to 123 for the next check to hold.
    ASSERT_EQ(utimensat(AT_FDCWD, copie.c_str(), temps, 0), 0);
    EXPECT_FALSE(change_depuis_envoi(copie, 1'700'000'000'123));  // same millisecond
    // One millisecond of difference is enough to count as a change.
    EXPECT_TRUE(change_depuis_envoi(copie, 1'700'000'000'122));
    // A missing file counts as unchanged, even against a sending time of 0.
    EXPECT_FALSE(change_depuis_envoi(dossier / "effacee.odt", 0));
}

}  // namespace
}  // namespace foliens::app
