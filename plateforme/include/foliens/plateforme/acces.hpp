#pragma once

// Access check of the add-on commands ("plugin:NAME|command"). The page's
// own application commands do not pass through it.

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace foliens::plateforme {

// Where the calling page was served from.
enum class Origine {
    Locale,    // the embedded page of the program
    Distante,  // anything else
};

// The resolved table: every add-on command the window "main" may call.
[[nodiscard]] std::span<const std::string_view> commandes_autorisees();

// Allowed, or the refusal text "Command NAME not allowed by ACL".
[[nodiscard]] std::expected<void, std::string> verifier_acces(
    std::string_view commande, std::string_view fenetre, Origine origine);

// Whether an address is the embedded page's own origin ("foliens://app" or
// beneath it).
[[nodiscard]] bool est_adresse_page(std::string_view adresse);

// A capture device a page asks for.
enum class Peripherique {
    Micro,
    Camera,
    Ecran,  // screen or window sharing
};

// The devices asked for in one request, and the address of the page asking.
// Granted (microphone, camera, screen) only to the embedded page.
[[nodiscard]] bool accorder_peripheriques(std::span<const Peripherique> demandes, std::string_view adresse);

}  // namespace foliens::plateforme
