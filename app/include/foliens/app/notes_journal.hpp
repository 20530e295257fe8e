#pragma once

// The pending-changes journal as the application holds it: the journal of the
// current notebook root, reached only through these routines. Each holds the
// journal lock (the lock of `Etat::journal`, then an advisory lock on
// ".foliens/journal.json.verrou", so that two instances of the program on one
// root never drop each other's entries) for one load-change-save of the file
// and never across a wait; the root's own lock is released before it is taken.
// A lock file that cannot be taken refuses a change; a read goes on.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <foliens/app/etats.hpp>
#include <foliens/journal/journal.hpp>

namespace foliens::app {

/// Records one intention in the journal of the current root and saves the file.
[[nodiscard]] std::expected<void, std::string> noter_annonces(Etat& etat, journal::Intention intention);
/// The same for the root a command worked on: the intention never lands in
/// the journal of another root, even when the root changed meanwhile.
[[nodiscard]] std::expected<void, std::string> noter_annonces(Etat& etat, const std::filesystem::path& racine,
                                                              journal::Intention intention);

/// Records several intentions in order (a structure change over many pages)
/// and saves the file once.
[[nodiscard]] std::expected<void, std::string> noter_annonces(Etat& etat, const std::filesystem::path& racine,
                                                              std::vector<journal::Intention> intentions);

/// The identity a pending creation gave to a folder.
struct CreationEnAttente {
    std::string genre;  ///< "folien", "groupe" or "section"
    std::string id;
};
/// The first "folien", "groupe" or "section" entry whose `chemin` is exactly the path.
[[nodiscard]] std::expected<std::optional<CreationEnAttente>, std::string> creation_en_attente(
    Etat& etat, const std::filesystem::path& racine, std::string_view chemin);

/// The announcement state; the empty state when there is no root.
[[nodiscard]] journal::EtatAnnonces compter_annonces(Etat& etat);

/// A send pass's private copy, with the root it came from.
struct CopieJournal {
    std::filesystem::path racine;
    journal::Journal journal;
};
[[nodiscard]] std::expected<CopieJournal, std::string> copie_journal(Etat& etat);
/// Brings the pass's outcome back into the journal of the copy's own root.
[[nodiscard]] std::expected<void, std::string> fusionner_apres_envoi(Etat& etat, const CopieJournal& avant,
                                                                     const std::vector<journal::Entree>& apres);
/// Makes every entry due again and saves.
[[nodiscard]] std::expected<void, std::string> relancer_bloquees(Etat& etat);

}  // namespace foliens::app
