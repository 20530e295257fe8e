// The chat service client: its steps (address, authentication, headers,
// guarded sending, status rules, envelope) and every request of the chat.

#include <foliens/rulva/talk_client.hpp>

#include <algorithm>
#include <limits>

#include <foliens/commun/hachage.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/commun/caracteres.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/url.hpp>
#include <foliens/rulva/garde.hpp>

namespace foliens::rulva {

namespace {

// Only joins the two parts: the suffix brings its own leading slash and any query, and must
// already be encoded.
std::string racine(std::string_view suite) {
    std::string chemin(racine_api_talk);
    chemin += suite;
    return chemin;
}

// "/v1/chat/<token>" with the token as one encoded segment.
std::string chemin_chat(std::string_view token) { return racine("/v1/chat/") + encoder_valeur(token); }
// Rooms are under v4 while chat and polls are under v1, so each helper fixes its own version.
std::string chemin_salle(std::string_view token) { return racine("/v4/room/") + encoder_valeur(token); }
std::string chemin_sondage(std::string_view token) { return racine("/v1/poll/") + encoder_valeur(token); }

std::string decimal(std::int64_t n) { return std::to_string(n); }

// Visible ASCII and tab only: what may go into a header, or be taken from one.
bool ascii_visible(std::string_view texte) {
    // Line breaks fail this test, so a value that passes cannot start a second header. Bytes of
    // 0x80 and above fail too, and empty text passes.
    return std::all_of(texte.begin(), texte.end(), [](char c) {
        const auto octet = static_cast<unsigned char>(c);
        return c == '\t' || (octet >= 0x20 && octet <= 0x7E);
    });
}

// The first `nombre` characters of a body as UTF-8 text (bad bytes as U+FFFD).
std::string extrait(std::string_view corps, std::size_t nombre) {
    // A UTF-8 character takes at most four bytes, so 160 characters need no more than 640 bytes
    // and a large body is not decoded whole. A character split by the cut lies past the ones kept.
    return commun::premiers_caracteres(
        commun::decoder_utf8_avec_pertes(corps.substr(0, std::min(corps.size(), nombre * 4))), nombre);
}

// A request whose answer is read as a free value and dropped.
ResultatRulva<void> sans_resultat(const ClientTalk& client, std::string methode, std::string_view chemin,
                                  const std::optional<nlohmann::json>& corps = std::nullopt) {
    // The answer is still read, so a failed request or an unreadable reply is returned as an
    // error; only the value is discarded.
    ESSAYER(requete_talk<nlohmann::json>(client, std::move(methode), chemin, corps));
    return {};
}

// GET of a chat-history path.
ResultatRulva<std::optional<PageMessages>> historique(const ClientTalk& client, const std::string& chemin,
                                                      std::optional<std::chrono::milliseconds> delai = std::nullopt,
                                                      std::function<bool()> abandonner = {}) {
    commun::Requete requete = entetes_ocs(client, "GET", chemin);
    // Only attendre_messages gives a delay here; the plain history reads leave it empty.
    requete.delai_reponse = delai;
    // The callback is installed only when there is something to call, since calling an empty
    // std::function throws.
    if (abandonner)
        requete.progression = [abandonner = std::move(abandonner)](const commun::Progression& p) {
            // An answer on its way is read to its end.
            return p.recu == 0 && abandonner() ? commun::Poursuite::Arreter : commun::Poursuite::Continuer;
        };
    // The status is not looked at here: lire_historique judges it, because a 304 has a meaning of
    // its own there.
    const auto reponse = ESSAYER(envoyer_talk(client, std::move(requete)));
    return lire_historique(reponse, chemin);
}

// Sorts by descending id; the stable sort leaves messages with equal ids in the order they came.
void du_plus_recent(std::vector<Message>& messages) {
    std::stable_sort(messages.begin(), messages.end(), [](const Message& a, const Message& b) { return a.id > b.id; });
}

}  // namespace

// ---- the client and its steps ---------------------------------------------------

std::string base_serveur(std::string_view serveur) {
    while (!serveur.empty() && serveur.back() == '/') serveur.remove_suffix(1);
    // Paths start with a slash, so the base must not end with one. Several trailing slashes are
    // all removed, and text made only of slashes becomes empty.
    return std::string(serveur);
}

// Serves for path segments as well as query values, so tokens, emoji and search words all go
// through the same encoding.
std::string encoder_valeur(std::string_view valeur) { return commun::encoder_pourcentage(valeur); }

std::string corps_json(const nlohmann::json& corps) { return commun::ecrire_valeur_json(corps); }

ResultatRulva<ClientTalk> client_talk(Identifiants identifiants, ReglagesTalk reglages) {
    // NB: the password goes out with every request: only over TLS, or to this machine.
    if (!adresse_sure(identifiants.serveur))
        return std::unexpected(ErreurRulva::injoignable("adresse refusée : le serveur doit être en https"));
    // The response delay set here is the client's general one; a long wait puts its own on the
    // request.
    commun::ReglagesClient http;
    http.agent_utilisateur = std::string(agent_talk);
    http.delai_connexion = reglages.delai_connexion;
    http.delai_reponse = reglages.delai_requete;
    // A redirect is handed back as the answer instead of being followed, so the password is not
    // carried on to an address that was not checked above. verifier_statut then reports it as an
    // HTTP error, except for 304.
    http.redirections = commun::Redirections::NePasSuivre;
    // Copied rather than moved, because the whole of reglages is moved into the client at the end.
    http.autorites = reglages.autorites;
    http.cookies = reglages.cookies;
    auto client = commun::ClientHttp::creer(std::move(http));
    // A failure to build the HTTP client is reported in the same way as a server that cannot be
    // reached.
    if (!client) return std::unexpected(ErreurRulva::injoignable(commun::afficher(client.error())));
    // Worked out before the return, where identifiants is moved from and its address can no longer
    // be read.
    std::string base = base_serveur(identifiants.serveur);
    return ClientTalk{std::move(identifiants), std::move(base), std::move(*client), std::move(reglages)};
}

// Joins base and path as they are: chemin must start with a slash and have its values encoded
// already. A body, delay or further header is added by the caller.
commun::Requete entetes_ocs(const ClientTalk& client, std::string methode, std::string_view chemin) {
    commun::Requete requete;
    requete.methode = std::move(methode);
    requete.url = client.base + std::string(chemin);
    // Every request carries the login and password itself; no session has to be opened first.
    requete.authentification =
        commun::AuthentificationBasique{client.identifiants.login, client.identifiants.mot_de_passe};
    // These two headers also go out with lire_apercu, although its answer is kept as raw bytes.
    requete.en_tetes.ajouter("OCS-APIRequest", "true");
    requete.en_tetes.ajouter("Accept", "application/json");
    return requete;
}

// Classed as unreadable, not unreachable, with the path in front so that the message tells which
// request was concerned.
ErreurRulva reponse_trop_grande(std::string_view chemin, std::size_t maximum) {
    std::string detail(chemin);
    detail += " : " + commun::texte_reponse_trop_volumineuse(maximum, "Mo");
    return ErreurRulva::illisible(std::move(detail));
}

// Returns whatever the service answered, error statuses included: a caller must run
// verifier_statut before it trusts the body.
ResultatRulva<commun::Reponse> envoyer_talk(const ClientTalk& client, commun::Requete requete) {
    // The HTTP client keeps the body within the bound; a length announced
    // above it stops the transfer at once.
    const std::size_t maximum = client.reglages.taille_max_reponse;
    // Replaces any bound the request already had, so the client's setting holds for every request
    // sent through here.
    requete.taille_max_reponse = maximum;
    // The path, for the error: the address without the server's part.
    std::string chemin = requete.url.substr(std::min(requete.url.size(), client.base.size()));
    // The path was taken from the address beforehand. Its start is limited to the length of the
    // address because substr throws when asked to begin past the end.
    auto reponse = envoyer_garde(client.http, requete);
    // NB: the service did answer: a reply past the bound (the guard's only
    // `Illisible`) is no outage.
    if (!reponse && reponse.error().genre == ErreurRulva::Genre::Illisible)
        return std::unexpected(reponse_trop_grande(chemin, maximum));
    return reponse;
}

// The one place where a status becomes an error. The path goes into the error, except for 401,
// which concerns the account and not one address.
ResultatRulva<void> verifier_statut(const commun::Reponse& reponse, std::string_view chemin) {
    const long statut = reponse.statut;
    // 304 counts as success, so a caller that can receive one must deal with it before reading a
    // body.
    if ((statut >= 200 && statut <= 299) || statut == 304) return {};
    if (statut == 412) return std::unexpected(ErreurRulva::modifie_ailleurs(std::string(chemin)));
    // Kept apart from other failures because lire_salle and lire_apercu turn this kind into an
    // empty result.
    if (statut == 404) return std::unexpected(ErreurRulva::introuvable(std::string(chemin)));
    if (statut == 401) return std::unexpected(ErreurRulva::refuse());
    // Clamped before narrowing to 16 bits: 70000 becomes 65535, where a bare cast would give 4464,
    // and a negative status becomes 0.
    return std::unexpected(
        ErreurRulva::http(static_cast<std::uint16_t>(std::clamp<long>(statut, 0, 65535)), std::string(chemin)));
}

// Puts together the path, the JSON error and the start of the body, so that the message shows what
// was received in place of the expected data.
ErreurRulva reponse_illisible(std::string_view chemin, const commun::ErreurJson& erreur, std::string_view corps) {
    std::string detail(chemin);
    detail += " : ";
    detail += commun::afficher(erreur);
    // A dash between spaces, written as its UTF-8 bytes so that it does not depend on the encoding
    // of the source.
    detail += " \xE2\x80\x94 ";
    detail += extrait(corps, 160);
    return ErreurRulva::illisible(std::move(detail));
}

// Follows the same digit rules as entier_du_texte, but gives nothing instead of 0 on failure, so a
// missing or malformed header is not mistaken for a real id 0. Spaces around the number are
// allowed.
std::optional<std::int64_t> entete_entier(const commun::Reponse& reponse, std::string_view nom) {
    auto valeur = reponse.en_tetes.premier(nom);
    if (!valeur || !ascii_visible(*valeur)) return std::nullopt;
    std::string_view texte = commun::rogner(*valeur);
    bool negatif = false;
    if (!texte.empty() && (texte.front() == '+' || texte.front() == '-')) {
        negatif = texte.front() == '-';
        texte.remove_prefix(1);
    }
    if (texte.empty()) return std::nullopt;
    constexpr auto maximum = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t n = 0;
    for (const char c : texte) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto chiffre = static_cast<std::uint64_t>(c - '0');
        // Refuses a digit before it could take n past 2^63, so the multiplication cannot wrap.
        if (n > (maximum + 1 - chiffre) / 10) return std::nullopt;
        n = n * 10 + chiffre;
    }
    // 2^63 is valid only with a minus sign: -9223372036854775808 is returned as the minimum, while
    // the same digits without the sign give nothing at the next test.
    if (negatif) return n == maximum + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(n);
    if (n > maximum) return std::nullopt;
    return static_cast<std::int64_t>(n);
}

