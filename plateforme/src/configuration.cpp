#include <foliens/plateforme/configuration.hpp>

#ifndef FOLIENS_SIGNALISATION
// Secure WebSocket origin of the call-signalling server (build setting).
#define FOLIENS_SIGNALISATION "wss://signal.quorvane.ca"
#endif

namespace foliens::plateforme {

namespace {

// default-src, style-src, img-src, connect-src, media-src in this order, then
// script-src with 'self' and the digest of every embedded script, and last
// frame-ancestors 'none': no other page may frame this one.
std::string politique(std::string_view fichiers, std::string_view ipc, const TableActifs& actifs) {
    std::string p = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
    if (!fichiers.empty())
        p += " " + std::string(fichiers);
    p += "; connect-src 'self'";
    if (!ipc.empty())
        p += " " + std::string(ipc);
    p += " " FOLIENS_SIGNALISATION "; media-src 'self'";
    if (!fichiers.empty())
        p += " " + std::string(fichiers);
    p += "; script-src 'self'";
    for (auto empreinte : actifs.empreintes_scripts)
        p += " " + std::string(empreinte);
    p += "; frame-ancestors 'none'";
    return p;
}

}  // namespace

std::expected<Configuration, std::string> construire_configuration(const TableActifs& actifs) {
    if (chercher_actif(actifs, "/index.html") == nullptr ||
        chercher_actif(actifs, "/index.html")->chemin != "/index.html")
        return std::unexpected("la table des fichiers intégrés n'a pas de page « /index.html »");
    Configuration c;
    c.actifs = actifs;
    c.politique_fenetre = politique(std::string(schema_fichiers) + ":", origine_page, actifs);
    // On the loopback server the local files come from the page's own origin.
    c.politique_serveur = politique("", "", actifs);
    return c;
}

}  // namespace foliens::plateforme
