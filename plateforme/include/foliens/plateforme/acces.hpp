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

}  // namespace foliens::plateforme
