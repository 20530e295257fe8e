#pragma once

// The real WebDAV servers a union may use, as a table that tests run each of
// their cases against: Apache mod_dav, nginx (DAV + dav-ext) and lighttpd
// (mod_webdav). A server not installed is not `disponible`.

#include <memory>
#include <ostream>

#include <foliens/essais/apache_dav.hpp>
#include <foliens/essais/serveur_dav.hpp>

namespace foliens::essais {

struct PairDav {
    const char* nom;
    bool (*disponible)();
    std::unique_ptr<ServeurDav> (*lancer)();
    friend void PrintTo(const PairDav& p, std::ostream* os) { *os << p.nom; }
};

inline const PairDav pairs_dav[] = {
    {"apache", &ApacheDav::disponible, [] { return std::unique_ptr<ServeurDav>(new ApacheDav()); }},
    {"nginx", &NginxDav::disponible, [] { return std::unique_ptr<ServeurDav>(new NginxDav()); }},
    {"lighttpd", &LighttpdDav::disponible, [] { return std::unique_ptr<ServeurDav>(new LighttpdDav()); }},
};

}  // namespace foliens::essais
