#pragma once

// The two state files of a synchronised folder, in its hidden ".foliens":
// "etat.json" (what the last pass saw agreed on both sides) and
// "deplacements.json" (the moves the application made itself, replayed on the
// cloud by the next pass). Unreadable files read as empty, never reported.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <foliens/commun/fichiers.hpp>
#include <foliens/rulva/lib.hpp>

namespace foliens::rulva {

struct Base {
    bool dossier = false;
    std::string etag;
    std::string file_id;
    std::string empreinte;  ///< SHA-256, "" for a folder
    std::uint64_t taille = 0;
    std::int64_t modifie_ns = 0;  ///< since 1970, 0 when unknown
    friend bool operator==(const Base&, const Base&) = default;
};

struct Etat {
    std::uint32_t version = 0;
    std::string racine_etag;
    std::map<std::string, Base> entrees;  ///< byte order of the keys
    friend bool operator==(const Etat&, const Etat&) = default;
};

struct Deplacement {
    std::string de;
    std::string vers;
    friend bool operator==(const Deplacement&, const Deplacement&) = default;
};

/// `systeme`: the file-system seam (nullptr: the real calls).
/// `empreinte_texte`, when given: the SHA-256 of the file's bytes when they were
/// read as the state ("" otherwise), for `enregistrer_etat_si_change`.
[[nodiscard]] ResultatRulva<Etat> charger_etat(const std::filesystem::path& dossier,
                                               std::string* empreinte_texte = nullptr);
[[nodiscard]] ResultatRulva<void> enregistrer_etat(const std::filesystem::path& dossier, Etat& etat,
                                                   commun::SystemeFichiers* systeme = nullptr);
/// The same, unless the file already holds exactly these bytes (their SHA-256
/// is `empreinte_chargee`; "" always writes): an unchanged state is neither
/// written nor flushed, and no copy of it is kept to find that out.
[[nodiscard]] ResultatRulva<void> enregistrer_etat_si_change(const std::filesystem::path& dossier, Etat& etat,
                                                             std::string_view empreinte_chargee);
[[nodiscard]] std::uint64_t compter_fichiers(const Etat& etat);

[[nodiscard]] std::vector<Deplacement> lire_deplacements(const std::filesystem::path& dossier);
/// An empty list removes the file.
[[nodiscard]] std::expected<void, commun::ErreurFichier> ecrire_deplacements(const std::filesystem::path& dossier,
                                                                             const std::vector<Deplacement>& liste,
                                                                             commun::SystemeFichiers* systeme = nullptr);
/// Folds "`de` now lies at `vers`" into the journal. Serialised with
/// `retirer_deplacements` on the same folder.
[[nodiscard]] std::expected<void, commun::ErreurFichier> noter_deplacement(const std::filesystem::path& dossier,
                                                                           std::string_view de, std::string_view vers,
                                                                           commun::SystemeFichiers* systeme = nullptr);
/// Removes the moves of `faits` (equal `de` and `vers`); failures ignored.
void retirer_deplacements(const std::filesystem::path& dossier, const std::vector<Deplacement>& faits);

}  // namespace foliens::rulva
