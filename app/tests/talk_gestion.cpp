// The chat's polls, message actions, room management, notifications,
// mentions and shared items through the dispatcher against the fake chat
// service: the requests in order with their bodies, the answers, the room's
// copy and the events.

#include <fstream>

#include <foliens/app/talk_stockage.hpp>
#include <foliens/essais/faux_talk.hpp>

#include "banc_talk.hpp"

namespace foliens::app {
namespace {

using essais_app::api_talk;

using essais::FauxTalk;
using essais::Panne;
using nlohmann::json;


using essais_app::lire_tout;

// Adds to the shared bench the three readings these tests compare: events announced, requests
// received and whether anything reached the disk. The inherited constructors keep the bench's own
// parameters usable, as in `b(false)` below.
struct BancGestion : essais_app::BancTalkCommun {
    using BancTalkCommun::BancTalkCommun;
    // Copies the events out while holding the bench's mutex, so the caller gets a snapshot that
    // later announcements do not change. Each payload is parsed here, and malformed JSON throws,
    // which fails the test.
    std::vector<json> evenements() {
        std::lock_guard verrou(banc.mutex);
        std::vector<json> tous;
        // The list of string-keyed pairs becomes a JSON object, so a test reads the event's name
        // under "nom" and its decoded payload under "charge".
        for (const auto& [nom, charge] : banc.evenements) tous.push_back({{"nom", nom}, {"charge", json::parse(charge)}});
        return tous;
    }
    /// "METHOD /path?query body" of every request since `depuis`.
    std::vector<std::string> journal(std::size_t depuis = 0) const {
        // `depuis` lets a test skip the requests of its own setup: `journal(1)` leaves out the
        // first one. A value past the end gives an empty list.
        std::vector<std::string> lignes;
        auto requetes = faux.requetes();
        for (std::size_t i = depuis; i < requetes.size(); ++i) {
            std::string ligne = requetes[i].methode + " " + requetes[i].cible();
            // The body is added only when there is one, so a request without a body ends at its
            // target while an empty JSON object still shows as " {}". The expected lines below
            // depend on that difference.
            if (!requetes[i].corps.empty()) ligne += " " + requetes[i].corps;
            lignes.push_back(std::move(ligne));
        }
        return lignes;
    }
    // Looks at the folder itself and not its content: a command that merely creates an empty
    // "talk" folder already makes this false.
    bool rien_d_ecrit() const { return !std::filesystem::exists(banc.dossier / "donnees" / "talk"); }
};

using Lignes = std::vector<std::string>;

// ---- the frame --------------------------------------------------------------------

TEST(GestionTalk, sans_identifiants_chaque_commande_refuse_non_connecte_avant_tout_controle) {
    BancGestion b(false);
    // Several entries also carry values that their command refuses or corrects once connected: a
    // blank question, no options, a blank group name. Getting the same answer for all of them
    // shows that the missing identifiers are noticed before the arguments are looked at.
    const std::vector<std::pair<std::string, json>> commandes = {
        {"talk_creer_sondage", {{"token", "abc"}, {"question", " "}, {"options", json::array()}, {"cache", false}, {"maxVotes", 0}}},
        {"talk_voter", {{"token", "abc"}, {"id", 1}, {"options", json::array()}}},
        {"talk_sondage", {{"token", "abc"}, {"id", 1}}},
        {"talk_fermer_sondage", {{"token", "abc"}, {"id", 1}}},
        {"talk_reagir", {{"token", "abc"}, {"id", 1}, {"emoji", "👍"}, {"retirer", false}}},
        {"talk_modifier", {{"token", "abc"}, {"id", 1}, {"message", "x"}}},
        {"talk_supprimer", {{"token", "abc"}, {"id", 1}}},
        {"talk_epingler", {{"token", "abc"}, {"id", 1}, {"oui", true}}},
        {"talk_masquer_epingle", {{"token", "abc"}, {"id", 1}}},
        {"talk_epingles", {{"token", "abc"}}},
        {"talk_quitter", {{"token", "abc"}}},
        {"talk_archiver", {{"token", "abc"}, {"oui", true}}},
        {"talk_favori", {{"token", "abc"}, {"oui", false}}},
        {"talk_notifications", {{"token", "abc"}, {"niveau", 3}}},
        {"talk_groupe", {{"nom", "   "}, {"uids", json::array()}}},
        {"talk_conversation", {{"uid", "bea"}}},
        {"rulva_alertes", json::object()},
        {"talk_mentions", {{"token", "abc"}, {"recherche", ""}}},
        {"talk_partages", {{"token", "abc"}}},
        {"talk_partages_sorte", {{"token", "abc"}, {"sorte", "file"}}},
    };
    for (const auto& [nom, arguments] : commandes) {
        auto reponse = b.appel(nom, arguments);
        EXPECT_FALSE(reponse.acceptee) << nom;
        // Compared as text, so the order of the members and the exact wording are part of what is
        // checked.
        EXPECT_EQ(reponse.json, R"({"genre":"non_connecte","message":"Connectez les messages dans Réglages."})") << nom;
    }
    EXPECT_EQ(b.faux.nombre_de_requetes(), 0u);
    EXPECT_TRUE(b.evenements().empty());
    EXPECT_TRUE(b.rien_d_ecrit());
}

TEST(GestionTalk, un_argument_manquant_ou_mal_type_est_refuse_par_le_cadre_sans_requete) {
    BancGestion b;
    // Each entry spoils one argument: a fraction where an integer is expected, null for a boolean,
    // "retirer" left out, a number as the tag, the string "5" for "avant".
    const std::vector<std::pair<std::string, json>> commandes = {
        {"talk_sondage", {{"token", "abc"}, {"id", 1.5}}},
        {"talk_creer_sondage", {{"token", "abc"}, {"question", "Q"}, {"options", {"a", "b"}}, {"cache", nullptr}, {"maxVotes", 0}}},
        {"talk_notifications", {{"token", "abc"}, {"niveau", 1.5}}},
        {"talk_reagir", {{"token", "abc"}, {"id", 1}, {"emoji", "x"}}},
        {"rulva_alertes", {{"etag", 3}}},
        {"talk_partages_sorte", {{"token", "abc"}, {"sorte", "file"}, {"avant", "5"}}},
    };
    for (const auto& [nom, arguments] : commandes) {
        auto reponse = b.appel(nom, arguments);
        EXPECT_FALSE(reponse.acceptee) << nom;
        // A refusal by the frame is a bare JSON string, unlike a command's own refusal, which is
        // an object with "genre" and "message". The type alone tells which layer answered.
        EXPECT_TRUE(json::parse(reponse.json).is_string()) << nom << " " << reponse.json;
    }
    EXPECT_EQ(b.faux.nombre_de_requetes(), 0u);
}

// ---- polls --------------------------------------------------------------------------

struct CasSondage {
    // Serves only as the label of the case in the test output, through PrintTo.
    std::string nom;
    std::string question;
    std::vector<std::string> options;
    bool cache = false;
    // Signed on purpose: one case passes -3 and expects 0 in the request.
    std::int64_t votes_max = 0;
    std::string corps;  // empty: refused, nothing sent
    // GoogleTest finds this friend by argument-dependent lookup and prints the case's name instead
    // of the raw bytes of the structure.
    friend void PrintTo(const CasSondage& c, std::ostream* os) { *os << c.nom; }
};
class SondagesTalk : public testing::TestWithParam<CasSondage> {};
// One body serves both outcomes: an empty `corps` selects the refusal branch, anything else is the
// exact JSON the service must receive.
TEST_P(SondagesTalk, la_creation_rogne_et_envoie_exactement_ou_refuse_sans_requete) {
    const auto& c = GetParam();
    BancGestion b;
    auto reponse = b.appel("talk_creer_sondage", {{"token", "abc"}, {"question", c.question}, {"options", c.options},
                                                  {"cache", c.cache}, {"maxVotes", c.votes_max}});
    if (c.corps.empty()) {
        EXPECT_FALSE(reponse.acceptee);
        EXPECT_EQ(reponse.json, R"({"genre":"autre","message":"Il faut une question et au moins deux réponses."})");
        EXPECT_EQ(b.faux.nombre_de_requetes(), 0u);
        return;
    }
    ASSERT_TRUE(reponse.acceptee) << reponse.json;
    // The body is compared as text, so its members must also come in the order maxVotes, options,
    // question, resultMode. A single line in the journal also proves that nothing else was asked.
    EXPECT_EQ(b.journal(), (Lignes{"POST " + api_talk + "/v1/poll/abc " + c.corps}));
    auto sondage = json::parse(reponse.json);
    // The options are read back from the expected body and not from `c.options`, because blank
    // ones are dropped on the way: "Oui", " \t ", "Non" comes back as two options.
    EXPECT_EQ(sondage["options"], json::parse(c.corps)["options"]);
    EXPECT_EQ(sondage["id"], 1);
}
// The cases pin the cleaning rules. "  Pizza ?  " is sent as "Pizza ?"; "Oui" with "" leaves one
// option, which is too few; a question made of U+3000 and a newline counts as blank. Two equal
// options still count as two, and hidden results become resultMode 1.
INSTANTIATE_TEST_SUITE_P(
    Cas, SondagesTalk,
    testing::Values(
        CasSondage{"rognee_option_blanche_ecartee", "  Pizza ?  ", {"Oui", " \t ", "Non"}, false, 0,
                   R"({"maxVotes":0,"options":["Oui","Non"],"question":"Pizza ?","resultMode":0})"},
        CasSondage{"une_seule_option_non_vide", "Q", {"Oui", ""}, false, 0, ""},
        CasSondage{"question_blanche", " \u3000\n", {"a", "b", "c"}, false, 0, ""},
        CasSondage{"doublons_gardes_resultats_caches", "Q", {"Oui", "Oui"}, true, 1,
                   R"({"maxVotes":1,"options":["Oui","Oui"],"question":"Q","resultMode":1})"},
        CasSondage{"borne_negative_envoyee_zero", "Q", {"a", "b"}, false, -3,
                   R"({"maxVotes":0,"options":["a","b"],"question":"Q","resultMode":0})"}));

TEST(SondageTalk, voter_lire_et_fermer_repondent_le_sondage_du_service_sans_rien_garder) {
    BancGestion b;
    (void)b.ok("talk_creer_sondage",
               {{"token", "abc"}, {"question", "Q"}, {"options", {"a", "b", "c"}}, {"cache", false}, {"maxVotes", 0}});
    // Votes are positions in the poll's option list, counted from 0, and they travel in the order
    // given: 2 then 0 is not sorted.
    auto vote = b.ok("talk_voter", {{"token", "abc"}, {"id", 1}, {"options", {2, 0}}});
    EXPECT_EQ(vote["votedSelf"], json({2, 0}));
    // An empty selection is a valid vote, unlike an empty list of options at creation: it is sent
    // as an empty optionIds and the poll comes back with no vote of one's own.
    EXPECT_EQ(b.ok("talk_voter", {{"token", "abc"}, {"id", 1}, {"options", json::array()}})["votedSelf"], json::array());
    EXPECT_EQ(b.ok("talk_sondage", {{"token", "abc"}, {"id", 1}})["numVoters"], 2);
    auto ferme = b.ok("talk_fermer_sondage", {{"token", "abc"}, {"id", 1}});
    EXPECT_EQ(ferme["status"], 1);
    // The poll's 13 members in their order.
    EXPECT_EQ(b.appel("talk_sondage", {{"token", "abc"}, {"id", 1}}).json.substr(0, 20), R"({"id":1,"question":")");
    const std::string sondage = api_talk + "/v1/poll/abc/1";
    // `journal(1)` leaves out the creation. The space that opens each raw string is the separator
    // that the journal puts between target and body.
    EXPECT_EQ(b.journal(1), (Lignes{"POST " + sondage + R"( {"optionIds":[2,0]})", "POST " + sondage + R"( {"optionIds":[]})",
                                    "GET " + sondage, "DELETE " + sondage, "GET " + sondage}));
    // Failures of the service: unknown poll, service down, refusal.
    EXPECT_EQ(b.rejet("talk_sondage", {{"token", "abc"}, {"id", 9}})["genre"], "introuvable");
    b.faux.panne("GET", sondage, Panne{Panne::Genre::Statut, 503});
    EXPECT_EQ(b.rejet("talk_sondage", {{"token", "abc"}, {"id", 1}})["genre"], "hors_ligne");
    b.faux.panne("POST", sondage, Panne{Panne::Genre::Statut, 403});
    // Three causes give three kinds: an unknown poll is "introuvable", a 503 is "hors_ligne", a
    // 403 is "refuse".
    EXPECT_EQ(b.rejet("talk_voter", {{"token", "abc"}, {"id", 1}, {"options", {0}}})["genre"], "refuse");
    EXPECT_TRUE(b.evenements().empty());
    EXPECT_TRUE(b.rien_d_ecrit());
}

// ---- message actions ------------------------------------------------------------------

/// The room's copy as the cache file holds it.
json copie(const BancGestion& b, const std::string& fichier = "abc.json") {
    // The last argument turns parse exceptions off, so unreadable text gives a discarded value
    // here instead of throwing. `fichier` is needed when the token does not serve as the file name
    // as it stands.
    return json::parse(lire_tout(b.compte() / "messages" / fichier), nullptr, false);
}

TEST(ActionsTalk, modifier_et_supprimer_fusionnent_le_message_rendu_et_l_annoncent_sans_avancer_le_curseur) {
    BancGestion b;
    // Posted straight into the fake, so it leaves no line in the journal compared below.
    const auto id = b.faux.poster("abc", {{"message", "avant"}});
    // A copy that already follows the room, cursor 40, read marker 7.
    json depart = {{"messages", b.faux.messages("abc")}, {"dernier_lu_commun", 7}, {"curseur", 40}};
    // An output stream does not create missing folders, so without this line the starting copy
    // would silently not be written.
    std::filesystem::create_directories(b.compte() / "messages");
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // command reads the file.
    std::ofstream(b.compte() / "messages" / "abc.json") << depart.dump();

    // The ends are trimmed but the tab inside is kept: "  après\tcoup \n" leaves as "après\tcoup".
    // The command itself answers null; the result shows in the copy and the event.
    EXPECT_TRUE(b.ok("talk_modifier", {{"token", "abc"}, {"id", id}, {"message", "  après\tcoup \n"}}).is_null());
    EXPECT_EQ(b.journal(), (Lignes{"PUT " + api_talk + "/v1/chat/abc/" + std::to_string(id) + R"( {"message":"après\tcoup"})"}));
    // The edit comes back as a notice carrying the edited message, as the service answers it.
    auto c = copie(b);
    // One message became two: the original was replaced in place, by its id, and the notice was
    // added after it.
    ASSERT_EQ(c["messages"].size(), 2u);
    EXPECT_EQ(c["messages"][0]["message"], "après\tcoup");
    EXPECT_EQ(c["messages"][1]["systemMessage"], "message_edited");
    // The seeded values must survive the merge: neither the notice nor the message it carries
    // moves the cursor or the read marker.
    EXPECT_EQ(c["curseur"], 40);
    EXPECT_EQ(c["dernier_lu_commun"], 7);

    // The deletion comes back as a notice carrying the deleted message: both merged, both announced.
    EXPECT_TRUE(b.ok("talk_supprimer", {{"token", "abc"}, {"id", id}}).is_null());
    c = copie(b);
    // The deleted message is not removed from the copy. It stays first with its new type, the
    // edit's notice stays second and the deletion's notice comes third.
    ASSERT_EQ(c["messages"].size(), 3u);
    EXPECT_EQ(c["messages"][0]["messageType"], "comment_deleted");
    EXPECT_EQ(c["messages"][2]["systemMessage"], "message_deleted");
    EXPECT_EQ(c["curseur"], 40);
    auto evenements = b.evenements();
    // One event per command, although each of them merges two messages.
    ASSERT_EQ(evenements.size(), 2u);
    EXPECT_EQ(evenements[0]["nom"], "talk-messages");
    EXPECT_EQ(evenements[0]["charge"]["token"], "abc");
    // Null although the copy still holds 7: the event does not repeat the stored marker.
    EXPECT_TRUE(evenements[0]["charge"]["dernier_lu_commun"].is_null());
    const auto& supprime = evenements[1]["charge"]["messages"];
    ASSERT_EQ(supprime.size(), 2u);
    // The event lists the notice first and then the message it carries, whereas the copy has the
    // older message first. A reader of the event must match by id, not by position.
    EXPECT_EQ(supprime[0]["systemMessage"], "message_deleted");
    EXPECT_EQ(supprime[1]["id"], id);
}

TEST(ActionsTalk, reagir_desepingler_et_masquer_ne_touchent_ni_la_copie_ni_les_evenements) {
    BancGestion b;
    const auto id = b.faux.poster("abc", {{"message", "m"}});
    const std::string n = std::to_string(id);
    EXPECT_TRUE(b.ok("talk_reagir", {{"token", "abc"}, {"id", id}, {"emoji", "👍"}, {"retirer", false}}).is_null());
    EXPECT_TRUE(b.ok("talk_reagir", {{"token", "abc"}, {"id", id}, {"emoji", "👍"}, {"retirer", true}}).is_null());
    EXPECT_TRUE(b.ok("talk_epingler", {{"token", "abc"}, {"id", id}, {"oui", false}}).is_null());
    EXPECT_TRUE(b.ok("talk_masquer_epingle", {{"token", "abc"}, {"id", id}}).is_null());
    // Adding a reaction sends the emoji in a JSON body, while removing it puts it in the query as
    // the percent-encoded UTF-8 bytes F0 9F 91 8D. Unpinning for the room and hiding for oneself
    // differ only by the final "/self".
    EXPECT_EQ(b.journal(), (Lignes{"POST " + api_talk + "/v1/reaction/abc/" + n + R"( {"reaction":"👍"})",
                                   "DELETE " + api_talk + "/v1/reaction/abc/" + n + "?reaction=%F0%9F%91%8D",
                                   "DELETE " + api_talk + "/v1/chat/abc/" + n + "/pin",
                                   "DELETE " + api_talk + "/v1/chat/abc/" + n + "/pin/self"}));
    EXPECT_TRUE(b.evenements().empty());
    EXPECT_TRUE(b.rien_d_ecrit());
    // A reply that is not the service's envelope fails the action.
    b.faux.panne("POST", api_talk + "/v1/reaction/abc/" + n, Panne{Panne::Genre::NonJson});
    EXPECT_EQ(b.rejet("talk_reagir", {{"token", "abc"}, {"id", id}, {"emoji", "x"}, {"retirer", false}})["genre"], "autre");
}

TEST(ActionsTalk, epingler_annonce_le_message_et_la_liste_des_epingles_va_du_plus_recent_au_plus_ancien) {
    BancGestion b;
    const auto id = b.faux.poster("abc", {{"message", "m"}});
    EXPECT_TRUE(b.ok("talk_epingler", {{"token", "abc"}, {"id", id}, {"oui", true}}).is_null());
    // Pinning sends an empty JSON object as its body, unlike unpinning, which sends none.
    EXPECT_EQ(b.journal(), (Lignes{"POST " + api_talk + "/v1/chat/abc/" + std::to_string(id) + "/pin {}"}));
    // No copy was seeded here, so the answer to the pin is enough to create the room's file.
    EXPECT_EQ(copie(b)["messages"][0]["metaData"]["pinnedBy"], "ana");
    ASSERT_EQ(b.evenements().size(), 1u);

    // The fake sends the list as an object keyed by id; an element that is no message is dropped.
    EXPECT_EQ(b.ok("talk_epingles", {{"token", "abc"}}), json::array());
    // Added out of order on purpose. The expected 12, 7, 3 is neither the order of arrival nor
    // that of the keys as text, "12", "3", "7", so only a descending sort by numeric id passes.
    for (int i : {3, 12, 7}) b.faux.ajouter_partage("abc", "pinned", {{"id", i}, {"token", "abc"}, {"message", "p"}});
    b.faux.ajouter_partage("abc", "pinned", {{"message", "sans id"}});
    auto epingles = b.ok("talk_epingles", {{"token", "abc"}});
    std::vector<std::int64_t> ids;
    for (const auto& m : epingles) ids.push_back(m["id"]);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{12, 7, 3}));
    // Skips the pin and the first, empty listing.
    EXPECT_EQ(b.journal(2), (Lignes{"GET " + api_talk + "/v1/chat/abc/share?objectType=pinned&limit=50"}));
    // Still the pin's single event: reading the list announces nothing.
    EXPECT_EQ(b.evenements().size(), 1u);
}

