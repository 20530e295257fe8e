#pragma once

// A clock whose pauses return at once: each pause is recorded and moves its
// monotonic time forward; its wall time moves only when a test sets it. For
// code whose waits a test checks rather than sits through.

#include <foliens/commun/horloge.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace foliens::essais {

class HorlogeEnregistreuse final : public commun::Horloge {
public:
    explicit HorlogeEnregistreuse(std::int64_t depart_ms = 1'700'000'000'000) : ms_(depart_ms) {}

    [[nodiscard]] std::int64_t maintenant_ms() const override { return ms_.load(); }
    [[nodiscard]] commun::Instant instant() const override {
        std::lock_guard garde(verrou_);
        return instant_;
    }
    void dormir_jusqu_a(commun::Instant echeance) override {
        std::lock_guard garde(verrou_);
        const auto pause = std::max(commun::Duree{0}, std::chrono::duration_cast<commun::Duree>(echeance - instant_));
        pauses_.push_back(pause);
        instant_ += pause;
    }
    // A wait reaches its deadline at once (unrecorded: it is not a pause).
    bool attendre_jusqu_a(std::unique_lock<std::mutex>&, std::condition_variable&, commun::Instant echeance) override {
        std::lock_guard garde(verrou_);
        instant_ = std::max(instant_, echeance);
        return false;
    }
    using Horloge::attendre_jusqu_a;

    /// Sets the wall time (ms since 1970).
    void regler_ms(std::int64_t ms) { ms_.store(ms); }
    /// The wall time in whole seconds.
    [[nodiscard]] std::uint64_t secondes() const { return static_cast<std::uint64_t>(ms_.load() / 1000); }
    /// The pauses taken so far, in order.
    [[nodiscard]] std::vector<commun::Duree> pauses() const {
        std::lock_guard garde(verrou_);
        return pauses_;
    }

private:
    std::atomic<std::int64_t> ms_;
    mutable std::mutex verrou_;
    commun::Instant instant_{};
    std::vector<commun::Duree> pauses_;
};

}  // namespace foliens::essais
