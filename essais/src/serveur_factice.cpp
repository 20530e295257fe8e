/*
 * Runs an HTTP server on a free loopback port inside the test process, records what it receives
 * and answers as the test has set up. A worker thread turns the request into a RequeteRecue, logs
 * it and wakes the waiting tests, then asks repondre for an answer: scripts first, then routes,
 * then the default handler, and 404 if there is none. traiter then sends that answer, with its
 * delay, cut connection or special body. Interne's mutex guards the log, scripts and routes, which
 * test and worker threads share. Stopping wakes delayed answers, cuts open connections and joins
 * the listening thread.
 */
#include <foliens/essais/serveur_factice.hpp>

#include <foliens/commun/url.hpp>

#include <httplib.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <foliens/commun/texte.hpp>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace foliens::essais {

namespace {

// The port comes back in host byte order. Other families, such as Unix sockets, give -1, which no
// real port equals.
int port_de(const sockaddr_storage& adresse) noexcept {
    if (adresse.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(adresse).sin_port);
    if (adresse.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(adresse).sin6_port);
    return -1;
}

// cpp-httplib does not hand the connection's socket to handlers: find it by
// its two ports among the process's descriptors and shut it down, so that the
// client sees the connection close without any answer.
// port_distant < 0: every connection accepted on port_local.
void couper_connexion(int port_local, int port_distant) {
    DIR* dossier = ::opendir("/proc/self/fd");
    if (dossier == nullptr)
        return;
    while (dirent* entree = ::readdir(dossier)) {
        int fd = std::atoi(entree->d_name);
        // Passes over the standard streams and the descriptor of this very listing. The entries
        // "." and ".." go too, as atoi turns them into 0.
        if (fd <= 2 || fd == ::dirfd(dossier))
            continue;
        struct stat etat{};
        if (::fstat(fd, &etat) != 0 || !S_ISSOCK(etat.st_mode))
            continue;
        sockaddr_storage local{}, distant{};
        socklen_t taille_local = sizeof local, taille_distant = sizeof distant;
        // getpeername fails on a listening socket, so only connected ones get past this test.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &taille_local) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&distant), &taille_distant) != 0)
            continue;
        // A client in the same process has the two ports the other way round, so only the server's
        // end matches. The socket is shut down but not closed, because cpp-httplib still owns the
        // descriptor and will close it.
        if (port_de(local) == port_local && (port_distant < 0 || port_de(distant) == port_distant)) {
            ::shutdown(fd, SHUT_RDWR);
            if (port_distant >= 0)
                break;
        }
    }
    ::closedir(dossier);
}

struct Script {
    std::string methode;
    std::string chemin;
    ReponseFactice reponse;
    std::size_t restant;  // 0: for ever
};

struct Route {
    std::string methode;
    std::string chemin;
    ServeurFactice::Gestionnaire gestionnaire;
};

} // namespace

// Names are compared without regard to case, and the first of several equal headers wins.
std::optional<std::string> RequeteRecue::en_tete(std::string_view nom) const {
    for (const auto& [cle, valeur] : en_tetes) {
        if (commun::egaux_ascii_sans_casse(cle, nom))
            return valeur;
    }
    return std::nullopt;
}

std::optional<std::string> RequeteRecue::parametre(std::string_view nom) const {
    return commun::valeur_formulaire(requete, nom);
}

std::string RequeteRecue::cible() const {
    return requete.empty() ? chemin : chemin + "?" + requete;
}

ReponseFactice ReponseFactice::json(int statut, std::string corps) {
    ReponseFactice r;
    r.statut = statut;
    r.corps = std::move(corps);
    return r;
}

ReponseFactice ReponseFactice::texte(int statut, std::string corps) {
    ReponseFactice r;
    r.statut = statut;
    r.corps = std::move(corps);
    r.type = "text/plain; charset=utf-8";
    return r;
}

// The other fields do not matter here, since traiter cuts the connection before it looks at the
// status or body.
ReponseFactice ReponseFactice::coupure() {
    ReponseFactice r;
    r.couper = true;
    return r;
}

