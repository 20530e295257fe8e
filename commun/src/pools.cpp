/*
 * Runs queued tasks on a set of worker threads that grows on demand and shrinks when idle. A
 * submission puts the task at the back of one queue and may start a worker; workers take tasks
 * from the front and run them with the lock released. The queue, the counters and the thread list
 * live in one shared state, guarded by its mutex and co-owned by the workers. Stopping refuses new
 * tasks, lets the workers drain the queue, then joins them.
 */
#include <foliens/commun/pools.hpp>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>

namespace foliens::commun {

namespace {
// The pool whose worker runs on this thread, if any.
thread_local const void* pool_du_fil = nullptr;
}  // namespace

std::string_view afficher(ErreurPool erreur) noexcept {
    switch (erreur) {
    case ErreurPool::Arrete:
        return "file de tâches arrêtée";
    case ErreurPool::FilImpossible:
        return "impossible de démarrer un fil d'exécution";
    }
    return "file de tâches indisponible";
}

struct Pool::Etat {
    ReglagesPool reglages;
    mutable std::mutex mutex;
    std::condition_variable travail;
    std::deque<std::function<void()>> file;
    std::vector<std::thread> fils;           // every started worker, joined at the end
    std::vector<std::thread::id> partis;     // workers that left; their std::thread is joined lazily
    std::size_t vivants = 0;
    std::size_t inactifs = 0;
    std::size_t numero = 0;
    bool arret = false;

    // Holds the lock except while a task runs. The stop flag ends the loop only once the queue is
    // empty, so tasks accepted before the stop still run.
    void boucle(std::size_t rang) {
        std::unique_lock verrou(mutex);
        for (;;) {
            if (file.empty()) {
                if (arret)
                    break;
                ++inactifs;
                // Ranks follow the order of creation: with two permanent workers, ranks 0 and 1
                // wait without limit and rank 2 leaves after the idle delay.
                bool permanent = rang < reglages.fils_permanents;
                bool reveille = permanent ? (travail.wait(verrou, [&] { return arret || !file.empty(); }), true)
                                          : travail.wait_for(verrou, reglages.garde_inactif,
                                                             [&] { return arret || !file.empty(); });
                --inactifs;
                if (!reveille)
                    break;  // idle too long: leave
                continue;
            }
            auto tache = std::move(file.front());
            file.pop_front();
            verrou.unlock();
            try {
                tache();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "foliens : tâche interrompue par une exception : %s\n", e.what());
            } catch (...) {
                std::fputs("foliens : tâche interrompue par une exception\n", stderr);
            }
            tache = nullptr;  // destroy captures outside the lock
            verrou.lock();
        }
        --vivants;
        partis.push_back(std::this_thread::get_id());
    }

    // Joins the workers that left on their own (called with the lock held).
    void ramasser() {
        // An id is listed under the lock by a worker that has finished its loop. Whoever holds the
        // lock now knows that worker has released it, so the join waits just for the thread to
        // exit.
        for (auto id : partis) {
            for (auto it = fils.begin(); it != fils.end(); ++it) {
                if (it->get_id() == id) {
                    it->join();
                    fils.erase(it);
                    break;
                }
            }
        }
        partis.clear();
    }
};

Pool::Pool(ReglagesPool reglages) : etat_(std::make_shared<Etat>()) {
    if (reglages.fils_maximum == 0)
        reglages.fils_maximum = 1;
    etat_->reglages = std::move(reglages);
}

Pool::~Pool() {
    arreter();
}

std::expected<void, ErreurPool> Pool::soumettre(std::function<void()> tache) {
    std::unique_lock verrou(etat_->mutex);
    if (etat_->arret)
        return std::unexpected(ErreurPool::Arrete);
    etat_->ramasser();
    etat_->file.push_back(std::move(tache));
    // A new worker when every live one is busy, up to the maximum.
    if (etat_->inactifs < etat_->file.size() && etat_->vivants < etat_->reglages.fils_maximum) {
        std::size_t rang = etat_->numero++;
        try {
            auto etat = etat_;
            // The worker's own shared pointer keeps the state alive if a task destroys the pool
            // and its worker is detached.
            etat_->fils.emplace_back([etat, rang] {
                // Ten bytes, a dash and at most four digits make 15, the longest thread name Linux
                // accepts; rank 12345 shows as 2345.
                std::string nom = etat->reglages.nom.substr(0, 10) + "-" + std::to_string(rang % 10000);
                pthread_setname_np(pthread_self(), nom.substr(0, 15).c_str());
                pool_du_fil = etat.get();
                etat->boucle(rang);
            });
            ++etat_->vivants;
        } catch (const std::system_error&) {
            // With no live worker nobody would run the task, so it is taken back. It is still the
            // last one, because the lock has been held since it was pushed.
            if (etat_->vivants == 0) {
                etat_->file.pop_back();
                return std::unexpected(ErreurPool::FilImpossible);
            }
            // The live workers will get to it.
        }
    }
    verrou.unlock();
    etat_->travail.notify_one();
    return {};
}

void Pool::arreter() {
    std::vector<std::thread> fils;
    {
        std::lock_guard verrou(etat_->mutex);
        etat_->arret = true;
        // Moved out so that the joins run without the lock, which the workers need in order to
        // finish.
        fils = std::move(etat_->fils);
        etat_->fils.clear();
        etat_->partis.clear();
    }
    etat_->travail.notify_all();
    for (auto& fil : fils) {
        if (fil.joinable() && fil.get_id() != std::this_thread::get_id())
            fil.join();
        else if (fil.joinable())
            fil.detach();  // a task destroying its own pool
    }
}

bool Pool::sur_un_de_ses_fils() const noexcept { return pool_du_fil == etat_.get(); }

std::size_t Pool::nombre_de_fils() const {
    std::lock_guard verrou(etat_->mutex);
    return etat_->vivants;
}

std::size_t Pool::taches_en_attente() const {
    std::lock_guard verrou(etat_->mutex);
    return etat_->file.size();
}

ReglagesPool reglages_pool_taches() {
    unsigned processeurs = std::thread::hardware_concurrency();
    // The library returns zero when it cannot tell the number of processors.
    if (processeurs == 0)
        processeurs = 4;
    return ReglagesPool{"taches", processeurs, std::chrono::seconds(10), processeurs};
}

ReglagesPool reglages_pool_bloquant() {
    return ReglagesPool{"bloquant", 64, std::chrono::seconds(10), 0};
}

} // namespace foliens::commun
