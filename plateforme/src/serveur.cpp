#include "serveur.hpp"

#include <httplib.h>

#include <gio/gio.h>

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <thread>

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/plateforme/plage.hpp>

#include "boucle.hpp"

namespace foliens::plateforme::interne {

namespace {

using namespace std::chrono_literals;

// The HTTP library of this system decodes percent escapes in header values.
// The page sends the dropped file's name encoded as encodeURIComponent does;
// encoding it again the same way gives back exactly what the page sent.
std::string encoder_comme_la_page(std::string_view texte) {
    static constexpr std::string_view gardes = "-_.!~*'()";
    static constexpr char chiffres[] = "0123456789ABCDEF";
    std::string sortie;
    for (unsigned char c : texte) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (alnum || gardes.find(static_cast<char>(c)) != std::string_view::npos) {
            sortie += static_cast<char>(c);
        } else {
            sortie += '%';
            sortie += chiffres[c >> 4];
            sortie += chiffres[c & 15];
        }
    }
    return sortie;
}

struct Abonne {
    std::deque<std::string> file;
    bool salue = false;
    std::chrono::steady_clock::time_point dernier_envoi = std::chrono::steady_clock::now();
};

// An idle stream gets a comment line this often, so that a browser that went
// away is noticed (the second write after it left fails) and its thread freed.
constexpr auto entretien = 5s;

// Workers of the server: each connection holds one while it is served.
constexpr std::size_t nombre_de_fils = 64;
// Open event streams at most: each holds a worker for its whole life, so the
// others stay free for the commands whatever a local process opens.
constexpr std::size_t flux_max = 16;

// The largest request body (`corps_max`, coquille.hpp) is refused before its body is read.

// The request line and headers together: the library keeps a line, and every
// header, however long or many, until it ends. A browser's request is a few
// hundred bytes.
constexpr std::size_t tete_max = 64 * 1024;
// A request (line, headers and body) arrives within this delay; the library
// bounds only the wait for each read, so a client sending one byte now and
// then would keep its worker for ever. A body at the bound, over loopback,
// takes a fraction of it.
constexpr auto delai_requete = 30s;
// Each wait for the peer, to read or to write (the library's own delay).
constexpr int attente_ms = 5000;

// A connection's socket as the library reads and writes it, with the two
// bounds above on what it reads. Every wait for the peer also ends when the
// server stops (`arret` becomes readable): a client sending its request
// slowly does not hold the program's stop.
class PriseBornee final : public httplib::Stream {
public:
    PriseBornee(socket_t prise, int arret)
        : prise_(prise), arret_(arret), echeance_(std::chrono::steady_clock::now() + delai_requete) {}

    bool is_readable() const override { return debut_ < fin_ || attendre(POLLIN, attente_ms); }

    bool is_writable() const override { return attendre(POLLOUT, attente_ms); }

