// The one-shot loopback receiver of the sign-in redirect.
// NB: plain POSIX sockets rather than an HTTP server library: the bytes of
// every answer are fixed, and a request that does not parse gets no answer.

#include "foliens/api/oauth.hpp"

#include <foliens/commun/horloge.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/commun/url.hpp>

#include "outils.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace foliens::api {

Ecoute& Ecoute::operator=(Ecoute&& autre) noexcept {
    if (this != &autre) {
        fermer();
        descripteur_ = std::exchange(autre.descripteur_, -1);
    }
    return *this;
}

Ecoute::~Ecoute() { fermer(); }

void Ecoute::fermer() {
    if (descripteur_ >= 0) ::close(descripteur_);
    descripteur_ = -1;
}

namespace {

std::string erreur_systeme() { return std::strerror(errno); }

// Closes a connection on every path.
struct Connexion {
    int fd;
    ~Connexion() { ::close(fd); }
};

void ecrire_tout(int fd, std::string_view octets) {
    while (!octets.empty()) {
        ssize_t n = ::send(fd, octets.data(), octets.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;  // a failure to write is ignored
        }
        octets.remove_prefix(static_cast<std::size_t>(n));
    }
}

constexpr std::string_view DEBUT_PAGE =
    "<!doctype html><meta charset=utf-8><meta name=viewport content=\"width=device-width,initial-scale=1\">"
    "<title>Quorvane</title><body style=\"font:17px system-ui;margin:12vh auto;max-width:28em;padding:0 20px;"
    "color:#161b26;background:#f5f4ef\"><h1 style=\"font:700 26px system-ui\">";

}  // namespace

Resultat<std::pair<Ecoute, std::uint16_t>> ecouter_boucle_locale() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(ErreurApi::connexion(erreur_systeme()));
    Ecoute ecoute(fd);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    adresse.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0 || ::listen(fd, 16) != 0)
        return std::unexpected(ErreurApi::connexion(erreur_systeme()));
    socklen_t taille = sizeof adresse;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&adresse), &taille) != 0)
        return std::unexpected(ErreurApi::connexion(erreur_systeme()));
    return std::pair{std::move(ecoute), ntohs(adresse.sin_port)};
}

std::string page_rappel(bool reussie, bool android) {
    std::string page(DEBUT_PAGE);
    page += reussie ? "Connexion réussie</h1><p>Vous pouvez fermer cet onglet et revenir à Quorvane.</p>"
                    : "Connexion refusée</h1><p>Revenez à Quorvane pour réessayer.</p>";
    if (android)
        page += std::string("<p><a href=\"intent://rappel#Intent;scheme=quorvane;action=android.intent.action.MAIN;"
                            "category=android.intent.category.LAUNCHER;package=") +
                FOLIENS_IDENTIFIANT +
                ";end\" style=\"display:inline-block;padding:14px 22px;border-radius:12px;background:#3340b8;"
                "color:#fff;font-weight:700;text-decoration:none\">Revenir à Quorvane</a></p>";
    return page;
}

