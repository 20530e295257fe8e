#pragma once

// The managed states of the application: created once by the setup hook
// (`configurer`), kept for the whole process, injected into the commands that
// name them and reached by the background tasks through the application handle.
//
// A state is registered once per type in `Gestion` and looked up by its type.
// Types that belong to a command family and that this header only names
// (`Ouverts`, the vote session, the call in progress, the chat capabilities,
// the union-server client, the cloud credentials…) are forward-declared here
// and defined by their family in its own header; they are only ever held
// through `std::shared_ptr`, so this header never needs their definition.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <map>
#include <set>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include <foliens/api/oauth.hpp>
#include <foliens/commun/concurrence.hpp>
#include <foliens/commun/horloge.hpp>
#include <foliens/plateforme/mises_a_jour.hpp>

// Types of the libraries that own them, held by handle.
namespace foliens::api {
class ClientApi;  // the union-server client (foliens-api)
}
namespace foliens::rulva {
struct Identifiants;    // the cloud credentials {serveur, login, mot_de_passe, uid}
class EntreeCoffre;     // the credential-store entry of the cloud credentials
struct RapportSynchro;  // the result of the last cloud synchronisation pass
}
namespace foliens::journal {
class Journal;  // the pending-changes journal of one notebook root
}

namespace foliens::app {

// The small synchronisation pieces of the states live in commun.
using commun::Permis;
using commun::Protege;
using commun::Reveil;

// ---------------------------------------------------------------------------
// The registry of managed states.

namespace detail {
// One address per type, also for types only declared here (typeid needs the definition).
template <class T>
inline constexpr char cle_de_type = 0;
}  // namespace detail

/// The managed states, looked up by type. Registration happens during set-up;
/// lookups may come from any thread at any time.
class Gestion {
public:
    /// Registers a state. A type is registered once: a second registration of
    /// the same type is ignored and answers false.
    template <class T>
    bool gerer(std::shared_ptr<T> etat) {
        std::unique_lock verrou(mutex_);
        return etats_.emplace(&detail::cle_de_type<T>, std::shared_ptr<void>(std::move(etat))).second;
    }
    /// The state of type T, or null when it is not registered.
    template <class T>
    [[nodiscard]] std::shared_ptr<T> trouver() const {
        std::shared_lock verrou(mutex_);
        auto trouve = etats_.find(&detail::cle_de_type<T>);
        if (trouve == etats_.end()) return nullptr;
        return std::static_pointer_cast<T>(trouve->second);
    }

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<const void*, std::shared_ptr<void>> etats_;
};

// ---------------------------------------------------------------------------
// The nine managed states, in their order of registration.

/// The journal of one root as the journal family last read it from its file.
/// Each routine reads the file again (another instance may have written it);
/// the stamps this one held carry over, so that they only grow.
struct CacheJournal {
    std::filesystem::path racine;
    std::shared_ptr<journal::Journal> journal;  // null: nothing loaded yet
};

/// 1. The main shared state. Every field that changes has its own lock; the
/// routines hold one at a time and never across a wait.
struct Etat {
    /// The union-server client: an immutable shared handle whose parts carry
    /// their own locks. Null only in tests that do not need it.
    std::shared_ptr<api::ClientApi> client;

    /// The notebook root; absent until `demarrer` settles it. Read it with
    /// `racine_choisie`, set it with `fixer_racine` (racine.hpp).
    Protege<std::optional<std::filesystem::path>> racine;

    /// The credential-store entry of the cloud credentials (immutable; null
    /// when the store could not open it).
    std::shared_ptr<rulva::EntreeCoffre> entree_rulva;
    /// The cloud credentials (null: not connected to the cloud).
    Protege<std::shared_ptr<const rulva::Identifiants>> identifiants;
    /// The result of the last cloud synchronisation pass (null: none yet).
    Protege<std::shared_ptr<const rulva::RapportSynchro>> dernier_rapport;
    /// Taken for the duration of a cloud pass; a second pass is refused.
    Permis passe_rulva;
    /// Set when a cloud pass is asked for while one runs: one more pass follows.
    std::atomic<bool> relance_rulva{false};

    /// The journal of the current root, loaded on first use.
    Protege<CacheJournal> journal;
    /// Taken for the duration of a journal send pass.
    Permis passe_annonces;

    /// The waiter of a redirect through the application's scheme: the deep-link
    /// listener hands it the first such link that is not an invitation.
    Protege<std::optional<std::promise<std::string>>> attente_lien;

    /// The sign-in page kept while a sign-in waits for its redirect.
    Protege<std::optional<std::string>> page_connexion;
    /// Notified by `annuler_connexion`: every sign-in waiting at that moment
    /// ends cancelled; a notification while none waits is not remembered.
    api::SignalAnnulation annulation_connexion;

    /// The tokens live only in memory (the credential store was unusable).
    bool coffre_volatil = false;
};

struct SessionVote;  // the open vote session (members and votes family)

/// 2. The member state.
struct EtatMembre {
    Protege<std::optional<std::string>> invitation;  // pending invitation token
    Protege<std::shared_ptr<SessionVote>> session;   // open vote session
};

/// The update found by the last check, with what installing it needs.
using plateforme::MiseAJour;

/// 3. The update state: the kept update, in memory only.
struct EtatMisesAJour {
    Protege<std::optional<MiseAJour>> gardee;
};

/// 4. The union-data synchronisation state.
struct EtatSynchro {
    Reveil reveil;                               // `synchro_maintenant` notifies it
    Protege<std::optional<std::string>> erreur;  // last error of the task
    Protege<std::uint64_t> compteur;             // read at a pass's start, compared at its end
};

/// 5. The opened cloud documents (documents family, defined in its header).
struct Ouverts;

struct CapacitesTalk;  // cached capabilities of the chat service (chat family)

/// 6. The chat state.
struct EtatTalk {
    Protege<std::shared_ptr<const CapacitesTalk>> capacites;
    std::atomic<std::uint64_t> suivis{0};  // room-follow counter
    /// Notified at each move of `suivis`: a retired watcher leaves its pause at once.
    std::mutex garde_suivis;
    std::condition_variable suivis_bouges;
    std::mutex boite;                      // held around every change of the chat outbox (see tenir_boite_talk)
    /// Shared by every write of a chat file, held alone by a wipe of the chat caches.
    std::shared_mutex fichiers;
    /// One lock per chat file (by path), around each read-merge-write.
    Protege<std::map<std::string, std::shared_ptr<std::mutex>>> verrous;
    /// Bumped by every wipe; a writer that started before it writes nothing.
    std::atomic<std::uint64_t> generation{0};
    /// The outbox references this process already tried to post.
    Protege<std::set<std::string>> essayees;
};

struct AppelEnCours;  // the call in progress (call family)

/// 7. The call state.
struct EtatAppel {
    Protege<std::shared_ptr<AppelEnCours>> appel;
};

/// 8. The pending-sends state.
struct EtatEnvois {
    Permis rejeu;       // the replay of the pending sends
    std::mutex boite;   // guards the pending-sends box on disk
};

/// 9. The reply waiters: request number → the end on which its reply is
/// delivered as (ok, valeur). Nothing registers a waiter yet.
struct EtatEssais {
    Protege<std::unordered_map<std::uint64_t, std::promise<std::pair<bool, std::string>>>> attentes;
};

/// The files the user picked in the open dialog since the program started,
/// by canonical path: the only local files a command reads on a path the
/// page names (the shell's dialog feeds it).
struct FichiersChoisis {
    Protege<std::set<std::filesystem::path>> chemins;
};

}  // namespace foliens::app
