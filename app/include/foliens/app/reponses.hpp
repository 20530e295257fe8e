#pragma once

// Small records that several families hand to the interface or keep on disk.
// Keys in the listed order, numbers as plain decimal integers, no key left out
// (an absent optional value is written as null).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <foliens/app/erreurs.hpp>
#include <foliens/commun/json_description.hpp>

namespace foliens::app {

/// The resumable-upload state of one file of a recording (inside `Captation`).
struct Fichier {
    std::filesystem::path chemin;
    std::string type_mime;
    std::optional<std::string> cle;            // Idempotency-Key of the creation request
    std::optional<std::string> televersement;  // the upload's id on the union server
    std::uint64_t offset = 0;                  // bytes confirmed by the server
    std::uint64_t taille = 0;                  // the file's size
    bool termine = false;

    friend bool operator==(const Fichier&, const Fichier&) = default;
};

/// The record's description (recording records nest it).
constexpr auto decrire_json(const Fichier*) {
    using namespace commun;
    return enregistrement("Fichier", membre("chemin", &Fichier::chemin, Absent::Erreur),
                          membre("type_mime", &Fichier::type_mime, Absent::Erreur),
                          membre("cle", &Fichier::cle, Absent::Defaut),
                          membre("televersement", &Fichier::televersement, Absent::Defaut),
                          membre("offset", &Fichier::offset, Absent::Defaut),
                          membre("taille", &Fichier::taille, Absent::Defaut),
                          membre("termine", &Fichier::termine, Absent::Defaut));
}

/// {chemin, type_mime, cle, televersement, offset, taille, termine};
/// "path contains invalid UTF-8 characters" when `chemin` is not valid Unicode.
[[nodiscard]] std::expected<nlohmann::ordered_json, std::string> en_json(const Fichier& fichier);
/// From an object (keys in any order, unknown keys skipped) or an array of up
/// to seven values in order; the reader's text naming "struct Fichier".
[[nodiscard]] std::expected<Fichier, std::string> decoder_fichier(const nlohmann::json& valeur);

/// A read of the union's data with its offline flag.
struct Lecture {
    nlohmann::ordered_json donnees;  // verbatim
    bool hors_ligne = false;
    std::uint64_t quand_ms = 0;
};
constexpr auto decrire_json(const Lecture*) {
    using namespace commun;
    return enregistrement("Lecture", membre("donnees", &Lecture::donnees, Absent::Erreur),
                          membre("hors_ligne", &Lecture::hors_ligne, Absent::Erreur),
                          membre("quand_ms", &Lecture::quand_ms, Absent::Erreur));
}
[[nodiscard]] nlohmann::ordered_json en_json(const Lecture& lecture);
/// A held record: every key required, the data kept in its order; the
/// reader's text without position.
[[nodiscard]] std::expected<Lecture, std::string> decoder_lecture(const nlohmann::ordered_json& valeur);

/// One line of the answer of `documents_ouverts`.
struct EtatOuvert {
    std::string chemin;
    std::string etat;  // "a_envoyer", "envoye" or "ouvert"
    std::uint64_t envoye_le_ms = 0;
};
[[nodiscard]] nlohmann::ordered_json en_json(const EtatOuvert& etat);
[[nodiscard]] nlohmann::ordered_json en_json(const std::vector<EtatOuvert>& etats);

}  // namespace foliens::app
