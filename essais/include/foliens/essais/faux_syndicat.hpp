#pragma once

// A fake union server for the tests: the OAuth endpoints (authorize with its
// 302 back to the loopback redirect, token with the PKCE check, single-use
// codes and optional refresh-token rotation, revoke), the identity, device,
// upload, notebook, union-data and member routes, bearer checks, revoked
// devices, the version gate. Scripted faults and the request log come from
// ServeurFactice.

#include "foliens/essais/faux_syndicat_votes.hpp"
#include "foliens/essais/serveur_factice.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace foliens::essais {

class DonneesSyndicatFaux;  // the union-data routes (faux_syndicat_donnees.hpp)
class CaptationsFaux;       // the recording deposits (faux_syndicat_captations.hpp)
class DossiersSyndicatFaux; // tasks, grievances, measures, pieces (faux_syndicat_dossiers.hpp)
class CanauxSyndicatFaux;   // chat channels and advisor posts (faux_syndicat_canaux.hpp)
class DepensesFaux;         // expense forms, calculations, deposits, approvals (faux_syndicat_depenses.hpp)
class SeancesFaux;          // what lies beneath a meeting (faux_syndicat_seances.hpp)

struct ReglagesFauxSyndicat {
    std::string version_acceptee = "0.1.16";
    std::string portees =
        "openid profile email profil ostrel:read ostrel:write mcp:read mcp:write agenda:lire "
        "griefs:lire griefs:ecrire seances:lire seances:ecrire pv:ecrire taches:ecrire "
        "captations:deposer captations:gerer convention:lire rulva depenses";
    std::int64_t duree_jeton_s = 3600;
    bool rotation = false;             ///< a refresh hands out a new refresh token
    /// A refresh retires the access token last issued with the refresh token it
    /// used, as servers that revoke a grant's tokens on refresh do.
    bool retirer_acces = false;
    std::string moi_json =             ///< answer of GET ostrel "moi"
        R"({"usager":{"id":42,"nom":"Camille Roy","courriel":"camille@exemple.ca"},)"
        R"("rulva":{"base":"https://nuage.exemple.ca","uid":"camille","dossier_personnel":"/Camille",)"
        R"("dossier_foliens":"/Foliens"},"api":3})";
    std::string foliens_json = R"({"foliens":[]})";
    /// Answer of POST "app/rulva" (the cloud account the server prepared); empty: the catch-all {}.
    std::string rulva_json;
};

/// A device as the fake knows it.
struct AppareilFaux {
    std::string id, nom, plateforme;
};

/// An upload in progress.
struct TeleversementFaux {
    std::string id, nom, sha256, type_mime, cle;
    std::uint64_t taille = 0;
    std::string octets;
};

class FauxSyndicat : public ServeurFactice {
public:
    explicit FauxSyndicat(ReglagesFauxSyndicat reglages = {});

    /// Tokens the fake accepts from now on, as a sign-in would hand them out.
    struct JetonsEmis {
        std::string acces, rafraichissement;
    };
    JetonsEmis emettre_jetons(std::optional<std::string> portees = std::nullopt);
    /// The access token stops working (the refresh token still works).
    void expirer_acces(const std::string& acces);
    void revoquer_appareil(const std::string& id);
    /// POST appareils with this id answers 409 ID_PRIS.
    void marquer_id_pris(const std::string& id);
    void regler(const ReglagesFauxSyndicat& reglages);

    [[nodiscard]] std::vector<AppareilFaux> appareils() const;
    [[nodiscard]] std::set<std::string> jetons_revoques() const;
    [[nodiscard]] std::optional<TeleversementFaux> televersement(const std::string& id) const;
    /// Codes handed out by authorize and not used yet.
    [[nodiscard]] std::size_t codes_en_attente() const;

    /// The gate of the authenticated routes, for routes added from outside
    /// (the notebook routes): the application version, then, when `porteur`,
    /// the device not revoked and a bearer token this fake issued. nullopt
    /// when the request may go on; else the refusal.
    [[nodiscard]] std::optional<ReponseFactice> controler(const RequeteRecue& r, bool porteur = true);

    /// The vote links that "membre/votes/{id}/lien" hands out.
    LiensVoteFaux liens_vote;
    /// The change feed, passthrough data and union files.
    [[nodiscard]] DonneesSyndicatFaux& donnees() { return *donnees_; }
    /// The defence records: tasks, grievances, measures and pieces.
    [[nodiscard]] DossiersSyndicatFaux& dossiers() { return *dossiers_; }
    /// The meetings' gestures, answers and minutes.
    [[nodiscard]] SeancesFaux& seances() { return *seances_; }
    /// The recordings deposited on "captations".
    [[nodiscard]] CaptationsFaux& captations() { return *captations_; }
    /// The chat channels and advisor posts under "messagerie/".
    [[nodiscard]] CanauxSyndicatFaux& canaux() { return *canaux_; }

private:
    struct Code {
        std::string defi, redirection, client;
    };
    ReponseFactice autoriser(const RequeteRecue& r);
    ReponseFactice jeton(const RequeteRecue& r);
    ReponseFactice revoquer(const RequeteRecue& r);

    std::shared_ptr<DepensesFaux> depenses_;
    std::shared_ptr<DossiersSyndicatFaux> dossiers_;
    std::shared_ptr<SeancesFaux> seances_;
    std::shared_ptr<DonneesSyndicatFaux> donnees_;
    std::shared_ptr<CaptationsFaux> captations_;
    std::shared_ptr<CanauxSyndicatFaux> canaux_;
    mutable std::mutex verrou_;
    ReglagesFauxSyndicat reglages_;
    std::map<std::string, Code> codes_;
    std::map<std::string, std::string> acces_;            // access token -> scopes
    std::map<std::string, std::string> rafraichissement_; // refresh token -> scopes
    std::map<std::string, std::string> acces_de_;          // refresh token -> access token last issued with it
    std::set<std::string> revoques_;
    std::set<std::string> appareils_revoques_;
    std::set<std::string> ids_pris_;
    std::map<std::string, AppareilFaux> appareils_;
    std::map<std::string, TeleversementFaux> televersements_;
    std::uint64_t compteur_ = 0;
};

/// The union server's refusal: {"error": {"code", "message", and `extra`'s members}}.
[[nodiscard]] ReponseFactice refus_syndicat(int statut, std::string code, std::string message,
                                            const nlohmann::json& extra = nlohmann::json::object());

/// "YYYY-MM-DD" of a time on the union's calendar (Montreal), as the server dates its records.
[[nodiscard]] std::string date_du_syndicat(std::chrono::system_clock::time_point t);

/// A JSON member that is a string, else "".
[[nodiscard]] std::string texte_de(const nlohmann::json& j, const char* cle);

/// base64url of SHA-256 (the PKCE S256 challenge), for tests.
[[nodiscard]] std::string defi_pkce(const std::string& verificateur);

} // namespace foliens::essais
