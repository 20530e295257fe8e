#pragma once

// Calls: the call client of the current call (kept in `EtatAppel`) and its
// requests, and the commands appel_preparer, appel_rejoindre, appel_drapeaux,
// appel_pairs and appel_raccrocher. The interface runs the media and the
// signalling; the back end enters the room, reads the signalling settings,
// joins and leaves the call with the user's cloud credentials.
//
// One call at a time: `appel_preparer` leaves the previous call first. The
// call client has a cookie store of its own, so that the room session's
// cookie goes with this call's requests and with no other's.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <foliens/app/application.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/rulva/talk_client.hpp>

namespace foliens::app {

/// The client of one call: the chat client's settings with a 45 s time-out
/// (counted twice) and a cookie store, and the room's token.
struct AppelEnCours {
    rulva::ClientTalk client;
    std::string token;
};
using ClientAppel = AppelEnCours;

/// Builds the call client for a room (the credentials taken over).
[[nodiscard]] rulva::ResultatRulva<std::shared_ptr<ClientAppel>> client_appel(rulva::Identifiants identifiants,
                                                                              std::string token,
                                                                              rulva::ReglagesTalk reglages = {});
/// One request of the call API: "data" of the answer's "ocs" (null when absent).
[[nodiscard]] rulva::ResultatRulva<nlohmann::json> requete_ocs(const ClientAppel& appel, std::string methode,
                                                               std::string_view chemin,
                                                               const std::optional<nlohmann::json>& corps = std::nullopt);

/// 1 in the call, + 2 with audio, + 4 with video.
[[nodiscard]] std::int64_t drapeaux_appel(bool audio, bool video) noexcept;

[[nodiscard]] rulva::ResultatRulva<std::string> entrer_salle(const ClientAppel& appel);
[[nodiscard]] rulva::ResultatRulva<nlohmann::json> lire_reglages_signalisation(const ClientAppel& appel);
[[nodiscard]] rulva::ResultatRulva<void> rejoindre_appel(const ClientAppel& appel, std::int64_t drapeaux);
[[nodiscard]] rulva::ResultatRulva<void> regler_drapeaux_appel(const ClientAppel& appel, std::int64_t drapeaux);
[[nodiscard]] rulva::ResultatRulva<nlohmann::json> lire_appel(const ClientAppel& appel);
[[nodiscard]] rulva::ResultatRulva<void> quitter_appel(const ClientAppel& appel);
[[nodiscard]] rulva::ResultatRulva<void> sortir_salle(const ClientAppel& appel);

/// The settings of the call clients the commands build (tests shorten them).
void fixer_reglages_appel(rulva::ReglagesTalk reglages);

/// Leaves the current call, if any (errors dropped), and empties the call
/// state: for the chat wipe and the change of cloud account, so that a call
/// never outlives the credentials it was built with.
void abandonner_appel(Application& app);

}  // namespace foliens::app
