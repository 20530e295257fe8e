#pragma once

// The shared union server client: base URL, HTTP parameters, token vault and
// cache, device identifier; the URL builders of the path families and the
// authenticated request pipeline.
//
// Every call blocks its thread: callers run them on the task pools, and the
// client itself holds no lock across a request except the token lock during a
// refresh.

#include "foliens/api/coffre.hpp"
#include "foliens/api/erreurs.hpp"
#include "foliens/api/http.hpp"
#include "foliens/api/jetons.hpp"

#include <foliens/commun/horloge.hpp>
#include <foliens/commun/http.hpp>
#include <foliens/commun/version.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace foliens::api {

// The application version: the User-Agent and X-Quorvane-App.
inline const std::string_view VERSION_APP = commun::version_foliens();
// The built-in server address (deployment setting).
inline constexpr std::string_view ADRESSE_PAR_DEFAUT = "https://quorvane.ca";

// A parsed absolute base URL whose path ends with "/".
struct AdresseServeur {
    std::string url;
    std::string hote;  // empty when the URL has none
};

[[nodiscard]] Resultat<AdresseServeur> lire_adresse_serveur(std::string_view texte);
// FOLIENS_SERVEUR's value (or none), falling back on the default silently.
[[nodiscard]] AdresseServeur adresse_depuis_environnement(const char* valeur);
[[nodiscard]] std::string hote_serveur(const AdresseServeur& adresse);

struct ParametresClient {
    ParametresHttp http;
    // The clock of the token times and of the pauses; none: commun's current
    // clock at each use (horloge_courante), so a test that sets one there
    // drives the client too.
    std::shared_ptr<commun::Horloge> horloge;
};

struct EtatClient;
// A handle: copies share everything.
class ClientApi {
public:
    std::shared_ptr<EtatClient> etat;
};

[[nodiscard]] Resultat<ClientApi> creer_client_api(const AdresseServeur& adresse,
                                                   std::shared_ptr<CoffreJetons> coffre,
                                                   ParametresClient parametres = {});

void definir_appareil(const ClientApi& client, std::optional<std::string> identifiant);
[[nodiscard]] std::optional<std::string> appareil_courant(const ClientApi& client);
[[nodiscard]] std::uint64_t maintenant_s(const ClientApi& client);
[[nodiscard]] const ParametresClient& parametres_client(const ClientApi& client);
[[nodiscard]] std::shared_ptr<CoffreJetons> coffre_client(const ClientApi& client);

// URL builders. A path handed in is checked first: no empty, "." or ".."
// segment (percent-encoded forms included), no encoded slash or backslash, no
// backslash, no control character; the URL must stay under its family.
enum class Famille { App, Ostrel, Syndicat };
[[nodiscard]] Resultat<std::string> url_autorisation(const ClientApi& client);
[[nodiscard]] Resultat<std::string> url_jeton(const ClientApi& client);
[[nodiscard]] Resultat<std::string> url_revocation(const ClientApi& client);
[[nodiscard]] Resultat<std::string> url_famille(const ClientApi& client, Famille famille,
                                                std::string_view chemin);
[[nodiscard]] inline Resultat<std::string> url_app(const ClientApi& c, std::string_view chemin) {
    return url_famille(c, Famille::App, chemin);
}
[[nodiscard]] inline Resultat<std::string> url_ostrel(const ClientApi& c, std::string_view chemin) {
    return url_famille(c, Famille::Ostrel, chemin);
}
[[nodiscard]] inline Resultat<std::string> url_syndicat(const ClientApi& c, std::string_view chemin) {
    return url_famille(c, Famille::Syndicat, chemin);
}

