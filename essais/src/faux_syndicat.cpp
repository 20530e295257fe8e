/*
 * Simulates a union's application server in memory, with OAuth sign-in, token refresh, devices,
 * resumable uploads and member sign-in. The constructor registers the routes, the specific ones
 * ahead of the wildcards, and hands further groups to the installer functions. Outside the OAuth
 * routes, the handlers written here first call controler, which checks the application's version
 * and usually the bearer token. The authorization code from autoriser is exchanged in jeton for
 * tokens that controler then accepts. verrou_ guards all this state; controler and emettre_jetons
 * take it themselves, so callers must not hold it when they call them.
 */
#include "foliens/essais/faux_syndicat.hpp"
#include "foliens/essais/faux_syndicat_canaux.hpp"
#include "foliens/essais/faux_syndicat_captations.hpp"
#include "foliens/essais/faux_syndicat_depenses.hpp"
#include "foliens/essais/faux_syndicat_donnees.hpp"
#include "foliens/essais/faux_syndicat_dossiers.hpp"
#include "foliens/essais/faux_syndicat_seances.hpp"
#include "foliens/essais/faux_syndicat_mesures.hpp"
#include "foliens/essais/faux_syndicat_lecteur.hpp"
#include "foliens/essais/faux_syndicat_griefs.hpp"

#include <foliens/commun/base64.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/commun/url.hpp>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>