// An empty optional means that the service had nothing to give, which differs from a page whose
// list is empty.
ResultatRulva<std::optional<PageMessages>> lire_historique(const commun::Reponse& reponse, std::string_view chemin) {
    // 1. Status rules.
    ESSAYER(verifier_statut(reponse, chemin));
    // 2–3. The common read marker; a 304 ends here with nothing.
    const auto dernier_lu_commun = entete_entier(reponse, "x-chat-last-common-read");
    // Must come before the list is read, since a 304 carries no body. The marker read above is
    // dropped with it.
    if (reponse.statut == 304) return std::optional<PageMessages>();
    // 4–6. The last id given, then the strict list.
    PageMessages page;
    page.dernier_lu_commun = dernier_lu_commun;
    page.dernier_donne = entete_entier(reponse, "x-chat-last-given");
    // Reads straight into messages, so a reading error ends the call; lire_partages goes through a
    // free value and skips what it cannot read.
    page.messages = ESSAYER(lire_donnees<std::vector<Message>>(reponse, chemin));
    return std::optional<PageMessages>(std::move(page));
}

// ---- message requests -------------------------------------------------------------

ResultatRulva<PageMessages> lire_messages(const ClientTalk& client, std::string_view token,
                                          std::optional<std::int64_t> depuis, std::uint32_t limite) {
    // Reads backwards from a known message, or from the newest when none is given. Both marking
    // options are off, so fetching history does not mark the room as read; marquer_lu does that on
    // request.
    std::string chemin = chemin_chat(token) + "?lookIntoFuture=0&limit=" + std::to_string(limite) +
                         "&setReadMarker=0&markNotificationsAsRead=0";
    if (depuis) chemin += "&lastKnownMessageId=" + decimal(*depuis);
    // Nothing to give becomes an empty page, so callers have no second case to handle.
    return ESSAYER(historique(client, chemin)).value_or(PageMessages{});
}

