#pragma once

// Blocking HTTP exchange on the shared HTTP client, as the union server client uses it:
// no redirect followed, connect and total time-outs, nothing logged.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace foliens::api {

using Entetes = std::vector<std::pair<std::string, std::string>>;

// A body taken piece by piece as it arrives (a download to disk) instead of
// in memory. Every attempt of an exchange starts it again.
class Recepteur {
public:
    virtual ~Recepteur() = default;
    // A new attempt: whatever was received so far is dropped.
    [[nodiscard]] virtual bool commencer() = 0;
    // False stops the transfer (the reason is the receiver's to tell).
    [[nodiscard]] virtual bool recevoir(std::string_view morceau) = 0;
};

struct RequeteHttp {
    std::string methode;  // GET, POST, PUT, PATCH, DELETE, HEAD
    std::string url;
    Entetes entetes;
    std::optional<std::string> corps;
    // The body's bound; 0: the client's `taille_max_reponse`.
    std::uint64_t limite = 0;
    // Set: the body goes to it, and `corps` of the answer keeps only its first
    // `tete_corps` bytes (enough for an error envelope).
    Recepteur* recepteur = nullptr;
};

inline constexpr std::size_t tete_corps = 64u << 10;

struct ReponseHttp {
    std::uint16_t statut = 0;
    Entetes entetes;  // names as the server wrote them
    std::string corps;
};

enum class GenreEchecHttp { Construction, Connexion, Delai, Envoi, Decodage, TropGrand, Recepteur, Autre };

struct EchecHttp {
    GenreEchecHttp genre = GenreEchecHttp::Autre;
    std::string texte;               // the failure's kind and URL, then its causes after " : "
    bool connexion_etablie = false;  // a connection to the server was made
};

struct ParametresHttp {
    std::string agent = "Quorvane/0.1.16";
    std::chrono::milliseconds delai_connexion{10'000};
    std::chrono::milliseconds delai_total{60'000};
    // No answer is taken whole beyond this: the transfer stops there.
    std::uint64_t taille_max_reponse = 64ull << 20;
};

[[nodiscard]] std::expected<ReponseHttp, EchecHttp> echanger_http(const RequeteHttp& requete,
                                                                  const ParametresHttp& parametres);
// The same, the body moved into the request sent instead of copied (an upload chunk).
[[nodiscard]] std::expected<ReponseHttp, EchecHttp> echanger_http(RequeteHttp&& requete,
                                                                  const ParametresHttp& parametres);

// How many connections the exchanges of this process have opened so far.
[[nodiscard]] std::uint64_t connexions_http_ouvertes();

// The value of a header, names compared without regard to case.
[[nodiscard]] std::optional<std::string> entete(const Entetes& entetes, std::string_view nom);

}  // namespace foliens::api