TEST(ActionsTalk, un_message_inconnu_est_introuvable_et_ne_laisse_rien) {
    BancGestion b;
    auto rejet = b.rejet("talk_modifier", {{"token", "abc"}, {"id", 99}, {"message", "x"}});
    // An unknown message gets the same wording as an unknown conversation, because the answer
    // follows from the kind of failure alone.
    EXPECT_EQ(rejet, json({{"genre", "introuvable"}, {"message", "Cette conversation n'existe plus."}}));
    EXPECT_EQ(b.rejet("talk_supprimer", {{"token", "abc"}, {"id", 99}})["genre"], "introuvable");
    EXPECT_TRUE(b.evenements().empty());
    EXPECT_TRUE(b.rien_d_ecrit());
}

TEST(ActionsTalk, un_jeton_avec_barres_et_points_reste_dans_son_segment_jusqu_au_fichier) {
    BancGestion b;
    // Used as it stands in a path, this token would climb out of its folder, both in the URL and
    // on the disk.
    const std::string token = "x/../../y";
    b.faux.ajouter_salle({{"token", token}});
    const auto id = b.faux.poster(token, {{"message", "m"}});
    EXPECT_TRUE(b.ok("talk_modifier", {{"token", token}, {"id", id}, {"message", "n"}}).is_null());
    // Dots are encoded along with slashes: a plain ".." segment could be resolved away when the
    // URL is normalised, and the request would then reach another path.
    EXPECT_EQ(b.journal(), (Lignes{"PUT " + api_talk + "/v1/chat/x%2F%2E%2E%2F%2E%2E%2Fy/" + std::to_string(id) +
                                   R"( {"message":"n"})"}));
    // The file name comes from the same function that the cache uses, so the test does not fix how
    // a token is turned into a name.
    EXPECT_EQ(copie(b, nom_distinct_talk(token, ".json"))["messages"][0]["message"], "n");
    // A default-constructed iterator marks the end, so this counts entries: one file in "messages"
    // and, on the next line, one entry in the account's folder. A token that escaped its file name
    // would change one of these counts.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(b.compte() / "messages"), {}), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(b.compte()), {}), 1);
}

