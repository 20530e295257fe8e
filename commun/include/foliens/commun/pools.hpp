#pragma once

// Thread pools: the task pool (one worker per processor) for command tasks and
// the blocking pool (grows up to 64 threads, idle threads leave) for blocking
// cloud requests and long polls. Endless background loops get a thread of their
// own instead (std::jthread), never a pool worker.
//
// Workers are started on demand. Destroying a pool refuses new tasks, lets the
// queued and running tasks finish, then joins every worker.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include <foliens/commun/essayer.hpp>

namespace foliens::commun {

enum class ErreurPool {
    Arrete,           ///< "file de tâches arrêtée"
    FilImpossible,    ///< "impossible de démarrer un fil d'exécution"
};

/// French display text of the error.
[[nodiscard]] std::string_view afficher(ErreurPool erreur) noexcept;

struct ReglagesPool {
    std::string nom = "foliens";         ///< thread name prefix (at most 15 bytes are kept)
    std::size_t fils_maximum = 1;        ///< upper bound of workers
    /// An idle worker above `fils_permanents` leaves after this long.
    std::chrono::milliseconds garde_inactif = std::chrono::seconds(10);
    std::size_t fils_permanents = 0;     ///< workers kept even when idle
};

class Pool {
public:
    explicit Pool(ReglagesPool reglages);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    /// Queues a task. An exception escaping the task is written to stderr and dropped.
    [[nodiscard]] std::expected<void, ErreurPool> soumettre(std::function<void()> tache);

    /// Queues a task and answers the future of its result (an exception goes into the future).
    template <class Fonction>
    [[nodiscard]] auto soumettre_avec_avenir(Fonction&& fonction)
        -> std::expected<std::future<std::invoke_result_t<std::decay_t<Fonction>>>, ErreurPool> {
        using Resultat = std::invoke_result_t<std::decay_t<Fonction>>;
        auto tache = std::make_shared<std::packaged_task<Resultat()>>(std::forward<Fonction>(fonction));
        auto avenir = tache->get_future();
        ESSAYER(soumettre([tache] { (*tache)(); }));
        return avenir;
    }

    /// Refuses new tasks, finishes the queued ones and joins the workers (the destructor does it too).
    void arreter();

    /// Whether the calling thread is one of this pool's workers.
    [[nodiscard]] bool sur_un_de_ses_fils() const noexcept;

    [[nodiscard]] std::size_t nombre_de_fils() const;
    [[nodiscard]] std::size_t taches_en_attente() const;

private:
    struct Etat;
    std::shared_ptr<Etat> etat_;
};

/// Settings of the task pool: one permanent worker per processor.
[[nodiscard]] ReglagesPool reglages_pool_taches();
/// Settings of the blocking pool: up to 64 workers, idle ones leave after 10 s.
[[nodiscard]] ReglagesPool reglages_pool_bloquant();

} // namespace foliens::commun