// Waits on the service for messages newer than dernier. An empty result means the wait ended
// without any, and the caller can ask again with the same id. With a wait of 30 seconds and a
// margin of 5, the local delay is 35000 ms, so the service can finish its wait before the client
// gives up.
ResultatRulva<std::optional<PageMessages>> attendre_messages(const ClientTalk& client, std::string_view token,
                                                             std::int64_t dernier, std::uint64_t attente_s,
                                                             std::function<bool()> abandonner) {
    // The last known message is excluded, so it does not come back on every call. The page is
    // limited to 100 messages here, not by the caller.
    const std::string chemin = chemin_chat(token) + "?lookIntoFuture=1&lastKnownMessageId=" + decimal(dernier) +
                               "&timeout=" + std::to_string(attente_s) +
                               "&limit=100&setReadMarker=0&markNotificationsAsRead=0&includeLastKnown=0";
    // The service holds the answer for the whole wait: the wait plus the margin,
    // for the answer and again for its body.
    const auto delai = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(attente_s)) +
                       client.reglages.marge_attente;
    // abandonner is consulted only while no byte of the answer has come in; after that the
    // transfer runs on.
    return historique(client, chemin, delai, std::move(abandonner));
}

// Works like lire_messages, with the thread id added to narrow the history to one thread.
ResultatRulva<PageMessages> lire_fil(const ClientTalk& client, std::string_view token, std::int64_t fil,
                                     std::optional<std::int64_t> depuis, std::uint32_t limite) {
    std::string chemin = chemin_chat(token) + "?lookIntoFuture=0&limit=" + std::to_string(limite) +
                         "&setReadMarker=0&markNotificationsAsRead=0&threadId=" + decimal(fil);
    if (depuis) chemin += "&lastKnownMessageId=" + decimal(*depuis);
    return ESSAYER(historique(client, chemin)).value_or(PageMessages{});
}