// ---- rooms ------------------------------------------------------------------------------

struct CasSalle {
    std::string nom;
    std::string commande;
    // Passed to the command unchanged.
    json arguments;
    std::string ligne;  // the request, path relative to the chat API
    friend void PrintTo(const CasSalle& c, std::ostream* os) { *os << c.nom; }
};
class SallesTalk : public testing::TestWithParam<CasSalle> {};
// Settings are sent and then forgotten: the answer is null, with no event and no file.
TEST_P(SallesTalk, un_reglage_envoie_sa_seule_requete_et_repond_null_sans_toucher_aux_copies) {
    const auto& c = GetParam();
    BancGestion b;
    EXPECT_TRUE(b.ok(c.commande, c.arguments).is_null());
    // The first space separates the method from the path, and the API's prefix goes between them:
    // "POST /v4/room/abc/archive" becomes "POST ", the prefix, then "/v4/room/abc/archive". Any
    // later space, before a body, is left alone.
    const auto espace = c.ligne.find(' ');
    EXPECT_EQ(b.journal(), (Lignes{c.ligne.substr(0, espace) + " " + api_talk + c.ligne.substr(espace + 1)}));
    EXPECT_TRUE(b.evenements().empty());
    EXPECT_TRUE(b.rien_d_ecrit());
}
// On and off share one path and differ by method, POST or DELETE. Levels 7 and -2 are sent as
// given: the range is left for the service to judge.
INSTANTIATE_TEST_SUITE_P(
    Cas, SallesTalk,
    testing::Values(CasSalle{"quitter", "talk_quitter", {{"token", "abc"}}, "DELETE /v4/room/abc/participants/self"},
                    CasSalle{"archiver", "talk_archiver", {{"token", "abc"}, {"oui", true}}, "POST /v4/room/abc/archive"},
                    CasSalle{"desarchiver", "talk_archiver", {{"token", "abc"}, {"oui", false}}, "DELETE /v4/room/abc/archive"},
                    CasSalle{"favori", "talk_favori", {{"token", "abc"}, {"oui", true}}, "POST /v4/room/abc/favorite"},
                    CasSalle{"plus_favori", "talk_favori", {{"token", "abc"}, {"oui", false}}, "DELETE /v4/room/abc/favorite"},
                    CasSalle{"niveau_7", "talk_notifications", {{"token", "abc"}, {"niveau", 7}},
                             R"(POST /v4/room/abc/notify {"level":7})"},
                    CasSalle{"niveau_negatif", "talk_notifications", {{"token", "abc"}, {"niveau", -2}},
                             R"(POST /v4/room/abc/notify {"level":-2})"}));

