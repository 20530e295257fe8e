// The application handle: folders, events, asset scope, task pool, loops.

#include <foliens/app/application.hpp>

#include <cstdio>
#include <thread>

#include <foliens/commun/dossiers.hpp>
#include <foliens/commun/pools.hpp>

namespace foliens::app {

// Gives the rest of the program one handle to its folders, its host callbacks and its threads.
// Tasks go to one pool, blocking work to a second one, and long-running loops to detached threads
// of their own, so that a long wait does not use up the task workers. A host callback that was not
// supplied is skipped, and a refused submission comes back as text.
struct Application::Bassin {
    explicit Bassin(commun::ReglagesPool reglages) : pool(std::move(reglages)), bloquant(reglages_bloquant()) {}
    commun::Pool pool;
    /// Cloud requests and long polls: many may wait at once without holding a task worker.
    commun::Pool bloquant;

    static commun::ReglagesPool reglages_bloquant() {
        auto reglages = commun::reglages_pool_bloquant();
        reglages.nom = "bloquant";
        return reglages;
    }
};

namespace {

// A count of 0 keeps the pool's defaults but raises a maximum below 4: a default of 2 becomes 4
// permanent threads, a default of 8 stays. An explicit count is taken as given, so 1 really gives
// one thread.
commun::ReglagesPool reglages_taches(std::size_t fils) {
    auto reglages = commun::reglages_pool_taches();
    reglages.nom = "tache";
    if (fils != 0) {
        reglages.fils_maximum = fils;
        reglages.fils_permanents = fils;
    } else if (reglages.fils_maximum < 4) {
        // A slow command must not hold every worker of a small machine.
        reglages.fils_maximum = 4;
        reglages.fils_permanents = 4;
    }
    return reglages;
}

std::expected<std::filesystem::path, std::string> sous_dossier(
    std::expected<std::filesystem::path, commun::ErreurDossiers> base) {
    if (!base) return std::unexpected(std::string(commun::afficher(base.error())));
    return *base;
}

}  // namespace

// The two folders fail separately: each field holds its own path or its own error text, so a
// missing cache folder does not hide the data folder.
Dossiers dossiers_xdg(std::string_view identifiant) {
    Dossiers dossiers;
    auto donnees = sous_dossier(commun::dossier_donnees());
    auto cache = sous_dossier(commun::dossier_cache());
    // commun names the folders after the compiled-in identifier; another
    // identifier (tests) swaps the last component.
    if (donnees && identifiant != commun::identifiant_application())
        donnees = donnees->parent_path() / std::string(identifiant);
    if (cache && identifiant != commun::identifiant_application())
        cache = cache->parent_path() / std::string(identifiant);
    dossiers.donnees = std::move(donnees);
    dossiers.cache = std::move(cache);
    return dossiers;
}

// The thread count is read from the stored member because the argument has been moved from by
// then; the class must therefore declare parametres_ before bassin_.
Application::Application(Parametres parametres)
    : parametres_(std::move(parametres)),
      bassin_(std::make_unique<Bassin>(reglages_taches(parametres_.fils_taches))) {}

// Defined here because destroying the pools needs the full definition of Bassin, which exists in
// this source only.
Application::~Application() = default;

void Application::emettre(std::string_view nom, std::string json) {
    if (parametres_.emettre) parametres_.emettre(nom, std::move(json));
}

std::expected<void, std::string> Application::autoriser_dossier(const std::filesystem::path& dossier) {
    // Without a host callback there is nothing to widen, which counts as success.
    if (!parametres_.autoriser_dossier) return {};
    return parametres_.autoriser_dossier(dossier);
}

void Application::redemarrer() {
    if (parametres_.redemarrer) parametres_.redemarrer();
}

std::expected<void, std::string> Application::lancer_tache(std::function<void()> tache) {
    // Success means that the pool took the task, not that it has run; its result has to travel by
    // other means.
    auto soumis = bassin_->pool.soumettre(std::move(tache));
    if (!soumis) return std::unexpected(std::string(commun::afficher(soumis.error())));
    return {};
}

std::expected<void, std::string> Application::lancer_bloquant(std::function<void()> travail) {
    auto soumis = bassin_->bloquant.soumettre(std::move(travail));
    if (!soumis) return std::unexpected(std::string(commun::afficher(soumis.error())));
    return {};
}

bool Application::sur_fil_bloquant() const noexcept { return bassin_->bloquant.sur_un_de_ses_fils(); }

void Application::lancer_boucle(std::string nom, std::function<void()> boucle) {
    std::thread fil([nom = std::move(nom), boucle = std::move(boucle)] {
        // Linux refuses a thread name longer than 15 bytes plus the final NUL, so a longer one is
        // cut rather than lost.
        pthread_setname_np(pthread_self(), nom.substr(0, 15).c_str());
        boucle();
    });
    // Nothing joins this thread, so whatever the loop captures by reference must live as long as
    // the loop runs.
    fil.detach();
}

}  // namespace foliens::app
