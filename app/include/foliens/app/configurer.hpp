#pragma once

// The set-up: builds the long-lived services, registers the nine managed
// states in their order, prepares the folders the page may load files from,
// starts the background tasks and connects the deep links. The families'
// steps are the functions of familles.hpp.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <foliens/app/application.hpp>

namespace foliens::app {

/// What the set-up needs of the platform for the deep links.
struct Liens {
    /// The links of the application's scheme the process was started with.
    std::vector<std::string> depart;
    /// Subscribes the listener of links received later (payload: a JSON array
    /// of link texts); null in tests that do not need it.
    std::function<void(std::function<void(std::string charge)>)> ecouter;
};

/// The union-server address from the value of FOLIENS_SERVEUR (nullopt when
/// unset): the value when it is an https URL, or an http URL of a loopback
/// host; the built-in default otherwise, silently.
[[nodiscard]] std::string adresse_du_serveur(std::optional<std::string_view> variable);

/// Every step after the window's, in order. Never fails towards its caller;
/// stops the process with "client HTTP …" only when no union-server client can
/// be built. Callable from any thread: the program runs it off the window's
/// thread, with the dispatcher holding the calls until it returns.
void configurer(Application& app, Liens liens);

/// The deep-link listener: each link of the application's scheme goes to the
/// member invitation, else to the waiter of `Etat::attente_lien`, else is dropped.
void traiter_liens(Application& app, std::string_view charge);

/// Whether a link is of the application's own scheme.
[[nodiscard]] bool lien_de_l_application(const Application& app, std::string_view lien);

}  // namespace foliens::app
