#pragma once

// The process-wide request guard, one entry per web origin (scheme, host,
// port): after a 401 the origin is refused until a new connection resets it;
// after a 429 requests are held back for a growing delay. Deadlines are read
// on the process's injectable clock (monotonic time).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <foliens/commun/http.hpp>
#include <foliens/rulva/lib.hpp>

namespace foliens::rulva {

/// "https://h", "http://h:8080" (port only when not the default), "null"
/// for a scheme without such an origin or a text that is not a URL.
[[nodiscard]] std::string cle_origine(std::string_view url);

/// Before sending: `Refuse` for a refused origin, `Http` 429 with `url` while held back.
[[nodiscard]] ResultatRulva<void> garde_avant(std::string_view cle, std::string_view url);
/// After an answer: 429 holds back (requested delay, else 60 s × 2^(n−1) up to
/// 1920 s, never beyond 1800 s), 401 refuses, 2xx clears the hold.
void garde_apres(std::string_view cle, std::uint16_t statut, std::optional<std::chrono::seconds> delai);
/// A plain number of seconds in `Retry-After`; none for a date or anything else.
[[nodiscard]] std::optional<std::chrono::seconds> lire_retry_after(const commun::EnTetes& en_tetes);
[[nodiscard]] bool garde_refuse(std::string_view url);
void garde_reinitialiser(std::string_view url);

/// Sends through the guard; answers any status, or `Injoignable`, `Refuse`,
/// `Http` 429, or `Illisible` "réponse de plus de 16 Mio" for an answer past
/// the request's `taille_max_reponse` (the guard is not touched).
[[nodiscard]] ResultatRulva<commun::Reponse> envoyer_garde(const commun::ClientHttp& http,
                                                           const commun::Requete& requete);

}  // namespace foliens::rulva