struct ServeurFactice::Interne {
    httplib::Server serveur;
    std::thread fil;
    int port = -1;

    // Guards the log, the scripts, the routes, the default handler and arret. It is mutable so
    // that the const readers can lock it.
    mutable std::mutex mutex;
    mutable std::condition_variable arrivee;  // a request was logged, or the server stops
    std::vector<RequeteRecue> journal;
    std::deque<Script> scripts;
    std::vector<Route> routes;
    Gestionnaire par_defaut;
    bool arret = false;

    // Scripts and routes are each tried in the order they were added, and the first match wins. A
    // script therefore overrides a route for the same path until it is used up.
    ReponseFactice repondre(const RequeteRecue& recue) {
        Gestionnaire gestionnaire;
        {
            std::lock_guard verrou(mutex);
            for (auto it = scripts.begin(); it != scripts.end(); ++it) {
                if (it->methode != recue.methode || !route_correspond(it->chemin, recue.chemin))
                    continue;
                // Copied first, because the erase below destroys the script it belongs to.
                ReponseFactice reponse = it->reponse;
                // A count of 2 drops to 1 and the script stays, then to 0 and it goes. One stored
                // with 0 skips the decrement and is never removed.
                if (it->restant > 0 && --it->restant == 0)
                    scripts.erase(it);
                return reponse;
            }
            for (const auto& route : routes) {
                if (route.methode == recue.methode && route_correspond(route.chemin, recue.chemin)) {
                    gestionnaire = route.gestionnaire;
                    break;
                }
            }
            if (!gestionnaire)
                gestionnaire = par_defaut;
        }
        if (!gestionnaire)
            return ReponseFactice::texte(404, "");
        // Called on a copy, with the mutex released: a handler may itself add scripts or read the
        // log, which would deadlock if the lock were still held.
        return gestionnaire(recue);
    }

