#include <foliens/commun/horloge.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace fc = foliens::commun;
using namespace std::chrono_literals;

namespace {

// Moves the test clock by `pas` each time a thread waits on it, until `fini`:
// a wait that starts late is still reached, and nothing gives up silently.
std::thread avancer_les_attentes(fc::HorlogeManuelle& horloge, fc::Duree pas, const std::atomic<bool>& fini) {
    return std::thread([&horloge, pas, &fini] {
        while (!fini)
            if (horloge.attendre_attentes(1, 50ms))
                horloge.avancer(pas);
    });
}

// Waits (real time, at most a minute) until `condition()` holds.
template <class Condition>
bool attendre_que(Condition condition) {
    const auto fin = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= fin)
            return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

TEST(Horloge, l_horloge_manuelle_n_avance_que_sur_demande) {
    fc::HorlogeManuelle horloge(1000);
    auto depart = horloge.instant();
    EXPECT_EQ(horloge.maintenant_ms(), 1000);
    horloge.avancer(900s);
    EXPECT_EQ(horloge.maintenant_ms(), 901000);
    EXPECT_EQ(horloge.instant() - depart, 900s);
    horloge.regler_ms(5);  // a wall-clock jump leaves the monotonic time alone
    EXPECT_EQ(horloge.maintenant_ms(), 5);
    EXPECT_EQ(horloge.instant() - depart, 900s);
}

TEST(Horloge, un_programme_de_soixante_secondes_tourne_en_millisecondes) {
    auto horloge = std::make_shared<fc::HorlogeManuelle>();
    std::atomic<int> passes{0};
    std::atomic<bool> fin{false};
    std::thread boucle([&] {
        while (!fin) {
            ++passes;
            horloge->dormir(60s);
        }
    });
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(horloge->attendre_attentes(1));
        EXPECT_EQ(passes.load(), i);
        EXPECT_EQ(horloge->prochaine_echeance(), 60s);
        horloge->avancer(59s);
        EXPECT_EQ(horloge->prochaine_echeance(), 1s);
        EXPECT_EQ(horloge->avancer_jusqu_a_prochaine_echeance(), 1s);
        // The sleeper leaves, then sleeps again for the next pass.
        ASSERT_TRUE(attendre_que([&] { return passes.load() != i; }));
    }
    fin = true;
    ASSERT_TRUE(horloge->attendre_attentes(1));
    horloge->avancer(60s);
    boucle.join();
}

TEST(Horloge, le_reveil_se_souvient_d_une_seule_notification) {
    auto horloge = std::make_shared<fc::HorlogeManuelle>();
    fc::Reveil reveil(horloge);
    reveil.notifier();
    reveil.notifier();
    EXPECT_EQ(reveil.attendre_pendant(5s), fc::Reveil::Issue::Notifie);  // at once
    // The second notification was merged into the first: this wait times out by the test clock.
    std::atomic<bool> fini{false};
    auto avance = avancer_les_attentes(*horloge, 5s, fini);
    EXPECT_EQ(reveil.attendre_pendant(5s), fc::Reveil::Issue::Delai);
    fini = true;
    avance.join();
}

TEST(Horloge, le_reveil_reveille_une_attente_en_cours) {
    auto horloge = std::make_shared<fc::HorlogeManuelle>();
    fc::Reveil reveil(horloge);
    std::atomic<int> issue{-1};
    std::thread attente([&] { issue = static_cast<int>(reveil.attendre_pendant(900s)); });
    ASSERT_TRUE(horloge->attendre_attentes(1));
    reveil.notifier();
    attente.join();
    EXPECT_EQ(issue.load(), static_cast<int>(fc::Reveil::Issue::Notifie));
}

TEST(Horloge, la_garde_installe_et_retire_l_horloge_courante) {
    auto manuelle = std::make_shared<fc::HorlogeManuelle>(42);
    {
        fc::GardeHorloge garde(manuelle);
        EXPECT_EQ(fc::maintenant_ms(), 42);
        fc::Reveil reveil;  // follows the current clock
        std::atomic<bool> fini{false};
        auto avance = avancer_les_attentes(*manuelle, 300s, fini);
        EXPECT_EQ(reveil.attendre_pendant(300s), fc::Reveil::Issue::Delai);
        fini = true;
        avance.join();
    }
    EXPECT_GT(fc::maintenant_ms(), 1'600'000'000'000);
}

TEST(Horloge, l_horloge_reelle_attend_sa_condition) {
    fc::HorlogeReelle horloge;
    std::mutex mutex;
    std::condition_variable condition;
    bool pret = false;
    std::thread signal([&] {
        std::lock_guard verrou(mutex);
        pret = true;
        condition.notify_all();
    });
    std::unique_lock verrou(mutex);
    EXPECT_TRUE(horloge.attendre_jusqu_a(verrou, condition, horloge.instant() + 30s, [&] { return pret; }));
    verrou.unlock();
    signal.join();
    std::unique_lock autre(mutex);
    EXPECT_FALSE(horloge.attendre_jusqu_a(autre, condition, horloge.instant() + 1ms, [] { return false; }));
}

TEST(Horloge, l_horloge_manuelle_ne_perd_pas_un_signal_entre_deux_tranches) {
    // The signal is set under the mutex and notified after it is released,
    // as a wake-up signal does; the waiter must see it however it falls.
    fc::HorlogeManuelle horloge;
    for (int essai = 0; essai < 200; ++essai) {
        std::mutex mutex;
        std::condition_variable condition;
        bool pret = false;
        std::thread signal([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(300 * (essai % 13)));
            {
                std::lock_guard verrou(mutex);
                pret = true;
            }
            condition.notify_one();
            // A lost signal would leave the waiter until its deadline: the
            // clock is moved there after 2 s of real time, and the time shows it.
            for (int i = 0; i < 2000 && horloge.nombre_d_attentes() > 0; ++i) std::this_thread::sleep_for(1ms);
            horloge.avancer(2h);
        });
        std::unique_lock verrou(mutex);
        auto debut = std::chrono::steady_clock::now();
        EXPECT_TRUE(horloge.attendre_jusqu_a(verrou, condition, horloge.instant() + 1h, [&] { return pret; }));
        auto duree = std::chrono::steady_clock::now() - debut;
        verrou.unlock();
        signal.join();
        ASSERT_LT(duree, 1s) << essai;
    }
}
