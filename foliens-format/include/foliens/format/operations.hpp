#pragma once

// The store's write operations on pages, folders and attachments, and the
// folder walks of the structure commands. Each takes the notebook root and
// relative store paths, works directly on the disk and keeps no state; none
// records anything in the journal.
//
// Each path is a `CheminMagasin`, checked once where the caller received it;
// the forms taking a text check it first (`CheminMagasin::lire`), for callers
// that hold one, and answer its refusal with the text as given.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <foliens/format/chemins.hpp>
#include <foliens/format/en_tete.hpp>
#include <foliens/format/fichiers.hpp>

namespace foliens::format {

/// The new path of a moved or renamed page or folder and the renames made on
/// disk (old path, new path), in the order made.
struct Changement {
    std::string chemin;
    std::vector<std::pair<std::string, std::string>> deplacements;
    bool operator==(const Changement&) const = default;
};

struct PageCreee {
    std::string chemin;
    EnTete en_tete;
};

struct PieceAjoutee {
    std::string nom;
    std::string chemin;
    std::string lien;
    bool operator==(const PieceAjoutee&) const = default;
};

/// The caseless keys of every entry of a folder (empty when it does not exist).
[[nodiscard]] Resultat<NomsPris> noms_pris(const Chemin& dossier);

[[nodiscard]] Resultat<PageCreee> creer_note_fichier(const Chemin& racine, std::string_view section,
                                                     std::optional<std::string_view> mere, std::string_view titre,
                                                     std::uint32_t position);
[[nodiscard]] Resultat<PageCreee> creer_note_fichier(const Chemin& racine, const CheminMagasin& section,
                                                     const std::optional<CheminMagasin>& mere, std::string_view titre,
                                                     std::uint32_t position);
/// Saves a page's body; with `version`, only when the file still has it.
[[nodiscard]] Resultat<std::string> enregistrer_texte(const Chemin& racine, std::string_view chemin,
                                                      std::string_view corps,
                                                      std::optional<std::string_view> version);
[[nodiscard]] Resultat<std::string> enregistrer_texte(const Chemin& racine, const CheminMagasin& chemin,
                                                      std::string_view corps,
                                                      std::optional<std::string_view> version);
/// Gives the pages of the list the positions 0, 1, 2…; answers the rewritten ones.
[[nodiscard]] Resultat<std::vector<std::string>> reordonner(const Chemin& racine,
                                                            std::span<const std::string> chemins);
[[nodiscard]] Resultat<std::vector<std::string>> reordonner(const Chemin& racine,
                                                            std::span<const CheminMagasin> chemins);
/// Gives one page a position; true when its file was rewritten.
[[nodiscard]] Resultat<bool> fixer_position(const Chemin& racine, std::string_view chemin, std::uint32_t position);
[[nodiscard]] Resultat<Changement> deplacer_page(const Chemin& racine, std::string_view chemin,
                                                 std::string_view dossier, std::uint32_t position);
[[nodiscard]] Resultat<Changement> deplacer_page(const Chemin& racine, const CheminMagasin& chemin,
                                                 const CheminMagasin& dossier, std::uint32_t position);
[[nodiscard]] Resultat<Changement> renommer_page(const Chemin& racine, std::string_view chemin,
                                                 std::string_view titre);
[[nodiscard]] Resultat<Changement> renommer_page(const Chemin& racine, const CheminMagasin& chemin,
                                                 std::string_view titre);
/// Deletes a page without sub-pages; answers the id of its header, if any.
[[nodiscard]] Resultat<std::optional<std::string>> supprimer_page(const Chemin& racine, std::string_view chemin);
[[nodiscard]] Resultat<std::optional<std::string>> supprimer_page(const Chemin& racine,
                                                                   const CheminMagasin& chemin);

/// Creates a notebook, group or section folder under a free name; answers its path.
[[nodiscard]] Resultat<std::string> creer_dossier(const Chemin& racine, std::string_view conteneur,
                                                  std::string_view nom);
[[nodiscard]] Resultat<CheminMagasin> creer_dossier(const Chemin& racine, const CheminMagasin& conteneur,
                                                    std::string_view nom);
[[nodiscard]] Resultat<Changement> renommer_dossier_fichier(const Chemin& racine, std::string_view chemin,
                                                            std::string_view nom);
[[nodiscard]] Resultat<Changement> renommer_dossier_fichier(const Chemin& racine, const CheminMagasin& chemin,
                                                            std::string_view nom);
/// Stores an attachment of a page in its section's "_pièces" folder.
[[nodiscard]] Resultat<PieceAjoutee> ajouter_piece(const Chemin& racine, std::string_view section,
                                                   std::string_view note, std::string_view nom,
                                                   std::string_view octets);
[[nodiscard]] Resultat<PieceAjoutee> ajouter_piece(const Chemin& racine, const CheminMagasin& section,
                                                   const CheminMagasin& note, std::string_view nom,
                                                   std::string_view octets);

/// A folder and all its sub-folders (hidden ones and "_pièces" left out), the folder first.
[[nodiscard]] Resultat<std::vector<std::string>> sous_dossiers(const Chemin& racine, std::string_view chemin);
[[nodiscard]] Resultat<std::vector<std::string>> sous_dossiers(const Chemin& racine, const CheminMagasin& chemin);
/// The page paths found at a moved place: the page itself, or every page below a folder.
[[nodiscard]] std::vector<std::string> pages_sous(const Chemin& racine, std::string_view vers);
/// The entries of a folder on disk that count as content (see `est_ignorable`),
/// or the system error when the folder cannot be listed.
[[nodiscard]] std::expected<std::vector<std::string>, std::error_code> lister_dossier(const Chemin& dossier);
/// True for an entry that does not count as content: a hidden name, an empty "_pièces".
[[nodiscard]] bool est_ignorable(const Chemin& dossier, std::string_view nom);
/// The same listing for a folder beneath the root, never through a link out of it.
[[nodiscard]] Resultat<std::vector<std::string>> lister_dossier(const Chemin& racine, std::string_view chemin);
[[nodiscard]] Resultat<std::vector<std::string>> lister_dossier(const Chemin& racine, const CheminMagasin& chemin);
/// Removes a folder that holds no content: its empty "_pièces" folder and the
/// temporary files interrupted writes left go first. `Io` carries the system's
/// error (ENOTEMPTY when something else is there).
[[nodiscard]] Resultat<void> retirer_dossier_vide(const Chemin& racine, std::string_view chemin);
[[nodiscard]] Resultat<void> retirer_dossier_vide(const Chemin& racine, const CheminMagasin& chemin);

}  // namespace foliens::format
