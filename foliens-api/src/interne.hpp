#pragma once

#include "foliens/api/client.hpp"
#include "outils.hpp"

#include <foliens/commun/http.hpp>
#include <foliens/commun/url.hpp>

#include <array>
#include <functional>
#include <mutex>

namespace foliens::api {

struct EtatClient {
    // The base as written by `lire_adresse_serveur` (commun's parser, path
    // ending in "/"), and its parts.
    std::string base;
    commun::Url base_lue;
    // What `commun::adresse_sure` says of the base (none: a token may go
    // there), and the base's origin: both fixed with the base.
    std::optional<std::string> base_refusee;
    std::string origine_base;
    // Each family's prefix under the base ("api/v1/ostrel/"…) resolved and
    // checked once with the base, and its parts (none: refused, or not plain).
    struct PrefixeFamille {
        std::string texte;
        commun::Url parties;
    };
    std::array<std::optional<PrefixeFamille>, 3> familles;
    ParametresClient parametres;
    std::shared_ptr<CoffreJetons> coffre;

    // Held across a refresh, so that one refresh runs at a time.
    std::mutex verrou_jetons;
    std::optional<Jetons> jetons;

    // The sign-in session: its number, and whether it is open. Held while a
    // write of that session runs, so that a sign-out waits for it.
    std::mutex verrou_session;
    std::uint64_t session = 0;
    bool session_ouverte = true;

    std::mutex verrou_appareil;
    std::optional<std::string> appareil;

    // The device wipe run when a request meets the server's word that this
    // device was revoked, and whether a revocation met waits for it.
    std::mutex verrou_revocation;
    std::function<void()> sur_revocation;
    bool revocation_en_attente = false;
};

// Settles each family's prefix under the base (`EtatClient::familles`), once
// the base is set.
void regler_familles(const ClientApi& c);

// The client's clock (its own, or commun's current one) and a pause by it.
[[nodiscard]] std::shared_ptr<commun::Horloge> horloge_client(const ClientApi& c);
void pause_client(const ClientApi& c, commun::Duree duree);

// What one exchange takes beyond its request: the bound of the answer's body
// (0: the client's `taille_max_reponse`) and the receiver it streams to.
struct Reception {
    std::uint64_t limite = 0;
    Recepteur* recepteur = nullptr;
};

// Sends one request on the process's shared HTTP client with the client's
// time-outs, no redirect followed. A transport failure is a Reseau error (a
// Reponse one when the answer itself was at fault) whose text names the URL
// without its query. `jamais_partie`, when given, tells whether a failed
// request certainly never reached the server (a retry is then safe).
[[nodiscard]] Resultat<commun::Reponse> envoyer(const ClientApi& c, commun::Requete requete,
                                                const Reception& reception = {}, bool* jamais_partie = nullptr);
// The same on a request the caller keeps: its URL, headers and body are left
// as they were given (the time-outs, the redirect rule and the bound set), for a second try.
[[nodiscard]] Resultat<commun::Reponse> envoyer_en_place(const ClientApi& c, commun::Requete& requete,
                                                         const Reception& reception = {},
                                                         bool* jamais_partie = nullptr);

}  // namespace foliens::api