    ssize_t read(char* ptr, size_t size) override {
        if (debut_ == fin_) {
            auto reste = std::chrono::ceil<std::chrono::milliseconds>(echeance_ - std::chrono::steady_clock::now());
            int ms = static_cast<int>(std::min<long long>(reste.count(), attente_ms));
            if (ms <= 0 || !attendre(POLLIN, ms))
                return -1;
            ssize_t n;
            do
                n = ::recv(prise_, tampon_, sizeof tampon_, 0);
            while (n < 0 && errno == EINTR);
            if (n <= 0)
                return n;
            debut_ = 0;
            fin_ = static_cast<std::size_t>(n);
        }
        std::size_t n = std::min(size, fin_ - debut_);
        std::memcpy(ptr, tampon_ + debut_, n);
        debut_ += n;
        for (std::size_t i = 0; i < n && !tete_finie_; ++i) {
            // The headers end at the first empty line after a line: "\n\r\n".
            suite_ = (suite_ << 8 | static_cast<unsigned char>(ptr[i])) & 0xFFFFFF;
            tete_finie_ = suite_ == 0x0A0D0A;
            if (++tete_ > tete_max)
                return -1;
        }
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable())
            return -1;
        ssize_t n;
        do
            n = ::send(prise_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { adresse(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { adresse(::getsockname, ip, port); }
    socket_t socket() const override { return prise_; }

private:
    bool attendre(short evenement, int ms) const {
        pollfd p[2] = {{prise_, evenement, 0}, {arret_, POLLIN, 0}};
        int n;
        do
            n = ::poll(p, 2, ms);
        while (n < 0 && errno == EINTR);
        return n > 0 && p[1].revents == 0 && p[0].revents != 0;
    }

    void adresse(int (*lire)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t longueur = sizeof a;
        char hote[NI_MAXHOST] = "";
        char service[NI_MAXSERV] = "";
        if (lire(prise_, reinterpret_cast<sockaddr*>(&a), &longueur) == 0 &&
            ::getnameinfo(reinterpret_cast<sockaddr*>(&a), longueur, hote, sizeof hote, service, sizeof service,
                          NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = hote;
            port = std::atoi(service);
        }
    }

    socket_t prise_;
    int arret_;
    std::chrono::steady_clock::time_point echeance_;
    char tampon_[4096];
    std::size_t debut_ = 0;
    std::size_t fin_ = 0;
    std::size_t tete_ = 0;
    std::uint32_t suite_ = 0;
    bool tete_finie_ = false;
};

// The library's server, each connection read through a PriseBornee.
class ServeurBorne final : public httplib::Server {
public:
    ServeurBorne() : arret_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~ServeurBorne() override {
        if (arret_ >= 0)
            ::close(arret_);
    }
    ServeurBorne(const ServeurBorne&) = delete;
    ServeurBorne& operator=(const ServeurBorne&) = delete;

    bool pret() const { return arret_ >= 0; }

    // Ends every connection's wait for its peer, then the library's service.
    void arreter() {
        const std::uint64_t un = 1;
        (void)!::write(arret_, &un, sizeof un);
        stop();
    }

private:
    bool process_and_close_socket(socket_t prise) override {
        bool ok = false;
        if (is_running()) {
            PriseBornee flux(prise, arret_);
            // NB: one request per connection. The library goes on reading a
            // kept connection after a refusal, so the unread body of a refused
            // request would be read (whole, into memory) as the next request's
            // line; a closed connection drops it unread. No idle connection
            // holds a worker either.
            bool fermee = false;
            ok = process_request(flux, true, fermee, nullptr);
        }
        ::shutdown(prise, SHUT_RDWR);
        ::close(prise);
        return ok;
    }

    int arret_;
};

// RFC 9110 section 12.5.3: true when the request's Accept-Encoding lists the
// coding "br" (names are case-insensitive) with a weight above 0 ("br;q=0"
// refuses it). NB: "*" is not taken for Brotli; such a client gets plain bytes.
bool accepte_brotli(std::string_view entete) {
    while (!entete.empty()) {
        auto fin = entete.find(',');
        std::string_view element = entete.substr(0, fin);
        entete = fin == std::string_view::npos ? std::string_view{} : entete.substr(fin + 1);
        auto point_virgule = element.find(';');
        std::string_view nom = commun::rogner(element.substr(0, point_virgule));
        if (!commun::egaux_ascii_sans_casse(nom, "br"))
            continue;
        if (point_virgule == std::string_view::npos)
            return true;
        std::string_view parametre = commun::rogner(element.substr(point_virgule + 1));
        if (!parametre.starts_with("q=") && !parametre.starts_with("Q="))
            return true;
        std::string_view q = parametre.substr(2);
        // q=0, 0.0, 0.00… refuses; any other weight admits.
        return q.find_first_not_of("0.") != std::string_view::npos;
    }
    return false;
}

// Sends the bytes exactly as given: the library would otherwise compress a
// text or JSON answer itself, at a slow setting, when the browser accepts it.
// Nothing is worth compressing on loopback; what the asset table already holds
// compressed is sent compressed (with its Content-Encoding set by the caller).
void envoyer_tel_quel(httplib::Response& reponse, std::string octets, std::string type) {
    auto partage = std::make_shared<const std::string>(std::move(octets));
    const std::size_t taille = partage->size();
    reponse.set_content_provider(
        taille, std::move(type), [partage](std::size_t debut, std::size_t longueur, httplib::DataSink& puits) {
            return puits.write(partage->data() + debut, std::min(longueur, partage->size() - debut));
        });
}

class ServeurHttp final : public Serveur {
public:
    explicit ServeurHttp(Coquille& coquille) : coquille_(coquille) {}

    ~ServeurHttp() override { arreter(); }

    std::expected<void, std::string> lier(int port) {
        if (!serveur_.pret())
            return std::unexpected("impossible d'écouter sur 127.0.0.1:" + std::to_string(port));
        // NB: the library's default also sets SO_REUSEPORT, which would let a
        // second process listen on the same port and take its connections.
        // Every call waits for its answer on a thread of its own, and every
        // event stream holds one: more than the library's default count.
        serveur_.new_task_queue = [] { return new httplib::ThreadPool(nombre_de_fils); };
        // NB: one request per connection (ServeurBorne).
        serveur_.set_keep_alive_max_count(1);
        // Chunked bodies carry no length to check beforehand: the library stops
        // reading them at the bound.
        serveur_.set_payload_max_length(corps_max);
        socket_t ecoute = INVALID_SOCKET;
        serveur_.set_socket_options([&ecoute](socket_t prise) {
            int oui = 1;
            setsockopt(prise, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof oui);
            ecoute = prise;
        });
        if (port == 0)
            port_ = serveur_.bind_to_any_port("127.0.0.1");
        else
            port_ = serveur_.bind_to_port("127.0.0.1", port) ? port : -1;
        if (port_ <= 0)
            return std::unexpected("impossible d'écouter sur 127.0.0.1:" + std::to_string(port));
        // NB: the library listens with a queue of 5 pending connections; a
        // page that opens more at once would have the rest dropped and retried
        // a second later. A listening socket takes a longer queue when asked again.
        if (ecoute != INVALID_SOCKET)
            ::listen(ecoute, SOMAXCONN);
        installer_routes();
        return {};
    }

    int port() const override { return port_; }

    void ouvrir() override {
        fil_ = std::thread([this] { serveur_.listen_after_bind(); });
    }

    void arreter() override {
        {
            std::lock_guard garde(verrou_);
            if (arret_)
                return;
            arret_ = true;
        }
        signal_.notify_all();
        serveur_.arreter();
        if (fil_.joinable())
            fil_.join();
    }

    void diffuser(std::string_view nom, std::string_view charge) override {
        // One "event:" line, then one "data:" line per line of the payload.
        std::string message = "event: " + std::string(nom) + "\n";
        std::string_view reste = charge;
        do {
            auto fin = reste.find('\n');
            message += "data: " + std::string(reste.substr(0, fin)) + "\n";
            reste = fin == std::string_view::npos ? std::string_view{} : reste.substr(fin + 1);
        } while (!reste.empty());
        message += "\n";
        {
            std::lock_guard garde(verrou_);
            for (auto& abonne : abonnes_)
                abonne->file.push_back(message);
        }
        signal_.notify_all();
    }

private:
    // The page's own origin only: a web page of another site that the user
    // visits cannot drive the program through the user's browser, nor reach
    // it under another host name.
    bool hote_admis(const httplib::Request& requete) const {
        std::string hote = requete.get_header_value("Host");
        std::string p = std::to_string(port_);
        return hote == "127.0.0.1:" + p || hote == "localhost:" + p;
    }

    bool origine_admise(const httplib::Request& requete) const {
        if (requete.has_header("Origin")) {
            std::string origine = requete.get_header_value("Origin");
            std::string p = std::to_string(port_);
            if (origine != "http://127.0.0.1:" + p && origine != "http://localhost:" + p)
                return false;
        }
        if (requete.has_header("Sec-Fetch-Site")) {
            std::string site = requete.get_header_value("Sec-Fetch-Site");
            if (site != "same-origin" && site != "none")
                return false;
        }
        return true;
    }

    static void refuser(httplib::Response& reponse, int statut, std::string_view texte) {
        reponse.status = statut;
        reponse.set_content(std::string(texte), "text/plain; charset=utf-8");
    }

    // Decides on the request line and headers alone, before any byte of the
    // body is read: true when the request is refused (the answer is set).
    bool refuser_avant_le_corps(const httplib::Request& requete, httplib::Response& reponse) const {
        if (!hote_admis(requete)) {
            refuser(reponse, 403, "hôte refusé");
            return true;
        }
        const bool commande = requete.path.starts_with("/ipc/");
        if (requete.method == "POST" ? !commande : requete.method != "GET" && requete.method != "HEAD") {
            refuser(reponse, 405, "méthode refusée");
            return true;
        }
        // Only the page's own origin reaches the commands, the events and the files.
        if ((commande || requete.path == "/evenements" || requete.path.starts_with("/fichier/")) &&
            !origine_admise(requete)) {
            refuser(reponse, 403, "origine refusée");
            return true;
        }
        // A body in chunks announces no length, and the library would take it
        // all before any limit applies: the page always sends its length.
        if (requete.has_header("Transfer-Encoding")) {
            refuser(reponse, 411, "longueur de la requête requise");
            return true;
        }
        if (requete.has_header("Content-Length")) {
            auto longueur = requete.get_header_value("Content-Length");
            std::size_t octets = 0;
            auto [fin, erreur] = std::from_chars(longueur.data(), longueur.data() + longueur.size(), octets);
            if (erreur != std::errc() || fin != longueur.data() + longueur.size() || octets > corps_max) {
                refuser(reponse, 413, "requête trop volumineuse");
                return true;
            }
        }
        return false;
    }

    void installer_routes() {
        // The library calls this once the headers are read and before it reads
        // the body; a refused request's body is never read.
        serveur_.set_pre_routing_handler([this](const httplib::Request& requete, httplib::Response& reponse) {
            // No answer of this origin may be framed by another page.
            reponse.set_header("X-Frame-Options", "DENY");
            return refuser_avant_le_corps(requete, reponse) ? httplib::Server::HandlerResponse::Handled
                                                            : httplib::Server::HandlerResponse::Unhandled;
        });
        // A client that waits for "100 Continue" gets the refusal instead, and
        // never sends its body.
        serveur_.set_expect_100_continue_handler([this](const httplib::Request& requete, httplib::Response& reponse) {
            return refuser_avant_le_corps(requete, reponse) ? reponse.status : 100;
        });

        serveur_.Post(R"(/ipc/(.+))", [this](const httplib::Request& requete, httplib::Response& reponse) {
            appeler(requete, reponse);
        });

        serveur_.Get("/evenements", [this](const httplib::Request&, httplib::Response& reponse) {
            auto abonne = std::make_shared<Abonne>();
            {
                std::lock_guard garde(verrou_);
                if (abonnes_.size() >= flux_max) {
                    refuser(reponse, 503, "trop de flux d'évènements ouverts");
                    return;
                }
                abonnes_.push_back(abonne);
            }
            reponse.set_header("Cache-Control", "no-store");
            reponse.set_chunked_content_provider(
                "text/event-stream",
                [this, abonne](std::size_t, httplib::DataSink& puits) {
                    std::unique_lock verrou(verrou_);
                    if (!abonne->salue) {
                        abonne->salue = true;
                        verrou.unlock();
                        static const std::string salut = ": ouvert\n\n";
                        return puits.write(salut.data(), salut.size());
                    }
                    signal_.wait_for(verrou, 1s, [&] { return arret_ || !abonne->file.empty(); });
                    if (arret_) {
                        verrou.unlock();
                        puits.done();
                        return true;
                    }
                    auto lot = std::move(abonne->file);
                    abonne->file.clear();
                    verrou.unlock();
                    auto maintenant = std::chrono::steady_clock::now();
                    if (lot.empty()) {
                        if (maintenant - abonne->dernier_envoi < entretien)
                            return puits.is_writable();
                        lot.push_back(":\n\n");
                    }
                    abonne->dernier_envoi = maintenant;
                    for (const auto& message : lot)
                        if (!puits.write(message.data(), message.size()))
                            return false;
                    return true;
                },
                [this, abonne](bool) {
                    std::lock_guard garde(verrou_);
                    abonnes_.remove(abonne);
                });
        });

        serveur_.Get(R"(/fichier(/.*))", [this](const httplib::Request& requete, httplib::Response& reponse) {
            auto resolu = coquille_.portee().resoudre(std::string(requete.matches[1]));
            if (!resolu) {
                reponse.status = resolu.error() == ErreurPortee::Introuvable ? 404 : 403;
                reponse.set_content(std::string(texte_erreur(resolu.error())), "text/plain; charset=utf-8");
                return;
            }
            auto ouvert = FichierLu::ouvrir(*resolu);
            if (!ouvert) {
                reponse.status = 404;
                return;
            }
            auto fichier = std::make_shared<const FichierLu>(std::move(*ouvert));
            const std::uint64_t taille = fichier->taille();
            auto demande = lire_plage(requete.get_header_value("Range"), taille);
            reponse.set_header("Accept-Ranges", "bytes");
            reponse.set_header("X-Content-Type-Options", "nosniff");
            // The library cuts the answer by the request's own parsed ranges:
            // they are set to the one range chosen here (none for the whole
            // file or a refusal). The request object is the library's own,
            // not a constant.
            auto& plages = const_cast<httplib::Ranges&>(requete.ranges);
            plages.clear();
            if (demande.genre == GenrePlage::HorsLimites) {
                reponse.status = 416;
                reponse.set_header("Content-Range", content_range_hors_limites(taille));
                return;
            }
            if (demande.genre == GenrePlage::Partielle) {
                reponse.status = 206;
                plages.emplace_back(static_cast<ssize_t>(demande.plage.debut), static_cast<ssize_t>(demande.plage.fin));
            }
            gchar* type = g_content_type_guess(resolu->c_str(), nullptr, 0, nullptr);
            gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
            std::string type_contenu = mime ? mime : "application/octet-stream";
            g_free(mime);
            g_free(type);
            if (taille == 0) {
                reponse.set_content(std::string(), type_contenu);
                return;
            }
            // Read in bounded pieces, only within what the library sends.
            reponse.set_content_provider(
                static_cast<std::size_t>(taille), type_contenu,
                [fichier](std::size_t debut, std::size_t longueur, httplib::DataSink& puits) {
                    constexpr std::size_t morceau = 64 * 1024;
                    auto octets = fichier->lire(debut, std::min(longueur, morceau));
                    if (!octets || octets->empty())
                        return false;
                    return puits.write(octets->data(), octets->size());
                });
        });

        serveur_.Get(R"(/.*)", [this](const httplib::Request& requete, httplib::Response& reponse) {
            const Actif* actif = chercher_actif(coquille_.configuration().actifs, requete.path);
            if (!actif) {
                reponse.status = 404;
                return;
            }
            reponse.set_header("X-Content-Type-Options", "nosniff");
            if (est_document(*actif))
                reponse.set_header("Content-Security-Policy", coquille_.configuration().politique_serveur);
            reponse.set_header("Vary", "Accept-Encoding");
            if (actif->compression == Compression::Brotli && accepte_brotli(requete.get_header_value("Accept-Encoding"))) {
                reponse.set_header("Content-Encoding", "br");
                envoyer_tel_quel(reponse, std::string(reinterpret_cast<const char*>(actif->octets.data()), actif->octets.size()),
                                 std::string(actif->type));
                return;
            }
            auto octets = contenu_actif(*actif);
            if (!octets) {
                reponse.status = 500;
                return;
            }
            envoyer_tel_quel(reponse, std::move(*octets), std::string(actif->type));
        });
    }

    void appeler(const httplib::Request& requete, httplib::Response& reponse) {
        Appel appel;
        appel.nom = requete.matches[1];
        for (const auto& [nom, valeur] : requete.headers) {
            std::string bas = commun::minuscules_ascii(nom);
            // NB: see encoder_comme_la_page.
            appel.entetes.emplace_back(bas, bas == "x-nom" ? encoder_comme_la_page(valeur) : valeur);
        }
        // A JSON body is the object of arguments; any other body is the raw
        // body of a raw-body command.
        // NB: a request that names a type other than JSON carries a raw body
        // even when it is empty (an empty dropped file is a file of 0 bytes).
        std::string type = requete.get_header_value("Content-Type");
        const bool sans_type = !requete.has_header("Content-Type");
        if (type.starts_with("application/json") || (sans_type && requete.body.empty()))
            appel.arguments = requete.body.empty() ? std::string("{}") : requete.body;
        else {
            appel.arguments = "{}";
            appel.corps = requete.body;
        }

        auto promesse = std::make_shared<std::promise<Reponse>>();
        auto avenir = promesse->get_future();
        sur_boucle([this, appel = std::move(appel), promesse]() mutable {
            coquille_.traiter(std::move(appel), ContexteAppel{"main", Origine::Locale},
                              [promesse](Reponse r) { promesse->set_value(std::move(r)); });
        });
        // Waits for the answer, giving up only when the program stops.
        while (avenir.wait_for(200ms) != std::future_status::ready) {
            std::lock_guard garde(verrou_);
            if (arret_) {
                reponse.status = 503;
                return;
            }
        }
        Reponse r = avenir.get();
        reponse.status = r.acceptee ? 200 : 422;
        reponse.set_header("Cache-Control", "no-store");
        envoyer_tel_quel(reponse, std::move(r.json), "application/json");
    }

    Coquille& coquille_;
    ServeurBorne serveur_;
    std::thread fil_;
    int port_ = -1;
    std::mutex verrou_;
    std::condition_variable signal_;
    std::list<std::shared_ptr<Abonne>> abonnes_;
    bool arret_ = false;
};

}  // namespace

std::expected<std::unique_ptr<Serveur>, std::string> lier_serveur(Coquille& coquille, int port) {
    auto serveur = std::make_unique<ServeurHttp>(coquille);
    ESSAYER(serveur->lier(port));
    return serveur;
}

}  // namespace foliens::plateforme::interne
