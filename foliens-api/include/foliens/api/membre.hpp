#pragma once

// Member sign-in by code or invitation: unauthenticated POSTs on the
// application family, and the invitation token of a link.

#include "foliens/api/appareil.hpp"
#include "foliens/api/client.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace foliens::api {

struct ContactMembre {
    enum class Genre { Courriel, Telephone } genre = Genre::Courriel;
    std::string texte;
};

[[nodiscard]] nlohmann::json contact_membre(const ContactMembre& contact);
// POST without a bearer token; answers the response unread (426 aside).
[[nodiscard]] Resultat<commun::Reponse> publier_app(const ClientApi& client, std::string_view chemin,
                                                const nlohmann::json& corps);
// "membre/code": any 2xx is success.
[[nodiscard]] Resultat<void> demander_code_membre(const ClientApi& client, const ContactMembre& contact);
// Runs once the server's tokens decoded, just before they replace the tokens
// held: the caller erases what belonged to the previous account.
using AvantRangement = std::function<void()>;
[[nodiscard]] Resultat<Jetons> connexion_membre(const ClientApi& client, const ContactMembre& contact,
                                                std::string_view code, const AppareilDeclare& appareil,
                                                const AvantRangement& avant = {});
[[nodiscard]] Resultat<Jetons> invitation_membre(const ClientApi& client, std::string_view jeton,
                                                 const AppareilDeclare& appareil, const AvantRangement& avant = {});
[[nodiscard]] Resultat<Jetons> ranger_jetons(const ClientApi& client, const ReponseMembre& reponse);
[[nodiscard]] bool est_membre(const ClientApi& client);
[[nodiscard]] std::optional<std::string> parametres_invitation(std::string_view texte);

}  // namespace foliens::api