TEST(SallesTalk, refus_du_service_et_salle_disparue) {
    BancGestion b;
    b.faux.panne("POST", api_talk + "/v4/room/abc/notify", Panne{Panne::Genre::Statut, 400});
    // A 400 has no kind of its own and falls under "autre".
    EXPECT_EQ(b.rejet("talk_notifications", {{"token", "abc"}, {"niveau", 7}})["genre"], "autre");
    EXPECT_EQ(b.rejet("talk_quitter", {{"token", "partie"}}),
              json({{"genre", "introuvable"}, {"message", "Cette conversation n'existe plus."}}));
}

TEST(GroupeTalk, cree_la_salle_ajoute_chacun_dans_l_ordre_et_liste_les_refus) {
    BancGestion b;
    // The mixed list shows that a refusal does not stop the loop: u3 is still added after inconnu2
    // fails. The repeated uid is not merged either, so it is asked twice and listed twice among
    // the refusals.
    auto groupe = b.ok("talk_groupe", {{"nom", " \u3000Bureau\n"}, {"uids", {"u1", "inconnu2", "u3", "inconnu2"}}});
    EXPECT_EQ(groupe["refus"], json({"inconnu2", "inconnu2"}));
    EXPECT_EQ(groupe["salle"]["token"], "g2");
    EXPECT_EQ(groupe["salle"]["name"], "Bureau");
    const std::string participants = "POST " + api_talk + "/v4/room/g2/participants ";
    // The order matters: the room must exist first, because its token, g2, is part of the path of
    // each addition.
    EXPECT_EQ(b.journal(), (Lignes{"POST " + api_talk + R"(/v4/room {"roomName":"Bureau","roomType":2})",
                                   participants + R"({"newParticipant":"u1","source":"users"})",
                                   participants + R"({"newParticipant":"inconnu2","source":"users"})",
                                   participants + R"({"newParticipant":"u3","source":"users"})",
                                   participants + R"({"newParticipant":"inconnu2","source":"users"})"}));
    // The room as created: the members added later are not in the answer's object.
    EXPECT_EQ(groupe["salle"]["participantType"], 1);
    // A group without members is allowed, and its refusals are an empty list, not null.
    EXPECT_EQ(b.ok("talk_groupe", {{"nom", "Vide"}, {"uids", json::array()}})["refus"], json::array());
    EXPECT_TRUE(b.evenements().empty());
    EXPECT_TRUE(b.rien_d_ecrit());
}

