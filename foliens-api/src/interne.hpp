#pragma once

#include "foliens/api/client.hpp"
#include "outils.hpp"

#include <foliens/commun/url.hpp>

#include <functional>
#include <mutex>

namespace foliens::api {

struct EtatClient {
    // The base as written by `lire_adresse_serveur` (commun's parser, path
    // ending in "/"), and its parts.
    std::string base;
    commun::Url base_lue;
    ParametresClient parametres;
    std::shared_ptr<CoffreJetons> coffre;

    // Held across a refresh, so that one refresh runs at a time.
    std::mutex verrou_jetons;
    std::optional<Jetons> jetons;

    std::mutex verrou_appareil;
    std::optional<std::string> appareil;

    // The device wipe run when a request meets the server's word that this
    // device was revoked, and whether a revocation met waits for it.
    std::mutex verrou_revocation;
    std::function<void()> sur_revocation;
    bool revocation_en_attente = false;
};

// Sends one request with the client's HTTP parameters.
[[nodiscard]] inline std::expected<ReponseHttp, EchecHttp> envoyer(const ClientApi& c, const RequeteHttp& r) {
    return echanger_http(r, c.etat->parametres.http);
}
[[nodiscard]] inline std::expected<ReponseHttp, EchecHttp> envoyer(const ClientApi& c, RequeteHttp&& r) {
    return echanger_http(std::move(r), c.etat->parametres.http);
}

}  // namespace foliens::api
