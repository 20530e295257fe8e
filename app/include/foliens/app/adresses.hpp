#pragma once

// Which server addresses the application talks to.

#include <expected>
#include <string>
#include <string_view>

#include <foliens/commun/url.hpp>

namespace foliens::app {

/// The built-in default address of the union server (a build setting).
[[nodiscard]] std::string adresse_serveur_defaut();

/// The https-or-loopback rule of every address a token or a package travels
/// to (commun's, shared with the cloud client).
using commun::adresse_sure;
using commun::hote_boucle_locale;

}  // namespace foliens::app
