#pragma once

// A FIFO in a test folder, and a bounded call of code that may open it: if the
// call has not returned within the bound, the FIFO gets a writer that closes
// at once, which releases a reader blocked in open() or read(), so the test
// fails instead of hanging.

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foliens::essais {

inline bool creer_fifo(const std::filesystem::path& chemin) { return ::mkfifo(chemin.c_str(), 0600) == 0; }

/// Runs `appel` and answers whether it returned within `borne`.
template <class Appel>
bool revient_a_temps(const std::filesystem::path& fifo, Appel&& appel,
                     std::chrono::milliseconds borne = std::chrono::seconds(5)) {
    auto fini = std::async(std::launch::async, std::forward<Appel>(appel));
    if (fini.wait_for(borne) == std::future_status::ready) return true;
    for (int essai = 0; essai < 50 && fini.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready;
         ++essai) {
        const int ecrivain = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (ecrivain >= 0) ::close(ecrivain);
    }
    return false;
}

}  // namespace foliens::essais