// Moves the read marker to the given message, the step that the history requests leave out by
// switching marking off.
ResultatRulva<void> marquer_lu(const ClientTalk& client, std::string_view token, std::int64_t id) {
    return sans_resultat(client, "POST", chemin_chat(token) + "/read", nlohmann::json{{"lastReadMessage", id}});
}

// Builds the body from the optional parts and returns the message as the service stored it. With
// an answered message 5 and thread 9, replyTo and threadId are both sent and a title is ignored.
ResultatRulva<Message> envoyer_message(const ClientTalk& client, std::string_view token, std::string_view texte,
                                       std::optional<std::int64_t> reponse_a, std::optional<std::int64_t> fil,
                                       std::optional<std::string_view> titre_fil, std::string_view reference_id) {
    // 1. The text and the reference id, unchanged.
    nlohmann::json corps = {{"message", std::string(texte)}, {"referenceId", std::string(reference_id)}};
    // 2. The answered message, whatever its id.
    if (reponse_a) corps["replyTo"] = *reponse_a;
    // 3. The thread, only above 0.
    const bool dans_fil = fil && *fil > 0;
    // A thread of 0 or below counts as no thread, so a title can still be sent with it.
    if (dans_fil) corps["threadId"] = *fil;
    // 4. A title opens a thread only for a message neither answering nor in a thread.
    if (titre_fil && !reponse_a && !dans_fil) {
        // Spaces around the title are removed, so " Plan " goes out as "Plan" and a blank title is
        // left out altogether.
        const auto titre = commun::rogner(*titre_fil);
        if (!titre.empty()) corps["threadTitle"] = std::string(titre);
    }
    return requete_talk<Message>(client, "POST", chemin_chat(token), corps);
}

// Only the text is sent; the message is named by its room and id in the path.
ResultatRulva<Message> modifier_message(const ClientTalk& client, std::string_view token, std::int64_t id,
                                        std::string_view texte) {
    return requete_talk<Message>(client, "PUT", chemin_chat(token) + "/" + decimal(id),
                                 nlohmann::json{{"message", std::string(texte)}});
}

