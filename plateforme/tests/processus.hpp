/*
 * Gives the tests a scratch folder, whole-file reading and writing, and a child process whose
 * output lands in files they can read back. A `Processus` starts its program in the constructor; a
 * test then checks `demarre`, may watch the output with `attendre_ligne`, and collects the status
 * with `attendre`. A child can be reaped only once, so its status is kept in `statut_` for later
 * calls. Waits poll every 50 ms against the steady clock, which changes to the system time do not
 * affect.
 */
#pragma once

// Test support: a temporary folder, and the stand-in program run as a child
// process with its output in a file.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace foliens::plateforme::essais {

// The folder lives as long as the object. Declare it before a `Processus` that writes in it:
// destruction runs in reverse order, so the child is gone before its files are deleted.
class DossierTemporaire {
public:
    DossierTemporaire() {
        std::string modele = (std::filesystem::temp_directory_path() / "foliens-plateforme.XXXXXX").string();
        // `mkdtemp` replaces the final X's in place, hence the writable string. It answers null on
        // failure, and `chemin_` then stays empty.
        if (char* d = mkdtemp(modele.data()))
            chemin_ = d;
    }
    ~DossierTemporaire() {
        std::error_code e;
        // This overload reports file errors through `e`; an exception leaving a destructor would
        // end the test program.
        std::filesystem::remove_all(chemin_, e);
    }
    const std::filesystem::path& chemin() const { return chemin_; }

private:
    std::filesystem::path chemin_;
};

inline std::string lire_tout(const std::filesystem::path& fichier) {
    std::ifstream f(fichier, std::ios::binary);
    // A file that cannot be opened gives an empty string, just like an empty file.
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void ecrire_tout(const std::filesystem::path& fichier, std::string_view octets) {
    std::ofstream f(fichier, std::ios::binary | std::ios::trunc);
    f.write(octets.data(), static_cast<std::streamsize>(octets.size()));
}

class Processus {
public:
    // Starts `programme` with `arguments` (the program path is added first)
    // and the extra environment; standard output goes to `sortie`.
    Processus(const std::string& programme, const std::vector<std::string>& arguments,
              const std::vector<std::pair<std::string, std::string>>& environnement,
              const std::filesystem::path& sortie) {
        // All the strings are in place before pointers to them are collected: adding one later
        // could move the others and leave the pointers dangling.
        std::vector<std::string> argv_textes{programme};
        argv_textes.insert(argv_textes.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : argv_textes)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_textes;
        for (char** e = environ; *e; ++e) {
            std::string entree = *e;
            bool remplace = false;
            for (const auto& [nom, _] : environnement)
                if (entree.starts_with(nom + "="))
                    remplace = true;
            if (!remplace)
                env_textes.push_back(entree);
        }
        for (const auto& [nom, valeur] : environnement)
            env_textes.push_back(nom + "=" + valeur);
        std::vector<char*> envp;
        for (auto& e : env_textes)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string erreurs = sortie.string() + ".err";
        posix_spawn_file_actions_addopen(&actions, 2, erreurs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // `posix_spawn` returns an error number instead of setting `errno`. The -1 is what makes
        // `demarre` answer false.
        if (posix_spawn(&pid_, programme.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~Processus() {
        // Kills a child still running so that it does not outlive the test, then waits so that no
        // zombie remains. Once it has been reaped, its number may belong to another process and
        // must not be signalled.
        if (pid_ > 0 && !statut_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool demarre() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The exit status, or none when the process is still running after
    // `limite` (a safety limit, not a measurement).
    std::optional<int> attendre(std::chrono::seconds limite) {
        if (statut_)
            return statut_;
        auto fin = std::chrono::steady_clock::now() + limite;
        while (std::chrono::steady_clock::now() < fin) {
            int etat = 0;
            // With WNOHANG the call answers 0 at once while the child is running, which keeps the
            // time limit in force.
            pid_t r = waitpid(pid_, &etat, WNOHANG);
            if (r == pid_) {
                // Death by a signal is reported as shells do: SIGKILL, number 9, gives 137.
                statut_ = WIFEXITED(etat) ? WEXITSTATUS(etat) : 128 + WTERMSIG(etat);
                return statut_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    // Finding the child finished also reaps it, so the status is stored here for a later
    // `attendre`.
    bool en_cours() {
        if (statut_)
            return false;
        int etat = 0;
        pid_t r = waitpid(pid_, &etat, WNOHANG);
        if (r == pid_) {
            statut_ = WIFEXITED(etat) ? WEXITSTATUS(etat) : 128 + WTERMSIG(etat);
            return false;
        }
        return true;
    }

    // Only asks the child to stop and does not wait; follow it with `attendre` to get the status.
    void terminer() {
        if (pid_ > 0 && !statut_)
            kill(pid_, SIGTERM);
    }

private:
    pid_t pid_ = -1;
    std::optional<int> statut_;
};

// Waits until `fichier` holds a line beginning with `prefixe`; answers it.
inline std::optional<std::string> attendre_ligne(const std::filesystem::path& fichier, std::string_view prefixe,
                                                 std::chrono::seconds limite) {
    auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
        // Reopened on each turn, so the file need not exist yet and lines added since the last
        // look are seen.
        std::ifstream f(fichier);
        std::string ligne;
        while (std::getline(f, ligne))
            if (ligne.starts_with(prefixe))
                return ligne;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// A bus name no other test uses.
inline std::string identifiant_unique(std::string_view sujet) {
    // The process number separates test programs running at the same time, and `sujet` separates
    // the tests within one. The "p" is needed because a part of a bus name may not begin with a
    // digit.
    return "ca.quorvane.essai." + std::string(sujet) + ".p" + std::to_string(getpid());
}

}  // namespace foliens::plateforme::essais
