#pragma once
// One application request to the fake union server as the program sends it:
// the accepted version, a bearer token, a JSON body, and a send key and a
// revision where given. Shared by the fake's tests.

#include <foliens/essais/faux_syndicat.hpp>

#include <foliens/commun/http.hpp>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace foliens::essais {

struct RecuApp {
    long statut = -1;
    nlohmann::json corps;
};

struct DemandeApp {
    std::string methode, chemin, corps;
    std::optional<std::string> cle, revision;
};

inline RecuApp demander_app(FauxSyndicat& faux, const std::string& jeton, const DemandeApp& d) {
    auto client = *commun::ClientHttp::creer();
    commun::Requete requete;
    requete.methode = d.methode;
    requete.url = faux.url_base() + "/api/v1/app/" + d.chemin;
    requete.en_tetes.ajouter("X-Quorvane-App", ReglagesFauxSyndicat{}.version_acceptee);
    requete.en_tetes.ajouter("Authorization", "Bearer " + jeton);
    requete.en_tetes.ajouter("Content-Type", "application/json");
    if (d.cle) requete.en_tetes.ajouter("Idempotency-Key", *d.cle);
    if (d.revision) requete.en_tetes.ajouter("If-Match", *d.revision);
    requete.corps = d.corps;
    auto reponse = client.executer(requete);
    if (!reponse) return {};
    return {reponse->statut, nlohmann::json::parse(reponse->corps, nullptr, false)};
}

}  // namespace foliens::essais
