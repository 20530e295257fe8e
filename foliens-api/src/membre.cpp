/*
 * Signs a member in against the app endpoints, either with a code sent to an e-mail address or
 * phone number or with an invitation token, and extracts that token from pasted text. Both
 * sign-ins build a JSON body, post it without an access token, decode the answer and hand the
 * tokens to the client's vault and cache. The code must be requested first, with the same contact,
 * while an invitation needs no earlier call.
 */
#include "foliens/api/membre.hpp"

#include "interne.hpp"

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/commun/url.hpp>

namespace foliens::api {

using nlohmann::json;

json contact_membre(const ContactMembre& c) {
    return json{{c.genre == ContactMembre::Genre::Courriel ? "courriel" : "telephone", std::string(commun::rogner(c.texte))}};
}

// Bypasses the authenticated pipeline, since no token exists yet. Status 426 becomes an error
// here; any other status is returned as a plain answer, so callers must still check it.
Resultat<commun::Reponse> publier_app(const ClientApi& client, std::string_view chemin, const json& corps) {
    commun::Requete requete;
    requete.methode = "POST";
    requete.url = ESSAYER(url_app(client, chemin));
    requete.corps = outils::ecrire_json(corps);
    requete.en_tetes.ajouter("X-Quorvane-App", std::string(VERSION_APP));
    requete.en_tetes.ajouter("Content-Type", "application/json");
    if (auto appareil = appareil_courant(client)) requete.en_tetes.ajouter("X-Quorvane-Appareil", *appareil);
    auto reponse = ESSAYER(envoyer(client, std::move(requete)));
    if (reponse.statut == 426) return std::unexpected(ErreurApi::app_perimee());
    return reponse;
}

Resultat<void> demander_code_membre(const ClientApi& client, const ContactMembre& contact) {
    auto reponse = ESSAYER(publier_app(client, "membre/code", contact_membre(contact)));
    ESSAYER(corps_ou_erreur(reponse.statut, reponse.corps));
    return {};
}

namespace {

Resultat<Jetons> envoyer_connexion(const ClientApi& client, std::string_view chemin, const json& corps,
                                   const AvantRangement& avant) {
    auto reponse = ESSAYER(publier_app(client, chemin, corps));
    std::string texte = ESSAYER(corps_ou_erreur(reponse.statut, reponse.corps));
    // NB: the answer holds tokens: a decoding failure gets a fixed text.
    auto decode = lire_reponse_membre(texte);
    if (!decode) return std::unexpected(ErreurApi::reponse(decode.error()));
    // Runs once the answer has decoded and before the tokens are stored, so a refused sign-in
    // never triggers it. Storing can still fail afterwards.
    if (avant) avant();
    return ranger_jetons(client, *decode);
}

}  // namespace

Resultat<Jetons> connexion_membre(const ClientApi& client, const ContactMembre& contact, std::string_view code,
                                  const AppareilDeclare& appareil, const AvantRangement& avant) {
    json corps = contact_membre(contact);
    corps["code"] = std::string(commun::rogner(code));
    corps["appareil"] = json_appareil(appareil);
    return envoyer_connexion(client, "membre/connexion", corps, avant);
}

Resultat<Jetons> invitation_membre(const ClientApi& client, std::string_view jeton, const AppareilDeclare& appareil,
                                   const AvantRangement& avant) {
    json corps = {{"jeton", std::string(commun::rogner(jeton))}, {"appareil", json_appareil(appareil)}};
    return envoyer_connexion(client, "membre/invitation", corps, avant);
}

// Expiry is computed from the client's clock. Keeping the tokens writes the vault first, and on
// success opens a new session, so writes tied to an earlier session number are refused.
Resultat<Jetons> ranger_jetons(const ClientApi& client, const ReponseMembre& reponse) {
    Jetons jetons = jetons_depuis_appareil(reponse, maintenant_s(client));
    ESSAYER(conserver_jetons(client, jetons));
    return jetons;
}

bool est_membre(const ClientApi& client) { return a_portee_client(client, "membre"); }

std::optional<std::string> parametres_invitation(std::string_view texte) {
    std::string_view rogne = commun::rogner(texte);
    std::optional<std::string> candidat;
    if (auto url = commun::analyser_url(rogne)) {
        if (url->requete) candidat = commun::valeur_formulaire(*url->requete, "jeton");
        // The query wins: a "jeton" found there is kept even if it fails the checks below. In the
        // fragment "a=1&j=XYZ", "a=1" is skipped and "XYZ" is taken as is, without
        // percent-decoding.
        if (!candidat && url->fragment) {
            std::string_view fragment = *url->fragment;
            while (true) {
                auto et = fragment.find('&');
                std::string_view morceau = fragment.substr(0, et);
                if (morceau.starts_with("j=")) {
                    candidat = std::string(morceau.substr(2));
                    break;
                }
                if (et == std::string_view::npos) break;
                fragment = fragment.substr(et + 1);
            }
        }
    } else if (!rogne.empty()) {
        // Text that does not parse as a URL is taken as the bare token.
        candidat = std::string(rogne);
    }
    if (!candidat || candidat->size() < 20 || candidat->size() > 100) return std::nullopt;
    // The 0x7F test keeps out bytes that a locale's isalnum might accept as letters.
    for (unsigned char c : *candidat)
        if (!std::isalnum(c) || c > 0x7F)
            if (c != '-' && c != '_') return std::nullopt;
    return candidat;
}

}  // namespace foliens::api