    void traiter(const httplib::Request& requete, httplib::Response& reponse) {
        RequeteRecue recue;
        recue.methode = requete.method;
        // The raw target is split here, so percent-escapes stay as the client sent them:
        // "/a%20b?x=1" gives the path "/a%20b" and the query "x=1".
        auto interrogation = requete.target.find('?');
        recue.chemin = requete.target.substr(0, interrogation);
        if (interrogation != std::string::npos)
            recue.requete = requete.target.substr(interrogation + 1);
        for (const auto& [nom, valeur] : requete.headers) {
            // cpp-httplib adds these itself; they were not sent.
            if (nom == "REMOTE_ADDR" || nom == "REMOTE_PORT" || nom == "LOCAL_ADDR" || nom == "LOCAL_PORT")
                continue;
            recue.en_tetes.emplace_back(nom, valeur);
        }
        recue.corps = requete.body;
        // The steady clock serves to measure intervals between requests, and the system clock
        // gives a time of day in milliseconds.
        recue.arrivee = std::chrono::steady_clock::now();
        recue.quand_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        {
            std::lock_guard verrou(mutex);
            // Logged before the answer is chosen or delayed, so a test can see a request arrive
            // while its client is still waiting.
            journal.push_back(recue);
        }
        arrivee.notify_all();

        ReponseFactice factice = repondre(recue);
        if (factice.delai.count() > 0) {
            std::unique_lock verrou(mutex);
            // The wait releases the mutex, so other requests go on meanwhile. The condition only
            // looks at arret, so a notification for a new request does not shorten the delay.
            arrivee.wait_for(verrou, factice.delai, [&] { return arret; });
        }
        if (factice.couper) {
            // The socket is shut down before cpp-httplib writes anything, so the status set next
            // does not reach the client.
            couper_connexion(requete.local_port, requete.remote_port);
            reponse.status = 500;
            return;
        }
        reponse.status = factice.statut;
        for (const auto& [nom, valeur] : factice.en_tetes)
            reponse.headers.emplace(nom, valeur);
        if (factice.longueur_annoncee) {
            // Part of the announced body, then the connection is dropped.
            auto corps = std::make_shared<std::string>(factice.corps);
            // The provider runs after traiter has returned, hence the shared copy of the body.
            // With 10 bytes and 100 announced, the first call writes the 10 and returns true. The
            // second, at offset 10, returns false, which makes cpp-httplib give up the connection.
            reponse.set_content_provider(*factice.longueur_annoncee, factice.type.c_str(),
                                         [corps](std::size_t decalage, std::size_t, httplib::DataSink& puits) {
                                             if (decalage < corps->size())
                                                 puits.write(corps->data() + decalage, corps->size() - decalage);
                                             return decalage < corps->size();
                                         });
        } else if (factice.corps_genere) {
            // Its length announced, its bytes made as the peer reads them.
            reponse.set_content_provider(*factice.corps_genere, factice.type.c_str(),
                                         [](std::size_t, std::size_t longueur, httplib::DataSink& puits) {
                                             // One 64 KiB piece is reused for the whole body, so a
                                             // very large answer costs no more memory. The minimum
                                             // trims the last piece to the announced length.
                                             static const std::string morceau(64u << 10, 'x');
                                             return puits.write(morceau.data(), std::min(longueur, morceau.size()));
                                         });
        } else if (factice.en_morceaux) {
            // No length announced: the body goes chunked, piece by piece.
            auto corps = std::make_shared<std::string>(factice.corps);
            // Pieces are at most 16 KiB: a body of 40,000 bytes leaves as 16,384, 16,384 and
            // 7,232. The call after that finds the offset at the end, and done() sends the closing
            // chunk.
            reponse.set_chunked_content_provider(factice.type,
                                                 [corps](std::size_t decalage, httplib::DataSink& puits) {
                                                     if (decalage >= corps->size()) {
                                                         puits.done();
                                                         return true;
                                                     }
                                                     const std::size_t n = std::min<std::size_t>(
                                                         16u << 10, corps->size() - decalage);
                                                     return puits.write(corps->data() + decalage, n);
                                                 });
        } else if (!factice.corps.empty())
            reponse.set_content(factice.corps, factice.type.c_str());
    }
};

