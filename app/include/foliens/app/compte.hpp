#pragma once

// The account status answered by `compte` and `connecter`.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace foliens::api {
class ClientApi;
}

namespace foliens::app {

class Application;

/// The account's device wipe after a request met the server's word that this
/// device was revoked: tokens, cloud connection, union-data and chat caches,
/// the whole cache folder, the device's state files, a new device id, then
/// "appareil-revoque". Runs once per revocation met, whoever calls it.
void effacer_appareil_du_compte(Application& app);
/// Makes the client run that wipe itself, at once, on the thread of the
/// request that met the revocation (done with the device identity at set-up).
void brancher_revocation(Application& app, const api::ClientApi& client);

struct Compte {
    bool connecte = false;        // tokens held and not refused by the identity read
    bool hors_ligne = false;      // the identity read failed transiently
    std::optional<nlohmann::ordered_json> moi;  // the identity answer (`Moi` in its JSON form)
    bool coffre_volatil = false;  // tokens in memory only
    std::optional<std::string> erreur;  // display text of any other failure of the identity read
    bool syndicat = false;        // scopes "mcp:write" and "captations:deposer"
    bool revoque = false;         // this device was removed from the account
    bool perimee = false;         // this version of the application is refused
    bool membre = false;          // a member session (scope "membre")
    std::optional<std::string> rulva_retire;  // what was removed of another account
    bool portee_rulva = false;    // scope "rulva"
    bool portee_depenses = false; // scope "depenses"
};

/// The twelve keys, always present, in their fixed order; null for absent values.
[[nodiscard]] nlohmann::ordered_json en_json(const Compte& compte);

/// The texts of `rulva_retire` (one, or two joined by one blank).
inline constexpr std::string_view texte_rulva_ancien_acces =
    "L'ancien accès aux documents était celui d'un autre compte : il a été retiré.";
inline constexpr std::string_view texte_rulva_retires_connectes =
    "Les documents et les messages de l'autre compte ont été retirés ; les vôtres sont connectés.";
inline constexpr std::string_view texte_rulva_retires_a_connecter =
    "Les documents et les messages de l'autre compte ont été retirés : connectez les vôtres (« Connecter les "
    "documents » en haut).";

}  // namespace foliens::app
