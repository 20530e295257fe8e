#pragma once

// Change planning: one journal intention becomes the request that announces the
// change to the union server, or the reason why no request can be made yet.
// Reads the local files and the notebook's server index; writes nothing, keeps
// no state and makes no network call.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include <foliens/api/foliens.hpp>
#include <foliens/format/chemins.hpp>
#include <foliens/journal/index.hpp>
#include <foliens/journal/journal.hpp>

namespace foliens::journal {

// The request bodies are the union server client's own records.
using api::CorpsFolien;
using api::CorpsGroupe;
using api::CorpsPage;
using api::CorpsPiece;
using api::CorpsSection;

// A deletion: DELETE "<segment>/<id>", no body.
struct Suppression {
    std::string segment;  // "pages", "groupes" or "sections"
    bool operator==(const Suppression&) const = default;
};

// One request to make. `id` is the canonical UUID of the object concerned.
struct PlanEnvoi {
    std::string id;
    std::variant<CorpsPage, CorpsPiece, Suppression, CorpsFolien, CorpsGroupe, CorpsSection> genre;
    bool operator==(const PlanEnvoi&) const = default;
};

// "PUT" or "DELETE".
[[nodiscard]] std::string_view methode(const PlanEnvoi& plan);
// The path under "api/v1/ostrel/": "pages/<id>", "groupes/<id>"…
[[nodiscard]] std::string chemin_requete(const PlanEnvoi& plan);
// The body as JSON text (compact, members in ascending key order), none for a deletion.
[[nodiscard]] std::optional<std::string> corps_requete(const PlanEnvoi& plan);

// Why no request is made for the intention now.
struct EchecPlan {
    enum class Genre {
        RienAEnvoyer,     // the local object is gone or unreadable
        SansEnTete,       // the page, or a page it depends on, has no identity header
        IndexNonLu,       // the notebook's server index has not been read
        SectionInconnue,  // `dossier`: the folder holding a page is not known to the server
        ParentInconnu,    // `dossier`: the group holding a folder is not known to the server
    };
    Genre genre = Genre::RienAEnvoyer;
    std::string dossier;
    bool operator==(const EchecPlan&) const = default;
};

// `chemins`: the index's lookup table, kept by a caller that plans many
// intentions (none: one is made for this call).
[[nodiscard]] std::expected<PlanEnvoi, EchecPlan>
preparer_envoi(const Intention& intention, const std::filesystem::path& racine,
               const IndexFolien* index, std::string_view racine_distante,
               const CheminsIndex* chemins = nullptr);
// The same beneath a root held open, for a caller that plans many intentions.
[[nodiscard]] std::expected<PlanEnvoi, EchecPlan>
preparer_envoi(const Intention& intention, const format::RacineOuverte& racine,
               const IndexFolien* index, std::string_view racine_distante,
               const CheminsIndex* chemins = nullptr);

// The text before the first "/" (the whole path without one).
[[nodiscard]] std::string premier_segment(std::string_view chemin);

}  // namespace foliens::journal
