#pragma once

// The sends to the union server that outlive one command: the box of pending
// sends with its replay, and the journal send pass with its driver.

#include <expected>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include <foliens/app/application.hpp>
#include <foliens/app/erreurs.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/journal/envoi.hpp>
#include <foliens/journal/envois.hpp>
#include <foliens/journal/journal.hpp>

namespace foliens::api {
class ClientApi;
}

namespace foliens::app {

// ---- The box of pending sends ----

/// The box as the application reaches it: its data folder, its events and the
/// box lock of `EtatEnvois` (none when that state is not registered).
[[nodiscard]] journal::ContexteBoite contexte_boite(Application& app);

/// The sign-out's giving up of the account's pending sends.
void abandonner_envois_du_compte(Application& app);
/// The device wipe's deletion of the box, under the box lock.
void effacer_boite_envois(Application& app);

/// Sends the current account's pending sends, oldest first; answers what the
/// server accepted ({chemin, id, reponse} each), or the box's failure.
[[nodiscard]] std::expected<nlohmann::json, ErreurCommande> rejouer_envois(Application& app);

// ---- The journal send pass ----

/// The part of the union-server client that the send pass uses; null client:
/// never signed in.
[[nodiscard]] std::unique_ptr<journal::ClientEnvoi> client_envoi(std::shared_ptr<api::ClientApi> client);

/// One run of the send pass: the counts answered to the interface, or the text
/// of a failure (no root, the merge, or a pass stopped for want of sign-in or
/// because the server no longer accepts the device or the application).
[[nodiscard]] std::expected<journal::EtatAnnonces, std::string> lancer_envoi_annonces(Application& app,
                                                                                     Etat& etat);
/// The task form run after a cloud synchronisation: the answer is dropped.
void tache_annonces(Application& app);

}  // namespace foliens::app