namespace foliens::essais {

using nlohmann::json;

// Computes the S256 challenge of PKCE: the base64url form of the verifier's SHA-256. jeton
// compares it with the challenge that autoriser stored with the code.
std::string defi_pkce(const std::string& verificateur) {
    auto empreinte = commun::sha256(std::string_view(verificateur));
    return commun::encoder_base64url(std::span<const std::uint8_t>(empreinte));
}

// The fields of extra are merged beside code and message: {"offset": 5} gives an error object with
// three fields. extra must be a JSON object, and a key named code or message would replace the one
// set here.
ReponseFactice refus_syndicat(int statut, std::string code, std::string message, const json& extra) {
    json erreur = {{"code", std::move(code)}, {"message", std::move(message)}};
    erreur.update(extra);
    return ReponseFactice::json(statut, json{{"error", erreur}}.dump());
}

namespace {

// A missing form field reads as an empty string, so callers cannot tell it from an empty one.
std::string champ(const RequeteRecue& r, std::string_view nom) {
    return commun::valeur_formulaire(r.corps, nom).value_or("");
}

// Only tells whether the body is well-formed JSON. It may still be an array or a number, which is
// why callers test is_object before they look up a key.
std::optional<json> corps_json(const RequeteRecue& r) {
    try {
        return json::parse(r.corps);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// The last path segment.
std::string dernier_segment(const std::string& chemin) { return chemin.substr(chemin.rfind('/') + 1); }

}  // namespace

// Handlers read reglages_ when a request arrives, so a later call to regler takes effect without
// registering the routes again.
FauxSyndicat::FauxSyndicat(ReglagesFauxSyndicat reglages) : reglages_(std::move(reglages)) {
    gerer("GET", "/oauth/authorize/", [this](const RequeteRecue& r) { return autoriser(r); });
    gerer("POST", "/oauth/token/", [this](const RequeteRecue& r) { return jeton(r); });
    gerer("POST", "/oauth/revoke_token/", [this](const RequeteRecue& r) { return revoquer(r); });

    auto moi = [this](const RequeteRecue& r) {
        if (auto refus = controler(r)) return *refus;
        // Taken only after controler has returned, because controler locks the same mutex.
        std::lock_guard garde(verrou_);
        return ReponseFactice::json(200, reglages_.moi_json);
    };
    gerer("GET", "/api/v1/ostrel/moi", moi);
    gerer("GET", "/api/v1/app/moi", moi);
    gerer("POST", "/api/v1/app/rulva", [this](const RequeteRecue& r) {
        if (auto refus = controler(r)) return *refus;
        std::lock_guard garde(verrou_);
        // A server that holds no cloud account for this user answers 404.
        if (reglages_.rulva_json.empty()) return refus_syndicat(404, "NOT_FOUND", "Aucun compte de nuage.");
        return ReponseFactice::json(200, reglages_.rulva_json);
    });
    gerer("GET", "/api/v1/ostrel/foliens", [this](const RequeteRecue& r) {
        if (auto refus = controler(r)) return *refus;
        std::lock_guard garde(verrou_);
        return ReponseFactice::json(200, reglages_.foliens_json);
    });

    gerer("POST", "/api/v1/app/appareils", [this](const RequeteRecue& r) {
        if (auto refus = controler(r)) return *refus;
        auto corps = corps_json(r);
        // The order matters: indexing by key throws on an array or a number, so is_object comes
        // first. On an object, a missing "id" becomes null and fails is_string.
        if (!corps || !corps->is_object() || !(*corps)["id"].is_string())
            return refus_syndicat(400, "CORPS_INVALIDE", "corps invalide");
        std::lock_guard garde(verrou_);
        std::string id = (*corps)["id"];
        // Only ids marked through marquer_id_pris conflict. Registering the same device again
        // simply replaces its entry.
        if (ids_pris_.contains(id)) return refus_syndicat(409, "ID_PRIS", "Cet identifiant est déjà pris.");
        appareils_[id] = AppareilFaux{id, corps->value("nom", ""), corps->value("plateforme", "")};
        return ReponseFactice::json(201, json{{"id", id}}.dump());
    });
    gerer("DELETE", "/api/v1/app/appareils/*", [this](const RequeteRecue& r) {
        if (auto refus = controler(r)) return *refus;
        std::lock_guard garde(verrou_);
        // Removing an unknown device also answers 200, so a repeated DELETE does no harm.
        appareils_.erase(dernier_segment(r.chemin));
        return ReponseFactice::json(200, "{}");
    });

    gerer("POST", "/api/v1/app/televersements", [this](const RequeteRecue& r) {
        if (auto refus = controler(r)) return *refus;
        auto corps = corps_json(r);
        // Refuses a negative, fractional or quoted size as well as a missing one.
        if (!corps || !corps->is_object() || !(*corps)["taille"].is_number_unsigned())
            return refus_syndicat(400, "CORPS_INVALIDE", "corps invalide");
        std::lock_guard garde(verrou_);
        std::string cle = r.en_tete("Idempotency-Key").value_or("");
        // A repeated Idempotency-Key finds the upload already begun and answers 200 with its
        // current offset. If 5 of 10 bytes had arrived, the client gets the same id and offset 5,
        // and can go on from there. Without a key, each request starts a new upload.
        for (auto& [id, t] : televersements_)
            if (!cle.empty() && t.cle == cle)
                return ReponseFactice::json(200, json{{"id", id}, {"taille", t.taille},
                                                      {"offset", t.octets.size()},
                                                      {"taille_morceau", 4194304}}.dump());
        TeleversementFaux t;
        // compteur_ also numbers authorization codes and tokens, so the ids of successive uploads
        // may skip numbers.
        t.id = "tv-" + std::to_string(++compteur_);
        t.nom = corps->value("nom", "");
        t.sha256 = corps->value("sha256", "");
        t.type_mime = corps->value("type_mime", "");
        t.taille = (*corps)["taille"].get<std::uint64_t>();
        t.cle = cle;
        televersements_[t.id] = t;
        // An empty file is complete as soon as it is declared, so termine is true without any
        // PATCH.
        return ReponseFactice::json(201, json{{"id", t.id}, {"taille", t.taille}, {"offset", 0},
                                              {"taille_morceau", 4194304}, {"termine", t.taille == 0}}.dump());
    });
    gerer("HEAD", "/api/v1/app/televersements/*", [this](const RequeteRecue& r) {
        if (auto refus = controler(r)) return *refus;
        std::lock_guard garde(verrou_);
        auto it = televersements_.find(dernier_segment(r.chemin));
        if (it == televersements_.end()) return ReponseFactice::texte(404, "");
        ReponseFactice reponse = ReponseFactice::texte(200, "");
        // The offset is the number of bytes held, which is where the client must resume after a
        // break.
        reponse.en_tetes.emplace_back("Upload-Offset", std::to_string(it->second.octets.size()));
        return reponse;
    });
    gerer("PATCH", "/api/v1/app/televersements/*", [this](const RequeteRecue& r) {
        if (auto refus = controler(r)) return *refus;
        std::lock_guard garde(verrou_);
        auto it = televersements_.find(dernier_segment(r.chemin));
        if (it == televersements_.end()) return refus_syndicat(404, "TELEVERSEMENT_INCONNU", "inconnu");
        auto& t = it->second;
        if (r.en_tete("Content-Type").value_or("") != "application/offset+octet-stream")
            return refus_syndicat(415, "TYPE", "type de contenu");
        std::string texte = r.en_tete("Upload-Offset").value_or("");
        std::uint64_t offset = 0;
        auto [fin, ec] = std::from_chars(texte.data(), texte.data() + texte.size(), offset);
        // The whole header must be a number: "12x" leaves characters unread and an empty value
        // fails to parse, so both get 400.
        if (ec != std::errc{} || fin != texte.data() + texte.size())
            return refus_syndicat(400, "OFFSET", "Upload-Offset illisible");
        // A piece must start exactly where the stored bytes end, so none is lost or doubled, and
        // must not pass the declared size. With 4 of 10 bytes held, offset 4 with 6 bytes is
        // accepted, while offset 3, or offset 4 with 7 bytes, gets 409 and the right offset, 4.
        if (offset != t.octets.size() || r.corps.size() > 4194304 ||
            offset + r.corps.size() > t.taille) {
            return refus_syndicat(409, "OFFSET_INCORRECT", "décalage", {{"offset", t.octets.size()}});
        }
        t.octets += r.corps;
        // The digest can only be checked once the last byte is in, so earlier pieces are accepted
        // without it.
        if (t.octets.size() == t.taille && commun::sha256_hex(t.octets) != t.sha256)
            return refus_syndicat(422, "SHA256_INCORRECT", "empreinte incorrecte");
        ReponseFactice reponse = ReponseFactice::texte(204, "");
        reponse.en_tetes.emplace_back("Upload-Offset", std::to_string(t.octets.size()));
        return reponse;
    });

    // The recordings' routes come before the union-data ones below.
    captations_ = installer_captations(*this);

    // Union data: an envelope around whatever the test scripts; by default
    // an empty success.
    auto syndicat = [this](const RequeteRecue& r) {
        // Union data needs a valid bearer token here too, even for the default empty answer.
        if (auto refus = controler(r)) return *refus;
        return ReponseFactice::json(200, R"({"success":true,"donnees":[]})");
    };
    for (auto methode : {"GET", "PUT", "POST"}) gerer(methode, "/api/v1/syndicat/*", syndicat);

    // Member sign-in: no bearer token; tokens of the scope "membre".
    auto membre = [this](const RequeteRecue& r) {
        // Passing false keeps the version check but skips the token, which a member who is signing
        // in does not have yet.
        if (auto refus = controler(r, false)) return *refus;
        auto corps = corps_json(r);
        if (!corps || !corps->is_object()) return refus_syndicat(400, "CORPS_INVALIDE", "corps invalide");
        // Asking for a code is accepted for any JSON object and changes no state; the code that
        // /connexion expects is fixed below.
        if (r.chemin.ends_with("/code")) return ReponseFactice::json(202, "{}");
        std::string id = corps->contains("appareil") ? (*corps)["appareil"].value("id", "") : "";
        {
            // This block ends the lock before emettre_jetons, which takes it again.
            std::lock_guard garde(verrou_);
            if (ids_pris_.contains(id)) return refus_syndicat(409, "ID_PRIS", "Cet identifiant est déjà pris.");
        }
        // Only /connexion checks the code. /invitation goes straight on to the tokens.
        if (r.chemin.ends_with("/connexion") && corps->value("code", "") != "123456")
            return refus_syndicat(401, "CODE_INVALIDE", "Code invalide.");
        auto emis = emettre_jetons("membre");
        return ReponseFactice::json(200, json{{"access_token", emis.acces}, {"expires_in", 3600},
                                              {"appareil", id}, {"refresh_token", emis.rafraichissement}}.dump());
    };
    for (auto chemin : {"/api/v1/app/membre/code", "/api/v1/app/membre/connexion", "/api/v1/app/membre/invitation"})
        gerer("POST", chemin, membre);

    installer_liens_vote(*this);
    installer_griefs(*this);
    installer_lecteur(*this);
    seances_ = installer_seances(*this);
    installer_mesures(*this);
    canaux_ = installer_canaux(*this);
    depenses_ = installer_depenses(*this);
    dossiers_ = installer_dossiers(*this);
    donnees_ = installer_donnees_syndicat(*this);

    // Any other application route: authenticated, answers {}.
    for (auto methode : {"GET", "PUT", "POST", "PATCH", "DELETE"})
        gerer(methode, "/api/v1/app/*", [this](const RequeteRecue& r) {
            if (auto refus = controler(r)) return *refus;
            return ReponseFactice::json(200, "{}");
        });
}

// Returns the refusal to send, or nothing when the request may go on. The version is checked
// first, so an outdated application gets 426 even with a bad token, and a missing version header
// counts as an empty one. With porteur false the check ends there.
std::optional<ReponseFactice> FauxSyndicat::controler(const RequeteRecue& r, bool porteur) {
    std::lock_guard garde(verrou_);
    if (r.en_tete("X-Quorvane-App").value_or("") != reglages_.version_acceptee)
        return refus_syndicat(426, "APP_PERIMEE", "Version refusée.");
    if (!porteur) return std::nullopt;
    std::string autorisation = r.en_tete("Authorization").value_or("");
    // Tested before the token, so a removed device learns that it was removed even if its token is
    // still valid.
    if (auto appareil = r.en_tete("X-Quorvane-Appareil"); appareil && appareils_revoques_.contains(*appareil))
        return refus_syndicat(401, "APPAREIL_REVOQUE", "Cet appareil a été retiré.");
    // The first seven characters are "Bearer "; the rest must be a token present in acces_. No
    // time is compared, so a token lasts until something erases it.
    if (!autorisation.starts_with("Bearer ") || !acces_.contains(autorisation.substr(7)))
        return refus_syndicat(401, "AUTH_JETON_INVALIDE", "Jeton invalide.");
    return std::nullopt;
}

// RFC 6749 section 4.1.1: answers with a redirect carrying the code and state.
ReponseFactice FauxSyndicat::autoriser(const RequeteRecue& r) {
    auto p = [&](std::string_view nom) { return r.parametre(nom).value_or(""); };
    if (p("response_type") != "code" || p("code_challenge_method") != "S256" || p("code_challenge").empty() ||
        !p("redirect_uri").starts_with("http://127.0.0.1:"))
        return ReponseFactice::texte(400, "demande d'autorisation invalide");
    std::string code;
    {
        std::lock_guard garde(verrou_);
        code = "code-" + std::to_string(++compteur_);
        // Keeps what the code was issued for, so that jeton can require the same redirect and
        // client and a verifier that matches the challenge.
        codes_[code] = Code{p("code_challenge"), p("redirect_uri"), p("client_id")};
    }
    ReponseFactice reponse = ReponseFactice::texte(302, "");
    // state goes back unchanged, which lets the client match this answer to its own request.
    reponse.en_tetes.emplace_back(
        "Location", commun::ajouter_requete(p("redirect_uri"), {{"code", code}, {"state", p("state")}}));
    return reponse;
}

// Without an argument the scopes come from the settings. Both tokens carry the same number: if
// compteur_ was 4, they are "acces-5" and "rafraichissement-5". acces_de_ remembers which access
// token came with a refresh token, so that a later refresh can withdraw it.
FauxSyndicat::JetonsEmis FauxSyndicat::emettre_jetons(std::optional<std::string> portees) {
    std::lock_guard garde(verrou_);
    std::string p = portees.value_or(reglages_.portees);
    ++compteur_;
    JetonsEmis emis{"acces-" + std::to_string(compteur_), "rafraichissement-" + std::to_string(compteur_)};
    acces_[emis.acces] = p;
    rafraichissement_[emis.rafraichissement] = p;
    acces_de_[emis.rafraichissement] = emis.acces;
    return emis;
}

// RFC 6749 sections 4.1.3 and 6, RFC 7636 section 4.6.
ReponseFactice FauxSyndicat::jeton(const RequeteRecue& r) {
    auto refus = [] { return ReponseFactice::json(400, R"({"error":"invalid_grant"})"); };
    std::string genre = champ(r, "grant_type");
    std::string portees;
    std::string ancien;
    if (genre == "authorization_code") {
        std::lock_guard garde(verrou_);
        auto it = codes_.find(champ(r, "code"));
        if (it == codes_.end()) return refus();
        Code code = it->second;
        codes_.erase(it);  // single use, even when the check below fails
        // The three values must all match those of the authorization request; the verifier is
        // hashed again to compare it with the stored challenge.
        if (code.redirection != champ(r, "redirect_uri") || code.client != champ(r, "client_id") ||
            defi_pkce(champ(r, "code_verifier")) != code.defi)
            return refus();
        portees = reglages_.portees;
    } else if (genre == "refresh_token") {
        std::lock_guard garde(verrou_);
        ancien = champ(r, "refresh_token");
        auto it = rafraichissement_.find(ancien);
        if (it == rafraichissement_.end()) return refus();
        // A refresh keeps the scopes of the original grant, even if the settings have changed
        // since.
        portees = it->second;
    } else {
        return ReponseFactice::json(400, R"({"error":"unsupported_grant_type"})");
    }
    auto emis = emettre_jetons(portees);
    std::lock_guard garde(verrou_);
    // Must run before the branches below, which erase or redirect the link from the old refresh
    // token to its access token.
    if (!ancien.empty() && reglages_.retirer_acces) acces_.erase(acces_de_[ancien]);
    json corps = {{"access_token", emis.acces}, {"token_type", "Bearer"},
                  {"expires_in", reglages_.duree_jeton_s}, {"scope", portees}};
    // A code grant always hands out its refresh token. On a refresh with rotation, the new token
    // replaces the old one: once "rafraichissement-5" has been used, presenting it again gets
    // invalid_grant.
    if (genre == "authorization_code" || reglages_.rotation) {
        corps["refresh_token"] = emis.rafraichissement;
        if (!ancien.empty()) {
            rafraichissement_.erase(ancien);
            acces_de_.erase(ancien);
        }
    } else {
        // Without rotation the client keeps its old refresh token, so the one just issued is
        // dropped unseen. The old token is then linked to the new access token, so that the next
        // refresh withdraws the right one.
        rafraichissement_.erase(emis.rafraichissement);
        acces_de_.erase(emis.rafraichissement);
        acces_de_[ancien] = emis.acces;
    }
    return ReponseFactice::json(200, corps.dump());
}

// RFC 7009: always 200.
ReponseFactice FauxSyndicat::revoquer(const RequeteRecue& r) {
    std::lock_guard garde(verrou_);
    std::string jeton = champ(r, "token");
    // Recorded even if the token is unknown, so jetons_revoques shows what the client sent. The
    // kind of token need not be given, since both maps are tried.
    revoques_.insert(jeton);
    acces_.erase(jeton);
    rafraichissement_.erase(jeton);
    return ReponseFactice::texte(200, "");
}

// The next request with this token gets 401, while its refresh token still works. That exercises a
// client's renewal without waiting for expires_in.
void FauxSyndicat::expirer_acces(const std::string& acces) {
    std::lock_guard garde(verrou_);
    acces_.erase(acces);
}

// From now on, requests that name this id in X-Quorvane-Appareil get 401 wherever the bearer token
// is checked. The device stays in the list that appareils returns.
void FauxSyndicat::revoquer_appareil(const std::string& id) {
    std::lock_guard garde(verrou_);
    appareils_revoques_.insert(id);
}

// Applies both to registering a device and to member sign-in, which then answer 409 for this id.
void FauxSyndicat::marquer_id_pris(const std::string& id) {
    std::lock_guard garde(verrou_);
    ids_pris_.insert(id);
}

// Replaces the settings as a whole, so a caller who wants to change one field must pass the others
// too. Tokens already issued keep their scopes.
void FauxSyndicat::regler(const ReglagesFauxSyndicat& reglages) {
    std::lock_guard garde(verrou_);
    reglages_ = reglages;
}

std::vector<AppareilFaux> FauxSyndicat::appareils() const {
    std::lock_guard garde(verrou_);
    std::vector<AppareilFaux> liste;
    for (auto& [id, a] : appareils_) liste.push_back(a);
    return liste;
}

std::set<std::string> FauxSyndicat::jetons_revoques() const {
    std::lock_guard garde(verrou_);
    return revoques_;
}

// Gives a copy of the upload as it stands, possibly incomplete, or no value for an unknown id.
std::optional<TeleversementFaux> FauxSyndicat::televersement(const std::string& id) const {
    std::lock_guard garde(verrou_);
    auto it = televersements_.find(id);
    if (it == televersements_.end()) return std::nullopt;
    return it->second;
}

// Counts the codes not yet presented to the token route. A failed exchange also uses up its code.
std::size_t FauxSyndicat::codes_en_attente() const {
    std::lock_guard garde(verrou_);
    return codes_.size();
}

std::string date_du_syndicat(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    // Montreal's clock: daylight time (UTC−4) from the second Sunday of March
    // at 7:00 UTC to the first Sunday of November at 6:00 UTC, else UTC−5.
    const year annee = year_month_day{floor<days>(t)}.year();
    // The year is taken in UTC, which may already be the next one while it is still 31 December in
    // Montreal. Both sides of New Year are in standard time, so the result is the same.
    const bool ete = t >= sys_days{annee / March / Sunday[2]} + hours(7) &&
                     t < sys_days{annee / November / Sunday[1]} + hours(6);
    // The offset is subtracted before rounding down to the day: 2:00 UTC on 1 July is 22:00 on 30
    // June, so the date is 30 June.
    const year_month_day jour{floor<days>(t - hours(ete ? 4 : 5))};
    char texte[16];
    std::snprintf(texte, sizeof texte, "%04d-%02u-%02u", static_cast<int>(jour.year()),
                  static_cast<unsigned>(jour.month()), static_cast<unsigned>(jour.day()));
    return texte;
}

// A missing key, a null or a number gives an empty string, where a direct get would throw.
std::string texte_de(const nlohmann::json& j, const char* cle) {
    auto it = j.find(cle);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace foliens::essais
