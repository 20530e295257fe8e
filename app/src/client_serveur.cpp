// The union-server client of the set-up (token vault probe, client with its
// one retry on a memory vault).

#include <foliens/app/erreurs.hpp>
#include <foliens/app/familles.hpp>

#include <foliens/api/client.hpp>
#include <foliens/api/coffre.hpp>

namespace foliens::app {

std::expected<ClientServeur, std::string> construire_client_serveur(Application&, const std::string& adresse) {
    auto lue = api::lire_adresse_serveur(adresse);
    if (!lue) lue = api::lire_adresse_serveur(api::ADRESSE_PAR_DEFAUT);
    if (!lue) return std::unexpected(api::diagnostic_erreur_api(lue.error()));

    // 3. The system vault when its entry opens and a first read works, else
    // a memory-only vault (the tokens then last as long as the process).
    auto choix = api::choisir_coffre(api::hote_serveur(*lue));
    ClientServeur resultat;
    resultat.coffre_volatil = choix.volatilite == api::Volatilite::Volatil;

    // 4. The client; once more on a fresh memory vault when that fails.
    auto client = api::creer_client_api(*lue, choix.coffre);
    if (!client) client = api::creer_client_api(*lue, std::make_shared<api::CoffreMemoire>());
    if (!client) return std::unexpected(api::diagnostic_erreur_api(client.error()));
    resultat.client = std::make_shared<api::ClientApi>(std::move(*client));
    return resultat;
}

}  // namespace foliens::app
