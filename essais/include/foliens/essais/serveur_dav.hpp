#pragma once

// A real WebDAV server as a test's peer: started by the test itself with a
// private configuration in a private folder, on a free loopback port, Basic
// authentication, each account's files under "/remote.php/dav/files/<uid>";
// stopped by its pid (bounded waits both ways). The system's own services are
// never used. Apache (apache_dav.hpp), nginx and lighttpd share this face.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <foliens/essais/dossier_temporaire.hpp>

namespace foliens::essais {

struct CompteDav {
    std::string uid;
    std::string mot_de_passe;
};

class ServeurDav {
public:
    virtual ~ServeurDav();
    ServeurDav(const ServeurDav&) = delete;
    ServeurDav& operator=(const ServeurDav&) = delete;

    /// "apache", "nginx", "lighttpd".
    [[nodiscard]] const std::string& nom() const noexcept { return nom_; }
    /// "http://127.0.0.1:<port>".
    [[nodiscard]] std::string url_base() const;
    /// The folder holding an account's files on disk.
    [[nodiscard]] std::filesystem::path dossier_compte(const std::string& uid) const;
    /// Writes a file straight into an account's folder on the server's disk
    /// (its folders made first, all owned as the server's workers need), the
    /// name bytes as given: another client's doing, seen by the server only.
    void deposer(const std::string& uid, const std::filesystem::path& relatif, std::string_view contenu) const;
    /// "METHOD status path" of every request logged so far. A server logs a
    /// request after answering it, and lighttpd writes its log about once a
    /// second: the last ones may show up late (see `requetes_repondues`).
    [[nodiscard]] std::vector<std::string> requetes() const;
    /// The same, once every request answered before this call is in the log:
    /// a marker request is sent and waited for (bounded: 10 s); the markers
    /// are left out.
    [[nodiscard]] std::vector<std::string> requetes_repondues() const;
    /// Lines of `requetes()` for one method only.
    [[nodiscard]] std::size_t compter(std::string_view methode) const;

protected:
    ServeurDav(std::string nom, std::string_view prefixe_dossier);
    /// The private folder: configuration, logs, accounts.
    [[nodiscard]] const std::filesystem::path& racine() const noexcept { return dossier_.chemin(); }
    /// Where the accounts' folders live (`dossier_compte` is this / uid).
    void fixer_comptes(std::filesystem::path dossier) { comptes_ = std::move(dossier); }
    /// Runs the server in the foreground as a child and waits for its port
    /// (bounded: 10 s); stops the test process if it does not answer.
    void demarrer(const std::vector<std::string>& arguments);
    /// As root the workers run as www-data: the private folder is theirs.
    static void ceder_a_www_data(const std::filesystem::path& chemin);
    /// A free loopback port, chosen before the server starts.
    [[nodiscard]] int port() const noexcept { return port_; }

private:
    std::string nom_;
    DossierTemporaire dossier_;
    std::filesystem::path comptes_;
    int port_ = 0;
    pid_t pid_ = -1;
    mutable int temoins_ = 0;
};

/// nginx with its DAV module and dav-ext (PROPFIND): listings without tags,
/// folder requests only on URLs ending with "/".
class NginxDav : public ServeurDav {
public:
    explicit NginxDav(const std::vector<CompteDav>& comptes = {{"ana", "mdp-ana"}});
    [[nodiscard]] static bool disponible();
};

/// lighttpd with mod_webdav.
class LighttpdDav : public ServeurDav {
public:
    explicit LighttpdDav(const std::vector<CompteDav>& comptes = {{"ana", "mdp-ana"}});
    [[nodiscard]] static bool disponible();
};

/// "Attend" a process (waitpid) for at most `limite_ms`, then kills it; answers its status.
int attendre_processus(pid_t pid, int limite_ms);
/// Spawns a program (argv[0] is its path); stops the test process if it cannot.
pid_t lancer_processus(const std::vector<std::string>& arguments);

}  // namespace foliens::essais
