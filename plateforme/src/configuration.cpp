#include <foliens/plateforme/configuration.hpp>

#include <foliens/commun/url.hpp>

#include <cstdlib>

#ifndef FOLIENS_SIGNALISATION
// Secure WebSocket origin of the call-signalling server (build setting).
#define FOLIENS_SIGNALISATION "wss://signal.quorvane.ca"
#endif

namespace foliens::plateforme {

namespace {

// default-src, style-src, img-src, connect-src, media-src in this order, then
// script-src with 'self' and the digest of every embedded script, and last
// frame-ancestors 'none': no other page may frame this one. With a file
// scheme (the window), the page also reads its files and plays them from the
// blobs it made of them: WebKitGTK's media player takes no page-defined scheme.
std::string politique(std::string_view fichiers, std::string_view ipc, std::string_view signalisation_essai,
                      const TableActifs& actifs) {
    std::string p = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
    if (!fichiers.empty())
        p += " " + std::string(fichiers);
    p += "; connect-src 'self'";
    if (!fichiers.empty())
        p += " " + std::string(fichiers);
    if (!ipc.empty())
        p += " " + std::string(ipc);
    p += " " FOLIENS_SIGNALISATION;
    if (!signalisation_essai.empty())
        p += " " + std::string(signalisation_essai);
    p += "; media-src 'self'";
    if (!fichiers.empty())
        p += " " + std::string(fichiers) + " blob:";
    p += "; script-src 'self'";
    for (auto empreinte : actifs.empreintes_scripts)
        p += " " + std::string(empreinte);
    p += "; frame-ancestors 'none'";
    return p;
}

}  // namespace

std::optional<std::string> origine_signalisation_essai(std::optional<std::string_view> variable) {
    if (!variable) return std::nullopt;
    auto url = commun::analyser_url(*variable);
    if (!url || url->identifiants || (url->schema != "ws" && url->schema != "wss") ||
        !commun::hote_boucle_locale(url->hote) || (url->chemin != "" && url->chemin != "/") || url->requete ||
        url->fragment)
        return std::nullopt;
    return url->origine();
}

std::expected<Configuration, std::string> construire_configuration(const TableActifs& actifs) {
    if (chercher_actif(actifs, "/index.html") == nullptr ||
        chercher_actif(actifs, "/index.html")->chemin != "/index.html")
        return std::unexpected("la table des fichiers intégrés n'a pas de page « /index.html »");
    Configuration c;
    c.actifs = actifs;
    const char* variable = std::getenv("FOLIENS_SIGNALISATION");
    auto essai = origine_signalisation_essai(variable ? std::optional<std::string_view>(variable) : std::nullopt);
    std::string signalisation = essai.value_or("");
    c.politique_fenetre = politique(std::string(schema_fichiers) + ":", origine_page, signalisation, actifs);
    // On the loopback server the local files come from the page's own origin.
    c.politique_serveur = politique("", "", signalisation, actifs);
    return c;
}

}  // namespace foliens::plateforme
