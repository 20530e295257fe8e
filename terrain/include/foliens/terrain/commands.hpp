#pragma once

// The command handler of the plugin: the shell hands it every call named
// "plugin:terrain|…", with the prefix removed, and its JSON arguments.

#include <optional>
#include <string>
#include <string_view>

#include <foliens/terrain/lib.hpp>

namespace foliens::terrain {

inline constexpr std::string_view PREFIXE_TERRAIN = "plugin:terrain|";

/// One answer: the JSON text of the value, or of the rejection (a JSON string).
struct ReponseTerrain {
    bool acceptee = false;
    std::string json;
};

/// Runs one of the six commands (name compared exactly) and answers it;
/// none for any other name, which the shell then refuses as not existing.
[[nodiscard]] std::optional<ReponseTerrain> repartir_commande_terrain(Terrain& terrain, std::string_view commande,
                                                                      std::string_view arguments);

/// The same for a full call name: none unless it starts with the prefix.
[[nodiscard]] std::optional<ReponseTerrain> repondre_appel_terrain(std::string_view nom, std::string_view arguments);

}  // namespace foliens::terrain
