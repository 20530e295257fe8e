// The chat service's replies read into their records (`lire_ocs`), beside
// the floor: nlohmann's event parser scanning the same bytes with a handler
// that keeps nothing (every token read and checked, no value built). A room
// list of 500 rooms with their last message (about 1 MB) and a history page
// of 100 messages. Measure and floor take turns going first.

#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <foliens/rulva/talk.hpp>

#include "balayage.hpp"
#include "plancher.hpp"

namespace {

using nlohmann::json;

// Everything that varies comes from `id`, so two runs build the same bytes. The text ends with 120
// + id % 200 'x': id 1 gives 121 of them, id 199 gives 319, and id 200 falls back to 120.
json message(int id, const std::string& salle) {
    // nlohmann turns a list into an object when each element is a pair that begins with a string;
    // `reactions` below relies on the same rule, while `reactionsSelf` asks for an array by name.
    return json{{"id", id},
                {"token", salle},
                {"actorType", "users"},
                {"actorId", "membre" + std::to_string(id % 37)},
                {"actorDisplayName", "Membre n° " + std::to_string(id % 37) + " — Équipe"},
                {"timestamp", 1'765'000'000 + id},
                {"message", "Réunion du comité local : ordre du jour, griefs en cours, cotisations et " +
                                std::string(120 + id % 200, 'x')},
                {"messageParameters", json::object()},
                {"systemMessage", ""},
                {"messageType", "comment"},
                {"isReplyable", true},
                {"referenceId", "ref-" + std::to_string(id)},
                {"parent", nullptr},
                {"reactions", {{"👍", id % 5}, {"❤", id % 3}}},
                {"reactionsSelf", json::array({"👍"})},
                {"markdown", true},
                {"lastEditTimestamp", 0},
                {"lastEditActorDisplayName", ""},
                {"threadId", 0},
                {"isThread", false},
                {"threadTitle", ""},
                {"threadReplies", 0},
                {"metaData", nullptr}};
}

// The token goes both into the room and into its last message, so the two agree. The description
// runs from 400 to 699 characters: n = 0 gives 400, n = 299 gives 699, n = 300 gives 400 again.
json salle(int n) {
    const std::string token = "salle" + std::to_string(n);
    return json{{"token", token},
                {"type", 2},
                {"name", "Section " + std::to_string(n)},
                {"displayName", "Section locale " + std::to_string(n) + " — négociation"},
                {"description", std::string(400 + n % 300, 'd')},
                {"objectType", ""},
                {"objectId", ""},
                {"unreadMessages", n % 12},
                {"unreadMention", n % 7 == 0},
                {"unreadMentionDirect", false},
                {"lastActivity", 1'765'000'000 + n},
                {"lastReadMessage", 1000 + n},
                {"lastCommonReadMessage", 990 + n},
                {"lastMessage", message(100'000 + n, token)},
                {"notificationLevel", 1},
                {"isFavorite", n % 9 == 0},
                {"isArchived", false},
                {"readOnly", 0},
                {"canLeaveConversation", true},
                {"participantType", 3},
                {"hasCall", false},
                {"permissions", 254},
                {"lastPinnedId", 0},
                {"hiddenPinnedId", 0}};
}

// Takes the tree by value so that a caller can move it in: 500 rooms reach the text without a deep
// copy.
std::string enveloppe(json data) {
    return json{{"ocs", {{"meta", {{"status", "ok"}, {"statuscode", 200}, {"message", "OK"}}}, {"data", std::move(data)}}}}
        .dump();
}

// Built once, at the first call, then shared by reference. That call is an argument of `lire`, so
// the building is over before the measure starts.
const std::string& liste_des_salles() {
    static const std::string texte = [] {
        json salles = json::array();
        for (int n = 0; n < 500; ++n) salles.push_back(salle(n));
        return enveloppe(std::move(salles));
    }();
    return texte;
}

const std::string& historique() {
    static const std::string texte = [] {
        json messages = json::array();
        // Ids 1 to 100 give texts ending in 121 to 220 'x', all in the one room.
        for (int id = 1; id <= 100; ++id) messages.push_back(message(id, "salle1"));
        return enveloppe(std::move(messages));
    }();
    return texte;
}

// `P` is the type the reply's data is read into. Both sides get the same `corps` by reference, so
// neither pays for a copy.
template <class P>
void lire(benchmark::State& etat, const std::string& corps) {
    etat.counters["octets"] = static_cast<double>(corps.size());
    banc::au_plancher(
        etat, [] {},
        [&] {
            // The records are also destroyed inside this lambda, so freeing them belongs to the
            // call.
            auto lu = foliens::rulva::lire_ocs<P>(corps);
            benchmark::DoNotOptimize(lu);
            return lu.has_value();
        },
        [&] {
            // A new handler for each pass; `sax_parse` returns false on malformed text.
            Balayage balayage;
            return json::sax_parse(corps, &balayage);
        },
        banc::Ordre::EnAlternance);
}

void lire_ocs_500_salles(benchmark::State& etat) { lire<std::vector<foliens::rulva::Salle>>(etat, liste_des_salles()); }
void lire_ocs_100_messages(benchmark::State& etat) { lire<std::vector<foliens::rulva::Message>>(etat, historique()); }

}  // namespace

// With manual time, the library reports the durations handed to it, not its own clock around the
// loop.
BENCHMARK(lire_ocs_500_salles)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(lire_ocs_100_messages)->UseManualTime()->Unit(benchmark::kMicrosecond);
