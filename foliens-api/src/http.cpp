#include "foliens/api/http.hpp"

#include <foliens/commun/http.hpp>
#include <foliens/commun/texte.hpp>

// Only for the CURLcode names the failure kinds are sorted by.
#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace foliens::api {

namespace {

GenreEchecHttp genre_de(const commun::ErreurHttp& erreur) {
    switch (erreur.genre) {
        case commun::GenreErreurHttp::UrlInvalide:
        case commun::GenreErreurHttp::IdentifiantsDansUrl: return GenreEchecHttp::Construction;
        case commun::GenreErreurHttp::Resolution:
        case commun::GenreErreurHttp::Connexion: return GenreEchecHttp::Connexion;
        case commun::GenreErreurHttp::Tls:
            return erreur.code_curl == CURLE_SSL_CONNECT_ERROR || erreur.code_curl == CURLE_PEER_FAILED_VERIFICATION
                       ? GenreEchecHttp::Connexion
                       : GenreEchecHttp::Autre;
        case commun::GenreErreurHttp::DelaiDepasse: return GenreEchecHttp::Delai;
        case commun::GenreErreurHttp::Reseau:
            switch (erreur.code_curl) {
                case CURLE_SEND_ERROR:
                case CURLE_RECV_ERROR:
                case CURLE_GOT_NOTHING: return GenreEchecHttp::Envoi;
                case CURLE_BAD_CONTENT_ENCODING: return GenreEchecHttp::Decodage;
                default: return GenreEchecHttp::Autre;
            }
        case commun::GenreErreurHttp::Abandon:
        case commun::GenreErreurHttp::Interne: return GenreEchecHttp::Autre;
    }
    return GenreEchecHttp::Autre;
}

const char* nom_genre(GenreEchecHttp g) {
    switch (g) {
        case GenreEchecHttp::Construction: return "erreur de construction de la requête";
        case GenreEchecHttp::Connexion: return "erreur de connexion";
        case GenreEchecHttp::Delai: return "délai dépassé";
        case GenreEchecHttp::Envoi: return "erreur d'envoi de la requête";
        case GenreEchecHttp::Decodage: return "erreur de décodage de la réponse";
        case GenreEchecHttp::TropGrand: return "réponse trop volumineuse";
        case GenreEchecHttp::Recepteur: return "réception interrompue";
        case GenreEchecHttp::Autre: return "erreur de la requête";
    }
    return "erreur";
}

// The URL without its query: queries may carry values that do not belong in
// an error text.
std::string url_sans_requete(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// The causes of a failure: curl's description, then its error buffer after " : ".
std::string causes(const commun::ErreurHttp& erreur) {
    if (erreur.code_curl == 0) {
        std::string texte(commun::afficher(erreur.genre));
        if (!erreur.detail.empty()) texte += " : " + erreur.detail;
        return texte;
    }
    std::string description = curl_easy_strerror(static_cast<CURLcode>(erreur.code_curl));
    if (erreur.detail.starts_with(description + ": "))
        return description + " : " + erreur.detail.substr(description.size() + 2);
    return erreur.detail;
}

EchecHttp echec_de(const commun::ErreurHttp& erreur, const std::string& url) {
    EchecHttp echec;
    echec.genre = genre_de(erreur);
    echec.connexion_etablie = erreur.connexion_etablie;
    // A URL refused for its credentials is not repeated in the text.
    std::string adresse = erreur.genre == commun::GenreErreurHttp::IdentifiantsDansUrl
                              ? std::string()
                              : " pour l'adresse (" + url_sans_requete(url) + ")";
    echec.texte = std::string(nom_genre(echec.genre)) + adresse + " : " + causes(erreur);
    return echec;
}

struct ClientsPartages {
    std::mutex verrou;
    std::map<std::string, commun::ClientHttp, std::less<>> par_agent;
};

ClientsPartages& clients_partages() {
    static ClientsPartages clients;
    return clients;
}

// One client per user agent for the whole process, so that every request to
// the union server reuses a kept connection (and TLS session) instead of
// opening its own. The client keeps no cookies.
std::optional<commun::ClientHttp> client_partage(const ParametresHttp& parametres) {
    auto& clients = clients_partages();
    std::lock_guard garde(clients.verrou);
    if (auto trouve = clients.par_agent.find(parametres.agent); trouve != clients.par_agent.end())
        return trouve->second;
    commun::ReglagesClient reglages;
    reglages.agent_utilisateur = parametres.agent;
    reglages.redirections = commun::Redirections::NePasSuivre;
    auto client = commun::ClientHttp::creer(std::move(reglages));
    if (!client) return std::nullopt;
    return clients.par_agent.emplace(parametres.agent, std::move(*client)).first->second;
}

}  // namespace

std::uint64_t connexions_http_ouvertes() {
    auto& clients = clients_partages();
    std::lock_guard garde(clients.verrou);
    std::uint64_t total = 0;
    for (const auto& [agent, client] : clients.par_agent) total += client.connexions_ouvertes();
    return total;
}

std::optional<std::string> entete(const Entetes& entetes, std::string_view nom) {
    for (const auto& [n, v] : entetes) {
        if (commun::egaux_ascii_sans_casse(n, nom)) return v;
    }
    return std::nullopt;
}

namespace {

std::expected<ReponseHttp, EchecHttp> echanger_corps(const RequeteHttp& requete, std::optional<std::string> corps,
                                                     const ParametresHttp& parametres) {
    auto client = client_partage(parametres);
    if (!client)
        return std::unexpected(EchecHttp{GenreEchecHttp::Construction,
                                         "erreur de construction du client HTTP", false});
    commun::Requete demande;
    demande.methode = requete.methode;
    demande.url = requete.url;
    demande.delai_connexion = parametres.delai_connexion;
    demande.delai_total = parametres.delai_total;
    demande.redirections = commun::Redirections::NePasSuivre;
    for (const auto& [nom, valeur] : requete.entetes) demande.en_tetes.ajouter(nom, valeur);
    if (corps) demande.corps = std::move(*corps);
    // NB: no body is taken whole on trust: what is kept stops at the bound,
    // and a length announced above it stops the transfer before any byte.
    const std::uint64_t limite = requete.limite > 0 ? requete.limite : parametres.taille_max_reponse;
    Recepteur* recepteur = requete.recepteur;
    std::string recu;
    std::uint64_t total = 0;
    bool trop_grand = false, refuse = false;
    demande.recevoir = [&](std::string_view morceau) {
        total += morceau.size();
        if (total > limite) {
            trop_grand = true;
            return commun::Poursuite::Arreter;
        }
        if (!recepteur) {
            recu.append(morceau);
            return commun::Poursuite::Continuer;
        }
        if (recu.size() < tete_corps) recu.append(morceau.substr(0, tete_corps - recu.size()));
        if (!recepteur->recevoir(morceau)) {
            refuse = true;
            return commun::Poursuite::Arreter;
        }
        return commun::Poursuite::Continuer;
    };
    demande.progression = [&](const commun::Progression& p) {
        if (p.a_recevoir <= limite) return commun::Poursuite::Continuer;
        trop_grand = true;
        return commun::Poursuite::Arreter;
    };
    if (recepteur && !recepteur->commencer())
        return std::unexpected(EchecHttp{GenreEchecHttp::Recepteur, nom_genre(GenreEchecHttp::Recepteur), false});
    auto obtenue = client->executer(demande);
    if (trop_grand) {
        const std::uint64_t mio = limite >> 20;
        return std::unexpected(EchecHttp{
            GenreEchecHttp::TropGrand,
            std::string(nom_genre(GenreEchecHttp::TropGrand)) + " (plus de " +
                (mio > 0 ? std::to_string(mio) + " Mio" : std::to_string(limite) + " octets") + ")",
            true});
    }
    if (refuse)
        return std::unexpected(EchecHttp{GenreEchecHttp::Recepteur, nom_genre(GenreEchecHttp::Recepteur), true});
    if (!obtenue) return std::unexpected(echec_de(obtenue.error(), requete.url));
    ReponseHttp reponse;
    reponse.statut = static_cast<std::uint16_t>(obtenue->statut);
    reponse.entetes.reserve(obtenue->en_tetes.liste.size());
    for (auto& e : obtenue->en_tetes.liste) reponse.entetes.emplace_back(std::move(e.nom), std::move(e.valeur));
    reponse.corps = std::move(recu);
    return reponse;
}

}  // namespace

std::expected<ReponseHttp, EchecHttp> echanger_http(const RequeteHttp& requete, const ParametresHttp& parametres) {
    return echanger_corps(requete, requete.corps, parametres);
}

std::expected<ReponseHttp, EchecHttp> echanger_http(RequeteHttp&& requete, const ParametresHttp& parametres) {
    std::optional<std::string> corps = std::move(requete.corps);
    return echanger_corps(requete, std::move(corps), parametres);
}

}  // namespace foliens::api
