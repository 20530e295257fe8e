// The real WebDAV servers of the tests: the shared start, stop, log and disk
// helpers, then the nginx and lighttpd configurations (Apache: apache_dav.cpp).

#include <foliens/essais/serveur_dav.hpp>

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

namespace fs = std::filesystem;

namespace {

[[noreturn]] void arret_serveur(const std::string& nom, const std::string& texte) {
    std::fprintf(stderr, "%s : %s\n", nom.c_str(), texte.c_str());
    std::abort();
}

// The port is left at 0, so the kernel picks a free one and getsockname tells which. The socket is
// closed again so that the real server can bind that port.
int port_loopback_libre() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0) arret_serveur("ServeurDav", "bind");
    socklen_t taille = sizeof adresse;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&adresse), &taille);
    ::close(s);
    return ntohs(adresse.sin_port);
}

// The caller owns the returned descriptor and must close it. A result of -1 means that the
// connection failed, as it does while the server is not listening yet.
int connecter_loopback(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_port = htons(static_cast<std::uint16_t>(port));
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0) return s;
    ::close(s);
    return -1;
}

// A file that cannot be opened reads as an empty string.
std::string lire_tout(const fs::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

}  // namespace

// posix_spawn does not search PATH, so arguments[0] must be the program's path. argv only borrows
// the strings and must end with a null pointer. The child gets this process's environment, and the
// caller has to reap it.
pid_t lancer_processus(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        arret_serveur("ServeurDav", "posix_spawn " + arguments[0]);
    return pid;
}

// Polls every 50 ms, so a limit of 10,000 gives 200 tries before SIGKILL. The last waitpid blocks,
// which leaves no zombie behind. The result is the raw wait status, to be read with WIFEXITED and
// the like.
int attendre_processus(pid_t pid, int limite_ms) {
    int statut = 0;
    for (int attendu = 0; attendu < limite_ms; attendu += 50) {
        if (::waitpid(pid, &statut, WNOHANG) == pid) return statut;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &statut, 0);
    return statut;
}

// The port is chosen here because the derived constructors write it into their configuration
// before they start the server.
ServeurDav::ServeurDav(std::string nom, std::string_view prefixe_dossier)
    : nom_(std::move(nom)), dossier_(prefixe_dossier), port_(port_loopback_libre()) {}

ServeurDav::~ServeurDav() {
    // Nothing was started, or the child is already reaped. The test also matters to kill, for
    // which 0 means the whole process group and -1 every process it may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    (void)attendre_processus(pid_, 10'000);  // then SIGKILL
}

