// The Apache mod_dav fixture: private configuration, free loopback port,
// started in the foreground as a child, stopped by its pid.

#include <foliens/essais/apache_dav.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

namespace foliens::essais {

namespace {

namespace fs = std::filesystem;

constexpr const char* programme = "/usr/sbin/apache2";
constexpr const char* modules = "/usr/lib/apache2/modules";

[[noreturn]] void echec(const std::string& texte) {
    std::fprintf(stderr, "ApacheDav : %s\n", texte.c_str());
    std::abort();
}

int port_libre() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0) echec("bind");
    socklen_t taille = sizeof adresse;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&adresse), &taille);
    ::close(s);
    return ntohs(adresse.sin_port);
}

bool repond(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_port = htons(static_cast<std::uint16_t>(port));
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0;
    ::close(s);
    return ok;
}

int lancer(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) echec("posix_spawn " + arguments[0]);
    return pid;
}

int attendre_fin(int pid) {
    int statut = 0;
    ::waitpid(pid, &statut, 0);
    return statut;
}

}  // namespace

bool ApacheDav::disponible() {
    return fs::exists(programme) && fs::exists(fs::path(modules) / "mod_dav_fs.so") && fs::exists("/usr/bin/htpasswd");
}

ApacheDav::ApacheDav(std::vector<CompteDav> comptes) : dossier_("foliens-apache") {
    if (!disponible()) echec("apache2 absent");
    const fs::path racine = dossier_.chemin();
    port_ = port_libre();

    // Accounts: a password file and one folder each.
    const fs::path mots = racine / "htpasswd";
    bool premier = true;
    for (const auto& compte : comptes) {
        fs::create_directories(racine / "comptes" / compte.uid);
        std::vector<std::string> arguments{"/usr/bin/htpasswd", "-b"};
        if (premier) arguments.push_back("-c");
        arguments.insert(arguments.end(), {mots.string(), compte.uid, compte.mot_de_passe});
        if (attendre_fin(lancer(arguments)) != 0) echec("htpasswd");
        premier = false;
    }

    std::ofstream conf(racine / "httpd.conf");
    conf << "ServerRoot \"" << racine.string() << "\"\n"
         << "Listen 127.0.0.1:" << port_ << "\n"
         << "ServerName 127.0.0.1\n"
         << "PidFile \"" << (racine / "httpd.pid").string() << "\"\n"
         << "ErrorLog \"" << (racine / "erreurs.log").string() << "\"\n"
         << "LogLevel warn\n"
         << "LogFormat \"%m %>s %U\" foliens\n"
         << "CustomLog \"" << (racine / "acces.log").string() << "\" foliens\n"
         << "DefaultRuntimeDir \"" << racine.string() << "\"\n"
         << "Mutex file:" << racine.string() << " default\n";
    for (const char* module : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic",
                               "alias", "dav", "dav_fs", "mime"})
        conf << "LoadModule " << module << "_module " << modules << "/mod_" << module << ".so\n";
    conf << "StartServers 1\nServerLimit 1\nThreadsPerChild 16\nMaxRequestWorkers 16\n"
         << "TypesConfig /dev/null\n"
         << "DavLockDB \"" << (racine / "verrous").string() << "\"\n";
    if (::geteuid() == 0) conf << "User www-data\nGroup www-data\n";
    for (const auto& compte : comptes) {
        const std::string dossier = (racine / "comptes" / compte.uid).string();
        for (const char* prefixe : {"", "/nuage"})
            conf << "Alias \"" << prefixe << "/remote.php/dav/files/" << compte.uid << "\" \"" << dossier << "\"\n";
        conf << "<Directory \"" << dossier << "\">\n"
             << "  Dav On\n  AuthType Basic\n  AuthName \"rulva\"\n"
             << "  AuthUserFile \"" << mots.string() << "\"\n"
             << "  Require user " << compte.uid << "\n"
             << "  Options None\n  AllowOverride None\n"
             << "</Directory>\n";
    }
    conf.close();

    // As root the workers run as www-data: they must own the tree.
    if (::geteuid() == 0) {
        if (const passwd* www = ::getpwnam("www-data")) {
            for (const auto& entree : fs::recursive_directory_iterator(racine))
                (void)::chown(entree.path().c_str(), www->pw_uid, www->pw_gid);
            (void)::chown(racine.c_str(), www->pw_uid, www->pw_gid);
        }
    }

    pid_ = lancer({programme, "-f", (racine / "httpd.conf").string(), "-DFOREGROUND"});
    // Bounded wait for the port (10 s).
    for (int essai = 0; essai < 200; ++essai) {
        if (repond(port_)) return;
        int statut = 0;
        if (::waitpid(pid_, &statut, WNOHANG) == pid_) {
            pid_ = -1;
            std::ifstream log(racine / "erreurs.log");
            std::string texte((std::istreambuf_iterator<char>(log)), {});
            echec("arrêté au démarrage : " + texte);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    echec("ne répond pas sur le port " + std::to_string(port_));
}

ApacheDav::~ApacheDav() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Bounded: 10 s, then SIGKILL.
    for (int essai = 0; essai < 200; ++essai) {
        int statut = 0;
        if (::waitpid(pid_, &statut, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    attendre_fin(pid_);
}

std::vector<std::string> ApacheDav::requetes() const {
    std::ifstream log(dossier_.chemin() / "acces.log");
    std::vector<std::string> lignes;
    for (std::string ligne; std::getline(log, ligne);)
        if (!ligne.empty()) lignes.push_back(std::move(ligne));
    return lignes;
}

std::size_t ApacheDav::compter(std::string_view methode) const {
    std::size_t n = 0;
    for (const auto& ligne : requetes())
        if (ligne.size() > methode.size() && ligne.starts_with(methode) && ligne[methode.size()] == ' ') ++n;
    return n;
}

void ApacheDav::changer_mot_de_passe(const std::string& uid, const std::string& mot_de_passe) {
    const fs::path mots = dossier_.chemin() / "htpasswd";
    if (attendre_fin(lancer({"/usr/bin/htpasswd", "-b", mots.string(), uid, mot_de_passe})) != 0) echec("htpasswd");
}

void ApacheDav::deposer(const std::string& uid, const fs::path& relatif, std::string_view contenu) const {
    const fs::path racine = dossier_compte(uid);
    const fs::path cible = racine / relatif;
    fs::create_directories(cible.parent_path());
    std::ofstream(cible, std::ios::binary) << contenu;
    if (::geteuid() != 0) return;
    if (const passwd* www = ::getpwnam("www-data"))
        for (fs::path p = cible; p != racine && p.has_relative_path(); p = p.parent_path())
            (void)::chown(p.c_str(), www->pw_uid, www->pw_gid);
}

std::string ApacheDav::url_base() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string ApacheDav::url_nuage() const { return url_base() + "/nuage"; }

std::filesystem::path ApacheDav::dossier_compte(const std::string& uid) const {
    return dossier_.chemin() / "comptes" / uid;
}

}  // namespace foliens::essais
