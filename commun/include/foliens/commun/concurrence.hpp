#pragma once

// Small synchronisation pieces shared by the application's states and the
// libraries' background work: a value behind its own mutex, and a one-permit
// semaphore that is only tried.

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include <foliens/commun/horloge.hpp>  // Reveil

namespace foliens::commun {

/// A value behind its own mutex. `avec` runs a function on the value while the
/// lock is held (keep it short: never across a wait or a request).
template <class T>
class Protege {
public:
    Protege() = default;
    explicit Protege(T valeur) : valeur_(std::move(valeur)) {}

    /// A copy of the value.
    [[nodiscard]] T lire() const {
        std::lock_guard verrou(mutex_);
        return valeur_;
    }
    /// Replaces the value; answers the one it held.
    T remplacer(T nouvelle) {
        std::lock_guard verrou(mutex_);
        return std::exchange(valeur_, std::move(nouvelle));
    }
    template <class F>
    decltype(auto) avec(F&& fonction) {
        std::lock_guard verrou(mutex_);
        return std::forward<F>(fonction)(valeur_);
    }
    template <class F>
    decltype(auto) avec(F&& fonction) const {
        std::lock_guard verrou(mutex_);
        return std::forward<F>(fonction)(valeur_);
    }

private:
    mutable std::mutex mutex_;
    T valeur_{};
};

/// A one-permit semaphore that is only ever tried: a second caller does not
/// queue, it learns at once that a pass runs.
class Permis {
public:
    /// Held while alive; releases the permit when destroyed.
    class Jeton {
    public:
        explicit Jeton(std::atomic<bool>* pris) : pris_(pris) {}
        Jeton(Jeton&& autre) noexcept : pris_(std::exchange(autre.pris_, nullptr)) {}
        Jeton& operator=(Jeton&&) = delete;
        ~Jeton() {
            if (pris_) pris_->store(false, std::memory_order_release);
        }

    private:
        std::atomic<bool>* pris_;
    };

    /// The permit, or nothing when it is taken.
    [[nodiscard]] std::optional<Jeton> essayer() {
        bool attendu = false;
        if (!pris_.compare_exchange_strong(attendu, true, std::memory_order_acq_rel)) return std::nullopt;
        return Jeton(&pris_);
    }
    /// Whether a holder runs now.
    [[nodiscard]] bool pris() const { return pris_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> pris_{false};
};

// The wake-up signal `Reveil` is in horloge.hpp (its waits go through a clock).

}  // namespace foliens::commun
