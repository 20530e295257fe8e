#pragma once

// Resumable upload on "api/v1/app/televersements": creation (POST), state
// (HEAD, Upload-Offset) and chunks (PATCH at an offset), and the driver that
// uploads one local file and keeps its progress in the caller's record.

#include "foliens/api/client.hpp"

#include <foliens/commun/http.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace foliens::api {

inline constexpr std::uint64_t TAILLE_MORCEAU = 4u * 1024 * 1024;
// Answers in a row that do not move the offset forward before the driver gives up.
inline constexpr int REPONSES_SANS_AVANCEE = 3;

// The upload state of one local file (owned by the caller, advanced in place).
struct Fichier {
    std::filesystem::path chemin;
    std::string type_mime;
    std::optional<std::string> cle = std::nullopt;
    std::optional<std::string> televersement = std::nullopt;
    std::uint64_t offset = 0;
    std::uint64_t taille = 0;  // 0: not known yet
    bool termine = false;

    bool operator==(const Fichier&) const = default;
};

// The server's upload record.
struct Televersement {
    std::string id;
    std::uint64_t taille = 0;
    std::uint64_t offset = 0;
    std::uint64_t taille_morceau = 0;
    bool termine = false;
};

struct DescriptionFichier {
    std::string nom;
    std::uint64_t taille = 0;
    std::string sha256;
    std::string type_mime;
};

[[nodiscard]] Resultat<Televersement> creer_televersement(const ClientApi& client, const DescriptionFichier& description,
                                                          const std::optional<std::string>& cle);
[[nodiscard]] Resultat<std::uint64_t> etat_televersement(const ClientApi& client, const std::string& id);
[[nodiscard]] Resultat<std::uint64_t> envoyer_morceau(const ClientApi& client, const std::string& id,
                                                      std::uint64_t offset, std::string octets);
[[nodiscard]] Resultat<std::uint64_t> lire_upload_offset(const commun::EnTetes& entetes);
// SHA-256 of the whole file, lowercase hexadecimal, read in pieces of 64 KiB.
// With `taille`, the file must hold exactly that many bytes: no more than one
// byte beyond is read, and a file that grew or shrank since is refused.
[[nodiscard]] std::expected<std::string, std::string> preparer_televersement(
    const std::filesystem::path& chemin, std::optional<std::uint64_t> taille = std::nullopt);

// Called with the record and true only after an accepted chunk.
using CrochetTeleversement = std::function<void(const Fichier&, bool)>;
[[nodiscard]] Resultat<std::string> televerser_app(const ClientApi& client, Fichier& fichier,
                                                   const CrochetTeleversement& crochet = {});

}  // namespace foliens::api