TEST(GroupeTalk, un_nom_blanc_ou_une_creation_refusee_n_envoie_aucun_ajout) {
    BancGestion b;
    // Blank goes beyond ASCII: the ideographic space U+3000 and the no-break space U+00A0 count
    // too.
    for (const std::string nom : {"", "   ", "\t\n\r", "\u3000\u00A0"}) {
        auto reponse = b.appel("talk_groupe", {{"nom", nom}, {"uids", {"u1"}}});
        EXPECT_FALSE(reponse.acceptee);
        EXPECT_EQ(reponse.json, R"({"genre":"autre","message":"Donnez un nom au groupe."})");
    }
    EXPECT_EQ(b.faux.nombre_de_requetes(), 0u);
    b.faux.panne("POST", api_talk + "/v4/room", Panne{Panne::Genre::Statut, 403});
    EXPECT_EQ(b.rejet("talk_groupe", {{"nom", "Bureau"}, {"uids", {"u1"}}})["genre"], "refuse");
    // The failed creation is the only request: without a token there is no room to add u1 to.
    EXPECT_EQ(b.journal(), (Lignes{"POST " + api_talk + R"(/v4/room {"roomName":"Bureau","roomType":2})"}));
}

TEST(GroupeTalk, la_conversation_a_deux_repond_la_salle_du_service) {
    BancGestion b;
    auto salle = b.ok("talk_conversation", {{"uid", "bea/.."}});
    EXPECT_EQ(salle["token"], "dbea/..");
    // The uid travels in the JSON body and not in the path, so its slash and dots need no
    // encoding.
    EXPECT_EQ(b.journal(), (Lignes{"POST " + api_talk + R"(/v4/room {"invite":"bea/..","roomType":1})"}));
}