// The configuration, accounts and file owners must be ready before this call. It returns once the
// port accepts a connection, and a server that fails to start ends the test process.
void ServeurDav::demarrer(const std::vector<std::string>& arguments) {
    pid_ = lancer_processus(arguments);
    // Bounded wait for the port (10 s).
    for (int essai = 0; essai < 200; ++essai) {
        if (const int s = connecter_loopback(port_); s >= 0) {
            ::close(s);
            return;
        }
        int statut = 0;
        // A child that died at once, for instance on a bad configuration, is reported here with
        // its error log instead of after the full wait.
        if (::waitpid(pid_, &statut, WNOHANG) == pid_) {
            pid_ = -1;
            arret_serveur(nom_, "arrêté au démarrage : " + lire_tout(racine() / "erreurs.log"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    arret_serveur(nom_, "ne répond pas sur le port " + std::to_string(port_));
}

void ServeurDav::ceder_a_www_data(const fs::path& chemin) {
    // Only root can give files away, and only then do the configurations make the server run as
    // www-data. Otherwise the server runs as the current user, who already owns the files.
    if (::geteuid() != 0) return;
    const passwd* www = ::getpwnam("www-data");
    if (!www) return;
    (void)::chown(chemin.c_str(), www->pw_uid, www->pw_gid);
    // The iterator does not yield its starting folder, hence the separate chown before it. lchown
    // changes a symbolic link itself and not its target.
    for (const auto& entree : fs::recursive_directory_iterator(chemin))
        (void)::lchown(entree.path().c_str(), www->pw_uid, www->pw_gid);
}

std::string ServeurDav::url_base() const { return "http://127.0.0.1:" + std::to_string(port_); }

fs::path ServeurDav::dossier_compte(const std::string& uid) const { return comptes_ / uid; }

// Writes straight to the disk, so the file appears in the account without any request in the
// access log.
void ServeurDav::deposer(const std::string& uid, const fs::path& relatif, std::string_view contenu) const {
    const fs::path compte = dossier_compte(uid);
    const fs::path cible = compte / relatif;
    fs::create_directories(cible.parent_path());
    std::ofstream(cible, std::ios::binary) << contenu;
    if (::geteuid() != 0) return;
    // Climbs from the file to the account folder, which is left out: for "a/b/c.txt" it changes
    // c.txt, then a/b, then a. These folders may just have been created by root, and the server
    // must be able to write in them.
    if (const passwd* www = ::getpwnam("www-data"))
        for (fs::path p = cible; p != compte && p.has_relative_path(); p = p.parent_path())
            (void)::chown(p.c_str(), www->pw_uid, www->pw_gid);
}

// Reads the log as it stands, and a missing file gives an empty list. A server may log a request
// after the client has its answer, so requetes_repondues is the one to use when the last lines
// matter.
std::vector<std::string> ServeurDav::requetes() const {
    std::ifstream log(racine() / "acces.log");
    std::vector<std::string> lignes;
    for (std::string ligne; std::getline(log, ligne);)
        if (!ligne.empty()) lignes.push_back(std::move(ligne));
    return lignes;
}

// Sends a marker request, then rereads the log until the marker's line is there, which stands for
// the earlier requests having been written too. The number changes at each call, so the line of an
// older marker cannot end the wait early.
std::vector<std::string> ServeurDav::requetes_repondues() const {
    // The marker: a GET outside the accounts, answered 404, logged like any other.
    const std::string temoin = "/temoin-foliens-" + std::to_string(++temoins_);
    if (const int s = connecter_loopback(port_); s >= 0) {
        const std::string demande = "GET " + temoin + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        (void)::send(s, demande.data(), demande.size(), MSG_NOSIGNAL);
        char tampon[512];
        timeval delai{5, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &delai, sizeof delai);
        // With HTTP/1.0 the server closes after its answer, which ends this loop. The receive
        // timeout keeps a silent server from blocking it for good.
        while (::recv(s, tampon, sizeof tampon, 0) > 0) {
        }
        ::close(s);
    }
    auto est_temoin = [](const std::string& ligne) { return ligne.find(" /temoin-foliens-") != std::string::npos; };
    for (int essai = 0; essai < 200; ++essai) {  // 10 s
        auto lignes = requetes();
        bool vu = false;
        // Both log formats end with the path. Matching the end of the line, with the space, keeps
        // marker 1 from being found in the line of marker 11.
        for (const auto& l : lignes) vu = vu || l.ends_with(" " + temoin);
        if (vu) {
            // Removes the markers of earlier calls as well, so callers see only their own
            // requests.
            std::erase_if(lignes, est_temoin);
            return lignes;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    arret_serveur(nom_, "le témoin " + temoin + " n'est pas arrivé au journal en 10 s");
}

// Relies on the log lines starting with the method. The space is checked so that "PROP" does not
// count the "PROPFIND" lines.
std::size_t ServeurDav::compter(std::string_view methode) const {
    std::size_t n = 0;
    for (const auto& ligne : requetes())
        if (ligne.size() > methode.size() && ligne.starts_with(methode) && ligne[methode.size()] == ' ') ++n;
    return n;
}

// ---- nginx -------------------------------------------------------------------------

namespace {

constexpr const char* programme_nginx = "/usr/sbin/nginx";
constexpr const char* module_dav_ext = "/usr/lib/nginx/modules/ngx_http_dav_ext_module.so";
constexpr const char* programme_lighttpd = "/usr/sbin/lighttpd";
constexpr const char* modules_lighttpd = "/usr/lib/lighttpd";

// The accounts' tree below the document root, and a password file in clear
// ("uid:password", nginx reading it with its {PLAIN} scheme).
fs::path preparer_comptes(const fs::path& racine, const std::vector<CompteDav>& comptes, std::string_view schema) {
    // Repeats the URL path below the document root, so /remote.php/dav/files/uid maps to the
    // account's folder without any rewriting.
    const fs::path fichiers = racine / "documents" / "remote.php" / "dav" / "files";
    std::ofstream mots(racine / "mots");
    for (const auto& compte : comptes) {
        fs::create_directories(fichiers / compte.uid);
        // With the schema "{PLAIN}" a line reads "uid:{PLAIN}password", and with an empty one
        // "uid:password", as lighttpd's plain backend expects.
        mots << compte.uid << ':' << schema << compte.mot_de_passe << '\n';
    }
    fs::create_directories(racine / "temp");
    return fichiers;
}

}  // namespace

// The module is needed as well as the program, since nginx's own DAV module does not handle
// PROPFIND and OPTIONS.
bool NginxDav::disponible() { return fs::exists(programme_nginx) && fs::exists(module_dav_ext); }

NginxDav::NginxDav(const std::vector<CompteDav>& comptes) : ServeurDav("nginx", "foliens-nginx") {
    if (!disponible()) arret_serveur("nginx", "nginx ou son module dav-ext absent");
    const fs::path r = racine();
    fixer_comptes(preparer_comptes(r, comptes, "{PLAIN}"));
    const std::string t = (r / "temp").string();
    std::ofstream conf(r / "nginx.conf");
    // The temporary paths all lie in the test's folder, so nginx needs no write access to the
    // system's. The log format must keep the method first and the path last, because compter and
    // requetes_repondues read it that way. A client_max_body_size of 0 lifts the limit on uploads.
    conf << "load_module " << module_dav_ext << ";\n"
         << (::geteuid() == 0 ? "user www-data www-data;\n" : "")
         << "worker_processes 1;\n"
         << "pid " << (r / "nginx.pid").string() << ";\n"
         << "error_log " << (r / "erreurs.log").string() << " warn;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n"
         << "  log_format foliens '$request_method $status $uri';\n"
         << "  access_log " << (r / "acces.log").string() << " foliens;\n"
         << "  client_body_temp_path " << t << "/corps;\n  proxy_temp_path " << t << "/p;\n"
         << "  fastcgi_temp_path " << t << "/f;\n  uwsgi_temp_path " << t << "/u;\n  scgi_temp_path " << t << "/s;\n"
         << "  client_max_body_size 0;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << port() << ";\n"
         << "    root " << (r / "documents").string() << ";\n"
         << "    location /remote.php/dav/files/ {\n"
         << "      auth_basic \"rulva\";\n      auth_basic_user_file " << (r / "mots").string() << ";\n"
         << "      dav_methods PUT DELETE MKCOL COPY MOVE;\n"
         << "      dav_ext_methods PROPFIND OPTIONS;\n"
         << "      dav_access user:rw group:rw all:r;\n"
         << "    }\n"
         << "  }\n"
         << "}\n";
    // Closing flushes the file, which nginx reads as soon as it starts.
    conf.close();
    // Comes after all the files are written, since it only changes the owner of what exists by
    // then.
    ceder_a_www_data(r);
    // "daemon off;" keeps nginx in the foreground. Otherwise the started process would exit after
    // forking, and demarrer would take that for a failed start.
    demarrer({programme_nginx, "-p", r.string(), "-c", (r / "nginx.conf").string(), "-g", "daemon off;"});
}

// ---- lighttpd ----------------------------------------------------------------------

bool LighttpdDav::disponible() {
    return fs::exists(programme_lighttpd) && fs::exists(fs::path(modules_lighttpd) / "mod_webdav.so");
}

LighttpdDav::LighttpdDav(const std::vector<CompteDav>& comptes) : ServeurDav("lighttpd", "foliens-lighttpd") {
    if (!disponible()) arret_serveur("lighttpd", "lighttpd ou mod_webdav absent");
    const fs::path r = racine();
    fixer_comptes(preparer_comptes(r, comptes, ""));
    std::ofstream conf(r / "lighttpd.conf");
    // The log format gives the same order as nginx's, method, status and path, so the shared log
    // helpers work for both servers. The URL condition limits WebDAV and the password to the
    // accounts' tree.
    conf << "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_webdav\", \"mod_accesslog\")\n"
         << "server.module-path = \"" << modules_lighttpd << "\"\n"
         << "server.document-root = \"" << (r / "documents").string() << "\"\n"
         << "server.bind = \"127.0.0.1\"\n"
         << "server.port = " << port() << "\n"
         << "server.errorlog = \"" << (r / "erreurs.log").string() << "\"\n"
         << "server.upload-dirs = (\"" << (r / "temp").string() << "\")\n"
         << (::geteuid() == 0 ? "server.username = \"www-data\"\nserver.groupname = \"www-data\"\n" : "")
         << "accesslog.filename = \"" << (r / "acces.log").string() << "\"\n"
         << "accesslog.format = \"%m %s %U\"\n"
         << "auth.backend = \"plain\"\n"
         << "auth.backend.plain.userfile = \"" << (r / "mots").string() << "\"\n"
         << "$HTTP[\"url\"] =~ \"^/remote\\.php/dav/files/\" {\n"
         << "  webdav.activate = \"enable\"\n"
         << "  auth.require = (\"\" => (\"method\" => \"basic\", \"realm\" => \"rulva\", \"require\" => \"valid-user\"))\n"
         << "}\n";
    conf.close();
    ceder_a_www_data(r);
    // -D keeps lighttpd in the foreground, so that pid_ is the server's own process and the
    // destructor can stop it.
    demarrer({programme_lighttpd, "-D", "-f", (r / "lighttpd.conf").string()});
}

}  // namespace foliens::essais