// The answer is itself read as a message, so a caller receives one back and not just a success.
ResultatRulva<Message> supprimer_message(const ClientTalk& client, std::string_view token, std::int64_t id) {
    return requete_talk<Message>(client, "DELETE", chemin_chat(token) + "/" + decimal(id));
}

ResultatRulva<nlohmann::json> reagir_message(const ClientTalk& client, std::string_view token, std::int64_t id,
                                             std::string_view emoji, Reaction sens) {
    // Reactions have their own root, so the path is built here instead of with chemin_chat.
    const std::string chemin = racine("/v1/reaction/") + encoder_valeur(token) + "/" + decimal(id);
    // A removal has no body, so the emoji travels in the address and must be encoded. An addition
    // sends it unencoded in the JSON body.
    if (sens == Reaction::Retirer)
        return requete_talk<nlohmann::json>(client, "DELETE", chemin + "?reaction=" + encoder_valeur(emoji));
    return requete_talk<nlohmann::json>(client, "POST", chemin, nlohmann::json{{"reaction", std::string(emoji)}});
}

ResultatRulva<Message> epingler_message(const ClientTalk& client, std::string_view token, std::int64_t id,
                                        std::optional<std::int64_t> jusqu_a) {
    // Made an object explicitly: a default JSON value is null, and without an end time the body
    // has to be an empty object.
    nlohmann::json corps = nlohmann::json::object();
    // Left out when there is no end time, instead of being sent as null or 0.
    if (jusqu_a) corps["pinUntil"] = *jusqu_a;
    return requete_talk<Message>(client, "POST", chemin_chat(token) + "/" + decimal(id) + "/pin", corps);
}

// Same path as epingler_message; only the method tells removing a pin from setting one.
ResultatRulva<void> desepingler_message(const ClientTalk& client, std::string_view token, std::int64_t id) {
    return sans_resultat(client, "DELETE", chemin_chat(token) + "/" + decimal(id) + "/pin");
}

ResultatRulva<void> masquer_epingle(const ClientTalk& client, std::string_view token, std::int64_t id) {
    // The last segment is all that separates this from desepingler_message: without it the request
    // would remove the pin itself.
    return sans_resultat(client, "DELETE", chemin_chat(token) + "/" + decimal(id) + "/pin/self");
}

ResultatRulva<std::vector<Mention>> chercher_mentions(const ClientTalk& client, std::string_view token,
                                                      std::string_view recherche, std::uint32_t limite) {
    // The search text is encoded because it may hold spaces, accents or an ampersand that would
    // otherwise begin another parameter. An empty search is sent as an empty value.
    return requete_talk<std::vector<Mention>>(client, "GET",
                                              chemin_chat(token) + "/mentions?search=" + encoder_valeur(recherche) +
                                                  "&limit=" + std::to_string(limite) + "&includeStatus=0");
}

// Does not use historique, whose list is strict: here a shared message that cannot be read is
// skipped and the rest of the page is kept. dernier_lu_commun stays unset.
ResultatRulva<PageMessages> lire_partages(const ClientTalk& client, std::string_view token, std::string_view genre,
                                          std::optional<std::int64_t> depuis, std::uint32_t limite) {
    std::string chemin = chemin_chat(token) + "/share?objectType=" + encoder_valeur(genre) +
                         "&limit=" + std::to_string(limite);
    if (depuis) chemin += "&lastKnownMessageId=" + decimal(*depuis);
    // 1. Send and check the status.
    const auto reponse = ESSAYER(envoyer_talk(client, entetes_ocs(client, "GET", chemin)));
    ESSAYER(verifier_statut(reponse, chemin));
    // 2. The last id given.
    PageMessages page;
    // Taken from the header and not from the list, because skipped messages could make the lowest
    // id of the list differ from where the service stopped.
    page.dernier_donne = entete_entier(reponse, "x-chat-last-given");
    // 3–4. The payload as a free value, its readable messages kept.
    page.messages = messages_lisibles(ESSAYER(lire_donnees<nlohmann::json>(reponse, chemin)));
    // 5. Highest id first.
    du_plus_recent(page.messages);
    return page;
}

