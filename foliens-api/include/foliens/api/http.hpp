#pragma once

// The union server client's exchanges on the shared HTTP client
// (commun/http.hpp, with commun::Requete and commun::Reponse): its bounds, and
// a body streamed to a receiver instead of held in memory.

#include <chrono>
#include <cstddef>
#include <cstdint>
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

// With a receiver, the answer's `corps` keeps only its first `tete_corps`
// bytes (enough for an error envelope).
inline constexpr std::size_t tete_corps = 64u << 10;

// No redirect is followed, nothing is logged.
struct ParametresHttp {
    std::chrono::milliseconds delai_connexion{10'000};
    std::chrono::milliseconds delai_total{60'000};
    // No answer is taken whole beyond this: the transfer stops there.
    std::uint64_t taille_max_reponse = 64ull << 20;
};

// How many connections the exchanges of this process have opened so far.
[[nodiscard]] std::uint64_t connexions_http_ouvertes();

}  // namespace foliens::api
