#pragma once

// The cloud credentials in the desktop's credential store, and the cloud's
// browser login (open a pending login, poll it until the user approved the
// device, check whose account the new app password opens, revoke it).
// Blocking calls, sent directly (not through the request guard).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <foliens/commun/horloge.hpp>
#include <foliens/commun/http.hpp>
#include <foliens/rulva/lib.hpp>

namespace foliens::rulva {

/// The credential-store entry of the cloud credentials (service: the
/// application identifier; user: "rulva:" and the cloud's host).
class EntreeCoffre {
public:
    EntreeCoffre(std::string service, std::string utilisateur)
        : service_(std::move(service)), utilisateur_(std::move(utilisateur)) {}
    [[nodiscard]] const std::string& service() const { return service_; }
    [[nodiscard]] const std::string& utilisateur() const { return utilisateur_; }

private:
    std::string service_;
    std::string utilisateur_;
};

/// The stored form: {"serveur":…,"login":…,"mot_de_passe":…,"uid":…}, compact.
[[nodiscard]] std::string ecrire_identifiants(const Identifiants& identifiants);
/// Any key order, all four required, other keys ignored, none twice.
[[nodiscard]] std::optional<Identifiants> lire_identifiants_texte(std::string_view texte);

[[nodiscard]] ResultatRulva<EntreeCoffre> entree_coffre_rulva(std::string_view hote);
/// None when nothing is stored, or when the stored secret does not read (left as it is).
[[nodiscard]] ResultatRulva<std::optional<Identifiants>> lire_identifiants(const EntreeCoffre& entree);
[[nodiscard]] ResultatRulva<void> enregistrer_identifiants(const EntreeCoffre& entree,
                                                           const Identifiants& identifiants);
[[nodiscard]] ResultatRulva<void> effacer_identifiants(const EntreeCoffre& entree);

/// "Quorvane - " and the computer's name in printable ASCII ("poste" when none).
[[nodiscard]] std::string nom_poste();
[[nodiscard]] ResultatRulva<commun::ClientHttp> client_connexion();

struct Poll {
    std::string token;
    std::string endpoint;
};
struct ReponseInvitation {
    Poll poll;
    std::string login;  ///< the page the user opens in the browser
    /// The address the login was opened on (trailing "/" removed); not in the reply.
    std::string adresse;
};
struct ReponseAttente {
    std::string server;
    std::string loginName;
    std::string appPassword;
};

/// The text of a `Connexion` error whose address was not admitted: the
/// connection command answers its own message for it.
inline constexpr std::string_view texte_adresse_non_admise =
    "l'adresse du serveur reçue de QuorvaneWeb n'est pas admise";
[[nodiscard]] bool est_adresse_non_admise(const ErreurRulva& erreur) noexcept;

/// Opens a pending login on `serveur`. The invitation's poll endpoint and
/// login page must be on the same origin as `serveur`, https or loopback http.
[[nodiscard]] ResultatRulva<ReponseInvitation> ouvrir_connexion(std::string_view serveur);

struct OptionsAttente {
    commun::Duree delai = std::chrono::seconds(1200);
    commun::Duree pause = std::chrono::seconds(2);
    /// nullptr: the process's current clock.
    std::shared_ptr<commun::Horloge> horloge;
    /// Whether the cloud address of the approval may be used (the app's
    /// `hote_admis`); null admits any address of the opened origin.
    std::function<bool(std::string_view)> hote_admis;
};

/// Polls until approval; `Identifiants` with an empty `uid`. An approval
/// naming a refused address is revoked at the opened address and refused.
[[nodiscard]] ResultatRulva<Identifiants> attendre_connexion(const ReponseInvitation& invitation,
                                                             const OptionsAttente& options = {});

/// The cloud account expected by the union server.
using CompteAttendu = CompteRulva;

/// Sets `identifiants.uid` from the cloud's user answer, or `AutreCompte`.
[[nodiscard]] ResultatRulva<void> verifier_usager(Identifiants& identifiants,
                                                  const std::optional<CompteAttendu>& attendu);
[[nodiscard]] ResultatRulva<void> revoquer_mot_de_passe(const Identifiants& identifiants);

}  // namespace foliens::rulva
