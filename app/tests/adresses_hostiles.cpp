// Hostile union-server addresses: the host the set-up admits (its one
// admission, commun::adresse_sure) is the host the authenticated request goes
// to, for every string of the usual parser-differential list.
//
// The request's real destination is read at an HTTP proxy of the test's own
// (libcurl takes it from http_proxy / https_proxy): an http request arrives
// there in absolute form with its Authorization header, an https one as the
// CONNECT of its tunnel. No name is resolved, no other host is reached.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <foliens/api/client.hpp>
#include <foliens/app/configurer.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/commun/url.hpp>
#include <foliens/essais/environnement.hpp>
#include <foliens/essais/horloge_enregistreuse.hpp>

namespace foliens::app {
namespace {

using namespace std::chrono_literals;

// What one request told the proxy.
struct Arrivee {
    std::string autorite;  ///< "host:port" of the request's target, lower case
    bool jeton = false;    ///< an "Authorization: Bearer" header came with it
};

// A proxy that answers every request 502 and notes where it was going.
class ProxyTemoin {
public:
    ProxyTemoin() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in adresse{};
        adresse.sin_family = AF_INET;
        adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t longueur = sizeof adresse;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0 ||
            ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&adresse), &longueur) != 0)
            throw std::runtime_error("proxy témoin : écoute impossible");
        port_ = ntohs(adresse.sin_port);
        fil_ = std::thread([this] { servir(); });
    }
    ~ProxyTemoin() {
        arret_ = true;
        fil_.join();
        ::close(fd_);
    }
    ProxyTemoin(const ProxyTemoin&) = delete;
    ProxyTemoin& operator=(const ProxyTemoin&) = delete;

    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    [[nodiscard]] std::vector<Arrivee> prendre() {
        std::lock_guard garde(verrou_);
        return std::exchange(arrivees_, {});
    }

