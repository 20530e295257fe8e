#pragma once

// Apache httpd with mod_dav as the tests' real WebDAV peer: started with a
// private configuration on a free loopback port, one folder per account under
// "/remote.php/dav/files/<uid>" (and the same tree under "/nuage" for a cloud
// living below a sub-path), Basic authentication, a lock database; stopped by
// its pid. The system's own service is never used.

#include <string>
#include <vector>

#include <foliens/essais/serveur_dav.hpp>

namespace foliens::essais {

class ApacheDav : public ServeurDav {
public:
    /// Starts the server (bounded wait); stops the test process if it cannot.
    explicit ApacheDav(std::vector<CompteDav> comptes = {{"ana", "mdp-ana"}, {"bob", "mdp-bob"}});

    /// The same cloud below "/nuage".
    [[nodiscard]] std::string url_nuage() const;
    /// Replaces an account's password (the server reads the file at each
    /// request: the former one is refused from now on).
    void changer_mot_de_passe(const std::string& uid, const std::string& mot_de_passe);
    /// True when /usr/sbin/apache2 and its DAV modules are installed.
    [[nodiscard]] static bool disponible();
};

}  // namespace foliens::essais
