#pragma once

// Test bench of the union-data sync: the sends bench with the background task
// running on a manual clock, stopped and joined at the end.

#include <atomic>
#include <stop_token>
#include <thread>

#include <foliens/app/synchro.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/essais/faux_syndicat_donnees.hpp>

#include "envois_banc.hpp"

namespace foliens::app::essais_app {

struct BancSynchro : BancEnvois {
    std::shared_ptr<commun::HorlogeManuelle> horloge = std::make_shared<commun::HorlogeManuelle>();
    std::stop_source arret;
    std::atomic<bool> fini{false};
    std::thread fil;
    std::filesystem::path synchro_dossier = banc.dossier / "cache" / "syndicat" / "synchro";

    void demarrer() {
        fil = std::thread([this] {
            executer_tache_synchro(*banc.app, horloge, arret.get_token());
            fini = true;
        });
    }

    ~BancSynchro() {
        if (!fil.joinable()) return;
        arret.request_stop();
        // A task sleeping out its spacing wakes when the clock passes it.
        for (int i = 0; i < 5000 && !fini; ++i) {
            horloge->avancer(std::chrono::seconds(1000));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        fil.join();
    }

    /// The length of the pause the task is in, once it has reached one.
    commun::Duree pause() {
        EXPECT_TRUE(horloge->attendre_attentes(1));
        return horloge->prochaine_echeance().value_or(commun::Duree(-1));
    }

    /// Whether the task's pause comes to `duree` (it may still be leaving the previous one).
    bool attendre_pause(commun::Duree duree) {
        for (int i = 0; i < 2000; ++i) {
            if (horloge->nombre_d_attentes() > 0 && horloge->prochaine_echeance() == duree) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "attentes " << horloge->nombre_d_attentes() << " echeance "
                      << horloge->prochaine_echeance().value_or(commun::Duree(-1)).count();
        return false;
    }

    /// The feed requests received so far, once `nombre` arrived.
    std::vector<foliens::essais::RequeteRecue> changements(std::size_t nombre) {
        for (int i = 0; i < 1000 && serveur.requetes_vers("GET", "/api/v1/app/changements").size() < nombre; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return serveur.requetes_vers("GET", "/api/v1/app/changements");
    }

    std::string fichier(const std::string& nom) {
        return commun::lire_fichier(synchro_dossier / nom).value_or("<absent>");
    }
    void ecrire(const std::string& nom, const std::string& texte) {
        std::filesystem::create_directories(synchro_dossier);
        (void)commun::ecrire_atomiquement(synchro_dossier / nom, texte);
    }
};

}  // namespace foliens::app::essais_app
