// Server addresses: the built-in default and the https-or-loopback rule.

#include <foliens/app/adresses.hpp>

#include <arpa/inet.h>

namespace foliens::app {

std::string adresse_serveur_defaut() { return FOLIENS_SERVEUR_DEFAUT; }

bool hote_boucle_locale(std::string_view hote) {
    if (hote == "localhost" || hote == "[::1]") return true;
    std::string texte(hote);
    in_addr adresse{};
    if (inet_pton(AF_INET, texte.c_str(), &adresse) != 1) return false;
    return (ntohl(adresse.s_addr) >> 24) == 127;
}

std::expected<commun::Url, std::string> adresse_sure(std::string_view adresse) {
    auto url = commun::analyser_url(adresse);
    if (!url) return std::unexpected(std::string(commun::afficher(url.error())));
    if (url->identifiants) return std::unexpected(std::string("identifiants refusés dans l'adresse"));
    if (url->schema == "https" && !url->hote.empty()) return std::move(*url);
    if (url->schema == "http" && hote_boucle_locale(url->hote)) return std::move(*url);
    return std::unexpected(std::string("adresse non chiffrée refusée : ") + std::string(adresse));
}

}  // namespace foliens::app