namespace {

// The "/rappel" answer with its page, in one write; the return link when the
// request comes from an Android browser.
void envoyer_page(int fd, bool reussie, std::string_view requete) {
    std::string page = page_rappel(reussie, requete.find("Android") != std::string_view::npos);
    ecrire_tout(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                        std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
}

}  // namespace

Resultat<std::string> recevoir_rappel(Ecoute& ecoute, std::string_view etat_attendu, std::stop_token arret,
                                      const ReglagesAttente& reglages) {
    // The limits go by the injectable clock, so that a test reaches them at once.
    const auto horloge = commun::horloge_courante();
    const auto echeance = horloge->instant() + reglages.limite;
    constexpr int tranche_ms = 50;
    auto interrompu = [&]() -> std::optional<ErreurApi> {
        if (arret.stop_requested()) return ErreurApi::connexion("annulée");
        if (horloge->instant() >= echeance) return ErreurApi::connexion("délai dépassé, connexion abandonnée");
        return std::nullopt;
    };
    while (true) {
        // 1. Accept, watching the time limit and the cancel signal.
        pollfd attente{ecoute.descripteur(), POLLIN, 0};
        int pret = ::poll(&attente, 1, tranche_ms);
        if (auto fin = interrompu()) return std::unexpected(*fin);
        if (pret < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(ErreurApi::connexion(erreur_systeme()));
        }
        if (pret == 0) continue;
        int fd = ::accept4(ecoute.descripteur(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return std::unexpected(ErreurApi::connexion(erreur_systeme()));
        }
        Connexion connexion{fd};

        // 2. Read the head into 8192 bytes. NB: each connection has its own
        // read time-out, so an idle connection cannot hold the sign-in up; it
        // is closed without an answer, as is one whose read fails.
        char tampon[8192];
        std::size_t lus = 0;
        bool abandonnee = false;
        const auto fin_lecture = horloge->instant() + reglages.lecture;
        while (lus < sizeof tampon && std::string_view(tampon, lus).find("\r\n\r\n") == std::string_view::npos) {
            pollfd lecture{fd, POLLIN, 0};
            int r = ::poll(&lecture, 1, tranche_ms);
            if (auto fin = interrompu()) return std::unexpected(*fin);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return std::unexpected(ErreurApi::connexion(erreur_systeme()));
            if (r == 0) {
                if (horloge->instant() >= fin_lecture) {
                    abandonnee = true;
                    break;
                }
                continue;
            }
            ssize_t n = ::recv(fd, tampon + lus, sizeof tampon - lus, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                // A connection the peer reset (a port scan, a browser
                // dropping a spare connection) fails alone: the wait goes on.
                abandonnee = true;
                break;
            }
            if (n == 0) break;
            lus += static_cast<std::size_t>(n);
        }
        if (abandonnee) continue;

        // 3. Request text and target.
        std::string texte = commun::decoder_utf8_avec_pertes(std::string_view(tampon, lus));
        auto morceaux = outils::mots(texte);
        std::string cible = morceaux.size() >= 2 ? std::string(morceaux[1]) : std::string();
        // 4. An address that does not parse gets no answer.
        std::expected<commun::Url, commun::ErreurUrl> url = std::unexpected(commun::ErreurUrl::Invalide);
        if (auto absolue = commun::resoudre_url("http://127.0.0.1", cible)) url = commun::analyser_url(*absolue);
        if (!url || (!cible.empty() && !cible.starts_with("/") && !cible.starts_with("?") && !cible.starts_with("#")))
            continue;
        // 5. Any other path: a bare 404.
        if (url->chemin != "/rappel") {
            ecrire_tout(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            continue;
        }
        // 6. The outcome, from the query.
        std::string requete = url->requete.value_or("");
        auto parametre = [&](std::string_view nom) {
            return url->requete ? commun::valeur_formulaire(requete, nom) : std::nullopt;
        };
        Resultat<std::string> issue = std::unexpected(ErreurApi::connexion("aucun code rendu"));
        auto etat = parametre("state");
        // NB: a request without this sign-in's `state` does not come from the
        // server's redirect: anything that finds the port could send it. It
        // gets the refusal page, and the wait goes on for the real redirect
        // (until the time limit or a cancel).
        if (!etat || *etat != etat_attendu) {
            envoyer_page(fd, false, texte);
            continue;
        }
        if (auto erreur = parametre("error")) {
            issue = std::unexpected(ErreurApi::connexion(parametre("error_description").value_or(*erreur)));
        } else if (auto code = parametre("code")) {
            issue = *code;
        }
        // 7-8. The page, in one write.
        envoyer_page(fd, issue.has_value(), texte);
        // 9.
        return issue;
    }
}

}  // namespace foliens::api
