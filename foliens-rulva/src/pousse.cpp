// Push registration with the cloud's notifications push endpoint and the
// push relay, and its removal.

#include <foliens/rulva/pousse.hpp>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include <foliens/commun/chemin_relatif.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/commun/http.hpp>
#include <foliens/commun/json_profondeur.hpp>
#include <foliens/commun/url.hpp>
#include <foliens/rulva/garde.hpp>

namespace foliens::rulva {

namespace {

using commun::sans_barre_finale;

// One client per operation: 20 s for each request, connection included.
std::expected<commun::ClientHttp, commun::ErreurHttp> client_pousse() {
    // Each push operation holds its client as a local variable, so nothing carries over from one
    // operation to the next. Creation can fail, which is why callers test the result before
    // building any request.
    commun::ReglagesClient reglages;
    reglages.agent_utilisateur = "Quorvane/0.1.16";
    reglages.delai_total = std::chrono::seconds(20);
    reglages.delai_connexion = std::chrono::seconds(20);
    return commun::ClientHttp::creer(std::move(reglages));
}

// A body that is not JSON (or nests past what we read) counts as null.
nlohmann::json lire_corps(const std::string& corps) {
    // The nesting test works on the raw text, before any tree is built, so a body past the limit
    // is never parsed.
    if (commun::json_trop_imbrique(corps)) return nullptr;
    // The last argument turns exceptions off: a syntax error gives a discarded value, which
    // becomes null below. Callers therefore need no try block.
    auto valeur = nlohmann::json::parse(corps, nullptr, false);
    if (valeur.is_discarded()) return nullptr;
    return valeur;
}

// The value at ocs / data / `cle`, when every step is an object.
const nlohmann::json* sous_ocs_data(const nlohmann::json& corps, std::string_view cle) {
    // The null that lire_corps gives for an unreadable body stops here, so to the caller it looks
    // the same as a body without the key: nullptr in both cases.
    if (!corps.is_object()) return nullptr;
    auto ocs = corps.find("ocs");
    if (ocs == corps.end() || !ocs->is_object()) return nullptr;
    auto data = ocs->find("data");
    if (data == ocs->end() || !data->is_object()) return nullptr;
    auto valeur = data->find(std::string(cle));
    if (valeur == data->end()) return nullptr;
    // The pointer leads into `corps`: it is valid only while that document lives unchanged, so
    // never pass a temporary. The value may be of any JSON type, null included, hence the
    // is_string() tests in inscrire_pousse.
    return &*valeur;
}

// Registration and removal share this builder, so both reach the same address with the same login.
// The request carries the password and nothing here checks the address: callers must test
// adresse_sure first, as both do.
commun::Requete requete_rulva(std::string methode, const Identifiants& identifiants) {
    commun::Requete requete;
    requete.methode = std::move(methode);
    requete.url = adresse_pousse_rulva(identifiants.serveur);
    requete.authentification = commun::AuthentificationBasique{identifiants.login, identifiants.mot_de_passe};
    requete.en_tetes.ajouter("OCS-APIRequest", "true");
    return requete;
}

// The fields travel form-encoded in the body for DELETE as well as POST, so the signature and key
// stay out of the URL.
commun::Requete requete_relais(std::string methode, std::string url, const std::vector<commun::Paire>& champs) {
    commun::Requete requete;
    requete.methode = std::move(methode);
    requete.url = std::move(url);
    requete.en_tetes.ajouter("Content-Type", "application/x-www-form-urlencoded");
    requete.corps = commun::corps_formulaire(champs);
    return requete;
}

}  // namespace

// The cloud is given this digest as pushTokenHash, while the relay is given the token itself. Both
// must come from the same `jeton` for the two halves to match.
std::string empreinte_sha512(std::string_view octets) { return commun::sha512_hex(octets); }

std::string adresse_pousse_rulva(std::string_view serveur) {
    // Dropping the final slash first keeps a server entered with one from producing a double slash
    // before "ocs".
    return sans_barre_finale(serveur) + "/ocs/v2.php/apps/notifications/api/v2/push";
}

// Tells whether something answers at the relay address, not whether it accepts registrations. No
// token or login is sent.
bool sonder_relais(std::string_view relais) {
    // 1.
    auto http = client_pousse();
    if (!http) return false;
    // 2. A plain GET, no header of our own.
    commun::Requete requete;
    requete.url = sans_barre_finale(relais);
    auto reponse = http->executer(requete);
    // 3.
    if (!reponse) return false;
    // Statuses such as 401 or 405 still prove that a server is there and count as present; 404 and
    // 500 to 599 do not.
    return reponse->statut != 404 && !(reponse->statut >= 500 && reponse->statut <= 599);
}

// The cloud must come first, because the relay request is made of the three values the cloud
// returns. Nothing is stored here: the caller receives the Inscription, which desinscrire_pousse
// later needs to remove the relay half.
ResultatRulva<Inscription> inscrire_pousse(const Identifiants& identifiants, std::string_view jeton,
                                           std::string_view cle_publique, std::string_view relais_donne) {
    // 1.
    const std::string relais = sans_barre_finale(relais_donne);
    // NB: the app password and the push token never travel in the clear over a network.
    if (!adresse_sure(identifiants.serveur))
        return std::unexpected(ErreurRulva::injoignable("adresse non chiffrée refusée : " +
                                                        sans_barre_finale(identifiants.serveur)));
    // Both addresses are checked before the first request, so a refused relay address leaves no
    // half registration on the cloud.
    if (!adresse_sure(relais))
        return std::unexpected(ErreurRulva::injoignable("adresse non chiffrée refusée : " + relais));
    // 2.
    const std::string empreinte = empreinte_sha512(jeton);
    // 3.
    auto http = client_pousse();
    if (!http) return std::unexpected(ErreurRulva::injoignable(commun::afficher(http.error())));

    // 4. The cloud half, through the guard. nlohmann's object writes its keys
    // sorted: devicePublicKey, proxyServer, pushTokenHash, no white space.
    commun::Requete cloud = requete_rulva("POST", identifiants);
    // OCS endpoints answer in XML unless JSON is asked for, and lire_corps would turn XML into
    // null.
    cloud.en_tetes.ajouter("Accept", "application/json");
    cloud.en_tetes.ajouter("Content-Type", "application/json");
    // dump() throws on text that is not valid UTF-8, so the key and the relay address must be
    // UTF-8.
    cloud.corps = nlohmann::json{{"devicePublicKey", std::string(cle_publique)},
                                 {"proxyServer", relais},
                                 {"pushTokenHash", empreinte}}
                      .dump();
    // An error from the guard leaves the function here, before the relay has been contacted.
    auto reponse = ESSAYER(envoyer_garde(*http, cloud));
    // 5.
    const nlohmann::json corps = lire_corps(reponse.corps);
    // 6.
    if (reponse.statut < 200 || reponse.statut > 299) {
        // Stays empty when the body has no text message; the status and its phrase, such as "403
        // Forbidden", then carry the error alone.
        std::string message;
        if (auto texte = sous_ocs_data(corps, "message"); texte && texte->is_string())
            message = texte->get<std::string>();
        return std::unexpected(ErreurRulva::illisible("l'inscription aux notifications a été refusée (" +
                                                      std::to_string(reponse.statut) + " " +
                                                      std::string(raison_statut(reponse.statut)) + ") " + message));
    }
    // 7.
    std::string lus[3];
    // The order matters: `lus` is read by position below, 0 for the identifier, 1 for the
    // signature, 2 for the key.
    constexpr std::string_view cles[3] = {"deviceIdentifier", "signature", "publicKey"};
    for (std::size_t i = 0; i < 3; ++i) {
        auto valeur = sous_ocs_data(corps, cles[i]);
        // An absent value or one of another type ends the registration before the relay is called;
        // an empty string passes.
        if (!valeur || !valeur->is_string())
            return std::unexpected(ErreurRulva::illisible("inscription : " + std::string(cles[i]) + " manquant"));
        lus[i] = valeur->get<std::string>();
    }
    // 8. The relay half, sent directly, with no authentication.
    const std::string adresse_appareils = relais + "/devices";
    // The relay uses other field names: signature becomes deviceIdentifierSignature and publicKey
    // becomes userPublicKey. That key is the one the cloud returned, not `cle_publique`.
    auto relayee = http->executer(requete_relais("POST", adresse_appareils,
                                                 {{"pushToken", std::string(jeton)},
                                                  {"deviceIdentifier", lus[0]},
                                                  {"deviceIdentifierSignature", lus[1]},
                                                  {"userPublicKey", lus[2]}}));
    // 9. NB: the cloud half stays registered; the next registration removes it.
    if (!relayee) return std::unexpected(ErreurRulva::injoignable(commun::afficher(relayee.error())));
    // The status is clamped before it is narrowed to 16 bits: 70000 becomes 65535, where a bare
    // cast would wrap to 4464.
    if (relayee->statut < 200 || relayee->statut > 299)
        return std::unexpected(
            ErreurRulva::http(static_cast<std::uint16_t>(std::clamp<long>(relayee->statut, 0, 65535)),
                              adresse_appareils));
    // 10.
    return Inscription{empreinte, relais, std::move(lus[0]), std::move(lus[1]), std::move(lus[2])};
}

// Best effort: the two halves are independent, a failure in one does not stop the other, and the
// caller learns of neither. Without `identifiants` only the relay half is attempted, since it
// relies on the stored signature rather than a login.
void desinscrire_pousse(const std::optional<Identifiants>& identifiants, const Inscription& inscription) {
    // 1.
    auto http = client_pousse();
    if (!http) return;
    // 2. The cloud half, through the guard; whatever comes back is dropped.
    if (identifiants && adresse_sure(identifiants->serveur))
        (void)envoyer_garde(*http, requete_rulva("DELETE", *identifiants));
    // 3. The relay half, as stored; dropped likewise.
    const std::string relais = sans_barre_finale(inscription.relais);
    // The stored address is tested again before use, as at registration. The push token is not
    // needed here; the identifier, signature and key are sent instead.
    if (adresse_sure(relais))
        (void)http->executer(requete_relais("DELETE", relais + "/devices",
                                            {{"deviceIdentifier", inscription.deviceIdentifier},
                                             {"deviceIdentifierSignature", inscription.signature},
                                             {"userPublicKey", inscription.publicKey}}));
}

// The views point to string literals, so they stay valid for the whole run and callers may keep
// them.
std::string_view raison_statut(long statut) noexcept {
    // The reason phrases of the HTTP status registry (RFC 9110 § 15 and its neighbours).
    switch (statut) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    // Never empty, so inscrire_pousse can insert the phrase untested: a 520 reads "520 <unknown
    // status code>".
    default: return "<unknown status code>";
    }
}

}  // namespace foliens::rulva
