/*
 * Checks a thread pool that starts workers on demand up to a maximum, lets idle ones go and
 * finishes its queue on stopping. Tasks go in either plainly or with a future that carries their
 * result or exception. The tests share atomics and latches with the tasks by reference, so these
 * are declared before the pool or waited for before they go out of scope. Waits on thread timing
 * have a deadline of about a minute, so that a fault gives a failure rather than a hang.
 */
#include <foliens/commun/pools.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <latch>
#include <thread>

namespace fc = foliens::commun;
using namespace std::chrono_literals;

TEST(Pools, execute_les_taches_et_rend_leur_resultat) {
    fc::Pool pool(fc::reglages_pool_taches());
    auto avenir = pool.soumettre_avec_avenir([] { return 6 * 7; });
    ASSERT_TRUE(avenir);
    EXPECT_EQ(avenir->get(), 42);
    auto echec = pool.soumettre_avec_avenir([]() -> int { throw std::runtime_error("non"); });
    ASSERT_TRUE(echec);
    // The exception thrown in the worker is kept in the future and thrown again by get().
    EXPECT_THROW(echec->get(), std::runtime_error);
}

TEST(Pools, le_pool_bloquant_tient_de_nombreuses_attentes_simultanees) {
    constexpr int attentes = 48;
    std::atomic<int> arrivees{0};
    std::latch liberer(1);
    fc::Pool pool(fc::reglages_pool_bloquant());
    // The waiting tasks are let go on every way out, before the pool stops.
    struct Liberation {
        // Locals are destroyed in reverse order: this guard opens the latch first, then the pool
        // goes, then the latch the tasks wait on. A failed ASSERT returns early and takes the same
        // path.
        std::latch& l;
        ~Liberation() { l.count_down(); }
    } liberation{liberer};
    for (int i = 0; i < attentes; ++i) {
        ASSERT_TRUE(pool.soumettre([&] {
            ++arrivees;
            liberer.wait();
        }));
    }
    // All 48 wait at once only if the pool grew to 48 workers.
    const auto fin = std::chrono::steady_clock::now() + 60s;
    while (arrivees.load() < attentes && std::chrono::steady_clock::now() < fin)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(arrivees.load(), attentes);
    EXPECT_EQ(pool.nombre_de_fils(), static_cast<std::size_t>(attentes));
}

TEST(Pools, ne_depasse_pas_son_maximum) {
    fc::Pool pool(fc::ReglagesPool{"petit", 2, 10s, 0});
    std::atomic<int> en_cours{0}, pic{0};
    std::vector<std::future<void>> avenirs;
    for (int i = 0; i < 20; ++i) {
        auto avenir = pool.soumettre_avec_avenir([&] {
            int n = ++en_cours;
            int p = pic.load();
            // Raises pic to n unless another task has already stored as much. A failed exchange
            // reloads p: with n = 2 and p = 1, if another task stores 2 first, p becomes 2 and the
            // loop ends.
            while (n > p && !pic.compare_exchange_weak(p, n)) {
            }
            // Keeps tasks overlapping long enough for a third worker to show up in pic.
            std::this_thread::sleep_for(1ms);
            --en_cours;
        });
        ASSERT_TRUE(avenir);
        avenirs.push_back(std::move(*avenir));
    }
    for (auto& a : avenirs)
        a.get();
    EXPECT_LE(pic.load(), 2);
    EXPECT_LE(pool.nombre_de_fils(), 2u);
}

TEST(Pools, l_arret_finit_la_file_puis_refuse_les_nouvelles_taches) {
    std::atomic<int> faites{0};
    fc::Pool pool(fc::ReglagesPool{"arret", 1, 10s, 0});
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(pool.soumettre([&] { ++faites; }));
    // Nothing else waits for the tasks, so the count of 50 just after shows that stopping returns
    // only once the queue is empty.
    pool.arreter();
    EXPECT_EQ(faites.load(), 50);
    auto refus = pool.soumettre([] {});
    ASSERT_FALSE(refus);
    EXPECT_EQ(fc::afficher(refus.error()), "file de tâches arrêtée");
}

TEST(Pools, les_fils_inactifs_s_en_vont) {
    fc::Pool pool(fc::ReglagesPool{"court", 4, 20ms, 0});
    ASSERT_TRUE(pool.soumettre_avec_avenir([] {})->valid());
    // Polls for up to 6000 × 10 ms, one minute, but stops as soon as the last worker has left
    // after its 20 ms of idleness.
    for (int i = 0; i < 6000 && pool.nombre_de_fils() > 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(pool.nombre_de_fils(), 0u);
    auto encore = pool.soumettre_avec_avenir([] { return 1; });  // a new worker starts
    ASSERT_TRUE(encore);
    EXPECT_EQ(encore->get(), 1);
}

TEST(Pools, reconnait_ses_propres_fils_et_eux_seuls) {
    fc::Pool pool(fc::ReglagesPool{"un", 1, 10s, 0});
    fc::Pool autre(fc::ReglagesPool{"autre", 1, 10s, 0});
    EXPECT_FALSE(pool.sur_un_de_ses_fils());
    // Asked from a worker of pool, the answer must be true for pool and false for autre, so merely
    // being on some pool's thread is not enough.
    auto dedans = pool.soumettre_avec_avenir([&] { return std::pair{pool.sur_un_de_ses_fils(), autre.sur_un_de_ses_fils()}; });
    ASSERT_TRUE(dedans);
    ASSERT_EQ(dedans->wait_for(60s), std::future_status::ready);
    EXPECT_EQ(dedans->get(), std::pair(true, false));
}
