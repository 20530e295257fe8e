// The Apache mod_dav fixture: private configuration, free loopback port,
// started in the foreground as a child, stopped by its pid.

#include <foliens/essais/apache_dav.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace foliens::essais {

namespace {

namespace fs = std::filesystem;

constexpr const char* programme_apache = "/usr/sbin/apache2";
constexpr const char* modules_apache = "/usr/lib/apache2/modules";

// Runs the tool as a child and waits for it within the given bound. Death by a signal or a
// non-zero exit code aborts the whole test program, so callers have no result to check.
void htpasswd(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/htpasswd");
    const int statut = attendre_processus(lancer_processus(arguments), 10'000);
    if (!WIFEXITED(statut) || WEXITSTATUS(statut) != 0) {
        std::fprintf(stderr, "ApacheDav : htpasswd\n");
        std::abort();
    }
}

}  // namespace

// Meant to be asked before construction, since the constructor aborts when this is false. Of the
// modules loaded later, just mod_dav_fs.so is looked for.
bool ApacheDav::disponible() {
    return fs::exists(programme_apache) && fs::exists(fs::path(modules_apache) / "mod_dav_fs.so") &&
           fs::exists("/usr/bin/htpasswd");
}

ApacheDav::ApacheDav(std::vector<CompteDav> comptes) : ServeurDav("apache", "foliens-apache") {
    if (!disponible()) {
        std::fprintf(stderr, "ApacheDav : apache2 absent\n");
        std::abort();
    }
    const fs::path r = racine();
    fixer_comptes(r / "comptes");

    // Accounts: a password file and one folder each.
    const fs::path mots = r / "htpasswd";
    // The -c option creates the password file and empties an existing one, so the first account
    // alone passes it. With -c on each call, the last account would be the sole survivor.
    bool premier = true;
    for (const auto& compte : comptes) {
        fs::create_directories(dossier_compte(compte.uid));
        std::vector<std::string> arguments{"-b"};
        if (premier) arguments.push_back("-c");
        arguments.insert(arguments.end(), {mots.string(), compte.uid, compte.mot_de_passe});
        htpasswd(std::move(arguments));
        premier = false;
    }

    std::ofstream conf(r / "httpd.conf");
    conf << "ServerRoot \"" << r.string() << "\"\n"
         << "Listen 127.0.0.1:" << port() << "\n"
         << "ServerName 127.0.0.1\n"
         << "PidFile \"" << (r / "httpd.pid").string() << "\"\n"
         << "ErrorLog \"" << (r / "erreurs.log").string() << "\"\n"
         << "LogLevel warn\n"
         << "LogFormat \"%m %>s %U\" foliens\n"
         << "CustomLog \"" << (r / "acces.log").string() << "\" foliens\n"
         << "DefaultRuntimeDir \"" << r.string() << "\"\n"
         << "Mutex file:" << r.string() << " default\n";
    // "dav_fs" gives "LoadModule dav_fs_module /usr/lib/apache2/modules/mod_dav_fs.so". Keep dav
    // ahead of dav_fs, which builds on it.
    for (const char* module : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic",
                               "alias", "dav", "dav_fs", "mime"})
        conf << "LoadModule " << module << "_module " << modules_apache << "/mod_" << module << ".so\n";
    // One process of 16 threads gives the 16 workers; MaxRequestWorkers may not exceed that
    // product. The empty TypesConfig keeps mod_mime from looking for its default types file.
    conf << "StartServers 1\nServerLimit 1\nThreadsPerChild 16\nMaxRequestWorkers 16\n"
         << "TypesConfig /dev/null\n"
         << "DavLockDB \"" << (r / "verrous").string() << "\"\n";
    // Apache changes user only when started as root; otherwise these directives have no effect and
    // are left out.
    if (::geteuid() == 0) conf << "User www-data\nGroup www-data\n";
    for (const auto& compte : comptes) {
        const std::string dossier = dossier_compte(compte.uid).string();
        // Two URLs lead to one folder: for "ana", /remote.php/dav/files/ana and the same path
        // under /nuage, the base that url_nuage returns.
        for (const char* prefixe : {"", "/nuage"})
            conf << "Alias \"" << prefixe << "/remote.php/dav/files/" << compte.uid << "\" \"" << dossier << "\"\n";
        // The password file is common to the accounts, so "Require user" is what keeps one account
        // out of another's folder.
        conf << "<Directory \"" << dossier << "\">\n"
             << "  Dav On\n  AuthType Basic\n  AuthName \"rulva\"\n"
             << "  AuthUserFile \"" << mots.string() << "\"\n"
             << "  Require user " << compte.uid << "\n"
             << "  Options None\n  AllowOverride None\n"
             << "</Directory>\n";
    }
    // The server reads this file from another process, so it must be flushed before the start.
    conf.close();
    ceder_a_www_data(r);
    demarrer({programme_apache, "-f", (r / "httpd.conf").string(), "-DFOREGROUND"});
}

// Without -c the file is kept and just this user's line is replaced, or added if the uid is new.
// Apache reads the file again on requests, so no restart is needed.
void ApacheDav::changer_mot_de_passe(const std::string& uid, const std::string& mot_de_passe) {
    htpasswd({"-b", (racine() / "htpasswd").string(), uid, mot_de_passe});
}

std::string ApacheDav::url_nuage() const { return url_base() + "/nuage"; }

}  // namespace foliens::essais
