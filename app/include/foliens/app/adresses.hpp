#pragma once

// Which server addresses the application talks to.

#include <expected>
#include <string>
#include <string_view>

#include <foliens/commun/url.hpp>

namespace foliens::app {

/// The built-in default address of the union server (a build setting).
[[nodiscard]] std::string adresse_serveur_defaut();

/// True for "localhost", 127.0.0.0/8 and [::1].
[[nodiscard]] bool hote_boucle_locale(std::string_view hote);

/// An absolute https URL, or an http URL of a loopback host (test servers):
/// bearer tokens and update packages never travel in the clear over a network.
/// The error says why the address is refused.
[[nodiscard]] std::expected<commun::Url, std::string> adresse_sure(std::string_view adresse);

}  // namespace foliens::app
