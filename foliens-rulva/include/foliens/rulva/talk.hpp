#pragma once

// The chat service's records and its reply envelope.
//
// Every reply of the chat service is {"ocs":{"meta":…,"data":<payload>}}; only
// "data" is read, straight into its records (`lire_ocs<P>`). The records keep
// the service's camelCase names and are lenient: a member of another JSON
// type, or null, turns into a fixed value of its kind (texte_souple,
// entier_souple…), so that a loose value never makes a room or a message
// unreadable. Only `id` of `Message` and of `Sondage` is required.
//
//   auto salles = lire_ocs<std::vector<Salle>>(corps);   // or the ErreurJson with its position
//   auto message = lire_ocs<Message>(corps);
//   std::string texte = commun::ecrire_json(*message);   // 23 members, declaration order
//
// The payload types the chat client reads: Salle, Message, Sondage,
// std::vector<Salle>, std::vector<Message>, std::vector<Mention>,
// std::vector<nlohmann::json>, std::vector<nlohmann::ordered_json> (items kept
// in the service's order), nlohmann::json; and the cloud user reply
// (`lire_ocs_usager`).

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/json.hpp>

namespace foliens::rulva {

// ---- lenient kinds -------------------------------------------------------------

/// The reactions of a message, the votes of a poll: text → count, in key order.
using Comptes = std::map<std::string, std::int64_t>;

/// A text; a number, boolean, array or object as its compact JSON text; null "".
[[nodiscard]] std::string texte_souple(nlohmann::json valeur);
/// An integer fitting 64 bits signed, a text spelling one ("+42"), true 1; else 0.
[[nodiscard]] std::int64_t entier_souple(nlohmann::json valeur);
/// A boolean; a non-zero integer is true; anything else false.
[[nodiscard]] bool booleen_souple(nlohmann::json valeur);
/// An object, whole; anything else null.
[[nodiscard]] nlohmann::json objet_souple(nlohmann::json valeur);
/// The text elements of an array; anything else empty.
[[nodiscard]] std::vector<std::string> textes_souples(nlohmann::json valeur);
/// The integer elements (fitting 64 bits signed) of an array; anything else empty.
[[nodiscard]] std::vector<std::int64_t> entiers_souples(nlohmann::json valeur);
/// One entry per member of an object, a count that is no integer giving 0; anything else empty.
[[nodiscard]] Comptes comptes_souples(nlohmann::json valeur);

// ---- records ---------------------------------------------------------------------

/// One chat message (23 members).
struct Message {
    std::int64_t id = 0;
    std::string token;
    std::string actorType;
    std::string actorId;
    std::string actorDisplayName;
    std::int64_t timestamp = 0;  ///< seconds since 1970
    std::string message;
    nlohmann::json messageParameters;  ///< null or an object
    std::string systemMessage;         ///< empty for a message a person wrote
    std::string messageType;
    bool isReplyable = false;
    std::string referenceId;
    nlohmann::json parent;  ///< null or the quoted message's object, held whole
    Comptes reactions;
    std::vector<std::string> reactionsSelf;
    bool markdown = false;
    std::int64_t lastEditTimestamp = 0;
    std::string lastEditActorDisplayName;
    std::int64_t threadId = 0;
    bool isThread = false;
    std::string threadTitle;
    std::int64_t threadReplies = 0;
    nlohmann::json metaData;  ///< null or an object

    friend bool operator==(const Message&, const Message&) = default;
};

/// A room's last message: an object that reads as a message; anything else none.
[[nodiscard]] std::optional<Message> message_souple(nlohmann::json valeur);

/// One room (24 members, all with a default).
struct Salle {
    std::string token;
    std::int64_t type = 0;
    std::string name;
    std::string displayName;
    std::string description;
    std::string objectType;
    std::string objectId;
    std::int64_t unreadMessages = 0;
    bool unreadMention = false;
    bool unreadMentionDirect = false;
    std::int64_t lastActivity = 0;
    std::int64_t lastReadMessage = 0;
    std::int64_t lastCommonReadMessage = 0;
    std::optional<Message> lastMessage;
    std::int64_t notificationLevel = 0;
    bool isFavorite = false;
    bool isArchived = false;
    std::int64_t readOnly = 0;  ///< an integer, as the service sends it
    bool canLeaveConversation = false;
    std::int64_t participantType = 0;
    bool hasCall = false;
    std::int64_t permissions = 0;
    std::int64_t lastPinnedId = 0;
    std::int64_t hiddenPinnedId = 0;

    friend bool operator==(const Salle&, const Salle&) = default;
};

/// One poll (13 members; `details` held as it comes).
struct Sondage {
    std::int64_t id = 0;
    std::string question;
    std::vector<std::string> options;
    Comptes votes;  ///< "option-0" → count
    std::string actorType;
    std::string actorId;
    std::string actorDisplayName;
    std::int64_t status = 0;  ///< 0 open, 1 closed
    std::int64_t resultMode = 0;
    std::int64_t maxVotes = 0;
    std::vector<std::int64_t> votedSelf;
    std::int64_t numVoters = 0;
    nlohmann::json details;

