/*
 * Supplies the record types that the JSON reading and member tests share, each paired with a
 * `decrire_json` overload that ties JSON names to members. The overload's pointer parameter is
 * unnamed, so only its type picks the description. A description also fixes the array form: the
 * n-th entry goes to the n-th `membre` listed. The defaulted comparisons let a test check a whole
 * record at once. Expected error texts quote type names, member names and member counts from here,
 * so a change to a description changes those texts too.
 */
#pragma once

// Sample records for the JSON tests: one of 23 members with one required,
// a pending send with optional members, a move with two required members,
// and a record of strict scalars.

#include <foliens/commun/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace foliens::commun::exemples {

enum class Etat { Ouvert, Ferme, Archive };

// Matching is by exact case: "ouvert" reads, while "Ouvert" is refused as an unknown variant. The
// order of the variants is the order in which that error lists them.
constexpr auto decrire_json(const Etat*) {
    return enumeration("Etat", variante(Etat::Ouvert, "ouvert"), variante(Etat::Ferme, "ferme"),
                       variante(Etat::Archive, "archive"));
}

struct Message {
    std::int64_t id = 0;
    std::string token;
    std::string actorType;
    std::string actorId;
    std::string actorDisplayName;
    std::int64_t timestamp = 0;
    std::string message;
    // Starts as null, and so does a record read without it: `[7]` equals a default Message whose
    // id alone is 7.
    nlohmann::json messageParameters;
    std::string systemMessage;
    std::string messageType;
    bool isReplyable = false;
    std::string referenceId;
    std::map<std::string, std::int64_t> reactions;
    std::vector<std::string> reactionsSelf;
    bool markdown = false;
    std::int64_t lastEditTimestamp = 0;
    std::string lastEditActorDisplayName;
    nlohmann::json parent;
    nlohmann::json metaData;
    std::int64_t threadId = 0;
    std::string threadTitle;
    std::int64_t threadReplies = 0;
    bool isThread = false;

    bool operator==(const Message&) const = default;
};

// The order here must stay in step with the full array in the reading tests, where entry 2 is the
// token and entry 23 is isThread. Adding a member changes the 23 and 24 in the expected length
// errors, and a new required member would make `[7]` fail.
constexpr auto decrire_json(const Message*) {
    using M = Message;
    constexpr auto d = Absent::Defaut;
    return enregistrement(
        "Message", membre("id", &M::id, Absent::Erreur), membre("token", &M::token, d),
        membre("actorType", &M::actorType, d), membre("actorId", &M::actorId, d),
        membre("actorDisplayName", &M::actorDisplayName, d), membre("timestamp", &M::timestamp, d),
        membre("message", &M::message, d), membre("messageParameters", &M::messageParameters, d),
        membre("systemMessage", &M::systemMessage, d), membre("messageType", &M::messageType, d),
        membre("isReplyable", &M::isReplyable, d), membre("referenceId", &M::referenceId, d),
        membre("reactions", &M::reactions, d), membre("reactionsSelf", &M::reactionsSelf, d),
        membre("markdown", &M::markdown, d), membre("lastEditTimestamp", &M::lastEditTimestamp, d),
        membre("lastEditActorDisplayName", &M::lastEditActorDisplayName, d),
        membre("parent", &M::parent, d), membre("metaData", &M::metaData, d),
        membre("threadId", &M::threadId, d), membre("threadTitle", &M::threadTitle, d),
        membre("threadReplies", &M::threadReplies, d), membre("isThread", &M::isThread, d));
}

// A pending send: `erreur` must be reached by the array form, `compte` not.
struct Envoi {
    std::string id;
    std::string commande;
    nlohmann::json corps;
    std::uint64_t cree_ms = 0;
    std::uint32_t essais = 0;
    Etat etat = Etat::Ouvert;
    // Nothing when an object leaves it out, yet an array must go as far as its seventh place, if
    // only with null.
    std::optional<std::string> erreur;
    std::optional<std::string> compte;

    bool operator==(const Envoi&) const = default;
};

// Six entries in array form fail with "invalid length 6" because `erreur` is the seventh member;
// seven entries pass because `compte`, the eighth, falls back to its default.
constexpr auto decrire_json(const Envoi*) {
    return enregistrement("Envoi", membre("id", &Envoi::id, Absent::Erreur),
                          membre("commande", &Envoi::commande, Absent::Erreur),
                          membre("corps", &Envoi::corps, Absent::Erreur),
                          membre("cree_ms", &Envoi::cree_ms, Absent::Erreur),
                          membre("essais", &Envoi::essais, Absent::Erreur),
                          membre("etat", &Envoi::etat, Absent::Erreur),
                          membre("erreur", &Envoi::erreur, Absent::Aucun),
                          membre("compte", &Envoi::compte, Absent::Defaut, Ecrit::OmisSiAucun));
}

// Its two members stay in this order because the tests build it as `Deplacement{"a", "b"}` and
// read it from `["a","b"]`.
struct Deplacement {
    std::string de;
    std::string vers;

    bool operator==(const Deplacement&) const = default;
};

constexpr auto decrire_json(const Deplacement*) {
    return enregistrement("Deplacement", membre("de", &Deplacement::de, Absent::Erreur),
                          membre("vers", &Deplacement::vers, Absent::Erreur));
}

// Strict scalars, all with defaults.
struct Scalaires {
    std::uint32_t u32 = 0;
    std::int32_t i32 = 0;
    std::uint64_t u64 = 0;
    std::int64_t i64 = 0;
    std::uint8_t u8 = 0;
    double f64 = 0.0;
    std::string texte;
    bool booleen = false;
    std::vector<std::uint32_t> liste;
    std::map<std::string, std::string> carte;
    std::optional<std::string> option;
    std::optional<Deplacement> deplacement;
    Etat etat = Etat::Ouvert;

    bool operator==(const Scalaires&) const = default;
};

// With no required member, a text can name just the member under test: `{"u32":-1}` can fail on
// u32 and on nothing else.
constexpr auto decrire_json(const Scalaires*) {
    using S = Scalaires;
    constexpr auto d = Absent::Defaut;
    return enregistrement("Scalaires", membre("u32", &S::u32, d), membre("i32", &S::i32, d),
                          membre("u64", &S::u64, d), membre("i64", &S::i64, d),
                          membre("u8", &S::u8, d), membre("f64", &S::f64, d),
                          membre("texte", &S::texte, d), membre("booleen", &S::booleen, d),
                          membre("liste", &S::liste, d), membre("carte", &S::carte, d),
                          membre("option", &S::option, d),
                          membre("deplacement", &S::deplacement, d), membre("etat", &S::etat, d));
}

} // namespace foliens::commun::exemples
