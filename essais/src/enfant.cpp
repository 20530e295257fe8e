// A piece of a test run in a child process as an ordinary user.

#include <foliens/essais/enfant.hpp>

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace foliens::essais {

// Returns the text made by the work, or a message starting with "enfant :". The work runs in a
// copy of the process, so its changes to memory are lost to the caller.
std::string dans_un_enfant(uid_t uid, gid_t gid, const std::function<std::string()>& travail) {
    int tube[2];
    if (::pipe(tube) != 0) return "enfant : pipe impossible";
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(tube[0]);
        ::close(tube[1]);
        return "enfant : fork impossible";
    }
    if (pid == 0) {
        ::close(tube[0]);
        std::string texte;
        // The order matters: after setuid the process may no longer change its groups. If one step
        // fails, the work is not run.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) texte = "enfant : droits gardés";
        else texte = travail();
        for (std::size_t ecrit = 0; ecrit < texte.size();) {
            const ssize_t n = ::write(tube[1], texte.data() + ecrit, texte.size() - ecrit);
            if (n <= 0) break;
            ecrit += static_cast<std::size_t>(n);
        }
        ::_exit(0);  // no exit handlers: they belong to the parent
    }
    ::close(tube[1]);
    // Bounded: 120 s in all, then the child is killed.
    std::string lu;
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool ferme = false;
    while (!ferme && std::chrono::steady_clock::now() < fin) {
        pollfd attente{tube[0], POLLIN, 0};
        // Waking every 200 ms lets the loop test its deadline even when the child writes nothing.
        if (::poll(&attente, 1, 200) <= 0) continue;
        char tampon[4096];
        const ssize_t n = ::read(tube[0], tampon, sizeof tampon);
        if (n <= 0) ferme = true;
        else lu.append(tampon, static_cast<std::size_t>(n));
    }
    ::close(tube[0]);
    // Killing comes before waitpid, which would otherwise wait without limit. Text already read is
    // then dropped.
    if (!ferme) ::kill(pid, SIGKILL);
    int statut = 0;
    ::waitpid(pid, &statut, 0);
    if (!ferme) return "enfant : pas de fin en 120 s";
    return lu;
}

}  // namespace foliens::essais
