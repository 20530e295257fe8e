#pragma once

// Test support of the application's tests: a handle on temporary folders with
// a recording opener, and a way to call a command and wait for its answer.

#include <chrono>
#include <future>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spawn.h>
#include <unistd.h>

#include <foliens/app/application.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/essais/dossier_temporaire.hpp>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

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

/// How long a test waits for something that takes milliseconds when all goes
/// well; reaching it fails the test instead of hanging it.
inline constexpr std::chrono::seconds limite_attente{120};

/// `motif` written `fois` times.
inline std::string repete(std::string_view motif, int fois) {
    std::string texte;
    for (int i = 0; i < fois; ++i) texte += motif;
    return texte;
}

/// The single answer of one call, from any thread; waited for at most
/// `limite_attente` (then the test fails and the answer is a refusal "pas de
/// réponse").
class RetourAppel {
public:
    plateforme::Repondre repondre() {
        return [promesse = promesse_](plateforme::Reponse reponse) { promesse->set_value(std::move(reponse)); };
    }
    plateforme::Reponse attendre(std::string_view commande) {
        if (avenir_.wait_for(limite_attente) != std::future_status::ready) {
            ADD_FAILURE() << commande << " n'a pas répondu en " << limite_attente.count() << " s";
            return {false, "\"pas de réponse\""};
        }
        return avenir_.get();
    }
    /// The answer has come.
    bool pret() const { return avenir_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

private:
    std::shared_ptr<std::promise<plateforme::Reponse>> promesse_ = std::make_shared<std::promise<plateforme::Reponse>>();
    std::future<plateforme::Reponse> avenir_ = promesse_->get_future();
};

/// Makes a call and waits for its answer (at most `limite_attente`).
inline plateforme::Reponse appeler(Repartiteur& repartiteur, plateforme::Appel appel) {
    RetourAppel retour;
    const std::string commande = appel.nom;
    repartiteur.repartir(std::move(appel), retour.repondre());
    return retour.attendre(commande);
}

/// Calls a command with JSON arguments and waits for its answer.
inline plateforme::Reponse appeler(Repartiteur& repartiteur, std::string nom, std::string arguments = "{}") {
    plateforme::Appel appel;
    appel.nom = std::move(nom);
    appel.arguments = std::move(arguments);
    return appeler(repartiteur, std::move(appel));
}

/// Calls a command with JSON arguments, checks that it is accepted (or, with
/// `acceptee` false, refused) and answers its JSON answer (discarded when it
/// is no JSON).
inline nlohmann::json appeler_attendu(Repartiteur& repartiteur, bool acceptee, std::string nom,
                                      const nlohmann::json& arguments = nlohmann::json::object()) {
    auto reponse = appeler(repartiteur, nom, arguments.dump());
    EXPECT_EQ(reponse.acceptee, acceptee) << nom << " " << reponse.json;
    return nlohmann::json::parse(reponse.json, nullptr, false);
}

/// Starts this test program again as another process that runs the one
/// (disabled) case `cas`, with `consigne` ("NOM=valeur") added to its
/// environment; answers its pid, -1 when it could not start.
inline pid_t lancer_cas_desactive(const std::string& cas, const std::string& consigne) {
    std::vector<std::string> arguments = {"/proc/self/exe", "--gtest_filter=" + cas, "--gtest_also_run_disabled_tests"};
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string_view nom = std::string_view(consigne).substr(0, consigne.find('=') + 1);
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (!std::string_view(*e).starts_with(nom)) env.push_back(*e);
    env.push_back(const_cast<char*>(consigne.c_str()));
    env.push_back(nullptr);
    pid_t enfant = -1;
    if (::posix_spawn(&enfant, argv[0], nullptr, nullptr, argv.data(), env.data()) != 0) return -1;
    return enfant;
}

/// Waits (real time, at most `limite`) until `condition()` holds; answers
/// whether it does. Callers assert the answer.
template <class Condition>
bool attendre_que(Condition condition, std::chrono::milliseconds limite = limite_attente) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= fin) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace foliens::app::essais_app
