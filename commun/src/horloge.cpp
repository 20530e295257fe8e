/*
 * Gives the time and timed waits, either from the system or from a clock moved by hand, and keeps
 * one current clock for the whole process. Threads waiting on the manual clock register their
 * deadline in a shared state; moving the time forward lets them finish, and another thread can
 * watch how many are registered. The wake-up signal combines a flag with a wait on its own clock
 * or, without one, on the current clock.
 */
#include <foliens/commun/horloge.hpp>

#include <set>
#include <thread>

namespace foliens::commun {

// ---- real clock -------------------------------------------------------------------

std::int64_t HorlogeReelle::maintenant_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Instant HorlogeReelle::instant() const {
    return std::chrono::steady_clock::now();
}

void HorlogeReelle::dormir_jusqu_a(Instant echeance) {
    std::this_thread::sleep_until(echeance);
}

bool HorlogeReelle::attendre_jusqu_a(std::unique_lock<std::mutex>& verrou, std::condition_variable& condition,
                                     Instant echeance) {
    // A spurious wake-up also gives true, so the caller has to check its own state again.
    return condition.wait_until(verrou, echeance) == std::cv_status::no_timeout;
}

// ---- manual clock ---------------------------------------------------------------

struct HorlogeManuelle::Etat {
    mutable std::mutex mutex;
    mutable std::condition_variable changement;  // time moved or the set of waiters changed
    std::int64_t mur_ms;
    // Starting 1000 hours after the epoch puts a default-constructed Instant in the past, hence
    // already due.
    Instant monotone{std::chrono::hours(1000)};
    // A multiset, since several threads may wait for the same deadline and each must count.
    std::multiset<Instant> echeances;

    explicit Etat(std::int64_t depart) : mur_ms(depart) {}

