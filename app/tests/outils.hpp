#pragma once

// Test support of the application's tests: a handle on temporary folders with
// a recording opener, and a way to call a command and wait for its answer.

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <foliens/app/application.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/essais/dossier_temporaire.hpp>

namespace foliens::app::essais_app {

/// Records what would have been opened; answers `echec` when it is set.
class OuvreurEnregistreur final : public Ouvreur {
public:
    std::expected<void, std::string> ouvrir_chemin(const std::filesystem::path& chemin) override {
        return noter("ouvrir " + chemin.string());
    }
    std::expected<void, std::string> ouvrir_url(std::string_view url) override {
        return noter("url " + std::string(url));
    }
    std::expected<void, std::string> montrer_dans_dossier(const std::filesystem::path& chemin) override {
        return noter("montrer " + chemin.string());
    }
    std::vector<std::string> appels() {
        std::lock_guard verrou(mutex_);
        return appels_;
    }
    std::optional<std::string> echec;

private:
    std::expected<void, std::string> noter(std::string appel) {
        std::lock_guard verrou(mutex_);
        appels_.push_back(std::move(appel));
        if (echec) return std::unexpected(*echec);
        return {};
    }
    std::mutex mutex_;
    std::vector<std::string> appels_;
};

/// An application handle whose folders are in a temporary folder.
struct Banc {
    foliens::essais::DossierTemporaire dossier{"foliens-app"};
    std::shared_ptr<OuvreurEnregistreur> ouvreur = std::make_shared<OuvreurEnregistreur>();
    std::mutex mutex;
    std::vector<std::filesystem::path> autorises;
    std::vector<std::pair<std::string, std::string>> evenements;
    int redemarrages = 0;
    std::unique_ptr<Application> app;

    explicit Banc(Parametres parametres = {}) {
        parametres.dossiers.donnees = dossier / "donnees";
        parametres.dossiers.cache = dossier / "cache";
        parametres.ouvreur = ouvreur;
        parametres.autoriser_dossier = [this](const std::filesystem::path& d) -> std::expected<void, std::string> {
            std::lock_guard verrou(mutex);
            autorises.push_back(d);
            return {};
        };
        parametres.emettre = [this](std::string_view nom, std::string json) {
            std::lock_guard verrou(mutex);
            evenements.emplace_back(std::string(nom), std::move(json));
        };
        parametres.redemarrer = [this] { ++redemarrages; };
        app = std::make_unique<Application>(std::move(parametres));
    }
};

/// Calls a command and waits for its single answer.
inline plateforme::Reponse appeler(Repartiteur& repartiteur, std::string nom, std::string arguments = "{}") {
    std::promise<plateforme::Reponse> promesse;
    auto avenir = promesse.get_future();
    plateforme::Appel appel;
    appel.nom = std::move(nom);
    appel.arguments = std::move(arguments);
    repartiteur.repartir(std::move(appel), [&promesse](plateforme::Reponse reponse) { promesse.set_value(std::move(reponse)); });
    return avenir.get();
}

}  // namespace foliens::app::essais_app
