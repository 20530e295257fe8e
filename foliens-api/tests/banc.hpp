#pragma once

// Test bench: a fake union server and a client on a memory vault whose
// pauses are recorded instead of slept.

#include <foliens/api/client.hpp>
#include <foliens/essais/faux_syndicat.hpp>
#include <foliens/essais/horloge_enregistreuse.hpp>

#include <memory>
#include <vector>

namespace foliens::api::essais {

struct Banc {
    explicit Banc(foliens::essais::ReglagesFauxSyndicat reglages = {}, std::string suffixe = "")
        : serveur(std::move(reglages)) {
        coffre = std::make_shared<CoffreMemoire>();
        auto adresse = lire_adresse_serveur(serveur.url_base() + suffixe);
        ParametresClient parametres;
        parametres.http.delai_connexion = std::chrono::milliseconds(2000);
        parametres.http.delai_total = std::chrono::milliseconds(10000);
        parametres.horloge = horloge;
        client = *creer_client_api(*adresse, coffre, parametres);
    }

    // Signs in as the fake would after an authorisation: tokens valid an hour.
    foliens::essais::FauxSyndicat::JetonsEmis connecter(std::optional<std::string> portees = std::nullopt,
                                                        std::uint64_t duree = 3600) {
        auto emis = serveur.emettre_jetons(portees);
        Jetons jetons{emis.acces, emis.rafraichissement, horloge->secondes() + duree,
                      portees.value_or(foliens::essais::ReglagesFauxSyndicat{}.portees), std::nullopt};
        (void)conserver_jetons(client, jetons);
        return emis;
    }

    // "METHOD /path" of every logged request, in order.
    std::vector<std::string> journal() const {
        std::vector<std::string> lignes;
        for (const auto& r : serveur.requetes()) lignes.push_back(r.methode + " " + r.cible());
        return lignes;
    }

    foliens::essais::FauxSyndicat serveur;
    std::shared_ptr<CoffreMemoire> coffre;
    ClientApi client;
    std::shared_ptr<foliens::essais::HorlogeEnregistreuse> horloge =
        std::make_shared<foliens::essais::HorlogeEnregistreuse>();
};

}  // namespace foliens::api::essais
