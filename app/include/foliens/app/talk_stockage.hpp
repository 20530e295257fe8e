#pragma once

// The chat's files on disk, per cloud account, and the two chat events.
//
//   <data>/talk/<uid made safe>/salles.json        the room list's copy
//   <data>/talk/<uid made safe>/messages/<token>.json  a room's newest messages (≤ 300)
//   <data>/talk/<uid made safe>/envoi.json         the outbox, all rooms
//   <data>/talk/<uid made safe>/envoi.journal      a pass's changes to it, until it is rewritten
//   <cache>/talk/fichiers, <cache>/talk/apercus    downloads and previews
//
// Reads never fail: a missing or unreadable file is the empty value. Every
// write is one read-merge-write under the file's own lock (and the shared side
// of `EtatTalk::fichiers`, whose exclusive side a wipe takes), through commun's
// atomic writer (a unique temporary sibling, 0600 files in 0700 folders). A
// writer is handed the wipe generation it started under (`generation_talk`)
// and writes nothing once a wipe has bumped it.
//
// Every name made of outside text (account, room token, file id, file name)
// goes through `nom_sur` and stays under the 255-byte name limit; a room
// token or a file id through `nom_distinct_talk`, so that two never share a
// file. The account's files are reached without following any link.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <foliens/app/application.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/app/talk.hpp>
#include <foliens/commun/confine.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/horloge.hpp>

