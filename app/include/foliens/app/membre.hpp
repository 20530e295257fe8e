#pragma once

// Members and votes: the open vote session kept in `EtatMembre`, its
// operations, and the steps of the member commands (the commands themselves
// are registered by `enregistrer_commandes_membre`).

#include <foliens/app/application.hpp>
#include <foliens/app/erreurs.hpp>
#include <foliens/app/etats.hpp>

#include <foliens/vote/client.hpp>
#include <foliens/vote/enregistrements.hpp>
#include <foliens/vote/erreur.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace foliens::api {
class ClientApi;
class ServicesCompte;
}  // namespace foliens::api

namespace foliens::app {

/// An envelope whose deposit failed in a way that may hide its success (no
/// answer after the connection was made, a server failure, an answer that
/// does not decode): the server may count it, so the same answers send these same
/// bytes again, and the receipt's fingerprint is that of the ballot that counts.
struct EnvoiGarde {
    vote::Reponses reponses;     // the answers it seals
    std::string bulletin;        // the ballot it was sealed for, written
    std::string laissez_passer;  // the pass it went with
    std::string enveloppe;
};

/// The open vote session, in memory only.
struct SessionVote {
    std::optional<vote::Bulletin> bulletin;  // with the pass, after verification
    std::string electeur;                    // canonical voter id
    vote::ClientVote client;
    std::string jeton;                       // the voter token
    std::optional<std::string> laissez_passer;
    std::optional<EnvoiGarde> envoi_garde;
};

/// What a request to the vote server needs of the session.
struct AccesVote {
    vote::ClientVote client;
    std::string jeton;
};

/// What a deposit needs of the session.
struct PourDepot {
    vote::ClientVote client;
    std::string laissez_passer;
    vote::Bulletin bulletin;
    std::optional<EnvoiGarde> envoi_garde;
};

// ---- the session slot (each takes the lock only for the copy) ----

/// The canonical voter id, or "Vote introuvable." (genre "bulletin").
[[nodiscard]] std::expected<std::string, ErreurMembre> lire_electeur(std::string_view texte);
[[nodiscard]] std::optional<AccesVote> session_vote_pour(EtatMembre& membre, const std::string& electeur);
void garder_session_vote(EtatMembre& membre, std::string electeur, vote::ClientVote client, std::string jeton);
[[nodiscard]] std::expected<AccesVote, ErreurMembre> session_vote_ouverte(EtatMembre& membre);
void noter_verification(EtatMembre& membre, vote::Verification verification);
[[nodiscard]] std::optional<PourDepot> session_pour_depot(EtatMembre& membre);
void fermer_session_vote(EtatMembre& membre);
/// Keeps the envelope in the session open now, when it still holds that pass.
void garder_envoi(EtatMembre& membre, EnvoiGarde envoi);
void oublier_envoi(EtatMembre& membre);

// ---- the command steps ----

[[nodiscard]] std::expected<nlohmann::json, ErreurMembre> vote_ouvrir(const api::ClientApi& client, EtatMembre& membre,
                                                                     std::string_view electeur);
[[nodiscard]] std::expected<void, ErreurMembre> vote_code(EtatMembre& membre);
[[nodiscard]] std::expected<vote::Bulletin, ErreurMembre> vote_verifier(EtatMembre& membre, std::string_view code);
/// `maintenant_s`: the wall clock in whole seconds (0 before 1970).
[[nodiscard]] std::expected<vote::RecuVote, ErreurMembre> vote_deposer(EtatMembre& membre,
                                                                      const vote::Reponses& reponses,
                                                                      std::int64_t maintenant_s);

/// The member identifier: a non-blank `courriel`, else a non-blank `telephone`.
struct Identifiant {
    bool courriel = true;
    std::string texte;
};
[[nodiscard]] std::expected<Identifiant, ErreurMembre> identifiant_membre(const std::optional<std::string>& courriel,
                                                                         const std::optional<std::string>& telephone);
[[nodiscard]] std::expected<void, ErreurMembre> membre_code(const api::ClientApi& client, const Identifiant& identifiant);
/// Member sign-in; tokens already held are another account's: `services`
/// erases the union-data copies before the new tokens are stored.
[[nodiscard]] std::expected<void, ErreurMembre> membre_connexion(Application& app, const api::ClientApi& client,
                                                                api::ServicesCompte& services,
                                                                const Identifiant& identifiant, std::string_view code);
[[nodiscard]] std::expected<void, ErreurMembre> membre_invitation(Application& app, const api::ClientApi& client,
                                                                 api::ServicesCompte& services, std::string_view lien);

}  // namespace foliens::app
