#pragma once

// Notebook records exchanged with the union server: the bodies of the change
// sender's PUTs (keys sorted) and the server's notebook record, each with its
// description for commun's record reader and writer.

#include "foliens/api/client.hpp"

#include <foliens/commun/json.hpp>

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
// The same bodies as the JSON text sent (compact, members in ascending order),
// written without a held value in between.
[[nodiscard]] std::string corps_texte(const CorpsFolien& corps);
[[nodiscard]] std::string corps_texte(const CorpsGroupe& corps);
[[nodiscard]] std::string corps_texte(const CorpsSection& corps);
[[nodiscard]] std::string corps_texte(const CorpsPage& corps);
[[nodiscard]] std::string corps_texte(const CorpsPiece& corps);

// The server's notebook record, as its list answers it and as the index
// files keep it. Identifiers are held in their canonical form (36 lower-case
// characters with hyphens), whatever form they were read in.
struct SyndicatResume {
    std::string id;  // the union's identifier, not read as a UUID
    std::string nom;
    bool operator==(const SyndicatResume&) const = default;
};
struct FolienServeur {
    std::string id;
    std::string nom;
    std::string espace;
    bool confidentiel = false;
    std::optional<SyndicatResume> syndicat;
    std::string rulva_chemin;
    std::string rulva_file_id;
    bool verse = false;
    bool proprietaire = false;
    bool peut_modifier = false;
    std::optional<std::string> modifie_le;
    bool operator==(const FolienServeur&) const = default;
};
// The answer of the notebook list.
struct ListeFoliens {
    std::vector<FolienServeur> foliens;
};

constexpr auto decrire_json(const SyndicatResume*) {
    using namespace commun;
    return enregistrement("SyndicatResume", membre("id", &SyndicatResume::id, Absent::Erreur),
                          membre("nom", &SyndicatResume::nom, Absent::Erreur));
}
constexpr auto decrire_json(const FolienServeur*) {
    using namespace commun;
    return enregistrement(
        "FolienServeur", membre_converti("id", &FolienServeur::id, &commun::uuid_json, Absent::Erreur),
        membre("nom", &FolienServeur::nom, Absent::Erreur), membre("espace", &FolienServeur::espace, Absent::Erreur),
        membre("confidentiel", &FolienServeur::confidentiel, Absent::Defaut),
        membre("syndicat", &FolienServeur::syndicat, Absent::Aucun),
        membre("rulva_chemin", &FolienServeur::rulva_chemin, Absent::Defaut),
        membre("rulva_file_id", &FolienServeur::rulva_file_id, Absent::Defaut),
        membre("verse", &FolienServeur::verse, Absent::Erreur),
        membre("proprietaire", &FolienServeur::proprietaire, Absent::Defaut),
        membre("peut_modifier", &FolienServeur::peut_modifier, Absent::Erreur),
        membre("modifie_le", &FolienServeur::modifie_le, Absent::Aucun));
}
constexpr auto decrire_json(const ListeFoliens*) {
    using namespace commun;
    return enregistrement("ListeFoliens", membre("foliens", &ListeFoliens::foliens, Absent::Erreur));
}

// Members in declared order.
[[nodiscard]] nlohmann::ordered_json ecrire_folien_serveur(const FolienServeur& folien);
// GET "api/v1/ostrel/foliens": the list in the server's order.
[[nodiscard]] Resultat<std::vector<FolienServeur>> lire_foliens(const ClientApi& client);

}  // namespace foliens::api
