#pragma once

// The box of pending sends: writes of union data that could not leave for want
// of network, kept in "envois.json" of the application's data folder until the
// replay gets them accepted or the user gives them up. Shared by every account
// of the device: each entry names the account that kept it, and what the box
// shows is the current account's view.
//
// The box holds no copy in memory: each operation reads the file afresh and
// writes the whole list back, under the box lock (the process's mutex and an
// advisory lock on "envois.json.verrou", so that two instances of the program
// on one data folder never drop each other's entries), and announces the
// change; the replay appends its outcomes beside it and writes it once at its end.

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

// The notice of "envois-illisibles", the set-aside file named after the colon;
// the chat's outbox sends the same notice for its own file.
inline constexpr std::string_view debut_avis_envois_illisibles =
    "Des envois en attente illisibles ont été mis de côté : ";
[[nodiscard]] std::string avis_envois_illisibles(const std::filesystem::path& mis_de_cote);

// The bounds of the box. One entry (its whole JSON form) holds at most
// `octets_max_envoi`, its path at most `octets_max_chemin_envoi` (what a
// server takes in a request line); the box at most `octets_max_boite`. A box
// file above twice that bound was not written by the box: it is set aside
// without being read.
inline constexpr std::size_t octets_max_envoi = 4u << 20;
inline constexpr std::size_t octets_max_chemin_envoi = 8192;
inline constexpr std::size_t octets_max_boite = 32u << 20;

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

// The box's list. The file is opened beneath the data folder with no link
// followed, regular files only, without blocking (a FIFO, a folder or a
// device in its place is refused before any read) and within its bound.
// Entries are read one by one: a damaged file (an entry that does not read, a
// cut, stray bytes) is copied aside under the first free name of
// "envois.illisible.json", "envois.illisible (2).json"… and its entries that
// read stay pending; a file that cannot be read at all (a link, a FIFO, a
// folder, too large) is renamed aside. Either way "envois-illisibles" is
// emitted once, naming the file set aside. Never fails. When the file cannot
// be set aside the list is empty, and every change is refused until it can
// be: its entries are never replaced by a change.
[[nodiscard]] std::vector<Envoi> lire_envois(const ContexteBoite& contexte);

[[nodiscard]] std::expected<void, ErreurBoite> ecrire_envois(const ContexteBoite& contexte,
                                                             const std::vector<Envoi>& envois);

[[nodiscard]] std::vector<Envoi> envois_du_compte(const std::vector<Envoi>& envois,
                                                  const std::optional<std::string>& compte);

// Refuses a `corps` nested deeper than `profondeur_max_corps` (the box could
// not be read back), an entry or a path above its bound, and an entry that
// would take the box above `octets_max_boite`.
[[nodiscard]] std::expected<void, ErreurBoite> garder_envoi(const ContexteBoite& contexte,
                                                            Envoi envoi);
[[nodiscard]] std::expected<void, ErreurBoite> retirer_envoi(const ContexteBoite& contexte,
                                                             std::string_view id);
[[nodiscard]] std::expected<void, ErreurBoite>
noter_refus_envoi(const ContexteBoite& contexte, std::string_view id, std::string refus);
void abandonner_envois_du_compte(const ContexteBoite& contexte);
// The replay's outcome of one entry, appended beside the box instead of the
// box rewritten: accepted (no `refus`: the entry leaves) or refused with its
// text. The box reads with the outcomes applied; `ranger_envois` writes them
// in. Under the box lock.
[[nodiscard]] std::expected<void, ErreurBoite>
noter_issue_envoi(const ContexteBoite& contexte, std::string_view id, std::optional<std::string> refus);
// The box written whole with its outcomes, and announced.
[[nodiscard]] std::expected<void, ErreurBoite> ranger_envois(const ContexteBoite& contexte);
// The current account's view; ownerless entries are first given to the account.
// Read under the box lock, so that a damaged file is set aside only once.
[[nodiscard]] std::vector<Envoi> lister_envois(const ContexteBoite& contexte);

// The device wipe: deletes "envois.json" and its outcomes under the box lock, so that no change
// in flight writes the wiped entries back. A failed deletion is ignored.
void effacer_envois(const ContexteBoite& contexte);

// The JSON form of a list, as the file and the "envois" event carry it.
[[nodiscard]] std::string json_envois(const std::vector<Envoi>& envois);

// Whether a pending send's path may go into a URL below "api/v1/app/": a
// relative path of plain segments (no empty, "." or ".." segment, percent-encoded
// forms included), no scheme, no leading "/", no backslash, query or fragment,
// no control character.
[[nodiscard]] bool chemin_envoi_sur(std::string_view chemin);

// Why an entry cannot be sent as it stands, whatever the server (its path or
// its whole form above their bounds: a box written before them); none when it
// can. The replay keeps it with that text as its refusal.
[[nodiscard]] std::optional<std::string> refus_de_forme(const Envoi& envoi);

}  // namespace foliens::journal
