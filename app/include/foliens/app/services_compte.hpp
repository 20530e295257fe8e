#pragma once

// The account services as the application provides them (the neighbours that
// the account operations call: chat, cloud, union data, votes…), for the
// families that run account operations of their own.

#include <memory>

#include <foliens/app/application.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/etats.hpp>

namespace foliens::api {
class ServicesCompte;
}

namespace foliens::app {

[[nodiscard]] std::unique_ptr<api::ServicesCompte> services_compte(Application& app, Etat& etat);

/// The union server's client of the signed-in account; none: refused as a missing state.
[[nodiscard]] std::expected<api::ClientApi, Rejet> client_du_compte(const Contexte& ctx, const Etat& etat);

}  // namespace foliens::app
