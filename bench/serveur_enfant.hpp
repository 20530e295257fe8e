#pragma once

// The fake union server in a child process, so that the memory a benchmark
// reads in /proc/self/status (`memoire_kio` of plancher.hpp) is the client's alone.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

#include <foliens/essais/faux_syndicat.hpp>

namespace banc {

/// The fake union server in a child process, forked before this process
/// starts any thread; it serves until the pipe to it closes.
class ServeurEnfant {
public:
    std::string url, acces, rafraichissement;

    /// `preparer` runs in the child on its server before it serves (files to hand out).
    explicit ServeurEnfant(std::function<void(foliens::essais::FauxSyndicat&)> preparer = {}) {
        int vers_parent[2], vers_enfant[2];
        if (::pipe2(vers_parent, O_CLOEXEC) != 0 || ::pipe2(vers_enfant, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(vers_parent[0]);
            ::close(vers_enfant[1]);
            {
                foliens::essais::FauxSyndicat serveur;
                if (preparer) preparer(serveur);
                auto jetons = serveur.emettre_jetons();
                const std::string annonce = serveur.url_base() + "\n" + jetons.acces + "\n" + jetons.rafraichissement + "\n";
                (void)!::write(vers_parent[1], annonce.data(), annonce.size());
                // Each byte read empties the request log (it holds every body);
                // end of file stops the server.
                char octet;
                while (::read(vers_enfant[0], &octet, 1) == 1) serveur.vider_journal();
                serveur.arreter();
            }
            ::_exit(0);
        }
        ::close(vers_parent[1]);
        ::close(vers_enfant[0]);
        commande_ = vers_enfant[1];
        std::string lu;
        char tampon[512];
        // Bounded: the child answers at once or the read ends with the pipe.
        for (ssize_t n; std::count(lu.begin(), lu.end(), '\n') < 3 && (n = ::read(vers_parent[0], tampon, sizeof tampon)) > 0;)
            lu.append(tampon, static_cast<std::size_t>(n));
        ::close(vers_parent[0]);
        std::istringstream lignes(lu);
        std::getline(lignes, url);
        std::getline(lignes, acces);
        std::getline(lignes, rafraichissement);
    }
    ~ServeurEnfant() {
        if (commande_ >= 0) ::close(commande_);
        if (pid_ > 0) {
            // Bounded wait: 10 s, then the child is killed.
            for (int i = 0; i < 1000; ++i) {
                if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
                ::usleep(10'000);
            }
            ::kill(pid_, SIGKILL);
            (void)::waitpid(pid_, nullptr, 0);
        }
    }
    void vider_journal() const { (void)!::write(commande_, "v", 1); }
    [[nodiscard]] bool pret() const { return pid_ > 0 && !url.empty(); }

private:
    pid_t pid_ = -1;
    int commande_ = -1;
};

}  // namespace banc
