#pragma once

// The client of one vote server, the four requests with their reply rules,
// and the receipt's two computations.

#include <foliens/vote/enregistrements.hpp>
#include <foliens/vote/erreur.hpp>

#include <foliens/commun/http.hpp>

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace foliens::vote {

inline constexpr std::string_view AGENT_VOTE = "Quorvane/0.1.16";
// The largest answer body read from a vote server (a ballot with its texts).
inline constexpr std::size_t TAILLE_MAX_REPONSE_VOTE = std::size_t{16} << 20;

// The vote address (its path ends with "/") and its HTTP client; copies share
// the one client and its connections.
struct ClientVote {
    std::string adresse;
    std::shared_ptr<const commun::ClientHttp> http;
};

// https with any host, or http to 127.0.0.1 or localhost only.
[[nodiscard]] std::expected<ClientVote, ErreurVote> client_vote(std::string_view adresse);

// One POST of a JSON object (written with sorted keys) to a path under the
// vote address; the answer as a JSON value (null for a body that is not JSON),
// or the error of the reply rules. Nothing of the body reaches an error text.
[[nodiscard]] std::expected<nlohmann::json, ErreurVote> requete_vote(const ClientVote& client, std::string_view chemin,
                                                                    const nlohmann::json& corps);

[[nodiscard]] std::expected<nlohmann::json, ErreurVote> demander_etat(const ClientVote& client, std::string_view jeton);
[[nodiscard]] std::expected<void, ErreurVote> demander_code(const ClientVote& client, std::string_view jeton);
[[nodiscard]] std::expected<Verification, ErreurVote> verifier_code(const ClientVote& client, std::string_view jeton,
                                                                   std::string_view code);
[[nodiscard]] std::expected<ReponseDepot, ErreurVote> deposer(const ClientVote& client, std::string_view enveloppe,
                                                             std::string_view laissez_passer);

// SHA-256 of the envelope text, 64 lower-case hexadecimal characters.
[[nodiscard]] std::string empreinte_bulletin(std::span<const std::uint8_t> octets);
// The first 32 characters in groups of four joined by one blank.
[[nodiscard]] std::string numero_lisible(std::string_view numero);

}  // namespace foliens::vote