namespace foliens::app {

using Chemin = std::optional<std::filesystem::path>;

/// The longest file name the chat's files take, in bytes (the file systems' limit).
inline constexpr std::size_t octets_nom_max = 255;

/// The chat state of the handle; one made on the spot (and registered) when
/// the set-up has not registered it yet.
[[nodiscard]] std::shared_ptr<EtatTalk> etat_talk(Application& app);
/// The wipe generation a piece of work starts under.
[[nodiscard]] std::uint64_t generation_talk(const EtatTalk& talk);

/// The lock of one chat file, made on first use.
[[nodiscard]] std::shared_ptr<std::mutex> verrou_talk(EtatTalk& talk, const std::filesystem::path& chemin);

/// The outbox lock of an account: `EtatTalk::boite`, then an advisory lock on
/// "envoi.json.verrou" beside the outbox, held from a read of the outbox to
/// its write (a pass: from its read to `ranger`). Another instance of the
/// program on the same data folder would otherwise write the outbox in
/// between, and this one's write would drop what it kept. No data folder: the
/// mutex alone.
struct BoiteTalk {
    std::unique_lock<std::mutex> processus;
    std::optional<commun::VerrouFichier> fichier;
    /// The lock file could not be taken: the outbox may not be changed.
    std::optional<std::string> erreur;
};
/// Waits for both locks (the account's folders made on the way); a lock file
/// that cannot be taken leaves the mutex held and says why.
[[nodiscard]] BoiteTalk tenir_boite_talk(Application& app, EtatTalk& talk, std::string_view uid);
/// Takes both locks without waiting: none held when either is busy or the
/// lock file cannot be taken (also when the account has no folder yet, hence
/// no outbox).
[[nodiscard]] std::optional<BoiteTalk> essayer_boite_talk(Application& app, EtatTalk& talk, std::string_view uid);

/// Runs `ecrire` under the file's lock and the shared side of the wipe lock;
/// nothing (and `ecrire` not run) once a wipe came after `generation`.
template <class F>
auto sous_verrous(EtatTalk& talk, std::uint64_t generation, const std::filesystem::path& chemin, F&& ecrire)
    -> std::optional<decltype(ecrire())> {
    std::shared_lock partage(talk.fichiers);
    if (talk.generation.load() != generation) return std::nullopt;
    auto verrou = verrou_talk(talk, chemin);
    std::lock_guard garde(*verrou);
    return std::forward<F>(ecrire)();
}

/// `nom_sur(nom)` followed by `extension` (".json", ".img" or ""), cut at a
/// character boundary so that the whole name holds in 255 bytes.
[[nodiscard]] std::string nom_fichier_talk(std::string_view nom, std::string_view extension = "");
/// The file name of an outside name (a room token, a file id) followed by
/// `extension`, one per name (two names never share a file) and within 255
/// bytes: an ordinary name (letters, digits, "-", "_", ".", not only dots)
/// as it is; any other its `nom_sur` spelling cut short, "~" and the SHA-256
/// of its bytes.
[[nodiscard]] std::string nom_distinct_talk(std::string_view nom, std::string_view extension = "");

[[nodiscard]] Chemin dossier_talk_compte(const Application& app, std::string_view uid);
[[nodiscard]] Chemin dossier_cache_talk(const Application& app);
[[nodiscard]] Chemin chemin_cache_salles(const Application& app, std::string_view uid);
[[nodiscard]] Chemin chemin_cache_messages(const Application& app, std::string_view uid, std::string_view token);
[[nodiscard]] Chemin chemin_file_envoi(const Application& app, std::string_view uid);

// The account's files are reached from the data folder one name at a time
// with no link followed ("talk", the account, "messages", the file): a link
// planted at any of them is neither read nor written through.
[[nodiscard]] CacheSalles lire_cache_salles(const Application& app, std::string_view uid);
void ecrire_cache_salles(const Application& app, EtatTalk& talk, std::uint64_t generation, std::string_view uid,
                         const CacheSalles& cache);
[[nodiscard]] CacheMessages lire_cache_messages(const Application& app, std::string_view uid, std::string_view token);

/// The messages carried by the list's reaction, edit, deletion and pin
/// notices (their `parent` read as a whole message with an id above 0).
[[nodiscard]] std::vector<Message> messages_portes(const std::vector<Message>& messages);
/// The merge of a batch into the copy (pure): replace by id or append, sort,
/// keep the 300 highest ids, the read marker and the cursor.
[[nodiscard]] CacheMessages fusionner_copie(CacheMessages copie, const rulva::PageMessages& lot, bool garder_curseur);
/// Reads, merges and writes the room's copy under its lock; answers the
/// merged copy (also when the write failed).
CacheMessages fusionner_messages(Application& app, EtatTalk& talk, std::uint64_t generation, std::string_view uid,
                                 std::string_view token, const rulva::PageMessages& lot, bool garder_curseur);
/// "talk-messages": the batch's messages, then those they carry.
void emettre_messages(Application& app, std::string_view token, const rulva::PageMessages& lot);
/// A one-message batch (no markers).
[[nodiscard]] rulva::PageMessages lot_d_un(Message message);
/// A message the service answered for an action (edit, deletion, pin):
/// merged alone into the room's copy (the cursor and the read marker kept),
/// then "talk-messages" with it and the message it carries (marker null).
void appliquer_message_modifie(Application& app, EtatTalk& talk, std::uint64_t generation, std::string_view uid,
                               std::string_view token, Message message);

/// The outbox (with its journal's changes), read entry by entry: the entries
/// that read of a damaged file; empty when unknown, missing or unreadable.
[[nodiscard]] std::vector<EnAttente> lire_file_envoi(const Application& app, std::string_view uid);
/// Writes the outbox whole (an existing file that does not read whole is
/// first set aside as "envoi.illisible.json"…, copied when damaged, renamed
/// when unreadable, never overwritten, and "envois-illisibles" tells the
/// interface once) and drops its
/// journal, then emits "talk-envoi" with the outbox as it stands on disk.
/// The error text when nothing was written.
[[nodiscard]] std::expected<void, std::string> ecrire_file_envoi(Application& app, EtatTalk& talk,
                                                                 std::uint64_t generation, std::string_view uid,
                                                                 const std::vector<EnAttente>& file);
/// Renames the account's "envoi.json" to the first free "envoi.illisible.json",
/// "envoi.illisible (2).json"… (up to 1000).
[[nodiscard]] std::expected<void, commun::ErreurFichier> mettre_file_a_l_ecart(const commun::DossierConfine& compte);

/// The outbox of one pass or one send, under the outbox lock: read once,
/// changed in memory, each change appended to "envoi.journal" beside it
/// (instead of the whole outbox rewritten for each message), the outbox
/// written once by `ranger`. A post is noted (fsynced) before it leaves, so
/// that a process killed while the service stores it leaves the entry marked:
/// the next attempt looks its reference up first. A pass notes its posts by
/// groups of `tentatives_par_ecriture`, one fsync each. "talk-envoi" tells the
/// first change at once, later ones at most once per `intervalle_annonces`,
/// and `ranger` the last. Indices are those of the outbox as read.
class SuiviEnvoi {
public:
    static constexpr std::chrono::milliseconds intervalle_annonces{250};
    /// Posts noted by one durable write. After a crash, at most twice as many
    /// (the group in progress, and the one before when its outcomes had not
    /// reached the disk) are looked up before being sent again, well within
    /// the latest messages that lookup reads.
    static constexpr std::size_t tentatives_par_ecriture = 16;