// Returns one list for each kind of share, each read with the same leniency as a page of
// lire_partages.
ResultatRulva<ApercuPartages> lire_apercu_partages(const ClientTalk& client, std::string_view token,
                                                   std::uint32_t limite) {
    auto valeur = ESSAYER(requete_talk<nlohmann::json>(
        client, "GET", chemin_chat(token) + "/share/overview?limit=" + std::to_string(limite)));
    ApercuPartages apercu;
    // Any other shape, such as an empty list, is taken as an overview without kinds and not as an
    // error.
    if (!valeur.is_object()) return apercu;
    // Held by mutable reference so that each list can be moved out instead of copied.
    for (auto& [genre, elements] : valeur.get_ref<nlohmann::json::object_t&>()) {
        auto messages = messages_lisibles(std::move(elements));
        // NB: ordered like the pages of one kind (highest id first), so that the
        // interface can append a kind's later pages to its overview list.
        du_plus_recent(messages);
        // A kind whose messages all failed to read keeps its entry, with an empty list.
        apercu.emplace(genre, std::move(messages));
    }
    return apercu;
}

ResultatRulva<void> partager_dans_salle(const ClientTalk& client, std::string_view token, std::string_view chemin,
                                        std::string_view reference_id, const std::optional<nlohmann::json>& metadonnees) {
    // The path is made absolute: "Docs/a.txt" is sent as "/Docs/a.txt", and one that already
    // starts with a slash is unchanged. The token is not encoded here, since it goes in the body
    // and not in the address.
    nlohmann::json corps = {{"path", chemin.starts_with('/') ? std::string(chemin) : "/" + std::string(chemin)},
                            {"referenceId", std::string(reference_id)},
                            {"shareType", 10},
                            {"shareWith", std::string(token)}};
    // Sent as a string that holds JSON text, not as a nested object.
    if (metadonnees) corps["talkMetaData"] = commun::ecrire_valeur_json(*metadonnees);
    // A full path, without racine, because shares belong to the file sharing service and not to
    // the chat's own root.
    return sans_resultat(client, "POST", "/ocs/v2.php/apps/files_sharing/api/v1/shares", corps);
}

std::string empreinte_sha256(std::string_view octets) { return commun::sha256_hex(octets); }

// ---- room, poll, notification and capability requests -------------------------------

ResultatRulva<std::vector<Salle>> lire_salles(const ClientTalk& client) {
    // The query can be part of the suffix because racine adds only the root in front and encodes
    // nothing.
    return requete_talk<std::vector<Salle>>(client, "GET", racine("/v4/room?noStatusUpdate=1"));
}

// A room that does not exist is an ordinary answer here, an empty optional; every other failure
// stays an error.
ResultatRulva<std::optional<Salle>> lire_salle(const ClientTalk& client, std::string_view token) {
    auto salle = requete_talk<Salle>(client, "GET", chemin_salle(token));
    if (!salle) {
        if (salle.error().genre == ErreurRulva::Genre::Introuvable) return std::optional<Salle>();
        // The error is moved out whole, so its kind and path reach the caller unchanged.
        return std::unexpected(std::move(salle).error());
    }
    return std::optional<Salle>(std::move(*salle));
}

// Uses the same address as creer_conversation; the room type, and a name in place of an invited
// user, make the difference.
ResultatRulva<Salle> creer_salle_groupe(const ClientTalk& client, std::string_view nom) {
    return requete_talk<Salle>(client, "POST", racine("/v4/room"),
                               nlohmann::json{{"roomName", std::string(nom)}, {"roomType", 2}});
}

// Takes a user id and no name, so a caller has only the other person to give.
ResultatRulva<Salle> creer_conversation(const ClientTalk& client, std::string_view uid) {
    return requete_talk<Salle>(client, "POST", racine("/v4/room"),
                               nlohmann::json{{"invite", std::string(uid)}, {"roomType", 1}});
}

// The source tells the service what sort of id is being added, here that of a user.
ResultatRulva<void> ajouter_participant(const ClientTalk& client, std::string_view token, std::string_view uid) {
    return sans_resultat(client, "POST", chemin_salle(token) + "/participants",
                         nlohmann::json{{"newParticipant", std::string(uid)}, {"source", "users"}});
}

