// The union server client's exchanges: one shared commun::ClientHttp, the
// answer's bound, a streamed body, and a failure made into the client's error.

#include "interne.hpp"

#include <foliens/commun/http.hpp>

#include <mutex>

namespace foliens::api {

namespace {

// libcurl's codes (CURLcode) that tell apart the failures the client names.
enum CodeCurl : int {
    CurlEchecTls = 35,         // CURLE_SSL_CONNECT_ERROR
    CurlRienRecu = 52,         // CURLE_GOT_NOTHING
    CurlEchecEnvoi = 55,       // CURLE_SEND_ERROR
    CurlEchecReception = 56,   // CURLE_RECV_ERROR
    CurlPairRefuse = 60,       // CURLE_PEER_FAILED_VERIFICATION
    CurlEncodageInconnu = 61,  // CURLE_BAD_CONTENT_ENCODING
};

enum class Echec { Construction, Connexion, Delai, Envoi, Decodage, TropGrand, Recepteur, Autre };

Echec echec_de(const commun::ErreurHttp& erreur) {
    switch (erreur.genre) {
        case commun::GenreErreurHttp::UrlInvalide:
        case commun::GenreErreurHttp::IdentifiantsDansUrl: return Echec::Construction;
        case commun::GenreErreurHttp::Resolution:
        case commun::GenreErreurHttp::Connexion: return Echec::Connexion;
        case commun::GenreErreurHttp::Tls:
            return erreur.code_curl == CurlEchecTls || erreur.code_curl == CurlPairRefuse ? Echec::Connexion
                                                                                           : Echec::Autre;
        case commun::GenreErreurHttp::DelaiDepasse: return Echec::Delai;
        case commun::GenreErreurHttp::Reseau:
            switch (erreur.code_curl) {
                case CurlEchecEnvoi:
                case CurlEchecReception:
                case CurlRienRecu: return Echec::Envoi;
                case CurlEncodageInconnu: return Echec::Decodage;
                default: return Echec::Autre;
            }
        case commun::GenreErreurHttp::TropVolumineux: return Echec::TropGrand;
        case commun::GenreErreurHttp::Abandon:
        case commun::GenreErreurHttp::Interne: return Echec::Autre;
    }
    return Echec::Autre;
}

const char* nom_echec(Echec e) {
    switch (e) {
        case Echec::Construction: return "erreur de construction de la requête";
        case Echec::Connexion: return "erreur de connexion";
        case Echec::Delai: return "délai dépassé";
        case Echec::Envoi: return "erreur d'envoi de la requête";
        case Echec::Decodage: return "erreur de décodage de la réponse";
        case Echec::TropGrand: return "réponse trop volumineuse";
        case Echec::Recepteur: return "réception interrompue";
        case Echec::Autre: return "erreur de la requête";
    }
    return "erreur";
}

// What the answer says of itself is a Reponse error; what kept it from
// arriving, a Reseau one.
ErreurApi erreur_de(Echec e, std::string texte) {
    if (e == Echec::Decodage || e == Echec::TropGrand || e == Echec::Recepteur)
        return ErreurApi::reponse(std::move(texte));
    return ErreurApi::reseau(std::move(texte));
}

// The URL without its query: queries may carry values that do not belong in
// an error text.
std::string url_sans_requete(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// The causes of a failure: curl's description, then its error buffer after " : ".
// NB: commun joins them with ": "; no description of an HTTP failure holds one.
std::string causes(const commun::ErreurHttp& erreur) {
    if (erreur.code_curl == 0) {
        std::string texte(commun::afficher(erreur.genre));
        if (!erreur.detail.empty()) texte += " : " + erreur.detail;
        return texte;
    }
    auto joint = erreur.detail.find(": ");
    if (joint == std::string::npos) return erreur.detail;
    return erreur.detail.substr(0, joint) + " : " + erreur.detail.substr(joint + 2);
}

ErreurApi erreur_transport(const commun::ErreurHttp& erreur, const std::string& url) {
    Echec e = echec_de(erreur);
    // A URL refused for its credentials is not repeated in the text.
    std::string adresse = erreur.genre == commun::GenreErreurHttp::IdentifiantsDansUrl
                              ? std::string()
                              : " pour l'adresse (" + url_sans_requete(url) + ")";
    return erreur_de(e, std::string(nom_echec(e)) + adresse + " : " + causes(erreur));
}

struct ClientPartage {
    std::mutex verrou;
    std::optional<commun::ClientHttp> client;
};

ClientPartage& client_partage() {
    static ClientPartage partage;
    return partage;
}

// One client for the whole process, so that every request to the union
// server reuses a kept connection (and TLS session) instead of opening its
// own. The client keeps no cookies.
std::optional<commun::ClientHttp> client_http() {
    auto& partage = client_partage();
    std::lock_guard garde(partage.verrou);
    if (partage.client) return partage.client;
    commun::ReglagesClient reglages;
    reglages.agent_utilisateur = "Quorvane/" + std::string(VERSION_APP);
    reglages.redirections = commun::Redirections::NePasSuivre;
    auto client = commun::ClientHttp::creer(std::move(reglages));
    if (!client) return std::nullopt;
    partage.client = std::move(*client);
    return partage.client;
}

}  // namespace

std::uint64_t connexions_http_ouvertes() {
    auto& partage = client_partage();
    std::lock_guard garde(partage.verrou);
    return partage.client ? partage.client->connexions_ouvertes() : 0;
}

Resultat<commun::Reponse> envoyer(const ClientApi& c, commun::Requete requete, const Reception& reception,
                                  bool* jamais_partie) {
    return envoyer_en_place(c, requete, reception, jamais_partie);
}

Resultat<commun::Reponse> envoyer_en_place(const ClientApi& c, commun::Requete& requete, const Reception& reception,
                                           bool* jamais_partie) {
    if (jamais_partie) *jamais_partie = false;
    auto client = client_http();
    if (!client) return std::unexpected(ErreurApi::reseau("erreur de construction du client HTTP"));
    const ParametresHttp& parametres = c.etat->parametres.http;
    requete.delai_connexion = parametres.delai_connexion;
    requete.delai_total = parametres.delai_total;
    requete.redirections = commun::Redirections::NePasSuivre;
    // NB: no body is taken whole on trust: the HTTP client stops at the
    // bound, and a length announced above it stops the transfer before any byte.
    requete.taille_max_reponse = reception.limite > 0 ? reception.limite : parametres.taille_max_reponse;
    // A streamed body goes to the receiver, its head kept for the error
    // texts; the transfer's state is held by one pointer in the callback
    // (small enough for std::function to keep without an allocation).
    struct Etat {
        Recepteur* recepteur;
        std::string tete;
        bool refuse = false;
    } etat{reception.recepteur, {}};
    Recepteur* recepteur = etat.recepteur;
    if (recepteur)
        requete.recevoir = [e = &etat](std::string_view morceau) {
            if (e->tete.size() < tete_corps) e->tete.append(morceau.substr(0, tete_corps - e->tete.size()));
            if (!e->recepteur->recevoir(morceau)) {
                e->refuse = true;
                return commun::Poursuite::Arreter;
            }
            return commun::Poursuite::Continuer;
        };
    // The callback holds this call's locals: the caller's request never keeps it.
    struct Oublier {
        commun::Requete& requete;
        ~Oublier() { requete.recevoir = nullptr; }
    } oublier{requete};
    if (recepteur && !recepteur->commencer())
        return std::unexpected(erreur_de(Echec::Recepteur, nom_echec(Echec::Recepteur)));
    auto reponse = client->executer(requete);
    if (!reponse && reponse.error().genre == commun::GenreErreurHttp::TropVolumineux)
        return std::unexpected(
            erreur_de(Echec::TropGrand, commun::texte_reponse_trop_volumineuse(reponse.error().limite)));
    if (etat.refuse) return std::unexpected(erreur_de(Echec::Recepteur, nom_echec(Echec::Recepteur)));
    if (!reponse) {
        const auto& erreur = reponse.error();
        Echec e = echec_de(erreur);
        if (jamais_partie) *jamais_partie = !erreur.connexion_etablie && (e == Echec::Connexion || e == Echec::Delai);
        return std::unexpected(erreur_transport(erreur, requete.url));
    }
    if (recepteur) reponse->corps = std::move(etat.tete);
    return std::move(*reponse);
}

}  // namespace foliens::api