    SuiviEnvoi(Application& app, EtatTalk& talk, std::uint64_t generation, std::string uid);
    ~SuiviEnvoi();
    SuiviEnvoi(const SuiviEnvoi&) = delete;
    SuiviEnvoi& operator=(const SuiviEnvoi&) = delete;

    /// False: an outbox that exists but does not read (nothing to send from it).
    [[nodiscard]] bool lisible() const { return lisible_; }
    [[nodiscard]] std::size_t taille() const { return entrees_.size(); }
    /// The entry at `i`, nullptr once removed.
    [[nodiscard]] const EnAttente* entree(std::size_t i) const;
    [[nodiscard]] std::optional<std::size_t> trouver(std::string_view reference) const;
    /// True when a post of the entry may have left with no outcome noted.
    [[nodiscard]] bool en_suspens(std::size_t i) const;
    /// The entries left, in order.
    [[nodiscard]] std::vector<EnAttente> file() const;

    /// Notes, durably, that the entry's post is about to leave; false: it
    /// could not be noted, and the post must not leave.
    [[nodiscard]] bool noter_tentative(std::size_t i);
    /// The same, in one durable write, for the entry at `i` and the waiting
    /// entries after it never tried (up to `tentatives_par_ecriture` in all),
    /// which the pass will post in turn; each is `notee` until `commencer`.
    /// `ranger` drops the marks of those never begun: they were not tried.
    [[nodiscard]] bool noter_tentatives(std::size_t i);
    /// Noted by `noter_tentatives` and not yet begun.
    [[nodiscard]] bool notee(std::size_t i) const;
    /// The post of a noted entry begins.
    void commencer(std::size_t i);
    /// The entry's new state, or its removal; false when the journal could not
    /// take it (the change stays in memory, for `ranger`).
    bool changer(std::size_t i, EnAttente entree);
    bool retirer(std::size_t i);
    /// Writes the outbox as it stands and drops the journal; "talk-envoi"
    /// when a change is still untold, or `annoncer_quand_meme`.
    std::expected<void, std::string> ranger(bool annoncer_quand_meme = false);

private:
    bool ajouter_ligne(std::string ligne, bool durable);
    void annoncer();
    [[nodiscard]] commun::SystemeFichiers& systeme() const;

    Application& app_;
    EtatTalk& talk_;
    std::uint64_t generation_;
    std::string uid_;
    std::vector<EnAttente> entrees_;
    std::vector<char> presentes_;
    std::set<std::string> suspens_;
    std::set<std::string> notees_;  // noted for this pass's posts, not yet begun
    bool lisible_ = true;
    std::string entete_;             // the journal's first line for the outbox on disk
    bool journal_existant_ = false;  // a journal that applies is on disk
    int journal_ = -1;
    bool echec_ = false;
    bool modifie_ = false;  // a change not yet in the outbox file
    std::optional<commun::Instant> annonce_;
    bool annonce_due_ = false;
};

/// Removes <data>/talk and empties <cache>/talk, empties the capabilities
/// cache and bumps the generation; takes the outbox lock and the file locks.
void effacer_caches_talk(Application& app, EtatTalk& talk);
/// The same, for a caller that already holds the outbox lock.
void effacer_caches_talk_boite_tenue(Application& app, EtatTalk& talk);

/// Test seam: the system calls of the chat's writes (nullptr: the real ones).
void definir_systeme_talk(commun::SystemeFichiers* systeme);
/// The seam in force (nullptr: the real system calls).
[[nodiscard]] commun::SystemeFichiers* systeme_talk_courant();

}  // namespace foliens::app
