#pragma once

// Apache httpd with mod_dav as the tests' real WebDAV peer: started with a
// private configuration on a free loopback port, one folder per account under
// "/remote.php/dav/files/<uid>" (and the same tree under "/nuage" for a cloud
// living below a sub-path), Basic authentication, a lock database; stopped by
// its pid. The system's own service is never used.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <foliens/essais/dossier_temporaire.hpp>

namespace foliens::essais {

struct CompteDav {
    std::string uid;
    std::string mot_de_passe;
};

class ApacheDav {
public:
    /// Starts the server (bounded wait); stops the test process if it cannot.
    explicit ApacheDav(std::vector<CompteDav> comptes = {{"ana", "mdp-ana"}, {"bob", "mdp-bob"}});
    ~ApacheDav();
    ApacheDav(const ApacheDav&) = delete;
    ApacheDav& operator=(const ApacheDav&) = delete;

    /// "http://127.0.0.1:<port>", and the same cloud below "/nuage".
    [[nodiscard]] std::string url_base() const;
    [[nodiscard]] std::string url_nuage() const;
    /// The folder holding an account's files on disk.
    [[nodiscard]] std::filesystem::path dossier_compte(const std::string& uid) const;
    /// Writes a file straight into an account's folder on the server's disk
    /// (its folders made first, all owned as the server's workers need), the
    /// name bytes as given: another client's doing, seen by the server only.
    void deposer(const std::string& uid, const std::filesystem::path& relatif, std::string_view contenu) const;
    /// "METHOD status path" of every request answered so far, in the order
    /// they were logged. Apache logs a request just after answering it: the
    /// last one may show up a moment late, so callers that count wait for it
    /// (bounded).
    [[nodiscard]] std::vector<std::string> requetes() const;
    /// The same, for one method only.
    [[nodiscard]] std::size_t compter(std::string_view methode) const;
    /// Replaces an account's password (the server reads the file at each
    /// request: the former one is refused from now on).
    void changer_mot_de_passe(const std::string& uid, const std::string& mot_de_passe);
    /// True when /usr/sbin/apache2 and its DAV modules are installed.
    [[nodiscard]] static bool disponible();

private:
    DossierTemporaire dossier_;
    int port_ = 0;
    int pid_ = -1;
};

}  // namespace foliens::essais
