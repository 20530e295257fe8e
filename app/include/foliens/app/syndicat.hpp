#pragma once

// The union data passed through to the server by path, with the offline copy
// of every read kept in the folder "syndicat" of the cache folder, and the
// union files downloaded into its sub-folder "fichiers".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <foliens/app/application.hpp>
#include <foliens/app/reponses.hpp>  // Lecture: a read's answer and a cache file
#include <foliens/commun/ids.hpp>

namespace foliens::app {

class Table;

/// The cache file of a key: "syndicat/<hash>.json"; none without a cache folder.
[[nodiscard]] std::optional<std::filesystem::path> chemin_cache(Application& app, std::string_view cle);
/// Stores a copy; failures are silent.
void ecrire_cache(Application& app, std::string_view cle, const Lecture& lecture);
/// The stored copy; none when missing, unreadable or malformed.
[[nodiscard]] std::optional<Lecture> lire_cache(Application& app, std::string_view cle);
/// The largest union file downloaded (`app_fichier`), as the chat's files; the
/// passthrough's replies stop at the union-server client's 64 MiB.
inline constexpr std::uint64_t taille_max_fichier_syndicat = 512ull << 20;

/// Removes the whole folder "syndicat" (copies, union files, synchronised data).
void vider_cache_syndicat(Application& app);

/// The `Idempotency-Key` of a write (commun's rule, shared with the pending sends).
using commun::cle_idempotence;

/// A document title made a file name: forbidden and control characters as
/// blanks, runs of white space as one blank, the first 80 characters, at most
/// `octets_nom_fichier` bytes cut at a character boundary, no trailing dots or blanks.
[[nodiscard]] std::string nom_fichier_app(std::string_view nom);
/// The ASCII letters and digits of an extension, at most five.
[[nodiscard]] std::string extension_fichier_app(std::string_view extension);

/// The byte limit of a display name: the 255-byte name limit less the dot, a
/// five-character extension and the atomic writer's temporary sibling
/// (".<name>.<12 hex digits>.tmp").
/// `app_fichier` and `app_ouvrir_fichier`, registered with the union-data commands.
void enregistrer_commandes_fichiers_syndicat(Table& table);

inline constexpr std::size_t octets_nom_fichier = 255 - 1 - 5 - 18;

}  // namespace foliens::app
