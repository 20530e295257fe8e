#pragma once

// Files dropped on the window: each is stored under <data>/deposes/<uuid>/ and
// its path answered, so the page can hand it on like a file dropped from disk.
// Sub-folders more than a day old go at the next drop.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include <foliens/app/application.hpp>
#include <foliens/app/erreurs.hpp>

namespace foliens::app {

/// The name under which a file named by the page is stored: its last
/// component, the characters Windows refuses and the control characters
/// turned to "_", trimmed, without leading dots ("photo.jpg" when nothing is
/// left), cut at a character boundary to 255 bytes with its extension kept.
[[nodiscard]] std::string nom_fichier_depose(std::string_view nom);

/// The header "x-nom" as the dropped file's name: visible ASCII only, "%XX"
/// sequences decoded, read as UTF-8 with losses.
[[nodiscard]] std::string nom_de_l_en_tete(std::string_view valeur);

class Table;

/// Stores one dropped file (`corps` null: the call carried no raw body); its full path.
[[nodiscard]] std::expected<std::string, ErreurCommande> recevoir_fichier_depose(
    Application& app, const std::string* corps,
    const std::vector<std::pair<std::string, std::string>>& entetes);

/// Drops older than this go at the next drop (strictly older).
inline constexpr std::int64_t age_max_depose_ms = 86'400'000;

/// Adds `fichier_depose` (synchronous, raw body) to the table.
void enregistrer_commandes_deposes(Table& table);

}  // namespace foliens::app
