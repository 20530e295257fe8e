#pragma once

// Notebook records exchanged with the union server: the bodies of the change
// sender's PUTs (keys sorted) and the server's notebook record.

#include "foliens/api/client.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace foliens::api {

struct CorpsFolien {
    std::string nom, rulva_chemin;
    bool operator==(const CorpsFolien&) const = default;
};
struct CorpsGroupe {
    std::string folien_id;
    std::optional<std::string> parent_id;
    std::string nom;
    std::uint32_t position = 0;
    std::string rulva_chemin;
    bool operator==(const CorpsGroupe&) const = default;
};
struct CorpsSection {
    std::string folien_id;
    std::optional<std::string> groupe_id;
    std::string nom;
    std::uint32_t position = 0;
    std::string rulva_chemin;
    bool operator==(const CorpsSection&) const = default;
};
struct CorpsPage {
    std::string section_id;
    std::optional<std::string> parent_id;
    std::string titre;
    std::uint32_t position = 0;
    std::string rulva_chemin;
    bool operator==(const CorpsPage&) const = default;
};
struct CorpsPiece {
    std::string page_id, nom, rulva_chemin;
    bool operator==(const CorpsPiece&) const = default;
};

// Request bodies: JSON objects whose members come out in ascending order.
[[nodiscard]] nlohmann::json corps_json(const CorpsFolien& corps);
[[nodiscard]] nlohmann::json corps_json(const CorpsGroupe& corps);
[[nodiscard]] nlohmann::json corps_json(const CorpsSection& corps);
[[nodiscard]] nlohmann::json corps_json(const CorpsPage& corps);
[[nodiscard]] nlohmann::json corps_json(const CorpsPiece& corps);

struct SyndicatResume {
    std::string id, nom;
};
struct FolienServeur {
    std::string id, nom, espace;
    bool confidentiel = false;
    std::optional<SyndicatResume> syndicat;
    std::string rulva_chemin, rulva_file_id;
    bool verse = false, proprietaire = false, peut_modifier = false;
    std::optional<std::string> modifie_le;
};

[[nodiscard]] std::expected<FolienServeur, std::string> lire_folien_serveur(const nlohmann::json& valeur);
// Members in declared order.
[[nodiscard]] nlohmann::ordered_json ecrire_folien_serveur(const FolienServeur& folien);
// GET "api/v1/ostrel/foliens": the list in the server's order.
[[nodiscard]] Resultat<std::vector<FolienServeur>> lire_foliens(const ClientApi& client);

}  // namespace foliens::api