// ---- the cloud's notifications -------------------------------------------------------

const std::string notifications = "/ocs/v2.php/apps/notifications/api/v2/notifications";

TEST(AlertesRulva, l_etiquette_evite_de_renvoyer_une_liste_inchangee) {
    BancGestion b;
    b.faux.fixer_notifications({{{"notification_id", 4}, {"subject", "Réunion"}}});
    auto premiere = b.ok("rulva_alertes");
    ASSERT_TRUE(premiere["etag"].is_string());
    EXPECT_EQ(premiere["liste"], json::parse(R"([{"notification_id":4,"subject":"Réunion"}])"));
    // Without a tag from the caller, the header is absent altogether, not sent empty.
    EXPECT_FALSE(b.faux.requetes()[0].en_tete("If-None-Match"));
    const std::string etag = premiere["etag"];
    // A null list means "unchanged since this tag", so the caller keeps what it has. It must not
    // be confused with an empty list, which means there are no notifications left.
    EXPECT_EQ(b.ok("rulva_alertes", {{"etag", etag}}), json({{"etag", etag}, {"liste", nullptr}}));
    EXPECT_EQ(b.faux.requetes()[1].en_tete("If-None-Match"), etag);
    // 304 without a tag of its own: the tag sent is kept.
    b.faux.scripter("GET", notifications, essais::ReponseFactice::json(304, ""));
    EXPECT_EQ(b.ok("rulva_alertes", {{"etag", "\"ancien\""}}), json({{"etag", "\"ancien\""}, {"liste", nullptr}}));
    // No notification: an empty list, never null.
    b.faux.fixer_notifications({});
    // The tag sent is now out of date, so the service answers in full instead of with a 304.
    EXPECT_EQ(b.ok("rulva_alertes", {{"etag", etag}})["liste"], json::array());
    // A tag outside visible ASCII in the reply counts as none.
    b.faux.panne("GET", notifications,
                 Panne{Panne::Genre::Statut, 200, {{"ETag", "\"\xC3\xA9\""}}, R"({"ocs":{"data":[{"a":1}]}})"});
    EXPECT_EQ(b.ok("rulva_alertes"), json::parse(R"({"etag":null,"liste":[{"a":1}]})"));
    // No notifications service on this cloud.
    b.faux.panne("GET", notifications, Panne{Panne::Genre::Statut, 404});
    EXPECT_EQ(b.rejet("rulva_alertes")["genre"], "introuvable");
    EXPECT_TRUE(b.evenements().empty());
    EXPECT_TRUE(b.rien_d_ecrit());
}