// Participants are returned as free JSON values, so it is for the caller to check each member
// before using it.
ResultatRulva<std::vector<nlohmann::json>> lire_participants(const ClientTalk& client, std::string_view token) {
    return requete_talk<std::vector<nlohmann::json>>(client, "GET", chemin_salle(token) + "/participants");
}

ResultatRulva<void> quitter_salle(const ClientTalk& client, std::string_view token) {
    // The caller is named by "self", so no user id has to be known or encoded.
    return sans_resultat(client, "DELETE", chemin_salle(token) + "/participants/self");
}

ResultatRulva<void> marquer_favori(const ClientTalk& client, std::string_view token, Drapeau favori) {
    // The method carries the flag, POST to set it and DELETE to clear it, so there is no body.
    return sans_resultat(client, favori == Drapeau::Oui ? "POST" : "DELETE", chemin_salle(token) + "/favorite");
}

ResultatRulva<void> archiver_salle(const ClientTalk& client, std::string_view token, Drapeau archive) {
    // Follows the same rule as marquer_favori, on another path.
    return sans_resultat(client, archive == Drapeau::Oui ? "POST" : "DELETE", chemin_salle(token) + "/archive");
}

ResultatRulva<void> regler_notifications(const ClientTalk& client, std::string_view token, std::int64_t niveau) {
    return sans_resultat(client, "POST", chemin_salle(token) + "/notify", nlohmann::json{{"level", niveau}});
}

ResultatRulva<Sondage> creer_sondage(const ClientTalk& client, std::string_view token, std::string_view question,
                                     const std::vector<std::string>& options, std::uint8_t mode_resultats,
                                     std::int64_t votes_max) {
    // The result mode is an 8-bit integer, which the JSON library stores as a number and not as a
    // character.
    return requete_talk<Sondage>(client, "POST", chemin_sondage(token),
                                 nlohmann::json{{"maxVotes", votes_max},
                                                {"options", options},
                                                {"question", std::string(question)},
                                                {"resultMode", mode_resultats}});
}

// Reading, voting and closing share this path; only the method and the body differ, and each
// returns the poll as it stands afterwards.
ResultatRulva<Sondage> lire_sondage(const ClientTalk& client, std::string_view token, std::int64_t id) {
    return requete_talk<Sondage>(client, "GET", chemin_sondage(token) + "/" + decimal(id));
}

ResultatRulva<Sondage> voter_sondage(const ClientTalk& client, std::string_view token, std::int64_t id,
                                     const std::vector<std::int64_t>& choix) {
    // The choices are turned into a JSON list explicitly, so an empty vector is sent as an empty
    // list.
    return requete_talk<Sondage>(client, "POST", chemin_sondage(token) + "/" + decimal(id),
                                 nlohmann::json{{"optionIds", nlohmann::json(choix)}});
}

ResultatRulva<Sondage> fermer_sondage(const ClientTalk& client, std::string_view token, std::int64_t id) {
    return requete_talk<Sondage>(client, "DELETE", chemin_sondage(token) + "/" + decimal(id));
}

// Handles its request step by step because it needs the answer's headers and two statuses without
// a body. In the result, a missing list means unchanged since the given tag, while an empty list
// means there are no notifications.
ResultatRulva<AlertesRulva> lire_notifications(const ClientTalk& client, std::optional<std::string_view> etag) {
    const std::string chemin = "/ocs/v2.php/apps/notifications/api/v2/notifications";
    // 1. The request, with the tag given back; a tag that could carry another
    //    header is refused before anything is sent.
    commun::Requete requete = entetes_ocs(client, "GET", chemin);
    if (etag) {
        // A line break in the tag would start another header, and such a tag stops the call before
        // any traffic.
        if (!ascii_visible(*etag))
            return std::unexpected(ErreurRulva::injoignable("étiquette d'entité invalide pour un en-tête"));
        requete.en_tetes.ajouter("If-None-Match", std::string(*etag));
    }
    const auto reponse = ESSAYER(envoyer_talk(client, std::move(requete)));
    // 204 and 304 both pass here and are dealt with below, before anything tries to read a body.
    ESSAYER(verifier_statut(reponse, chemin));
    // 2. The answer's tag.
    std::optional<std::string> tag;
    // A tag that could not be sent back is dropped instead of failing the call; the next request
    // then simply goes without a condition.
    if (auto valeur = reponse.en_tetes.premier("etag"); valeur && ascii_visible(*valeur)) tag = std::string(*valeur);
    // 3. No notification.
    if (reponse.statut == 204) return AlertesRulva{std::move(tag), std::vector<nlohmann::ordered_json>{}};
    // 4. Nothing changed since the tag sent.
    if (reponse.statut == 304) {
        // The service may leave the tag out of a 304. The one sent is still valid, and keeping it
        // lets the next request be conditional too.
        if (!tag && etag) tag = std::string(*etag);
        return AlertesRulva{std::move(tag), std::nullopt};
    }
    // 5. The list.
    return AlertesRulva{std::move(tag), ESSAYER(lire_donnees<std::vector<nlohmann::ordered_json>>(reponse, chemin))};
}

