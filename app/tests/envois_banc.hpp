/*
 * Sets up an application on temporary folders, wired to a fake server, and lets a test drive it by
 * command name. A call goes through the dispatcher to the command, which works with the states
 * handed to the application and reaches the server through the client. Construction neither
 * chooses an account nor signs in, so a test that needs them calls compte and connecter before its
 * commands.
 */
#pragma once

// Test bench of the sends: the application handle on temporary folders, the
// fake union server with its notebook state, a client on a memory vault whose
// pauses are recorded, the managed states and the dispatcher.

#include <fstream>

#include <foliens/api/client.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/compte.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/app/racine.hpp>
#include <foliens/essais/environnement.hpp>
#include <foliens/essais/faux_syndicat_ostrel.hpp>
#include <foliens/essais/horloge_enregistreuse.hpp>

#include "outils.hpp"

namespace foliens::app::essais_app {

struct BancEnvois {
    // Declared first: xdg and racine are built from its folder, and since members are destroyed in
    // reverse order it outlives the dispatcher built on its application.
    Banc banc;
    foliens::essais::GardeXdg xdg{banc.dossier / "xdg"};
    foliens::essais::FauxSyndicat serveur;
    foliens::essais::OstrelFaux ostrel{serveur};
    std::shared_ptr<api::CoffreMemoire> coffre = std::make_shared<api::CoffreMemoire>();
    std::shared_ptr<Etat> etat = std::make_shared<Etat>();
    std::shared_ptr<EtatEnvois> envois = std::make_shared<EtatEnvois>();
    std::shared_ptr<EtatSynchro> synchro = std::make_shared<EtatSynchro>();
    std::unique_ptr<Repartiteur> repartiteur;
    std::filesystem::path racine = banc.dossier / "carnets";
    std::shared_ptr<foliens::essais::HorlogeEnregistreuse> horloge =
        std::make_shared<foliens::essais::HorlogeEnregistreuse>();

    BancEnvois() {
        api::ParametresClient parametres;
        parametres.http.delai_connexion = std::chrono::milliseconds(2000);
        parametres.http.delai_total = std::chrono::milliseconds(10000);
        // The client's pauses go to this clock, where a test can check them through pauses().
        parametres.horloge = horloge;
        auto adresse = api::lire_adresse_serveur(serveur.url_base());
        etat->client = std::make_shared<api::ClientApi>(*api::creer_client_api(*adresse, coffre, parametres));
        // As at set-up: a request that meets the revocation wipes the device.
        brancher_revocation(*banc.app, *etat->client);
        banc.app->etats().gerer(etat);
        banc.app->etats().gerer(envois);
        banc.app->etats().gerer(synchro);
        repartiteur = std::make_unique<Repartiteur>(*banc.app, table_des_commandes());
        std::filesystem::create_directories(racine);
        (void)fixer_racine(*banc.app, *etat, racine);
    }

    // Signs in without a login exchange: the server issues the tokens and they go straight to the
    // client, to expire 3600 s after the client's own current time.
    void connecter() {
        auto emis = serveur.emettre_jetons();
        api::Jetons jetons{emis.acces, emis.rafraichissement, api::maintenant_s(*etat->client) + 3600,
                           foliens::essais::ReglagesFauxSyndicat{}.portees, std::nullopt};
        (void)api::conserver_jetons(*etat->client, jetons);
    }

    // The file is closed before this returns, as the stream is a temporary, and a second call
    // replaces the first account.
    void compte(const std::string& usager) {
        std::filesystem::create_directories(banc.dossier / "donnees");
        std::ofstream(banc.dossier / "donnees" / "usager") << usager;
    }

    // Returns the raw reply, accepted or refused; ok and refus each expect one outcome.
    plateforme::Reponse appel(std::string nom, const nlohmann::json& arguments = nlohmann::json::object()) {
        return appeler(*repartiteur, std::move(nom), arguments.dump());
    }
    nlohmann::json ok(std::string nom, const nlohmann::json& arguments = nlohmann::json::object()) {
        return appeler_attendu(*repartiteur, true, std::move(nom), arguments);
    }
    nlohmann::json refus(std::string nom, const nlohmann::json& arguments = nlohmann::json::object()) {
        return appeler_attendu(*repartiteur, false, std::move(nom), arguments);
    }
    // Copies the payloads under the mutex, so an event recorded meanwhile cannot disturb the walk.
    // They are JSON texts, in recorded order.
    std::vector<std::string> evenements(std::string_view nom) {
        std::lock_guard verrou(banc.mutex);
        std::vector<std::string> charges;
        for (const auto& [n, charge] : banc.evenements)
            if (n == nom)
                charges.push_back(charge);
        return charges;
    }
};

}  // namespace foliens::app::essais_app