TEST(AlertesRulva, chaque_notification_garde_ses_membres_dans_l_ordre_du_nuage) {
    BancGestion b;
    // The members are deliberately not in alphabetical order, and one is null, so sorting the keys
    // or dropping nulls would show.
    const std::string objet =
        R"({"subject":"Réunion","notification_id":4,"app":"spreed","actions":[{"type":"WEB","label":"Voir"}],"z":null})";
    // The reply is given as raw text because nlohmann's default `json` sorts its keys, which would
    // lose the order under test before the command even ran.
    b.faux.panne("GET", notifications,
                 Panne{Panne::Genre::Statut, 200, {{"ETag", "\"n9\""}}, R"({"ocs":{"data":[)" + objet + "]}}"});
    // `appel` gives the answer's raw text; reading it back through a parsed value would hide a
    // change in the order of the members.
    auto reponse = b.appel("rulva_alertes");
    ASSERT_TRUE(reponse.acceptee) << reponse.json;
    EXPECT_EQ(reponse.json, R"({"etag":"\"n9\"","liste":[)" + objet + "]}");
}

TEST(AlertesRulva, une_etiquette_qu_aucun_en_tete_ne_peut_porter_est_laissee_et_la_liste_entiere_demandee) {
    BancGestion b;
    b.faux.fixer_notifications({{{"notification_id", 1}}});
    // The CR LF in this tag would end the header line and begin another one, X-Injecte. The whole
    // tag is left out, not cleaned, and the request goes out as if no tag had been given.
    auto alertes = b.ok("rulva_alertes", {{"etag", "\"n1\"\r\nX-Injecte: oui"}});
    EXPECT_EQ(alertes["liste"].size(), 1u);
    ASSERT_EQ(b.faux.nombre_de_requetes(), 1u);
    EXPECT_FALSE(b.faux.requetes()[0].en_tete("If-None-Match"));
    EXPECT_FALSE(b.faux.requetes()[0].en_tete("X-Injecte"));
}

