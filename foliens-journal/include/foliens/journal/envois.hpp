#pragma once

// The box of pending sends: writes of union data that could not leave for want
// of network, kept in "envois.json" of the application's data folder until the
// replay gets them accepted or the user gives them up. Shared by every account
// of the device: each entry names the account that kept it, and what the box
// shows is the current account's view.
//
// The box holds no copy in memory: each operation reads the file afresh and
// writes the whole list back, under the box lock, and announces the change.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace foliens::commun {
class SystemeFichiers;
}

namespace foliens::journal {

struct Envoi {
    std::string id;
    std::string chemin;
    nlohmann::json corps;  // any value, null included; objects keep their keys sorted
    std::string cle;
    std::string libelle;
    std::uint64_t cree_ms = 0;
    std::optional<std::string> erreur;
    std::optional<std::string> compte;
    bool operator==(const Envoi&) const = default;
};

// A failure of the box: shown as the command error {genre "serveur", code null,
// message, passagere false}.
struct ErreurBoite {
    std::string message;
};

inline constexpr std::string_view texte_envois_illisibles =
    "La liste des envois en attente était illisible sur cet appareil. Elle a été mise de côté ; "
    "refaites les envois qui manquent.";

// What the box reaches of the application: the data folder (absent when it
// cannot be resolved), the events, and the lock that every change holds.
struct ContexteBoite {
    std::optional<std::filesystem::path> dossier;
    std::function<void(std::string_view nom, std::string json)> emettre;
    std::mutex* boite = nullptr;
    commun::SystemeFichiers* systeme = nullptr;  // nullptr: the real system calls
};

// The deepest `corps` the box can read back: the reader accepts 127 levels of
// arrays and objects, and the box's array and the entry's object take two.
inline constexpr std::size_t profondeur_max_corps = 125;

// The account file "usager" of the data folder, trimmed; none when missing,
// unreadable, not UTF-8 or blank.
[[nodiscard]] std::optional<std::string> lire_fichier_usager(const ContexteBoite& contexte);

[[nodiscard]] std::optional<std::filesystem::path> chemin_envois(const ContexteBoite& contexte);

// The box's list; an unparsable file is set aside under the first free name of
// "envois.illisible.json", "envois.illisible (2).json"…, "envois-illisibles"
// is emitted, and the list is empty. Never fails. When the file cannot be set
// aside the list is empty too, and every change is refused until it can be:
// its entries are never replaced by a change.
[[nodiscard]] std::vector<Envoi> lire_envois(const ContexteBoite& contexte);

[[nodiscard]] std::expected<void, ErreurBoite> ecrire_envois(const ContexteBoite& contexte,
                                                             const std::vector<Envoi>& envois);

[[nodiscard]] std::vector<Envoi> envois_du_compte(const std::vector<Envoi>& envois,
                                                  const std::optional<std::string>& compte);

// Refuses a `corps` nested deeper than `profondeur_max_corps`: the box could
// not be read back.
[[nodiscard]] std::expected<void, ErreurBoite> garder_envoi(const ContexteBoite& contexte,
                                                            Envoi envoi);
[[nodiscard]] std::expected<void, ErreurBoite> retirer_envoi(const ContexteBoite& contexte,
                                                             std::string_view id);
[[nodiscard]] std::expected<void, ErreurBoite>
noter_refus_envoi(const ContexteBoite& contexte, std::string_view id, std::string refus);
void abandonner_envois_du_compte(const ContexteBoite& contexte);
// The current account's view; ownerless entries are first given to the account.
[[nodiscard]] std::vector<Envoi> lister_envois(const ContexteBoite& contexte);

// The device wipe: deletes "envois.json" under the box lock, so that no change
// in flight writes the wiped entries back. A failed deletion is ignored.
void effacer_envois(const ContexteBoite& contexte);

// The JSON form of a list, as the file and the "envois" event carry it.
[[nodiscard]] std::string json_envois(const std::vector<Envoi>& envois);

// Whether a pending send's path may go into a URL below "api/v1/app/": a
// relative path of plain segments (no empty, "." or ".." segment, percent-encoded
// forms included), no scheme, no leading "/", no backslash, query or fragment,
// no control character.
[[nodiscard]] bool chemin_envoi_sur(std::string_view chemin);

}  // namespace foliens::journal