// The image is returned as the bytes of the body, which are not text and may contain zeros.
ResultatRulva<std::optional<std::string>> lire_apercu(const ClientTalk& client, std::string_view file_id,
                                                      std::uint32_t taille) {
    const std::string cote = std::to_string(taille);
    // The same size is given for both sides, so a size of 256 asks for a preview within 256 by
    // 256.
    const std::string chemin =
        "/index.php/core/preview?fileId=" + encoder_valeur(file_id) + "&x=" + cote + "&y=" + cote + "&a=1";
    // Not const, so that the body can be moved out at the end instead of copied.
    auto reponse = ESSAYER(envoyer_talk(client, entetes_ocs(client, "GET", chemin)));
    if (auto statut = verifier_statut(reponse, chemin); !statut) {
        // A file without a preview gives an empty result; other statuses remain errors.
        if (statut.error().genre == ErreurRulva::Genre::Introuvable) return std::optional<std::string>();
        return std::unexpected(std::move(statut).error());
    }
    return std::optional<std::string>(std::move(reponse.corps));
}

ResultatRulva<Capacites> lire_capacites(const ClientTalk& client) {
    // Must stay alive to the end of the function: the members looked up below are references into
    // it.
    const auto valeur = ESSAYER(requete_talk<nlohmann::json>(client, "GET", "/ocs/v2.php/cloud/capabilities"));
    // A member looked up in something that is not an object counts as null.
    auto membre = [](const nlohmann::json& objet, const char* nom) -> const nlohmann::json& {
        // Static so that the reference returned is still valid after the call. It also lets
        // lookups be chained: if "config" is missing, looking up "chat" in it gives null again.
        static const nlohmann::json nul;
        if (!objet.is_object()) return nul;
        auto trouve = objet.find(nom);
        return trouve == objet.end() ? nul : *trouve;
    };
    const nlohmann::json& spreed = membre(membre(valeur, "capabilities"), "spreed");
    // A missing entry and one that is null are treated alike: the server answered, but its chat is
    // not there, so no capabilities are returned.
    if (spreed.is_null()) return std::unexpected(ErreurRulva::illisible("la messagerie n'est pas disponible"));
    Capacites capacites;
    // From here on, a member that is missing or of the wrong type leaves the field at its default
    // and does not fail the call.
    if (const auto& version = membre(spreed, "version"); version.is_string()) capacites.version = version.get<std::string>();
    if (const auto& fonctions = membre(spreed, "features"); fonctions.is_array())
        for (const auto& f : fonctions)
            if (f.is_string()) capacites.fonctions.push_back(f.get<std::string>());
    // Needs no check of its own, since a missing configuration counts as null in the two lookups
    // that use it.
    const auto& config = membre(spreed, "config");
    if (const auto& dossier = membre(membre(config, "attachments"), "folder");
        dossier.is_string() && !dossier.get_ref<const std::string&>().empty())
        capacites.dossier_pieces = dossier.get<std::string>();
    const auto& longueur = membre(membre(config, "chat"), "max-length");
    // The library keeps integers as signed or unsigned, and only an unsigned one can exceed 64
    // bits signed. A length of 32000 passes and is converted; one above the signed maximum is
    // ignored and the default stays.
    if (longueur.is_number_integer() &&
        (!longueur.is_number_unsigned() ||
         longueur.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
        capacites.longueur_max = longueur.is_number_unsigned()
                                     ? static_cast<std::int64_t>(longueur.get<std::uint64_t>())
                                     : longueur.get<std::int64_t>();
    return capacites;
}

}  // namespace foliens::rulva