    friend bool operator==(const Sondage&, const Sondage&) = default;
};

/// One mention suggestion.
struct Mention {
    std::string id;
    std::string label;
    std::string source;
    std::string mentionId;

    friend bool operator==(const Mention&, const Mention&) = default;
};

/// The cloud user record of GET /ocs/v2.php/cloud/user, read by the chat
/// client and by the cloud login's account check alike.
struct Usager {
    std::string id;
    std::optional<std::string> displayname;

    friend bool operator==(const Usager&, const Usager&) = default;
};

/// The user's `id` as text: a string unchanged, a number as the JSON writer
/// prints it (42 gives "42"); any other kind is refused with
/// "identifiant inattendu : " and the value as JSON.
[[nodiscard]] std::expected<std::string, std::string> identifiant_usager(nlohmann::json valeur);

/// A message from a JSON value held in memory (object or array form, no positions).
[[nodiscard]] std::expected<Message, commun::ErreurJson> message_depuis_valeur(nlohmann::json valeur);

/// The candidates of an array (its elements) or of an object (its values in
/// name order) that read as messages, in order; the others are dropped.
[[nodiscard]] std::vector<Message> messages_lisibles(nlohmann::json valeur);

// ---- the envelope -----------------------------------------------------------------

template <class P> struct Donnees {
    P data{};
};
struct OcsCorps {
    Usager data;
};
template <class I> struct Ocs {
    I ocs{};
};

/// The payload of a chat service reply body, or the reading error with its position.
template <class P> [[nodiscard]] std::expected<P, commun::ErreurJson> lire_ocs(std::string_view corps);
/// The cloud user reply.
[[nodiscard]] std::expected<Usager, commun::ErreurJson> lire_ocs_usager(std::string_view corps);

// ---- descriptions ---------------------------------------------------------------

constexpr auto decrire_json(const Message*) {
    using namespace foliens::commun;
    using M = Message;
    return enregistrement(
        "Message", membre_converti("id", &M::id, &entier_souple, Absent::Erreur),
        membre_converti("token", &M::token, &texte_souple),
        membre_converti("actorType", &M::actorType, &texte_souple),
        membre_converti("actorId", &M::actorId, &texte_souple),
        membre_converti("actorDisplayName", &M::actorDisplayName, &texte_souple),
        membre_converti("timestamp", &M::timestamp, &entier_souple),
        membre_converti("message", &M::message, &texte_souple),
        membre_converti("messageParameters", &M::messageParameters, &objet_souple),
        membre_converti("systemMessage", &M::systemMessage, &texte_souple),
        membre_converti("messageType", &M::messageType, &texte_souple),
        membre_converti("isReplyable", &M::isReplyable, &booleen_souple),
        membre_converti("referenceId", &M::referenceId, &texte_souple),
        membre_converti("parent", &M::parent, &objet_souple),
        membre_converti("reactions", &M::reactions, &comptes_souples),
        membre_converti("reactionsSelf", &M::reactionsSelf, &textes_souples),
        membre_converti("markdown", &M::markdown, &booleen_souple),
        membre_converti("lastEditTimestamp", &M::lastEditTimestamp, &entier_souple),
        membre_converti("lastEditActorDisplayName", &M::lastEditActorDisplayName, &texte_souple),
        membre_converti("threadId", &M::threadId, &entier_souple),
        membre_converti("isThread", &M::isThread, &booleen_souple),
        membre_converti("threadTitle", &M::threadTitle, &texte_souple),
        membre_converti("threadReplies", &M::threadReplies, &entier_souple),
        membre_converti("metaData", &M::metaData, &objet_souple));
}

constexpr auto decrire_json(const Salle*) {
    using namespace foliens::commun;
    using S = Salle;
    return enregistrement(
        "Salle", membre_converti("token", &S::token, &texte_souple),
        membre_converti("type", &S::type, &entier_souple),
        membre_converti("name", &S::name, &texte_souple),
        membre_converti("displayName", &S::displayName, &texte_souple),
        membre_converti("description", &S::description, &texte_souple),
        membre_converti("objectType", &S::objectType, &texte_souple),
        membre_converti("objectId", &S::objectId, &texte_souple),
        membre_converti("unreadMessages", &S::unreadMessages, &entier_souple),
        membre_converti("unreadMention", &S::unreadMention, &booleen_souple),
        membre_converti("unreadMentionDirect", &S::unreadMentionDirect, &booleen_souple),
        membre_converti("lastActivity", &S::lastActivity, &entier_souple),
        membre_converti("lastReadMessage", &S::lastReadMessage, &entier_souple),
        membre_converti("lastCommonReadMessage", &S::lastCommonReadMessage, &entier_souple),
        membre_converti("lastMessage", &S::lastMessage, &message_souple),
        membre_converti("notificationLevel", &S::notificationLevel, &entier_souple),
        membre_converti("isFavorite", &S::isFavorite, &booleen_souple),
        membre_converti("isArchived", &S::isArchived, &booleen_souple),
        membre_converti("readOnly", &S::readOnly, &entier_souple),
        membre_converti("canLeaveConversation", &S::canLeaveConversation, &booleen_souple),
        membre_converti("participantType", &S::participantType, &entier_souple),
        membre_converti("hasCall", &S::hasCall, &booleen_souple),
        membre_converti("permissions", &S::permissions, &entier_souple),
        membre_converti("lastPinnedId", &S::lastPinnedId, &entier_souple),
        membre_converti("hiddenPinnedId", &S::hiddenPinnedId, &entier_souple));
}

constexpr auto decrire_json(const Sondage*) {
    using namespace foliens::commun;
    using S = Sondage;
    return enregistrement(
        "Sondage", membre_converti("id", &S::id, &entier_souple, Absent::Erreur),
        membre_converti("question", &S::question, &texte_souple),
        membre_converti("options", &S::options, &textes_souples),
        membre_converti("votes", &S::votes, &comptes_souples),
        membre_converti("actorType", &S::actorType, &texte_souple),
        membre_converti("actorId", &S::actorId, &texte_souple),
        membre_converti("actorDisplayName", &S::actorDisplayName, &texte_souple),
        membre_converti("status", &S::status, &entier_souple),
        membre_converti("resultMode", &S::resultMode, &entier_souple),
        membre_converti("maxVotes", &S::maxVotes, &entier_souple),
        membre_converti("votedSelf", &S::votedSelf, &entiers_souples),
        membre_converti("numVoters", &S::numVoters, &entier_souple),
        membre("details", &S::details, Absent::Defaut));
}

constexpr auto decrire_json(const Mention*) {
    using namespace foliens::commun;
    return enregistrement("Mention", membre_converti("id", &Mention::id, &texte_souple),
                          membre_converti("label", &Mention::label, &texte_souple),
                          membre_converti("source", &Mention::source, &texte_souple),
                          membre_converti("mentionId", &Mention::mentionId, &texte_souple));
}

constexpr auto decrire_json(const Usager*) {
    using namespace foliens::commun;
    return enregistrement("Usager", membre_converti("id", &Usager::id, &identifiant_usager, Absent::Erreur),
                          membre("displayname", &Usager::displayname, Absent::Aucun));
}

template <class P> constexpr auto decrire_json(const Donnees<P>*) {
    using namespace foliens::commun;
    return enregistrement("Donnees", membre("data", &Donnees<P>::data, Absent::Erreur));
}
constexpr auto decrire_json(const OcsCorps*) {
    using namespace foliens::commun;
    return enregistrement("OcsCorps", membre("data", &OcsCorps::data, Absent::Erreur));
}
template <class I> constexpr auto decrire_json(const Ocs<I>*) {
    using namespace foliens::commun;
    return enregistrement("Ocs", membre("ocs", &Ocs<I>::ocs, Absent::Erreur));
}

template <class P> std::expected<P, commun::ErreurJson> lire_ocs(std::string_view corps) {
    return ESSAYER(commun::lire_json<Ocs<Donnees<P>>>(corps)).ocs.data;
}

// The nine payload readers are instantiated once, in talk.cpp.
extern template std::expected<Salle, commun::ErreurJson> lire_ocs<Salle>(std::string_view);
extern template std::expected<Message, commun::ErreurJson> lire_ocs<Message>(std::string_view);
extern template std::expected<Sondage, commun::ErreurJson> lire_ocs<Sondage>(std::string_view);
extern template std::expected<std::vector<Salle>, commun::ErreurJson> lire_ocs<std::vector<Salle>>(std::string_view);
extern template std::expected<std::vector<Message>, commun::ErreurJson>
lire_ocs<std::vector<Message>>(std::string_view);
extern template std::expected<std::vector<Mention>, commun::ErreurJson>
lire_ocs<std::vector<Mention>>(std::string_view);
extern template std::expected<std::vector<nlohmann::json>, commun::ErreurJson>
lire_ocs<std::vector<nlohmann::json>>(std::string_view);
extern template std::expected<std::vector<nlohmann::ordered_json>, commun::ErreurJson>
lire_ocs<std::vector<nlohmann::ordered_json>>(std::string_view);
extern template std::expected<nlohmann::json, commun::ErreurJson> lire_ocs<nlohmann::json>(std::string_view);

}  // namespace foliens::rulva
