#pragma once

// The application handle (`app` of the commands): the managed states, the
// application's folders, the events to the page, the asset scope, the opener,
// the task pool and the threads of the endless background loops. One object
// lives for the whole process; tests build their own with fakes.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <foliens/app/etats.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/version.hpp>

namespace foliens::plateforme {
class Emetteur;
}

namespace foliens::app {

/// Opening with the desktop's default application. The real one calls
/// plateforme/ouvrir.hpp; tests give a recorder so that nothing opens.
class Ouvreur {
public:
    virtual ~Ouvreur() = default;
    /// Opens a file with its default application, or a folder in the file manager.
    [[nodiscard]] virtual std::expected<void, std::string> ouvrir_chemin(const std::filesystem::path& chemin) = 0;
    /// Opens a link with the default handler.
    [[nodiscard]] virtual std::expected<void, std::string> ouvrir_url(std::string_view url) = 0;
    /// Shows a file selected in its folder.
    [[nodiscard]] virtual std::expected<void, std::string> montrer_dans_dossier(
        const std::filesystem::path& chemin) = 0;
};

/// The opener of the desktop (GIO, FileManager1).
[[nodiscard]] std::shared_ptr<Ouvreur> ouvreur_systeme();

/// The application's folders, named after the application identifier. An
/// error is the description of why the folder cannot be determined.
struct Dossiers {
    /// Data and settings ("reglages.json", "appareil.json", state files):
    /// $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>.
    std::expected<std::filesystem::path, std::string> donnees;
    /// Cache ("syndicat", "talk", downloads): $XDG_CACHE_HOME/<identifier>,
    /// else ~/.cache/<identifier>.
    std::expected<std::filesystem::path, std::string> cache;
};

/// The folders of the environment for `identifiant` (not created).
[[nodiscard]] Dossiers dossiers_xdg(std::string_view identifiant);

/// Everything the handle is built from.
struct Parametres {
    std::string identifiant = FOLIENS_IDENTIFIANT;
    std::string schema_liens = FOLIENS_SCHEMA_URL;  // the application's URL scheme
    std::string version = std::string(commun::version_foliens());  // the running version
    Dossiers dossiers;
    std::shared_ptr<Ouvreur> ouvreur;
    /// Events to the page; null drops them (tests that do not look).
    std::function<void(std::string_view nom, std::string json)> emettre;
    /// Allows a folder and everything below it to the asset scheme.
    std::function<std::expected<void, std::string>(const std::filesystem::path&)> autoriser_dossier;
    /// Restarts the program after an update was installed.
    std::function<void()> redemarrer;
    /// Updates: the feed address, the Base64 minisign public-key file and the
    /// installed executable; empty: the compiled-in values and /proc/self/exe.
    std::string flux_mises_a_jour;
    std::string cle_mises_a_jour;
    std::filesystem::path programme;
    /// Threads of the command task pool; 0 gives one per processor (at least 4).
    std::size_t fils_taches = 0;
};

/// The application handle.
class Application {
public:
    explicit Application(Parametres parametres);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    /// The managed states.
    [[nodiscard]] Gestion& etats() { return etats_; }
    [[nodiscard]] const Parametres& parametres() const { return parametres_; }
    [[nodiscard]] const Dossiers& dossiers() const { return parametres_.dossiers; }
    [[nodiscard]] Ouvreur& ouvreur() { return *parametres_.ouvreur; }

    /// Sends an event by name with its JSON payload text to the page.
    void emettre(std::string_view nom, std::string json);
    /// Allows a folder (and everything below it) to the asset scheme.
    [[nodiscard]] std::expected<void, std::string> autoriser_dossier(const std::filesystem::path& dossier);
    /// Restarts the program (after an installed update).
    void redemarrer();

    /// Runs a command task on the task pool; the error text when the pool
    /// refuses it (stopped), the task then not having run.
    [[nodiscard]] std::expected<void, std::string> lancer_tache(std::function<void()> tache);
    /// Runs a blocking job (a cloud request, a long poll) on the blocking
    /// pool; the error text when the pool refuses it (stopped).
    [[nodiscard]] std::expected<void, std::string> lancer_bloquant(std::function<void()> travail);
    /// Whether the calling thread is a worker of the blocking pool.
    [[nodiscard]] bool sur_fil_bloquant() const noexcept;
    /// Starts an endless background loop on a thread of its own, detached for
    /// the life of the process.
    void lancer_boucle(std::string nom, std::function<void()> boucle);

private:
    struct Bassin;
    Parametres parametres_;
    Gestion etats_;
    std::unique_ptr<Bassin> bassin_;
};

// ---------------------------------------------------------------------------
// Blocking jobs waited for by a command or a task.

/// The longest a command waits for one blocking job: above every request's own
/// bounds (connect, then the answer and its body, twice for a few requests).
inline constexpr std::chrono::minutes limite_travail{10};

/// Runs `travail` where it is called; the exception's text when it throws.
template <class F>
[[nodiscard]] auto faire_travail(F& travail) -> std::expected<std::invoke_result_t<F&>, std::string> {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
            travail();
            return {};
        } else {
            return travail();
        }
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    } catch (...) {
        return std::unexpected(std::string("tâche de fond interrompue"));
    }
}

/// Runs `travail` on the blocking pool and waits for its result (at most
/// `limite`); the error text when the job did not complete (pool stopped, an
/// exception, the bound reached). Every request of a job has its own
/// time-outs: the bound only guards against a job that never ends. Called from
/// a blocking-pool worker, the job runs right there: queueing it behind a full
/// pool would have the worker wait for itself.
template <class F>
[[nodiscard]] auto executer_bloquant(Application& app, F travail,
                                     std::chrono::seconds limite = limite_travail)
    -> std::expected<std::invoke_result_t<F&>, std::string> {
    using Resultat = std::expected<std::invoke_result_t<F&>, std::string>;
    if (app.sur_fil_bloquant()) return faire_travail(travail);
    auto promesse = std::make_shared<std::promise<Resultat>>();
    auto avenir = promesse->get_future();
    ESSAYER(app.lancer_bloquant([promesse, travail = std::move(travail)]() mutable {
        promesse->set_value(faire_travail(travail));
    }));
    if (avenir.wait_for(limite) != std::future_status::ready)
        return std::unexpected(std::string("tâche de fond sans réponse"));
    return avenir.get();
}

}  // namespace foliens::app
