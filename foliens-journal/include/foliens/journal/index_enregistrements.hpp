#pragma once

// The union server's records of a notebook: the notebook, its union, groups,
// sections, pages, attachments, deletion traces and the deletion answer.
//
// One reader and one writer per record serve every source and destination
// (server replies and index files). Identifiers are held in their canonical
// form (36 lower-case characters with hyphens), whatever form they were read in.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <foliens/api/foliens.hpp>

namespace foliens::journal {

// The notebook record and the list answer are the union server client's.
using api::FolienServeur;
using api::ListeFoliens;
using api::SyndicatResume;

struct GroupeServeur {
    std::string id;
    std::optional<std::string> parent_id;
    std::string nom;
    std::uint32_t position = 0;
    std::string rulva_chemin;
    std::string rulva_file_id;
    bool operator==(const GroupeServeur&) const = default;
};

struct SectionServeur {
    std::string id;
    std::optional<std::string> groupe_id;
    std::string nom;
    std::uint32_t position = 0;
    std::string rulva_chemin;
    std::string rulva_file_id;
    bool operator==(const SectionServeur&) const = default;
};

struct PageServeur {
    std::string id;
    std::string section_id;
    std::optional<std::string> parent_id;
    std::string titre;
    std::uint32_t position = 0;
    std::string rulva_chemin;
    std::string rulva_file_id;
    std::string rulva_etag;
    std::optional<std::string> modifiee_le;
    std::optional<nlohmann::json> classement;  // stored as received, never interpreted
    bool operator==(const PageServeur&) const = default;
};

struct PieceServeur {
    std::string id;
    std::string page_id;
    std::string nom;
    std::string rulva_chemin;
    std::string rulva_file_id;
    std::string type;
    std::int64_t taille = 0;
    bool operator==(const PieceServeur&) const = default;
};

struct Trace {
    std::string objet;
    std::string id;
    std::optional<std::string> le;
    bool operator==(const Trace&) const = default;
};

struct Supprime {
    bool supprime = false;
    std::string id;
};

// The server tree of one notebook, and the whole content of its index file.
struct Arbre {
    FolienServeur folien;
    std::vector<GroupeServeur> groupes;
    std::vector<SectionServeur> sections;
    std::vector<PageServeur> pages;
    std::vector<PieceServeur> pieces;
    std::string curseur;
    std::vector<Trace> supprimes;
    bool operator==(const Arbre&) const = default;
};

// A reading failure: its message names the kind (wrong kind of value, value out
// of range, malformed UUID, missing field, repeated field), the field, and ends
// with the line and column where reading stopped.
struct ErreurLectureServeur {
    std::string message;
};

// Readers of a whole document (a reply body or an index file): only white space
// may stand around the value.
[[nodiscard]] std::expected<FolienServeur, ErreurLectureServeur>
lire_folien_serveur(std::string_view document);
[[nodiscard]] std::expected<GroupeServeur, ErreurLectureServeur>
lire_groupe_serveur(std::string_view document);
[[nodiscard]] std::expected<SectionServeur, ErreurLectureServeur>
lire_section_serveur(std::string_view document);
[[nodiscard]] std::expected<ListeFoliens, ErreurLectureServeur>
lire_liste_foliens(std::string_view document);
[[nodiscard]] std::expected<PageServeur, ErreurLectureServeur>
lire_page_serveur(std::string_view document);
[[nodiscard]] std::expected<PieceServeur, ErreurLectureServeur>
lire_piece_serveur(std::string_view document);
[[nodiscard]] std::expected<Trace, ErreurLectureServeur> lire_trace(std::string_view document);
[[nodiscard]] std::expected<Supprime, ErreurLectureServeur>
lire_supprime(std::string_view document);
[[nodiscard]] std::expected<Arbre, ErreurLectureServeur> lire_arbre_json(std::string_view document);

// The checks of the page, attachment and deletion readers, with their very
// acceptance and errors, for a reply that is only checked: nothing is built.
[[nodiscard]] std::expected<void, ErreurLectureServeur> verifier_page_serveur(std::string_view document);
[[nodiscard]] std::expected<void, ErreurLectureServeur> verifier_piece_serveur(std::string_view document);
[[nodiscard]] std::expected<void, ErreurLectureServeur> verifier_supprime(std::string_view document);

// Compact writers: every field in declared order, none written as null.
void ecrire(std::string& sortie, const SyndicatResume& syndicat);
void ecrire(std::string& sortie, const FolienServeur& folien);
void ecrire(std::string& sortie, const GroupeServeur& groupe);
void ecrire(std::string& sortie, const SectionServeur& section);
void ecrire(std::string& sortie, const PageServeur& page);
void ecrire(std::string& sortie, const PieceServeur& piece);
void ecrire(std::string& sortie, const Trace& trace);
void ecrire(std::string& sortie, const Arbre& arbre);

// A list as "[", the records separated by ",", and "]".
template <typename T> void ecrire(std::string& sortie, const std::vector<T>& liste) {
    sortie += '[';
    for (std::size_t i = 0; i < liste.size(); ++i) {
        if (i > 0)
            sortie += ',';
        ecrire(sortie, liste[i]);
    }
    sortie += ']';
}

template <typename T> [[nodiscard]] std::string en_json(const T& valeur) {
    std::string sortie;
    ecrire(sortie, valeur);
    return sortie;
}

}  // namespace foliens::journal
