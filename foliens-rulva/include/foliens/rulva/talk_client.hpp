#pragma once

// The blocking client of the cloud's chat service, built in one job of the
// blocking pool from that job's copy of the credentials and dropped with it.
//
// Every request: the address `base` + path (the path and its query built
// here, values from outside percent-encoded), HTTP Basic authentication,
// "OCS-APIRequest: true", "Accept: application/json", a body written compact
// with sorted keys and "Content-Type: application/json" only when there is
// one, sent through the request guard, then the status rules (2xx and 304
// accepted; 412 ModifieAilleurs, 404 Introuvable, 401 Refuse, else Http) and
// the envelope read into the request's payload (`Illisible` with the path,
// the reader's error and the first 160 characters of the body).
//
//   auto client = ESSAYER(client_talk(identifiants));
//   auto salles = ESSAYER(lire_salles(client));
//   auto page = ESSAYER(lire_messages(client, token, std::nullopt, 100));
//
// Never run on a task-pool worker: a request blocks up to 60 s for the
// answer and 60 s again for its body (the long poll: its wait + 20 s twice).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/http.hpp>
#include <foliens/rulva/lib.hpp>
#include <foliens/rulva/talk.hpp>

namespace foliens::rulva {

inline constexpr std::string_view racine_api_talk = "/ocs/v2.php/apps/spreed/api";
inline constexpr std::string_view agent_talk = "Quorvane/0.1.16";

/// The client's settings; tests shorten the delays.
struct ReglagesTalk {
    std::chrono::milliseconds delai_connexion = std::chrono::seconds(10);
    /// Counted twice: to the status and headers, then for the body.
    std::chrono::milliseconds delai_requete = std::chrono::seconds(60);
    /// The long poll's delay is its wait plus this margin (counted twice too).
    std::chrono::milliseconds marge_attente = std::chrono::seconds(20);
    /// Replies are read whole: a longer one, or one announced longer, fails
    /// as `Illisible` (see reponse_trop_grande).
    std::size_t taille_max_reponse = 64u << 20;
    /// A chat file fetched into the file cache is held whole in memory: one
    /// larger is refused before its bytes are kept.
    std::uint64_t taille_max_fichier = 512ull << 20;
    /// Trusted certificates in place of the system's (a test peer's); empty: the system's.
    std::string autorites;
    /// A cookie store of the client's own (the call client keeps the
    /// service's cookies between its requests; the chat client keeps none).
    bool cookies = false;
};

/// The client of one job.
struct ClientTalk {
    Identifiants identifiants;
    std::string base;  ///< `serveur` without its trailing "/"
    commun::ClientHttp http;
    ReglagesTalk reglages;
};

/// One batch of chat history.
struct PageMessages {
    std::optional<std::int64_t> dernier_donne;      ///< "X-Chat-Last-Given"
    std::optional<std::int64_t> dernier_lu_commun;  ///< "X-Chat-Last-Common-Read"
    std::vector<Message> messages;
    friend bool operator==(const PageMessages&, const PageMessages&) = default;
};

/// The chat service's capabilities as the application keeps them.
struct Capacites {
    std::string version;
    std::vector<std::string> fonctions;
    std::string dossier_pieces = "/Talk";
    std::int64_t longueur_max = 0;
    friend bool operator==(const Capacites&, const Capacites&) = default;
};

/// The cloud's notifications: `liste` none when unchanged since the tag (304).
/// Each item is the cloud's object as it came, its members in the cloud's order.
struct AlertesRulva {
    std::optional<std::string> etag;
    std::optional<std::vector<nlohmann::ordered_json>> liste;
    friend bool operator==(const AlertesRulva&, const AlertesRulva&) = default;
};

/// The kinds of shared items and their messages, by kind name.
using ApercuPartages = std::map<std::string, std::vector<Message>>;

// ---- the client and its steps ---------------------------------------------------

/// Builds the client. `serveur` must be https, or http to a loopback host
/// (the app password never crosses a network in the clear): else `Injoignable`.
[[nodiscard]] ResultatRulva<ClientTalk> client_talk(Identifiants identifiants, ReglagesTalk reglages = {});

/// `serveur` with every trailing "/" removed.
[[nodiscard]] std::string base_serveur(std::string_view serveur);
/// Every byte but ASCII letters and digits as %XX (upper case): a value in a
/// path segment or a query.
[[nodiscard]] std::string encoder_valeur(std::string_view valeur);
/// A free JSON object written as a request body: compact, keys in ascending order.
[[nodiscard]] std::string corps_json(const nlohmann::json& corps);

/// The request, prepared, not sent: method, address, Basic authentication and the OCS headers.
[[nodiscard]] commun::Requete entetes_ocs(const ClientTalk& client, std::string methode, std::string_view chemin);
/// The "Illisible" of a reply larger than the bound: path, " : réponse trop
/// volumineuse (plus de 64 Mo)". The service answered: it is not "hors ligne".
[[nodiscard]] ErreurRulva reponse_trop_grande(std::string_view chemin, std::size_t maximum);
/// Sends through the guard, reading the body within the size bound.
[[nodiscard]] ResultatRulva<commun::Reponse> envoyer_talk(const ClientTalk& client, commun::Requete requete);
/// 2xx and 304 pass; 412, 404, 401 and the rest fail.
[[nodiscard]] ResultatRulva<void> verifier_statut(const commun::Reponse& reponse, std::string_view chemin);
/// The "Illisible" of an unreadable reply: path, " : ", the error, " — ", 160 characters.
[[nodiscard]] ErreurRulva reponse_illisible(std::string_view chemin, const commun::ErreurJson& erreur,
                                            std::string_view corps);
/// A header read as a decimal signed 64-bit integer (visible ASCII only, blanks around it allowed).
[[nodiscard]] std::optional<std::int64_t> entete_entier(const commun::Reponse& reponse, std::string_view nom);
/// A chat-history reply: nothing for 304, else the page.
[[nodiscard]] ResultatRulva<std::optional<PageMessages>> lire_historique(const commun::Reponse& reponse,
                                                                         std::string_view chemin);

/// The payload of a 2xx reply.
template <class P>
[[nodiscard]] ResultatRulva<P> lire_donnees(const commun::Reponse& reponse, std::string_view chemin) {
    auto lu = lire_ocs<P>(reponse.corps);
    if (!lu) return std::unexpected(reponse_illisible(chemin, lu.error(), reponse.corps));
    return std::move(*lu);
}

/// One whole request read into its payload P.
template <class P>
[[nodiscard]] ResultatRulva<P> requete_talk(const ClientTalk& client, std::string methode, std::string_view chemin,
                                            const std::optional<nlohmann::json>& corps = std::nullopt) {
    commun::Requete requete = entetes_ocs(client, std::move(methode), chemin);
    if (corps) {
        requete.corps = corps_json(*corps);
        requete.en_tetes.ajouter("Content-Type", "application/json");
    }
    const auto reponse = ESSAYER(envoyer_talk(client, std::move(requete)));
    ESSAYER(verifier_statut(reponse, chemin));
    return lire_donnees<P>(reponse, chemin);
}

// ---- message requests -------------------------------------------------------------

[[nodiscard]] ResultatRulva<PageMessages> lire_messages(const ClientTalk& client, std::string_view token,
                                                        std::optional<std::int64_t> depuis, std::uint32_t limite);
/// The long poll: nothing when the service answers 304 at the end of the wait.
/// `abandonner`, asked about once a second while no byte of the answer has
/// come, ends the wait early when it answers true (an `Injoignable` error).
[[nodiscard]] ResultatRulva<std::optional<PageMessages>> attendre_messages(
    const ClientTalk& client, std::string_view token, std::int64_t dernier, std::uint64_t attente_s,
    std::function<bool()> abandonner = {});
[[nodiscard]] ResultatRulva<PageMessages> lire_fil(const ClientTalk& client, std::string_view token,
                                                   std::int64_t fil, std::optional<std::int64_t> depuis,
                                                   std::uint32_t limite);
[[nodiscard]] ResultatRulva<void> marquer_lu(const ClientTalk& client, std::string_view token, std::int64_t id);
[[nodiscard]] ResultatRulva<Message> envoyer_message(const ClientTalk& client, std::string_view token,
                                                     std::string_view texte, std::optional<std::int64_t> reponse_a,
                                                     std::optional<std::int64_t> fil,
                                                     std::optional<std::string_view> titre_fil,
                                                     std::string_view reference_id);
[[nodiscard]] ResultatRulva<Message> modifier_message(const ClientTalk& client, std::string_view token,
                                                      std::int64_t id, std::string_view texte);
[[nodiscard]] ResultatRulva<Message> supprimer_message(const ClientTalk& client, std::string_view token,
                                                       std::int64_t id);
enum class Reaction { Ajouter, Retirer };
[[nodiscard]] ResultatRulva<nlohmann::json> reagir_message(const ClientTalk& client, std::string_view token,
                                                           std::int64_t id, std::string_view emoji, Reaction sens);
[[nodiscard]] ResultatRulva<Message> epingler_message(const ClientTalk& client, std::string_view token,
                                                      std::int64_t id, std::optional<std::int64_t> jusqu_a);
[[nodiscard]] ResultatRulva<void> desepingler_message(const ClientTalk& client, std::string_view token,
                                                      std::int64_t id);
[[nodiscard]] ResultatRulva<void> masquer_epingle(const ClientTalk& client, std::string_view token, std::int64_t id);
[[nodiscard]] ResultatRulva<std::vector<Mention>> chercher_mentions(const ClientTalk& client, std::string_view token,
                                                                    std::string_view recherche, std::uint32_t limite);
/// The shared items of one kind, highest id first (unreadable elements dropped).
[[nodiscard]] ResultatRulva<PageMessages> lire_partages(const ClientTalk& client, std::string_view token,
                                                        std::string_view genre, std::optional<std::int64_t> depuis,
                                                        std::uint32_t limite);
/// Every kind with its messages, each list highest id first (as `lire_partages`).
[[nodiscard]] ResultatRulva<ApercuPartages> lire_apercu_partages(const ClientTalk& client, std::string_view token,
                                                                 std::uint32_t limite);
[[nodiscard]] ResultatRulva<void> partager_dans_salle(const ClientTalk& client, std::string_view token,
                                                      std::string_view chemin, std::string_view reference_id,
                                                      const std::optional<nlohmann::json>& metadonnees);
/// SHA-256 as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string empreinte_sha256(std::string_view octets);

// ---- room, poll, notification and capability requests -------------------------------

[[nodiscard]] ResultatRulva<std::vector<Salle>> lire_salles(const ClientTalk& client);
/// Nothing when the service does not know the room (404).
[[nodiscard]] ResultatRulva<std::optional<Salle>> lire_salle(const ClientTalk& client, std::string_view token);
[[nodiscard]] ResultatRulva<Salle> creer_salle_groupe(const ClientTalk& client, std::string_view nom);
[[nodiscard]] ResultatRulva<Salle> creer_conversation(const ClientTalk& client, std::string_view uid);
[[nodiscard]] ResultatRulva<void> ajouter_participant(const ClientTalk& client, std::string_view token,
                                                      std::string_view uid);
[[nodiscard]] ResultatRulva<std::vector<nlohmann::json>> lire_participants(const ClientTalk& client,
                                                                           std::string_view token);
[[nodiscard]] ResultatRulva<void> quitter_salle(const ClientTalk& client, std::string_view token);
enum class Drapeau { Oui, Non };
[[nodiscard]] ResultatRulva<void> marquer_favori(const ClientTalk& client, std::string_view token, Drapeau favori);
[[nodiscard]] ResultatRulva<void> archiver_salle(const ClientTalk& client, std::string_view token, Drapeau archive);
[[nodiscard]] ResultatRulva<void> regler_notifications(const ClientTalk& client, std::string_view token,
                                                       std::int64_t niveau);
[[nodiscard]] ResultatRulva<Sondage> creer_sondage(const ClientTalk& client, std::string_view token,
                                                   std::string_view question, const std::vector<std::string>& options,
                                                   std::uint8_t mode_resultats, std::int64_t votes_max);
[[nodiscard]] ResultatRulva<Sondage> lire_sondage(const ClientTalk& client, std::string_view token, std::int64_t id);
[[nodiscard]] ResultatRulva<Sondage> voter_sondage(const ClientTalk& client, std::string_view token, std::int64_t id,
                                                   const std::vector<std::int64_t>& choix);
[[nodiscard]] ResultatRulva<Sondage> fermer_sondage(const ClientTalk& client, std::string_view token, std::int64_t id);
/// The notifications; an entity tag that is not visible ASCII fails before sending.
[[nodiscard]] ResultatRulva<AlertesRulva> lire_notifications(const ClientTalk& client,
                                                             std::optional<std::string_view> etag);
/// The preview's bytes; nothing when the cloud has none (404).
[[nodiscard]] ResultatRulva<std::optional<std::string>> lire_apercu(const ClientTalk& client,
                                                                    std::string_view file_id, std::uint32_t taille);
[[nodiscard]] ResultatRulva<Capacites> lire_capacites(const ClientTalk& client);

// ---- descriptions ---------------------------------------------------------------

constexpr auto decrire_json(const Capacites*) {
    using namespace foliens::commun;
    return enregistrement("Capacites", membre("version", &Capacites::version, Absent::Erreur),
                          membre("fonctions", &Capacites::fonctions, Absent::Erreur),
                          membre("dossier_pieces", &Capacites::dossier_pieces, Absent::Erreur),
                          membre("longueur_max", &Capacites::longueur_max, Absent::Erreur));
}
constexpr auto decrire_json(const AlertesRulva*) {
    using namespace foliens::commun;
    return enregistrement("AlertesRulva", membre("etag", &AlertesRulva::etag, Absent::Aucun),
                          membre("liste", &AlertesRulva::liste, Absent::Aucun));
}

}  // namespace foliens::rulva
