#pragma once

// The account services as the application provides them (the neighbours that
// the account operations call: chat, cloud, union data, votes…), for the
// families that run account operations of their own.

#include <memory>

#include <foliens/app/application.hpp>
#include <foliens/app/etats.hpp>

namespace foliens::api {
class ServicesCompte;
}

namespace foliens::app {

[[nodiscard]] std::unique_ptr<api::ServicesCompte> services_compte(Application& app, Etat& etat);

}  // namespace foliens::app
