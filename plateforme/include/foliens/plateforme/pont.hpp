#pragma once

// The seam between the platform layer (window, web view, local test server)
// and the application: calls from the page go to a Distributeur, events go
// out through an Emetteur.

#include <functional>
#include <string>
#include <string_view>
#include <optional>
#include <utility>
#include <vector>

namespace foliens::plateforme {

// One call from the page.
struct Appel {
    std::string nom;          // command name, "plugin:terrain|…" included
    std::string arguments;    // JSON object text of the arguments; "{}" when none
    std::optional<std::string> corps;  // raw body of a raw-body command (fichier_depose)
    std::vector<std::pair<std::string, std::string>> entetes;  // its headers, names lower-case
};

// The single answer to a call: accepted with the command's JSON value text,
// or rejected with the rejection's JSON value text (a string or an object).
struct Reponse {
    bool acceptee = false;
    std::string json;
};

// Called exactly once per call, from any thread.
using Repondre = std::move_only_function<void(Reponse)>;

// Implemented by the application: routes one call. It may answer before it
// returns (synchronous commands) or later from any thread (task commands).
using Distributeur = std::function<void(Appel, Repondre)>;

// Implemented by the platform: an event by name with its JSON payload text,
// sent to every page (window and test-server clients). Callable from any thread.
class Emetteur {
public:
    virtual ~Emetteur() = default;
    virtual void emettre(std::string_view nom, std::string json) = 0;
};

// The handler of the page's calls "plugin:terrain|…" (recordings and scans),
// on the main loop after their access check: the answer to one call, or none
// when the name is not one of the module's commands ("Command … not found").
using TraitantTerrain = std::function<std::optional<Reponse>(std::string_view nom, std::string_view arguments)>;

// Registers that handler (before `lancer`; a later one replaces it). Until
// one is registered, those calls go to the Distributeur like the others.
void enregistrer_module_terrain(TraitantTerrain traitant);

}  // namespace foliens::plateforme
