#pragma once

// The room watcher: while the interface follows one chat room, one watcher
// keeps that room's copy current and pushes each new message as
// "talk-messages". Each cycle reads the room's cursor, then either fetches
// the newest page (no message known yet) or long-polls for newer messages,
// merges and emits what came, and pauses by the outcome on the current clock:
//
//   new messages, or nothing new (304)   next cycle at once
//   an empty page                         5 s
//   unreachable, 429, 5xx                 10 s
//   any other cloud error                 30 s
//   the room gone (404)                   one "talk-salle-close" {token}, then the end
//
// A watcher ends, silently, at the start of a cycle once the follow counter
// `EtatTalk::suivis` has moved on (the next `talk_suivre`, or a wipe of the
// chat caches) or the cloud credentials are gone; an answer on its way is
// still merged and emitted, but a long poll that is only waiting is given up
// and a pause cut short, so that switching rooms quickly never piles up
// retired watchers that hold a worker of the blocking pool and a request on
// the service for up to 50 s each. It keeps the highest id it received as a floor for its cursor,
// so a copy that cannot be written never makes it ask for the same page again
// and again without a pause. Its merges carry the wipe generation of their
// cycle: a batch that arrives after a wipe is neither written nor emitted.
//
// The watcher runs its whole life on the blocking pool (its long poll blocks
// up to 50 s), never on a worker of the task pool.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <foliens/app/application.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/rulva/lib.hpp>
#include <foliens/rulva/talk_client.hpp>

namespace foliens::app {

/// The long poll ended without a newer message (HTTP 304).
struct RienDeNeuf {
    friend bool operator==(const RienDeNeuf&, const RienDeNeuf&) = default;
};
/// What one watcher cycle brings back: a page, nothing new, or the cloud
/// error itself (the watcher tells its kinds apart).
using IssueGuet = std::variant<rulva::PageMessages, RienDeNeuf, rulva::ErreurRulva>;

/// One request of a watcher cycle: the newest 100 messages when `dernier_connu`
/// is 0 (a 304 there is an empty page), else the 30 s long poll after it,
/// given up (an unreachable error) once `abandonner` answers true while no
/// byte of the answer has come.
[[nodiscard]] IssueGuet guetter_messages(const rulva::Identifiants& identifiants, std::string_view token,
                                         std::int64_t dernier_connu, std::function<bool()> abandonner = {});

/// The watcher of `token` with its start value of the follow counter; runs
/// until it ends (blocking). `talk_suivre` starts it on the blocking pool.
void suivre_salle(Application& app, std::string token, std::uint64_t depart);

/// Adds 1 to the follow counter and, with a token, starts its watcher on
/// the blocking pool without waiting for it. Answers the new counter value.
std::uint64_t suivre(Application& app, std::optional<std::string> token);

/// Adds 1 to the follow counter and wakes the watchers in their pause, so
/// that every watcher running ends at once, or after the answer on its way.
/// Answers the new counter value.
std::uint64_t retirer_veilles(EtatTalk& talk);

/// Watchers of this process still running (tests wait for them to end).
[[nodiscard]] std::size_t veilles_en_cours();

}  // namespace foliens::app
