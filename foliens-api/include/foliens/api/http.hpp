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

struct RequeteHttp {
    std::string methode;  // GET, POST, PUT, PATCH, DELETE, HEAD
    std::string url;
    Entetes entetes;
    std::optional<std::string> corps;
};

struct ReponseHttp {
    std::uint16_t statut = 0;
    Entetes entetes;  // names as the server wrote them
    std::string corps;
};

enum class GenreEchecHttp { Construction, Connexion, Delai, Envoi, Decodage, Autre };

struct EchecHttp {
    GenreEchecHttp genre = GenreEchecHttp::Autre;
    std::string texte;               // the failure's kind and URL, then its causes after " : "
    bool connexion_etablie = false;  // a connection to the server was made
};

struct ParametresHttp {
    std::string agent = "Quorvane/0.1.16";
    std::chrono::milliseconds delai_connexion{10'000};
    std::chrono::milliseconds delai_total{60'000};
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