private:
    void servir() {
        while (!arret_) {
            pollfd attente{fd_, POLLIN, 0};
            if (::poll(&attente, 1, 50) <= 0) continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            noter(lire_tete(client));
            static constexpr std::string_view refus =
                "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!::send(client, refus.data(), refus.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    // The request's head, read for at most 5 s and 64 KiB.
    static std::string lire_tete(int client) {
        std::string tete;
        const auto limite = std::chrono::steady_clock::now() + 5s;
        char tampon[4096];
        while (tete.find("\r\n\r\n") == std::string::npos && tete.size() < (64u << 10) &&
               std::chrono::steady_clock::now() < limite) {
            pollfd attente{client, POLLIN, 0};
            if (::poll(&attente, 1, 100) <= 0) continue;
            ssize_t lus = ::recv(client, tampon, sizeof tampon, 0);
            if (lus <= 0) break;
            tete.append(tampon, static_cast<std::size_t>(lus));
        }
        return tete;
    }

    void noter(std::string_view tete) {
        // "CONNECT host:port HTTP/1.1" or "GET http://host:port/path HTTP/1.1".
        std::string_view ligne = tete.substr(0, tete.find("\r\n"));
        auto espace = ligne.find(' ');
        if (espace == std::string_view::npos) return;
        std::string_view methode = ligne.substr(0, espace);
        std::string_view cible = ligne.substr(espace + 1);
        cible = cible.substr(0, cible.find(' '));
        if (methode != "CONNECT") {
            if (!cible.starts_with("http://")) return;
            cible.remove_prefix(7);
            cible = cible.substr(0, cible.find('/'));
        }
        Arrivee arrivee{commun::minuscules_ascii(cible), false};
        arrivee.jeton = commun::minuscules_ascii(tete).find("\r\nauthorization: bearer ") != std::string::npos;
        std::lock_guard garde(verrou_);
        arrivees_.push_back(std::move(arrivee));
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> arret_{false};
    std::mutex verrou_;
    std::vector<Arrivee> arrivees_;
    std::thread fil_;
};

// The host the admission gives the address: "host:port", or nullopt when refused.
std::optional<std::string> admise(std::string_view adresse) {
    auto sure = commun::adresse_sure(adresse);
    if (!sure) return std::nullopt;
    return sure->hote + ":" + std::to_string(sure->port_effectif().value_or(0));
}

// Where an authenticated request of the union-server client built on this
// address goes, as the proxy saw it: nullopt when none left.
std::optional<Arrivee> destination(ProxyTemoin& proxy, std::string_view adresse) {
    auto lue = api::lire_adresse_serveur(adresse);
    if (lue) {
        api::ParametresClient parametres;
        parametres.http.delai_connexion = 2s;
        parametres.http.delai_total = 10s;
        parametres.horloge = std::make_shared<foliens::essais::HorlogeEnregistreuse>();
        auto client = api::creer_client_api(*lue, std::make_shared<api::CoffreMemoire>(), parametres);
        if (client) {
            (void)api::conserver_jetons(*client, api::Jetons{commun::Secret("jeton-temoin"), std::nullopt,
                                                             1'700'003'600, std::nullopt, std::nullopt});
            (void)api::requete_app(*client, {"GET", "moi"});
        }
    }
    auto arrivees = proxy.prendre();
    if (arrivees.empty()) return std::nullopt;
    EXPECT_EQ(arrivees.size(), 1u) << adresse;
    return arrivees.front();
}

struct Cas {
    std::string adresse;
    std::optional<std::string> hote;  ///< "host:port" the token goes to; nullopt: refused
};

void PrintTo(const Cas& cas, std::ostream* sortie) { *sortie << '"' << cas.adresse << '"'; }

const std::optional<std::string> refusee = std::nullopt;

const std::vector<Cas> adresses_hostiles = {
    {"https://good.ca/", "good.ca:443"},
    {"https://good.ca:8443/base", "good.ca:8443"},
    {"HTTPS://GOOD.CA/", "good.ca:443"},
    {"https://good.ca.", "good.ca.:443"},
    {"https://xn--bcher-kva.ca", "xn--bcher-kva.ca:443"},
    {"https://bücher.ca", refusee},
    {"https://good%2eca", "good.ca:443"},
    {"https://good.ca:/", "good.ca:443"},
    {"https://good.ca:99999", refusee},
    {"https://good.ca:8443:1", refusee},
    // Credentials, and what looks like them.
    {"https://a@good.ca", refusee},
    {"https://a:b@good.ca", refusee},
    {"https://good.ca@evil.ca", refusee},
    {"https://good.ca:443@evil.ca", refusee},
    {"https://good.ca;@evil.ca", refusee},
    {"https://good.ca\\@evil.ca", refusee},
    {"https://evil.ca%40good.ca", refusee},
    {"https://good.ca#@evil.ca", "good.ca:443"},
    {"https://good.ca?@evil.ca", "good.ca:443"},
    {"https://good.ca/@evil.ca", "good.ca:443"},
    // Slashes and backslashes.
    {"https://good.ca\\evil.ca", refusee},
    {"https://good.ca%2fevil.ca", refusee},
    {"https://good.ca%5cevil.ca", refusee},
    {"https://good.ca/..%2f..%2fevil", "good.ca:443"},
    {"//evil.ca", refusee},
    {"https:evil.ca", refusee},
    {"https:/evil.ca", "evil.ca:443"},
    {"https:///evil.ca", "evil.ca:443"},
    // White space and control bytes.
    {" https://good.ca", refusee},
    {"https://good.ca ", refusee},
    {"https://go od.ca", refusee},
    {"https://good.ca\t", refusee},
    {"https://good.ca\n.evil.ca", refusee},
    {std::string("https://good.ca\0.evil.ca", 24), refusee},
    {"https://good.ca%00.evil.ca", refusee},
    // In the clear: only to this machine.
    {"http://good.ca", refusee},
    {"http://127.0.0.1:9", "127.0.0.1:9"},
    {"http://localhost:9/", "localhost:9"},
    {"http://LOCALHOST:9/", "localhost:9"},
    {"http://127.1:9", "127.0.0.1:9"},
    {"http://0x7f.1:9", "127.0.0.1:9"},
    {"http://[::1]:9/", "[::1]:9"},
    {"http://127.0.0.1.evil.ca:9", refusee},
    {"http://localhost.evil.ca:9", refusee},
    {"http://127.0.0.1@evil.ca", refusee},
    {"http://evil.ca#@127.0.0.1:9", refusee},
    {"http://evil.ca\\@127.0.0.1:9", refusee},
    // Other schemes.
    {"ftp://good.ca", refusee},
    {"file:///etc/passwd", refusee},
    {"javascript:alert(1)", refusee},
    {"mailto:a@good.ca", refusee},
};

class AdresseHostile : public testing::TestWithParam<Cas> {};

TEST_P(AdresseHostile, le_jeton_va_a_l_hote_admis_et_seulement_la) {
    const auto& [adresse, hote] = GetParam();
    // Admission: the set-up's address and commun's answer.
    EXPECT_EQ(admise(adresse), hote);
    EXPECT_EQ(adresse_du_serveur(adresse) == adresse, hote.has_value());

    // Request time: where the bearer token is sent.
    ProxyTemoin proxy;
    essais::GardeVariable http("http_proxy", proxy.url());
    essais::GardeVariable https("https_proxy", proxy.url());
    essais::GardeVariable https_maj("HTTPS_PROXY", proxy.url());
    essais::GardeVariable tous("all_proxy", std::nullopt);
    essais::GardeVariable tous_maj("ALL_PROXY", std::nullopt);
    essais::GardeVariable sauf("no_proxy", std::nullopt);
    essais::GardeVariable sauf_maj("NO_PROXY", std::nullopt);
    auto arrivee = destination(proxy, adresse);
    ASSERT_EQ(arrivee.has_value(), hote.has_value()) << (arrivee ? arrivee->autorite : "(aucune requête)");
    if (!arrivee) return;
    EXPECT_EQ(arrivee->autorite, *hote);
    // In the clear, the proxy reads the header itself: the token came along.
    if (adresse.starts_with("http:")) {
        EXPECT_TRUE(arrivee->jeton);
    }
}

INSTANTIATE_TEST_SUITE_P(Liste, AdresseHostile, testing::ValuesIn(adresses_hostiles));

}  // namespace
}  // namespace foliens::app
