#include "foliens/api/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace foliens::api {

namespace {

std::once_flag curl_pret;

std::size_t ecrire_corps(char* donnees, std::size_t taille, std::size_t n, void* utilisateur) {
    static_cast<std::string*>(utilisateur)->append(donnees, taille * n);
    return taille * n;
}

std::size_t ecrire_entete(char* donnees, std::size_t taille, std::size_t n, void* utilisateur) {
    auto* entetes = static_cast<Entetes*>(utilisateur);
    std::string_view ligne(donnees, taille * n);
    // A new status line (an interim 100 answer) starts the list again.
    if (ligne.starts_with("HTTP/")) {
        entetes->clear();
        return taille * n;
    }
    auto deux_points = ligne.find(':');
    if (deux_points == std::string_view::npos) return taille * n;
    std::string_view valeur = ligne.substr(deux_points + 1);
    while (!valeur.empty() && (valeur.front() == ' ' || valeur.front() == '\t')) valeur.remove_prefix(1);
    while (!valeur.empty() && (valeur.back() == '\r' || valeur.back() == '\n' || valeur.back() == ' '))
        valeur.remove_suffix(1);
    entetes->emplace_back(std::string(ligne.substr(0, deux_points)), std::string(valeur));
    return taille * n;
}

GenreEchecHttp genre_de(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION: return GenreEchecHttp::Connexion;
        case CURLE_OPERATION_TIMEDOUT: return GenreEchecHttp::Delai;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING: return GenreEchecHttp::Envoi;
        case CURLE_BAD_CONTENT_ENCODING: return GenreEchecHttp::Decodage;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL: return GenreEchecHttp::Construction;
        default: return GenreEchecHttp::Autre;
    }
}

const char* nom_genre(GenreEchecHttp g) {
    switch (g) {
        case GenreEchecHttp::Construction: return "erreur de construction de la requête";
        case GenreEchecHttp::Connexion: return "erreur de connexion";
        case GenreEchecHttp::Delai: return "délai dépassé";
        case GenreEchecHttp::Envoi: return "erreur d'envoi de la requête";
        case GenreEchecHttp::Decodage: return "erreur de décodage de la réponse";
        case GenreEchecHttp::Autre: return "erreur de la requête";
    }
    return "erreur";
}

// The URL without its query: queries may carry values that do not belong in
// an error text.
std::string url_sans_requete(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

}  // namespace

std::optional<std::string> entete(const Entetes& entetes, std::string_view nom) {
    for (const auto& [n, v] : entetes) {
        if (n.size() == nom.size() &&
            std::equal(n.begin(), n.end(), nom.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            return v;
    }
    return std::nullopt;
}

std::expected<ReponseHttp, EchecHttp> echanger_http(const RequeteHttp& requete,
                                                    const ParametresHttp& parametres) {
    std::call_once(curl_pret, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return std::unexpected(EchecHttp{GenreEchecHttp::Construction,
                                         "erreur de construction du client HTTP", false});
    CURL* c = curl.get();
    ReponseHttp reponse;
    char detail[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, requete.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, parametres.agent.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(parametres.delai_connexion.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(parametres.delai_total.count()));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, ecrire_corps);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reponse.corps);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, ecrire_entete);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &reponse.entetes);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    if (requete.methode == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (requete.methode != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, requete.methode.c_str());
    }
    if (requete.corps) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, requete.corps->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requete.corps->size()));
    } else if (requete.methode == "POST" || requete.methode == "PUT" || requete.methode == "PATCH") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    }
    curl_slist* liste = nullptr;
    for (const auto& [nom, valeur] : requete.entetes) {
        // "Nom;" sends a header with an empty value.
        std::string ligne = valeur.empty() ? nom + ";" : nom + ": " + valeur;
        liste = curl_slist_append(liste, ligne.c_str());
    }
    liste = curl_slist_append(liste, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> garde(liste, curl_slist_free_all);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, liste);

    CURLcode code = curl_easy_perform(c);
    curl_off_t connexion_us = 0;
    curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connexion_us);
    if (code != CURLE_OK) {
        EchecHttp echec;
        echec.genre = genre_de(code);
        echec.connexion_etablie = connexion_us > 0;
        echec.texte = std::string(nom_genre(echec.genre)) + " pour l'adresse (" +
                      url_sans_requete(requete.url) + ") : " + curl_easy_strerror(code);
        if (detail[0] != '\0') echec.texte += std::string(" : ") + detail;
        return std::unexpected(std::move(echec));
    }
    long statut = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &statut);
    reponse.statut = static_cast<std::uint16_t>(statut);
    return reponse;
}

}  // namespace foliens::api
