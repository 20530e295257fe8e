#pragma once

// The chat on the application's side: the chat files' records (a room's
// message cache, the room-list cache, the outbox entries), the records the
// chat commands answer and the "talk-messages" payload, the chat error
// `ErreurTalk` with its mapping from the cloud error, and the two
// case-insensitive orders of listed entries.
//
// The files' records are strict: a member of the wrong type fails the whole
// file (`lire_cache_messages_texte` and the others give the reading error; the
// messaging commands then go on with the empty value). Every record is written
// compact, every member present, in declaration order:
//
//   auto cache = commun::lire_json<CacheMessages>(octets);   // or its ErreurJson
//   std::string texte = commun::ecrire_json(CacheMessages{}); // {"messages":[],"dernier_lu_commun":0,"curseur":null}
//   auto file = commun::lire_json<std::vector<EnAttente>>(octets);  // all or nothing
//
// Rejections: `erreur_talk_vers_commande(erreur)` or `par_talk(resultat)`.

#include <chrono>
#include <cstdint>
#include <exception>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include <foliens/app/commandes.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/app/routines.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/rulva/lib.hpp>
#include <foliens/rulva/talk.hpp>
#include <foliens/rulva/talk_client.hpp>
#include <foliens/rulva/webdav.hpp>

namespace foliens::app {

using rulva::Capacites;
using rulva::Message;
using rulva::Salle;

// ---- the chat files ------------------------------------------------------------

/// A room's message cache: the newest messages (ascending `id`, at most 300 as
/// the messaging commands write it), the common read marker, the follow cursor.
struct CacheMessages {
    std::vector<Message> messages;
    std::int64_t dernier_lu_commun = 0;
    std::optional<std::int64_t> curseur;
    friend bool operator==(const CacheMessages&, const CacheMessages&) = default;
};

/// "salles.json": the last room list and when it was obtained (ms since 1970).
struct CacheSalles {
    std::vector<Salle> salles;
    std::uint64_t quand_ms = 0;
    friend bool operator==(const CacheSalles&, const CacheSalles&) = default;
};

/// One message waiting in the outbox "envoi.json".
struct EnAttente {
    std::string token;
    std::string message;  ///< trimmed, never empty
    std::optional<std::int64_t> reponse_a;
    std::optional<std::int64_t> fil;
    std::optional<std::string> titre_fil;
    std::string reference_id;  ///< 64 lower-case hex digits
    std::uint64_t cree_ms = 0;
    std::uint32_t essais = 0;
    std::optional<std::string> erreur;  ///< set when refused for good
    friend bool operator==(const EnAttente&, const EnAttente&) = default;
};

// ---- answers and the event payload ------------------------------------------------

/// The cached capabilities of one cloud account (EtatTalk::capacites).
struct CapacitesTalk {
    std::string uid;
    Capacites capacites;
};

/// `talk_etat`.
struct ConnexionTalk {
    bool connecte = false;
    std::optional<std::string> uid;
    std::optional<std::string> serveur;  ///< without trailing "/"
    std::optional<Capacites> capacites;
};

/// `talk_salles`, `talk_salles_gardees`.
struct ReponseSalles {
    std::vector<Salle> salles;
    bool hors_ligne = false;
    std::uint64_t quand_ms = 0;
};

/// `talk_messages`, `talk_messages_gardes`.
struct ReponseMessages {
    std::vector<Message> messages;
    std::int64_t dernier_lu_commun = 0;
    bool hors_ligne = false;
    std::vector<EnAttente> en_attente;
};

/// `talk_envoyer`: the entry after the attempt, and the message when sent.
struct ReponseEnvoi {
    EnAttente en_attente;
    std::optional<Message> message;
};

/// `talk_groupe`.
struct GroupeCree {
    Salle salle;
    std::vector<std::string> refus;
};

// One element of `talk_participants`: `Participant` of routines.hpp.

/// The payload of "talk-messages".
struct MessagesRecus {
    std::string token;
    std::vector<Message> messages;
    std::optional<std::int64_t> dernier_lu_commun;  ///< null: the interface keeps its own
};

/// `ConnexionTalk` of the credentials (null members when not connected).
[[nodiscard]] ConnexionTalk connexion_talk(const std::optional<rulva::Identifiants>& identifiants,
                                           std::optional<Capacites> capacites);

// ---- the chat error ---------------------------------------------------------------

/// The rejection of the chat and call commands.
struct ErreurTalk {
    std::string genre;  ///< "non_connecte", "hors_ligne", "introuvable", "refuse", "autre"
    std::string message;
    friend bool operator==(const ErreurTalk&, const ErreurTalk&) = default;
};

inline constexpr std::string_view texte_non_connecte = "Connectez les messages dans Réglages.";
inline constexpr std::string_view texte_hors_ligne = "La messagerie ne répond pas : vous êtes hors ligne.";
inline constexpr std::string_view texte_conversation_disparue = "Cette conversation n'existe plus.";

[[nodiscard]] ErreurTalk erreur_talk(std::string_view genre, std::string message);
/// The cloud error as the chat error: unreachable, 429 and 5xx "hors_ligne";
/// `Introuvable` "introuvable"; `Refuse` and 403 "refuse"; the rest "autre".
[[nodiscard]] ErreurTalk erreur_talk_depuis_rulva(rulva::ErreurRulva erreur);
/// The command's rejection: {"genre":…,"message":…}.
[[nodiscard]] Rejet erreur_talk_vers_commande(ErreurTalk erreur);
/// A copy of the connected account's credentials, or "non_connecte".
[[nodiscard]] std::expected<rulva::Identifiants, ErreurTalk> identifiants_talk(const Etat& etat);

template <> struct FormeRejet<ErreurTalk> {
    static Rejet de(const ErreurTalk& erreur) { return erreur_talk_vers_commande(erreur); }
};
template <class T> [[nodiscard]] std::expected<T, Rejet> par_talk(std::expected<T, ErreurTalk> resultat) {
    return par_rejet(std::move(resultat));
}

// ---- registration of the chat's command groups ------------------------------------

/// The poll commands (talk_sondages.cpp).
void enregistrer_talk_sondages(Table& table);
/// The message actions and the pinned list (talk_actions.cpp).
void enregistrer_talk_actions(Table& table);
/// Room management and the cloud's notifications (talk_salles_gestion.cpp).
void enregistrer_talk_salles_gestion(Table& table);
/// Mentions and shared items (talk_mentions.cpp).
void enregistrer_talk_mentions(Table& table);
/// The history and room-following commands (`talk_messages`, `talk_messages_gardes`,
/// `talk_plus_anciens`, `talk_fil`, `talk_lu`, `talk_suivre`).
void enregistrer_talk_historique(Table& table);

// ---- case-insensitive orders -----------------------------------------------------

/// Full Unicode lower case, then UTF-8 bytes; a prefix first.
[[nodiscard]] bool avant_sans_casse(std::string_view a, std::string_view b);
/// Participants by `nom` (stable: equal names keep the service's order).
void trier_participants(std::vector<Participant>& participants);
/// Folders first, then each group by name (stable), for any entry with
/// members `nom` and `dossier`.
template <class Entree> void trier_entrees_dossier(std::vector<Entree>& entrees) {
    std::stable_sort(entrees.begin(), entrees.end(), [](const Entree& a, const Entree& b) {
        if (a.dossier != b.dossier) return a.dossier;
        return avant_sans_casse(a.nom, b.nom);
    });
}

// ---- descriptions ---------------------------------------------------------------

constexpr auto decrire_json(const CacheMessages*) {
    using namespace foliens::commun;
    return enregistrement("CacheMessages", membre("messages", &CacheMessages::messages, Absent::Erreur),
                          membre("dernier_lu_commun", &CacheMessages::dernier_lu_commun, Absent::Erreur),
                          membre("curseur", &CacheMessages::curseur, Absent::Defaut));
}
constexpr auto decrire_json(const CacheSalles*) {
    using namespace foliens::commun;
    return enregistrement("CacheSalles", membre("salles", &CacheSalles::salles, Absent::Erreur),
                          membre("quand_ms", &CacheSalles::quand_ms, Absent::Erreur));
}
constexpr auto decrire_json(const EnAttente*) {
    using namespace foliens::commun;
    using E = EnAttente;
    return enregistrement("EnAttente", membre("token", &E::token, Absent::Erreur),
                          membre("message", &E::message, Absent::Erreur),
                          membre("reponse_a", &E::reponse_a, Absent::Aucun), membre("fil", &E::fil, Absent::Defaut),
                          membre("titre_fil", &E::titre_fil, Absent::Defaut),
                          membre("reference_id", &E::reference_id, Absent::Erreur),
                          membre("cree_ms", &E::cree_ms, Absent::Erreur), membre("essais", &E::essais, Absent::Defaut),
                          membre("erreur", &E::erreur, Absent::Defaut));
}
constexpr auto decrire_json(const CapacitesTalk*) {
    using namespace foliens::commun;
    return enregistrement("CapacitesTalk", membre("uid", &CapacitesTalk::uid, Absent::Erreur),
                          membre("capacites", &CapacitesTalk::capacites, Absent::Erreur));
}
constexpr auto decrire_json(const ConnexionTalk*) {
    using namespace foliens::commun;
    using C = ConnexionTalk;
    return enregistrement("ConnexionTalk", membre("connecte", &C::connecte, Absent::Erreur),
                          membre("uid", &C::uid, Absent::Aucun), membre("serveur", &C::serveur, Absent::Aucun),
                          membre("capacites", &C::capacites, Absent::Aucun));
}
constexpr auto decrire_json(const ReponseSalles*) {
    using namespace foliens::commun;
    using R = ReponseSalles;
    return enregistrement("ReponseSalles", membre("salles", &R::salles, Absent::Erreur),
                          membre("hors_ligne", &R::hors_ligne, Absent::Erreur),
                          membre("quand_ms", &R::quand_ms, Absent::Erreur));
}
constexpr auto decrire_json(const ReponseMessages*) {
    using namespace foliens::commun;
    using R = ReponseMessages;
    return enregistrement("ReponseMessages", membre("messages", &R::messages, Absent::Erreur),
                          membre("dernier_lu_commun", &R::dernier_lu_commun, Absent::Erreur),
                          membre("hors_ligne", &R::hors_ligne, Absent::Erreur),
                          membre("en_attente", &R::en_attente, Absent::Erreur));
}
constexpr auto decrire_json(const ReponseEnvoi*) {
    using namespace foliens::commun;
    return enregistrement("ReponseEnvoi", membre("en_attente", &ReponseEnvoi::en_attente, Absent::Erreur),
                          membre("message", &ReponseEnvoi::message, Absent::Aucun));
}
constexpr auto decrire_json(const GroupeCree*) {
    using namespace foliens::commun;
    return enregistrement("GroupeCree", membre("salle", &GroupeCree::salle, Absent::Erreur),
                          membre("refus", &GroupeCree::refus, Absent::Erreur));
}
constexpr auto decrire_json(const Participant*) {
    using namespace foliens::commun;
    return enregistrement("Participant", membre("uid", &Participant::uid, Absent::Erreur),
                          membre("nom", &Participant::nom, Absent::Erreur),
                          membre("moderateur", &Participant::moderateur, Absent::Erreur));
}
constexpr auto decrire_json(const MessagesRecus*) {
    using namespace foliens::commun;
    return enregistrement("MessagesRecus", membre("token", &MessagesRecus::token, Absent::Erreur),
                          membre("messages", &MessagesRecus::messages, Absent::Erreur),
                          membre("dernier_lu_commun", &MessagesRecus::dernier_lu_commun, Absent::Aucun));
}
constexpr auto decrire_json(const ErreurTalk*) {
    using namespace foliens::commun;
    return enregistrement("ErreurTalk", membre("genre", &ErreurTalk::genre, Absent::Erreur),
                          membre("message", &ErreurTalk::message, Absent::Erreur));
}


// ---- the chat's files: downloads, uploads, previews, the call link ---------------

class Application;
class Table;

/// The file and preview commands, the opening of a cached file and the call
/// link (registered by `enregistrer_commandes_talk`).
void enregistrer_commandes_talk_fichiers(Table& table);

/// The largest local file `talk_envoyer_fichier` reads and sends (25 MiB, the
/// largest file the interface may hand over as bytes).
inline constexpr std::uint64_t taille_max_fichier_talk = 25u << 20;

/// Remembers the files the user picked in the open dialog (canonical paths):
/// the only local files `talk_envoyer_fichier` may read.
void retenir_fichiers_choisis(Application& app, const std::vector<std::string>& chemins);

/// A name made file-safe by `nom_sur` that holds in 255 bytes, cut at a
/// character boundary before its extension; never "", "." or "..".
[[nodiscard]] std::string nom_local_talk(std::string_view nom);

/// The upload of a chat attachment: the folder made (one level), its names
/// listed, the first free name among them (case ignored) written create-only.
/// Answers the file's path relative to the root of the user's files.
[[nodiscard]] std::expected<std::string, ErreurTalk> deposer_piece_talk(const rulva::ClientWebdav& client,
                                                                       std::string_view dossier, std::string_view nom,
                                                                       std::string_view octets);

}  // namespace foliens::app
