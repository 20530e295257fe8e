// The fake cloud: a small HTTP/1.1 server on raw sockets (any method), with
// the login flow, the user endpoint and the app-password revocation.

#include <foliens/essais/faux_rulva.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <foliens/commun/base64.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::essais {

namespace {

// Codes with no case here, such as 409, go out with the phrase "Statut"; clients are expected to
// go by the number.
std::string raison(int statut) {
    switch (statut) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 207: return "Multi-Status";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 412: return "Precondition Failed";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Statut";
    }
}

// A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE that would end the test program.
bool envoyer_tout(int fd, std::string_view octets) {
    while (!octets.empty()) {
        ssize_t n = ::send(fd, octets.data(), octets.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        octets.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

// State shared by the accepting thread, one thread per connection and the test's own calls. The
// mutex guards the lists and the account data. The port and base are written before the first
// thread starts and are then only read, so they need no lock.
struct FauxRulva::Interne {
    struct Script {
        std::string methode, chemin;
        ReponseFactice reponse;
        std::size_t fois;
    };
    struct Route {
        std::string methode, chemin;
        Gestionnaire gestionnaire;
    };

    int ecoute = -1;
    int port = 0;
    std::atomic<bool> arret{false};
    std::thread accepteur;
    mutable std::mutex mutex;
    std::vector<std::thread> connexions;
    // Descriptors stay open until the destructor. Closed earlier, a number could be reused by the
    // system and the destructor would then shut down a stranger's socket.
    std::vector<int> descripteurs;
    std::vector<RequeteRecue> journal;
    std::deque<Script> scripts;
    std::vector<Route> routes;
    std::optional<Approbation> approbation;
    std::string usager_json = "\"ana\"";
    std::optional<std::string> usager_nom = "Ana";
    std::vector<std::string> revoques;
    std::string base;

    // Logs the request, then looks for an answer in three places: the scripted answers, the
    // registered routes, and last the built-in ones. A script can thus override a route for a few
    // calls, and a route can replace a built-in answer.
    ReponseFactice repondre(const RequeteRecue& requete) {
        Gestionnaire gestionnaire;
        {
            std::lock_guard verrou(mutex);
            journal.push_back(requete);
            for (auto it = scripts.begin(); it != scripts.end(); ++it) {
                if (it->methode == requete.methode && route_correspond(it->chemin, requete.chemin)) {
                    ReponseFactice reponse = it->reponse;
                    // The answer was copied first because erasing destroys the script. With a
                    // count of 2, two matching requests get it and the third looks further.
                    // Scripts for the same route are used in the order they were added.
                    if (--it->fois == 0) scripts.erase(it);
                    return reponse;
                }
            }
            for (const auto& route : routes)
                if (route.methode == requete.methode && route_correspond(route.chemin, requete.chemin)) {
                    // The first route registered wins. It is copied so that it can be called after
                    // the lock is released.
                    gestionnaire = route.gestionnaire;
                    break;
                }
        }
        // Called without the lock: a handler may take its own, or ask this server for its log,
        // which would hang if the mutex were still held. integre locks again for itself.
        if (gestionnaire) return gestionnaire(requete);
        return integre(requete);
    }

    // The cloud's own routes.
    ReponseFactice integre(const RequeteRecue& requete) {
        std::lock_guard verrou(mutex);
        if (requete.methode == "POST" && requete.chemin == "/index.php/login/v2")
            return ReponseFactice::json(200, "{\"poll\":{\"token\":\"jeton-1\",\"endpoint\":\"" + base +
                                                 "/login/v2/poll\"},\"login\":\"" + base + "/login/v2/flow/abc\"}");
        if (requete.methode == "POST" && requete.chemin == "/login/v2/poll") {
            // Polling answers 404 until approuver has been called. The approval is not used up, so
            // later polls get the same answer.
            if (!approbation || requete.corps != "token=jeton-1") return ReponseFactice::json(404, "[]");
            const Approbation& a = *approbation;
            // An approval with no server name points the client back to this server.
            return ReponseFactice::json(200, "{\"server\":\"" + (a.server.empty() ? base : a.server) +
                                                 "\",\"loginName\":\"" + a.login_name + "\",\"appPassword\":\"" +
                                                 a.app_password + "\"}");
        }
        // The password is what follows the first colon of the decoded credentials, so it may
        // contain colons: "ana:p:q" gives "p:q". The user name is not checked. A missing or
        // malformed header gives no password.
        const auto mot_de_passe = [&]() -> std::optional<std::string> {
            auto autorisation = requete.en_tete("Authorization");
            if (!autorisation || !autorisation->starts_with("Basic ")) return std::nullopt;
            auto decode = commun::decoder_base64(autorisation->substr(6));
            if (!decode) return std::nullopt;
            std::string texte(decode->begin(), decode->end());
            auto deux_points = texte.find(':');
            if (deux_points == std::string::npos) return std::nullopt;
            return texte.substr(deux_points + 1);
        }();
        // No password is valid before an approval, and a revoked one stays refused even if
        // approved again.
        const bool valide = mot_de_passe && approbation && *mot_de_passe == approbation->app_password &&
                            std::find(revoques.begin(), revoques.end(), *mot_de_passe) == revoques.end();
        if (requete.methode == "GET" && requete.chemin == "/ocs/v2.php/cloud/user") {
            if (!valide) return ReponseFactice::json(401, "{\"ocs\":{\"meta\":{\"statuscode\":401}}}");
            // The id is inserted as raw JSON, so a test can supply a number or a string with its
            // own quotes. The display name is quoted here, and becomes null when absent.
            std::string nom = usager_nom ? "\"" + *usager_nom + "\"" : "null";
            return ReponseFactice::json(200, "{\"ocs\":{\"meta\":{\"status\":\"ok\"},\"data\":{\"id\":" + usager_json +
                                                 ",\"displayname\":" + nom + "}}}");
        }
        if (requete.methode == "DELETE" && requete.chemin == "/ocs/v2.php/core/apppassword") {
            if (!valide) return ReponseFactice::json(401, "{}");
            // From here on the same password gets 401, also for a second revocation.
            revoques.push_back(*mot_de_passe);
            return ReponseFactice::json(200, "{\"ocs\":{\"data\":[]}}");
        }
        return ReponseFactice::texte(404, "");
    }

    // Serves requests one after another on a single connection. Bytes received beyond a request
    // stay in the buffer for the next one. Returning is how the connection ends: the calling
    // thread then shuts the socket down.
    void servir(int fd) {
        // After 10 s without data recv fails and the connection ends, so a silent peer cannot hold
        // the thread.
        timeval delai{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &delai, sizeof delai);
        std::string tampon;
        char bloc[16384];
        while (!arret) {
            // The head.
            std::size_t fin_tete;
            while ((fin_tete = tampon.find("\r\n\r\n")) == std::string::npos) {
                // A head that has not ended after 1 MiB closes the connection, which bounds the
                // buffer.
                if (tampon.size() > (1u << 20)) return;
                ssize_t n = ::recv(fd, bloc, sizeof bloc, 0);
                if (n <= 0) return;
                tampon.append(bloc, static_cast<std::size_t>(n));
            }
            RequeteRecue requete;
            std::string_view tete(tampon.data(), fin_tete);
            auto fin_ligne = tete.find("\r\n");
            std::string_view ligne = tete.substr(0, fin_ligne);
            auto espace1 = ligne.find(' ');
            // The target lies between the first and last spaces. In "GET /a HTTP/1.1" they are at
            // 3 and 6, leaving two characters, "/a". A line with one space or none ends the
            // connection.
            auto espace2 = ligne.rfind(' ');
            if (espace1 == std::string_view::npos || espace2 == espace1) return;
            requete.methode = std::string(ligne.substr(0, espace1));
            std::string cible(ligne.substr(espace1 + 1, espace2 - espace1 - 1));
            // "/a?b=1" is split into the path "/a" and the query "b=1", so routes are matched on
            // the path alone. Neither part is decoded here.
            if (auto q = cible.find('?'); q != std::string::npos) {
                requete.requete = cible.substr(q + 1);
                cible.resize(q);
            }
            requete.chemin = cible;
            // Stays 0 without a Content-Length, and the body is then taken as empty.
            std::size_t longueur = 0;
            std::string_view reste = fin_ligne == std::string_view::npos ? std::string_view() : tete.substr(fin_ligne + 2);
            while (!reste.empty()) {
                auto fin = reste.find("\r\n");
                std::string_view l = reste.substr(0, fin);
                reste = fin == std::string_view::npos ? std::string_view() : reste.substr(fin + 2);
                auto deux_points = l.find(':');
                if (deux_points == std::string_view::npos) continue;
                std::string nom(l.substr(0, deux_points));
                std::string valeur(commun::rogner(l.substr(deux_points + 1)));
                if (commun::egaux_ascii_sans_casse(nom, "Content-Length")) longueur = std::strtoull(valeur.c_str(), nullptr, 10);
                requete.en_tetes.emplace_back(std::move(nom), std::move(valeur));
            }
            // Sorted by name without regard to case; the stable sort keeps repeated headers in the
            // order they arrived.
            std::stable_sort(requete.en_tetes.begin(), requete.en_tetes.end(), [](const auto& a, const auto& b) {
                return commun::minuscules(a.first) < commun::minuscules(b.first);
            });
            tampon.erase(0, fin_tete + 4);
            // Part of the body may have come with the head, so only what is lacking is read.
            while (tampon.size() < longueur) {
                ssize_t n = ::recv(fd, bloc, sizeof bloc, 0);
                if (n <= 0) return;
                tampon.append(bloc, static_cast<std::size_t>(n));
            }
            requete.corps = tampon.substr(0, longueur);
            tampon.erase(0, longueur);
            // Taken once the whole body is in and before the answer is chosen, so a scripted delay
            // does not count.
            requete.arrivee = std::chrono::steady_clock::now();

            ReponseFactice reponse = repondre(requete);
            if (reponse.delai.count() > 0) std::this_thread::sleep_for(reponse.delai);
            // The request has been logged and the delay has passed, but the peer sees the
            // connection end without a single byte of answer.
            if (reponse.couper) return;
            std::string sortie = "HTTP/1.1 " + std::to_string(reponse.statut) + " " + raison(reponse.statut) + "\r\n";
            for (const auto& [nom, valeur] : reponse.en_tetes) sortie += nom + ": " + valeur + "\r\n";
            if (!reponse.corps.empty()) sortie += "Content-Type: " + reponse.type + "\r\n";
            if (reponse.corps_genere || reponse.corps_sans_fin) {
                // A large or endless body made piece by piece as it goes out.
                if (reponse.corps_sans_fin) sortie += "Connection: close\r\n\r\n";
                else sortie += "Content-Length: " + std::to_string(*reponse.corps_genere) + "\r\n\r\n";
                if (!envoyer_tout(fd, sortie)) return;
                // One 64 KiB block is sent over and over, so memory use does not grow with the
                // size announced: 100000 bytes go out as 65536 and then 34464.
                const std::string morceau(1 << 16, 'x');
                std::uint64_t reste = reponse.corps_sans_fin ? UINT64_MAX : *reponse.corps_genere;
                // Testing the stop flag before each block lets the destructor end even an endless
                // body.
                while (reste > 0 && !arret) {
                    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(reste, morceau.size()));
                    if (!envoyer_tout(fd, std::string_view(morceau).substr(0, n))) return;
                    reste -= n;
                }
                // With no length announced, closing is the only end the client can see. A
                // generated body of known length leaves the connection open for the next request.
                if (reponse.corps_sans_fin) return;
                continue;
            }
            // A body announced longer than it is: sent, then the connection closed.
            sortie += "Content-Length: " + std::to_string(reponse.longueur_annoncee.value_or(reponse.corps.size())) +
                      "\r\n\r\n";
            // A HEAD answer keeps the length of the body it leaves out.
            if (requete.methode != "HEAD") sortie += reponse.corps;
            if (!envoyer_tout(fd, sortie) || reponse.longueur_annoncee) return;
        }
    }
};

// Binds to loopback with port 0, so the system picks a free port, which getsockname then reads
// back. The accepting thread starts last because it needs a listening socket and the finished base
// address. Failure to listen aborts the program.
FauxRulva::FauxRulva() : interne_(std::make_unique<Interne>()) {
    Interne& i = *interne_;
    i.ecoute = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (i.ecoute < 0 || ::bind(i.ecoute, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0 ||
        ::listen(i.ecoute, 64) != 0) {
        std::fprintf(stderr, "FauxRulva : écoute impossible\n");
        std::abort();
    }
    socklen_t taille = sizeof adresse;
    ::getsockname(i.ecoute, reinterpret_cast<sockaddr*>(&adresse), &taille);
    i.port = ntohs(adresse.sin_port);
    i.base = "http://127.0.0.1:" + std::to_string(i.port);
    // The reference stays good because the state is on the heap and the destructor joins the
    // threads before releasing it.
    i.accepteur = std::thread([&i] {
        while (!i.arret) {
            int fd = ::accept4(i.ecoute, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // The destructor shuts the listening socket to wake this call; any other failure
                // is retried.
                if (i.arret) return;
                continue;
            }
            // Held over both additions, so the descriptor and its thread are recorded together.
            std::lock_guard verrou(i.mutex);
            i.descripteurs.push_back(fd);
            // The connection ends with its service (a cut answer, a closed peer):
            // the peer sees it at once. The descriptor is closed by the destructor.
            i.connexions.emplace_back([&i, fd] {
                i.servir(fd);
                ::shutdown(fd, SHUT_RDWR);
            });
        }
    });
}

// The order is what makes this end. The flag is set, then the listener is shut to wake the
// accepting thread, and joining it guarantees that no connection is added. The open sockets are
// shut next to wake threads blocked in recv, and descriptors are closed once no thread uses them.
FauxRulva::~FauxRulva() {
    Interne& i = *interne_;
    i.arret = true;
    ::shutdown(i.ecoute, SHUT_RDWR);
    ::close(i.ecoute);
    i.accepteur.join();
    std::vector<std::thread> connexions;
    {
        std::lock_guard verrou(i.mutex);
        for (int fd : i.descripteurs) ::shutdown(fd, SHUT_RDWR);
        connexions = std::move(i.connexions);
    }
    // Joined without the lock, as a thread still answering needs the mutex to finish.
    for (auto& t : connexions) t.join();
    for (int fd : i.descripteurs) ::close(fd);
}

std::string FauxRulva::url_base() const { return interne_->base; }
int FauxRulva::port() const noexcept { return interne_->port; }

void FauxRulva::scripter(std::string methode, std::string chemin, ReponseFactice reponse, std::size_t fois) {
    std::lock_guard verrou(interne_->mutex);
    interne_->scripts.push_back({std::move(methode), std::move(chemin), std::move(reponse), fois});
}

void FauxRulva::gerer(std::string methode, std::string chemin, Gestionnaire gestionnaire) {
    std::lock_guard verrou(interne_->mutex);
    interne_->routes.push_back({std::move(methode), std::move(chemin), std::move(gestionnaire)});
}

std::vector<RequeteRecue> FauxRulva::requetes() const {
    std::lock_guard verrou(interne_->mutex);
    return interne_->journal;
}

// Compares the path exactly, without the pattern matching used for routes and without the query.
// It must not lock, since requetes already does.
std::vector<RequeteRecue> FauxRulva::requetes_vers(std::string_view methode, std::string_view chemin) const {
    std::vector<RequeteRecue> choisies;
    for (auto& r : requetes())
        if (r.methode == methode && r.chemin == chemin) choisies.push_back(r);
    return choisies;
}

// Clears only the log; scripts, routes and revocations stay.
void FauxRulva::vider_journal() {
    std::lock_guard verrou(interne_->mutex);
    interne_->journal.clear();
}

void FauxRulva::approuver(Approbation approbation) {
    std::lock_guard verrou(interne_->mutex);
    // Replaces an earlier approval, so the former password stops being valid unless it is the same
    // one.
    interne_->approbation = std::move(approbation);
}

void FauxRulva::definir_usager(std::string id_json, std::optional<std::string> nom) {
    std::lock_guard verrou(interne_->mutex);
    interne_->usager_json = std::move(id_json);
    interne_->usager_nom = std::move(nom);
}

std::vector<std::string> FauxRulva::mots_de_passe_revoques() const {
    std::lock_guard verrou(interne_->mutex);
    return interne_->revoques;
}

}  // namespace foliens::essais
