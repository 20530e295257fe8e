#pragma once

// Small shared routines with rules of their own.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace foliens::app {

/// A name safe inside a file name: every Unicode alphanumeric character
/// (Alphabetic or Numeric) and "-", "_", "." are kept, every other character
/// (an invalid byte counts as one) becomes "_"; one character out for each in.
/// The result is never a name with a meaning of its own: "" gives "_", "."
/// gives "_" and ".." gives "__".
[[nodiscard]] std::string nom_sur(std::string_view texte);

/// The notebooks touched by journal entries: for each key, in order, whose
/// entry exists (`chemin_par_cle` answers its intention's `chemin`), the part of
/// the path before its first "/". Repetitions are kept.
[[nodiscard]] std::vector<std::string> foliens_des_cles(
    std::span<const std::string> cles,
    const std::function<std::optional<std::string>(std::string_view cle)>& chemin_par_cle);

/// One user of a chat room: {uid, nom, moderateur}.
struct Participant {
    std::string uid;
    std::string nom;
    bool moderateur = false;
    friend bool operator==(const Participant&, const Participant&) = default;
};
[[nodiscard]] nlohmann::ordered_json en_json(const Participant& participant);

/// The participants of the chat service's list whose `actorType` is exactly
/// "users"; `moderateur` when `participantType` is the integer 1 or 2.
[[nodiscard]] std::vector<Participant> filtrer_participants_utilisateurs(std::span<const nlohmann::json> participants);

/// Whether the local copy at `local` was modified after `envoye_ms` (ms since
/// 1970): false when it does not exist; an unreadable time counts as 0.
[[nodiscard]] bool change_depuis_envoi(const std::filesystem::path& local, std::uint64_t envoye_ms);

}  // namespace foliens::app