ServeurFactice::ServeurFactice() : interne_(std::make_unique<Interne>()) {
    // Writing to a connection a client dropped must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    auto* interne = interne_.get();
    auto gestion = [interne](const httplib::Request& requete, httplib::Response& reponse) {
        interne->traiter(requete, reponse);
    };
    auto& s = interne->serveur;
    // A worker is held by its connection, even during a delay or between two kept-alive requests,
    // so the pool must be larger than the number of connections a test opens at once.
    s.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Clients keep their connections: answers leave at once (no wait for a
    // delayed acknowledgement) and a connection serves any number of requests.
    s.set_tcp_nodelay(true);
    s.set_keep_alive_max_count(1'000'000);
    s.Get(".*", gestion);
    s.Post(".*", gestion);
    s.Put(".*", gestion);
    s.Patch(".*", gestion);
    s.Delete(".*", gestion);
    s.Options(".*", gestion);
    // A handler that throws gives its client a bare 500 and the server goes on.
    s.set_exception_handler([](const httplib::Request&, httplib::Response& reponse, std::exception_ptr) {
        reponse.status = 500;
    });
    // Bound before the thread starts, so the port is known as soon as the constructor returns.
    interne->port = s.bind_to_any_port("127.0.0.1");
    if (interne->port <= 0) {
        std::fputs("serveur factice : écoute sur 127.0.0.1 impossible\n", stderr);
        std::abort();
    }
    // Already listening: connections wait in the backlog until the loop accepts them.
    interne->fil = std::thread([interne] { interne->serveur.listen_after_bind(); });
    // stop() only works once the loop runs: a fake destroyed at once must not hang.
    while (!interne->serveur.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ServeurFactice::~ServeurFactice() {
    arreter();
}

// May be called again, as the destructor does: once joined, the thread is no longer joinable and
// the call returns at once.
void ServeurFactice::arreter() {
    if (!interne_ || !interne_->fil.joinable())
        return;
    {
        std::lock_guard verrou(interne_->mutex);
        // Set under the mutex, so that a delayed answer cannot check arret, miss the notification
        // and then sleep its full time.
        interne_->arret = true;
    }
    interne_->arrivee.notify_all();
    interne_->serveur.stop();
    // Idle keep-alive connections would hold the workers for seconds.
    couper_connexion(interne_->port, -1);
    // Comes last: the listening loop waits for its workers, which the steps above have freed from
    // delays and idle reads.
    interne_->fil.join();
}

std::string ServeurFactice::url_base() const {
    return "http://127.0.0.1:" + std::to_string(interne_->port);
}

int ServeurFactice::port() const noexcept {
    return interne_->port;
}

void ServeurFactice::scripter(std::string methode, std::string chemin, ReponseFactice reponse, std::size_t fois) {
    // A stored count of 0 means for ever, so a request for zero answers must not reach the queue.
    if (fois == 0)
        return;
    std::lock_guard verrou(interne_->mutex);
    interne_->scripts.push_back(Script{std::move(methode), std::move(chemin), std::move(reponse), fois});
}

// This script is never used up, so it hides those added later for the same method and path until
// effacer_scripts.
void ServeurFactice::scripter(std::string methode, std::string chemin, ReponseFactice reponse, Repetition) {
    std::lock_guard verrou(interne_->mutex);
    interne_->scripts.push_back(Script{std::move(methode), std::move(chemin), std::move(reponse), 0});
}

// Routes and the default handler stay in place and answer from then on.
void ServeurFactice::effacer_scripts() {
    std::lock_guard verrou(interne_->mutex);
    interne_->scripts.clear();
}

// Adds to the end of the list. A second route for the same method and path does not replace the
// first, which is still found before it.
void ServeurFactice::gerer(std::string methode, std::string chemin, Gestionnaire gestionnaire) {
    std::lock_guard verrou(interne_->mutex);
    interne_->routes.push_back(Route{std::move(methode), std::move(chemin), std::move(gestionnaire)});
}

void ServeurFactice::definir_gestionnaire_par_defaut(Gestionnaire gestionnaire) {
    std::lock_guard verrou(interne_->mutex);
    interne_->par_defaut = std::move(gestionnaire);
}

// Returns a copy, which the test can read without the lock while more requests come in.
std::vector<RequeteRecue> ServeurFactice::requetes() const {
    std::lock_guard verrou(interne_->mutex);
    return interne_->journal;
}

// The path must be equal in full and has no query in it. A final '*' has no special meaning here,
// unlike in routes and scripts.
std::vector<RequeteRecue> ServeurFactice::requetes_vers(std::string_view methode, std::string_view chemin) const {
    std::lock_guard verrou(interne_->mutex);
    std::vector<RequeteRecue> choisies;
    for (const auto& r : interne_->journal) {
        if (r.methode == methode && r.chemin == chemin)
            choisies.push_back(r);
    }
    return choisies;
}

std::size_t ServeurFactice::nombre_de_requetes() const {
    std::lock_guard verrou(interne_->mutex);
    return interne_->journal.size();
}

// Counts every request since the log was last emptied, not just those that come after the call, so
// it returns true at once if enough are there. False means the limit passed first.
bool ServeurFactice::attendre_requetes(std::size_t nombre, std::chrono::milliseconds limite) const {
    std::unique_lock verrou(interne_->mutex);
    return interne_->arrivee.wait_for(verrou, limite, [&] { return interne_->journal.size() >= nombre; });
}

void ServeurFactice::vider_journal() {
    std::lock_guard verrou(interne_->mutex);
    interne_->journal.clear();
}

bool route_correspond(std::string_view modele, std::string_view chemin) noexcept {
    if (!modele.empty() && modele.back() == '*')
        return chemin.starts_with(modele.substr(0, modele.size() - 1));
    return modele == chemin;
}

} // namespace foliens::essais
