#pragma once

// The account status: the identity answered by the server, the account
// refresh behind `compte` and `connecter`, and the neighbours it calls.

#include "foliens/api/client.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace foliens::api {

struct Usager {
    std::int64_t id = 0;
    std::string nom;
    std::string courriel;
};
struct RulvaMoi {
    std::string base, uid, dossier_personnel, dossier_foliens;
};
struct PartageRulva {
    std::string chemin;
    nlohmann::json avec;
};
struct Alertes {
    std::vector<PartageRulva> partages_rulva;
};
struct Moi {
    Usager usager;
    RulvaMoi rulva;
    std::uint32_t api = 0;
    Alertes alertes;
};

[[nodiscard]] std::expected<Moi, std::string> lire_moi_json(const nlohmann::json& valeur);
// Every member, in declared order.
[[nodiscard]] nlohmann::ordered_json ecrire_moi(const Moi& moi);
// GET "api/v1/ostrel/moi".
[[nodiscard]] Resultat<Moi> lire_moi(const ClientApi& client);

// The folders the account routines touch (an empty path: cannot be resolved).
struct DossiersCompte {
    std::filesystem::path donnees;
    std::filesystem::path cache;
};

// What the account refresh, the sign-out and the wipe need of the other
// subsystems. Each default does what an empty subsystem would: nothing to
// count, nothing to wipe.
class ServicesCompte {
public:
    virtual ~ServicesCompte() = default;

    // Cloud connection.
    enum class IssueRulva { AvecCompte, SansCompte, Echec };
    struct CompteRulva {
        IssueRulva issue = IssueRulva::SansCompte;
        bool autre_remplace = false;  // credentials of another cloud user were replaced
    };
    // The `uid` of the stored cloud credentials, none when none are stored.
    [[nodiscard]] virtual std::optional<std::string> uid_rulva() { return std::nullopt; }
    virtual CompteRulva obtenir_compte_rulva() { return {}; }
    // A failure text, or success with an optional note.
    virtual std::expected<std::optional<std::string>, std::string> deconnecter_rulva(bool /*par_serveur*/) {
        return std::optional<std::string>{};
    }
    // Chat: the number of unsent messages deleted.
    virtual std::size_t vider_talk_au_depart() { return 0; }
    virtual void effacer_caches_talk() {}
    // Settings.
    [[nodiscard]] virtual bool rulva_par_serveur() { return false; }
    // Union data.
    virtual void reveiller_synchro() {}
    virtual void effacer_cache_synchro() {}
    virtual void vider_cache_syndicat() {}
    // Pending sends, recordings, opened documents.
    virtual void abandonner_envois_du_compte() {}
    // The wipe's deletion of the pending-sends box; the application does it
    // under the box lock. Without a box service the file alone is removed.
    virtual void effacer_boite_envois(const std::filesystem::path& donnees);
    virtual void oublier_captations_compte() {}
    virtual void envoyer_documents_ouverts() {}
    virtual std::size_t oublier_documents_ouverts() { return 0; }
    // Votes.
    virtual void fermer_session_vote() {}
    // The event "appareil-revoque" (payload null).
    virtual void appareil_revoque() {}
};

struct EtatCompte {
    bool connecte = false;
    bool hors_ligne = false;
    std::optional<Moi> moi;
    bool coffre_volatil = false;
    std::optional<std::string> erreur;
    bool syndicat = false;
    bool revoque = false;
    bool perimee = false;
    bool membre = false;
    std::optional<std::string> rulva_retire;
    bool portee_rulva = false;
    bool portee_depenses = false;
};

inline constexpr std::string_view RULVA_RETIRES_CONNECTES =
    "Les documents et les messages de l'autre compte ont été retirés ; les vôtres sont connectés.";
inline constexpr std::string_view RULVA_RETIRES_A_CONNECTER =
    "Les documents et les messages de l'autre compte ont été retirés : connectez les vôtres (« Connecter les "
    "documents » en haut).";
inline constexpr std::string_view RULVA_ANCIEN_ACCES =
    "L'ancien accès aux documents était celui d'un autre compte : il a été retiré.";

// Never fails: failures end up inside the record.
[[nodiscard]] EtatCompte actualiser_compte(const ClientApi& client, Volatilite volatilite,
                                           const DossiersCompte& dossiers, ServicesCompte& services);

// The wipe of a revoked device; never fails.
void effacer_appareil(const ClientApi& client, const DossiersCompte& dossiers, ServicesCompte& services);
// The wipe after a request failed with `AppareilRevoque`, unless it already
// ran for that revocation (the client's own wipe, `definir_sur_revocation`).
void traiter_revocation(const ClientApi& client, const DossiersCompte& dossiers, ServicesCompte& services);

enum class AbandonEnvois { Non, Oui };
// The sign-out: the note on what could not leave, or null; a failure text.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> deconnecter(const ClientApi& client,
                                                                                 const DossiersCompte& dossiers,
                                                                                 ServicesCompte& services,
                                                                                 AbandonEnvois abandon);
// The note of the sign-out from its counts and the cloud's note.
[[nodiscard]] std::optional<std::string> note_deconnexion(std::size_t documents, std::size_t messages,
                                                          const std::optional<std::string>& note_rulva);

}  // namespace foliens::api