// ---- mentions and shared items ---------------------------------------------------------

TEST(MentionsTalk, la_recherche_part_telle_quelle_et_la_reponse_garde_l_ordre_du_service_au_plus_8) {
    BancGestion b;
    std::vector<json> participants;
    // Ten entries and one more below exceed the limit of 8, so the first search has something to
    // cut.
    for (int i = 0; i < 10; ++i)
        participants.push_back({{"actorType", "users"}, {"actorId", "u" + std::to_string(i)}, {"displayName", "U"}});
    participants.push_back({{"actorType", "users"}, {"actorId", "é/.. x"}});
    b.faux.fixer_participants("abc", participants);
    auto toutes = b.ok("talk_mentions", {{"token", "abc"}, {"recherche", ""}});
    ASSERT_EQ(toutes.size(), 8u);
    // The whole object is compared, so a further member in the answer would fail the test too.
    EXPECT_EQ(toutes[0], json::parse(R"({"id":"u0","label":"U","source":"users","mentionId":"u0"})"));
    // The trailing space is part of the search and is not trimmed, unlike a poll's question or a
    // group's name.
    auto une = b.ok("talk_mentions", {{"token", "abc"}, {"recherche", "é/.. "}});
    ASSERT_EQ(une.size(), 1u);
    EXPECT_EQ(une[0]["id"], "é/.. x");
    const std::string mentions = "GET " + api_talk + "/v1/chat/abc/mentions?search=";
    // An empty search still sends its parameter. In the second line é becomes C3 A9, the slash 2F,
    // each dot 2E and the space 20.
    EXPECT_EQ(b.journal(), (Lignes{mentions + "&limit=8&includeStatus=0",
                                   mentions + "%C3%A9%2F%2E%2E%20&limit=8&includeStatus=0"}));
    EXPECT_EQ(b.rejet("talk_mentions", {{"token", "partie"}, {"recherche", ""}})["genre"], "introuvable");
}

TEST(PartagesTalk, l_apercu_par_sorte_et_les_pages_d_une_sorte) {
    BancGestion b;
    // With nothing shared, the overview is an empty object because it is keyed by kind, while the
    // page of one kind is an empty list.
    EXPECT_EQ(b.ok("talk_partages", {{"token", "abc"}}), json::object());
    EXPECT_EQ(b.ok("talk_partages_sorte", {{"token", "abc"}, {"sorte", "file"}}), json::array());
    // Media goes in before file, and file 2 before file 6, so the orders checked below cannot come
    // from the order of insertion.
    b.faux.ajouter_partage("abc", "media", {{"id", 4}, {"token", "abc"}});
    b.faux.ajouter_partage("abc", "file", {{"id", 2}, {"token", "abc"}});
    b.faux.ajouter_partage("abc", "file", {{"id", 6}, {"token", "abc"}});
    const std::string apercu = b.appel("talk_partages", {{"token", "abc"}}).json;
    // Checked on the raw text, which shows the order of the kinds: file before media, and within
    // file the newest id, 6, first.
    EXPECT_TRUE(apercu.starts_with(R"({"file":[{"id":6,)")) << apercu;
    EXPECT_NE(apercu.find(R"(],"media":[{"id":4,)"), std::string::npos) << apercu;
    // A null "avant" means the same as leaving it out: the first page, with no lastKnownMessageId
    // in the request.
    auto page = b.ok("talk_partages_sorte", {{"token", "abc"}, {"sorte", "file"}, {"avant", nullptr}});
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0]["id"], 6);
    (void)b.ok("talk_partages_sorte", {{"token", "abc"}, {"sorte", "sorte inconnue&x=1"}, {"avant", 5}});
    const std::string partages = "GET " + api_talk + "/v1/chat/abc/share";
    // The unknown kind is sent to the service, not refused here. Its "&" and "=" are encoded as
    // %26 and %3D, so they stay inside objectType instead of adding a parameter x. An "avant" of 5
    // becomes lastKnownMessageId=5.
    EXPECT_EQ(b.journal(2), (Lignes{partages + "/overview?limit=20", partages + "?objectType=file&limit=50",
                                    partages + "?objectType=sorte%20inconnue%26x%3D1&limit=50&lastKnownMessageId=5"}));
    EXPECT_TRUE(b.evenements().empty());
    EXPECT_TRUE(b.rien_d_ecrit());
}

}  // namespace
}  // namespace foliens::app