    void inscrire(Instant echeance) {
        {
            std::lock_guard verrou(mutex);
            echeances.insert(echeance);
        }
        changement.notify_all();
    }
    void retirer(Instant echeance) {
        {
            std::lock_guard verrou(mutex);
            // Erasing through find removes one entry; erasing by value would also drop other
            // waiters with the same deadline. The deadline must have been registered by inscrire.
            echeances.erase(echeances.find(echeance));
        }
        changement.notify_all();
    }
    Instant lire() const {
        std::lock_guard verrou(mutex);
        return monotone;
    }
};

HorlogeManuelle::HorlogeManuelle(std::int64_t depart_ms) : etat_(std::make_shared<Etat>(depart_ms)) {}

std::int64_t HorlogeManuelle::maintenant_ms() const {
    std::lock_guard verrou(etat_->mutex);
    return etat_->mur_ms;
}

Instant HorlogeManuelle::instant() const {
    return etat_->lire();
}

void HorlogeManuelle::dormir_jusqu_a(Instant echeance) {
    std::unique_lock verrou(etat_->mutex);
    if (etat_->monotone >= echeance)
        return;
    auto position = etat_->echeances.insert(echeance);
    // The mutex stays held until the wait below releases it, so a thread that sees this entry in
    // the count cannot advance the time before the sleeper is really waiting.
    etat_->changement.notify_all();
    etat_->changement.wait(verrou, [&] { return etat_->monotone >= echeance; });
    // Other threads' insertions and removals leave this multiset iterator valid.
    etat_->echeances.erase(position);
    etat_->changement.notify_all();
}

// The caller's condition variable is not ours to notify safely (its mutex
// guards the caller's state), so the wait also looks at the manual time every
// couple of real milliseconds. Only tests use this clock.
bool HorlogeManuelle::attendre_jusqu_a(std::unique_lock<std::mutex>& verrou, std::condition_variable& condition,
                                       Instant echeance) {
    // The caller's mutex is held while the state's is taken, here and in the loop; taking them in
    // the opposite order elsewhere could deadlock.
    if (etat_->lire() >= echeance)
        return false;
    etat_->inscrire(echeance);
    bool notifie = false;
    for (;;) {
        if (condition.wait_for(verrou, std::chrono::milliseconds(2)) == std::cv_status::no_timeout) {
            notifie = true;
            break;
        }
        if (etat_->lire() >= echeance)
            break;
    }
    etat_->retirer(echeance);
    return notifie;
}

// NB: the predicate is looked at after every slice, not only after a
// notification: a notification that comes while the waiter is between two
// slices finds no one waiting on the condition and is lost, but the state it
// announced is not. The waiter stays counted for the whole wait.
bool HorlogeManuelle::attendre_condition(std::unique_lock<std::mutex>& verrou, std::condition_variable& condition,
                                         Instant echeance, const std::function<bool()>& predicat) {
    // Looked at before the deadline, so a condition already true wins even when the time has
    // passed.
    if (predicat())
        return true;
    if (etat_->lire() >= echeance)
        return false;
    etat_->inscrire(echeance);
    bool vrai = false;
    for (;;) {
        condition.wait_for(verrou, std::chrono::milliseconds(2));
        if ((vrai = predicat()) || etat_->lire() >= echeance)
            break;
    }
    etat_->retirer(echeance);
    return vrai;
}

void HorlogeManuelle::avancer(Duree duree) {
    {
        std::lock_guard verrou(etat_->mutex);
        etat_->monotone += duree;
        etat_->mur_ms += duree.count();
    }
    // Wakes the sleepers of dormir_jusqu_a; waits on a caller's condition see the new time at the
    // end of their current slice.
    etat_->changement.notify_all();
}

void HorlogeManuelle::regler_ms(std::int64_t maintenant) {
    std::lock_guard verrou(etat_->mutex);
    // Only the wall time changes: deadlines are measured on monotone, so no waiter has to be
    // woken.
    etat_->mur_ms = maintenant;
}

std::size_t HorlogeManuelle::nombre_d_attentes() const {
    std::lock_guard verrou(etat_->mutex);
    return etat_->echeances.size();
}

bool HorlogeManuelle::attendre_attentes(std::size_t nombre, std::chrono::milliseconds limite_reelle) const {
    std::unique_lock verrou(etat_->mutex);
    // The limit runs in real time, since the manual time may stand still; false means too few
    // waiters had registered by then.
    return etat_->changement.wait_for(verrou, limite_reelle, [&] { return etat_->echeances.size() >= nombre; });
}

std::optional<Duree> HorlogeManuelle::prochaine_echeance() const {
    std::lock_guard verrou(etat_->mutex);
    if (etat_->echeances.empty())
        return std::nullopt;
    Instant premiere = *etat_->echeances.begin();
    // A waiter whose deadline has passed stays listed until its thread runs and removes itself.
    if (premiere <= etat_->monotone)
        return Duree(0);
    // Rounded up so that advancing by the result reaches the deadline: with a millisecond Duree,
    // 1.5 ms left gives 2, where 1 would stop short.
    return std::chrono::ceil<Duree>(premiere - etat_->monotone);
}

std::optional<Duree> HorlogeManuelle::avancer_jusqu_a_prochaine_echeance() {
    {
        std::lock_guard verrou(etat_->mutex);
        if (etat_->echeances.empty())
            return std::nullopt;
    }
    // Called after the lock is released, as it takes the same non-recursive mutex. The last waiter
    // may leave in between, hence the second test.
    auto pas = prochaine_echeance();
    if (pas)
        avancer(*pas);
    return pas;
}

// ---- the process's current clock ----------------------------------------------------

namespace {

std::mutex& mutex_courante() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Horloge>& courante() {
    static std::shared_ptr<Horloge> horloge = std::make_shared<HorlogeReelle>();
    return horloge;
}

} // namespace

std::shared_ptr<Horloge> horloge_courante() {
    std::lock_guard verrou(mutex_courante());
    // The returned copy keeps the clock alive for its user even if another thread replaces it
    // meanwhile.
    return courante();
}

void definir_horloge_courante(std::shared_ptr<Horloge> horloge) {
    std::lock_guard verrou(mutex_courante());
    // A null pointer brings back a real clock, so the current clock is never null.
    courante() = horloge ? std::move(horloge) : std::make_shared<HorlogeReelle>();
}

std::int64_t maintenant_ms() {
    return horloge_courante()->maintenant_ms();
}

Instant instant_courant() {
    return horloge_courante()->instant();
}

void dormir(Duree duree) {
    // The mutex is already released here; a long sleep does not block other users of the current
    // clock.
    horloge_courante()->dormir(duree);
}

// The previous clock is saved before the new one is installed. Nested guards must end in reverse
// order to restore the right one.
GardeHorloge::GardeHorloge(std::shared_ptr<Horloge> horloge) : precedente_(horloge_courante()) {
    definir_horloge_courante(std::move(horloge));
}

GardeHorloge::~GardeHorloge() {
    definir_horloge_courante(std::move(precedente_));
}

// ---- wake-up signal -------------------------------------------------------------------

Reveil::Reveil(std::shared_ptr<Horloge> horloge) : horloge_(std::move(horloge)) {}

std::shared_ptr<Horloge> Reveil::horloge() const {
    return horloge_ ? horloge_ : horloge_courante();
}

void Reveil::notifier() {
    {
        std::lock_guard verrou(mutex_);
        // The flag outlives the notification: set with nobody waiting, it ends the next wait at
        // once. Several calls before that wait count as one.
        notifie_ = true;
    }
    condition_.notify_one();
}

Reveil::Issue Reveil::attendre_jusqu_a(Instant echeance) {
    return attendre_par(horloge(), echeance);
}

Reveil::Issue Reveil::attendre_par(const std::shared_ptr<Horloge>& h, Instant echeance) {
    std::unique_lock verrou(mutex_);
    if (!h->attendre_jusqu_a(verrou, condition_, echeance, [this] { return notifie_; }))
        return Issue::Delai;
    // Cleared under the same lock that saw it set, so one notification ends a single wait.
    notifie_ = false;
    return Issue::Notifie;
}

Reveil::Issue Reveil::attendre_pendant(Duree delai) {
    return attendre_jusqu_a(horloge()->instant() + delai);
}

Reveil::Issue Reveil::attendre_pendant(Duree delai, const std::shared_ptr<Horloge>& horloge) {
    // The deadline is computed and awaited on the same clock, which must not be null.
    return attendre_par(horloge, horloge->instant() + delai);
}

void Reveil::attendre() {
    // Each one-hour round asks for the clock again, and a round that times out simply starts
    // another.
    while (attendre_pendant(std::chrono::hours(1)) == Issue::Delai) {
    }
}

} // namespace foliens::commun
