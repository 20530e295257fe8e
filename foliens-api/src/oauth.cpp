// OAuth 2 authorisation code flow with PKCE for a native application
// (RFC 6749 section 4.1, RFC 7636, RFC 8252).

#include "foliens/api/oauth.hpp"

#include "interne.hpp"

#include <foliens/commun/base64.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/commun/url.hpp>

#include <stdexcept>

namespace foliens::api {

std::string aleatoire_base64(std::size_t n) {
    auto octets = commun::octets_aleatoires(n);
    // Without a random source no state or verifier may be made up.
    if (!octets) throw std::runtime_error(std::string(commun::afficher(octets.error())));
    return commun::encoder_base64url(*octets);
}

// RFC 7636 section 4.2: code_challenge = BASE64URL(SHA256(ASCII(code_verifier))).
std::string defi_s256(std::string_view verificateur) {
    return commun::encoder_base64url(commun::sha256(verificateur));
}

// RFC 8252 section 7.3: a loopback redirect on a port the system chooses.
Resultat<ConnexionEnCours> preparer_connexion(const ClientApi& client) {
    // 1. Listener and its port.
    auto [ecoute, port] = ESSAYER(ecouter_boucle_locale());
    ConnexionEnCours connexion;
    connexion.ecoute = std::move(ecoute);
    // 2. Redirect address.
    connexion.redirection = "http://127.0.0.1:" + std::to_string(port) + "/rappel";
    // 3. State (24 bytes) then verifier (32 bytes, RFC 7636 section 4.1: 43 characters).
    connexion.etat = aleatoire_base64(24);
    connexion.verificateur = aleatoire_base64(32);
    // 4. Endpoint.
    std::string adresse = ESSAYER(url_autorisation(client));
    // 5. Query pairs, form-encoded, in this order.
    std::string requete = commun::corps_formulaire({
        {"response_type", "code"},
        {"client_id", std::string(CLIENT_APP)},
        {"redirect_uri", connexion.redirection},
        {"scope", std::string(PORTEES_CONNEXION)},
        {"state", connexion.etat},
        {"code_challenge", defi_s256(connexion.verificateur)},
        {"code_challenge_method", "S256"},
    });
    auto diese = adresse.find('#');
    std::string fragment = diese == std::string::npos ? "" : adresse.substr(diese);
    adresse = adresse.substr(0, diese);
    adresse += (adresse.find('?') == std::string::npos ? "?" : "&") + requete + fragment;
    // 6.
    connexion.adresse = std::move(adresse);
    return connexion;
}

// RFC 6749 section 4.1.3: the access token request.
Resultat<ReponseJeton> echanger_code(const ClientApi& client, std::string_view code, std::string_view redirection,
                                     std::string_view verificateur, std::stop_token arret,
                                     const ReglagesAttente& reglages) {
    // 1.
    commun::Requete requete;
    requete.methode = "POST";
    requete.url = ESSAYER(url_jeton(client));
    requete.corps = commun::corps_formulaire({{"grant_type", "authorization_code"},
                                              {"code", std::string(code)},
                                              {"redirect_uri", std::string(redirection)},
                                              {"client_id", std::string(CLIENT_APP)},
                                              {"code_verifier", std::string(verificateur)}});
    requete.en_tetes.ajouter("Content-Type", "application/x-www-form-urlencoded");
    for (int reprises = 0;; ++reprises) {
        // 2.
        bool jamais_partie = false;
        auto reponse = envoyer(client, requete, {}, &jamais_partie);
        if (!reponse) {
            // 3. NB: only a request that never reached the server is sent
            // again: an authorisation code is single-use, and a request that
            // was sent may have consumed it.
            if (jamais_partie && reprises < reglages.reprises_echange && !arret.stop_requested()) {
                pause_client(client, reglages.pause_echange);
                if (!arret.stop_requested()) continue;
            }
            return std::unexpected(std::move(reponse).error());
        }
        // 4. NB: a token answer that does not decode gets a fixed text, never
        // a body excerpt: the body may hold tokens.
        std::string corps = commun::decoder_utf8_avec_pertes(reponse->corps);
        if (reponse->statut < 200 || reponse->statut > 299)
            return std::unexpected(classer_erreur_http(reponse->statut, corps));
        auto decode = lire_reponse_jeton(corps);
        if (!decode) return std::unexpected(ErreurApi::reponse(decode.error()));
        return *decode;
    }
}

Resultat<void> terminer_connexion(const ClientApi& client, ConnexionEnCours connexion, std::stop_token arret,
                                  const ReglagesAttente& reglages) {
    // 1. The redirect, under the time limit.
    std::string code = ESSAYER(recevoir_rappel(connexion.ecoute, connexion.etat, arret, reglages));
    connexion.ecoute.fermer();
    if (arret.stop_requested()) return std::unexpected(ErreurApi::connexion("annulée"));
    // 2. Exchange.
    auto reponse = ESSAYER(echanger_code(client, code, connexion.redirection, connexion.verificateur, arret, reglages));
    if (arret.stop_requested()) return std::unexpected(ErreurApi::connexion("annulée"));
    // 3-4. Tokens, vault first, then the cache.
    Jetons jetons = jetons_depuis_reponse(reponse, maintenant_s(client));
    ESSAYER(conserver_jetons(client, jetons));
    return {};
}

SignalAnnulation::Inscription::Inscription(SignalAnnulation& signal, std::stop_source source) : signal_(signal) {
    std::lock_guard garde(signal_.verrou_);
    place_ = signal_.attentes_.insert(signal_.attentes_.end(), std::move(source));
}

SignalAnnulation::Inscription::~Inscription() {
    std::lock_guard garde(signal_.verrou_);
    signal_.attentes_.erase(place_);
}

void SignalAnnulation::notifier() {
    std::lock_guard garde(verrou_);
    for (auto& source : attentes_) source.request_stop();
}

std::size_t SignalAnnulation::attentes() const {
    std::lock_guard garde(verrou_);
    return attentes_.size();
}

}  // namespace foliens::api