// Tokens.
[[nodiscard]] Resultat<void> conserver_jetons(const ClientApi& client, const Jetons& jetons);
[[nodiscard]] bool est_connecte(const ClientApi& client);
[[nodiscard]] std::optional<Jetons> jetons_courants(const ClientApi& client);
[[nodiscard]] bool a_portee_client(const ClientApi& client, std::string_view portee);
[[nodiscard]] inline bool a_portee_rulva(const ClientApi& c) { return a_portee_client(c, "rulva"); }
enum class Forcer { Non, Oui };
[[nodiscard]] Resultat<commun::Secret> jeton_valide(const ClientApi& client, Forcer forcer);
// A token in place of `refuse`, which the server just refused: a refresh, unless
// the cache already holds another token still valid (another request refreshed
// meanwhile, and a second refresh could retire the token that one is using).
[[nodiscard]] Resultat<commun::Secret> jeton_au_lieu_de(const ClientApi& client, const commun::Secret& refuse);
[[nodiscard]] Resultat<void> revoquer_jetons(const ClientApi& client);

// Sign-in sessions. A sign-in (`conserver_jetons`) opens a new one; a sign-out
// or a device wipe closes the current one from its start, before it removes
// anything, until the next sign-in. What a request brought back from the
// server is written with `ecrire_dans_la_session`: only while the session it
// began in is still open, so that nothing the sign-out has removed comes back
// after it. `rouvrir_session`: a sign-out that stopped before it signed out.
[[nodiscard]] std::uint64_t session_courante(const ClientApi& client);
void fermer_session(const ClientApi& client);
void rouvrir_session(const ClientApi& client);
// Runs `ecrire` while `session` is open, holding off its closing meanwhile;
// answers whether it ran.
bool ecrire_dans_la_session(const ClientApi& client, std::uint64_t session, const std::function<void()>& ecrire);

// A revoked device. The pipeline, meeting a 401 whose body holds
// APPAREIL_REVOQUE while tokens were held, drops them and runs the client's
// wipe at once, on the caller's thread, before the request fails with
// `AppareilRevoque`. `prendre_revocation` answers true once per revocation
// met: the caller that takes it runs the wipe, so it never runs twice.
void definir_sur_revocation(const ClientApi& client, std::function<void()> effacer);
[[nodiscard]] bool prendre_revocation(const ClientApi& client);

// Generic answer reading.
[[nodiscard]] Resultat<nlohmann::json> lire_reponse_json(const commun::Reponse& reponse);

// The application family: one attempt, and the entry point with its retry.
struct DemandeApp {
    std::string methode;
    std::string chemin;
    std::optional<nlohmann::json> corps = std::nullopt;
    std::optional<std::string> cle = std::nullopt;       // Idempotency-Key
    std::optional<std::string> revision = std::nullopt;  // If-Match
};
[[nodiscard]] Resultat<nlohmann::json> requete_app(const ClientApi& client, const DemandeApp& demande);
[[nodiscard]] Resultat<nlohmann::json> envoyer_app(const ClientApi& client, const DemandeApp& demande);

// The ostrel and syndicat families (no Idempotency-Key, no If-Match, no retry).
[[nodiscard]] Resultat<nlohmann::json> requete_ostrel(const ClientApi& client, std::string_view methode,
                                                      std::string_view chemin,
                                                      const std::optional<nlohmann::json>& corps);
[[nodiscard]] Resultat<nlohmann::json> requete_syndicat(const ClientApi& client, std::string_view methode,
                                                        std::string_view chemin,
                                                        const std::optional<nlohmann::json>& corps);

// The raw authenticated exchange under the 401 and 426 rules; the answer is
// not read. Used by the upload requests and by other families' own readers.
struct DemandeBrute {
    Famille famille = Famille::App;
    std::string methode;
    std::string chemin;
    Entetes entetes;                   // extra headers
    std::optional<std::string> corps;  // sent as is
    std::uint64_t limite = 0;          // the answer's bound; 0: the client's (64 MiB)
    Recepteur* recepteur = nullptr;    // the answer's body, streamed (see tete_corps)
};
[[nodiscard]] Resultat<commun::Reponse> echanger_authentifie(const ClientApi& client, const DemandeBrute& demande);
// The same, the demand's body taken rather than copied.
[[nodiscard]] Resultat<commun::Reponse> echanger_authentifie(const ClientApi& client, DemandeBrute&& demande);

}  // namespace foliens::api
