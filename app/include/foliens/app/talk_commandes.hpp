#pragma once

// The chat commands and the work they share: the command frame (credentials
// first, the requests on the blocking pool, every failure as {genre, message}),
// the capabilities cache, and the outbox with its attempts and passes.
//
// Every command that makes a request runs as Mode::Bloquant: the whole
// command, and any wait for the outbox lock, is on the blocking pool and never
// holds a worker of the task pool.

#include <cstdint>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include <foliens/app/application.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/app/talk.hpp>
#include <foliens/rulva/talk_client.hpp>

namespace foliens::app {

/// The chat client's settings of this process (tests shorten its delays).
[[nodiscard]] rulva::ReglagesTalk reglages_talk();
void definir_reglages_talk(rulva::ReglagesTalk reglages);

/// The client of one job, or the chat error of its failure.
[[nodiscard]] std::expected<rulva::ClientTalk, ErreurTalk> client_de(const rulva::Identifiants& identifiants);

/// The capabilities of the connected account: the cached ones unless
/// `rafraichir`, else read and cached; none without credentials or on failure.
[[nodiscard]] std::optional<Capacites> capacites_talk(const Etat& etat, EtatTalk& talk, bool rafraichir);
/// The attachments folder: the capabilities' `dossier_pieces`, else "/Talk".
[[nodiscard]] std::string dossier_pieces_talk(const Etat& etat, EtatTalk& talk);

// ---- the outbox ---------------------------------------------------------------

/// The outcome of one attempt.
struct Envoye {
    Message message;
};
struct Passager {};
struct Rejete {
    rulva::ErreurRulva erreur;
};
using IssueEnvoi = std::variant<Envoye, Passager, Rejete>;

/// Unreachable, 429 and 5xx.
[[nodiscard]] bool echec_passager(const rulva::ErreurRulva& erreur);
/// One attempt for the entry. An entry already tried (`essais` above 0, a
/// post noted on disk with no outcome: `en_suspens`, or tried by this process
/// without the outcome being recorded) is first looked for among the room's
/// 50 newest messages.
[[nodiscard]] IssueEnvoi envoyer_en_attente(const rulva::ClientTalk& client, EtatTalk& talk, const EnAttente& entree,
                                            bool en_suspens = false);

/// One outbox pass for the connected account; skipped when the outbox lock
/// is held. Blocks while it sends: run it on the blocking pool or a loop thread.
void relancer_file(Application& app);
/// One pass on the blocking pool, not waited for.
void relancer_une_fois(Application& app);
/// Every 20 s (on the current clock), one pass, until `arret` is asked.
void relancer_periodiquement(Application& app, std::stop_token arret = {});
/// At sign-out or account change: waits for the outbox lock, one last pass,
/// then the chat caches wiped. Answers the number of messages left unsent.
std::size_t vider_talk_au_depart(Application& app);

}  // namespace foliens::app
