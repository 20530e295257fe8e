// What the chat tests share: the application on the fake chat service with
// room "abc", signed in as "ana" or not, its dispatcher, and the readers of
// what a command left behind (its answer, its events, the account's files).

#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <foliens/app/talk_stockage.hpp>
#include <foliens/rulva/garde.hpp>
#include <foliens/essais/faux_talk.hpp>

#include "outils.hpp"

namespace foliens::app::essais_app {

inline const std::string api_talk = "/ocs/v2.php/apps/spreed/api";

inline std::string lire_tout(const std::filesystem::path& chemin) {
    std::ifstream flux(chemin, std::ios::binary);
    return {std::istreambuf_iterator<char>(flux), {}};
}

struct BancTalkCommun {
    Banc banc;
    essais::FauxTalk faux;
    std::shared_ptr<Etat> etat = std::make_shared<Etat>();
    std::shared_ptr<EtatTalk> talk = std::make_shared<EtatTalk>();
    std::unique_ptr<Repartiteur> repartiteur;

    explicit BancTalkCommun(bool connecte = true) {
        // The port may be an earlier fake's: forget what the guard learnt of it.
        rulva::garde_reinitialiser(faux.url_base());
        faux.ajouter_salle({{"token", "abc"}, {"name", "Bureau"}, {"type", 2}});
        if (connecte) connecter();
        banc.app->etats().gerer(etat);
        banc.app->etats().gerer(talk);
        repartiteur = std::make_unique<Repartiteur>(*banc.app, table_des_commandes());
    }
    void connecter() {
        (void)etat->identifiants.remplacer(std::make_shared<const rulva::Identifiants>(
            rulva::Identifiants{faux.url_base() + "/", faux.login(), faux.mot_de_passe(), "ana"}));
    }
    std::filesystem::path compte() const { return banc.dossier / "donnees" / "talk" / "ana"; }
    plateforme::Reponse appel(std::string nom, const nlohmann::json& arguments = nlohmann::json::object()) {
        return appeler(*repartiteur, std::move(nom), arguments.dump());
    }
    nlohmann::json ok(std::string nom, const nlohmann::json& arguments = nlohmann::json::object()) {
        return appeler_attendu(*repartiteur, true, std::move(nom), arguments);
    }
    nlohmann::json rejet(std::string nom, const nlohmann::json& arguments = nlohmann::json::object()) {
        return appeler_attendu(*repartiteur, false, std::move(nom), arguments);
    }
    /// The payloads of the events named `nom`, in order.
    std::vector<nlohmann::json> evenements(std::string_view nom) {
        std::lock_guard verrou(banc.mutex);
        std::vector<nlohmann::json> trouves;
        for (const auto& [n, charge] : banc.evenements)
            if (n == nom) trouves.push_back(nlohmann::json::parse(charge));
        return trouves;
    }
    std::size_t nombre_evenements() {
        std::lock_guard verrou(banc.mutex);
        return banc.evenements.size();
    }
    void oublier_evenements() {
        std::lock_guard verrou(banc.mutex);
        banc.evenements.clear();
    }
};

}  // namespace foliens::app::essais_app
