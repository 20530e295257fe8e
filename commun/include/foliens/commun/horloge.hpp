#pragma once

// The injectable clock. Every pause and schedule of the system goes through a
// Horloge so that a test drives a 60 s or 900 s schedule in milliseconds with
// HorlogeManuelle. The process has one settable current clock (the only
// process-wide seam); code that is not handed a clock uses horloge_courante().

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace foliens::commun {

using Duree = std::chrono::milliseconds;
/// A monotonic instant (never goes back; unrelated to the wall time).
using Instant = std::chrono::steady_clock::time_point;

class Horloge {
public:
    virtual ~Horloge() = default;

    /// Wall time in milliseconds since 1970-01-01 UTC.
    [[nodiscard]] virtual std::int64_t maintenant_ms() const = 0;
    /// Monotonic time.
    [[nodiscard]] virtual Instant instant() const = 0;
    /// Blocks until `echeance` (by this clock).
    virtual void dormir_jusqu_a(Instant echeance) = 0;
    /// Waits on `condition` until notified or until `echeance` by this clock.
    /// Answers false when the deadline has passed; true otherwise (a
    /// notification or a spurious wake-up: check your predicate and loop).
    /// `verrou` must hold the mutex that guards the predicate.
    virtual bool attendre_jusqu_a(std::unique_lock<std::mutex>& verrou, std::condition_variable& condition,
                                  Instant echeance) = 0;

    void dormir(Duree duree) { dormir_jusqu_a(instant() + duree); }

    /// Waits until `predicat()` holds or the deadline passes; answers the last `predicat()`.
    template <class Predicat>
    bool attendre_jusqu_a(std::unique_lock<std::mutex>& verrou, std::condition_variable& condition,
                          Instant echeance, Predicat predicat) {
        return attendre_condition(verrou, condition, echeance, std::function<bool()>(std::move(predicat)));
    }

protected:
    /// The predicate form; a clock that wakes its waiters by itself overrides
    /// it to look at the predicate each time it wakes.
    virtual bool attendre_condition(std::unique_lock<std::mutex>& verrou, std::condition_variable& condition,
                                    Instant echeance, const std::function<bool()>& predicat) {
        while (!predicat()) {
            if (!attendre_jusqu_a(verrou, condition, echeance))
                return predicat();
        }
        return true;
    }
};

/// The system clocks (system_clock and steady_clock).
class HorlogeReelle final : public Horloge {
public:
    [[nodiscard]] std::int64_t maintenant_ms() const override;
    [[nodiscard]] Instant instant() const override;
    void dormir_jusqu_a(Instant echeance) override;
    bool attendre_jusqu_a(std::unique_lock<std::mutex>& verrou, std::condition_variable& condition,
                          Instant echeance) override;
    using Horloge::attendre_jusqu_a;
};

/// A clock that only moves when a test advances it. Sleepers and waiters on it
/// wake when their deadline is reached by avancer(); notifications still wake
/// waiters at once. Thread-safe.
class HorlogeManuelle final : public Horloge {
public:
    /// Starts at the given wall time (ms since 1970); the monotonic time starts at an arbitrary origin.
    explicit HorlogeManuelle(std::int64_t depart_ms = 1'700'000'000'000);

    [[nodiscard]] std::int64_t maintenant_ms() const override;
    [[nodiscard]] Instant instant() const override;
    void dormir_jusqu_a(Instant echeance) override;
    bool attendre_jusqu_a(std::unique_lock<std::mutex>& verrou, std::condition_variable& condition,
                          Instant echeance) override;
    using Horloge::attendre_jusqu_a;

    /// Moves both times forward and wakes whoever's deadline is reached.
    void avancer(Duree duree);
    /// Sets the wall time only (a jump of the system clock; monotonic time unchanged).
    void regler_ms(std::int64_t maintenant_ms);

    /// Number of threads currently sleeping or waiting on this clock.
    [[nodiscard]] std::size_t nombre_d_attentes() const;
    /// Blocks (real time, at most `limite_reelle`) until at least `nombre`
    /// threads sleep or wait on this clock; answers whether they do.
    /// Lets a test advance the clock only once a loop has reached its pause.
    bool attendre_attentes(std::size_t nombre, std::chrono::milliseconds limite_reelle = std::chrono::seconds(10)) const;
    /// Time left until the earliest deadline of a sleeper or waiter, if any.
    [[nodiscard]] std::optional<Duree> prochaine_echeance() const;
    /// Advances to the earliest deadline of a sleeper or waiter, if any; answers the step taken.
    std::optional<Duree> avancer_jusqu_a_prochaine_echeance();

protected:
    bool attendre_condition(std::unique_lock<std::mutex>& verrou, std::condition_variable& condition,
                            Instant echeance, const std::function<bool()>& predicat) override;

private:
    struct Etat;
    std::shared_ptr<Etat> etat_;
};

/// The process's current clock (a HorlogeReelle unless a test set another).
[[nodiscard]] std::shared_ptr<Horloge> horloge_courante();
/// Replaces the current clock (nullptr: back to the real clock).
void definir_horloge_courante(std::shared_ptr<Horloge> horloge);

/// Short-hands on the current clock.
[[nodiscard]] std::int64_t maintenant_ms();
[[nodiscard]] Instant instant_courant();
void dormir(Duree duree);

/// Sets the current clock for a scope and restores the previous one.
class GardeHorloge {
public:
    explicit GardeHorloge(std::shared_ptr<Horloge> horloge);
    ~GardeHorloge();
    GardeHorloge(const GardeHorloge&) = delete;
    GardeHorloge& operator=(const GardeHorloge&) = delete;

private:
    std::shared_ptr<Horloge> precedente_;
};

/// A wake-up signal: a notification is remembered until one wait consumes it
/// (notify before wait: the wait returns at once, once; several notifications
/// before a wait count as one). Waits go through a clock, so a test clock drives
/// their time-outs. Thread-safe.
class Reveil {
public:
    enum class Issue {
        Notifie,  ///< a notification arrived (and was consumed)
        Delai,    ///< the time-out passed without notification
    };

    /// `horloge` nullptr: the current clock at the time of each wait.
    explicit Reveil(std::shared_ptr<Horloge> horloge = nullptr);

    /// Remembers one notification and wakes one waiter.
    void notifier();
    /// Waits for a notification at most `delai`.
    Issue attendre_pendant(Duree delai);
    /// Waits at most `delai` by the clock given for this wait.
    Issue attendre_pendant(Duree delai, const std::shared_ptr<Horloge>& horloge);
    /// Waits for a notification until `echeance`.
    Issue attendre_jusqu_a(Instant echeance);
    /// Waits without time-out.
    void attendre();

private:
    std::shared_ptr<Horloge> horloge() const;
    Issue attendre_par(const std::shared_ptr<Horloge>& horloge, Instant echeance);
    std::shared_ptr<Horloge> horloge_;
    std::mutex mutex_;
    std::condition_variable condition_;
    bool notifie_ = false;
};

} // namespace foliens::commun
